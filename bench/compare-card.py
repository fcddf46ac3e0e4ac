#!/usr/bin/env python3
"""A used memory card, and who gets its songs back.

Builds a FAT32 card image (4 KiB clusters, mkfs.vfat and mtools, nothing
mounted) the way a card looks after a season in a phone: songs copied on,
files deleted, newer songs written into the holes they left so that they lie
in two pieces around other files (songs, or files of random bytes deleted
since), some songs' clusters written over by newer files, and finally most
songs deleted. From the file system's own record of where each file lay, it
knows which songs are still whole on the card (no cluster of theirs written
over). Then it recovers with the standard search, the thorough search and
PhotoRec, and counts the songs each gives back byte for byte.

Usage: compare-card.py SONGDIR MELODRIFT_CLI WORKDIR
"""
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys

songs_dir, cli, work = sys.argv[1:4]
os.makedirs(work, exist_ok=True)
os.environ["MTOOLS_SKIP_CHECK"] = "1"
random.seed(2026)
image = os.path.join(work, "used-card.img")
CLUSTER = 4096


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


if os.path.exists(image):
    os.remove(image)
run("mkfs.vfat", "-F", "32", "-s", "8", "-n", "USEDCARD", "-C", image, str(400 * 1024))
boot = open(image, "rb").read(512)
reserved = int.from_bytes(boot[14:16], "little")
fats = boot[16]
per_fat = int.from_bytes(boot[36:40], "little")
data_start = (reserved + fats * per_fat) * 512

songs = sorted(f for f in os.listdir(songs_dir) if f.endswith((".mp3", ".m4a")))
song_bytes = {s: open(os.path.join(songs_dir, s), "rb").read() for s in songs}
placed = []    # (name on card, song file, cluster set)
written = []   # cluster sets of every file written, in order, with the file's name
counter = [0]


def clusters(name):
    fat = run("mshowfat", "-i", image, "::/" + name)
    found = set()
    for first, last in re.findall(r"<(\d+)(?:-(\d+))?>", fat):
        last = last or first
        found.update(range(int(first), int(last) + 1))
    return found


def put(path, name):
    # Clear the free-cluster hint: the file takes the first free clusters,
    # running on past whatever is in its way, as a phone's writes do.
    with open(image, "r+b") as f:
        f.seek(512 + 0x1EC)
        f.write(b"\xff\xff\xff\xff")
    run("mcopy", "-i", image, path, "::/" + name)
    used = clusters(name)
    written.append((name, used))
    return used


def put_song(song):
    counter[0] += 1
    name = "S%03d%s" % (counter[0], os.path.splitext(song)[1].upper())
    placed.append((name, song, put(os.path.join(songs_dir, song), name)))
    return name


def put_random(size):
    counter[0] += 1
    name = "R%03d.BIN" % counter[0]
    path = os.path.join(work, "random.bin")
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    put(path, name)
    return name


def delete(name):
    run("mdel", "-i", image, "::/" + name)


# A season of use: songs and other files, some deleted as they go.
fillers = []
for round_ in range(3):
    for _ in range(6):
        put_song(random.choice(songs))
        fillers.append(put_random(random.randint(60, 700) * 1024))
    # Some of the other files go, leaving holes between songs.
    for name in random.sample(fillers, len(fillers) // 2):
        delete(name)
        fillers.remove(name)
    # New songs fill the holes first and run on past what lies behind them.
    for _ in range(4):
        put_song(random.choice(songs))
# Photos or notes written over some songs deleted earlier.
for name, _, _ in random.sample(placed[:12], 3):
    delete(name)
for _ in range(3):
    put_random(random.randint(200, 900) * 1024)
# Finally the user deletes nearly everything.
for name, _, _ in placed:
    try:
        delete(name)
    except subprocess.CalledProcessError:
        pass  # deleted before
for name in fillers:
    delete(name)

# Which songs are still whole on the card: none of their clusters written
# by a file that came after them; and which of those lie in pieces.
whole = {}
split = 0
in_pieces = {}  # digest -> copies of it lying in pieces
for index, (name, song, used) in enumerate(placed):
    after = next(i for i, (n, _) in enumerate(written) if n == name)
    if any(used & later for _, later in written[after + 1:]):
        continue
    digest = hashlib.sha256(song_bytes[song]).hexdigest()
    whole.setdefault(digest, []).append(name)
    ordered = sorted(used)
    pieces = 1 + sum(1 for a, b in zip(ordered, ordered[1:]) if b != a + 1)
    split += pieces > 1
    if pieces > 1:
        in_pieces[digest] = in_pieces.get(digest, 0) + 1
        if os.environ.get("VERBOSE"):
            runs, first = [], ordered[0]
            for a, b in zip(ordered, ordered[1:] + [None]):
                if b != a + 1:
                    runs.append((data_start + (first - 2) * CLUSTER, (a - first + 1) * CLUSTER))
                    first = b
            print("in pieces: %s %s at %s" % (name, song, runs))
copies_whole = sum(len(v) for v in whole.values())


def recovered(folder):
    """The placed songs (counted as copies) a folder holds byte for byte, and
    of them, at most as many as lay in pieces of each song."""
    found = {}
    for root, _, files in os.walk(folder):
        for f in files:
            digest = hashlib.sha256(open(os.path.join(root, f), "rb").read()).hexdigest()
            found[digest] = found.get(digest, 0) + 1
    got = {d: min(found.get(d, 0), len(names)) for d, names in whole.items()}
    # A song whose copies lie both whole and in pieces counts as rebuilt only
    # for the copies beyond its whole ones.
    rebuilt = sum(max(0, got[d] - (len(whole[d]) - n)) for d, n in in_pieces.items())
    return sum(got.values()), rebuilt


results = {}
for mode in ("standard", "thorough"):
    out = os.path.join(work, mode)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    args = [cli, "recover", image, "--output", out] + (["--thorough"] if mode == "thorough" else [])
    subprocess.run(args, capture_output=True)
    results[mode] = (*recovered(out), len(os.listdir(out)))

out = os.path.join(work, "photorec")
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
subprocess.run(["photorec", "/log", "/d", os.path.join(out, "recup"), "/cmd", os.path.abspath(image),
                "partition_none,fileopt,everything,disable,mp3,enable,mov,enable,search"],
               cwd=out, capture_output=True)
# PhotoRec writes its finds into recup.1, recup.2, ... beside a report.xml.
photorec_files = sum(len([f for f in files if f != "report.xml"]) for root, _, files in os.walk(out)
                     if os.path.basename(root).startswith("recup"))
results["PhotoRec"] = (*recovered(out), photorec_files)

print("songs placed on the card: %d; still whole on it: %d (of them in two or more pieces: %d)"
      % (len(placed), copies_whole, split))
print("%-10s %22s %18s %14s" % ("", "whole songs recovered", "of them in pieces", "files written"))
for name in ("standard", "thorough", "PhotoRec"):
    got, rebuilt, files = results[name]
    print("%-10s %15d of %-4d %12d of %-3d %14d" % (name, got, copies_whole, rebuilt, split, files))
