#!/usr/bin/env python3
"""Volumes crafted to make a carver work hard, and what the thorough search
costs on each: time and peak memory of `melodrift-cli scan --thorough`, which
must grow at most linearly with the volume.

Usage: crafted.py MELODRIFT_CLI SONGDIR WORKDIR [SIZE_MIB ...] [--only NAME]
       (sizes default to 64 256 1024; each image is made, scanned, deleted)
       crafted.py --seeds DIR SONGDIR
       (the fuzz target's seeds: each volume's repeating unit, 4 MiB of it)
"""
import argparse
import os
import struct
import subprocess
import sys
import time

SECTOR = 512


def box(kind, payload=b""):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full(kind, payload, version=0, flags=0):
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


def movie(samples, sample_size, chunk_offset, tracks=1):
    """A moov of tracks whose one chunk holds samples of sample_size bytes at chunk_offset."""
    esds = full(b"esds", bytes([0x03, 25, 0, 1, 0, 0x04, 17, 0x40, 0x15, 0, 0, 0, 0, 1, 0xF4, 0, 0, 1, 0xF4, 0,
                                0x05, 2, 0x12, 0x10]))
    entry = bytes(6) + struct.pack(">H", 1) + bytes(8) + struct.pack(">HHHHI", 2, 16, 0, 0, 44100 << 16)
    stsd = full(b"stsd", struct.pack(">I", 1) + box(b"mp4a", entry + esds))
    stsz = full(b"stsz", struct.pack(">II", sample_size, samples))
    stsc = full(b"stsc", struct.pack(">IIII", 1, 1, samples, 1))
    stco = full(b"stco", struct.pack(">II", 1, chunk_offset))
    hdlr = full(b"hdlr", struct.pack(">I", 0) + b"soun" + bytes(13))
    trak = box(b"trak", box(b"mdia", hdlr + box(b"minf", box(b"stbl", stsd + stsz + stsc + stco))))
    mvhd = full(b"mvhd", bytes(8) + struct.pack(">II", 44100, min(samples * 1024, 0xFFFFFFFF)) + bytes(80))
    return box(b"moov", mvhd + trak * tracks)


FTYP = box(b"ftyp", b"M4A " + bytes(4) + b"M4A isom")


def lame_head(songs):
    """The first KiB of a song lame wrote: its Info frame with a LAME tag that
    verifies, and the frames behind it, which stop short of its length."""
    song = open(os.path.join(songs, "mpeg1-128k-id3v1.mp3"), "rb").read()
    return song[:1024]


def cbr_frames(count):
    """MPEG-1 Layer III frames of 128 kbit/s at 44.1 kHz, no Info frame."""
    frame = b"\xff\xfb\x90\x00" + bytes(413)
    return frame * count


def fill(block, size):
    return (block * (size // len(block) + 1))[:size]


def image(name, size, songs):
    if name == "torn-mp3-heads":  # a LAME head whose rest is missing, every KiB
        return fill(lame_head(songs), size)
    if name == "one-frame-chain":  # one stream of frames through the whole volume
        return bytes(SECTOR) + cbr_frames(size // 417)[: size - SECTOR]
    if name == "ftyp-free-chain":  # an ftyp at every sector, then free boxes that step over the next ones to the end
        block = FTYP + struct.pack(">I", SECTOR) + b"free"
        return fill(block + bytes(SECTOR - len(block)), size)
    if name == "moov-strings":  # moov box types everywhere, and a torn moov-last head every MiB
        out = bytearray(fill(struct.pack(">I", 4096) + b"moov" + bytes(56), size))
        for at in range(0, size, 1 << 20):
            out[at:at + 16 + 8] = FTYP + struct.pack(">I", 300000) + b"mdat"
        return bytes(out)
    if name == "nested-size0":  # boxes of size 0 nested as deep as the volume allows, at every MiB
        nest = b"".join(struct.pack(">I", 0) + (b"mdia" if i % 2 else b"minf") for i in range(100000))
        inner = struct.pack(">I", 0) + b"trak" + nest
        unit = FTYP + struct.pack(">I", 8 + len(inner)) + b"moov" + inner + box(b"mdat", bytes(64))
        out = bytearray(size)
        for at in range(0, size, 1 << 20):
            out[at:at + len(unit)] = unit[: min(len(unit), size - at)]
        return bytes(out)
    if name == "many-tracks":  # a movie of 100,000 tracks at every 4 MiB
        unit = FTYP + box(b"mdat", bytes(4096)) + movie(64, 64, 32, tracks=20000)
        out = bytearray(size)
        for at in range(0, size - len(unit), 4 << 20):
            out[at:at + len(unit)] = unit
        return bytes(out)
    if name == "moov-4m-samples":  # torn moov-last heads, and movies claiming 4,000,000 samples that fit them
        # Each head's media ends on a sector boundary, where every movie lies.
        head = FTYP + struct.pack(">I", 4_000_000 + SECTOR - len(FTYP)) + b"mdat"
        m = movie(4_000_000, 1, len(FTYP) + 8)
        # Media bytes that begin as a stereo AAC stream's samples do.
        out = bytearray(b"\x21" * size)
        for n, at in enumerate(range(0, size - 8192, 1 << 15)):
            unit = head if n % 2 == 0 else m
            out[at:at + len(unit)] = unit
        return bytes(out)
    if name == "moov-50m-samples":  # a file whose movie claims 50,000,000 one-byte samples, at every sector
        m = movie(50_000_000, 1, SECTOR)
        out = bytearray(size)
        for at in range(0, size - SECTOR, SECTOR):
            unit = FTYP + m + struct.pack(">I", 1) + b"mdat" + struct.pack(">Q", size - at - len(FTYP) - len(m))
            out[at:at + len(unit)] = unit
        return bytes(out)
    if name == "torn-flac-heads":  # a FLAC stream's first KiB (its metadata, a frame torn) at every KiB
        return fill(open(os.path.join(collection(songs), "flac-mono-16k-2s.flac"), "rb").read(1024), size)
    if name == "torn-ogg-heads":  # an Ogg Vorbis file's first 4 KiB (its headers, pages torn) at every 4 KiB
        return fill(open(os.path.join(collection(songs), "vorbis-q3.ogg"), "rb").read(4096), size)
    if name == "torn-wma-heads":  # a WMA file's header and first packets, at every 8 KiB
        return fill(open(os.path.join(collection(songs), "wma-v2.wma"), "rb").read(8192), size)
    if name == "wav-4gb":  # a WAV header claiming 4 GB of 16-bit samples at every sector, over silence
        fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16)
        header = b"RIFF" + struct.pack("<I", 0xFFFFFFF0) + b"WAVE" + fmt + b"data" + struct.pack("<I", 0xFFFFFFC0)
        return fill(header + bytes(SECTOR - len(header)), size)
    if name == "id3-256mb":  # an ID3v2 header claiming 256 MB at every sector
        tag = b"ID3\x04\x00\x00" + bytes([0x7F, 0x7F, 0x7F, 0x7F])
        return fill(tag + bytes(SECTOR - len(tag)), size)
    if name == "id3-16mb":  # an ID3v2 header claiming 16 MiB at every sector: each tag ends inside the volume
        tag = b"ID3\x04\x00\x00" + bytes([0x08, 0, 0, 0])
        return fill(tag + bytes(SECTOR - len(tag)), size)
    if name == "cut-id3-tags":  # an ID3v2 tag of 8 KB cut after 4 KiB, foreign bytes behind, at every 4 KiB
        tag = b"ID3\x04\x00\x00" + bytes([0, 0, 0x3E, 0x40])
        return fill(tag + bytes(range(256)) * 15 + bytes(4096 - len(tag) - 256 * 15), size)
    raise ValueError(name)


NAMES = ["torn-mp3-heads", "one-frame-chain", "ftyp-free-chain", "moov-strings", "nested-size0", "many-tracks",
         "moov-4m-samples", "moov-50m-samples", "id3-256mb", "id3-16mb", "torn-flac-heads", "torn-ogg-heads", "torn-wma-heads",
         "wav-4gb", "cut-id3-tags"]


def collection(songs):
    """The collection's songs (scripts/make-collection.sh): MELODRIFT_COLLECTION,
    else beside the songs."""
    return os.path.join(os.environ.get("MELODRIFT_COLLECTION", os.path.join(os.path.dirname(os.path.abspath(songs)),
                                                                            "collection")), "songs")


def seeds(folder, songs):
    """Each crafted volume as the thorough fuzz target's input: a header byte
    (512-byte sectors, read ahead, the unit repeated 2^n times) and a unit
    that repeats to make it, cut to the fuzzer's longest input."""
    os.makedirs(folder, exist_ok=True)
    for name in NAMES:
        data = image(name, 1 << 22, songs)
        if name == "many-tracks":  # as many tracks as a fuzzer's input holds
            data = FTYP + box(b"mdat", bytes(64)) + movie(64, 64, 32, tracks=70)
        for unit in (SECTOR, 1024, 2048, 4096, 8192, 16384):
            if data == fill(data[:unit], len(data)):
                break
        else:
            unit = 16384
        exponent = max(0, min(15, ((1 << 22) // unit).bit_length() - 1))
        with open(os.path.join(folder, "hostile-" + name), "wb") as f:
            f.write(bytes([exponent << 4]) + data[:unit])


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--seeds":
        return seeds(sys.argv[2], sys.argv[3])
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("songs")
    parser.add_argument("work")
    parser.add_argument("sizes", nargs="*", type=int, default=[64, 256, 1024])
    parser.add_argument("--only", action="append")
    parser.add_argument("--timeout", type=int, default=600)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    print("%-18s %8s %10s %10s %8s" % ("volume", "MiB", "seconds", "peak MB", "files"))
    for name in args.only or NAMES:
        for size_mib in args.sizes:
            path = os.path.join(args.work, "%s-%d.img" % (name, size_mib))
            with open(path, "wb") as f:
                f.write(image(name, size_mib << 20, args.songs))
            started = time.time()
            try:
                done = subprocess.run(["/usr/bin/time", "-f", "%M", args.cli, "scan", path, "--thorough", "--json"],
                                      capture_output=True, text=True, timeout=args.timeout)
                seconds = time.time() - started
                peak = int(done.stderr.strip().splitlines()[-1]) / 1024
                files = done.stdout.count('"number"')
                print("%-18s %8d %10.2f %10.1f %8d" % (name, size_mib, seconds, peak, files), flush=True)
            except subprocess.TimeoutExpired:
                print("%-18s %8d %10s %10s %8s" % (name, size_mib, ">%d" % args.timeout, "-", "-"), flush=True)
            os.remove(path)


if __name__ == "__main__":
    sys.exit(main())
