#!/usr/bin/env python3
"""Draws the demo's small textures (flat shapes, no external art) into
Assets/Res/Textures. Run again after changing a shape; the PNGs are checked in.

    python3 content/demo/tools/make_art.py [--variant v2] [OUT_FOLDER]
"""
import math
import os
import struct
import sys
import zlib


def png_bytes(width, height, pixels):
    """pixels: rows top to bottom of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def canvas(w, h, fill=(0, 0, 0, 0)):
    return [[fill for _ in range(w)] for _ in range(h)]


def rect(img, x0, y0, x1, y1, colour):
    for y in range(max(0, y0), min(len(img), y1)):
        for x in range(max(0, x0), min(len(img[0]), x1)):
            img[y][x] = colour


def disc(img, cx, cy, radius, colour):
    for y in range(len(img)):
        for x in range(len(img[0])):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if d <= radius:
                img[y][x] = colour
            elif d <= radius + 1:  # one pixel of soft edge
                a = int(colour[3] * (radius + 1 - d))
                if a > img[y][x][3]:
                    img[y][x] = colour[:3] + (a,)


def rounded_panel(w, h, radius, colour, edge):
    img = canvas(w, h)
    for y in range(h):
        for x in range(w):
            dx = max(radius - x - 0.5, x + 0.5 - (w - radius), 0)
            dy = max(radius - y - 0.5, y + 0.5 - (h - radius), 0)
            d = math.hypot(dx, dy)
            if d <= radius - 3:
                img[y][x] = colour
            elif d <= radius:
                img[y][x] = edge
    return img


def floor(w, h, a, b):
    img = canvas(w, h)
    for y in range(h):
        for x in range(w):
            img[y][x] = a if ((x // 16) + (y // 16)) % 2 == 0 else b
    return img


def sofa(colour):
    img = canvas(96, 64)
    rect(img, 8, 16, 88, 44, colour)
    darker = tuple(int(c * 0.75) for c in colour[:3]) + (255,)
    rect(img, 0, 24, 12, 56, darker)
    rect(img, 84, 24, 96, 56, darker)
    rect(img, 8, 40, 88, 56, darker)
    rect(img, 12, 56, 18, 64, (70, 50, 40, 255))
    rect(img, 78, 56, 84, 64, (70, 50, 40, 255))
    return img


def plant():
    img = canvas(48, 64)
    rect(img, 14, 44, 34, 64, (170, 90, 60, 255))
    for cx, cy, r in ((24, 22, 12), (14, 32, 9), (34, 32, 9), (24, 10, 8)):
        disc(img, cx, cy, r, (70, 160, 80, 255))
    return img


def character(colour):
    img = canvas(48, 80)
    disc(img, 24, 16, 12, (245, 210, 180, 255))
    rect(img, 12, 30, 36, 62, colour)
    rect(img, 14, 62, 22, 80, (60, 60, 90, 255))
    rect(img, 26, 62, 34, 80, (60, 60, 90, 255))
    return img


def icon(colour):
    img = canvas(64, 64)
    disc(img, 32, 32, 26, colour)
    disc(img, 24, 24, 7, (255, 255, 255, 200))
    return img


def main():
    args = sys.argv[1:]
    variant = "v1"
    if args[:1] == ["--variant"]:
        variant = args[1]
        args = args[2:]
    here = os.path.dirname(os.path.abspath(__file__))
    out = args[0] if args else os.path.join(here, "..", "Assets", "Res", "Textures")
    os.makedirs(out, exist_ok=True)
    # The newer content version repaints the sofa and the wallpaper, so an
    # update shows on screen.
    sofa_colour = (200, 80, 90, 255) if variant == "v1" else (70, 120, 210, 255)
    wall = ((236, 222, 200, 255), (226, 210, 186, 255)) if variant == "v1" else ((200, 230, 214, 255), (186, 218, 200, 255))
    textures = {
        "room_floor.png": (128, 128, floor(128, 128, *wall)),
        "sofa.png": (96, 64, sofa(sofa_colour)),
        "plant.png": (48, 64, plant()),
        "resident.png": (48, 80, character((90, 140, 220, 255))),
        "button.png": (96, 48, rounded_panel(96, 48, 16, (255, 196, 90, 255), (200, 140, 50, 255))),
        "panel.png": (64, 64, rounded_panel(64, 64, 20, (250, 246, 238, 255), (190, 170, 140, 255))),
        "item_icon.png": (64, 64, icon((120, 190, 120, 255))),
    }
    for name, (w, h, img) in textures.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(png_bytes(w, h, img))
    print("[make_art] wrote %d textures (%s) to %s" % (len(textures), variant, os.path.normpath(out)))


if __name__ == "__main__":
    main()
