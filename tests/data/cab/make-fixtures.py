#!/usr/bin/env python3
"""Makes the small cabinets the cabinet tests read, into this folder.

- Damaged cabinets start from a cabinet that Debian's gcab makes (MSZIP) and break one thing.
- Cabinets that gcab cannot make (a set spanning three files, stored names that point outside
  the target directory) are written here from the published cabinet layout, with stored data.

Run again only to change the fixtures: python3 make-fixtures.py (needs gcab).
"""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# 2004-05-06 07:08:10 as MS-DOS date and time.
DOS_DATE = ((2004 - 1980) << 9) | (5 << 5) | 6
DOS_TIME = (7 << 11) | (8 << 5) | (10 // 2)

CONTINUED_FROM_PREV = 0xFFFD
CONTINUED_TO_NEXT = 0xFFFE
CONTINUED_PREV_AND_NEXT = 0xFFFF


def pattern(size, seed):
    """Deterministic, mildly compressible bytes."""
    out = bytearray()
    x = seed
    while len(out) < size:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out += ("line %d of %d\n" % (x % 997, seed)).encode()
    return bytes(out[:size])


def cabinet(files, folders, flags=0, set_id=0, index=0, prev=None, nxt=None, attribs=0x20):
    """One cabinet whose folders hold stored data.

    files: (name, size, folder offset, folder index); folders: for each folder, the data blocks
    that this cabinet holds, as (stored bytes, uncompressed size). A block split across two
    cabinets has uncompressed size 0 in its first part and the whole block's size in its second.
    """
    extra = b""
    if prev:
        flags |= 0x0001
        extra += prev.encode() + b"\0disk\0"
    if nxt:
        flags |= 0x0002
        extra += nxt.encode() + b"\0disk\0"
    header_size = 36 + len(extra)
    file_table = b""
    for name, size, offset, folder in files:
        file_table += struct.pack("<IIHHHH", size, offset, folder, DOS_DATE, DOS_TIME, attribs)
        file_table += name.encode() + b"\0"
    coff_files = header_size + 8 * len(folders)
    coff_data = coff_files + len(file_table)
    folder_table = b""
    data = b""
    for blocks in folders:
        folder_table += struct.pack("<IHH", coff_data + len(data), len(blocks), 0)
        for block, uncompressed in blocks:
            data += struct.pack("<IHH", 0, len(block), uncompressed) + block  # checksum 0: none
    total = coff_data + len(data)
    header = struct.pack("<4sIIIIIBBHHHHH", b"MSCF", 0, total, 0, coff_files, 0, 3, 1,
                         len(folders), len(files), flags, set_id, index)
    return header + extra + folder_table + file_table + data


def split_blocks(data, size=32768):
    return [(data[i:i + size], len(data[i:i + size])) for i in range(0, len(data), size)]


def split(block, at):
    """The two parts of a block that a cabinet boundary cuts."""
    data, uncompressed = block
    return (data[:at], 0), (data[at:], uncompressed)


def write(name, content):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(content)


def spanning_set():
    """span1.cab .. span3.cab: a.txt, then big.bin across all three, then z.txt in a folder of
    its own in the last."""
    a = pattern(1000, 1)
    big = pattern(100000, 2)
    z = pattern(500, 3)
    b0, b1, b2, b3 = split_blocks(a + big)  # 4 blocks; the boundaries cut b1 and b2
    b1_head, b1_tail = split(b1, 20000)
    b2_head, b2_tail = split(b2, 10000)
    write("span1.cab", cabinet([("a.txt", len(a), 0, 0),
                                ("big.bin", len(big), len(a), CONTINUED_TO_NEXT)],
                               [[b0, b1_head]], set_id=0x1234, index=0, nxt="span2.cab"))
    write("span2.cab", cabinet([("big.bin", len(big), len(a), CONTINUED_PREV_AND_NEXT)],
                               [[b1_tail, b2_head]], set_id=0x1234, index=1, prev="span1.cab",
                               nxt="span3.cab"))
    write("span3.cab", cabinet([("big.bin", len(big), len(a), CONTINUED_FROM_PREV),
                                ("sub\\z.txt", len(z), 0, 1)],
                               [[b2_tail, b3], split_blocks(z)], set_id=0x1234, index=2,
                               prev="span2.cab"))


def spanning_set_with_inner_file():
    """inner1.cab, inner2.cab: in inner2, c.txt starts inside the folder that continues from
    inner1. The decompressor drops such a file when it joins the two cabinets."""
    b = pattern(40000, 5)
    c = pattern(300, 6)
    b0, b1 = split_blocks(b + c)
    b1_head, b1_tail = split(b1, 3000)
    write("inner1.cab", cabinet([("b.bin", len(b), 0, CONTINUED_TO_NEXT)], [[b0, b1_head]],
                                set_id=0x4321, index=0, nxt="inner2.cab"))
    write("inner2.cab", cabinet([("b.bin", len(b), 0, CONTINUED_FROM_PREV),
                                 ("c.txt", len(c), len(b), 0)], [[b1_tail]],
                                set_id=0x4321, index=1, prev="inner1.cab"))


def unsafe_names():
    """A good file first, then one whose stored name leaves the target directory."""
    good = b"good\n"
    evil = b"evil\n"
    for fixture, name in (("name-dotdot.cab", "..\\evil.txt"),
                          ("name-deep-dotdot.cab", "sub\\..\\..\\evil.txt"),
                          ("name-absolute.cab", "\\tmp\\evil.txt"),
                          ("name-drive.cab", "C:evil.txt")):
        write(fixture, cabinet([("good.txt", len(good), 0, 0),
                                (name, len(evil), len(good), 0)],
                               [[(good + evil, len(good + evil))]]))


def stored_attributes():
    """One file stored as read-only, hidden and system."""
    data = b"attributes\n"
    write("attributes-readonly.cab", cabinet([("locked.txt", len(data), 0, 0)],
                                             [[(data, len(data))]], attribs=0x27))


def damaged():
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "payload.txt")
        with open(src, "wb") as f:
            f.write(pattern(150000, 4))
        os.utime(src, (1084000000, 1084000000))
        good_path = os.path.join(tmp, "good.cab")
        subprocess.run(["gcab", "-c", "-z", "-n", good_path, src], check=True,
                       env=dict(os.environ, TZ="UTC"))
        with open(good_path, "rb") as f:
            good = bytearray(f.read())
    coff_files = struct.unpack_from("<I", good, 16)[0]
    coff_data = struct.unpack_from("<I", good, 36)[0]  # first folder's first data block
    first_block = coff_data + 8  # after checksum and the two sizes

    write("mszip-good.cab", bytes(good))
    write("truncated.cab", bytes(good[:len(good) * 3 // 5]))

    corrupt = bytearray(good)
    corrupt[first_block + 2:first_block + 10] = b"\xff" * 8  # after "CK": reserved block type
    struct.pack_into("<I", corrupt, coff_data, 0)  # no checksum, so only the data is wrong
    write("corrupt-data-block.cab", bytes(corrupt))

    bad_sum = bytearray(good)
    struct.pack_into("<I", bad_sum, coff_data, struct.unpack_from("<I", good, coff_data)[0] ^ 1)
    write("wrong-checksum.cab", bytes(bad_sum))

    file_too_big = bytearray(good)
    struct.pack_into("<I", file_too_big, coff_files, 0x7FFF0000)  # cbFile of the one file
    write("file-size-lies.cab", bytes(file_too_big))

    data_past_end = bytearray(good)
    struct.pack_into("<I", data_past_end, 36, len(good) + 4096)  # folder data past the end
    write("folder-data-past-end.cab", bytes(data_past_end))

    write("not-a-cabinet.CAB", b"This is a plain text file with a cabinet's extension.\n" * 4)


if __name__ == "__main__":
    spanning_set()
    spanning_set_with_inner_file()
    unsafe_names()
    stored_attributes()
    damaged()
