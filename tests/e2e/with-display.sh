#!/usr/bin/env bash
# Runs a command on a private X display and session bus, with the user's
# folders pointed at a temporary place so that nothing real is touched.
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mirn-e2e-XXXXXX")
xvfb_pid=""
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch"/{home,data,config,cache,run}
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run" MIRN_E2E_SCRATCH="$scratch"
export NO_AT_BRIDGE=1 GTK_A11Y=none
# The once-a-day update check asks a closed local port: tests never reach the network.
export MIRN_UPDATE_HOST=127.0.0.1:9
log="$scratch/session.log"

# Xvfb picks a display no other server holds and says which; the cookie, valid
# for any display number, lets in only this session's programs.
export XAUTHORITY="$scratch/xauthority"
# Family "any", no address and no display number: it fits whichever display Xvfb takes.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -f "$XAUTHORITY" nmerge - <<<"ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $cookie" 2>/dev/null
mkfifo "$scratch/display"
Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -screen 0 1280x800x24 3>"$scratch/display" 2>>"$log" &
xvfb_pid=$!
number=""
read -r -t 30 number <"$scratch/display" || true
[ -n "$number" ] || { echo "Xvfb did not start:" >&2; tail -n 20 "$log" >&2; exit 1; }
export DISPLAY=":$number" MIRN_XVFB_PID="$xvfb_pid"

status=0
dbus-run-session -- "$@" 2>>"$log" || status=$?
if [ "$status" -ne 0 ]; then
  echo "---- display session log (last lines) ----"
  grep -v -e 'portal' -e 'dbus-daemon' -e '^$' "$log" | tail -n 40
fi
exit "$status"
