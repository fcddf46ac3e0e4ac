#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the suite,
# the suite again under the sanitizers, each fuzz target for a minute, and the
# Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
echo "== The tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/test-sanitized.sh
echo "== Fuzzing"
bash scripts/fuzz.sh "${MELODRIFT_FUZZ_SECONDS:-60}"
echo "== Windows: cross-built, run under Wine"
bash scripts/test-windows.sh
