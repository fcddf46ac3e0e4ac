#!/usr/bin/env python3
"""A memory card as people leave it, and who gets its songs back.

Layouts (FAT32, 4 KiB clusters, made with mkfs.vfat and mtools):
  used   400 MiB after a season in a phone: songs copied on, other files
         deleted, newer songs written into the holes they left so that they
         lie in two pieces around other files (songs, or files of random bytes
         deleted since), some songs' clusters written over by newer files,
         and finally most songs deleted.
  dense  SIZE MiB holding only songs, filled to the brim; about one song in
         eight written into the hole a deleted song left, so that it runs on
         past the next song and lies in two pieces; all deleted at the end.

From the file system's own record of where each file lay, it knows which
songs are still whole on the card. It recovers with the standard search, the
thorough search and PhotoRec, and counts the songs each gives back byte for
byte; with --stats it prints the thorough scan's figures (time, bytes read).

Usage: compare-card.py SONGDIR MELODRIFT_CLI WORKDIR [--layout used|dense]
                       [--size MIB] [--seed N] [--stats] [--no-photorec]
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
parser.add_argument("songs")
parser.add_argument("cli")
parser.add_argument("work")
parser.add_argument("--layout", choices=("used", "dense"), default="used")
parser.add_argument("--size", type=int, default=0)
parser.add_argument("--seed", type=int, default=2026)
parser.add_argument("--stats", action="store_true")
parser.add_argument("--no-photorec", action="store_true")
parser.add_argument("--reuse", action="store_true", help="the image and its truth from an earlier run")
args = parser.parse_args()
args.work = os.path.abspath(args.work)
args.cli = os.path.abspath(args.cli) if os.path.exists(args.cli) else args.cli
os.makedirs(args.work, exist_ok=True)
random.seed(args.seed)

songs = sorted(os.path.join(args.songs, f) for f in os.listdir(args.songs) if f.endswith((".mp3", ".m4a")))
image = os.path.join(args.work, "%s-card.img" % args.layout)


def used_card():
    card = cardlib.Card(image, args.size or 400, label="USEDCARD")
    fillers = []
    for round_ in range(3):
        for _ in range(6):
            card.put_song(random.choice(songs))
            fillers.append(card.put_random(random.randint(60, 700) * 1024, args.work))
        for name in random.sample(fillers, len(fillers) // 2):
            card.delete(name)
            fillers.remove(name)
        for _ in range(4):
            card.put_song(random.choice(songs))
    for name, _, _ in random.sample(card.placed[:12], 3):
        card.delete(name)
    for _ in range(3):
        card.put_random(random.randint(200, 900) * 1024, args.work)
    for name, _, _ in card.placed:
        card.delete(name)
    for name in fillers:
        card.delete(name)
    return card


def dense_card():
    card = cardlib.Card(image, args.size or 1024, label="DENSECARD")
    sizes = {s: os.path.getsize(s) for s in songs}
    free = card.free_bytes()
    # Each song once while there are songs left (a collection holds each once).
    order = []
    while True:
        if not order:
            order = random.sample(songs, len(songs))
        song = order.pop()
        if sizes[song] + 64 * 1024 > free:
            break
        # One time in eight a song is written into the hole of a smaller one
        # deleted first: it fills the hole and runs on past the song behind.
        if random.random() < 1 / 8 and len(card.placed) > 8:
            smaller = [p for p in card.placed[:-2] if sizes[p[1]] < sizes[song] * 0.8 and p[0] not in deleted]
            if smaller:
                victim = random.choice(smaller)
                card.delete(victim[0])
                deleted.add(victim[0])
                free += len(victim[2]) * card.cluster
        card.put_song(song)
        free -= (sizes[song] + card.cluster - 1) // card.cluster * card.cluster
    for name, _, _ in card.placed:
        card.delete(name)
    return card


truth_file = image + ".truth.json"
if args.reuse and os.path.exists(truth_file):
    with open(truth_file) as f:
        truth = json.load(f)
else:
    deleted = set()
    card = used_card() if args.layout == "used" else dense_card()
    whole, in_pieces, split = card.truth()
    truth = {"placed": len(card.placed), "whole": whole, "in_pieces": in_pieces, "split": split,
             "split_runs": card.split_runs}
    with open(truth_file, "w") as f:
        json.dump(truth, f)
whole, in_pieces, split = truth["whole"], truth["in_pieces"], truth["split"]
copies_whole = sum(len(v) for v in whole.values())

song_digests = {hashlib.sha256(open(s, "rb").read()).hexdigest() for s in songs}
results = {}
for mode in ("standard", "thorough"):
    out = os.path.join(args.work, mode)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    thorough = ["--thorough"] if mode == "thorough" else []
    if args.stats:
        done = subprocess.run([args.cli, "scan", image, "--stats"] + thorough, capture_output=True, text=True)
        print("%s: %s" % (mode, " | ".join(line for line in done.stderr.splitlines() if "read" in line)))
    done = subprocess.run([args.cli, "recover", image, "--output", out, "--json"] + thorough, capture_output=True,
                          text=True)
    files = json.loads(done.stdout)["files"] if done.stdout else []
    # A promise broken: called whole or rebuilt, and byte for byte no song.
    broken = [f for f in files if f.get("status") in ("whole", "rebuilt") and f.get("sha256") not in song_digests]
    for f in broken:
        print("  %s: called %s but no song: %s at %d, %d bytes" % (mode, f["status"], f["extension"], f["start_byte"],
                                                                  f["size"]))
    results[mode] = (*cardlib.recovered(out, whole, in_pieces), len(os.listdir(out)), len(broken))

if not args.no_photorec:
    out = os.path.join(args.work, "photorec")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    files = cardlib.photorec(image, out)
    results["PhotoRec"] = (*cardlib.recovered(out, whole, in_pieces), files, None)

print("%s card, %d MiB: songs placed: %d; still whole on it: %d (of them in two or more pieces: %d)"
      % (args.layout, os.path.getsize(image) >> 20, truth["placed"], copies_whole, split))
print("%-10s %22s %18s %14s %7s" % ("", "whole songs recovered", "of them in pieces", "files written", "broken"))
for name, (got, rebuilt, files, broken) in results.items():
    print("%-10s %15d of %-4d %12d of %-3d %14d %7s" % (name, got, copies_whole, rebuilt, split, files,
                                                        "" if broken is None else broken))
