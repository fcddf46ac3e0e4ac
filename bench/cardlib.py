"""FAT32 card images made as a phone or player leaves them, and the count of
songs a recovery got back byte for byte.

A card is made with mkfs.vfat and changed with mtools only (nothing is
mounted). Before each file is put, the free-cluster hint is cleared, so the
file takes the first free clusters and runs on past whatever is in its way:
a file written into a hole too small for it lies in pieces. From the file
system's own record of each file's clusters the card knows which songs are
still whole on it (no cluster of theirs written by a later file) and which of
those lie in pieces.
"""
import hashlib
import os
import re
import subprocess


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


class Card:
    def __init__(self, image, size_mib, sectors_per_cluster=8, label="CARD"):
        os.environ["MTOOLS_SKIP_CHECK"] = "1"
        self.image = image
        if os.path.exists(image):
            os.remove(image)
        run("mkfs.vfat", "-F", "32", "-s", str(sectors_per_cluster), "-n", label, "-C", image,
            str(size_mib * 1024))
        boot = open(image, "rb").read(512)
        reserved = int.from_bytes(boot[14:16], "little")
        fats = boot[16]
        per_fat = int.from_bytes(boot[36:40], "little")
        self.cluster = sectors_per_cluster * 512
        self.data_start = (reserved + fats * per_fat) * 512
        self.placed = []   # (name on card, song path, cluster set)
        self.written = []  # (name, cluster set) of every file written, in order
        self.counter = 0

    def clusters(self, name):
        fat = run("mshowfat", "-i", self.image, "::/" + name)
        found = set()
        for first, last in re.findall(r"<(\d+)(?:-(\d+))?>", fat):
            last = last or first
            found.update(range(int(first), int(last) + 1))
        return found

    def put(self, path, name):
        with open(self.image, "r+b") as f:
            f.seek(512 + 0x1EC)
            f.write(b"\xff\xff\xff\xff")
        run("mcopy", "-i", self.image, path, "::/" + name)
        used = self.clusters(name)
        self.written.append((name, used))
        return used

    def put_song(self, path):
        self.counter += 1
        name = "S%04d%s" % (self.counter, os.path.splitext(path)[1].upper()[:4])
        self.placed.append((name, path, self.put(path, name)))
        return name

    def put_random(self, size, work):
        self.counter += 1
        name = "R%04d.BIN" % self.counter
        path = os.path.join(work, "random.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        self.put(path, name)
        return name

    def delete(self, name):
        try:
            run("mdel", "-i", self.image, "::/" + name)
        except subprocess.CalledProcessError:
            pass  # deleted before

    def free_bytes(self):
        out = run("minfo", "-i", self.image, "::")
        m = re.search(r"free clusters=(\d+)", out)
        return int(m.group(1)) * self.cluster if m else 0

    def truth(self):
        """The songs still whole on the card, by content digest, and how many
        copies of each lie in pieces."""
        whole, in_pieces, split = {}, {}, 0
        self.split_runs = []
        self.most_pieces = {}  # digest: the most pieces a copy lies in
        for name, path, used in self.placed:
            after = next(i for i, (n, _) in enumerate(self.written) if n == name)
            if any(used & later for _, later in self.written[after + 1:]):
                continue
            digest = hashlib.sha256(open(path, "rb").read()).hexdigest()
            whole.setdefault(digest, []).append(name)
            ordered = sorted(used)
            pieces = 1 + sum(1 for a, b in zip(ordered, ordered[1:]) if b != a + 1)
            self.most_pieces[digest] = max(self.most_pieces.get(digest, 0), pieces)
            if pieces > 1:
                split += 1
                in_pieces[digest] = in_pieces.get(digest, 0) + 1
                runs, first = [], ordered[0]
                for a, b in zip(ordered, ordered[1:] + [None]):
                    if b != a + 1:
                        runs.append((self.data_start + (first - 2) * self.cluster, (a - first + 1) * self.cluster))
                        first = b
                self.split_runs.append({"song": os.path.basename(path), "runs": runs})
        return whole, in_pieces, split


def recovered(folder, whole, in_pieces):
    """The songs (counted as copies) a folder holds byte for byte, and of
    them, at most as many as lay in pieces of each song."""
    found = {}
    for root, _, files in os.walk(folder):
        for f in files:
            digest = hashlib.sha256(open(os.path.join(root, f), "rb").read()).hexdigest()
            found[digest] = found.get(digest, 0) + 1
    got = {d: min(found.get(d, 0), len(names)) for d, names in whole.items()}
    rebuilt = sum(max(0, got[d] - (len(whole[d]) - n)) for d, n in in_pieces.items())
    return sum(got.values()), rebuilt


def photorec(image, out, kinds=("mp3", "mov")):
    """PhotoRec's finds in out/recup.*: the number of files it wrote."""
    options = "partition_none,fileopt,everything,disable," + ",".join(k + ",enable" for k in kinds) + ",search"
    subprocess.run(["photorec", "/log", "/d", os.path.join(out, "recup"), "/cmd", os.path.abspath(image), options],
                   cwd=out, capture_output=True)
    return sum(len([f for f in files if f != "report.xml"]) for root, _, files in os.walk(out)
               if os.path.basename(root).startswith("recup"))
