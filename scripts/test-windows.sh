#!/usr/bin/env bash
# Cross-builds the engine, the command line and the tests that need no Linux
# tools for Windows (mingw-w64), and runs them under Wine:
#   - the test programs through ctest, Wine as the emulator;
#   - melodrift-cli.exe scan and recover on a FAT32 card image given by its
#     Windows path, compared with the Linux build on the same image: the same
#     JSON (apart from the path as given and line endings) and the same bytes
#     in every recovered file;
#   - melodrift-cli.exe drives, which lists Wine's drives.
# Expects the Linux build in build/ (scripts/test.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DMELODRIFT_WINDOW=OFF -DMELODRIFT_TESTS=ON -DMELODRIFT_BENCH=OFF -DCMAKE_CROSSCOMPILING_EMULATOR=wine >/dev/null
cmake --build build-win

# One wineserver for the whole run: a fresh one per program costs seconds.
export WINEPREFIX=$root/build-win/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine cmd /c exit >/dev/null 2>&1
ctest --test-dir build-win --output-on-failure --timeout 300 -j"$(nproc)"

echo "Comparing melodrift-cli.exe under Wine with the Linux build..."
work=build-win/compare
rm -rf "$work" && mkdir -p "$work"
bash scripts/make-demo-card.sh "$work/card.img" build-win/songs
winpath="Z:$(echo "$root/$work/card.img" | tr / '\\')"
without_source() { tr -d '\r' | sed 's/"source": "[^"]*", //'; }
build/melodrift-cli scan "$work/card.img" --json | without_source > "$work/linux.json"
wine build-win/melodrift-cli.exe scan "$winpath" --json | without_source > "$work/windows.json"
diff "$work/linux.json" "$work/windows.json"
grep -q '"start_byte"' "$work/windows.json"

mkdir "$work/linux-out" "$work/windows-out"
build/melodrift-cli recover "$work/card.img" --output "$work/linux-out" >/dev/null
wine build-win/melodrift-cli.exe recover "$winpath" --output "Z:$(echo "$root/$work/windows-out" | tr / '\\')" >/dev/null
diff -r "$work/linux-out" "$work/windows-out"
[ "$(ls "$work/windows-out" | wc -l)" -ge 1 ]
echo "same JSON and the same $(ls "$work/windows-out" | wc -l) recovered files, byte for byte"

# Names from tags (one of them Japanese) in Artist/Album folders, and a report.
mkdir "$work/linux-named" "$work/windows-named"
build/melodrift-cli recover "$work/card.img" --output "$work/linux-named" --name-by-tags --folders >/dev/null
wine build-win/melodrift-cli.exe recover "$winpath" --output "Z:$(echo "$root/$work/windows-named" | tr / '\\')" \
  --name-by-tags --folders --report "Z:$(echo "$root/$work/report.xml" | tr / '\\')" >/dev/null
diff -r "$work/linux-named" "$work/windows-named"
ls "$work/windows-named/Mio Hanabusa/Tide Tables/Mio Hanabusa - 朝の港.m4a" >/dev/null
xmllint --noout "$work/report.xml"
echo "the same files named from their tags, Japanese included, and a well-formed report"

drives=$(wine build-win/melodrift-cli.exe drives | tr -d '\r')
echo "$drives"
grep -q 'C:' <<<"$drives"
