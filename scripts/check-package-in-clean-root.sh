#!/usr/bin/env bash
# Installs the Debian package into a clean Debian 12 root made with debootstrap
# (apt resolves its dependencies from the Debian mirror) and starts the
# installed Mirn there on a private X display, expecting its window.
# Needs root and the network; takes a few minutes, so it is not part of
# `make test`. Usage: scripts/check-package-in-clean-root.sh [build folder]
set -euo pipefail
root_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root_dir/build}
deb=$(ls "$build"/mirn_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || { echo "No package in $build: run make package first." >&2; exit 1; }
mirror=${MIRN_DEBIAN_MIRROR:-http://deb.debian.org/debian}

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-clean-root-XXXXXX")
root="$work/root"
display=:$((90 + RANDOM % 9))
cleanup() {
  pkill -f "Xvfb $display" 2>/dev/null || true
  for m in tmp/.X11-unix run sys dev proc; do umount -R "$root/$m" 2>/dev/null || true; done
  umount "$root" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== debootstrap bookworm into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1
echo "deb $mirror bookworm-updates main" >>"$root/etc/apt/sources.list"
echo "deb http://deb.debian.org/debian-security bookworm-security main" >>"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"

# The root is a mount point of its own, as the web view's sandbox needs.
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --rbind /sys "$root/sys"
mount -t tmpfs tmpfs "$root/run"

echo "== apt install ./$(basename "$deb")"
chroot "$root" sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/$(basename "$deb")" \
  >"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log"; exit 1; }

echo "== start the installed mirn"
Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
sleep 1
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
echo '# Hello from a clean root' >"$root/tmp/clean.md"
chroot "$root" sh -c 'mkdir -p /run/user/0 && chmod 700 /run/user/0'
chroot "$root" env DISPLAY="$display" HOME=/root XDG_RUNTIME_DIR=/run/user/0 mirn /tmp/clean.md >"$work/run.log" 2>&1 &
for _ in $(seq 60); do
  if DISPLAY="$display" xdotool search --name '^clean\.md - Mirn$' >/dev/null 2>&1; then
    echo "ok: the installed Mirn shows clean.md in a clean Debian 12"
    pkill -f "mirn /tmp/clean.md" || true
    exit 0
  fi
  sleep 1
done
echo "FAIL: no window for clean.md within a minute" >&2
tail -n 20 "$work/run.log" >&2
exit 1
