// The job cards of a search page, as JSON text: one object per card matching `sel` (a CSS
// selector), for when the search answer was not caught.
(function (sel) {
  function text(e) {
    return e ? String(e.innerText || e.textContent || '').trim() : '';
  }
  function first(root, css) {
    return text(root.querySelector(css));
  }
  var out = [];
  var cards = [];
  try {
    cards = document.querySelectorAll(sel);
  } catch (x) {
    return '[]';
  }
  for (var i = 0; i < cards.length; i++) {
    var c = cards[i];
    var a = c.querySelector('a.title');
    out.push({
      ID: c.getAttribute('data-job-id') || '',
      Title: text(a),
      Href: a && a.href ? String(a.href) : '',
      Company: first(c, 'a.comp-name, a.subTitle'),
      Exp: first(c, 'span.expwdth, li.experience span'),
      Loc: first(c, 'span.locWdth, li.location span'),
      Posted: first(c, 'span.job-post-day'),
      Snippet: first(c, 'span.job-desc, div.job-description'),
      Skills: Array.prototype.map.call(c.querySelectorAll('ul.tags-gt li, ul.tags li'), text),
    });
  }
  return JSON.stringify(out);
})
