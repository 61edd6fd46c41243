#!/usr/bin/env python3
"""Composes the game screens from the rasterised pictures, at the layout's
positions, so the art can be judged at 1:1 before (or besides) the game.

    mockup.py PNG_DIR OUT_DIR [ZOOM]

PNG_DIR is <build>/assets/png (the build's rasterised pictures). Writes
menu.png, board.png, pressed.png, tutorial_01.png ... tutorial_18.png,
online.png, banner_50.png ... banner_52.png and result.png into OUT_DIR (made
when missing), each scaled by ZOOM (default 2, nearest neighbour). Standard
library only. The screens are a guide, not the game: the real screenshots win.
"""
import os
import struct
import sys
import zlib

SCREEN_W, SCREEN_H = 240, 320


def read_png(path):
    """8-bit RGB or RGBA, non-interlaced PNG -> (w, h, rows of RGBA bytearrays)."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(path + ': not a PNG')
    pos, idat, w = 8, b'', 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            w, h, depth, ctype, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or ctype not in (2, 6) or interlace:
                raise ValueError(path + ': only 8-bit RGB/RGBA, non-interlaced')
            bpp = 4 if ctype == 6 else 3
        elif kind == b'IDAT':
            idat += body
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(h):
        ftype, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if ftype == 1:
                line[x] = (line[x] + a) & 255
            elif ftype == 2:
                line[x] = (line[x] + b) & 255
            elif ftype == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 255
        prev = line
        if bpp == 3:
            line = bytearray(b''.join(bytes(line[k:k + 3]) + b'\xff' for k in range(0, stride, 3)))
        rows.append(line)
    return w, h, rows


def write_png(path, w, h, rows, zoom=1):
    out = []
    for row in rows:
        line = bytearray()
        for x in range(w):
            line += bytes(row[4 * x:4 * x + 4]) * zoom
        for _ in range(zoom):
            out.append(b'\x00' + bytes(line))
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', w * zoom, h * zoom, 8, 6, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(b''.join(out), 9)))
        f.write(chunk(b'IEND', b''))


class Screen:
    def __init__(self, pics):
        self.pics = pics
        self.rows = [bytearray(b'\x00\x00\x00\xff' * SCREEN_W) for _ in range(SCREEN_H)]

    def draw(self, name, x, y):
        """Bottom-left corner at engine (x, y): y counts up from the bottom edge."""
        w, h, src = self.pics[name]
        for r in range(h):
            sy = SCREEN_H - 1 - (y + (h - 1 - r))
            if not 0 <= sy < SCREEN_H:
                continue
            dst, line = self.rows[sy], src[r]
            for c in range(w):
                sx = x + c
                if not 0 <= sx < SCREEN_W:
                    continue
                a = line[4 * c + 3]
                if a == 0:
                    continue
                for k in range(3):
                    s, d = line[4 * c + k], dst[4 * sx + k]
                    dst[4 * sx + k] = s if a == 255 else (s * a + d * (255 - a)) // 255

    def seeds(self, x, y, count, last_column, lit=False, compact=False):
        across, down = (12, 1) if compact else (18, 4)
        for k in range(max(count, 0)):
            col, row = k % (last_column + 1), k // (last_column + 1)
            self.draw('data_06' if lit else 'data_05', x + col * across, y - row * down)

    def number(self, x, y, value, large):
        w = 13 if large else 8
        digit = (lambda d: 'reg_%02d' % (2 * d)) if large else (lambda d: 'ftdat_%02d' % d)
        if value < 0:
            return
        if value == 0:
            self.draw(digit(0), x + w, y)
            return
        text = str(value)
        n = len(text)
        right = x + w if n == 1 else x + 2 * w * (n - 1)
        for i, ch in enumerate(reversed(text)):
            self.draw(digit(int(ch)), right - 2 * w * i, y)

    def save(self, path, zoom):
        write_png(path, SCREEN_W, SCREEN_H, self.rows, zoom)


def board(pics, b, lit_row=None, hover_row=None, hand=None):
    s = Screen(pics)
    s.draw('data_00', 0, 0)
    s.draw('data_08', 89, -2)
    s.draw('data_08', 89, 250)
    s.seeds(97, 26, b[13], 2, compact=True)
    s.seeds(97, 276, b[6], 2, compact=True)
    for i in range(5, -1, -1):
        y = 10 + 45 * i
        s.draw('data_07', 2, y + 18)
        s.draw('data_07', 140, y + 18)
        if hover_row == i:
            s.draw('data_09', 12, y)
            s.seeds(28, y + 22, b[i], 2)
        else:
            s.seeds(4, y + 34, b[i], 4, lit=(lit_row == i))
        s.seeds(142, y + 34, b[12 - i], 4, lit=(lit_row == i))
    if hand:
        hx, hy, n = hand
        s.draw('data_09', hx, hy)
        s.seeds(hx + 12, hy + 22, n, 2)
    s.draw('data_10', 2, 292)
    s.draw('data_03', 212, 292)
    s.number(102, 262, b[6], False)
    s.number(102, 10, b[13], False)
    return s


USAGE = 'usage: mockup.py PNG_DIR OUT_DIR [ZOOM]'


def refuse(message):
    print(message, file=sys.stderr)
    sys.exit(2)


def parse_arguments(argv):
    """(png_dir, out_dir, zoom), or exits: with the usage and status 0 for
    --help, with a message and status 2 for arguments it cannot use."""
    if len(argv) == 2 and argv[1] in ('-h', '--help'):
        print(USAGE + '\n\n' + __doc__.split('\n\n', 2)[2].strip())
        sys.exit(0)
    if len(argv) not in (3, 4):
        refuse('%s\n(try mockup.py --help)' % USAGE)
    png_dir, out_dir = argv[1], argv[2]
    if not os.path.isdir(png_dir):
        refuse('mockup.py: %s is not a folder (PNG_DIR is <build>/assets/png)' % png_dir)
    zoom = 2
    if len(argv) == 4:
        if not argv[3].isdigit() or not 1 <= int(argv[3]) <= 8:
            refuse('mockup.py: ZOOM must be a whole number from 1 to 8, not %r' % argv[3])
        zoom = int(argv[3])
    return png_dir, out_dir, zoom


def main():
    png_dir, out_dir, zoom = parse_arguments(sys.argv)
    os.makedirs(out_dir, exist_ok=True)
    pics = {}
    for name in os.listdir(png_dir):
        if name.endswith('.png'):
            pics[name[:-4]] = read_png(os.path.join(png_dir, name))

    s = Screen(pics)
    s.draw('data_00', 0, 0)
    for name, x, y in (('data_12', 90, 160), ('data_13', 30, 114), ('data_14', 0, 40),
                       ('data_16', 160, 180), ('data_15', 115, 75), ('data_17', 20, 200)):
        s.draw(name, x, y)
    s.save(os.path.join(out_dir, 'menu.png'), zoom)

    b = [4, 0, 20, 1, 7, 13, 15, 3, 4, 5, 6, 2, 9, 23]
    s = board(pics, b, lit_row=3, hover_row=4)
    s.save(os.path.join(out_dir, 'board.png'), zoom)

    s = board(pics, [1, 2, 1, 3, 1, 1, 1, 1, 1, 3, 1, 1, 1, 0], hand=(130, 542 - 45 * 9, 5))
    s.draw('data_11', 2, 292)
    s.draw('data_04', 212, 292)
    s.save(os.path.join(out_dir, 'pressed.png'), zoom)

    start = [14, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0]
    for k in range(1, 19):
        s = board(pics, start)
        s.draw('tut_00', 0, 0)
        s.draw('tut_%02d' % k, 40, 100)
        s.draw('data_18', 170, 120)
        s.save(os.path.join(out_dir, 'tutorial_%02d.png' % k), zoom)

    s = board(pics, [6] * 6 + [0] + [6] * 6 + [0])
    s.draw('reg_49', 40, 100)
    s.number(100, 180, 17, True)
    s.save(os.path.join(out_dir, 'online.png'), zoom)
    for k in (50, 51, 52):
        s = board(pics, [6] * 6 + [0] + [6] * 6 + [0])
        s.draw('reg_%02d' % k, 40, 120)
        s.save(os.path.join(out_dir, 'banner_%02d.png' % k), zoom)

    s = Screen(pics)
    s.draw('data_00', 0, 0)
    s.seeds(42, 160, 10, 3)
    s.seeds(120, 160, 38, 3)
    s.number(61, 160, 10, False)
    s.number(141, 160, 38, False)
    s.save(os.path.join(out_dir, 'result.png'), zoom)


if __name__ == '__main__':
    main()
