#!/usr/bin/env bash
# Encodes the songs the tests and the demo card use, from synthesized sound
# (a few tones and a little noise): nothing downloaded, nothing copyrighted.
# Usage: make-songs.sh OUTDIR   (songs already there are kept)
set -euo pipefail
out=${1:?usage: make-songs.sh OUTDIR}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# wave NAME SECONDS BASE_HZ RATE: a little tune over BASE_HZ with some noise.
wave() {
  ffmpeg -v error -y -f lavfi \
    -i "aevalsrc=0.3*sin(2*PI*$3*t)+0.2*sin(2*PI*($3/2+$3/8*floor(mod(t*2\,8)))*t)+0.05*(random(0)-0.5):s=$4:d=$2" \
    -ac 2 "$tmp/$1.wav"
}

# mp3 NAME SECONDS BASE_HZ RATE -- lame options...
mp3() {
  local name=$1 seconds=$2 hz=$3 rate=$4
  shift 5
  [ -s "$out/$name.mp3" ] && return
  wave "$name" "$seconds" "$hz" "$rate"
  lame --quiet "$@" "$tmp/$name.wav" "$out/$name.mp3.part"
  mv "$out/$name.mp3.part" "$out/$name.mp3"
}

# m4a NAME SECONDS BASE_HZ TITLE ARTIST ALBUM [ffmpeg options...]
m4a() {
  local name=$1 seconds=$2 hz=$3 title=$4 artist=$5 album=$6
  shift 6
  [ -s "$out/$name.m4a" ] && return
  wave "$name" "$seconds" "$hz" 44100
  ffmpeg -v error -y -i "$tmp/$name.wav" -c:a aac -b:a 128k -metadata title="$title" \
    -metadata artist="$artist" -metadata album="$album" "$@" -f ipod "$out/$name.m4a.part"
  mv "$out/$name.m4a.part" "$out/$name.m4a"
}

# The recognisers' fixtures: each MPEG version, a VBR stream, both M4A layouts.
mp3 mpeg1-128k-id3v1 80 440 44100 -- -b 128 --id3v1-only --tt "Morning Tide" --ta "The Driftwood Trio" --tl "Harbour Lights"
mp3 mpeg1-320k-48k 30 523 48000 -- -b 320 --resample 48
mp3 mpeg2-64k-22k 40 392 22050 -- -b 64 --resample 22.05
mp3 mpeg25-8k-8k 60 330 8000 -- -b 8 --resample 8
mp3 vbr 100 349 44100 -- -V 2
m4a moov-last 80 294 "Lantern Walk" "Ana Quill" "Night Market"
m4a faststart 75 262 "Salt and Cedar" "Ana Quill" "Night Market" -movflags +faststart

# The thorough search's fixtures: tags in front (ID3v2.3 with a cover from
# lame, ID3v2.4 from ffmpeg), a song under 1 MiB, one longer than the 11 MB
# walk window, a voice memo as phones record it (isom, mono, a free box), and
# a video with sound, which is not a song.
cover() {
  [ -s "$tmp/cover.png" ] || ffmpeg -v error -y -f lavfi -i "testsrc=size=300x300:rate=1" -frames:v 1 "$tmp/cover.png"
}
if [ ! -s "$out/id3v23-cover.mp3" ]; then
  cover
  wave id3v23-cover 50 311 44100
  lame --quiet -b 192 --id3v2-only --tt "Lighthouse Keeper" --ta "Ana Quill" --tl "Coastline" --ti "$tmp/cover.png" \
    "$tmp/id3v23-cover.wav" "$out/id3v23-cover.mp3.part"
  mv "$out/id3v23-cover.mp3.part" "$out/id3v23-cover.mp3"
fi
if [ ! -s "$out/id3v24-ffmpeg.mp3" ]; then
  cover
  wave id3v24-ffmpeg 55 277 44100
  ffmpeg -v error -y -i "$tmp/id3v24-ffmpeg.wav" -i "$tmp/cover.png" -map 0:a -map 1:v -c:a libmp3lame -b:a 160k \
    -c:v png -id3v2_version 4 -metadata title="Tidewater" -metadata artist="Fenwick Lane" \
    -metadata album="Small Hours" -f mp3 "$out/id3v24-ffmpeg.mp3.part"
  mv "$out/id3v24-ffmpeg.mp3.part" "$out/id3v24-ffmpeg.mp3"
fi
# A cover photo of 300 KB in front of the sound, as bought songs carry: a
# file system often splits such a file inside its tag or movie box. MP3
# from lame (a music CRC) and from ffmpeg without the Xing frame (no
# recorded length); M4A with the movie first.
if [ ! -s "$out/big-cover.mp3" ] || [ ! -s "$out/big-cover-noxing.mp3" ] || [ ! -s "$out/big-cover.m4a" ]; then
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x640:rate=1,noise=alls=60:allf=t" -frames:v 1 -q:v 3 \
    "$tmp/big-cover.jpg"
  wave big-cover 60 370 44100
  lame --quiet -V 4 --tt "Harbour Crossing" --ta "Ana Quill" --tl "Coastline" --ti "$tmp/big-cover.jpg" \
    "$tmp/big-cover.wav" "$out/big-cover.mp3.part"
  mv "$out/big-cover.mp3.part" "$out/big-cover.mp3"
  ffmpeg -v error -y -i "$tmp/big-cover.wav" -i "$tmp/big-cover.jpg" -map 0:a -map 1:v -c:a libmp3lame -b:a 128k \
    -c:v copy -write_xing 0 -id3v2_version 3 -metadata title="Ferry Lights" -metadata artist="Fenwick Lane" \
    -f mp3 "$out/big-cover-noxing.mp3.part"
  mv "$out/big-cover-noxing.mp3.part" "$out/big-cover-noxing.mp3"
  ffmpeg -v error -y -i "$tmp/big-cover.wav" -i "$tmp/big-cover.jpg" -map 0:a -map 1:v -c:a aac -b:a 128k \
    -c:v copy -disposition:v attached_pic -metadata title="Lamp Oil" -metadata artist="Ana Quill" \
    -movflags +faststart -f ipod "$out/big-cover.m4a.part"
  mv "$out/big-cover.m4a.part" "$out/big-cover.m4a"
fi
mp3 long-320k 300 233 44100 -- -b 320 --tt "Long Crossing" --ta "The Driftwood Trio" --tl "Harbour Lights"
if [ ! -s "$out/voice-memo.m4a" ]; then
  ffmpeg -v error -y -f lavfi -i "aevalsrc=0.4*sin(2*PI*180*t)*sin(2*PI*2*t)+0.05*(random(0)-0.5):s=44100:d=90" \
    -ac 1 -c:a aac -b:a 96k -f mp4 "$out/voice-memo.m4a.part"
  mv "$out/voice-memo.m4a.part" "$out/voice-memo.m4a"
fi
if [ ! -s "$out/video-with-sound.mp4" ]; then
  ffmpeg -v error -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=40" -f lavfi -i "sine=frequency=500:duration=40" \
    -c:v mpeg4 -q:v 8 -c:a aac -b:a 128k -f mp4 "$out/video-with-sound.mp4.part"
  mv "$out/video-with-sound.mp4.part" "$out/video-with-sound.mp4"
fi

# Cover pictures as taggers store them, in every encoder's habit: baseline
# (ffmpeg), progressive and with restart markers (jpegtran), grey, PNG; and
# an M4A whose movie comes last and ends in a progressive cover.
pictures=$out/pictures
mkdir -p "$pictures"
if [ ! -s "$pictures/cover.png" ]; then
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=400x400:rate=1,noise=alls=30:allf=t" -frames:v 1 -q:v 3 \
    "$pictures/baseline.jpg"
  jpegtran -progressive "$pictures/baseline.jpg" >"$pictures/progressive.jpg"
  jpegtran -restart 1 "$pictures/baseline.jpg" >"$pictures/restarts.jpg"
  jpegtran -progressive -restart 2 "$pictures/baseline.jpg" >"$pictures/progressive-restarts.jpg"
  jpegtran -grayscale -optimize "$pictures/baseline.jpg" >"$pictures/grey.jpg"
  ffmpeg -v error -y -i "$pictures/baseline.jpg" "$pictures/cover.png.part.png"
  mv "$pictures/cover.png.part.png" "$pictures/cover.png"
fi
if [ ! -s "$out/cover-last.m4a" ]; then
  cp "$out/moov-last.m4a" "$out/cover-last.m4a.part"
  /usr/bin/python3 -c "
import sys
from mutagen.mp4 import MP4, MP4Cover
m = MP4(sys.argv[1]); m['\xa9nam'] = 'Lantern Row'
m['covr'] = [MP4Cover(open(sys.argv[2], 'rb').read(), MP4Cover.FORMAT_JPEG)]; m.save()" \
    "$out/cover-last.m4a.part" "$pictures/progressive.jpg"
  mv "$out/cover-last.m4a.part" "$out/cover-last.m4a"
fi

# The demo card's other songs.
mp3 copper-kettle 70 466 44100 -- -b 160 --id3v1-only --tt "Copper Kettle" --ta "Fenwick Lane" --tl "Small Hours"
mp3 paper-boats 45 415 48000 -- -b 256 --resample 48 --id3v1-only --tt "Paper Boats" --ta "Fenwick Lane" --tl "Small Hours"
mp3 winter-orchard 75 370 44100 -- -b 128 --id3v1-only --tt "Winter Orchard" --ta "The Driftwood Trio" --tl "Harbour Lights"
m4a harbour-dawn 65 349 "朝の港" "Mio Hanabusa" "Tide Tables"
