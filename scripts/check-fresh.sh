#!/usr/bin/env bash
# Does what the README promises on a fresh Debian 12 machine: makes a clean
# Debian 12 root with debootstrap (from the configured Debian mirror), adds
# only git, make and ca-certificates, clones this checkout's HEAD into it with
# ../shared beside it, and there runs `make test`, `make run` (expecting its
# window), `make package` (lintian without errors), and `make` again after the
# install changed under it (npm upgraded, a native part gone), expecting the
# page's packages to be installed again.
#
# Usage: scripts/check-fresh.sh [full|unit]
#   full (default): every test; unit: the page build and the unit tests only.
# Needs root and the network. Everything runs in a mount and process namespace
# of its own: its mounts, its X server and its programs end with it, and no
# other process on the machine is touched. MIRN_FRESH_KEEP=1 keeps the root.
set -euo pipefail
mode=${1:-full}
case "$mode" in full | unit) ;; *) echo "Usage: $0 [full|unit]" >&2; exit 2 ;; esac
[ "$(id -u)" -eq 0 ] || { echo "The clean-root check needs root (debootstrap, chroot and mounts)." >&2; exit 1; }
here=$(cd "$(dirname "$0")/.." && pwd)
[ -d "$here/../shared" ] || { echo "The clean-root check needs ../shared beside the checkout." >&2; exit 1; }
for tool in debootstrap unshare git; do
  command -v "$tool" >/dev/null || { echo "The clean-root check needs $tool (apt-get install $tool)." >&2; exit 1; }
done

# The mirror this machine's apt is configured with, for the suite given.
configured_mirror() {
  local suite=$1 fallback=$2 uri
  uri=$(
    { cat /etc/apt/sources.list 2>/dev/null | awk -v s="$suite" '$1 == "deb" && $3 == s { print $2; exit }'
      cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v s="$suite" '
        /^URIs:/ { uri = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == s) { print uri; exit } }'
    } | head -n1
  )
  echo "${uri:-$fallback}"
}
# shellcheck source=scripts/clean-root.sh
. "$here/scripts/clean-root.sh"
mirror=${MIRN_DEBIAN_MIRROR:-$(configured_mirror bookworm http://deb.debian.org/debian)}
security=${MIRN_DEBIAN_SECURITY_MIRROR:-$(configured_mirror bookworm-security http://deb.debian.org/debian-security)}

work=$(mktemp -d "${TMPDIR:-/var/tmp}/mirn-fresh-XXXXXX")
root="$work/root"
keep=${MIRN_FRESH_KEEP:-}
# Mounts live in the namespace below and end with it; only files are left here.
trap '[ -n "$keep" ] && echo "kept: $root" || rm -rf --one-file-system "$work"' EXIT

started=$SECONDS
echo "== debootstrap bookworm from $mirror"
make_clean_root "$root" "$work/debootstrap.log"
git clone -q "$here" "$root/src/main"
cp -a "$here/../shared" "$root/src/shared"

# What runs inside the root, as a user on a fresh machine would type it.
cat >"$root/src/fresh.sh" <<'EOF'
set -euo pipefail
step() { echo "== $* ($(date +%T))"; }
cd /src/main
step "apt-get install git make ca-certificates"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends git make ca-certificates >/dev/null

t0=$SECONDS
if [ "$MODE" = full ]; then
  step "make test"
  status=0
  make test >/src/make-test.log 2>&1 || status=$?
  grep -E '^(Installing|Test +#|[0-9]+% tests|Total Test)' /src/make-test.log || true
  [ "$status" -eq 0 ] || { echo "FAIL: make test"; tail -n 60 /src/make-test.log; exit 1; }
else
  step "make (page build), then the unit tests"
  make >/src/make-test.log 2>&1 || { echo "FAIL: make"; tail -n 60 /src/make-test.log; exit 1; }
  grep -E '^Installing' /src/make-test.log || true
  status=0
  (cd build && ctest --output-on-failure -R '^(host|files|update|watch|page_types|page_unit)$') >>/src/make-test.log 2>&1 || status=$?
  grep -E '^(Test +#|[0-9]+% tests|Total Test)' /src/make-test.log || true
  [ "$status" -eq 0 ] || { echo "FAIL: unit tests"; tail -n 60 /src/make-test.log; exit 1; }
fi
echo "make test took $((SECONDS - t0)) s; its closing line: $(grep -E 'tests passed|tests failed' /src/make-test.log | tail -n1)"

step "make run shows a window"
echo '# Fresh' >/tmp/fresh.md
mkfifo /tmp/display
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>/tmp/display 2>/tmp/xvfb.log &
read -r -t 30 number </tmp/display
export DISPLAY=":$number" HOME=/root XDG_RUNTIME_DIR=/run/user/0
mkdir -p -m 700 /run/user/0
dbus-run-session -- make run FILES=/tmp/fresh.md >/tmp/run.log 2>&1 &
run=$!
shown=""
for _ in $(seq 120); do
  if xdotool search --name '^fresh\.md - Mirn$' >/dev/null 2>&1; then shown=1; break; fi
  sleep 1
done
kill "$run" 2>/dev/null || true
pkill -P "$run" 2>/dev/null || true
[ -n "$shown" ] || { echo "FAIL: no window for fresh.md within two minutes"; tail -n 30 /tmp/run.log; exit 1; }
echo "ok: make run shows fresh.md"

step "make package, lintian"
make package >/tmp/package.log 2>&1 || { echo "FAIL: make package"; tail -n 30 /tmp/package.log; exit 1; }
lintian --fail-on error build/mirn_*.deb || { echo "FAIL: lintian reports errors"; exit 1; }
echo "ok: lintian finds no errors in $(basename build/mirn_*.deb)"

step "make after npm changed"
npm install -g --no-audit --no-fund npm@10 >/dev/null 2>&1
hash -r
make >/tmp/again.log 2>&1 || { echo "FAIL: make after the npm upgrade"; tail -n 30 /tmp/again.log; exit 1; }
grep -q "^Installing the page's packages" /tmp/again.log || { echo "FAIL: npm $(npm --version) did not reinstall the page's packages"; exit 1; }
echo "ok: npm $(npm --version) reinstalled the page's packages"

step "make after a native part went missing"
rm -rf node_modules/@rollup/rollup-linux-*
make >/tmp/again.log 2>&1 || { echo "FAIL: make after a native part went missing"; tail -n 30 /tmp/again.log; exit 1; }
grep -q "^Installing the page's packages" /tmp/again.log || { echo "FAIL: a broken install was not noticed"; exit 1; }
(cd build && ctest -R '^page_unit$' >/tmp/unit-again.log 2>&1) || { echo "FAIL: page unit tests after reinstalling"; tail -n 30 /tmp/unit-again.log; exit 1; }
echo "ok: a broken install is installed again and the page's tests pass"
EOF

echo "== in the clean root ($mode)"
status=0
in_clean_root "$root" /src/fresh.sh MODE="$mode" || status=$?
echo "== $( [ "$status" -eq 0 ] && echo passed || echo FAILED ) in $((SECONDS - started)) s"
exit "$status"
