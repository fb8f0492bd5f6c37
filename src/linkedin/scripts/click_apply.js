// Clicks the first rendered apply button: ARGS.kind "easy" (Easy Apply) or "company" (the
// Apply button to the employer's site). Gives "true" when it clicked.
var easy = ARGS.kind === 'easy';
var candidates = document.querySelectorAll('.jobs-apply-button--top-card button,.jobs-apply-button,button,a');
var hit = qv.arr(candidates).find(function (e) {
  if (!qv.vis(e)) return false;
  if (e.matches('.jobs-apply-button--top-card button,.jobs-apply-button')) return true;
  var l = labelOf(e).toLowerCase();
  if (easy) return l.indexOf('easy apply') === 0;
  return l.indexOf('apply') === 0 && l.indexOf('easy') < 0;
});
if (!hit) return 'false';
hit.scrollIntoView({block: 'center'});
hit.click();
return 'true';
