#!/usr/bin/env python3
"""Writes the artwork of the data source's resources into this folder.

Every picture is drawn here as text, one string per pixel row, top row first, so the
artwork can be reviewed and changed in this file and regenerated:

    python3 resources/art/make_art.py

Cursors (cursor_<id>.cur) are 32 x 32 monochrome with these pixel characters:
    '.' transparent, '#' black, 'o' white, '^' the screen's colour inverted.
Bitmaps (bitmap_<id>.bmp) are 24-bit pictures; each one names the palette that maps
its characters to colours. Add a bitmap by adding its rows to BITMAPS.

Standard library only; the output is the same on every run.
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# --- Cursors -------------------------------------------------------------------------

# 610: the cross-hair of the image box and of drawing a new scan area.
CROSSHAIR = [
    "................................",
    "...............o................",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "...............o................",
    "..ooooooooooo.ooo.ooooooooooo...",
    ".o###########oo#oo###########o..",
    "..ooooooooooo.ooo.ooooooooooo...",
    "...............o................",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "..............o#o...............",
    "...............o................",
    "................................",
    "................................",
]

# 611: the open hand over the scan area, which can be grabbed and moved.
HAND_OPEN = [
    "................................",
    "...........###..................",
    ".......####ooo####..............",
    "......#ooo#ooo#ooo####..........",
    "......#ooo#ooo#ooo#ooo#.........",
    "......#ooo#ooo#ooo#ooo#.........",
    "......#ooo#ooo#ooo#ooo#.........",
    "..##..#ooo#ooo#ooo#ooo#.........",
    ".#oo#.#ooo#ooo#ooo#ooo#.........",
    ".#ooo##ooo#ooo#ooo#ooo#.........",
    "..#ooo#ooo#ooo#ooo#ooo#.........",
    "...#oooooo#ooo#ooo#ooo#.........",
    "...#oooooooooooooooooo#.........",
    "....#ooooooooooooooooo#.........",
    "....#ooooooooooooooooo#.........",
    ".....#oooooooooooooooo#.........",
    ".....#ooooooooooooooo#..........",
    "......#oooooooooooooo#..........",
    "......#oooooooooooooo#..........",
    ".......#ooooooooooooo#..........",
    ".......#ooooooooooooo#..........",
    ".......###############..........",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
]

# 612: the closed hand that holds the scan area while it moves.
HAND_GRAB = [
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    ".......###.###.###.###..........",
    "......#ooo#ooo#ooo#ooo#.........",
    "......#ooo#ooo#ooo#ooo#.........",
    "....###ooo#ooo#ooo#ooo#.........",
    "...#oooooo#ooo#ooo#ooo#.........",
    "...#oooo##oooooooooooo#.........",
    "...#oooooooooooooooooo#.........",
    "....#ooooooooooooooooo#.........",
    "....#ooooooooooooooooo#.........",
    ".....#oooooooooooooooo#.........",
    ".....#ooooooooooooooo#..........",
    "......#oooooooooooooo#..........",
    "......#oooooooooooooo#..........",
    ".......#ooooooooooooo#..........",
    ".......#ooooooooooooo#..........",
    ".......###############..........",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
]

# id -> (rows, hot spot (x, y))
CURSORS = {
    610: (CROSSHAIR, (15, 15)),
    611: (HAND_OPEN, (14, 12)),
    612: (HAND_GRAB, (14, 13)),
}

# --- Bitmaps -------------------------------------------------------------------------

# Palettes for the bitmaps: character -> (red, green, blue).
PALETTES = {
    # Picture buttons: the face, its highlight and shadow edges, and black ink.
    "button": {".": (192, 192, 192), "w": (255, 255, 255), "s": (128, 128, 128), "#": (0, 0, 0)},
    # Picture buttons with coloured glyphs: the button's colours and six inks.
    "colour_button": {".": (192, 192, 192), "w": (255, 255, 255), "s": (128, 128, 128),
                      "#": (0, 0, 0), "r": (224, 0, 0), "g": (0, 176, 0), "b": (0, 0, 224),
                      "y": (240, 224, 0), "c": (0, 200, 224), "m": (216, 0, 216)},
    # Levels markers: white, black and the midtone's gray.
    "marker": {"o": (255, 255, 255), "#": (0, 0, 0), "g": (128, 128, 128)},
}

# Levels markers, 8 x 8: a triangle pointing up at its level. 662 the white points,
# 663 the midtone, 664 the black points.
MARKER_WHITE = [
    "ooo##ooo",
    "ooo##ooo",
    "oo#oo#oo",
    "oo#oo#oo",
    "o#oooo#o",
    "o#oooo#o",
    "#oooooo#",
    "########",
]
MARKER_MIDTONE = [
    "ooo##ooo",
    "ooo##ooo",
    "oo#gg#oo",
    "oo#gg#oo",
    "o#gggg#o",
    "o#gggg#o",
    "#gggggg#",
    "########",
]
MARKER_BLACK = [
    "ooo##ooo",
    "ooo##ooo",
    "oo####oo",
    "oo####oo",
    "o######o",
    "o######o",
    "########",
    "########",
]

# Glyphs of the Curves dialog's shape buttons, 20 x 20, '#' ink on the button face.
# Reset: the straight diagonal of an unchanged curve.
GLYPH_RESET = [
    "....................",
    "..................##",
    ".................##.",
    "................##..",
    "...............##...",
    "..............##....",
    ".............##.....",
    "............##......",
    "...........##.......",
    "..........##........",
    ".........##.........",
    "........##..........",
    ".......##...........",
    "......##............",
    ".....##.............",
    "....##..............",
    "...##...............",
    "..##................",
    ".##.................",
    "##..................",
]
# Straight segments between the points.
GLYPH_STRAIGHT = [
    "....................",
    "................###.",
    "...............##.#.",
    "..............##..#.",
    ".............##...#.",
    "............##....#.",
    "...........##.....#.",
    "..........##......#.",
    ".........##.......#.",
    "...##...##........#.",
    "...###.##.........#.",
    "...#.###..........#.",
    "...#..#...........#.",
    "...#..............#.",
    "...#..............#.",
    "..##..............##",
    ".##.................",
    "##..................",
    "#...................",
    "....................",
]
# A gamma curve from a percentage.
GLYPH_PERCENT = [
    "....................",
    "..####.........##...",
    ".##..##.......##....",
    ".##..##......##.....",
    ".##..##.....##......",
    "..####.....##.......",
    "..........##........",
    ".........##.........",
    "........##..........",
    ".......##...........",
    "......##............",
    ".....##.............",
    "....##.....####.....",
    "...##.....##..##....",
    "..##......##..##....",
    ".##.......##..##....",
    "...........####.....",
    "....................",
    "....................",
    "....................",
]
# A smooth curve through the points.
GLYPH_SMOOTH = [
    "....................",
    ".................###",
    "...............##...",
    ".............##.....",
    "............#.......",
    "...........#........",
    "..........#.........",
    "..........#.........",
    ".........#..........",
    ".........#..........",
    "........#...........",
    "........#...........",
    ".......#............",
    "......#.............",
    ".....#..............",
    "...##...............",
    ".##.................",
    "#...................",
    "....................",
    "....................",
]

# Glyphs of the Manual form's picture buttons, 20 x 20, on the same button face.
# Brightness/Contrast: a disc half dark, half light.
GLYPH_BRIGHTNESS_CONTRAST = [
    "....................",
    ".........##.........",
    "......########......",
    "....######...###....",
    "...#######.....##...",
    "...#######......#...",
    "..########......##..",
    "..########.......#..",
    "..########.......#..",
    ".#########.......##.",
    ".#########.......##.",
    "..########.......#..",
    "..########.......#..",
    "..########......##..",
    "...#######......#...",
    "...#######.....##...",
    "....######...###....",
    "......########......",
    ".........##.........",
    "....................",
]
# Sharp: a pointed peak.
GLYPH_SHARP = [
    "....................",
    "....................",
    ".........##.........",
    ".........##.........",
    "........####........",
    "........#..#........",
    ".......##..##.......",
    "......##....##......",
    "......#......#......",
    ".....##......##.....",
    ".....#........#.....",
    "....##........##....",
    "...##..........##...",
    "...#............#...",
    "..##............##..",
    "..#..............#..",
    ".##################.",
    "####################",
    "....................",
    "....................",
]
# Levels: a histogram.
GLYPH_LEVELS = [
    "....................",
    "....................",
    "....................",
    "....................",
    "......#.............",
    ".....##.............",
    ".....###.....#......",
    "....####.....##.....",
    "....####....###.....",
    "....#####...###.....",
    "...######..#####....",
    "...#######.#####....",
    "...#############....",
    "..###############...",
    "..###############...",
    ".#################..",
    "###################.",
    "####################",
    "####################",
    "####################",
]
# Color Balance: red, green and blue discs overlapping.
GLYPH_COLOR_BALANCE = [
    "....................",
    "....................",
    "....................",
    "....rrrrrrrggggg....",
    "...rrrrrrrrrggggg...",
    "...rrrrrrrrrgggggg..",
    "...rrrrrrrrrgggggg..",
    "..rrrrrrrrrrrggggg..",
    "...rrrrrrrrrgggggg..",
    "...rrrrrrrrrgggggg..",
    "...rrrrrrrrrggggg...",
    "....rrrrrrrggggg....",
    ".....bbrbbbbbbb.....",
    ".....bbbbbbbbbb.....",
    "......bbbbbbbbb.....",
    "......bbbbbbbb......",
    ".......bbbbbb.......",
    "....................",
    "....................",
    "....................",
]
# Hue/Saturation: a colour wheel around a white centre.
GLYPH_HUE_SATURATION = [
    "....................",
    "......yyyyyyyy......",
    ".....gyyyyyyyyr.....",
    "...gggyyyyyyyyrrr...",
    "...ggggyyyyyyrrrr...",
    "..gggggyyyyyyrrrrr..",
    ".gggggggyyyyrrrrrrr.",
    ".ggggggggyyrrrrrrrr.",
    ".gggggggwwwwrrrrrrr.",
    ".gggggggwwwwrrrrrrr.",
    ".cccccccwwwwmmmmmmm.",
    ".cccccccwwwwmmmmmmm.",
    ".ccccccccbbmmmmmmmm.",
    ".cccccccbbbbmmmmmmm.",
    "..cccccbbbbbbmmmmm..",
    "...ccccbbbbbbmmmm...",
    "...cccbbbbbbbbmmm...",
    ".....cbbbbbbbbm.....",
    "......bbbbbbbb......",
    "....................",
]


def button_face(glyph, pressed):
    """A 32 x 32 button with the glyph in its middle: raised with light top and left
    edges, or pressed in with the edges swapped and the glyph one pixel down and right."""
    light, dark = ("#", "w") if pressed else ("w", "#")
    inner_light, inner_dark = ("s", ".") if pressed else (".", "s")
    shift = 1 if pressed else 0
    rows = []
    for y in range(32):
        row = []
        for x in range(32):
            if x == 0 or y == 0:
                ch = light if x < 31 and y < 31 else dark
            elif x == 31 or y == 31:
                ch = dark
            elif x == 1 or y == 1:
                ch = inner_light if x < 30 and y < 30 else inner_dark
            elif x == 30 or y == 30:
                ch = inner_dark
            else:
                gx, gy = x - 6 - shift, y - 6 - shift
                inside = 0 <= gx < 20 and 0 <= gy < 20
                ch = glyph[gy][gx] if inside else "."
            row.append(ch)
        rows.append("".join(row))
    return rows


# id -> (rows, palette name). The picture buttons (641..671) and the other bitmaps
# (662..664) go here; a button's pressed picture follows its normal one.
BITMAPS = {
    641: (button_face(GLYPH_BRIGHTNESS_CONTRAST, False), "button"),
    642: (button_face(GLYPH_BRIGHTNESS_CONTRAST, True), "button"),
    645: (button_face(GLYPH_SHARP, False), "button"),
    646: (button_face(GLYPH_SHARP, True), "button"),
    650: (button_face(GLYPH_SMOOTH, False), "button"),
    651: (button_face(GLYPH_SMOOTH, True), "button"),
    652: (button_face(GLYPH_RESET, False), "button"),
    653: (button_face(GLYPH_RESET, True), "button"),
    654: (button_face(GLYPH_STRAIGHT, False), "button"),
    655: (button_face(GLYPH_STRAIGHT, True), "button"),
    656: (button_face(GLYPH_PERCENT, False), "button"),
    657: (button_face(GLYPH_PERCENT, True), "button"),
    660: (button_face(GLYPH_LEVELS, False), "button"),
    661: (button_face(GLYPH_LEVELS, True), "button"),
    662: (MARKER_WHITE, "marker"),
    663: (MARKER_MIDTONE, "marker"),
    664: (MARKER_BLACK, "marker"),
    665: (button_face(GLYPH_COLOR_BALANCE, False), "colour_button"),
    666: (button_face(GLYPH_COLOR_BALANCE, True), "colour_button"),
    670: (button_face(GLYPH_HUE_SATURATION, False), "colour_button"),
    671: (button_face(GLYPH_HUE_SATURATION, True), "colour_button"),
}

# --- Writers -------------------------------------------------------------------------


def check_rows(name, rows, width, height, allowed):
    if len(rows) != height:
        sys.exit(f"{name}: {len(rows)} rows, expected {height}")
    for y, row in enumerate(rows):
        if len(row) != width:
            sys.exit(f"{name}: row {y} has {len(row)} pixels, expected {width}")
        bad = set(row) - set(allowed)
        if bad:
            sys.exit(f"{name}: row {y} has unknown pixel characters {sorted(bad)}")


def pack_bits(row, is_set):
    """One monochrome row, first pixel in the top bit, padded to 32 bits."""
    data = bytearray((len(row) + 31) // 32 * 4)
    for x, ch in enumerate(row):
        if is_set(ch):
            data[x // 8] |= 0x80 >> (x % 8)
    return bytes(data)


def cursor_file(rows, hotspot):
    """A .cur file with one 32 x 32 image of 1 bit per pixel.

    The image is a DIB of double height: the colour (XOR) mask and then the
    transparency (AND) mask, each bottom-up. Per pixel the pair (AND, XOR) is
    (0, 0) black, (0, 1) white, (1, 0) transparent, (1, 1) inverted.
    """
    width, height = 32, 32
    hot_x, hot_y = hotspot
    if not (0 <= hot_x < width and 0 <= hot_y < height):
        sys.exit(f"hot spot {hotspot} outside the cursor")
    xor_mask = b"".join(pack_bits(r, lambda c: c in "o^") for r in reversed(rows))
    and_mask = b"".join(pack_bits(r, lambda c: c in ".^") for r in reversed(rows))
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 1, 0,
                         len(xor_mask) + len(and_mask), 0, 0, 2, 0)
    colours = bytes([0, 0, 0, 0, 255, 255, 255, 0])  # index 0 black, 1 white
    image = header + colours + xor_mask + and_mask
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", width, height, 2, 0, hot_x, hot_y, len(image), 6 + 16)
    return directory + entry + image


def bitmap_file(rows, palette):
    """A 24-bit bottom-up BMP file of the rows, each character coloured by the palette."""
    width, height = len(rows[0]), len(rows)
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for ch in row:
            red, green, blue = palette[ch]
            line += bytes([blue, green, red])
        pixels += line + bytes(stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    offset = 14 + len(info)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return file_header + info + bytes(pixels)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)
    print(name)


def main():
    for number, (rows, hotspot) in sorted(CURSORS.items()):
        check_rows(f"cursor {number}", rows, 32, 32, ".#o^")
        write(f"cursor_{number}.cur", cursor_file(rows, hotspot))
    for number, (rows, palette_name) in sorted(BITMAPS.items()):
        palette = PALETTES[palette_name]
        check_rows(f"bitmap {number}", rows, len(rows[0]), len(rows), "".join(palette))
        write(f"bitmap_{number}.bmp", bitmap_file(rows, palette))


if __name__ == "__main__":
    main()
