// Focuses the chat's text input (inside the drawer, else anywhere) and selects what it holds,
// so typed text replaces it; false when there is none.
(function (drawer, input) {
  var e = window.__qv.findIn(drawer, input) || window.__qv.find(input);
  if (!e) return false;
  e.focus();
  if (e.isContentEditable) {
    var r = document.createRange();
    r.selectNodeContents(e);
    var s = window.getSelection();
    s.removeAllRanges();
    s.addRange(r);
  } else if (e.select) {
    e.select();
  }
  return true;
})
