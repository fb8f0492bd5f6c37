// A sanitizer build runs the server several times slower: its ctest time limits and the page
// tests' own bounds are widened by one factor (QUORV_TIME_FACTOR, set by tests/page/CMakeLists.txt).
export function timeBound(ms) {
  return ms * (Number(process.env.QUORV_TIME_FACTOR) || 1);
}
