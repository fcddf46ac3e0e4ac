#!/usr/bin/env bash
# Drives the window through its four pages on the demo card image and saves
# a PNG of each into docs/screenshots/ (offscreen; no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target melodrift_screenshots
if [ ! -s build/demo-card.img ]; then
  bash scripts/make-songs.sh build/songs
  bash scripts/make-demo-card.sh build/demo-card.img build/songs
fi
rm -rf build/screenshots
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build/ui/melodrift_screenshots build/demo-card.img build/screenshots >/dev/null
mkdir -p docs/screenshots
cp build/screenshots/*.png docs/screenshots/
ls docs/screenshots
