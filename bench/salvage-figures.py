#!/usr/bin/env python3
"""What honmon salvage recovers of a set with bad sectors, against a block-level
recovery (every damaged block dropped) and a file-level one (every damaged
data file dropped).

  bench/salvage-figures.py [BUILD_DIR] [ROUNDS]

Packs the text files of /usr/share/vim/vim90/doc (or FILES..., set in the
environment as SALVAGE_FILES, one glob) with BUILD_DIR/honmonpack into 16 KiB
blocks, then for 1, 10 and 100 bad sectors of 2048 bytes, spread at random
over the data files (ROUNDS draws each, 5 by default), makes a copy of the
set with those sectors zeroed and a GNU ddrescue mapfile beside each data file
(NAME.map, as a rescue leaves them), salvages it, and counts the bytes of
the entries' data that each way keeps: salvage (the map's "+" bytes), whole
blocks (every block none of whose bytes lies in a bad sector, in files whose
header and block table read) and whole files (every data file without a bad
sector). Prints one row per count: the medians and ranges over the rounds, as
percentages of the data bytes.
"""
import glob
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

SECTOR = 2048


def be(data, at, n):
    return int.from_bytes(data[at:at + n], "big")


def blocks_of(data):
    """Each block's byte extent in the data file and its decoded size."""
    count = be(data, 22, 2)
    blocks = []
    for b in range(count):
        offset = be(data, 64 + 4 * b, 4)
        tokens = be(data, offset + 2, 2)
        lengths = sum(data[offset + 5 + 3 * j + 1] & 0x0F for j in range(tokens))
        before_last = lengths + tokens - 1 if tokens else 0
        size = before_last if tokens == 0 or before_last % 2048 == 0 else before_last + 1
        blocks.append((offset, offset + 5 + 3 * tokens, size))
    return 64 + 4 * count, blocks


def pack(build, files, folder):
    args = [os.path.join(build, "honmonpack"), "--index", os.path.join(folder, "dict.idx")]
    for n, path in enumerate(files):
        args.append("F%03d.DAT=%s" % (n, path))
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def known_bytes_of_map(path):
    known = 0
    with open(path) as text:
        lines = [line.split() for line in text if not line.startswith("#")]
    for fields in lines[1:]:
        if fields[2] == "+":
            known += int(fields[1], 16)
    return known


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build", "release")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    files = sorted(glob.glob(os.environ.get("SALVAGE_FILES", "/usr/share/vim/vim90/doc/*.txt")))[:255]
    work = tempfile.mkdtemp(prefix="salvage-figures-")
    try:
        sound = os.path.join(work, "sound")
        os.mkdir(sound)
        pack(build, files, sound)
        names = ["F%03d.DAT" % n for n in range(len(files))]
        data = {name: open(os.path.join(sound, name), "rb").read() for name in names}
        layout = {name: blocks_of(data[name]) for name in names}
        decoded = {name: sum(size for _, _, size in layout[name][1]) for name in names}
        total = sum(decoded.values())
        sectors = [(name, s) for name in names for s in range((len(data[name]) + SECTOR - 1) // SECTOR)]
        compressed = sum(len(d) for d in data.values())
        print("set: %d files, %d bytes of data in %d bytes of data files (%d sectors of 2048 bytes)"
              % (len(files), total, compressed, len(sectors)))
        print("%-12s %-26s %-26s %-26s" % ("bad sectors", "salvage", "whole blocks", "whole files"))
        for count in (1, 10, 100):
            kept = {"salvage": [], "blocks": [], "files": []}
            for round_number in range(rounds):
                chosen = random.Random(1000 * count + round_number).sample(sectors, count)
                bad = {}
                for name, s in chosen:
                    bad.setdefault(name, []).append(s)
                damaged = os.path.join(work, "damaged")
                shutil.rmtree(damaged, ignore_errors=True)
                shutil.copytree(sound, damaged)
                for name, ss in bad.items():
                    copy = bytearray(data[name])
                    lines = ["# Mapfile. Created by GNU ddrescue version 1.27", "0x00000000     +               1"]
                    at = 0
                    for s in sorted(ss):
                        begin, end = s * SECTOR, min((s + 1) * SECTOR, len(copy))
                        copy[begin:end] = bytes(end - begin)
                        if begin > at:
                            lines.append("0x%08X  0x%08X  +" % (at, begin - at))
                        lines.append("0x%08X  0x%08X  -" % (begin, end - begin))
                        at = end
                    if len(copy) > at:
                        lines.append("0x%08X  0x%08X  +" % (at, len(copy) - at))
                    open(os.path.join(damaged, name), "wb").write(copy)
                    open(os.path.join(damaged, name + ".map"), "w").write("\n".join(lines) + "\n")
                out = os.path.join(work, "out")
                for leftover in (out, out + ".map"):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                subprocess.run([os.path.join(build, "honmon"), "salvage", os.path.join(damaged, "dict.idx"), out],
                               stderr=subprocess.DEVNULL)
                page = max(2048, 16 * (len(files) + 1))
                kept["salvage"].append(known_bytes_of_map(out + ".map") - page)
                blocks_kept = 0
                files_kept = 0
                for name in names:
                    ss = bad.get(name, [])
                    if not ss:
                        files_kept += decoded[name]
                        blocks_kept += decoded[name]
                        continue
                    table_end, blocks = layout[name]
                    if any(s * SECTOR < table_end for s in ss):
                        continue
                    for begin, end, size in blocks:
                        if not any(s * SECTOR < end and begin < (s + 1) * SECTOR for s in ss):
                            blocks_kept += size
                kept["blocks"].append(blocks_kept)
                kept["files"].append(files_kept)

            def cell(values):
                shares = [100.0 * v / total for v in values]
                return "%7.3f%% (%.3f-%.3f)" % (statistics.median(shares), min(shares), max(shares))

            print("%-12d %-26s %-26s %-26s" % (count, cell(kept["salvage"]), cell(kept["blocks"]), cell(kept["files"])))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
