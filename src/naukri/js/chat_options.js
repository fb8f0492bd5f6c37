// The texts of the chatbot's visible answer options, at most 20.
(function (options) {
  var els = window.__qv.all(options);
  var out = [];
  for (var i = 0; i < els.length && out.length < 20; i++) {
    if (!window.__qv.vis(els[i])) continue;
    var t = String(els[i].innerText || '').trim();
    if (t) out.push(t);
  }
  return out;
})
