#!/usr/bin/env python3
"""Writes two releases for the delta benchmark: OLD with four files of 40, 30, 20 and 10 MB,
each half incompressible bytes and half code-like text, and NEW, where every file changed the way
a rebuild changes a program (bytes rewritten, blocks inserted and dropped every megabyte or so),
plus a new file of 1 MB. The same seed gives the same releases.

usage: deltarelease.py OLDFOLDER NEWFOLDER
"""
import os
import random
import sys

MB = 1 << 20
SIZES = {"Tova.exe": 40 * MB, "lib/core.dll": 30 * MB, "lib/ui.dll": 20 * MB,
         "lib/net.dll": 10 * MB}
WORDS = [b"mov", b"push", b"call", b"ret", b"lea", b"jmp", b"cmp", b"rax", b"rbx", b"[rsp+8]",
         b"0x4010", b"QString", b"QObject::connect", b"\x00\x00", b"\xff\x15"]


def content(rng, size):
    parts, total = [], 0
    while total < size:
        if rng.random() < 0.5:
            block = rng.randbytes(64 * 1024)
        else:
            block = b" ".join(rng.choice(WORDS) for _ in range(12000))[: 64 * 1024]
        parts.append(block)
        total += len(block)
    return b"".join(parts)[:size]


def rebuilt(rng, data):
    out, position = [], 0
    while position < len(data):
        step = rng.randrange(MB // 2, 2 * MB)
        out.append(data[position:position + step])
        position += step
        change = rng.random()
        if change < 0.4:
            out.append(rng.randbytes(rng.randrange(16, 512)))  # rewritten bytes
            position += rng.randrange(16, 512)
        elif change < 0.7:
            out.append(rng.randbytes(rng.randrange(1024, 8192)))  # inserted code
        else:
            position += rng.randrange(1024, 8192)  # dropped code
    return b"".join(out)


def write(folder, name, data):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    old, new = sys.argv[1], sys.argv[2]
    rng = random.Random(2026)
    for name, size in SIZES.items():
        data = content(rng, size)
        write(old, name, data)
        write(new, name, rebuilt(rng, data))
    write(new, "lib/extra.dll", content(rng, MB))


if __name__ == "__main__":
    main()
