#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: packages already
# present are skipped, so a second run costs one dpkg query. Runs apt-get as root or via sudo.
set -euo pipefail

packages=(
  # build and test
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # core libraries
  nlohmann-json3-dev libfmt-dev libspdlog-dev libpcre2-dev libtbb-dev
  # window shell, assets, updates
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev brotli libcurl4-openssl-dev libsodium-dev minisign openssl python3
  # a colour emoji font for the page's emoji (the update banner) on machines without a desktop
  fonts-noto-color-emoji
  # tests of the real window and benchmarks
  xvfb xauth xclip xdotool webkit2gtk-driver fd-find bc
  # page, and Chromium for its real-browser check
  nodejs npm chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# nodejs/npm may come from outside Debian's archive on a prepared machine; a working node
# and npm on PATH are enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
