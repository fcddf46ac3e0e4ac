#!/usr/bin/env bash
# Builds the demo memory card: a 96 MiB FAT32 image holding seven songs, of
# which six are then deleted and one of those overwritten by a newer file, the
# way a card looks after songs were removed by mistake. Made with mkfs.vfat and
# mtools; nothing is mounted.
# Usage: make-demo-card.sh IMAGE SONGDIR
set -euo pipefail
image=${1:?usage: make-demo-card.sh IMAGE SONGDIR}
songs=${2:?usage: make-demo-card.sh IMAGE SONGDIR}
export MTOOLS_SKIP_CHECK=1

tmp="$image.part"
rm -f "$tmp"
mkfs.vfat -F 32 -s 2 -n MELODEMO -C "$tmp" 98304 >/dev/null
mmd -i "$tmp" ::/MUSIC
put() { mcopy -i "$tmp" "$songs/$1" "::/MUSIC/$2"; }
put mpeg1-128k-id3v1.mp3 "MORNING.MP3"
put copper-kettle.mp3 "COPPER.MP3"
put moov-last.m4a "LANTERN.M4A"
put winter-orchard.mp3 "WINTER.MP3"
put paper-boats.mp3 "PAPER.MP3"
put faststart.m4a "SALT.M4A"
put harbour-dawn.m4a "ASA.M4A"

for song in COPPER.MP3 LANTERN.M4A WINTER.MP3 PAPER.MP3 SALT.M4A ASA.M4A; do mdel -i "$tmp" "::/MUSIC/$song"; done

# A newer file takes the first free clusters, as a camera or phone would:
# clear the free-cluster hint so the copy lands on the deleted songs' space,
# the start of "Copper Kettle" is overwritten and that song is lost.
printf '\xff\xff\xff\xff' | dd of="$tmp" bs=1 seek=$((512 + 0x1EC)) conv=notrunc status=none
head -c 700000 /dev/zero | tr '\0' 'N' > "$tmp.notes"
mcopy -i "$tmp" "$tmp.notes" ::/NOTES.TXT
rm -f "$tmp.notes"
mv "$tmp" "$image"
