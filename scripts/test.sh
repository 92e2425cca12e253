#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through ctest; then builds the
# fuzz targets with clang and runs each for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build-test -DVODRA_WERROR=ON -DVODRA_SANITIZE=ON
(cd build-test && ctest --output-on-failure -j "${VODRA_JOBS:-$(nproc)}")
if [ "${VODRA_SKIP_FUZZ:-0}" != 1 ] && [ -f fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ bash scripts/build.sh build-fuzz -DVODRA_FUZZ=ON -DVODRA_SANITIZE=ON
  (cd build-fuzz && ctest --output-on-failure -L fuzz)
fi
