#!/usr/bin/env bash
# Installs the Debian packages that building and testing Melodrift need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config        # build
  libgtest-dev libgmock-dev               # unit tests
  qt6-base-dev fonts-dejavu-core          # the window (and a font for its pictures)
  fonts-droid-fallback                    # ... and for the Japanese title in them
  qt6-multimedia-dev                      # listening to a found song in the window
  libgcrypt20-dev libgcrypt-mingw-w64-dev  # SHA-256 of recovered files (Linux and Windows)
  lame ffmpeg                             # test songs from real encoders
  flac vorbis-tools opus-tools python3-mutagen  # ... and the collection of every kind and tagger
  libjpeg-turbo-progs                     # ... and covers as other encoders write them (jpegtran)
  libxml2-utils                           # xmllint, to read reports back in the tests
  dosfstools mtools                       # FAT32 card images, no mounting needed
  gddrescue                               # ddrescue mapfiles for the damage tests
  btrfs-progs                             # a btrfs output folder on the scanned device (test)
  g++-mingw-w64-x86-64-posix              # the Windows cross-build
  wine wine64                             # ... and running it
  clang libclang-rt-14-dev                # fuzzing (libFuzzer and the sanitizers' runtime)
  dbus-daemon python3-dbusmock            # a stand-in for the desktop's disk service (tests)
  lintian desktop-file-utils appstream    # checking the Debian package
  dpkg-dev file                           # ... and making it (dpkg-shlibdeps)
  xvfb unzip                              # the window under Wine and its pictures; the zip unpacked
  nsis                                    # the Windows installer (CPack)
  g++-aarch64-linux-gnu                   # the 64-bit ARM cross-build (libgcrypt's
                                          # ARM package is unpacked there: it excludes ours)
  qemu-user qemu-user-binfmt              # ... and running it
)
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  dpkg --print-foreign-architectures | grep -qx arm64 || $SUDO dpkg --add-architecture arm64
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
