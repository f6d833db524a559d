#!/usr/bin/env python3
"""Draws TovaloHub's icon (a flag on a green) and writes it as hub/TovaloHub.ico.

Usage: tools/make_icon.py [output.ico]
"""
import struct
import sys
from pathlib import Path

GREEN = (46, 139, 87)
DARK_GREEN = (20, 90, 50)
WHITE = (255, 255, 255)
RED = (220, 40, 40)
POLE = (70, 70, 70)


def pixel(size, x, y):
    """The colour at (x, y), y downwards, or None where the icon is transparent."""
    s = size / 32.0
    cx = cy = (size - 1) / 2.0
    dx, dy = x - cx, y - cy
    radius = size / 2.0 - 0.5
    if dx * dx + dy * dy > radius * radius:
        return None
    if 15 * s <= x < 17 * s and 6 * s <= y < 25 * s:
        return POLE
    if 17 * s <= x < 26 * s and 6 * s <= y < 6 * s + (26 * s - x) * 0.9:
        return RED
    if y >= 23 * s and abs(dx) < 9 * s:
        return WHITE
    return GREEN if dx * dx + dy * dy < (radius - 2 * s) ** 2 else DARK_GREEN


def image(size):
    """One icon image: a 32-bit BITMAPINFOHEADER image with its AND mask, rows bottom-up."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        row_mask = bytearray(mask_stride)
        for x in range(size):
            c = pixel(size, x, y)
            if c is None:
                colours += bytes((0, 0, 0, 0))
                row_mask[x // 8] |= 0x80 >> (x % 8)
            else:
                colours += bytes((c[2], c[1], c[0], 255))
        mask += row_mask
    return header + bytes(colours) + bytes(mask)


def icon(sizes):
    images = [image(size) for size in sizes]
    data = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, body in zip(sizes, images):
        data += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(body), offset)
        offset += len(body)
    return data + b''.join(images)


def main():
    default = Path(__file__).resolve().parent.parent / 'hub' / 'TovaloHub.ico'
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else default
    out.write_bytes(icon([16, 32, 48]))
    print(f'wrote {out}')


if __name__ == '__main__':
    main()
