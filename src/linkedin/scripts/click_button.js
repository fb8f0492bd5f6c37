// Clicks the first button whose text (with ARGS.aria: else its aria-label), trimmed and in
// lower case, equals one of ARGS.exact or starts with one of ARGS.prefix. Gives "true" when
// it clicked.
var hit = qv.arr(document.querySelectorAll('button')).find(function (b) {
  var t = textOf(b);
  if (!t && ARGS.aria) t = ariaOf(b);
  t = t.toLowerCase();
  return (ARGS.exact || []).indexOf(t) >= 0 || (ARGS.prefix || []).some(function (p) {
    return t.indexOf(p) === 0;
  });
});
if (!hit) return 'false';
hit.click();
return 'true';
