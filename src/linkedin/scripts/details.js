// The job page's details in both layouts, as JSON text.
var about = document.querySelector('[componentkey^="JobDetails_AboutTheJob_"]');

var descEl = document.querySelector('#job-details,.jobs-description__content,.jobs-box__html-content,.jobs-description');
if (!descEl && about) descEl = about.querySelector('[data-testid="expandable-text-box"]') || about;

var topEl = document.querySelector(
    '.job-details-jobs-unified-top-card__primary-description-container,' +
    '.job-details-jobs-unified-top-card__tertiary-description-container,' +
    '.jobs-unified-top-card__primary-description,' +
    '.job-details-jobs-unified-top-card__container--two-pane');
if (!topEl) {
  topEl = qv.arr(document.querySelectorAll('p')).find(function (p) {
    var t = textOf(p);
    return t.length < 300 && /\b(applicants|people clicked apply|ago)\b/i.test(t);
  }) || null;
}
if (!topEl) topEl = document.body;
var top = textOf(topEl).slice(0, 800);

var button = document.querySelector('.jobs-apply-button--top-card button,.jobs-apply-button,.jobs-s-apply button');
if (!button) {
  button = qv.arr(document.querySelectorAll('button,a')).find(function (b) {
    if (about && !before(b, about)) return false;
    var starts = function (s) { return /^(easy apply|apply|applied)/i.test(s); };
    return starts(ariaOf(b)) || starts(textOf(b));
  }) || null;
}

var title = textOf(document.querySelector(
    '.job-details-jobs-unified-top-card__job-title,.jobs-unified-top-card__job-title') || document.querySelector('h1'));
var company = textOf(document.querySelector(
    '.job-details-jobs-unified-top-card__company-name,.jobs-unified-top-card__company-name'));
if (!title || !company) {
  var parts = qv.clean(document.title).replace(/^\(\d+\)\s*/, '').split(' | ');
  if (parts.length >= 3) {
    if (!title) title = parts.slice(0, parts.length - 2).join(' | ');
    if (!company) company = parts[parts.length - 2];
  }
}

var applied = !!document.querySelector('.artdeco-inline-feedback--success');
if (!applied) {
  var head = top;
  if (about) {
    head = textOf(document.body);
    var at = head.indexOf('About the job');
    if (at >= 0) head = head.slice(0, at);
  }
  applied = /\bApplied\s+\d+\s+(minute|hour|day|week|month)s?\s+ago\b/i.test(head);
}

return JSON.stringify({
  desc: textOf(descEl).slice(0, 12000),
  top: top,
  button: button ? qv.clean(ariaOf(button) || textOf(button)) : '',
  title: qv.clean(title),
  company: qv.clean(company),
  applied: applied
});
