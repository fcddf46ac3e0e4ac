#!/usr/bin/env bash
# Encodes a collection of songs of every size and shape people keep, with the
# encoders and taggers of Debian (lame, ffmpeg, flac, vorbis-tools,
# opus-tools, python3-mutagen): MP3 from lame and ffmpeg of every MPEG
# version, CBR and VBR, mono and stereo, with and without Xing/Info and LAME
# tags, tags in front (ID3v2.2 to 2.4, stacked, padded, with pictures) and
# behind (ID3v1, APEv2, Lyrics3, an appended ID3v2.4); MPEG-4 audio of AAC,
# ALAC, AC-3 and MP3, the movie first or last, fragmented, with chapter and
# picture tracks, of every brand; FLAC, Ogg (Vorbis, Opus, FLAC), WAV
# (16-bit, 24-bit extensible, 8-bit, RF64, with LIST/INFO and id3 chunks) and
# WMA; from 2 s and 4 KB to several minutes. Beside them, files that are not
# songs and must give none: random bytes, a photo, a zip, videos.
#
# Usage: make-collection.sh OUTDIR   (files already there are kept; the
# songs go in OUTDIR/songs, the others in OUTDIR/other)
set -euo pipefail
out=${1:?usage: make-collection.sh OUTDIR}
mkdir -p "$out/songs" "$out/other"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
songs=$out/songs
py=/usr/bin/python3  # Debian's, which has mutagen

# wave NAME SECONDS HZ RATE CHANNELS: a little tune over HZ with some noise.
wave() {
  [ -s "$tmp/$1.wav" ] && return
  ffmpeg -v error -y -f lavfi \
    -i "aevalsrc=0.3*sin(2*PI*$3*t)+0.2*sin(2*PI*($3*5/4+$3/9*floor(mod(t*3\,5)))*t)+0.04*(random(0)-0.5):s=$4:d=$2" \
    -ac "$5" "$tmp/$1.wav"
}
# made NAME: whether the file is there already.
made() { [ -s "$songs/$1" ] || [ -s "$out/other/$1" ]; }
# lame_song NAME SECONDS HZ RATE CHANNELS -- lame options...
lame_song() {
  local name=$1 seconds=$2 hz=$3 rate=$4 channels=$5
  shift 6
  made "$name" && return
  wave "$name" "$seconds" "$hz" "$rate" "$channels"
  lame --quiet "$@" "$tmp/$name.wav" "$songs/$name.part"
  mv "$songs/$name.part" "$songs/$name"
}
# ff_song NAME SECONDS HZ RATE CHANNELS -- ffmpeg output options... (format last)
ff_song() {
  local name=$1 seconds=$2 hz=$3 rate=$4 channels=$5
  shift 6
  made "$name" && return
  wave "$name" "$seconds" "$hz" "$rate" "$channels"
  ffmpeg -v error -y -i "$tmp/$name.wav" "$@" "$songs/$name.part"
  mv "$songs/$name.part" "$songs/$name"
}
picture() {
  [ -s "$tmp/cover.jpg" ] || ffmpeg -v error -y -f lavfi -i "testsrc=size=320x320:rate=1" -frames:v 1 "$tmp/cover.jpg"
}

# MP3 from lame 3.100: every MPEG version, CBR, VBR, ABR, mono, CRC-protected,
# with and without the Info tag, from 2 s (4 KB) up.
lame_song lame-cbr128-id3.mp3 30 440 44100 2 -- -b 128 --add-id3v2 --tt "Harbour Walk" --ta "Mira Oake" --tl "Low Tide"
lame_song lame-mpeg2-mono64.mp3 10 392 22050 1 -- -b 64 --resample 22.05 --tt "Small Boat"
lame_song lame-vbr0.mp3 20 349 44100 2 -- -V 0 --tt "Rope and Sail" --ta "Mira Oake"
lame_song lame-vbr9-mono16k.mp3 5 311 16000 1 -- -V 9 --resample 16
lame_song lame-abr96-48k.mp3 60 277 48000 2 -- --abr 96 --resample 48 --tt "Lantern"
lame_song lame-2s-8k.mp3 2 262 8000 1 -- -b 16 --resample 8
lame_song lame-no-info.mp3 15 233 44100 2 -- -b 128 -t
lame_song lame-no-info-id3v1.mp3 40 220 44100 2 -- -b 160 -t --id3v1-only --tt "Old Pier" --ta "Jonah Reed"
lame_song lame-cbr320-3min.mp3 180 208 44100 2 -- -b 320 --tt "Long Road" --ta "Jonah Reed" --tl "Miles"
lame_song lame-vbr2-4min.mp3 240 196 44100 2 -- -V 2 --tt "Night Bus" --ta "Jonah Reed" --tl "Miles"
lame_song lame-crc.mp3 20 185 44100 2 -- -b 128 -p --tt "Checked"
lame_song lame-24k-vbr4.mp3 8 175 24000 1 -- -V 4 --resample 24
lame_song lame-11k.mp3 8 165 11025 1 -- -b 32 --resample 11.025
lame_song lame-mono-3s.mp3 3 156 44100 1 -- -b 64
lame_song lame-joint-160.mp3 50 147 44100 2 -- -b 160 -m j --id3v2-only --tt "Joint" --ta "Ana Pell"
lame_song lame-vbr5-32k.mp3 25 139 32000 2 -- -V 5 --resample 32

# MP3 from ffmpeg (libmp3lame behind ffmpeg's own Xing/LAME-style tag).
picture
made ffmpeg-id3v24-cover.mp3 || {
  wave ff1 35 131 44100 2
  ffmpeg -v error -y -i "$tmp/ff1.wav" -i "$tmp/cover.jpg" -map 0:a -map 1:v -c:a libmp3lame -b:a 192k -c:v copy \
    -id3v2_version 4 -metadata title="Tidal" -metadata artist="Ivo Brandt" -metadata album="Estuary" \
    -f mp3 "$songs/ffmpeg-id3v24-cover.mp3"
}
ff_song ffmpeg-vbr-q2.mp3 30 124 44100 2 -- -c:a libmp3lame -q:a 2 -metadata title="Drift" -f mp3
ff_song ffmpeg-mono96.mp3 6 117 44100 1 -- -c:a libmp3lame -b:a 96k -metadata title="Mono Memo" -f mp3
ff_song ffmpeg-no-xing.mp3 20 110 44100 2 -- -c:a libmp3lame -b:a 128k -write_xing 0 -f mp3
ff_song ffmpeg-id3v23-v1.mp3 25 104 44100 2 -- -c:a libmp3lame -b:a 128k -id3v2_version 3 -write_id3v1 1 \
  -metadata title="Both Tags" -metadata artist="Ivo Brandt" -f mp3
ff_song ffmpeg-22k-32k.mp3 4 98 22050 1 -- -c:a libmp3lame -b:a 32k -f mp3
ff_song ffmpeg-48k-256k.mp3 45 93 48000 2 -- -c:a libmp3lame -b:a 256k -metadata title="Broad" -f mp3

# Tags as taggers write them (python3-mutagen), and as some players leave them.
tag() {  # tag NAME SOURCE PYTHON: a copy of SOURCE, changed by the Python code (path in p)
  local name=$1 source=$2 code=$3
  made "$name" && return
  cp "$songs/$source" "$tmp/$name"
  p="$tmp/$name" "$py" -c "import os; p = os.environ['p']
$code"
  mv "$tmp/$name" "$songs/$name"
}
tag mutagen-id3v24-padded.mp3 lame-no-info.mp3 "
from mutagen.id3 import ID3, TIT2, TPE1, TALB
t = ID3(); t.add(TIT2(encoding=3, text='Padded')); t.add(TPE1(encoding=3, text='Kai Loen')); t.add(TALB(encoding=3, text='Space'))
t.save(p, v2_version=4, padding=lambda info: 8192)"
tag mutagen-id3v23-bigcover.mp3 lame-vbr0.mp3 "
from mutagen.id3 import ID3, TIT2, APIC
t = ID3(p); t.add(TIT2(encoding=1, text='Big Cover \u00e9')); t.add(APIC(encoding=0, mime='image/jpeg', type=3, desc='', data=os.urandom(200000)))
t.save(p, v2_version=3)"
tag mutagen-ape-id3v1.mp3 lame-no-info.mp3 "
from mutagen.apev2 import APEv2
a = APEv2(); a['Title'] = 'Ape Song'; a['Artist'] = 'Kai Loen'; a.save(p)
with open(p, 'ab') as f: f.write(b'TAG' + b'Ape Song'.ljust(30, b'\0') + b'Kai Loen'.ljust(30, b'\0') + bytes(65))"
# Two ID3v2 tags in front, the second with an extended header (a tagger
# that prepends without looking).
tag stacked-id3v2.mp3 lame-joint-160.mp3 "
import struct
def syncsafe(n): return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
frame = lambda i, t: i + struct.pack('>I', len(t) + 1) + b'\0\0' + b'\x03' + t
body = frame(b'TIT2', b'Outer Title')
outer = b'ID3\x03\x00\x00' + syncsafe(len(body) + 64) + body + bytes(64)
ext = syncsafe(6) + b'\x01\x00'
inner_body = ext + b'TIT2' + syncsafe(12) + b'\0\0' + b'\x03' + b'Inner Song'
inner = b'ID3\x04\x00\x40' + syncsafe(len(inner_body)) + inner_body
data = open(p, 'rb').read()
open(p, 'wb').write(outer + inner + data)"
# An ID3v1 tag, then an appended ID3v2.4 with its footer behind it.
tag id3v1-then-appended-v24.mp3 lame-no-info-id3v1.mp3 "
def syncsafe(n): return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
body = b'TIT2' + syncsafe(12) + b'\0\0' + b'\x03' + b'Appended v2'
tag = b'ID3\x04\x00\x10' + syncsafe(len(body)) + body + b'3DI\x04\x00\x10' + syncsafe(len(body))
open(p, 'ab').write(tag)"
tag lyrics3v2.mp3 lame-cbr128-id3.mp3 "
data = open(p, 'rb').read()
v1 = data[-128:]
fields = b'IND0000200LYR00012[00:01]Hello'
body = b'LYRICSBEGIN' + fields
open(p, 'wb').write(data[:-128] + body + b'%06d' % len(body) + b'LYRICS200' + v1)"
tag id3v22.mp3 lame-mono-3s.mp3 "
def syncsafe(n): return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
f = lambda i, t: i + len(t + b'x').to_bytes(3, 'big') + b'\x00' + t
body = f(b'TT2', b'Old Tagger') + f(b'TP1', b'Vera Holm')
data = open(p, 'rb').read()
open(p, 'wb').write(b'ID3\x02\x00\x00' + syncsafe(len(body) + 32) + body + bytes(32) + data)"

# MPEG-4 audio from ffmpeg: AAC (movie last and first, mono, tiny, long),
# fragmented, ALAC, AC-3, MP3, chapters, a picture track, other brands.
ff_song aac-moov-last.m4a 40 350 44100 2 -- -c:a aac -b:a 128k -metadata title="Rain Glass" -metadata artist="Oda Lind" \
  -metadata album="Panes" -f ipod
ff_song aac-faststart.m4a 35 330 44100 2 -- -c:a aac -b:a 160k -movflags +faststart -metadata title="Quay" -f ipod
ff_song aac-mono64.m4a 5 310 44100 1 -- -c:a aac -b:a 64k -f mp4
ff_song aac-2s-16k.m4a 2 290 16000 1 -- -c:a aac -b:a 24k -f mp4
ff_song aac-3min-48k.m4a 180 270 48000 2 -- -c:a aac -b:a 256k -metadata title="Long Light" -f ipod
ff_song aac-fragmented.m4a 25 255 44100 2 -- -c:a aac -b:a 128k -movflags frag_keyframe+empty_moov -metadata title="Pieces" -f mp4
ff_song aac-fragmented-sidx.m4a 20 240 44100 2 -- -c:a aac -b:a 96k \
  -movflags frag_keyframe+empty_moov+default_base_moof+global_sidx -frag_duration 2000000 -f mp4
ff_song alac.m4a 8 225 44100 2 -- -c:a alac -metadata title="Lossless" -f ipod
ff_song ac3.m4a 10 212 48000 2 -- -c:a ac3 -b:a 192k -f mp4
ff_song mp3-in-mp4.m4a 12 200 44100 2 -- -c:a libmp3lame -b:a 128k -f mp4
ff_song aac-3gp.3gp 9 188 16000 1 -- -c:a aac -b:a 32k -f 3gp
made aac-chapters.m4b || {
  wave ch 60 178 44100 2
  printf ';FFMETADATA1\ntitle=Chaptered\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=30000\ntitle=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=30000\nEND=60000\ntitle=Two\n' >"$tmp/chapters.txt"
  ffmpeg -v error -y -i "$tmp/ch.wav" -i "$tmp/chapters.txt" -map_metadata 1 -c:a aac -b:a 64k -f ipod \
    "$songs/aac-chapters.m4b"
}
made aac-picture-track.m4a || {
  wave pic 20 168 44100 2
  ffmpeg -v error -y -i "$tmp/pic.wav" -i "$tmp/cover.jpg" -map 0:a -map 1:v -c:a aac -b:a 96k \
    -c:v mjpeg -frames:v 1 -metadata title="Episode" -f mp4 "$songs/aac-picture-track.m4a"
}
tag mutagen-itunes.m4a aac-moov-last.m4a "
from mutagen.mp4 import MP4, MP4Cover
m = MP4(p); m['\xa9nam'] = 'Retagged'; m['\xa9ART'] = 'Oda Lind'; m['covr'] = [MP4Cover(os.urandom(30000), MP4Cover.FORMAT_JPEG)]; m.save()"

# FLAC, Ogg (Vorbis, Opus, FLAC), WAV and WMA.
flac_song() {  # flac_song NAME SECONDS HZ RATE CHANNELS -- flac options...
  local name=$1 seconds=$2 hz=$3 rate=$4 channels=$5
  shift 6
  made "$name" && return
  wave "$name" "$seconds" "$hz" "$rate" "$channels"
  flac --silent "$@" -o "$songs/$name.part.flac" "$tmp/$name.wav"
  mv "$songs/$name.part.flac" "$songs/$name"
}
flac_song flac-0.flac 20 160 44100 2 -- -0 -T TITLE="Stone" -T ARTIST="Per Aske" -T ALBUM="Quarry"
flac_song flac-8-seektable.flac 30 152 44100 2 -- -8 -S 5s -T TITLE="Seeking"
made flac-24-96k.flac || {
  ffmpeg -v error -y -f lavfi -i "aevalsrc=0.3*sin(2*PI*144*t):s=96000:d=6" -ac 2 -c:a pcm_s24le "$tmp/h.wav"
  flac --silent -5 -T TITLE="High" -o "$songs/flac-24-96k.flac" "$tmp/h.wav"
}
flac_song flac-picture.flac 15 137 44100 2 -- -5 --picture="$tmp/cover.jpg" -T TITLE="Framed" -T ARTIST="Per Aske"
flac_song flac-mono-16k-2s.flac 2 130 16000 1 -- -5
tag flac-id3v2-front.flac flac-0.flac "
from mutagen.id3 import ID3, TIT2
t = ID3(); t.add(TIT2(encoding=3, text='Tagged Front')); t.save(p)"
made vorbis-q3.ogg || { wave v1 30 124 44100 2; oggenc --quiet -q 3 -t "Fjord" -a "Lin Mo" -l "North" -o "$songs/vorbis-q3.ogg" "$tmp/v1.wav"; }
made vorbis-mono-5s.ogg || { wave v2 5 118 22050 1; oggenc --quiet -q -1 -o "$songs/vorbis-mono-5s.ogg" "$tmp/v2.wav"; }
made vorbis-3min.ogg || { wave v3 180 112 44100 2; oggenc --quiet -q 5 -t "Long Fjord" -o "$songs/vorbis-3min.ogg" "$tmp/v3.wav"; }
made opus-64k.opus || { wave p1 20 107 48000 2; opusenc --quiet --bitrate 64 --title "Reed" --artist "Lin Mo" "$tmp/p1.wav" "$songs/opus-64k.opus"; }
made opus-mono-3s.opus || { wave p2 3 102 16000 1; opusenc --quiet --bitrate 16 "$tmp/p2.wav" "$songs/opus-mono-3s.opus"; }
ff_song flac-in-ogg.oga 10 97 44100 2 -- -c:a flac -metadata title="Ogg Lossless" -f ogg
ff_song wav-16.wav 5 92 44100 2 -- -c:a pcm_s16le -metadata title="Plain Wave" -metadata artist="Ada Voss" -f wav
made wav-24-extensible.wav || {
  ffmpeg -v error -y -f lavfi -i "aevalsrc=0.3*sin(2*PI*88*t):s=48000:d=3" -ac 2 -c:a pcm_s24le -f wav "$songs/wav-24-extensible.wav"
}
ff_song wav-8k-mono-u8.wav 10 84 8000 1 -- -c:a pcm_u8 -metadata title="Voice Note" -metadata album="Memos" -f wav
ff_song wav-rf64.wav 4 80 44100 2 -- -c:a pcm_s16le -rf64 always -f wav
tag wav-id3-chunk.wav wav-16.wav "
from mutagen.wave import WAVE
from mutagen.id3 import TIT2
w = WAVE(p); w.add_tags(); w.tags.add(TIT2(encoding=3, text='Chunk Title')); w.save()"
ff_song wma-v2.wma 30 76 44100 2 -- -c:a wmav2 -b:a 128k -metadata title="Window Seat" -metadata author="Sten Ruud" \
  -metadata album="Commute" -f asf
ff_song wma-v1-mono.wma 10 72 22050 1 -- -c:a wmav1 -b:a 32k -f asf
ff_song wma-3min.wma 180 68 44100 2 -- -c:a wmav2 -b:a 64k -metadata title="Long Seat" -f asf

# Not songs: random bytes, a photo, a zip, videos (with and without sound).
other=$out/other
[ -s "$other/random.bin" ] || head -c 3000000 /dev/urandom >"$other/random.bin"
[ -s "$other/photo.jpg" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=1" -frames:v 1 -q:v 2 "$other/photo.jpg"
[ -s "$other/archive.zip" ] || {
  "$py" -c "
import zipfile, sys
with zipfile.ZipFile(sys.argv[1] + '.part', 'w', zipfile.ZIP_DEFLATED) as z:
    z.write(sys.argv[2], 'photo.jpg'); z.write(sys.argv[3], 'song.mp3'); z.writestr('notes.txt', 'la ' * 100000)
" "$other/archive.zip" "$other/photo.jpg" "$songs/lame-cbr128-id3.mp3"
  mv "$other/archive.zip.part" "$other/archive.zip"
}
[ -s "$other/video-h264.mp4" ] || ffmpeg -v error -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=10" -f lavfi \
  -i "sine=frequency=500:duration=10" -c:v libx264 -preset ultrafast -c:a aac -b:a 96k -f mp4 "$other/video-h264.mp4"
[ -s "$other/video-silent.mp4" ] || ffmpeg -v error -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=8" \
  -c:v mpeg4 -f mp4 "$other/video-silent.mp4"
[ -s "$other/video-theora.ogv" ] || ffmpeg -v error -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=8" -f lavfi \
  -i "sine=frequency=400:duration=8" -c:v libtheora -c:a libvorbis -f ogg "$other/video-theora.ogv"
[ -s "$other/video-vp8.webm" ] || ffmpeg -v error -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=6" -f lavfi \
  -i "sine=frequency=300:duration=6" -c:v libvpx -b:v 300k -c:a libvorbis -f webm "$other/video-vp8.webm"
[ -s "$other/video.wmv" ] || ffmpeg -v error -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=8" -f lavfi \
  -i "sine=frequency=600:duration=8" -c:v wmv2 -c:a wmav2 -f asf "$other/video.wmv"
exit 0
