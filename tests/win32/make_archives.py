#!/usr/bin/env python3
"""Makes the archives that the Windows build's cabinet and SZDD tests read (through drive Z:).

A Windows program under Wine cannot start the host's tools, so they run here, at build time:
gcab makes cabinets (stored, MSZIP, UTF-8 names) of a source tree whose files carry known
times, cabextract extracts them (the reference the Linux tests use), mscompress makes SZDD
files. Written into OUTDIR:

  src/                 the files put into the cabinets
  <name>.cab           stored.cab, mszip.cab, utf8.cab, truncated.cab (mszip.cab cut short)
  reference/<name>/    cabextract's extraction of each whole cabinet
  times.txt            "<stored name>\\t<MS-DOS date>\\t<MS-DOS time>" of every stored file
  szdd/                <name> and <name>_ (mscompress) of each sample, truncated.da_

Usage: make_archives.py OUTDIR
"""
import calendar
import os
import random
import shutil
import subprocess
import sys

# (stored name, contents, time as UTC wall clock: year, month, day, hour, minute, second)
FILES = [
    ("readme.txt", b"Quelmar readme\r\n", (2004, 5, 8, 7, 6, 40)),
    ("maps/town.map", None, (1999, 12, 31, 23, 59, 58)),
    ("maps/sub/deep.dat", None, (2010, 2, 28, 12, 0, 0)),
    ("empty.txt", b"", (1980, 1, 1, 0, 0, 0)),
    ("big.bin", None, (2037, 6, 15, 18, 30, 22)),
]
UTF8_FILES = [
    ("donn\u00e9es/na\u00efve.txt", b"accented names\r\n", (2004, 5, 8, 7, 6, 40)),
    ("\u65e5\u672c.txt", b"wide names", (2004, 5, 8, 7, 6, 42)),
]


def contents(name):
    rng = random.Random(name)
    if name == "maps/town.map":
        return bytes(rng.getrandbits(8) for _ in range(5000))
    if name == "maps/sub/deep.dat":
        return b"x" * 70000 + bytes(rng.getrandbits(8) for _ in range(3000))
    # Several data blocks, compressible.
    return b"".join(b"record %d;" % (i * 7919 % 100003) for i in range(300000))


def dos_date_time(t):
    year, month, day, hour, minute, second = t
    return ((year - 1980) << 9) | (month << 5) | day, (hour << 11) | (minute << 5) | (second // 2)


def write_tree(src, files):
    for name, data, t in files:
        path = os.path.join(src, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(contents(name) if data is None else data)
        stamp = calendar.timegm(t)
        os.utime(path, (stamp, stamp))


def gcab(src, cabinet, names, zip_data):
    argv = ["gcab", "-c"] + (["-z"] if zip_data else []) + [cabinet] + names
    subprocess.run(argv, cwd=src, check=True, env=dict(os.environ, TZ="UTC"))


def main():
    out = sys.argv[1]
    shutil.rmtree(out, ignore_errors=True)
    src = os.path.join(out, "src")
    write_tree(src, FILES + UTF8_FILES)
    names = [n for n, _, _ in FILES]
    gcab(src, os.path.join(out, "stored.cab"), names, False)
    gcab(src, os.path.join(out, "mszip.cab"), names, True)
    gcab(src, os.path.join(out, "utf8.cab"), [n for n, _, _ in UTF8_FILES], True)
    with open(os.path.join(out, "mszip.cab"), "rb") as f:
        whole = f.read()
    with open(os.path.join(out, "truncated.cab"), "wb") as f:
        f.write(whole[: len(whole) * 3 // 4])
    for cab in ("stored", "mszip", "utf8"):
        subprocess.run(["cabextract", "-q", "-d", os.path.join(out, "reference", cab),
                        os.path.join(out, cab + ".cab")], check=True)
    with open(os.path.join(out, "times.txt"), "w", encoding="utf-8") as f:
        for name, _, t in FILES + UTF8_FILES:
            date, time = dos_date_time(t)
            f.write("%s\t%d\t%d\n" % (name.replace("/", "\\"), date, time))

    szdd = os.path.join(out, "szdd")
    os.makedirs(szdd)
    rng = random.Random(5)
    samples = {
        "text.txt": b"The quick brown fox jumps over the lazy dog. 0123456789\n" * 3000,
        "random.bin": bytes(rng.getrandbits(8) for _ in range(20000)),
        "spaces.dat": b" " * 40 + b"after the spaces" + b" " * 20,
    }
    for name, data in samples.items():
        with open(os.path.join(szdd, name), "wb") as f:
            f.write(data)
        subprocess.run(["mscompress", os.path.join(szdd, name)], check=True)
    with open(os.path.join(szdd, "text.txt_"), "rb") as f:
        packed = f.read()
    with open(os.path.join(szdd, "truncated.da_"), "wb") as f:
        f.write(packed[: len(packed) // 2])


if __name__ == "__main__":
    main()
