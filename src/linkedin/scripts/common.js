// Shared by every page script of the LinkedIn driver. Each script runs as the body of one
// function, after these helpers, with the page helper in the local qv (never in the page's
// window: LinkedIn's own scripts see nothing of the driver), its arguments in ARGS, and
// returns text.

// The rendered text (the text content where there is none), white space made single
// blanks, trimmed; the case kept.
function textOf(e) {
  if (!e) return '';
  var t = e.innerText;
  return qv.clean(t == null ? e.textContent : t);
}

function ariaOf(e) {
  return e ? qv.clean(e.getAttribute('aria-label')) : '';
}

// The aria-label, else the text.
function labelOf(e) {
  return ariaOf(e) || textOf(e);
}

// True when element a comes before element b in page order.
function before(a, b) {
  return !!(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
}

// The digits right after "/jobs/view/" in an address, or ''.
function jobIdOf(href) {
  var m = /\/jobs\/view\/(\d+)/.exec(String(href || ''));
  return m ? m[1] : '';
}
