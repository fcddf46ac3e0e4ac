#!/usr/bin/env bash
# Installs what is needed, builds, makes the demo card image (once) and
# recovers its deleted songs into demo-recovered/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target melodrift-cli
if [ ! -s build/demo-card.img ]; then
  bash scripts/make-songs.sh build/songs
  bash scripts/make-demo-card.sh build/demo-card.img build/songs
fi
echo "Files the card's file system still lists:"
MTOOLS_SKIP_CHECK=1 mdir -b -i build/demo-card.img ::/MUSIC
echo
rm -rf demo-recovered && mkdir demo-recovered
build/melodrift-cli recover build/demo-card.img --output demo-recovered
