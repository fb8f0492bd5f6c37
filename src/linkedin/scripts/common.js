// Shared by every page script of the LinkedIn driver. Each script runs as the body of one
// function, after these helpers, with its arguments in ARGS, and returns text.

// An element the user can see: a box with a size, neither hidden nor undisplayed.
function rendered(e) {
  if (!e || !e.getBoundingClientRect) return false;
  var r = e.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return false;
  var s = getComputedStyle(e);
  return s.visibility !== 'hidden' && s.display !== 'none';
}

// White-space runs made one blank, trimmed.
function clean(s) {
  return String(s == null ? '' : s).replace(/\s+/g, ' ').trim();
}

function textOf(e) {
  if (!e) return '';
  var t = e.innerText;
  return clean(t == null ? e.textContent : t);
}

function ariaOf(e) {
  return e ? clean(e.getAttribute('aria-label')) : '';
}

// The aria-label, else the text.
function labelOf(e) {
  return ariaOf(e) || textOf(e);
}

// True when element a comes before element b in page order.
function before(a, b) {
  return !!(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
}

function toArray(list) {
  return Array.prototype.slice.call(list);
}

// The digits right after "/jobs/view/" in an address, or ''.
function jobIdOf(href) {
  var m = /\/jobs\/view\/(\d+)/.exec(String(href || ''));
  return m ? m[1] : '';
}
