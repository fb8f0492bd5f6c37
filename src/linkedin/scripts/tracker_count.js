// The job tracker's "Applied · N": N (clicking the count when N is above 0), or -1 when the
// page shows no such count.
var re = /^Applied\s*·\s*(\d+)$/i;
var els = document.querySelectorAll('body *');
for (var i = 0; i < els.length; i++) {
  var raw = String(els[i].textContent || '');
  if (raw.length > 60 || raw.indexOf('·') < 0 || !qv.vis(els[i])) continue;
  var m = re.exec(textOf(els[i]));
  if (!m) continue;
  // The innermost element of that text is the one that takes the click.
  var inner = els[i];
  for (;;) {
    var child = qv.arr(inner.children).find(function (c) { return re.test(textOf(c)); });
    if (!child) break;
    inner = child;
  }
  var n = parseInt(m[1], 10);
  if (n > 0) inner.click();
  return String(n);
}
return '-1';
