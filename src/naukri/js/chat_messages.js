// The chatbot's messages, in order: the trimmed, non-empty texts of the elements matching the
// message selector inside the chat drawer (the whole page when no drawer is visible).
(function (drawer, message) {
  var scope = window.__qv.find(drawer) || document;
  var els = window.__qv.all(message, scope);
  var out = [];
  for (var i = 0; i < els.length; i++) {
    var t = String(els[i].innerText || '').trim();
    if (t) out.push(t);
  }
  return out;
})
