// The trimmed text of the first visible element of a selector list; '' when none.
(function (sel) {
  var e = window.__qv.find(sel);
  return e ? String(e.innerText || e.textContent || '').trim() : '';
})
