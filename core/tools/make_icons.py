#!/usr/bin/env python3
"""Draws the product mark and writes the brand picture and the bundle icons.

The mark: a warm accent square with round corners holding a white ring and a
dot, like an eye that watches over the folders. Run from the repository root;
the outputs are committed, so this runs only when the mark changes.
"""
import struct
import zlib
from pathlib import Path

ACCENT = (0xD9, 0x77, 0x57)
WHITE = (0xFF, 0xFF, 0xFF)


def coverage_of(size, x, y, inside, samples=4):
    hits = 0
    for sy in range(samples):
        for sx in range(samples):
            u = (x + (sx + 0.5) / samples) / size
            v = (y + (sy + 0.5) / samples) / size
            hits += inside(u, v)
    return hits / (samples * samples)


def in_rounded_square(u, v, margin=0.04, radius=0.22):
    lo, hi = margin, 1 - margin
    if not (lo <= u <= hi and lo <= v <= hi):
        return False
    cx = min(max(u, lo + radius), hi - radius)
    cy = min(max(v, lo + radius), hi - radius)
    return (u - cx) ** 2 + (v - cy) ** 2 <= radius ** 2


def in_mark(u, v):
    d2 = (u - 0.5) ** 2 + (v - 0.5) ** 2
    ring = 0.205 ** 2 <= d2 <= 0.285 ** 2
    dot = d2 <= 0.09 ** 2
    return ring or dot


def render(size):
    pixels = bytearray()
    for y in range(size):
        pixels.append(0)  # PNG filter: none
        for x in range(size):
            square = coverage_of(size, x, y, in_rounded_square)
            if square == 0:
                pixels += bytes((0, 0, 0, 0))
                continue
            mark = coverage_of(size, x, y, in_mark)
            rgb = tuple(round(a * (1 - mark) + w * mark) for a, w in zip(ACCENT, WHITE))
            pixels += bytes(rgb + (round(255 * square),))
    return png(size, bytes(pixels))


def png(size, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    """An icon file whose entries are PNG pictures, in the given order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, picture in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(picture), offset + len(data))
        data += picture
    return out + data


def icns(images):
    kinds = {16: b"icp4", 32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b"".join(kinds[size] + struct.pack(">I", 8 + len(p)) + p for size, p in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    root = Path(__file__).resolve().parents[2]
    icons = root / "core" / "icons"
    icons.mkdir(parents=True, exist_ok=True)
    cache = {}

    def picture(size):
        if size not in cache:
            cache[size] = render(size)
        return cache[size]

    (root / "src").mkdir(exist_ok=True)
    (root / "src" / "brand.png").write_bytes(picture(512))
    (icons / "32x32.png").write_bytes(picture(32))
    (icons / "128x128.png").write_bytes(picture(128))
    (icons / "128x128@2x.png").write_bytes(picture(256))
    (icons / "icon.ico").write_bytes(ico([(s, picture(s)) for s in (32, 16, 24, 48, 64, 256)]))
    (icons / "icon.icns").write_bytes(icns([(s, picture(s)) for s in (16, 32, 64, 128, 256, 512)]))


if __name__ == "__main__":
    main()
