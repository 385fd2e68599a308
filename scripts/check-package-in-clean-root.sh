#!/usr/bin/env bash
# Installs the Debian package into a clean Debian 12 root made with debootstrap
# (apt resolves its dependencies from the Debian mirror) and starts the
# installed Mirn there on an X display and session bus of its own, expecting
# its window. Needs root and the network; takes a few minutes, so it is not
# part of `make test`. Its mounts, X server and programs live in a mount and
# process namespace of their own and end with it; nothing else is touched.
# Usage: scripts/check-package-in-clean-root.sh [build folder]
set -euo pipefail
root_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root_dir/build}
deb=$(ls "$build"/mirn_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || { echo "No package in $build: run make package first." >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "The clean-root check needs root (debootstrap, chroot and mounts)." >&2; exit 1; }
mirror=${MIRN_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${MIRN_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
# shellcheck source=scripts/clean-root.sh
. "$root_dir/scripts/clean-root.sh"

work=$(mktemp -d "${TMPDIR:-/var/tmp}/mirn-clean-root-XXXXXX")
root="$work/root"
trap 'rm -rf --one-file-system "$work"' EXIT

echo "== debootstrap bookworm into $root"
make_clean_root "$root" "$work/debootstrap.log"
mkdir -p "$root/srv/check"
cp "$deb" "$root/srv/check/mirn.deb"
echo '# Hello from a clean root' >"$root/srv/check/clean.md"

cat >"$root/srv/check/check.sh" <<'EOF'
set -eu
apt-get update -qq
# Xvfb, xdotool and a session bus only to look at the window, not for Mirn.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /srv/check/mirn.deb xvfb xdotool dbus >/tmp/apt.log 2>&1 ||
  { tail -n 30 /tmp/apt.log; exit 1; }
echo "== start the installed mirn"
mkfifo /tmp/display
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>/tmp/display 2>/tmp/xvfb.log &
read -r number </tmp/display
export DISPLAY=":$number" HOME=/root XDG_RUNTIME_DIR=/run/user/0
mkdir -p -m 700 /run/user/0
dbus-run-session -- mirn /srv/check/clean.md >/tmp/run.log 2>&1 &
for _ in $(seq 60); do
  if xdotool search --name '^clean\.md - Mirn$' >/dev/null 2>&1; then
    echo "ok: the installed Mirn shows clean.md in a clean Debian 12"
    exit 0
  fi
  sleep 1
done
echo "FAIL: no window for clean.md within a minute" >&2
tail -n 20 /tmp/run.log >&2
exit 1
EOF

echo "== apt install ./$(basename "$deb") and start it"
in_clean_root "$root" /srv/check/check.sh
