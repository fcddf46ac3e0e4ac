#!/usr/bin/env bash
# Cross-builds everything for Windows (mingw-w64): the engine, the command
# line, the window on a static Qt built here (scripts/build-qt-windows.sh,
# kept in a cache), and the tests that need no Linux tools; then, under Wine:
#   - the test programs through ctest, Wine as the emulator, the window's
#     Qt Test programs on the offscreen platform;
#   - melodrift-cli.exe scan and recover on a FAT32 card image given by its
#     Windows path, compared with the Linux build on the same image: the same
#     JSON (apart from the path as given and line endings) and the same bytes
#     in every recovered file;
#   - melodrift-cli.exe drives, which lists Wine's drives;
#   - melodrift.exe itself, in a Wine desktop on a virtual screen (Xvfb):
#     its drive list and its four pages on the demo card, saved as pictures
#     in build-win/screenshots/;
#   - the zip for Windows (CPack), unpacked and run;
#   - the installer (CPack with NSIS), installed silently, its programs and
#     Start-menu entry there, started, then uninstalled without a trace.
# Expects the Linux build in build/ (scripts/test.sh makes it): the cross
# build takes its picture tool and card maker from there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
qt=$(bash scripts/build-qt-windows.sh | tail -1)
cmake --build build --target melodrift_make_art melodrift_make_card
# A tree configured before the window was cross-built has another toolchain.
if [ -f build-win/CMakeCache.txt ] && ! grep -q "qt.toolchain.cmake" build-win/CMakeCache.txt; then rm -rf build-win; fi
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DMELODRIFT_HOST_BUILD="$root/build" \
  -DCMAKE_BUILD_TYPE=Release -DMELODRIFT_WINDOW=ON -DMELODRIFT_TESTS=ON -DMELODRIFT_BENCH=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine >/dev/null
cmake --build build-win

# One wineserver for the whole run: a fresh one per program costs seconds.
export WINEPREFIX=$root/build-win/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || true  # one may be running already
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine cmd /c exit >/dev/null 2>&1
# Now and then Wine fails to start a program, which then prints nothing and
# fails; a failed test is run once more (the Linux run repeats none).
ctest --test-dir build-win --output-on-failure --timeout 300 -j"$(nproc)" --repeat until-pass:2

echo "Comparing melodrift-cli.exe under Wine with the Linux build..."
work=build-win/compare
rm -rf "$work" && mkdir -p "$work"
bash scripts/make-demo-card.sh "$work/card.img" build-win/songs
# A path in this checkout as Wine's programs name it (Z: is the root).
windows_path() { echo "Z:$root/$1" | tr / '\\'; }
winpath=$(windows_path "$work/card.img")
without_source() { tr -d '\r' | sed 's/"source": "[^"]*", //'; }
build/melodrift-cli scan "$work/card.img" --json | without_source > "$work/linux.json"
wine build-win/melodrift-cli.exe scan "$winpath" --json | without_source > "$work/windows.json"
diff "$work/linux.json" "$work/windows.json"
grep -q '"start_byte"' "$work/windows.json"

mkdir "$work/linux-out" "$work/windows-out"
build/melodrift-cli recover "$work/card.img" --output "$work/linux-out" >/dev/null
wine build-win/melodrift-cli.exe recover "$winpath" --output "$(windows_path "$work/windows-out")" >/dev/null
diff -r "$work/linux-out" "$work/windows-out"
[ "$(ls "$work/windows-out" | wc -l)" -ge 1 ]
echo "same JSON and the same $(ls "$work/windows-out" | wc -l) recovered files, byte for byte"

# Names from tags (one of them Japanese) in Artist/Album folders, and a report.
mkdir "$work/linux-named" "$work/windows-named"
build/melodrift-cli recover "$work/card.img" --output "$work/linux-named" --name-by-tags --folders >/dev/null
wine build-win/melodrift-cli.exe recover "$winpath" --output "$(windows_path "$work/windows-named")" \
  --name-by-tags --folders --report "$(windows_path "$work/report.xml")" >/dev/null
diff -r "$work/linux-named" "$work/windows-named"
ls "$work/windows-named/Mio Hanabusa/Tide Tables/Mio Hanabusa - 朝の港.m4a" >/dev/null
xmllint --noout "$work/report.xml"
echo "the same files named from their tags, Japanese included, and a well-formed report"

drives=$(wine build-win/melodrift-cli.exe drives | tr -d '\r')
echo "$drives"
grep -q 'C:' <<<"$drives"

# The window on a virtual screen, in a Wine desktop (which draws the frame as
# Windows does): the drive list opened, then the four pages on the demo card.
echo "melodrift.exe under Wine, on a virtual screen..."
shots=build-win/screenshots
rm -rf "$shots"
timeout 300 xvfb-run -a -s "-screen 0 1280x900x24" wine explorer /desktop=Melodrift,1200x860 \
  build-win/ui/melodrift_screenshots.exe "$winpath" \
  "$(windows_path "$shots")" --screen
for shot in 0-drives 1-select-drive 2-process-drive 3-show-files 4-saving-files; do
  [ -s "$shots/$shot.png" ] || { echo "no picture $shot.png from the window under Wine" >&2; exit 1; }
done
diff -r "$work/linux-out" "$shots/recovered"
echo "the window drew its pages and recovered the demo card's $(ls "$shots/recovered" | wc -l) songs, byte for byte as the Linux build"

# The zip for Windows, unpacked and run from where it lands.
rm -f build-win/melodrift-*-windows-x64.zip
(cd build-win && cpack -G ZIP >/dev/null)
zip=$(ls build-win/melodrift-*-windows-x64.zip)
unzip -l "$zip"
unpacked=build-win/unzipped
rm -rf "$unpacked" && mkdir "$unpacked" && unzip -q "$zip" -d "$unpacked"
program=$(ls -d "$unpacked"/melodrift-*-windows-x64)
wine "$program/melodrift.exe" --version | tr -d '\r'
help=$(wine "$program/melodrift.exe" --help | tr -d '\r')
grep -q "help page: Z:.*/help.html" <<<"$help"
wine "$program/melodrift-cli.exe" --version | tr -d '\r'
echo "$zip: $(du -h "$zip" | cut -f1)"

# The installer: installed silently where a user's programs go, started from
# there, listed with Windows' programs, then uninstalled, leaving nothing.
rm -f build-win/melodrift-*-windows-x64.exe
(cd build-win && cpack -G NSIS >/dev/null)
installer=$(ls build-win/melodrift-*-windows-x64.exe)
echo "$installer: $(du -h "$installer" | cut -f1)"
target='C:\Program Files\Melodrift'
installed=$WINEPREFIX/drive_c/Program\ Files/Melodrift
wine "$installer" /S
for program in melodrift.exe melodrift-cli.exe help.html Uninstall.exe; do
  [ -f "$installed/$program" ] || { echo "the installer left no $program in $target" >&2; exit 1; }
done
shortcut=$(find "$WINEPREFIX/drive_c" -path "*Start Menu/Programs/Melodrift/Melodrift.lnk" | head -1)
[ -n "$shortcut" ] || { echo "the installer made no Start-menu entry" >&2; exit 1; }
echo "Start-menu entry: ${shortcut#"$WINEPREFIX/drive_c/"}"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Melodrift' /v DisplayName | tr -d '\r' | grep -q "Melodrift"
[ "$(wine "$installed/melodrift.exe" --version | tr -d '\r')" = "Melodrift $(sed -n 's/^project(Melodrift VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ]
wine "$installed/melodrift-cli.exe" scan "$winpath" --json | without_source | diff "$work/linux.json" -
echo "installed into $target: the programs run and find what the Linux build finds"
wine "$installed/Uninstall.exe" /S
# The uninstaller copies itself away and works from there: wait for it.
for _ in $(seq 60); do [ -e "$installed" ] || break; sleep 1; done
[ ! -e "$installed" ] || { echo "the uninstaller left $target behind" >&2; ls -la "$installed" >&2; exit 1; }
[ -z "$(find "$WINEPREFIX/drive_c" -path "*Start Menu/Programs/Melodrift*" | head -1)" ] || {
  echo "the uninstaller left the Start-menu entry" >&2; exit 1; }
! wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Melodrift' >/dev/null 2>&1 || {
  echo "the uninstaller left its entry in Windows' list of programs" >&2; exit 1; }
echo "uninstalled: no program, no Start-menu entry, no entry in the list of programs"
