#!/usr/bin/env python3
"""Writes the families of pictures that share one design: the icon buttons,
the menu items, the digits, the banners and the tutorial panels. Run it after
changing a text or the design here, and commit the SVGs it writes:

    python3 assets/tools/generate_svgs.py

The build needs only the SVGs (and rsvg-convert), never this script. The
one-off pictures (background, seeds, pit, store, hand, tutorial frame) are
drawn by hand in their own SVG files.
"""
import os
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mockup  # noqa: E402  (its PNG reader)

ASSETS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADER = '<!-- Written by assets/tools/generate_svgs.py: change the script, not this file. -->'

FONT = 'DejaVu Sans'
INK = '#2b1708'          # dark text on parchment
PARCHMENT_TOP = '#fbf1d8'
PARCHMENT_BOTTOM = '#efdcb0'
EDGE = '#6a3a14'         # wooden brown border of parchment and buttons
JADE = '#2f8a6c'
JADE_DARK = '#1c5a46'
RED = '#a01a10'


_written = []   # (relative path, whether its content changed)


def write(rel_path, width, height, body, defs=''):
    """Writes one SVG, but only when its content changed: an untouched file
    keeps its time stamp, so the build does not rasterise it again."""
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
           % (width, height, width, height))
    svg += '  ' + HEADER + '\n'
    if defs:
        svg += '  <defs>\n' + defs + '  </defs>\n'
    svg += body + '</svg>\n'
    path = os.path.join(ASSETS, rel_path)
    try:
        with open(path) as f:
            changed = f.read() != svg
    except FileNotFoundError:
        changed = True
    if changed:
        with open(path, 'w') as f:
            f.write(svg)
    _written.append((rel_path, changed))


_widths = {}


def ink_width(s, size, weight):
    """Width in pixels of the ink of one line, as rsvg-convert draws it."""
    key = (s, size, weight)
    if key not in _widths:
        svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="600" height="40">'
               '<text x="10" y="30" font-family="%s" font-size="%g" font-weight="%s">%s</text></svg>'
               % (FONT, size, weight, escape(s)))
        with tempfile.TemporaryDirectory() as tmp:
            src, png = os.path.join(tmp, 't.svg'), os.path.join(tmp, 't.png')
            with open(src, 'w') as f:
                f.write(svg)
            subprocess.run(['rsvg-convert', '-o', png, src], check=True)
            w, h, rows = mockup.read_png(png)
        cols = [x for x in range(w) if any(row[4 * x + 3] > 40 for row in rows)]
        _widths[key] = (cols[-1] - cols[0] + 1) if cols else 0
    return _widths[key]


def fit(s, size, weight, room):
    """Stops the script when a line would not fit its box."""
    width = ink_width(s, size, weight)
    if width > room:
        sys.exit('"%s" is %d px wide at %gpx %s, the room is %d px' % (s, width, size, weight, room))


def text(x, y, s, size, weight='normal', fill=INK, anchor='start', extra=''):
    return ('  <text x="%g" y="%g" font-family="%s" font-size="%g" font-weight="%s" fill="%s" '
            'text-anchor="%s"%s>%s</text>\n' % (x, y, FONT, size, weight, fill, anchor, extra, escape(s)))


def parchment_defs():
    return ('    <linearGradient id="parchment" x1="0" y1="0" x2="0" y2="1">\n'
            '      <stop offset="0" stop-color="%s"/>\n'
            '      <stop offset="1" stop-color="%s"/>\n'
            '    </linearGradient>\n' % (PARCHMENT_TOP, PARCHMENT_BOTTOM))


def parchment(width, height, radius):
    """A parchment card with a soft shadow, filling width x height."""
    return ('  <rect x="1.5" y="2.5" width="%g" height="%g" rx="%g" fill="#2a1406" fill-opacity="0.45"/>\n'
            '  <rect x="0.75" y="0.75" width="%g" height="%g" rx="%g" fill="url(#parchment)" '
            'stroke="%s" stroke-width="1.5"/>\n'
            % (width - 2, height - 2.5, radius, width - 2.5, height - 3, radius, EDGE))


# ---------------------------------------------------------------- buttons ---

def round_button(rel_path, pressed, icon):
    """28 x 28 round icon button. Pressed: sinks 1.5 px onto its shadow and darkens."""
    top, bottom = ('#e8c27a', '#c8953e') if pressed else ('#fff6de', '#e9cf98')
    defs = ('    <radialGradient id="face" cx="0.4" cy="0.3" r="0.8">\n'
            '      <stop offset="0" stop-color="%s"/>\n      <stop offset="1" stop-color="%s"/>\n'
            '    </radialGradient>\n' % (top, bottom))
    body = ''
    if not pressed:
        body += '  <circle cx="14" cy="15.5" r="12.5" fill="#2a1406" fill-opacity="0.5"/>\n'
    body += '  <g transform="translate(0 %s)">\n' % ('1.5' if pressed else '0')
    body += '    <circle cx="14" cy="12.5" r="12" fill="url(#face)" stroke="%s" stroke-width="1.5"/>\n' % EDGE
    if pressed:  # the inner shadow of a sunken button
        body += '    <path d="M5 8 A 10 10 0 0 1 23 8" stroke="#7a4a18" stroke-width="1.6" fill="none" opacity="0.6"/>\n'
    body += icon + '  </g>\n'
    write(rel_path, 28, 28, body, defs)


UNDO_ICON = ('    <path d="M9 9.5 A 6.5 6.5 0 1 1 8.5 16.5" stroke="#3a1d08" stroke-width="2.6" '
             'fill="none" stroke-linecap="round"/>\n'
             '    <path d="M4.5 9.8 L 11.5 5 L 11.5 13.5 Z" fill="#3a1d08" transform="rotate(12 9 9.5)"/>\n')
EXIT_ICON = ('    <path d="M9 7.5 L 19 17.5 M 19 7.5 L 9 17.5" stroke="%s" stroke-width="3.4" '
             'stroke-linecap="round"/>\n' % RED)


def continue_button(rel_path, pressed):
    """60 x 28 jade pill with "Next" and an arrow: the tutorial's continue button."""
    top, bottom = ('#2a7a5e', '#174b3a') if pressed else ('#5cc29c', JADE)
    defs = ('    <linearGradient id="face" x1="0" y1="0" x2="0" y2="1">\n'
            '      <stop offset="0" stop-color="%s"/>\n      <stop offset="1" stop-color="%s"/>\n'
            '    </linearGradient>\n' % (top, bottom))
    dy = 1.5 if pressed else 0
    body = ''
    if not pressed:
        body += '  <rect x="1" y="3" width="58" height="24.5" rx="12.25" fill="#2a1406" fill-opacity="0.5"/>\n'
    body += '  <g transform="translate(0 %g)">\n' % dy
    body += ('    <rect x="1" y="1" width="58" height="24" rx="12" fill="url(#face)" '
             'stroke="#123a2d" stroke-width="1.5"/>\n')
    body += ('  ' + text(24, 17.5, 'Next', 12.5, 'bold', '#ffffff', 'middle',
                         ' stroke="#123a2d" stroke-width="2" paint-order="stroke" stroke-linejoin="round"'))
    body += ('    <path d="M42 7 L 52 13 L 42 19 Z" fill="#ffffff" stroke="#123a2d" stroke-width="1.4" '
             'stroke-linejoin="round"/>\n')
    body += '  </g>\n'
    write(rel_path, 60, 28, body, defs)


# ------------------------------------------------------------- menu items ---

MENU = [
    ('data/12_menu_level1.svg', 'Level 1', 'easy'),
    ('data/13_menu_level2.svg', 'Level 2', 'medium'),
    ('data/14_menu_level3.svg', 'Level 3', 'hard'),
    ('data/15_menu_quit.svg', 'Quit', None),
    ('data/16_menu_tutorial.svg', 'Tutorial', 'how to play'),
    ('data/17_menu_online.svg', 'Online', 'vs a person'),
]


def menu_item(rel_path, title, subtitle):
    """70 x 32 parchment plaque: a bold name and what it means."""
    defs = parchment_defs()
    body = parchment(70, 32, 8)
    color = RED if title == 'Quit' else INK
    fit(title, 12, 'bold', 62)
    if subtitle is None:
        body += text(35, 20.5, title, 13, 'bold', color, 'middle')
    else:
        body += text(35, 14, title, 12, 'bold', color, 'middle')
        fit(subtitle, 9.5, 'normal', 62)
        body += text(35, 25.5, subtitle, 9.5, 'normal', '#5a3a1c', 'middle')
    write(rel_path, 70, 32, body, defs)


# ----------------------------------------------------------------- digits ---

def big_digit(rel_path, d, width, height, size, baseline, stroke):
    """A bold cream digit with a dark outline, so it reads over wood and seeds."""
    body = text(width / 2, baseline, str(d), size, 'bold', '#fff4dc', 'middle',
                ' stroke="#1e0d02" stroke-width="%g" paint-order="stroke" stroke-linejoin="round"' % stroke)
    write(rel_path, width, height, body)


# The small digits are 8 pixels wide: too narrow for a font to stay crisp, so
# they are drawn on the pixel grid. Each glyph is 6 x 10 with strokes two
# pixels thick, on a dark plate that fills the 8 x 12 box (corners cut), so a
# score reads over wood and over a pile of seeds alike.
SMALL_GLYPHS = {
    0: ['.####.', '######', '##..##', '##..##', '##..##', '##..##', '##..##', '##..##', '######', '.####.'],
    1: ['..##..', '.###..', '####..', '..##..', '..##..', '..##..', '..##..', '..##..', '######', '######'],
    2: ['.####.', '######', '##..##', '....##', '...###', '..###.', '.###..', '###...', '######', '######'],
    3: ['#####.', '######', '....##', '....##', '.####.', '.#####', '....##', '....##', '######', '#####.'],
    4: ['...###', '..####', '.##.##', '##..##', '##..##', '######', '######', '....##', '....##', '....##'],
    5: ['######', '######', '##....', '#####.', '######', '....##', '....##', '##..##', '######', '.####.'],
    6: ['.####.', '#####.', '##....', '##....', '#####.', '######', '##..##', '##..##', '######', '.####.'],
    7: ['######', '######', '....##', '...##.', '...##.', '..##..', '..##..', '.##...', '.##...', '.##...'],
    8: ['.####.', '######', '##..##', '##..##', '.####.', '######', '##..##', '##..##', '######', '.####.'],
    9: ['.####.', '######', '##..##', '##..##', '######', '.#####', '....##', '....##', '#####.', '.####.'],
}


def pixel_runs(cells, fill):
    """One rect per horizontal run of cells, in whole pixels."""
    out = ''
    for y, row in enumerate(cells):
        x = 0
        while x < len(row):
            if row[x]:
                start = x
                while x < len(row) and row[x]:
                    x += 1
                out += '  <rect x="%d" y="%d" width="%d" height="1" fill="%s"/>\n' % (start, y, x - start, fill)
            else:
                x += 1
    return out


def small_digit(rel_path, d):
    glyph = SMALL_GLYPHS[d]
    width, height = 8, 12
    ink = [[False] * width for _ in range(height)]
    for y, row in enumerate(glyph):
        for x, c in enumerate(row):
            ink[y + 1][x + 1] = c == '#'
    corners = {(0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1)}
    plate = [[not ink[y][x] and (x, y) not in corners for x in range(width)] for y in range(height)]
    top = [[ink[y][x] and y <= 5 for x in range(width)] for y in range(height)]
    bottom = [[ink[y][x] and y > 5 for x in range(width)] for y in range(height)]
    body = '  <g shape-rendering="crispEdges">\n'
    body += pixel_runs(plate, '#1e0d02') + pixel_runs(top, '#fff8e6') + pixel_runs(bottom, '#f3dfb4')
    body += '  </g>\n'
    write(rel_path, width, height, body)


# ---------------------------------------------------------------- banners ---

def banner(rel_path, width, height, title, lines, icon=''):
    body = parchment(width, height, 10)
    body += icon
    body += text(width / 2, 22, title, 14, 'bold', INK, 'middle')
    y = 40
    fit(title, 14, 'bold', width - 14)
    for line in lines:
        fit(line, 11, 'normal', width - 14)
        body += text(width / 2, y, line, 11, 'normal', INK, 'middle')
        y += 14
    write(rel_path, width, height, body, parchment_defs())


def pairing_banner(rel_path):
    """186 x 110 at (40, 100). The game draws the online count with the big
    digits at (100, 180): up to five digits cover x 60..176, y 10..29 of this
    picture."""
    width = 186
    body = parchment(width, 110, 10)
    body += text(54, 25, 'Online:', 12, 'bold', INK, 'end')
    body += ('  <rect x="57" y="7" width="123" height="26" rx="5" fill="#7a4a22" fill-opacity="0.25" '
             'stroke="%s" stroke-width="1"/>\n' % EDGE)
    body += '  <line x1="10" y1="41" x2="%d" y2="41" stroke="%s" stroke-width="1" opacity="0.5"/>\n' % (width - 10, EDGE)
    middle = width / 2
    body += text(middle, 58, 'Looking for a partner', 12, 'bold', INK, 'middle')
    body += text(middle, 74, 'You play as soon as', 11, 'normal', INK, 'middle')
    body += text(middle, 88, 'another player joins.', 11, 'normal', INK, 'middle')
    body += text(middle, 102, 'Tap \u2715 to stop.', 10, 'normal', '#5a3a1c', 'middle')
    write(rel_path, width, 110, body, parchment_defs())


# ------------------------------------------------------- tutorial panels ---

# Each step: who moves, what to do, and the rule it shows (Next = the
# continue button). Pits are named as the player sees them: the left column
# is the player's, counted from the bottom; the right column the computer's.
STEPS = [
    ('you', ['Tap Next, then tap', 'your bottom pit. Its 14', 'seeds are sown one by', 'one: up your side, into',
             'your store, down the', 'right side and round.'],
     ['Sowing skips the', 'other store']),
    ('cpu', ['Tap Next to watch.', 'The computer sows its', '2nd pit from the top:', 'its one seed moves on',
             'to the next pit down.'],
     ['Each side sows', 'its own pits']),
    ('you', ['Tap Next, then tap', 'your top pit. Its one', 'seed drops into your', 'store, up above.'],
     ['Last seed in your', 'store: go again!']),
    ('you', ['Tap Next, then tap your', '2nd pit from the top.', 'The seed lands in your', 'empty top pit, facing',
             'a seed of the computer.'],
     ['Capture: both', 'go to your store']),
    ('cpu', ['Tap Next to watch.', "The computer's bottom", 'pit drops its seed', 'into its store, down',
             'below.'],
     ['Last seed in its', 'store: it goes on']),
    ('cpu', ['Tap Next to watch.', 'It sows the 4 seeds of', 'its 3rd pit from the', 'top; the last one ends',
             'in its store.'],
     ['Count the seeds', 'to end at home']),
    ('cpu', ['Tap Next to watch.', 'Once more one seed', 'from its bottom pit', 'into its store.'],
     ['Extra turns can', 'follow each other']),
    ('cpu', ['Tap Next to watch.', 'Two seeds from its 2nd', 'pit from the bottom:', 'one to the next pit,',
             'one into the store.'],
     ['Still its turn']),
    ('cpu', ['Tap Next to watch.', 'Its bottom pit drops', 'one more seed into', 'its store.'],
     ['It goes on again']),
    ('cpu', ['Tap Next to watch.', 'Its last seed lands in', 'its empty bottom pit,', 'facing your bottom pit',
             'with a seed in it.'],
     ['Capture: it takes', 'your seed']),
    ('you', ['Tap Next, then tap', 'your 3rd pit from the', 'top. Its 3 seeds reach', 'your store exactly.'],
     ['Exactly home:', 'move again']),
    ('you', ['Tap Next, then tap', 'your top pit: its seed', 'goes into your store.'],
     ['And again!']),
    ('you', ['Tap Next, then tap your', '2nd pit from the top.', 'The seed lands in your', 'empty top pit, but the',
             'pit facing it is empty.'],
     ['Nothing to take:', 'no capture']),
    ('cpu', ['Tap Next to watch.', 'Its seed lands in its', 'empty bottom pit; your', 'bottom pit facing it',
             'is empty too.'],
     ['Nothing to take:', 'no capture']),
    ('you', ['Tap Next, then tap', 'your top pit: one more', 'seed into your store.'],
     ['Last seed home:', 'move again']),
    ('you', ['Tap Next, then tap your', '2nd pit from the bottom.', 'Its 2 seeds end in an', 'empty pit facing an',
             'empty pit.'],
     ['No capture; now', 'it is its turn']),
    ('cpu', ['Tap Next to watch.', 'Its last seed goes', 'home and its side is', 'empty: the game ends.',
             'Your seeds left go to', 'your store: 10 to 8!'],
     ['One side empty:', 'game over']),
]

WRONG = (['The move was played,', 'but the lesson needs', 'another pit. Tap Next,', 'then the undo arrow at',
          'the top left, and try', 'again.'],
         ['Undo takes your', 'move back'])

# The continue button covers x 130..149, y 102..129 of a panel (it sits at
# (170, 120), the panel at (40, 100)): nothing is written there.
PANEL = 150


def panel(rel_path, heading, heading_color, counter, lines, rule):
    body = parchment(PANEL, PANEL, 9)
    body += text(9, 17, heading, 12.5, 'bold', heading_color)
    if counter:
        body += text(140, 16, counter, 10, 'bold', '#7a5a3a', 'end')
    body += '  <line x1="8" y1="22.5" x2="141" y2="22.5" stroke="%s" stroke-width="1" opacity="0.5"/>\n' % EDGE
    fit(heading, 12.5, 'bold', 100)
    # The rule, on a jade ribbon at the bottom left.
    top = 146 - 6 - 12 * len(rule) - 3
    y = 35
    for line in lines:
        fit(line, 10, 'normal', 131)
        body += text(9, y, line, 10, 'normal', INK)
        y += 12
    if y - 12 + 3 > top:
        sys.exit('%s: the text runs into the rule' % rel_path)
    body += ('  <rect x="6" y="%g" width="120" height="%g" rx="5" fill="%s" stroke="%s" stroke-width="1"/>\n'
             % (top, 146 - 4 - top, JADE, JADE_DARK))
    y = top + 13
    for line in rule:
        fit(line, 10, 'bold', 112)
        body += text(66, y, line, 10, 'bold', '#ffffff', 'middle')
        y += 12
    write(rel_path, PANEL, PANEL, body, parchment_defs())


def main():
    round_button('data/03_exit.svg', False, EXIT_ICON)
    round_button('data/04_exit_pressed.svg', True, EXIT_ICON)
    round_button('data/10_undo.svg', False, UNDO_ICON)
    round_button('data/11_undo_pressed.svg', True, UNDO_ICON)
    continue_button('data/18_continue.svg', False)
    continue_button('data/19_continue_pressed.svg', True)
    for item in MENU:
        menu_item(*item)
    for d in range(10):
        small_digit('ftdat/%02d_digit%d.svg' % (d, d), d)
        big_digit('reg/%02d_digit%d.svg' % (2 * d, d), d, 13, 20, 19, 17.5, 2.6)
    pairing_banner('reg/49_pairing.svg')
    banner('reg/50_wait.svg', 160, 80, 'Please wait',
           ['Your opponent is', 'thinking\u2026'])
    banner('reg/51_rejected.svg', 160, 80, 'No game',
           ['The game server said no', 'or did not answer.', 'Tap \u2715 to leave.'])
    banner('reg/52_partner_left.svg', 160, 80, 'Partner left',
           ['Your partner has left', 'the game.', 'Tap \u2715 to leave.'])
    for k, (who, lines, rule) in enumerate(STEPS):
        heading, color = ('Your move', JADE_DARK) if who == 'you' else ('Computer', '#8a2a10')
        panel('tut/%02d_step.svg' % (k + 1), heading, color, '%d/17' % (k + 1), lines, rule)
    panel('tut/18_wrong_move.svg', 'Not that pit!', RED, None, *WRONG)
    changed = [rel_path for rel_path, was_changed in _written if was_changed]
    for rel_path in changed:
        print('wrote assets/' + rel_path)
    print('%d of %d SVGs changed' % (len(changed), len(_written)))


if __name__ == '__main__':
    main()
