#!/usr/bin/env python3
"""Builds the UI's font assets from free fonts installed on the system.

Writes into the given folder:
  ChiaroNormal.otf, ChiaroBold.otf  family "Chiaro" (regular and bold), from Lato
  NotoEmoji-Regular.ttf             the fallback face for symbols and emoji, from Symbola
  promptfont/promptfont.ttf         family "promptfont": the input prompts, drawn here as the buttons
                                    and keys they stand for, labelled in DejaVu Sans Bold
"""
import os
import shutil
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

LATO = "/usr/share/fonts/truetype/lato"
SYMBOLA = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
DEJAVU_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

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


def make_chiaro(out_dir):
    for source, target, subfamily in (("Lato-Regular.ttf", "ChiaroNormal.otf", "Regular"),
                                      ("Lato-Bold.ttf", "ChiaroBold.otf", "Bold")):
        font = TTFont(os.path.join(LATO, source))
        rename(font, "Chiaro", subfamily)
        font.save(os.path.join(out_dir, target))


# ---- the prompt face --------------------------------------------------------------------------
# Each code point that the input layer names for a binding is drawn as the thing it stands for:
# face buttons lettered in a ring, shoulders and triggers by name in their shapes, sticks and the
# D-pad with the direction marked, the menu buttons in pills, keyboard keys as key caps with their
# names. Labels are set in DejaVu Sans Bold; printable ASCII is DejaVu Sans.

UNITS = 1000
ASCENT, DESCENT = 800, 200
MIDDLE = (ASCENT - DESCENT) // 2  # the centre of the line box
STROKE = 64

FACE_BUTTONS = {0x21A7: "A", 0x21A6: "B", 0x21A4: "X", 0x21A5: "Y"}
PILL_BUTTONS = {0x21FA: "Back", 0x21F9: "Guide", 0x21FB: "Start", 0x21E5: "Misc", 0x21E7: "Touch",
                0x2276: "P1", 0x2277: "P2", 0x2278: "P3", 0x2279: "P4"}
STICK_PRESSES = {0x21BA: "LS", 0x21BB: "RS"}
SHOULDERS = {0x2198: "LB", 0x2199: "RB"}
TRIGGERS = {0x2196: "LT", 0x2197: "RT", 0x21DC: "LT-", 0x21DD: "RT-"}
DPAD = {0x219F: "up", 0x21A1: "down", 0x219E: "left", 0x21A0: "right"}
# Stick directions: (stick, direction).
STICKS = {0x21C0: ("L", "right"), 0x21BC: ("L", "left"), 0x21C2: ("L", "down"), 0x21BE: ("L", "up"),
          0x21C1: ("R", "right"), 0x21BD: ("R", "left"), 0x21C3: ("R", "down"), 0x21BF: ("R", "up")}
KEY_NAMES = {0x242E: "Enter", 0x242F: "Esc", 0x242D: "Bksp", 0x242B: "Tab", 0x243A: "Space", 0x242C: "Caps",
             0x2430: "PrtSc", 0x2431: "ScrLk", 0x2432: "Pause", 0x2434: "Ins", 0x2435: "Home", 0x2436: "PgUp",
             0x2437: "Del", 0x2438: "End", 0x2439: "PgDn", 0x2433: "Num", 0x2429: "Shift"}
KEY_NAMES.update({0xFF21 + i: chr(ord("A") + i) for i in range(26)})
KEY_NAMES.update({0xFF10 + i: str(i) for i in range(10)})
KEY_NAMES.update({0x2460 + i: f"F{i + 1}" for i in range(12)})
ARROW_KEYS = {0x23F4: "left", 0x23F5: "right", 0x23F6: "up", 0x23F7: "down"}


class Labels:
    """Text outlines from a face, decomposed, at a chosen size and place."""

    def __init__(self, path):
        self.font = TTFont(path)
        self.glyphs = self.font.getGlyphSet()
        self.cmap = self.font.getBestCmap()
        self.scale = UNITS / self.font["head"].unitsPerEm
        bounds = BoundsPen(self.glyphs)
        self.glyphs[self.cmap[ord("H")]].draw(bounds)
        self.cap_height = bounds.bounds[3] * self.scale

    def recording(self, text):
        """The decomposed outlines of text at UNITS per em, with its advance."""
        pen = DecomposingRecordingPen(self.glyphs)
        x = 0.0
        for char in text:
            name = self.cmap[ord(char)]
            self.glyphs[name].draw(TransformPen(pen, (self.scale, 0, 0, self.scale, x, 0)))
            x += self.glyphs[name].width * self.scale
        return pen, x

    def draw(self, pen, text, cx, cy, max_width, cap_height):
        """Draws text centred on (cx, cy), its capitals cap_height tall, no wider than max_width."""
        recording, width = self.recording(text)
        size = min(cap_height / self.cap_height, max_width / width)
        x = cx - width * size / 2
        y = cy - self.cap_height * size / 2
        recording.replay(TransformPen(pen, (size, 0, 0, size, x, y)))

    def width(self, text, cap_height):
        return self.recording(text)[1] * cap_height / self.cap_height


def rounded_rect(pen, left, bottom, right, top, radius, clockwise=True):
    radius = min(radius, (right - left) / 2, (top - bottom) / 2)
    # Corners as quadratic arcs, clockwise from the top edge (TrueType fills clockwise contours).
    points = [((left + radius, top), (right - radius, top), (right, top), (right, top - radius)),
              (None, (right, bottom + radius), (right, bottom), (right - radius, bottom)),
              (None, (left + radius, bottom), (left, bottom), (left, bottom + radius)),
              (None, (left, top - radius), (left, top), (left + radius, top))]
    contour = []
    for start, line_end, control, arc_end in points:
        if start is not None:
            contour.append(("on", start))
        contour.append(("on", line_end))
        contour.append(("off", control))
        contour.append(("on", arc_end))
    if not clockwise:
        contour.reverse()
    draw_contour(pen, contour)


def circle(pen, cx, cy, radius, clockwise=True):
    import math
    contour = []
    for step in range(8):
        angle = math.pi / 2 - step * math.pi / 4  # clockwise from the top
        contour.append(("on", (cx + radius * math.cos(angle), cy + radius * math.sin(angle))))
        middle = angle - math.pi / 8
        far = radius / math.cos(math.pi / 8)
        contour.append(("off", (cx + far * math.cos(middle), cy + far * math.sin(middle))))
    if not clockwise:
        contour.reverse()
    draw_contour(pen, contour)


def draw_contour(pen, contour):
    # Starts on an on-curve point; each off-curve point is followed by the on-curve point after it.
    while contour[0][0] != "on":
        contour = contour[1:] + contour[:1]
    pen.moveTo(rounded(contour[0][1]))
    index = 1
    while index < len(contour):
        kind, point = contour[index]
        if kind == "on":
            pen.lineTo(rounded(point))
            index += 1
        else:
            after = contour[(index + 1) % len(contour)][1]
            pen.qCurveTo(rounded(point), rounded(after))
            index += 2
    pen.closePath()


def rounded(point):
    return (round(point[0]), round(point[1]))


def polygon(pen, points):
    """A filled polygon; points clockwise."""
    pen.moveTo(rounded(points[0]))
    for point in points[1:]:
        pen.lineTo(rounded(point))
    pen.closePath()


def ring(pen, cx, cy, radius):
    circle(pen, cx, cy, radius)
    circle(pen, cx, cy, radius - STROKE, clockwise=False)


def frame(pen, left, bottom, right, top, radius):
    rounded_rect(pen, left, bottom, right, top, radius)
    rounded_rect(pen, left + STROKE, bottom + STROKE, right - STROKE, top - STROKE, radius - STROKE, clockwise=False)


def arrow(pen, cx, cy, direction, length, half_width):
    """A filled triangle pointing in direction, centred on (cx, cy)."""
    h, w = length / 2, half_width
    shapes = {"right": [(cx - h, cy + w), (cx + h, cy), (cx - h, cy - w)],
              "left": [(cx + h, cy - w), (cx - h, cy), (cx + h, cy + w)],
              "up": [(cx - w, cy - h), (cx, cy + h), (cx + w, cy - h)],
              "down": [(cx + w, cy + h), (cx, cy - h), (cx - w, cy + h)]}
    polygon(pen, shapes[direction])


OFFSETS = {"right": (1, 0), "left": (-1, 0), "up": (0, 1), "down": (0, -1)}


def draw_prompt(pen, code_point, labels):
    """Draws the prompt of code_point; returns its advance width."""
    width = 1000
    cx, cy, radius = width / 2, MIDDLE, 470
    if code_point in FACE_BUTTONS:
        ring(pen, cx, cy, radius)
        labels.draw(pen, FACE_BUTTONS[code_point], cx, cy, 500, 440)
    elif code_point in STICK_PRESSES:
        ring(pen, cx, cy, radius)
        ring(pen, cx, cy, radius - 2 * STROKE)
        labels.draw(pen, STICK_PRESSES[code_point], cx, cy, 480, 330)
    elif code_point in STICKS:
        stick, direction = STICKS[code_point]
        ring(pen, cx, cy, radius)
        dx, dy = OFFSETS[direction]
        labels.draw(pen, stick, cx - dx * 110, cy - dy * 110, 300, 330)
        arrow(pen, cx + dx * 260, cy + dy * 260, direction, 210, 140)
    elif code_point in DPAD:
        arm, reach = 175, 460
        outer = [(cx - arm, cy + reach), (cx + arm, cy + reach), (cx + arm, cy + arm), (cx + reach, cy + arm),
                 (cx + reach, cy - arm), (cx + arm, cy - arm), (cx + arm, cy - reach), (cx - arm, cy - reach),
                 (cx - arm, cy - arm), (cx - reach, cy - arm), (cx - reach, cy + arm), (cx - arm, cy + arm)]
        polygon(pen, outer)
        # The inner outline of a cross: every corner moves inwards along both axes by the stroke.
        inner = [(cx - arm + STROKE, cy + reach - STROKE), (cx + arm - STROKE, cy + reach - STROKE),
                 (cx + arm - STROKE, cy + arm - STROKE), (cx + reach - STROKE, cy + arm - STROKE),
                 (cx + reach - STROKE, cy - arm + STROKE), (cx + arm - STROKE, cy - arm + STROKE),
                 (cx + arm - STROKE, cy - reach + STROKE), (cx - arm + STROKE, cy - reach + STROKE),
                 (cx - arm + STROKE, cy - arm + STROKE), (cx - reach + STROKE, cy - arm + STROKE),
                 (cx - reach + STROKE, cy + arm - STROKE), (cx - arm + STROKE, cy + arm - STROKE)]
        polygon(pen, list(reversed(inner)))
        # The pressed arm is filled in.
        near, far, side = arm - STROKE, reach - STROKE, arm - STROKE
        arms = {"up": (cx - side, cy + near, cx + side, cy + far), "down": (cx - side, cy - far, cx + side, cy - near),
                "left": (cx - far, cy - side, cx - near, cy + side), "right": (cx + near, cy - side, cx + far, cy + side)}
        left, bottom, right, top = arms[DPAD[code_point]]
        polygon(pen, [(left, top), (right, top), (right, bottom), (left, bottom)])
    elif code_point in SHOULDERS or code_point in TRIGGERS:
        text = SHOULDERS.get(code_point) or TRIGGERS[code_point]
        if code_point in SHOULDERS:  # a wide, flat bumper
            left, bottom, right, top, corner = 30, cy - 300, 970, cy + 300, 300
        else:  # a trigger, rounded at the top
            left, bottom, right, top, corner = 90, cy - 460, 910, cy + 460, 200
        frame(pen, left, bottom, right, top, corner)
        labels.draw(pen, text, cx, cy, right - left - 4 * STROKE, 360)
    elif code_point in PILL_BUTTONS:
        text = PILL_BUTTONS[code_point]
        width = max(1000, round(labels.width(text, 300) + 5 * STROKE))
        cx = width / 2
        frame(pen, 30, cy - 300, width - 30, cy + 300, 300)
        labels.draw(pen, text, cx, cy, width - 6 * STROKE, 300)
    elif code_point in KEY_NAMES or code_point in ARROW_KEYS:
        text = KEY_NAMES.get(code_point)
        cap = 420 if text is not None and len(text) == 1 else 300
        if text is not None:
            width = max(1000, round(labels.width(text, cap) + 5 * STROKE))
        cx = width / 2
        frame(pen, 30, cy - 440, width - 30, cy + 440, 150)
        # The key's lower edge, as a key cap shows it.
        polygon(pen, [(30 + 2 * STROKE, cy - 440 + 2 * STROKE), (width - 30 - 2 * STROKE, cy - 440 + 2 * STROKE),
                      (width - 30 - 2 * STROKE, cy - 440 + STROKE), (30 + 2 * STROKE, cy - 440 + STROKE)][::-1])
        if text is not None:
            labels.draw(pen, text, cx, cy + 30, width - 5 * STROKE, cap)
        else:
            arrow(pen, cx, cy + 30, ARROW_KEYS[code_point], 420, 220)
    else:
        raise ValueError(f"no prompt for U+{code_point:04X}")
    return width


PROMPT_CODE_POINTS = sorted(set(FACE_BUTTONS) | set(PILL_BUTTONS) | set(STICK_PRESSES) | set(SHOULDERS) |
                            set(TRIGGERS) | set(DPAD) | set(STICKS) | set(KEY_NAMES) | set(ARROW_KEYS))


def make_promptfont(out_dir):
    text = Labels(DEJAVU)
    labels = Labels(DEJAVU_BOLD)
    order = [".notdef"]
    glyphs, advances, cmap = {}, {}, {}

    pen = TTGlyphPen(None)
    rounded_rect(pen, 100, 0, 500, 700, 0)
    rounded_rect(pen, 150, 50, 450, 650, 0, clockwise=False)
    glyphs[".notdef"] = pen.glyph()
    advances[".notdef"] = (600, 100)

    for code_point in range(0x20, 0x7F):
        name = f"ascii{code_point:02X}"
        pen = TTGlyphPen(None)
        recording, width = text.recording(chr(code_point))
        recording.replay(pen)
        order.append(name)
        glyphs[name] = pen.glyph()
        advances[name] = (round(width), 0)
        cmap[code_point] = name
    for code_point in PROMPT_CODE_POINTS:
        name = f"uni{code_point:04X}"
        pen = TTGlyphPen(None)
        width = draw_prompt(pen, code_point, labels)
        order.append(name)
        glyphs[name] = pen.glyph()
        advances[name] = (width, 0)
        cmap[code_point] = name

    builder = FontBuilder(UNITS, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap(cmap)
    builder.setupGlyf(glyphs)
    for name, glyph in glyphs.items():
        glyph.recalcBounds(builder.font["glyf"])
        advances[name] = (advances[name][0], getattr(glyph, "xMin", 0))
    builder.setupHorizontalMetrics(advances)
    builder.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT)
    builder.setupNameTable({"familyName": "promptfont", "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, sTypoLineGap=0, usWinAscent=ASCENT,
                     usWinDescent=DESCENT, sCapHeight=700, sxHeight=500)
    builder.setupPost()
    os.makedirs(os.path.join(out_dir, "promptfont"), exist_ok=True)
    builder.save(os.path.join(out_dir, "promptfont", "promptfont.ttf"))


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    make_chiaro(out_dir)
    shutil.copyfile(SYMBOLA, os.path.join(out_dir, "NotoEmoji-Regular.ttf"))
    make_promptfont(out_dir)


if __name__ == "__main__":
    main()
