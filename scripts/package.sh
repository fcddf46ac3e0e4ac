#!/usr/bin/env bash
# Builds the Debian package (build-pkg/melodrift_VERSION_amd64.deb), checks it
# with lintian, desktop-file-validate and appstreamcli, unpacks it into a
# scratch root and runs the programs installed there: melodrift-cli recovers
# the demo card's songs, and the window finds its installed help page.
# Expects scripts/install-deps.sh to have run.
#
# Usage: package.sh [BUILD]   packages a Release build made in build-pkg/, or
#        an existing build tree (the test run packages the tree it tested).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build-pkg}
if [ $# -eq 0 ]; then
  cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DMELODRIFT_TESTS=OFF -DMELODRIFT_BENCH=OFF >/dev/null
fi
cmake --build "$tree"
rm -f "$tree"/melodrift_*.deb
(cd "$tree" && cpack -G DEB >/dev/null)
deb=$(ls "$tree"/melodrift_*_amd64.deb)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Depends Recommends Installed-Size
dpkg-deb --contents "$deb" | awk '{print $1, $3, $6}'

echo "== lintian"
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb"
root=$tree/root
rm -rf "$root"
dpkg-deb -x "$deb" "$root"
echo "== desktop-file-validate, appstreamcli"
desktop-file-validate "$root/usr/share/applications/org.melodrift.Melodrift.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.melodrift.Melodrift.metainfo.xml"

echo "== the installed programs"
if [ ! -s build/demo-card.img ]; then
  bash scripts/make-songs.sh build/songs >/dev/null
  bash scripts/make-demo-card.sh build/demo-card.img build/songs
fi
version=$(sed -n 's/^project(Melodrift VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$("$root/usr/bin/melodrift-cli" --version)" = "melodrift-cli $version" ]
[ "$("$root/usr/bin/melodrift" --version)" = "Melodrift $version" ]
out=$tree/recovered
rm -rf "$out" && mkdir "$out"
"$root/usr/bin/melodrift-cli" recover build/demo-card.img --output "$out"
[ "$(ls "$out" | wc -l)" -ge 5 ]
help=$("$root/usr/bin/melodrift" --help | sed -n 's/^The help page: //p')
[ "$help" = "$(realpath "$root/usr/share/doc/melodrift/help.html")" ]
echo "the window finds its help page at $help"
if [ "$(id -u)" = 0 ]; then
  echo "== apt installs it with what it needs"
  apt-get install --simulate --no-install-recommends "./$deb" | grep '^Inst' || true
fi
