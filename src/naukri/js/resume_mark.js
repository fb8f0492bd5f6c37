// Marks the first element matching a CSS query (no visibility test) as the resume upload
// field, data-qv-up="1"; says whether there was one.
(function (css) {
  document.querySelectorAll('[data-qv-up]').forEach(function (e) { e.removeAttribute('data-qv-up'); });
  var el = document.querySelector(css);
  if (!el) return false;
  el.setAttribute('data-qv-up', '1');
  return true;
})
