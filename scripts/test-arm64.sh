#!/usr/bin/env bash
# Cross-builds the engine, the command line and the tests for 64-bit ARM
# Linux, then runs the tests under qemu-user: the processor-specific fast
# paths (SSE2, AVX2, PCLMUL) are left out there, so this checks the portable
# ones give the same results. The window is not built (no ARM Qt here).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi

# ARM programs started by other programs (the command line, by its tests)
# run under qemu too: register it with the kernel where nothing has.
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    $SUDO mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  $SUDO sh -c 'cat /usr/lib/binfmt.d/qemu-aarch64.conf > /proc/sys/fs/binfmt_misc/register'
fi

# libgcrypt's ARM headers and library, unpacked rather than installed:
# Debian's libgcrypt20-dev for one processor excludes the other's.
sysroot=$root/build-arm64/sysroot
if [ ! -e "$sysroot/usr/include/gcrypt.h" ]; then
  rm -rf "$sysroot" && mkdir -p "$sysroot"
  (cd "$sysroot" && apt-get download -qq libgcrypt20-dev:arm64 libgpg-error-dev:arm64 2>/dev/null &&
     for d in *.deb; do dpkg-deb -x "$d" .; done && rm ./*.deb)
fi
libs="$sysroot/usr/lib/aarch64-linux-gnu"
# Linked statically: qemu-user 7.2 hangs here in a dynamically linked ARM
# program's first pthread_create; a static one runs, and needs no ARM
# libraries installed to run.
cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DGCRYPT_INCLUDE_DIR="$sysroot/usr/include" -DGCRYPT_LIBRARY="$libs/libgcrypt.a;$libs/libgpg-error.a" \
  -DCMAKE_CXX_FLAGS="-isystem $sysroot/usr/include/aarch64-linux-gnu" -DCMAKE_EXE_LINKER_FLAGS=-static \
  -DCMAKE_BUILD_TYPE=Release -DMELODRIFT_WINDOW=OFF -DMELODRIFT_BENCH=OFF -DMELODRIFT_TESTS=ON >/dev/null
cmake --build build-arm64
file build-arm64/melodrift-cli | grep -q 'ARM aarch64'
ctest --test-dir build-arm64 --output-on-failure --timeout 900 -j"$(nproc)"
