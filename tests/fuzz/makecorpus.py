#!/usr/bin/env python3
"""Makes the fuzzers' seed corpus: one small two-view picture in every format
and variant the codec reads, written by ImageMagick (or, for icons, put
together here), into corpus/decode; and the same pictures behind a few
settings prefixes (see fuzz_convert.cpp) into corpus/convert.

Run from anywhere: python3 tests/fuzz/makecorpus.py (needs ImageMagick's
convert). It replaces both folders' contents."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 8, 5  # front view: the left 4 columns, rear view: the right 4


def basepixels():
    """RGBA rows: a few colours, a transparent corner and a half-transparent
    pixel, so that alpha and the palette both matter."""
    colours = [(200, 30, 30, 255), (30, 160, 60, 255), (40, 60, 200, 255), (240, 200, 20, 255)]
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            if (x, y) in ((0, 0), (7, 0), (3, 4)):
                row.append((0, 0, 0, 0))
            elif (x, y) == (5, 2):
                row.append((250, 250, 250, 20))
            else:
                row.append(colours[(x // 2 + y) % len(colours)])
        rows.append(row)
    return rows


def manycolours():
    """32 x 16, every pixel its own colour: more than the 255 the conversion
    keeps, so the reduction has to merge colours."""
    return [[(x * 8, y * 16, (x * 16 + y) % 256, 255 if x % 16 else 0) for x in range(32)] for y in range(16)]


def writepam(path, rows):
    with open(path, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (len(rows[0]), len(rows)))
        for row in rows:
            for px in row:
                f.write(bytes(px))


def bmpframe(rows):
    """A 32-bit bitmap as an icon stores it: header with the height doubled,
    rows bottom-up in BGRA, then the AND mask (all clear)."""
    header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    maskrow = (WIDTH + 31) // 32 * 4
    return header + pixels + bytes(maskrow * HEIGHT)


def writeico(path, frames):
    """An icon file holding the given frames, each (width, height, bits, data)."""
    out = struct.pack("<HHH", 0, 1, len(frames))
    offset = 6 + 16 * len(frames)
    body = b""
    for w, h, bits, data in frames:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, bits, len(data), offset + len(body))
        body += data
    with open(path, "wb") as f:
        f.write(out + body)


# Output name, then ImageMagick arguments after the input and before the output.
VARIANTS = [
    ("png_rgba.png", [], "PNG32"),
    ("png_palette_trns.png", [], "PNG8"),
    ("png_grey.png", ["-colorspace", "Gray", "-alpha", "off", "-define", "png:color-type=0"], "PNG"),
    ("png_grey_alpha.png", ["-colorspace", "Gray", "-define", "png:color-type=4"], "PNG"),
    ("png_grey_1bit.png", ["-alpha", "off", "-monochrome", "-define", "png:bit-depth=1"], "PNG"),
    ("png_rgb.png", ["-alpha", "off"], "PNG24"),
    ("png_16bit.png", ["-depth", "16"], "PNG64"),
    ("png_interlaced.png", ["-interlace", "PNG"], "PNG32"),
    ("jpeg_baseline.jpg", ["-background", "white", "-flatten", "-quality", "90"], "JPEG"),
    ("jpeg_progressive.jpg", ["-background", "white", "-flatten", "-interlace", "JPEG"], "JPEG"),
    ("jpeg_grey.jpg", ["-background", "white", "-flatten", "-colorspace", "Gray"], "JPEG"),
    ("jpeg_subsampled.jpg", ["-background", "white", "-flatten", "-sampling-factor", "2x2"], "JPEG"),
    ("gif_transparent.gif", [], "GIF"),
    ("bmp_24bit.bmp", ["-alpha", "off", "-type", "TrueColor"], "BMP3"),
    ("bmp_32bit.bmp", ["-type", "TrueColorAlpha"], "BMP"),
    ("bmp_8bit_palette.bmp", ["-alpha", "off", "-type", "Palette"], "BMP3"),
    ("bmp_rle8.bmp", ["-alpha", "off", "-type", "Palette", "-compress", "RLE"], "BMP3"),
    ("tga_rle.tga", ["-compress", "RLE"], "TGA"),
    ("tga_plain.tga", ["-compress", "None"], "TGA"),
    ("psd_rgba.psd", [], "PSD"),
    ("pnm_p6.ppm", ["-alpha", "off"], "PPM"),
    ("pnm_p6_16bit.ppm", ["-alpha", "off", "-depth", "16"], "PPM"),
    ("pnm_p5.pgm", ["-colorspace", "Gray", "-alpha", "off"], "PGM"),
]

# The picture of many colours, in a few formats.
MANYCOLOURS = [
    ("many_png.png", [], "PNG32"),
    ("many_jpeg.jpg", ["-background", "white", "-flatten", "-quality", "75"], "JPEG"),
    ("many_gif.gif", [], "GIF"),
]

# Settings prefixes for the conversion: flags (removehide, an older model at
# the path), then w1, d1, d2.
SETTINGS = [
    (0, 4, 2, 3),
    (3, 4, 3, 2),
    (1, -4, 1, 0),
]


def main():
    decode = os.path.join(HERE, "corpus", "decode")
    convert = os.path.join(HERE, "corpus", "convert")
    for d in (decode, convert):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    rows = basepixels()
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "base.pam")
        writepam(base, rows)
        for name, args, coder in VARIANTS:
            out = os.path.join(decode, name)
            subprocess.run(["convert", base, *args, "-strip", f"{coder}:{out}"], check=True)
        png = open(os.path.join(decode, "png_rgba.png"), "rb").read()
        many = os.path.join(tmp, "many.pam")
        writepam(many, manycolours())
        for name, args, coder in MANYCOLOURS:
            subprocess.run(["convert", many, *args, "-strip", f"{coder}:{os.path.join(decode, name)}"], check=True)
    writeico(os.path.join(decode, "ico_bmp32.ico"), [(WIDTH, HEIGHT, 32, bmpframe(rows))])
    writeico(os.path.join(decode, "ico_png.ico"), [(WIDTH, HEIGHT, 32, png)])
    writeico(os.path.join(decode, "ico_both.ico"), [(WIDTH, HEIGHT, 32, bmpframe(rows)), (WIDTH, HEIGHT, 32, png)])

    names = sorted(os.listdir(decode))
    for i, name in enumerate(names):
        picture = open(os.path.join(decode, name), "rb").read()
        # Every picture with the plain settings, and the others in turn.
        for k in sorted({0, 1 + i % (len(SETTINGS) - 1)}):
            flags, w1, d1, d2 = SETTINGS[k]
            prefix = struct.pack("<Bhhh", flags, w1, d1, d2)
            stem = os.path.splitext(name)[0]
            with open(os.path.join(convert, f"{stem}_s{k}"), "wb") as f:
                f.write(prefix + picture)
    total = sum(os.path.getsize(os.path.join(d, n)) for d in (decode, convert) for n in os.listdir(d))
    print(f"{len(names)} pictures, {len(os.listdir(convert))} conversion seeds, {total} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
