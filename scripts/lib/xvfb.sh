# Sourced by the scripts that need a display. start_xvfb starts a private Xvfb when DISPLAY is
# unset and exports DISPLAY; the server is stopped when the calling shell exits. Xvfb picks a
# free display itself (-displayfd), so runs started at the same time never race for one.
start_xvfb() {
  [ -n "${DISPLAY:-}" ] && return 0
  if ! command -v Xvfb >/dev/null; then
    echo "$(basename "$0"): no display and no Xvfb (scripts/install-deps installs it)" >&2
    return 1
  fi
  local out
  out=$(mktemp)
  # A full test run keeps many browsers and windows open at once: the default of 256 clients
  # can run out, and a window that cannot connect falls back to the browser.
  Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp -maxclients 2048 3>"$out" >/dev/null 2>&1 &
  _xvfb_pid=$!
  trap 'kill "$_xvfb_pid" 2>/dev/null || true' EXIT
  local n=""
  for _ in $(seq 100); do
    n=$(tr -dc '0-9' <"$out")
    [ -n "$n" ] && break
    kill -0 "$_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$out"
  if [ -z "$n" ]; then
    echo "$(basename "$0"): Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$n"
}
