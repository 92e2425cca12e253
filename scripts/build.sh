#!/usr/bin/env bash
# Configures and builds into the folder given as $1 (default build/); further
# arguments go to cmake as they are (for example -DVODRA_SANITIZE=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$dir" -j "${VODRA_JOBS:-$(nproc)}"
