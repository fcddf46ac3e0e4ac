#!/usr/bin/env python3
"""A collection of songs of every size and shape (scripts/make-collection.sh),
and who gets them back: the thorough search and PhotoRec, on three volumes.

  raw    every song and every file that is not one, end to end at 4 KiB
         boundaries with random bytes between, on a plain image;
  card   a FAT32 card (4 KiB clusters) they were copied onto, the songs then
         deleted but for a few;
  split  a FAT32 card on which songs were written into holes too small for
         them, so that many lie in two pieces around other files;
  third  a FAT32 card on which every third song was written into a hole a
         third its size, a file kept behind the hole: two pieces each;
  pieces the same with small holes only, so that songs lie in three pieces
         and more.

For each it counts the songs given back byte for byte, the files written that
are a part of a song only (parts: a head, or a tail whose head is gone), the
files written that hold bytes of no song (junk), and for the thorough search every file it calls whole or rebuilt that
is not byte for byte a song (a promise broken).

Usage: compare-collection.py COLLECTION MELODRIFT_CLI WORKDIR [--no-photorec]
         [--only raw|card|split|third|pieces] [--kinds flac,ogg,...]
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cardlib  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("collection")
parser.add_argument("cli")
parser.add_argument("work")
parser.add_argument("--no-photorec", action="store_true")
parser.add_argument("--only", action="append")
parser.add_argument("--seed", type=int, default=7)
parser.add_argument("--kinds", help="only the songs of these extensions, comma-separated")
parser.add_argument("--missed", action="store_true", help="name the songs the thorough search did not give back")
args = parser.parse_args()
args.work = os.path.abspath(args.work)
args.cli = os.path.abspath(args.cli)
os.makedirs(args.work, exist_ok=True)
random.seed(args.seed)

song_dir = os.path.join(args.collection, "songs")
other_dir = os.path.join(args.collection, "other")
songs = sorted(os.path.join(song_dir, f) for f in os.listdir(song_dir))
if args.kinds:
    kinds = {"." + k.strip().lower() for k in args.kinds.split(",")}
    songs = [s for s in songs if os.path.splitext(s)[1].lower() in kinds]
others = sorted(os.path.join(other_dir, f) for f in os.listdir(other_dir))
digest = {s: hashlib.sha256(open(s, "rb").read()).hexdigest() for s in songs}
content = {digest[s]: open(s, "rb").read() for s in songs}
PHOTOREC_KINDS = ("mp3", "mov", "flac", "ogg", "riff", "asf")


def raw_image():
    image = os.path.join(args.work, "raw.img")
    with open(image, "wb") as f:
        f.write(os.urandom(64 * 1024))
        for path in random.sample(songs + others, len(songs) + len(others)):
            f.write(open(path, "rb").read())
            f.write(os.urandom(random.randint(1, 64) * 1024))
            f.seek((f.tell() + 4095) // 4096 * 4096)
        f.write(os.urandom(64 * 1024))
    return image, {digest[s]: 1 for s in songs}, {}


def plain_card():
    card = cardlib.Card(os.path.join(args.work, "card.img"), 320, label="COLLECTION")
    for path in random.sample(songs + others, len(songs) + len(others)):
        if path in songs:
            card.put_song(path)
        else:
            card.put(path, "O%04d.BIN" % len(card.written))
    for name, _, _ in card.placed[3:]:
        card.delete(name)
    whole, in_pieces, _ = card.truth()
    return card.image, {d: len(n) for d, n in whole.items()}, in_pieces


def split_card():
    card = cardlib.Card(os.path.join(args.work, "split.img"), 320, label="SPLITCARD")
    order = random.sample(songs, len(songs))
    # Small files first; every other one deleted, leaving holes that songs
    # written later are too long for: they fill a hole and run on.
    holes = []
    for i in range(24):
        holes.append(card.put_random(random.randint(8, 200) * 1024, args.work))
    for path in order[: len(order) // 3]:
        card.put_song(path)
    for name in holes[::2]:
        card.delete(name)
    for path in order[len(order) // 3:]:
        card.put_song(path)
        if random.random() < 0.3 and holes:
            card.delete(holes.pop())
    for name, _, _ in card.placed:
        card.delete(name)
    return told(card, "split")


def third_card():
    card = cardlib.Card(os.path.join(args.work, "third.img"), 320, label="THIRD")
    for i, path in enumerate(random.sample(songs, len(songs))):
        size = os.path.getsize(path)
        if i % 3 == 0 and size > 2 * card.cluster:
            hole = card.put_random(max(size // 3 // card.cluster, 1) * card.cluster, args.work)
            card.put_random(3 * card.cluster, args.work)
            card.delete(hole)
        card.put_song(path)
    for name, _, _ in card.placed:
        card.delete(name)
    return told(card, "third")


def pieces_card():
    card = cardlib.Card(os.path.join(args.work, "pieces.img"), 320, label="PIECES")
    # Before each song, one to three holes of 8 to 64 KiB with a file kept
    # behind each: the song fills the holes in turn and runs on at the end.
    for path in random.sample(songs, len(songs)):
        made = [card.put_random(random.randint(8, 64) * 1024, args.work) for _ in range(2 * random.randint(1, 3))]
        for hole in made[::2]:
            card.delete(hole)
        card.put_song(path)
    for name, _, _ in card.placed:
        card.delete(name)
    return told(card, "pieces")


def told(card, label):
    whole, in_pieces, split = card.truth()
    three = sum(1 for d in in_pieces if card.most_pieces[d] >= 3)
    print("%s card: %d songs in two or more pieces, %d of them in three or more" % (label, split, three))
    return card.image, {d: len(n) for d, n in whole.items()}, in_pieces


def score(folder, whole, in_pieces, missed=None):
    """Songs back byte for byte (copies, at most as many as lay there), of
    them in pieces, and files that are no song at all; the songs not back
    are added to missed."""
    found, parts, junk = {}, 0, 0
    for root, _, files in os.walk(folder):
        for f in files:
            if f == "report.xml":
                continue
            data = open(os.path.join(root, f), "rb").read()
            d = hashlib.sha256(data).hexdigest()
            if d in whole:
                found[d] = found.get(d, 0) + 1
            elif data and any(data in content[d2] for d2 in whole):
                parts += 1  # a head, or a tail or middle piece a song lost the rest of
            else:
                junk += 1
    got = {d: min(found.get(d, 0), n) for d, n in whole.items()}
    if missed is not None:
        names = {digest[s]: os.path.basename(s) for s in songs}
        missed.extend(names[d] + (" (in pieces)" if d in in_pieces else "") for d in whole if got[d] == 0)
    rebuilt = sum(min(got[d], n) for d, n in in_pieces.items())
    return sum(got.values()), rebuilt, parts, junk


results = []
for name, make in (("raw", raw_image), ("card", plain_card), ("split", split_card), ("third", third_card), ("pieces", pieces_card)):
    if args.only and name not in args.only:
        continue
    image, whole, in_pieces = make()
    total = sum(whole.values())
    out = os.path.join(args.work, name + "-thorough")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    scan = subprocess.run([args.cli, "recover", image, "--thorough", "--output", out, "--json"], capture_output=True,
                          text=True)
    files = json.loads(scan.stdout)["files"] if scan.stdout else []
    broken = [(f["status"], f["start_byte"], f["size"], f["extension"], f["title"]) for f in files
              if f.get("status") in ("whole", "rebuilt") and f.get("sha256") not in whole]
    missed = []
    ours = score(out, whole, in_pieces, missed)
    if args.missed:
        print("  %s, not given back: %s" % (name, ", ".join(sorted(missed))))
    row = [name, total, sum(in_pieces.values()), ours, len(broken)]
    if not args.no_photorec:
        pr = os.path.join(args.work, name + "-photorec")
        shutil.rmtree(pr, ignore_errors=True)
        os.makedirs(pr)
        cardlib.photorec(image, pr, PHOTOREC_KINDS)
        row.append(score(pr, whole, in_pieces))
    results.append(row)
    for b in broken:
        print("  %s: called %s but no song: %s" % (name, b[0], b))

print("%-6s %6s %7s   %-34s %-8s %s" % ("volume", "songs", "split", "thorough (back, split, parts, junk)",
                                         "broken", "PhotoRec (back, split, parts, junk)"))
for row in results:
    print("%-6s %6d %7d   %-34s %-8d %s" % (row[0], row[1], row[2], row[3], row[4], row[5] if len(row) > 5 else "-"))
