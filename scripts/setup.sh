#!/usr/bin/env bash
# Installs whatever the build and the tests need and is not here yet:
# Debian packages (apt-get) and the page's packages (npm ci).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake make g++ pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev libsimdjson-dev libcurl4-openssl-dev libssl-dev
  libpoppler-glib-dev poppler-utils xclip libenchant-2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  webkit2gtk-driver xvfb xauth dbus dbus-daemon chromium
  openbox xdotool x11-utils x11-apps hunspell-en-us hunspell-en-gb hunspell-de-de libenchant-2-2
  librsvg2-bin desktop-file-utils appstream dpkg-dev file lintian xsettingsd python3-pyatspi gir1.2-atspi-2.0 at-spi2-core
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

# The page's build and test tools run on the Node.js Debian 12 ships (18.20).
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 18 ]; then
  echo "Mirn's page tools need Node.js 18 or newer, and $(command -v node || echo node) is $(node --version 2>/dev/null || echo missing): install Debian's nodejs package or put a newer node first on PATH." >&2
  exit 1
fi

# Whether the tools of an install can start here: their native parts are
# optional packages that npm silently skips on a platform or Node.js it
# does not match.
tools_whole() {
  [ -d node_modules ] || return 1
  node --input-type=module -e '
    await import("vite");
    await (await import("esbuild")).transform("let a = 1");
    await import("rollup/parseAst").then((r) => r.parseAst("1"));
    await import("vitest/node");
    await import("jsdom");
    await import("playwright-core");
  ' >/dev/null 2>&1 || return 1
  node_modules/.bin/tsc --version >/dev/null 2>&1 || return 1
  npm ls --all >/dev/null 2>&1
}

# The page's packages, exactly as the lock file pins them; installed again
# when the lock file, Node.js, npm or the platform change, or when the
# install is not whole.
want=$( { sha256sum package-lock.json; node --version; npm --version; uname -sm; } | sha256sum | cut -d' ' -f1)
have=$(cat node_modules/.mirn-install 2>/dev/null || true)
if [ "$want" != "$have" ] || ! tools_whole; then
  echo "Installing the page's packages (npm ci) for Node.js $(node --version), npm $(npm --version)"
  rm -f node_modules/.mirn-install
  npm ci --no-audit --no-fund
  if ! tools_whole; then
    echo "The page's tools do not start on Node.js $(node --version) after npm ci: see the warnings above." >&2
    exit 1
  fi
  echo "$want" > node_modules/.mirn-install
fi
