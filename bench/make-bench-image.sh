#!/usr/bin/env bash
# Makes (once) the benchmark image: SIZE_MIB (default 2048) of 64 MiB blocks
# taking turns: random noise (as in encrypted or compressed areas), music (the
# test songs back to back at 4 KiB-aligned offsets, as a card full of songs
# holds them), and erased space (zeros, or 0xFF as flash erases to).
# Usage: make-bench-image.sh IMAGE SONGDIR [SIZE_MIB]
set -euo pipefail
image=${1:?usage: make-bench-image.sh IMAGE SONGDIR [SIZE_MIB]}
songs=${2:?usage: make-bench-image.sh IMAGE SONGDIR [SIZE_MIB]}
size_mib=${3:-2048}
[ -s "$image" ] && exit 0
block=$((64 * 1024 * 1024))
tmp="$image.part"
rm -f "$tmp"
truncate -s $((size_mib * 1024 * 1024)) "$tmp"
list=("$songs"/*.mp3 "$songs"/*.m4a)
for ((b = 0; b < size_mib / 64; b++)); do
  start=$((b * block))
  case $((b % 3)) in
    0) dd if=/dev/urandom of="$tmp" bs=1M count=64 seek=$((start / 1048576)) conv=notrunc status=none ;;
    1)
      at=$start
      i=$b
      while :; do
        song=${list[$((i % ${#list[@]}))]}
        length=$(stat -c %s "$song")
        [ $((at + length)) -le $((start + block)) ] || break
        dd if="$song" of="$tmp" bs=4096 seek=$((at / 4096)) conv=notrunc status=none
        at=$(((at + length + 4095) / 4096 * 4096))
        i=$((i + 1))
      done ;;
    2) if [ $((b % 2)) -eq 0 ]; then
         head -c "$block" /dev/zero | tr '\0' '\377' | dd of="$tmp" bs=1M seek=$((start / 1048576)) conv=notrunc status=none iflag=fullblock
       fi ;;
  esac
done
mv "$tmp" "$image"
