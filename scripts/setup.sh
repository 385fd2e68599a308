#!/usr/bin/env bash
# Installs whatever the build and the tests need and is not here yet:
# Debian packages (apt-get) and the page's packages (npm ci).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake make g++ pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev libsimdjson-dev libcurl4-openssl-dev libssl-dev
  libpoppler-glib-dev poppler-utils xclip
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  webkit2gtk-driver xvfb xauth dbus dbus-daemon chromium
  openbox xdotool x11-utils x11-apps hunspell-en-us hunspell-en-gb libenchant-2-2
  librsvg2-bin desktop-file-utils appstream dpkg-dev xsettingsd python3-pyatspi gir1.2-atspi-2.0 at-spi2-core
  dconf-gsettings-backend dconf-service gsettings-desktop-schemas libglib2.0-bin
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  # npm ships with Node.js where Node.js did not come from Debian.
  if [ "$p" = nodejs ] && command -v node >/dev/null; then continue; fi
  if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's packages, exactly as the lock file pins them; reinstalled when
# the lock file changes.
want=$(sha256sum package-lock.json | cut -d' ' -f1)
have=$(cat node_modules/.mirn-lock 2>/dev/null || true)
if [ "$want" != "$have" ]; then
  npm ci --no-audit --no-fund --loglevel=error
  echo "$want" > node_modules/.mirn-lock
fi
