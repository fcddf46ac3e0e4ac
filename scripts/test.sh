#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the suite,
# the suite again under the sanitizers, each fuzz target for a minute, the
# Debian package, the suite cross-built for 64-bit ARM under qemu-user, and
# the Windows build (the window too) under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# The static Qt for Windows takes half an hour the first time on two cores:
# it is built beside the Linux work, which leaves a core idle now and then,
# and waited for before the Windows tests. Later runs find it in its cache.
mkdir -p build
setsid bash scripts/build-qt-windows.sh >build/qt-windows.log 2>&1 &
qt_windows=$!  # its own process group, so that a failed run stops all of it
trap 'kill -- -"$qt_windows" 2>/dev/null || true' EXIT

# Release, as the demo builds it: no debug information to compile on every run.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
echo "== The tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/test-sanitized.sh
echo "== Fuzzing"
bash scripts/fuzz.sh "${MELODRIFT_FUZZ_SECONDS:-60}"
echo "== The Debian package"
bash scripts/package.sh build
echo "== 64-bit ARM: cross-built, run under qemu-user"
bash scripts/test-arm64.sh
echo "== Windows: cross-built, run under Wine"
if ! wait "$qt_windows"; then
  tail -40 build/qt-windows.log >&2
  echo "the static Qt for Windows could not be built (build/qt-windows.log)" >&2
  exit 1
fi
trap - EXIT
tail -1 build/qt-windows.log
bash scripts/test-windows.sh
