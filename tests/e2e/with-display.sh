#!/usr/bin/env bash
# Runs a command on a private X display and session bus, with the user's
# folders pointed at a temporary place so that nothing real is touched.
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mirn-e2e-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{home,data,config,cache,run}
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run" MIRN_E2E_SCRATCH="$scratch"
export NO_AT_BRIDGE=1 GTK_A11Y=none
# The once-a-day update check asks a closed local port: tests never reach the network.
export MIRN_UPDATE_HOST=127.0.0.1:9
log="$scratch/session.log"
status=0
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$@" 2>"$log" || status=$?
if [ "$status" -ne 0 ]; then
  echo "---- display session log (last lines) ----"
  grep -v -e 'portal' -e 'dbus-daemon' -e '^$' "$log" | tail -n 40
fi
exit "$status"
