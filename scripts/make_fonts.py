#!/usr/bin/env python3
"""Builds the UI's font assets from free fonts installed on the system.

Writes into the given folder:
  ChiaroNormal.otf, ChiaroBold.otf  family "Chiaro" (regular and bold), from Lato
  NotoEmoji-Regular.ttf             the fallback face for symbols and emoji, from Symbola
  promptfont/promptfont.ttf         family "promptfont": the input prompts' glyphs, from DejaVu Sans
"""
import os
import shutil
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

LATO = "/usr/share/fonts/truetype/lato"
SYMBOLA = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# The code point ranges the input prompts draw with: arrows and pad buttons, the comparison
# signs of the triggers, media keys, control pictures, circled numbers and full-width letters.
PROMPT_RANGES = [(0x2190, 0x21FF), (0x2276, 0x2279), (0x23F4, 0x23F7), (0x2400, 0x243F),
                 (0x2460, 0x246B), (0xFF10, 0xFF19), (0xFF21, 0xFF3A)]


def rename(font, family, subfamily):
    full = family if subfamily == "Regular" else f"{family} {subfamily}"
    names = {1: family, 2: subfamily, 4: full, 6: full.replace(" ", "-"), 16: family, 17: subfamily}
    table = font["name"]
    for record in list(table.names):
        if record.nameID in names:
            table.removeNames(nameID=record.nameID)
    for name_id, text in names.items():
        table.setName(text, name_id, 3, 1, 0x409)
        table.setName(text, name_id, 1, 0, 0)


# Keyboard keys whose prompt glyph the base face lacks, drawn as the usual key symbol instead.
KEY_SYMBOLS = {
    0x23F4: 0x2190, 0x23F5: 0x2192, 0x23F6: 0x2191, 0x23F7: 0x2193,  # arrow keys
    0x242E: 0x21B5,  # Enter
    0x242F: 0x2327,  # Escape
    0x242D: 0x232B,  # Backspace
    0x242B: 0x21E5,  # Tab
    0x243A: 0x2423,  # Space
    0x242C: 0x21EA,  # Caps Lock
    0x2429: 0x21E7,  # Shift
    0x2435: 0x21F1, 0x2438: 0x21F2,  # Home, End
    0x2436: 0x21DE, 0x2439: 0x21DF,  # Page Up, Page Down
    0x2437: 0x2326,  # Delete
}


def substitute(code_point):
    """The plain character a prompt glyph falls back to when the base face lacks it."""
    if code_point in KEY_SYMBOLS:
        return KEY_SYMBOLS[code_point]
    if 0xFF10 <= code_point <= 0xFF19:
        return ord("0") + code_point - 0xFF10
    if 0xFF21 <= code_point <= 0xFF3A:
        return ord("A") + code_point - 0xFF21
    if 0x2460 <= code_point <= 0x2468:
        return ord("1") + code_point - 0x2460
    return 0x25A0  # a filled square


def make_chiaro(out_dir):
    for source, target, subfamily in (("Lato-Regular.ttf", "ChiaroNormal.otf", "Regular"),
                                      ("Lato-Bold.ttf", "ChiaroBold.otf", "Bold")):
        font = TTFont(os.path.join(LATO, source))
        rename(font, "Chiaro", subfamily)
        font.save(os.path.join(out_dir, target))


def make_promptfont(out_dir):
    font = TTFont(DEJAVU)
    best = font.getBestCmap()
    wanted = set(range(0x20, 0x7F))
    added = {}
    for low, high in PROMPT_RANGES:
        for code_point in range(low, high + 1):
            wanted.add(code_point)
            if code_point not in best:
                fallback = substitute(code_point)
                if fallback not in best:
                    fallback = ord("?")
                added[code_point] = best[fallback]
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap.update(added)
    rename(font, "promptfont", "Regular")
    options = subset.Options()
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=sorted(wanted))
    subsetter.subset(font)
    os.makedirs(os.path.join(out_dir, "promptfont"), exist_ok=True)
    font.save(os.path.join(out_dir, "promptfont", "promptfont.ttf"))


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    make_chiaro(out_dir)
    shutil.copyfile(SYMBOLA, os.path.join(out_dir, "NotoEmoji-Regular.ttf"))
    make_promptfont(out_dir)


if __name__ == "__main__":
    main()
