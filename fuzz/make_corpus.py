#!/usr/bin/env python3
"""Seed inputs for mox_fuzz: small hand-made libraries like the tests' ones,
plus the real-world samples when a directory of them is given, each under
every function with a few typical name arguments.

usage: make_corpus.py OUT_DIR [SAMPLES_DIR]
The input layout is described at the top of fuzz_ops.cpp.
"""
import os
import struct
import sys

FUNCTIONS = {"a": 0, "l": 1, "e": 2, "p": 3, "d": 4, "r": 5}
# In the order of fault_kind in src/platform/faults.h.
FAULT_READ, FAULT_WRITE, FAULT_UNLINK = 1, 2, 10
PRESET = {"a.txt": 0, "*.*": 1, "*.txt": 2, "empty.dat": 3, "big.doc": 4, "sub/a.txt": 8,
          "link.txt": 13, "a*.*": 14}


def fcb(name, ext=""):
    return (name.ljust(8) + ext.ljust(3)).encode("latin-1")


def entry(status, stored, index, length, reserved=b"\0" * 16):
    return bytes([status]) + stored + struct.pack("<HH", index, length) + reserved


def directory(slots, entries):
    blocks = (slots + 3) // 4
    out = entry(0x00, b" " * 11, 0, blocks)
    out += b"".join(entries)
    while len(out) < blocks * 128:
        out += entry(0xFF, b" " * 11, 0, 0)
    return out


def padded(data):
    return data + b"\x1a" * (-len(data) % 128)


def pack(slots, members):
    """A well-formed library: members one behind the other after the directory."""
    blocks = (slots + 3) // 4
    entries, body, at = [], b"", blocks
    for stored, data in members:
        p = padded(data)
        entries.append(entry(0x00, stored, at, len(p) // 128))
        body += p
        at += len(p) // 128
    return directory(slots, entries) + body


def fixtures():
    text = b"".join(b"line %d\n" % i for i in range(40))
    two = pack(8, [(fcb("FOO", "C"), text), (fcb("README"), b"read me\n")])
    yield "empty", b""
    yield "short", two[:20]
    yield "fresh", pack(4, [])
    yield "two", two
    yield "deleted", directory(8, [entry(0x00, fcb("A", "TXT"), 2, 1),
                                   entry(0xFE, fcb("OLD", "TXT"), 3, 1)]) + b"x" * 256
    yield "cut_short", two[: len(two) - 100]
    yield "odd_size", two + b"tail"
    yield "overlap", directory(4, [entry(0x00, fcb("A", "TXT"), 1, 2),
                                   entry(0x00, fcb("B", "TXT"), 2, 2)]) + b"y" * 384
    yield "past_end", directory(4, [entry(0x00, fcb("FAR"), 900, 3)])
    yield "odd_status", directory(4, [entry(0x01, fcb("ODD"), 1, 1),
                                      entry(0x7F, fcb("SEVEN"), 1, 1)]) + b"z" * 128
    yield "bad_names", directory(8, [entry(0x00, b"A\0B     TXT", 2, 1),
                                     entry(0x00, b"/       ..", 2, 1),
                                     entry(0x00, b".       ", 2, 1),
                                     entry(0x00, b"..         ", 2, 1),
                                     entry(0x00, b"lower   txt", 2, 1),
                                     entry(0x00, b"\x80\xff\x1a     \x1a\x1a\x1a", 2, 1),
                                     entry(0x00, b"LIB     LBR", 2, 1)]) + b"w" * 128
    yield "paths", directory(4, [entry(0x00, b"../OUT  TXT", 1, 1),
                                 entry(0x00, b"SUB/A   TXT", 1, 1)]) + b"v" * 128
    yield "huge_dir", directory(4, []).replace(struct.pack("<H", 1), struct.pack("<H", 0xFFFF), 1)
    # Members named like the files around the library: the library itself,
    # a symbolic link, files that extraction would overwrite.
    yield "clash", pack(8, [(fcb("LINK", "TXT"), b"through the link\n"), (fcb("A", "TXT"), b"a\n"),
                            (fcb("LIB", "LBR"), b"lib\n"), (fcb("lib", "tmp"), b"tmp\n"),
                            (fcb("SUB"), b"sub\n"), (fcb("BIG", "DOC"), b"big\n")])
    yield "full", pack(4, [(fcb("A"), b"1"), (fcb("B"), b"2"), (fcb("C"), b"3")])


def first_member(lib):
    if len(lib) < 32:
        return None
    blocks = struct.unpack_from("<H", lib, 14)[0]
    for i in range(1, min(blocks * 4, len(lib) // 32)):
        e = lib[i * 32:i * 32 + 32]
        if e[0] == 0:
            name = e[1:9].decode("latin-1").rstrip().lower()
            ext = e[9:12].decode("latin-1").rstrip().lower()
            shown = name + "." + ext
            if 0 < len(shown) <= 12 and "\0" not in shown and "/" not in shown:
                return shown.encode("latin-1")
    return None


def header(function, names=(), stdin=b"", form=0, link=False, twin=False, fault=0):
    out = bytes([FUNCTIONS[function] | form << 3 | link << 6 | twin << 7,
                 len(names) | len(stdin) << 3, fault])
    for n in names:
        if isinstance(n, str):
            out += bytes([0x80 | PRESET[n]])
        else:
            out += bytes([len(n)]) + n
    return out + stdin


def inputs_for(lib):
    member = first_member(lib)
    picked = [member] if member else [b"foo.c"]
    yield header("l") + lib
    yield header("l", [b"*.*"]) + lib
    yield header("e") + lib
    yield header("e", link=True) + lib
    yield header("e", picked, twin=True) + lib
    yield header("p", picked) + lib
    yield header("d", picked) + lib
    yield header("d", [b"*.*"]) + lib
    yield header("r", stdin=b"8\n") + lib
    yield header("r", stdin=b"1\n") + lib
    yield header("a", ["a.txt", "big.doc"]) + lib
    yield header("a", ["*.txt", "empty.dat"], twin=True) + lib
    # A failing host call: the third write of r, the second read of e.
    yield header("r", stdin=b"8\n", fault=(2 << 4) | (FAULT_WRITE + 1)) + lib
    yield header("e", fault=(1 << 4) | (FAULT_READ + 1)) + lib


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    libraries = list(fixtures())
    if len(sys.argv) == 3 and os.path.isdir(sys.argv[2]):
        for name in sorted(os.listdir(sys.argv[2])):
            if name.upper().endswith(".LBR"):
                with open(os.path.join(sys.argv[2], name), "rb") as f:
                    libraries.append((name, f.read()))
    count = 0
    for name, lib in libraries:
        for i, data in enumerate(inputs_for(lib)):
            with open(os.path.join(out, "%s-%d" % (name, i)), "wb") as f:
                f.write(data)
            count += 1
    # A new library: Add with no library file, answers good and bad.
    for i, answer in enumerate([b"4\n", b"0\n300\n2\n", b"", b"abc\n"]):
        with open(os.path.join(out, "new-%d" % i), "wb") as f:
            f.write(header("a", ["a.txt"], stdin=answer, form=7))
        count += 1
    # r of a library reached through a link, no directory in it: the run
    # ends early and the removal of its scratch file (beside the link's
    # target) fails.
    with open(os.path.join(out, "link-scratch"), "wb") as f:
        f.write(header("r", stdin=b"\0" * 5, form=3, link=True, fault=FAULT_UNLINK + 1) +
                b"\0\0\x01\x30\x3f")
    count += 1
    print("%d seed inputs in %s" % (count, out))


if __name__ == "__main__":
    main()
