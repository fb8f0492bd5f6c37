// The first of ARGS.selectors that finds an element, or ''.
var found = ARGS.selectors.find(function (s) {
  try {
    return !!document.querySelector(s);
  } catch (e) {
    return false;
  }
});
return found || '';
