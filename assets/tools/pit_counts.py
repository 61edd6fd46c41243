#!/usr/bin/env python3
"""One left pit at each seed count 0..15, side by side, composed from the
built packs exactly as the board screen places them: the pit at (2, y + 18),
its pile five a row, 18 across and 4 down, from (4, y + 34), over the
background of the bottom row. For judging at a glance whether piles can be
counted.

    pit_counts.py BIN_DIR OUT.png [ZOOM]

BIN_DIR holds mowra-pak and sc1_data.pak (<build>/bin). The sheet is four
pits a row, each cell 91 x 45 pixels at 1:1, scaled by ZOOM (default 1).
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mockup import write_png  # noqa: E402

BACKGROUND, SEED, PIT = 0, 5, 7
CELL_W, CELL_H = 91, 45   # one row of the board: x 0..90, y 10..54 (engine)
PER_ROW = 4


def decode(bin_dir, entry):
    """The game's own decoding of a data.pak entry: (w, h, RGBA rows top to bottom)."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, 'entry.rgba')
        size = subprocess.run([os.path.join(bin_dir, 'mowra-pak'), 'decode', os.path.join(bin_dir, 'sc1_data.pak'),
                               str(entry), out], check=True, capture_output=True, text=True).stdout.strip()
        w, h = (int(v) for v in size.split('x'))
        with open(out, 'rb') as f:
            data = f.read()
    return w, h, [bytearray(data[r * 4 * w:(r + 1) * 4 * w]) for r in range(h)]


def blend(rows, pic, x, y, height):
    """Draws pic with its bottom-left corner at (x, y), y up from the bottom of rows."""
    w, h, src = pic
    for r in range(h):
        sy = height - 1 - (y + h - 1 - r)
        if not 0 <= sy < height:
            continue
        for c in range(w):
            sx = x + c
            a = src[r][4 * c + 3]
            if a == 0 or not 0 <= sx < len(rows[sy]) // 4:
                continue
            for k in range(3):
                s, d = src[r][4 * c + k], rows[sy][4 * sx + k]
                rows[sy][4 * sx + k] = (s * a + d * (255 - a)) // 255


def pit_cell(background, pit, seed, count):
    # Row 0 of the board: base y 10, so the cell covers engine y 10..54.
    base = 10
    bw, bh, bsrc = background
    rows = [bytearray(bsrc[bh - 1 - (base + CELL_H - 1 - r)][:4 * CELL_W]) for r in range(CELL_H)]
    blend(rows, pit, 2, 18, CELL_H)
    for k in range(count):
        blend(rows, seed, 4 + 18 * (k % 5), 34 - 4 * (k // 5), CELL_H)
    return rows


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    bin_dir, out = sys.argv[1], sys.argv[2]
    zoom = int(sys.argv[3]) if len(sys.argv) == 4 else 1
    background, seed, pit = (decode(bin_dir, e) for e in (BACKGROUND, SEED, PIT))
    counts = range(16)
    lines = (len(counts) + PER_ROW - 1) // PER_ROW
    width, height = CELL_W * PER_ROW, CELL_H * lines
    sheet = [bytearray(b'\x20\x10\x04\xff' * width) for _ in range(height)]
    for count in counts:
        cell = pit_cell(background, pit, seed, count)
        cx, cy = (count % PER_ROW) * CELL_W, (count // PER_ROW) * CELL_H
        for r in range(CELL_H):
            sheet[cy + r][4 * cx:4 * (cx + CELL_W)] = cell[r]
    write_png(out, width, height, sheet, zoom)


if __name__ == '__main__':
    main()
