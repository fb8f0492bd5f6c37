// The search result cards of both page layouts, each id once, as JSON text.
var out = [];
var seen = {};

function add(card) {
  if (!card.id || seen[card.id]) return;
  seen[card.id] = true;
  out.push(card);
}

// Classic layout: cards with their class names and job-id attributes.
var classic = document.querySelectorAll(
    '[data-occludable-job-id],[data-job-id],li.jobs-search-results__list-item,div.job-card-container');
qv.arr(classic).forEach(function (el) {
  var id = el.getAttribute('data-occludable-job-id') || el.getAttribute('data-job-id') || '';
  var link = el.querySelector('a[href*="/jobs/view/"]');
  if (!id && link) id = jobIdOf(link.getAttribute('href'));
  var title = link ? (ariaOf(link) || textOf(link)) : '';
  var cut = title.indexOf(' with verification');
  if (cut >= 0) title = title.slice(0, cut);
  var time = el.querySelector('time');
  add({
    id: id,
    title: qv.clean(title),
    company: textOf(el.querySelector(
        '.artdeco-entity-lockup__subtitle,.job-card-container__primary-description,.job-card-container__company-name')),
    location: textOf(el.querySelector(
        '.artdeco-entity-lockup__caption,.job-card-container__metadata-wrapper li,.job-card-container__metadata-item')),
    posted: time ? qv.clean(time.getAttribute('datetime') || textOf(time)) : '',
    text: textOf(el).slice(0, 400)
  });
});

// Newer layout without class names: cards known by their component key. Cards after the
// heading of loose suggestions are left out.
var looseRe = /results related to your search that may not be exact/i;
var marker = null;
qv.arr(document.querySelectorAll('body *')).some(function (e) {
  if (e.children.length > 0) return false;
  var t = String(e.textContent || '');
  if (t.length > 200 || !looseRe.test(qv.clean(t))) return false;
  marker = e;
  return true;
});

function leafMatching(card, re) {
  var leaves = card.querySelectorAll('span,p');
  for (var i = 0; i < leaves.length; i++) {
    if (leaves[i].children.length > 0) continue;
    var t = textOf(leaves[i]);
    if (re.test(t)) return t;
  }
  return '';
}

var plain = document.querySelectorAll('[componentkey^="job-card-component-ref-"]');
qv.arr(plain).forEach(function (el) {
  if (marker && before(marker, el)) return;
  var m = /(\d+)$/.exec(el.getAttribute('componentkey') || '');
  var ps = el.querySelectorAll('p');
  var title = '';
  if (ps[0]) {
    qv.arr(ps[0].children).some(function (c) {
      if (c.tagName !== 'SPAN') return false;
      title = textOf(c);
      return title !== '';
    });
    if (!title) title = textOf(ps[0]);
  }
  title = title.replace(/^Selected, /, '').replace(/ \(Verified job\)$/, '');
  if (!title) {
    qv.arr(el.querySelectorAll('button')).some(function (b) {
      var a = ariaOf(b);
      if (a.indexOf('Dismiss ') !== 0) return false;
      title = a.slice('Dismiss '.length).replace(/ job$/, '');
      return true;
    });
  }
  var posted = leafMatching(el, /^posted \d+ \S+ ago$/i) || leafMatching(el, /^\d+ \S+ ago$/i);
  add({
    id: m ? m[1] : '',
    title: qv.clean(title),
    company: textOf(ps[1]),
    location: textOf(ps[2]),
    posted: posted.replace(/^posted /i, ''),
    text: textOf(el).slice(0, 400)
  });
});

return JSON.stringify(out);
