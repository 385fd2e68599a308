# Shared by the clean-root checks (sourced): a Debian 12 root made with
# debootstrap, and a way to run a script in it inside a mount and process
# namespace of its own, so that its mounts, X server and programs end with
# it and nothing else on the machine is touched.

# make_clean_root ROOT LOG: debootstrap bookworm from $mirror, the apt
# sources ($mirror and $security), the resolver, and this machine's own trust
# anchors (a proxy's, say), which ca-certificates takes up once installed.
make_clean_root() {
  local root=$1 log=$2
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$log" 2>&1 || { tail -n 20 "$log" >&2; return 1; }
  cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
SOURCES
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/" 2>/dev/null || true
}

# in_clean_root ROOT SCRIPT [NAME=VALUE ...]: runs SCRIPT (a path inside the
# root) as root there, with a clean environment and the given variables.
in_clean_root() {
  local root=$1 script=$2
  shift 2
  unshare --mount --propagation private --pid --fork --kill-child -- bash -c '
    set -e
    root=$1 script=$2
    shift 2
    mount --bind "$root" "$root"   # the web view sandbox wants the root a mount point
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/dev/shm"
    mount -t tmpfs tmpfs "$root/run"
    mount -t tmpfs tmpfs "$root/tmp"
    exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      ${NODE_EXTRA_CA_CERTS:+NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt} "$@" bash "$script"
  ' clean-root "$root" "$script" "$@"
}
