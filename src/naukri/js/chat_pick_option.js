// Clicks the first visible option whose trimmed text is exactly `want`; false when none is.
(function (options, want) {
  var els = window.__qv.all(options);
  for (var i = 0; i < els.length; i++) {
    var e = els[i];
    if (!window.__qv.vis(e)) continue;
    if (String(e.innerText || '').trim() !== want) continue;
    return window.__qv.click(e);
  }
  return false;
})
