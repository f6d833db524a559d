"""Reads and writes the two file formats the programs load: 24-bit BMP and multi-size ICO.

Pure Python. Pixels are RGB bytes, rows top-down; a reader rejects anything but the plain forms
written here (uncompressed 24-bit bottom-up BMP; ICO of 32-bit BMP or PNG images).
"""
import struct


class FormatError(Exception):
    pass


class Pixels:
    """An RGB picture: width, height and rows top-down, 3 bytes a pixel."""

    def __init__(self, width, height, data):
        if len(data) != width * height * 3:
            raise ValueError('pixel data does not match the size')
        self.width, self.height, self.data = width, height, bytes(data)

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def crop(self, left, top, right, bottom):
        rows = [self.data[(y * self.width + left) * 3:(y * self.width + right) * 3]
                for y in range(top, bottom)]
        return Pixels(right - left, bottom - top, b''.join(rows))


def write_bmp(path, pixels):
    stride = (pixels.width * 3 + 3) & ~3
    pad = bytes(stride - pixels.width * 3)
    body = bytearray()
    for y in reversed(range(pixels.height)):
        row = pixels.data[y * pixels.width * 3:(y + 1) * pixels.width * 3]
        # BMP keeps blue, green, red.
        bgr = bytearray(len(row))
        bgr[0::3], bgr[1::3], bgr[2::3] = row[2::3], row[1::3], row[0::3]
        body += bgr + pad
    info = struct.pack('<IiiHHIIiiII', 40, pixels.width, pixels.height, 1, 24, 0, len(body),
                       2835, 2835, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(body), 0, 0, 14 + len(info))
    with open(path, 'wb') as f:
        f.write(header + info + bytes(body))


def read_bmp(path):
    with open(path, 'rb') as f:
        raw = f.read()
    if len(raw) < 54 or raw[:2] != b'BM':
        raise FormatError(f'{path}: not a BMP file')
    offset, = struct.unpack_from('<I', raw, 10)
    size, width, height, planes, bits, compression = struct.unpack_from('<IiiHHI', raw, 14)
    if size != 40 or planes != 1:
        raise FormatError(f'{path}: not a plain BITMAPINFOHEADER bitmap')
    if bits != 24:
        raise FormatError(f'{path}: {bits}-bit, not 24-bit')
    if compression != 0:
        raise FormatError(f'{path}: compressed')
    if width <= 0 or height <= 0:
        raise FormatError(f'{path}: not a bottom-up bitmap of positive size')
    stride = (width * 3 + 3) & ~3
    if len(raw) < offset + stride * height:
        raise FormatError(f'{path}: pixel data cut short')
    data = bytearray()
    for y in reversed(range(height)):
        row = raw[offset + y * stride:offset + y * stride + width * 3]
        rgb = bytearray(len(row))
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::3], row[1::3], row[0::3]
        data += rgb
    return Pixels(width, height, data)


def ico_entry_bmp(size, rgba):
    """One icon image as a 32-bit DIB with its AND mask; rgba holds size*size*4 bytes, top-down."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        row_mask = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4:(y * size + x) * 4 + 4]
            colours += bytes((b, g, r, a))
            if a == 0:
                row_mask[x // 8] |= 0x80 >> (x % 8)
        mask += row_mask
    return header + bytes(colours) + bytes(mask)


def write_ico(path, images):
    """images: list of (size, body) where body is a DIB from ico_entry_bmp or PNG bytes."""
    data = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, body in images:
        data += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(body), offset)
        offset += len(body)
    with open(path, 'wb') as f:
        f.write(data + b''.join(body for _, body in images))


def read_ico_sizes(path):
    """The pixel sizes of the images in an icon file, each checked against its own header."""
    with open(path, 'rb') as f:
        raw = f.read()
    if len(raw) < 6:
        raise FormatError(f'{path}: not an icon file')
    reserved, kind, count = struct.unpack_from('<HHH', raw, 0)
    if reserved != 0 or kind != 1 or count == 0:
        raise FormatError(f'{path}: not an icon file')
    sizes = []
    for i in range(count):
        if len(raw) < 6 + 16 * (i + 1):
            raise FormatError(f'{path}: directory cut short')
        w, h, _, _, _, bits, length, offset = struct.unpack_from('<BBBBHHII', raw, 6 + 16 * i)
        body = raw[offset:offset + length]
        if len(body) != length:
            raise FormatError(f'{path}: image {i} cut short')
        w, h = w or 256, h or 256
        if body[:8] == b'\x89PNG\r\n\x1a\n':
            pw, ph = struct.unpack_from('>II', body, 16)
        else:
            _, pw, ph2, _, dib_bits = struct.unpack_from('<IiiHH', body, 0)
            ph = ph2 // 2
            if dib_bits != 32:
                raise FormatError(f'{path}: image {i} is {dib_bits}-bit, not 32-bit')
        if (pw, ph) != (w, h):
            raise FormatError(f'{path}: image {i} says {w}x{h} but holds {pw}x{ph}')
        sizes.append(w)
    return sizes
