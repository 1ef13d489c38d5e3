#!/usr/bin/env python3
"""Draws the application icon, a register chip with a live trace on it, as 16-colour PNGs.

Run from any folder: writes vardex-regtool-32.png, vardex-regtool-16.png and the Windows
icon vardex-regtool.ico (both sizes, 16 colours each) beside this script. Needs nothing beyond the Python standard library.
"""
import os
import struct
import zlib

# Index 0 is transparent; the rest is a 16-colour palette.
PALETTE = [
    (0, 0, 0),        # 0 transparent
    (0, 0, 0),        # 1 black outline
    (56, 60, 72),     # 2 chip body
    (84, 90, 106),    # 3 body highlight
    (192, 192, 200),  # 4 pin
    (128, 128, 136),  # 5 pin shadow
    (255, 255, 255),  # 6 pin-1 mark
    (0, 200, 64),     # 7 trace
    (150, 255, 170),  # 8 trace glow
    (24, 28, 36),     # 9 body shadow
    (255, 200, 0),    # 10 value dot
    (0, 0, 128), (0, 0, 255), (128, 0, 0), (255, 0, 0), (128, 128, 0),  # unused
]


def canvas(size):
    return [[0] * size for _ in range(size)]


def fill(img, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = colour


def chip(size, body, pins, pin_len, trace, mark):
    img = canvas(size)
    b0, b1 = body
    # Pins on both sides, each a bar with a darker lower edge.
    for y0, y1 in pins:
        fill(img, b0 - pin_len, y0, b0 - 1, y1, 4)
        fill(img, b1 + 1, y0, b1 + pin_len, y1, 4)
        fill(img, b0 - pin_len, y1, b0 - 1, y1, 5)
        fill(img, b1 + 1, y1, b1 + pin_len, y1, 5)
    # Body with outline, a lit top edge and a shadowed bottom edge.
    fill(img, b0, b0, b1, b1, 1)
    fill(img, b0 + 1, b0 + 1, b1 - 1, b1 - 1, 2)
    fill(img, b0 + 1, b0 + 1, b1 - 1, b0 + 1, 3)
    fill(img, b0 + 1, b1 - 1, b1 - 1, b1 - 1, 9)
    mx, my = mark
    fill(img, mx, my, mx + (1 if size > 16 else 0), my + (1 if size > 16 else 0), 6)
    # A square-wave trace: the register bits changing under the refresh.
    (x_start, x_end), (high, low), period = trace
    level = low
    for x in range(x_start, x_end + 1):
        if (x - x_start) % period == 0 and x != x_start:
            for y in range(min(high, low), max(high, low) + 1):
                img[y][x] = 7
            level = high if level == low else low
        img[level][x] = 7
        if size > 16 and level + 1 < b1 - 1:
            img[level + 1][x] = 8 if img[level + 1][x] == 2 else img[level + 1][x]
    return img


def png(img, path):
    height = len(img)
    width = len(img[0])
    raw = b""
    for row in img:
        packed = bytearray()
        for i in range(0, width, 2):
            packed.append((row[i] << 4) | row[i + 1])
        raw += b"\0" + bytes(packed)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0)  # 4-bit indexed
    plte = b"".join(struct.pack("BBB", *c) for c in PALETTE)
    trns = bytes([0] + [255] * (len(PALETTE) - 1))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"PLTE", plte))
        out.write(chunk(b"tRNS", trns))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def ico(images, path):
    """A Windows icon file: one 4-bit device-independent bitmap per image, each followed by
    its 1-bit transparency mask, rows bottom-up and padded to 32 bits."""
    entries = b""
    bodies = b""
    offset = 6 + 16 * len(images)
    for img in images:
        size = len(img)
        xor_stride = (size * 4 + 31) // 32 * 4
        and_stride = (size + 31) // 32 * 4
        xor = b""
        mask = b""
        for row in reversed(img):
            packed = bytearray()
            for i in range(0, size, 2):
                packed.append((row[i] << 4) | row[i + 1])
            xor += bytes(packed).ljust(xor_stride, b"\0")
            bits = bytearray(and_stride)
            for x, colour in enumerate(row):
                if colour == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bytes(bits)
        # The height counts the bitmap and its mask together.
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                             len(xor) + len(mask), 0, 0, 16, 0)
        palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
        body = header + palette + xor + mask
        entries += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(body), offset)
        bodies += body
        offset += len(body)
    with open(path, "wb") as out:
        out.write(struct.pack("<HHH", 0, 1, len(images)) + entries + bodies)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    big = chip(32, body=(6, 25), pins=[(8, 9), (12, 13), (17, 18), (21, 22)], pin_len=4,
               trace=((9, 22), (12, 19), 4), mark=(8, 8))
    small = chip(16, body=(3, 12), pins=[(5, 5), (8, 8), (11, 11)], pin_len=2,
                 trace=((5, 10), (6, 10), 2), mark=(4, 4))
    png(big, os.path.join(here, "vardex-regtool-32.png"))
    png(small, os.path.join(here, "vardex-regtool-16.png"))
    ico([big, small], os.path.join(here, "vardex-regtool.ico"))


if __name__ == "__main__":
    main()
