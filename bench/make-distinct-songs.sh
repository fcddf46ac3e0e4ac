#!/usr/bin/env bash
# Encodes COUNT songs that differ from one another (each its own tune, length
# and encoder settings), as a card full of someone's music holds them: MP3 from
# lame (CBR and VBR, some mono, some with ID3v2 tags) and ffmpeg, M4A from
# ffmpeg (the movie last or first). Songs already made are kept, so a second
# run costs nothing. Usage: make-distinct-songs.sh OUTDIR [COUNT]
set -euo pipefail
out=${1:?usage: make-distinct-songs.sh OUTDIR [COUNT]}
count=${2:-400}
mkdir -p "$out"

one() {
  local i=$1 out=$2
  local seconds=$((60 + (i * 37) % 150)) hz=$((180 + (i * 53) % 600)) name
  case $((i % 10)) in
    0|1|2) name=$(printf 's%04d.mp3' "$i") ;;
    3|4) name=$(printf 's%04d.mp3' "$i") ;;
    5|6) name=$(printf 's%04d.mp3' "$i") ;;
    7|8) name=$(printf 's%04d.m4a' "$i") ;;
    9) name=$(printf 's%04d.m4a' "$i") ;;
  esac
  [ -s "$out/$name" ] && return 0
  local wav
  wav=$(mktemp --suffix=.wav)
  ffmpeg -v error -y -f lavfi \
    -i "aevalsrc=0.3*sin(2*PI*($hz+$hz/9*sin(t/($((i % 7 + 2)))))*t)+0.2*sin(2*PI*($hz*3/2)*t)*sin(t*$((i % 5 + 1)))+0.04*(random($i)-0.5):s=44100:d=$seconds" \
    -ac 2 "$wav"
  case $((i % 10)) in
    0) lame --quiet -b 128 --tt "Song $i" --ta "Artist $((i % 23))" --tl "Album $((i % 41))" "$wav" "$out/$name.part" ;;
    1) lame --quiet -V 2 --id3v2-only --tt "Song $i" --ta "Artist $((i % 23))" "$wav" "$out/$name.part" ;;
    2) lame --quiet -b 192 --id3v1-only --tt "Song $i" --ta "Artist $((i % 23))" "$wav" "$out/$name.part" ;;
    3) lame --quiet -b 256 --resample 48 "$wav" "$out/$name.part" ;;
    4) lame --quiet -V 5 -m m "$wav" "$out/$name.part" ;;
    5) ffmpeg -v error -y -i "$wav" -c:a libmp3lame -b:a 160k -metadata title="Song $i" -metadata artist="Artist $((i % 23))" -f mp3 "$out/$name.part" ;;
    6) lame --quiet -b 320 -t "$wav" "$out/$name.part" ;;
    7) ffmpeg -v error -y -i "$wav" -c:a aac -b:a 128k -metadata title="Song $i" -f ipod "$out/$name.part" ;;
    8) ffmpeg -v error -y -i "$wav" -c:a aac -b:a 192k -movflags +faststart -metadata title="Song $i" -f ipod "$out/$name.part" ;;
    9) ffmpeg -v error -y -i "$wav" -c:a aac -b:a 96k -ac 1 -f mp4 "$out/$name.part" ;;
  esac
  rm -f "$wav"
  mv "$out/$name.part" "$out/$name"
}
export -f one
seq 0 $((count - 1)) | xargs -P "$(nproc)" -I{} bash -c 'one {} "$1"' _ "$out"
