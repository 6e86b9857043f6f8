#!/usr/bin/env python3
"""Draws the program's icon (a gauge-like rising rate curve on a dark disk face) and
writes it as a Windows .ico with 16, 32 and 48 pixel 32-bit images."""
import math
import struct
import sys


def pixel(size, x, y):
    cx = cy = (size - 1) / 2
    r = size / 2 - 0.5
    d = math.hypot(x - cx, y - cy)
    if d > r:
        return (0, 0, 0, 0)
    if d > r - max(1.0, size / 16):
        return (200, 200, 205, 255)  # rim
    # rising curve: y = f(x), green, over a dark blue face
    u = x / (size - 1)
    curve = (size - 1) * (0.80 - 0.55 * (1 - (1 - u) ** 2))
    if abs(y - curve) <= max(0.8, size / 18):
        return (40, 220, 60, 255)
    if y > curve:
        return (20, 70, 40, 255)
    return (30, 40, 90, 255)


def image(size):
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = b""
        for x in range(size):
            r, g, b, a = pixel(size, x, y)
            row += bytes((b, g, r, a))
        rows.append(row)
    xor = b"".join(rows)
    and_stride = ((size + 31) // 32) * 4
    mask = b"\0" * (and_stride * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


def main(path):
    sizes = [16, 32, 48]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1])
