#!/usr/bin/env bash
# Builds a static Qt 6 (Core, Gui, Widgets, Test and the windows and offscreen
# platform plugins) for 64-bit Windows with mingw-w64, from Debian's own
# qtbase source (the same version as the host Qt, whose tools it uses), with
# the fixes in scripts/qt-windows/ applied. It takes half an hour on two cores,
# so the result is kept outside the checkout and built again only when its
# recipe changes: the configure options below, the patches, the toolchain
# file, or the versions of the host Qt, mingw-w64 and CMake.
#
# Usage: build-qt-windows.sh [PREFIX]   (default $MELODRIFT_QT_WINDOWS, else
#        ~/.cache/melodrift/qt6-windows-static); prints the prefix last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-${MELODRIFT_QT_WINDOWS:-$HOME/.cache/melodrift/qt6-windows-static}}

# What it needs, installed when missing (the test run has installed it all).
missing=()
for package in dpkg-dev xz-utils cmake ninja-build g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ] && [ "$(id -u)" = 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Core, Gui, Widgets and Test; the rest left out, and the third-party
# libraries built in, so that programs need no DLL beside them.
qt_configure=(-release -static -nomake tests -nomake examples
  -no-opengl -no-dbus -no-icu -no-glib
  -no-feature-network -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml
  -no-feature-vulkan -no-feature-direct2d -no-feature-zstd
  -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz)

versions=$(dpkg-query -W -f '${Package} ${Version}\n' qt6-base-dev g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev cmake)
qt_version=$(dpkg-query -W -f '${Version}' qt6-base-dev)
recipe=$( { echo "${qt_configure[*]}"; cat "$root"/scripts/qt-windows/*.patch "$root/cmake/mingw-w64.cmake"; echo "$versions"; } |
  sha256sum | cut -d' ' -f1)
if [ -f "$prefix/.recipe" ] && [ "$(cat "$prefix/.recipe")" = "$recipe" ]; then
  echo "static Qt for Windows: up to date in $prefix" >&2
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qt-windows.XXXXXX")
chmod 755 "$work"  # apt's download user reads the source list from here
trap 'rm -rf "$work"' EXIT
start=$(date +%s)

# Debian 12's sources lists hold only binary packages: the source comes
# through a list of its own, kept in the work folder.
echo "== Fetching qtbase $qt_version's source" >&2
mkdir -p "$work/apt/lists/partial"
echo "deb-src http://deb.debian.org/debian bookworm main" >"$work/apt/sources.list"
apt_src=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$work/apt/lists" -o APT::Sandbox::User=root)
apt-get "${apt_src[@]}" update -qq
(cd "$work" && apt-get "${apt_src[@]}" source --download-only -qq "qt6-base=$qt_version")
dpkg-source -x --no-check "$work"/qt6-base_*.dsc "$work/src" >/dev/null 2>&1
for patch in "$root"/scripts/qt-windows/*.patch; do
  patch -d "$work/src" -p1 --quiet <"$patch"
done

echo "== Configuring" >&2
mkdir "$work/build"
(cd "$work/build" && "$work/src/configure" -prefix "$prefix.new" "${qt_configure[@]}" -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >"$work/configure.log" 2>&1) ||
  { tail -40 "$work/configure.log" >&2; exit 1; }
configured=$(date +%s)

echo "== Building (about half an hour on two cores)" >&2
rm -rf "$prefix.new"
cmake --build "$work/build" --parallel "$(nproc)" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
echo "$recipe" >"$prefix.new/.recipe"
rm -rf "$prefix"
mv "$prefix.new" "$prefix"
end=$(date +%s)
echo "static Qt for Windows built in $((end - start)) s (configure $((configured - start)) s, build $((end - configured)) s): $prefix ($(du -sh "$prefix" | cut -f1))" >&2
echo "$prefix"
