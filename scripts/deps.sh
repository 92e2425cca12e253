#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Runs as root, or through sudo when started by another user.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config clang clang-format
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
  libsqlite3-dev zlib1g-dev libsodium-dev libgsf-1-dev libxml2-dev qtkeychain-qt6-dev openssl
  python3 python3-dbf python3-dbfread python3-xlrd gnumeric unrtf libxml2-utils
  libsaxonhe-java default-jre-headless
  xvfb xauth
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
