// Every format and variant the codec reads, each from a small fixture, to
// what the format's own rules (or its reference library) give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstring>
#include <string>

#include "libpictures.h"
#include "pictures.h"
#include "platform/image.h"

using platform::decodeimage;
using platform::decodeimagesize;
using platform::imageerror;
using platform::rgbaimage;
using namespace testpictures;

namespace {

// One row of a table test: the encoded file, and the size and RGBA pixels it must decode to.
struct decodecase {
    std::string name;
    bytes file{};
    int width;
    int height;
    bytes expected{};
};

// The marker for success contains none of the expected messages, so a file that decodes by mistake
// fails its substring check.
std::string failure(const bytes& data) {
    try {
        decodeimage(data);
    } catch (const imageerror& e) {
        return e.what();
    }
    return "(decoded)";
}

void checkcases(const std::vector<decodecase>& cases) {
    for (const decodecase& c : cases) {
        SCOPED_TRACE(c.name);
        rgbaimage img;
        // A throw ends the whole function, so the cases after it are not run; the EXPECT checks
        // below let the loop go on.
        ASSERT_NO_THROW(img = decodeimage(c.file));
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        EXPECT_EQ(img.pixels, c.expected);
        // The size read from the header alone must agree with the full decode, so each case tests
        // both entry points.
        const platform::imagesize size = decodeimagesize(c.file);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }
// Takes the first part by value and appends to that copy, so shared constants such as redentry can
// be passed freely.
bytes concat(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Colours used below, as RGBA.
const bytes red = {255, 0, 0, 255}, blue = {0, 0, 255, 255}, green = {0, 255, 0, 255}, black = {0, 0, 0, 255},
            white = {255, 255, 255, 255}, clear = {0, 0, 0, 0};
// Joins whole pixels, or other short byte groups, in the order they are listed.
bytes px(std::initializer_list<bytes> list) {
    bytes out{};
    for (const bytes& p : list) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// --- BMP ------------------------------------------------------------------------

struct bmpspec {
    // Selects the layout bmp() writes: 12 gives 16-bit sizes and nothing after the bit count, and
    // 52 or more puts the masks inside the header.
    std::uint32_t headersize = 40;  // 12 (OS/2 1.x), 40, 64 (OS/2 2.x), 108, 124
    std::int32_t width = 1;
    std::int32_t height = 1;  // negative: top-down
    unsigned bitcount = 24;
    // 0 is raw, 1 is RLE8, 2 is RLE4, 3 is bit fields and 4 is JPEG.
    std::uint32_t compression = 0;
    // Number of palette entries; 0 stands for the full count of the bit depth, such as 2 for
    // 1-bit.
    std::uint32_t used = 0;
    bytes palette{};  // as stored: 4 bytes an entry, 3 after a 12-byte header
    // Red, green, blue, alpha. They reach the file only with a header of 52 bytes or more, or with
    // masksafter.
    std::array<std::uint32_t, 4> masks{};
    bool masksafter = false;  // BI_BITFIELDS masks after a 40-byte header
    bytes pixels{};             // as stored
};

// Serialises the spec without checking it, so tests can describe files that contradict themselves.
// The info header, masks and palette are built first, because the file header needs their total
// length.
bytes bmp(const bmpspec& s) {
    bytes header{};
    put32le(header, s.headersize);
    if (s.headersize == 12) {
        put16le(header, static_cast<unsigned>(s.width));
        put16le(header, static_cast<unsigned>(s.height));
        put16le(header, 1);
        put16le(header, s.bitcount);
    } else {
        put32le(header, static_cast<std::uint32_t>(s.width));
        put32le(header, static_cast<std::uint32_t>(s.height));
        put16le(header, 1);
        put16le(header, s.bitcount);
        put32le(header, s.compression);
        put32le(header, static_cast<std::uint32_t>(s.pixels.size()));
        // Horizontal and vertical resolution in pixels per metre.
        put32le(header, 2835);
        put32le(header, 2835);
        put32le(header, s.used);
        put32le(header, 0);
        if (s.headersize >= 52)
            for (std::uint32_t m : s.masks) put32le(header, m);
        // Zero-fills the fields of longer headers that have no member in the spec: after the masks
        // 56 bytes are written, so a 124-byte header gets 68 more.
        header.resize(s.headersize, 0);
    }
    // These three lie outside the declared 40 bytes, between header and palette, and there is no
    // alpha mask among them.
    if (s.masksafter)
        for (int c = 0; c < 3; ++c) put32le(header, s.masks[c]);
    header.insert(header.end(), s.palette.begin(), s.palette.end());
    bytes out = {'B', 'M'};
    put32le(out, static_cast<std::uint32_t>(14 + header.size() + s.pixels.size()));
    put32le(out, 0);
    // Where the pixels start: the 14-byte file header plus everything gathered above, palette and
    // masks included.
    put32le(out, static_cast<std::uint32_t>(14 + header.size()));
    return concat(concat(out, header), s.pixels);
}

// Palette entries blue, green, red, unused.
const bytes redentry = {0, 0, 255, 0}, blueentry = {255, 0, 0, 0}, greenentry = {0, 255, 0, 0};

std::vector<decodecase> bmpcases() {
    std::vector<decodecase> cases;
    {
        // Rows bottom-up, each padded to 4 bytes.
        bmpspec s{.width = 3, .height = 2, .bitcount = 1, .palette = concat(redentry, blueentry),
                  .pixels = {0b10100000, 0, 0, 0, 0b01100000, 0, 0, 0}};
        // The first stored byte, bits 101, is the bottom row: blue, red, blue. The second, 011, is
        // the top one: red, blue, blue.
        cases.push_back({"1-bit", bmp(s), 3, 2, px({red, blue, blue, blue, red, blue})});
    }
    {
        bmpspec s{.width = 3, .height = 1, .bitcount = 4, .used = 2, .palette = concat(redentry, blueentry),
                  .pixels = {0x10, 0x20, 0, 0}};
        // The nibbles are 1, 0, 2, high one first, and the palette holds just entries 0 and 1.
        cases.push_back({"4-bit, an index past a short palette is black", bmp(s), 3, 1, px({blue, red, black})});
    }
    {
        bmpspec s{.width = 1, .height = -2, .bitcount = 8, .used = 3,
                  .palette = concat(concat(redentry, blueentry), greenentry), .pixels = {2, 0, 0, 0, 0, 0, 0, 0}};
        // With a negative height the first stored row is the top one, so index 2, green, comes
        // first.
        cases.push_back({"8-bit top-down", bmp(s), 1, 2, px({green, red})});
    }
    {
        bmpspec s{.width = 3, .height = 1, .bitcount = 16, .pixels = {0x00, 0x7c, 0xe0, 0x03, 0x10, 0x00, 0, 0}};
        // The pixels are little-endian 0x7c00, 0x03e0 and 0x0010. The last has blue 16 of 31, and
        // 16 * 255 / 31 = 131.6 gives 132.
        cases.push_back({"16-bit 5-5-5", bmp(s), 3, 1, px({red, green, {0, 0, 132, 255}})});
    }
    {
        bmpspec s{.width = 2, .height = 1, .bitcount = 16, .compression = 3, .masks = {0xf800, 0x07e0, 0x001f, 0},
                  .masksafter = true, .pixels = {0xe0, 0x07, 0x21, 0x08}};
        // 0x0821 has 1 in each field. One step is 255 / 31 = 8.2 for red and blue, and 255 / 63 =
        // 4.05 for the six bits of green, hence 8, 4, 8.
        cases.push_back({"16-bit bit fields 5-6-5", bmp(s), 2, 1, px({green, {8, 4, 8, 255}})});
    }
    {
        bmpspec s{.width = 2, .height = 1, .bitcount = 24, .pixels = {1, 2, 3, 4, 5, 6, 0, 0}};
        cases.push_back({"24-bit", bmp(s), 2, 1, {3, 2, 1, 255, 6, 5, 4, 255}});
    }
    {
        bmpspec s{.width = 2, .height = 1, .bitcount = 32, .pixels = {1, 2, 3, 0, 4, 5, 6, 128}};
        // One non-zero alpha is enough for the fourth byte to count as alpha, so the 0 of the
        // first pixel is kept.
        cases.push_back({"32-bit with alpha", bmp(s), 2, 1, {3, 2, 1, 0, 6, 5, 4, 128}});
        s.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
        // With no alpha set anywhere the byte is taken as unused; otherwise the picture would be
        // invisible.
        cases.push_back({"32-bit whose alpha is all 0 is opaque", bmp(s), 2, 1, {3, 2, 1, 255, 6, 5, 4, 255}});
    }
    {
        bmpspec s{.headersize = 124, .width = 1, .height = 1, .bitcount = 32, .compression = 3,
                  .masks = {0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000}, .pixels = {9, 8, 7, 6}};
        // The masks put red in the lowest byte, so the stored order already is RGBA and no swap
        // may happen.
        cases.push_back({"32-bit bit fields, version 5 header", bmp(s), 1, 1, {9, 8, 7, 6}});
    }
    {
        // Bottom row: a run, end of line; middle: a delta over one pixel, an
        // absolute run of three (padded), end of line; top: a run, end.
        bmpspec s{.width = 4, .height = 3, .bitcount = 8, .compression = 1, .used = 3,
                  .palette = concat(concat(redentry, blueentry), greenentry),
                  .pixels = {2, 1, 0, 0, 0, 2, 1, 0, 0, 3, 1, 2, 1, 0, 0, 0, 4, 2, 0, 1}};
        // The delta 0, 2, 1, 0 moves one pixel right and no row up, which leaves the first pixel
        // of the middle row clear. The bottom row ends after two pixels, so its other two stay
        // clear.
        cases.push_back({"RLE8, what the runs skip is transparent", bmp(s), 4, 3,
                         px({green, green, green, green, clear, blue, green, blue, blue, blue, clear, clear})});
    }
    {
        bmpspec s{.width = 5, .height = 2, .bitcount = 4, .compression = 2, .used = 3,
                  .palette = concat(concat(redentry, blueentry), greenentry),
                  .pixels = {5, 0x12, 0, 0, 0, 3, 0x21, 0x20, 0, 1}};
        // A run alternates the two nibbles: 5 times 0x12 is 1, 2, 1, 2, 1. The absolute run of
        // three takes 1, 2 nibbles of 0x20 as 2 and filler, and its two bytes need no further
        // padding.
        cases.push_back({"RLE4", bmp(s), 5, 2, px({green, blue, green, clear, clear, blue, green, blue, green, blue})});
    }
    {
        // 16 entries of three bytes: the last one must be read too.
        bytes palette{};
        // Stored as blue, green, red, so entry i reads back as red i * 16, green 0, blue i.
        for (int i = 0; i < 16; ++i) palette.insert(palette.end(), {static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(i * 16)});
        bmpspec s{.headersize = 12, .width = 2, .height = 1, .bitcount = 4, .palette = palette, .pixels = {0xf1, 0, 0, 0}};
        // 0xf1 picks entry 15, which is (240, 0, 15), then entry 1, which is (16, 0, 1).
        cases.push_back({"OS/2 1.x header", bmp(s), 2, 1, {240, 0, 15, 255, 16, 0, 1, 255}});
    }
    {
        bmpspec s{.headersize = 64, .width = 1, .height = 1, .bitcount = 24, .pixels = {1, 2, 3, 0}};
        cases.push_back({"OS/2 2.x header", bmp(s), 1, 1, {3, 2, 1, 255}});
    }
    return cases;
}

TEST(Formats, Bmp) { checkcases(bmpcases()); }

TEST(Formats, BmpRefusals) {
    // Too short for its pixels: refused before they are allocated.
    bmpspec big{.width = 8000, .height = 8000, .bitcount = 24, .pixels = bytes(100, 0)};
    EXPECT_THAT(failure(bmp(big)), testing::HasSubstr("cut short"));
    // One run of two pixels and an end of line, then nothing: the second row and the end marker
    // are missing.
    bmpspec rle{.width = 4, .height = 2, .bitcount = 8, .compression = 1, .used = 1, .palette = redentry,
                .pixels = {2, 0, 0, 0}};
    EXPECT_THAT(failure(bmp(rle)), testing::HasSubstr("run-length data ends early"));
    bmpspec jpeg{.width = 1, .height = 1, .bitcount = 24, .compression = 4, .pixels = bytes(4, 0)};
    EXPECT_THAT(failure(bmp(jpeg)), testing::HasSubstr("not supported"));
    bmpspec zero{.width = 0, .height = 1, .bitcount = 24};
    EXPECT_THAT(failure(bmp(zero)), testing::HasSubstr("no pixels"));
}

// --- ICO --------------------------------------------------------------------------

// An icon of one bitmap frame: 40-byte header (height doubled), palette,
// colour rows and mask rows as stored.
bytes icon(int width, int height, unsigned bitcount, const bytes& palette, const bytes& rows, const bytes& mask) {
    // Unlike ico() in the PNG-era tests, takes the palette and mask explicitly, so each depth can
    // be tried with a real mask or with none.
    bytes frame{};
    put32le(frame, 40);
    put32le(frame, static_cast<std::uint32_t>(width));
    put32le(frame, static_cast<std::uint32_t>(height * 2));
    put16le(frame, 1);
    put16le(frame, bitcount);
    put32le(frame, 0);
    put32le(frame, 0);
    put32le(frame, 0);
    put32le(frame, 0);
    // Entries take 4 bytes, so two colours give 2, and an empty palette gives 0.
    put32le(frame, static_cast<std::uint32_t>(palette.size() / 4));
    put32le(frame, 0);
    frame = concat(concat(concat(frame, palette), rows), mask);
    bytes out{};
    put16le(out, 0);
    put16le(out, 1);
    put16le(out, 1);
    out.insert(out.end(), {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height), 0, 0});
    put16le(out, 1);
    put16le(out, bitcount);
    put32le(out, static_cast<std::uint32_t>(frame.size()));
    // The only frame starts right after the 6-byte header and one 16-byte directory entry.
    put32le(out, 22);
    return concat(out, frame);
}

TEST(Formats, IcoFramesOfEveryDepth) {
    // 2 x 2; mask rows bottom-up, a set bit is transparent: the bottom-right
    // pixel and the top-left one.
    const bytes mask = {0b01000000, 0, 0, 0, 0b10000000, 0, 0, 0};
    const bytes twocolours = concat(redentry, blueentry);
    // In the palette cases the colour rows set the same pixels as the mask, so the hidden pixels
    // are blue and the visible ones red. Masked pixels keep their colour and lose just their
    // alpha, hence (0, 0, 255, 0) and not all zeros.
    checkcases({
        {"1-bit", icon(2, 2, 1, twocolours, {0b01000000, 0, 0, 0, 0b10000000, 0, 0, 0}, mask), 2, 2,
         px({{0, 0, 255, 0}, red, red, {0, 0, 255, 0}})},
        {"4-bit", icon(2, 2, 4, twocolours, {0x01, 0, 0, 0, 0x10, 0, 0, 0}, mask), 2, 2,
         px({{0, 0, 255, 0}, red, red, {0, 0, 255, 0}})},
        {"8-bit", icon(2, 2, 8, twocolours, {0, 1, 0, 0, 1, 0, 0, 0}, mask), 2, 2,
         px({{0, 0, 255, 0}, red, red, {0, 0, 255, 0}})},
        {"24-bit", icon(2, 2, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}, mask), 2, 2,
         {9, 8, 7, 0, 12, 11, 10, 255, 3, 2, 1, 255, 6, 5, 4, 0}},
        {"32-bit whose alpha is all 0 takes the mask", icon(2, 2, 32, {}, px({{50, 50, 50, 0}, {50, 50, 50, 0}, {50, 50, 50, 0}, {50, 50, 50, 0}}), mask), 2, 2,
         {50, 50, 50, 0, 50, 50, 50, 255, 50, 50, 50, 255, 50, 50, 50, 0}},
    });
    // The colour rows are complete here; the missing mask alone must be enough for a refusal.
    EXPECT_THAT(failure(icon(2, 2, 4, twocolours, {0x01, 0, 0, 0, 0x10, 0, 0, 0}, {})), testing::HasSubstr("mask"));
}

// --- Netpbm ---------------------------------------------------------------------------

TEST(Formats, Netpbm) {
    bytes p4 = text("P4\n10 2\n");
    // Ten pixels take two bytes a row, and the last six bits are padding. A set bit is black, so
    // the first row is black at pixels 0 and 9.
    p4.insert(p4.end(), {0b10000000, 0b01000000, 0b01000000, 0b10000000});
    bytes p5 = text("P5 2 1 1000\n");
    // Two big-endian samples, 500 and 1000 of 1000; the first scales to 127.5 and rounds up to
    // 128.
    p5.insert(p5.end(), {0x01, 0xf4, 0x03, 0xe8});
    const bytes g = {128, 128, 128, 255};
    checkcases({
        {"P1, digits without blanks", text("P1\n# a comment\n3 2\n1 0 1\n011\n"), 3, 2,
         px({black, white, black, white, black, black})},
        {"P2, scaled", text("P2 3 1 4 0 2 4"), 3, 1, px({black, g, white})},
        {"P3", text("P3\n1 1\n255\n10 20 30\n"), 1, 1, {10, 20, 30, 255}},
        {"P4, rows padded to bytes", p4, 10, 2,
         px({black, white, white, white, white, white, white, white, white, black, //
             white, black, white, white, white, white, white, white, black, white})},
        {"P5, 16-bit samples, scaled", p5, 2, 1, px({g, white})},
    });
    // The header is valid and within the pixel limit, but only three sample bytes follow.
    EXPECT_THAT(failure(text("P6 8000 8000 255\n\1\2\3")), testing::HasSubstr("ends early"));
    // Six samples are needed and the sixth is a letter.
    EXPECT_THAT(failure(text("P3 2 1 255 1 2 3 4 5 x")), testing::HasSubstr("no sample"));
    EXPECT_THAT(failure(text("P1 2 1 1 2")), testing::HasSubstr("not 0 or 1"));
}

// --- GIF ------------------------------------------------------------------------------

TEST(Formats, GifFirstFrameOnTheLogicalScreen) {
    // A 2 x 1 frame at (1, 1) of a 3 x 2 screen; global colours red, blue,
    // green and white; the background is green.
    gifspec s{.screenwidth = 3, .screenheight = 2, .globalpalette = {255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 255},
              .background = 2, .left = 1, .top = 1, .width = 2, .height = 1, .indices = {0, 1}};
    gifspec transparent = s;
    // Index 1 is blue, so the second pixel of the frame becomes clear, and so does the area the
    // background colour would otherwise fill.
    transparent.transparent = 1;
    gifspec local = s;
    // The same indices with red and blue swapped; the background still comes from the global
    // table.
    local.localpalette = {0, 0, 255, 255, 0, 0};
    // Ten rows put at least one row in each of the four passes: 0 and 8, then 4, then 2 and 6,
    // then the odd ones. The indices are in display order, so the expected column follows them
    // directly.
    gifspec interlaced{.screenwidth = 1, .screenheight = 10, .globalpalette = {255, 0, 0, 0, 0, 255}, .width = 1,
                       .height = 10, .interlaced = true, .indices = {0, 1, 1, 0, 0, 0, 1, 1, 1, 0}};
    checkcases({
        {"the background outside the frame", writegif(s), 3, 2, px({green, green, green, green, red, blue})},
        {"a transparent frame leaves the outside transparent", writegif(transparent), 3, 2,
         px({clear, clear, clear, clear, red, clear})},
        {"a local colour table", writegif(local), 3, 2, px({green, green, green, green, blue, red})},
        {"interlaced rows", writegif(interlaced), 1, 10, px({red, blue, blue, red, red, red, blue, blue, blue, red})},
    });
}

// --- JPEG -----------------------------------------------------------------------------

jpegspec gradient(int components) {
    // 19 x 13 is a multiple of neither 8 nor 16, so the blocks at the right and bottom edges are
    // only partly used.
    jpegspec s{.width = 19, .height = 13, .components = components};
    for (int i = 0; i < s.width * s.height * components; ++i) s.samples.push_back(static_cast<std::uint8_t>(i * 7 % 251));
    return s;
}

TEST(Formats, JpegIsWhatLibjpegGives) {
    jpegspec progressive = gradient(3), subsampled = gradient(3);
    progressive.progressive = true;
    subsampled.subsampled = true;
    for (const auto& [name, spec] : {std::pair{"baseline", gradient(3)}, std::pair{"progressive", progressive},
                                     std::pair{"4:2:0", subsampled}, std::pair{"grey", gradient(1)}}) {
        SCOPED_TRACE(name);
        const bytes file = writejpeglib(spec);
        const rgbaimage reference = decodejpeglib(file);
        const rgbaimage img = decodeimage(file);
        EXPECT_EQ(img.width, 19);
        EXPECT_EQ(img.height, 13);
        // Compared exactly and not within a tolerance: although JPEG is lossy, decoding one file
        // must give the same values as libjpeg.
        EXPECT_EQ(img.pixels, reference.pixels);
    }
}

TEST(Formats, JpegCmyk) {
    // Flat inks: cyan and half black. Photoshop's files (with the Adobe
    // segment) store 255 for no ink, others 0.
    auto flat = [](bool adobe) {
        jpegspec s{.width = 16, .height = 16, .components = 4, .quality = 100, .adobe = adobe};
        // Both lists mean full cyan, no magenta or yellow and about half black; one is the other
        // subtracted from 255. Red is 0, and green and blue are 255 * 128 / 255 = 128.
        const bytes inks = adobe ? bytes{0, 255, 255, 128} : bytes{255, 0, 0, 127};
        for (int i = 0; i < 256; ++i) s.samples.insert(s.samples.end(), inks.begin(), inks.end());
        return writejpeglib(s);
    };
    for (bool adobe : {true, false}) {
        SCOPED_TRACE(adobe ? "Adobe" : "plain");
        // Reading either file with the other's convention would give clearly different colours, so
        // the segment has to be taken into account.
        const rgbaimage img = decodeimage(flat(adobe));
        for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
            ASSERT_NEAR(img.pixels[i], 0, 2);
            ASSERT_NEAR(img.pixels[i + 1], 128, 2);
            ASSERT_NEAR(img.pixels[i + 2], 128, 2);
            ASSERT_EQ(img.pixels[i + 3], 255);
        }
    }
}

// --- TIFF ------------------------------------------------------------------------------

TEST(Formats, TiffFirstPage) {
    const bytes rgb = {1, 2, 3, 250, 251, 252};
    tiffpage plain{.width = 2, .height = 1, .samples = rgb};
    tiffpage lzw = plain;
    // Same samples as plain, so the expected pixels are the same; just the coding differs.
    lzw.compression = COMPRESSION_LZW;
    // The second pixel has alpha 0 and is expected as four zeros: its stored colour 40, 50, 60
    // does not survive.
    tiffpage alpha{.width = 2, .height = 1, .samplesperpixel = 4, .extrasample = EXTRASAMPLE_UNASSALPHA,
                   .samples = {10, 20, 30, 255, 40, 50, 60, 0}};
    tiffpage grey{.width = 2, .height = 1, .samplesperpixel = 1, .photometric = PHOTOMETRIC_MINISBLACK, .samples = {7, 200}};
    // Under this photometric a set bit is black, so 010 reads white, black, white.
    tiffpage bilevel{.width = 3, .height = 1, .samplesperpixel = 1, .bitspersample = 1,
                     .photometric = PHOTOMETRIC_MINISWHITE, .samples = {0b01000000}};
    // The map holds 256 reds, then 256 greens, then 256 blues, so entry n has its blue at 512 + n.
    tiffpage palette{.width = 2, .height = 1, .samplesperpixel = 1, .photometric = PHOTOMETRIC_PALETTE,
                     .colormap = std::vector<std::uint16_t>(768, 0), .samples = {1, 0}};
    palette.colormap[1] = 0xffff;        // entry 1: red
    palette.colormap[512] = 0x8080;      // entry 0: blue 128
    tiffpage sixteen{.width = 1, .height = 1, .bitspersample = 16, .samples = bytes(6, 0)};
    const std::uint16_t wide[3] = {0xffff, 0x8080, 0x0000};
    // Copied as native 16-bit values because tiffpage wants samples in the machine's order. They
    // come out as 255, 128 and 0.
    std::memcpy(sixteen.samples.data(), wide, 6);
    // Differs from the first page in size and colour, so picking the wrong page fails both checks.
    tiffpage second{.width = 1, .height = 1, .samples = {9, 9, 9}};
    checkcases({
        {"RGB", writetiff({plain}), 2, 1, {1, 2, 3, 255, 250, 251, 252, 255}},
        {"RGB, LZW", writetiff({lzw}), 2, 1, {1, 2, 3, 255, 250, 251, 252, 255}},
        {"RGBA, unassociated alpha", writetiff({alpha}), 2, 1, {10, 20, 30, 255, 0, 0, 0, 0}},
        {"grey", writetiff({grey}), 2, 1, {7, 7, 7, 255, 200, 200, 200, 255}},
        {"bilevel, 0 is white", writetiff({bilevel}), 3, 1, px({white, black, white})},
        {"palette", writetiff({palette}), 2, 1, px({red, {0, 0, 128, 255}})},
        {"16-bit", writetiff({sixteen}), 1, 1, {255, 128, 0, 255}},
        {"two pages give the first", writetiff({plain, second}), 2, 1, {1, 2, 3, 255, 250, 251, 252, 255}},
    });
}

// --- WebP ------------------------------------------------------------------------------

TEST(Formats, Webp) {
    const rgbaimage picture = rgba(3, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,  //
                                          12, 34, 56, 255, 200, 100, 50, 1, 7, 7, 7, 255});
    // A flat frame unlike the first, so the animation case fails if a later frame is returned.
    const rgbaimage second = rgba(3, 2, {1, 1, 1, 255, 1, 1, 1, 255, 1, 1, 1, 255, 1, 1, 1, 255, 1, 1, 1, 255, 1, 1, 1, 255});
    const bytes lossy = writewebp(picture, 80.0f);
    // Lossless keeps the colour of transparent pixels only as far as the
    // encoder cares to; the alpha stays.
    const rgbaimage lossless = decodewebplib(writewebp(picture, std::nullopt));
    // The reference is what libwebp decodes from the same bytes, not the source picture, since the
    // encoder may change colours.
    checkcases({
        {"lossless", writewebp(picture, std::nullopt), 3, 2, lossless.pixels},
        {"lossy with alpha", lossy, 3, 2, decodewebplib(lossy).pixels},
        {"animation: the first frame", writewebpanimation({picture, second}), 3, 2, lossless.pixels},
    });
    // Compares the reference with the source, for alpha alone, so the cases above do not rest on a
    // fixture that lost its transparency.
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) EXPECT_EQ(lossless.pixels[i], picture.pixels[i]);
}

// --- PSD --------------------------------------------------------------------------------

// The merged picture of a Photoshop file: 8-bit planes, one row after the
// other, raw or each row packed as one literal run.
bytes psd(unsigned mode, unsigned width, unsigned height, const std::vector<bytes>& planes, bool packed) {
    // Planes must hold width * height bytes each, and a packed row must be 1 to 128 pixels wide,
    // the range of one literal run. The number of planes becomes the channel count, so a fourth
    // plane in mode 3 is alpha.
    bytes out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    put16be(out, static_cast<unsigned>(planes.size()));
    put32be(out, height);
    put32be(out, width);
    put16be(out, 8);
    put16be(out, mode);
    // Three empty sections, each just a zero length: colour mode data, image resources and layers.
    for (int section = 0; section < 3; ++section) put32be(out, 0);
    put16be(out, packed ? 1 : 0);
    if (!packed) {
        for (const bytes& p : planes) out = concat(out, p);
        return out;
    }
    // The byte counts of all rows of all planes come before any row data. Each row is one run
    // header plus its pixels.
    for (std::size_t r = 0; r < planes.size() * height; ++r) put16be(out, width + 1);
    for (const bytes& p : planes)
        for (unsigned y = 0; y < height; ++y) {
            // In PackBits a header of n announces n + 1 literal bytes, so a row of 2 pixels starts
            // with 1.
            out.push_back(static_cast<std::uint8_t>(width - 1));
            out.insert(out.end(), p.begin() + y * width, p.begin() + (y + 1) * width);
        }
    return out;
}

TEST(Formats, Psd) {
    const std::vector<bytes> rgb = {{10, 200}, {20, 100}, {30, 0}};
    // Alpha 128 over white: stored 127 is black, 255 white, 177 is 100.
    const std::vector<bytes> rgba = {{127, 255}, {177, 10}, {255, 20}, {128, 0}};
    checkcases({
        {"RGB", psd(3, 2, 1, rgb, false), 2, 1, {10, 20, 30, 255, 200, 100, 0, 255}},
        {"RGB, packed rows", psd(3, 1, 2, rgb, true), 1, 2, {10, 20, 30, 255, 200, 100, 0, 255}},
        {"RGBA, the white blend taken out", psd(3, 2, 1, rgba, false), 2, 1, {0, 100, 255, 128, 255, 10, 20, 0}},
        {"grey with alpha", psd(1, 2, 1, {{7, 9}, {255, 0}}, true), 2, 1, {7, 7, 7, 255, 9, 9, 9, 0}},
    });
    bytes damaged = psd(3, 2, 1, rgb, true);
    // The last row is three bytes, a header and two pixels, so this hits the header; 5 asks for 6
    // bytes where 2 remain.
    damaged[damaged.size() - 3] = 5;  // the last row's run now asks for six bytes
    EXPECT_THAT(failure(damaged), testing::HasSubstr("packed row"));
    EXPECT_THAT(failure(psd(4, 1, 1, {{1}, {2}, {3}, {4}}, false)), testing::HasSubstr("colour mode 4"));
}

// --- Too short for the pixels -------------------------------------------------------------

TEST(Formats, ShortTgaAndPsdAreRefusedBeforeTheirPixels) {
    // Sizes are little-endian: 0x40, 0x1f is 0x1f40, or 8000. The last two bytes are 32 bits a
    // pixel and 8 bits of alpha.
    bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x1f, 0x40, 0x1f, 32, 8};  // 8000 x 8000, raw
    tga.resize(200, 0);
    EXPECT_THAT(failure(tga), testing::HasSubstr("too short for its 8000 x 8000 pixels"));
    bytes psd = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0x1f, 0x40, 0, 0, 0x1f, 0x40, 0, 8, 0, 3,
                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // The file is marked as packed, and the row counts alone would need 3 * 8000 * 2 = 48000
    // bytes.
    psd.resize(300, 0);
    EXPECT_THAT(failure(psd), testing::HasSubstr("too short"));
    // Offset 39 is the low byte of the compression field, after 26 bytes of header and three
    // 4-byte lengths. The same file now takes the raw path, which has its own check.
    psd[39] = 0;  // raw
    EXPECT_THAT(failure(psd), testing::HasSubstr("too short for its pixels"));
}

// --- Cut short --------------------------------------------------------------------------

TEST(Formats, CutFilesFail) {
    rgbaimage picture{8, 8, {}};
    // The product is formed before the OR, which sets the two low bits, so each byte is at least 3
    // and no pixel is fully transparent.
    for (int i = 0; i < 256; ++i) picture.pixels.push_back(static_cast<std::uint8_t>(i * 13 | 3));
    tiffpage page{.width = 8, .height = 8, .samplesperpixel = 4, .extrasample = EXTRASAMPLE_UNASSALPHA,
                  .samples = picture.pixels};
    tiffpage lzw = page;
    lzw.compression = COMPRESSION_LZW;
    jpegspec progressive = gradient(3);
    progressive.progressive = true;
    bmpspec rle{.width = 4, .height = 3, .bitcount = 8, .compression = 1, .used = 3,
                .palette = concat(concat(redentry, blueentry), greenentry),
                .pixels = {2, 1, 0, 0, 0, 2, 1, 0, 0, 3, 1, 2, 1, 0, 0, 0, 4, 2, 0, 1}};
    gifspec gif{.screenwidth = 4, .screenheight = 4, .globalpalette = {255, 0, 0, 0, 0, 255}, .width = 4, .height = 4,
                .interlaced = true, .indices = {0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1}};
    // In the two text files the last three bytes are a line feed and the final characters of the
    // samples. Cutting them from P3 removes the whole 12, so a sample is missing and not merely
    // shortened.
    const std::vector<std::pair<const char*, bytes>> files = {
        {"TIFF", writetiff({page})},
        {"TIFF, LZW", writetiff({lzw})},
        {"WebP lossless", writewebp(picture, std::nullopt)},
        {"WebP lossy", writewebp(picture, 90.0f)},
        {"WebP animation", writewebpanimation({picture, picture})},
        {"JPEG progressive", writejpeglib(progressive)},
        {"GIF interlaced", writegif(gif)},
        {"BMP RLE8", bmp(rle)},
        {"P3", text("P3 2 2 255 1 2 3 4 5 6 7 8 9 10 11 12\n")},
        {"P1", text("P1 4 2 0101 1010")},
    };
    for (const auto& [name, file] : files) {
        // Proves the fixture is good before it is cut, so each refusal below is due to the cut.
        ASSERT_NO_THROW(decodeimage(file)) << name;
        for (std::size_t keep : {std::size_t{1}, std::size_t{7}, file.size() / 2, file.size() - 3}) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep) + " of " + std::to_string(file.size()));
            EXPECT_THROW(decodeimage(bytes(file.begin(), file.begin() + static_cast<long>(keep))), imageerror);
        }
    }
}

// --- Size from the header -------------------------------------------------------------

TEST(Formats, SizeComesFromTheHeaderOfAnySize) {
    bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    put32be(png, 9000);
    put32be(png, 8000);
    // 33 bytes are the signature and one complete IHDR chunk; the fields after the sizes, and the
    // CRC, are left zero.
    png.resize(33, 0);
    // The negative height marks a top-down picture and must be reported as 8000.
    bmpspec bmpheader{.width = 9000, .height = -8000, .bitcount = 24};
    bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0x28, 0x23, 0x40, 0x1f, 0, 0, 0};
    for (const auto& [name, file] : {std::pair{"PNG", png}, std::pair{"BMP", bmp(bmpheader)}, std::pair{"GIF", gif},
                                     std::pair{"PNM", text("P6 9000 8000 255\n")}}) {
        SCOPED_TRACE(name);
        // 9000 x 8000 is 72 million pixels, more than decodeimage accepts, yet the size must still
        // be readable from a file that has no pixels at all.
        const platform::imagesize size = decodeimagesize(file);
        EXPECT_EQ(size.width, 9000);
        EXPECT_EQ(size.height, 8000);
        EXPECT_THROW(decodeimage(file), imageerror);
    }
    // A zero side is refused here as well, so callers never get an empty size from this header.
    EXPECT_THROW(decodeimagesize(text("P6 0 8 255\n")), imageerror);
    EXPECT_THROW(decodeimagesize(text("not a picture at all")), imageerror);
}

}  // namespace
