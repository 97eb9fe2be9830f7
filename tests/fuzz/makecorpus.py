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


def palettebitmap(rows, bits, icon, rle=False, topdown=False, keep=None):
    """A bitmap of 1, 4 or 8 bits through a palette of the picture's colours
    (transparent pixels take an opaque entry of their own), in a BMP file or,
    with its mask, as an icon frame; run-length coded (RLE8 or RLE4) when
    asked. The palette is kept as short as the colours, or shorter: only its
    first keep entries, so that other indices point past it."""
    colours = []
    for row in rows:
        for (r, g, b, a) in row:
            if (r, g, b) not in colours:
                colours.append((r, g, b))
    colours = colours[:1 << bits]  # colours beyond the depth take the last index
    index = [[min(colours.index((r, g, b)) if (r, g, b) in colours else len(colours) - 1, (1 << bits) - 1)
              for (r, g, b, a) in row] for row in rows]
    order = index if topdown else list(reversed(index))
    data = b""
    if rle:
        for row in order:
            i = 0
            while i < len(row):
                n = 1
                while i + n < len(row) and row[i + n] == row[i] and n < 255:
                    n += 1
                data += bytes((n, row[i] if bits == 8 else row[i] << 4 | row[i]))
                i += n
            data += b"\0\0"
        data += b"\0\1"
    else:
        for row in order:
            bitsrow = "".join(format(v, "0%db" % bits) for v in row)
            bitsrow += "0" * (-len(bitsrow) % 32)
            data += int(bitsrow, 2).to_bytes(len(bitsrow) // 8, "big")
    colours = colours[:keep]
    palette = b"".join(bytes((b, g, r, 0)) for (r, g, b) in colours)
    height = -HEIGHT if topdown else HEIGHT
    compression = (1 if bits == 8 else 2) if rle else 0
    header = struct.pack("<IiiHHIIiiII", 40, WIDTH, height * 2 if icon else height, 1, bits, compression, len(data), 0, 0,
                         len(colours), 0)
    if icon:
        mask = b""
        for row in reversed(rows):
            bitsrow = "".join("1" if a == 0 else "0" for (r, g, b, a) in row)
            bitsrow += "0" * (-len(bitsrow) % 32)
            mask += int(bitsrow, 2).to_bytes(len(bitsrow) // 8, "big")
        return header + palette + data + mask
    offset = 14 + len(header) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + header + palette + data


def localtable(gif):
    """The same GIF with its global colour table moved into the first
    frame's descriptor."""
    flags = gif[10]
    assert flags & 0x80, "the GIF has no global colour table"
    size = 3 << ((flags & 7) + 1)
    table = gif[13:13 + size]
    rest = bytearray(gif[:10] + bytes([flags & 0x70]) + gif[11:13] + gif[13 + size:])
    at = 13
    while rest[at] == 0x21:  # extensions: label, then sub-blocks up to an empty one
        at += 2
        while rest[at]:
            at += 1 + rest[at]
        at += 1
    assert rest[at] == 0x2C
    rest[at + 9] |= 0x80 | (flags & 7)
    return bytes(rest[:at + 10]) + table + bytes(rest[at + 10:])


def os2header(bmp):
    """A 24-bit BMP with its 40-byte header grown to OS/2 2.x's 64 bytes."""
    assert struct.unpack_from("<I", bmp, 14)[0] == 40
    grown = bmp[:14] + struct.pack("<I", 64) + bmp[18:54] + bytes(24) + bmp[54:]
    offset = struct.unpack_from("<I", bmp, 10)[0] + 24
    return grown[:2] + struct.pack("<I", len(grown)) + grown[6:10] + struct.pack("<I", offset) + grown[14:]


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
    ("gif_interlaced.gif", ["-interlace", "GIF"], "GIF"),
    ("gif_small_frame.gif", ["-crop", "5x3+2+1"], "GIF"),
    ("jpeg_cmyk.jpg", ["-background", "white", "-flatten", "-colorspace", "CMYK"], "JPEG"),
    ("tiff_rgba.tif", ["-compress", "None"], "TIFF"),
    ("tiff_lzw.tif", ["-compress", "LZW"], "TIFF"),
    ("tiff_grey.tif", ["-colorspace", "Gray", "-alpha", "off"], "TIFF"),
    ("tiff_palette.tif", ["-alpha", "off", "-type", "Palette"], "TIFF"),
    ("tiff_bilevel.tif", ["-alpha", "off", "-monochrome", "-compress", "Group4"], "TIFF"),
    ("webp_lossy.webp", ["-quality", "80"], "WEBP"),
    ("webp_lossless.webp", ["-define", "webp:lossless=true"], "WEBP"),
    ("pnm_p1.pbm", ["-alpha", "off", "-monochrome", "-compress", "None"], "PBM"),
    ("pnm_p4.pbm", ["-alpha", "off", "-monochrome"], "PBM"),
    ("pnm_p2.pgm", ["-colorspace", "Gray", "-alpha", "off", "-compress", "None"], "PGM"),
    ("pnm_p3.ppm", ["-alpha", "off", "-compress", "None"], "PPM"),
    ("bmp_os2_1x.bmp", ["-alpha", "off", "-type", "Palette"], "BMP2"),
    ("bmp_rgb565.bmp", ["-alpha", "off", "-define", "bmp:subtype=RGB565"], "BMP"),
    ("bmp_24bit.bmp", ["-alpha", "off", "-type", "TrueColor"], "BMP3"),
    ("bmp_32bit.bmp", ["-type", "TrueColorAlpha"], "BMP"),
    ("bmp_8bit_palette.bmp", ["-alpha", "off", "-type", "Palette"], "BMP3"),
    ("bmp_rle8.bmp", ["-alpha", "off", "-type", "Palette", "-compress", "RLE"], "BMP3"),
    ("tga_rle.tga", ["-compress", "RLE"], "TGA"),
    ("tga_plain.tga", ["-compress", "None"], "TGA"),
    ("psd_rgba.psd", [], "PSD"),
    ("psd_raw.psd", ["-compress", "None"], "PSD"),
    ("psd_grey.psd", ["-colorspace", "Gray"], "PSD"),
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
    for bits in (1, 4, 8):
        writeico(os.path.join(decode, f"ico_{bits}bit.ico"), [(WIDTH, HEIGHT, bits, palettebitmap(rows, bits, True))])
    for name, bits, rle, topdown, keep in (("bmp_4bit", 4, False, False, None), ("bmp_rle4", 4, True, False, None),
                                           ("bmp_1bit_topdown", 1, False, True, None),
                                           ("bmp_index_past_palette", 8, False, False, 2)):
        with open(os.path.join(decode, name + ".bmp"), "wb") as f:
            f.write(palettebitmap(rows, bits, False, rle, topdown, keep))
    with open(os.path.join(decode, "gif_small_frame.gif"), "rb") as f:
        gif = f.read()
    with open(os.path.join(decode, "gif_local_table.gif"), "wb") as f:
        f.write(localtable(gif))
    with open(os.path.join(decode, "bmp_24bit.bmp"), "rb") as f:
        bmp = f.read()
    with open(os.path.join(decode, "bmp_os2_2x.bmp"), "wb") as f:
        f.write(os2header(bmp))
    with tempfile.TemporaryDirectory() as tmp:
        # An animation of two frames: the first is the picture.
        base, flipped = os.path.join(tmp, "base.pam"), os.path.join(tmp, "flipped.pam")
        writepam(base, rows)
        writepam(flipped, [list(reversed(row)) for row in rows])
        subprocess.run(["convert", base, flipped, "-strip", "-define", "webp:lossless=true",
                        "WEBP:" + os.path.join(decode, "webp_animated.webp")], check=True)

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
