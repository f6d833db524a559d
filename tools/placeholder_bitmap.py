#!/usr/bin/env python3
"""Writes a stand-in 24-bit BMP of the given size while a program's artwork is not drawn yet:
each of the frames (stacked one under the other) is a flat colour of its own inside a magenta
border, so that every frame is told apart on screen and in captures.

usage: placeholder_bitmap.py OUT WIDTH HEIGHT [FRAMES]
"""
import struct
import sys

COLOURS = [(70, 110, 160), (230, 150, 40), (90, 170, 90), (120, 120, 120)]
MAGENTA = (255, 0, 255)


def main():
    out, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    frames = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    frame_height = max(1, height // frames)
    row_bytes = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in reversed(range(height)):  # bottom-up rows
        frame, fy = divmod(y, frame_height)
        row = bytearray()
        for x in range(width):
            border = x == 0 or x == width - 1 or fy == 0 or fy == frame_height - 1
            r, g, b = MAGENTA if border and width > 2 and frame_height > 2 else COLOURS[frame % len(COLOURS)]
            row += bytes((b, g, r))
        pixels += row + bytes(row_bytes - len(row))
    header = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(out, 'wb') as f:
        f.write(header + info + pixels)


if __name__ == '__main__':
    main()
