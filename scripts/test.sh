#!/usr/bin/env bash
# Installs what is needed, builds everything, runs every test, and
# cross-builds the engine and the command line for Windows.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
echo "Cross-building for Windows (mingw-w64)..."
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DMELODRIFT_WINDOW=OFF -DMELODRIFT_TESTS=OFF >/dev/null
cmake --build build-win
