/*
 * Decodes pictures built in memory and compares the RGBA result, or the text of the imageerror,
 * with expected values. Fixtures come from the writers in pictures.h or are laid out byte by byte
 * here, which allows headers that no encoder would produce. Refusal tests usually start from a
 * good file and patch one field at a known offset. The last group writes files to a temporary
 * directory to test readimagefile.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "pictures.h"
#include "platform/image.h"

using platform::decodeimage;
using platform::imageerror;
using platform::rgbaimage;
using namespace testpictures;

namespace {

// Uses EXPECT throughout, so a wrong size does not hide the pixel comparison.
void expectpixels(const rgbaimage& img, int width, int height, const bytes& pixels) {
    EXPECT_EQ(img.width, width);
    EXPECT_EQ(img.height, height);
    EXPECT_EQ(img.pixels, pixels);
}

// Returns a marker when decoding succeeds, so a substring check then fails with a readable
// message. Exceptions of other types pass through and fail the test.
std::string failure(const bytes& data) {
    try {
        decodeimage(data);
    } catch (const imageerror& e) {
        return e.what();
    }
    return "(decoded)";
}

// --- PNG --------------------------------------------------------------------

pngspec pngof(int width, int height, int colortype, int depth, bytes samples) {
    pngspec s;
    s.width = width;
    s.height = height;
    s.colortype = colortype;
    s.depth = depth;
    s.samples = std::move(samples);
    return s;
}

struct pngcase {
    const char* name;
    pngspec spec;
    bytes expected;
};

std::vector<pngcase> pngcases() {
    std::vector<pngcase> cases;
    cases.push_back({"rgb gets opaque alpha", pngof(2, 1, PNG_COLOR_TYPE_RGB, 8, bytes{1, 2, 3, 250, 251, 252}),
                     {1, 2, 3, 255, 250, 251, 252, 255}});
    cases.push_back({"rgba kept as stored", pngof(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, bytes{1, 2, 3, 0, 9, 8, 7, 128}),
                     {1, 2, 3, 0, 9, 8, 7, 128}});
    {
        // Pixels are packed from the high bits down: indices 0, 1, 2, then two bits of padding.
        pngspec s = pngof(3, 1, PNG_COLOR_TYPE_PALETTE, 2, bytes{0b00'01'10'00});
        s.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
        s.palettealpha = {0, 77};  // the third entry has no alpha: opaque
        cases.push_back({"palette with tRNS", s, {10, 20, 30, 0, 40, 50, 60, 77, 70, 80, 90, 255}});
    }
    cases.push_back({"grey with alpha", pngof(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, bytes{5, 6, 200, 0}),
                     {5, 5, 5, 6, 200, 200, 200, 0}});
    // Low bit depths widen by repeating the bits: 4-bit 0x9 is 0x99.
    cases.push_back({"4-bit grey widened", pngof(2, 1, PNG_COLOR_TYPE_GRAY, 4, bytes{0x9f}),
                     {0x99, 0x99, 0x99, 255, 0xff, 0xff, 0xff, 255}});
    {
        // gAMA and sRGB must not touch the values; 16 bits keep the high byte.
        pngspec s = pngof(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16,
                          bytes{0x0a, 0x37, 0x80, 0xff, 0xff, 0x01, 0x00, 0xff, 0x00, 0x01, 0x12, 0x34, 0xfe, 0xff, 0x7f, 0x00});
        s.gamma = 0.45455;
        s.srgb = true;
        // The sample 0x00ff tells cutting from rounding: its high byte is 0, while scaling to the
        // nearest value would give 1.
        cases.push_back({"16-bit with gAMA keeps high bytes", s, {0x0a, 0x80, 0xff, 0x00, 0x00, 0x12, 0xfe, 0x7f}});
    }
    {
        pngspec s = pngof(2, 1, PNG_COLOR_TYPE_GRAY, 16, bytes{0x12, 0x34, 0x56, 0x78});
        // The match is on the full 16-bit sample, so the second pixel turns transparent and the
        // first stays opaque.
        s.trnsgrey = 0x5678;
        cases.push_back({"16-bit grey with tRNS colour", s, {0x12, 0x12, 0x12, 255, 0x56, 0x56, 0x56, 0}});
    }
    {
        pngspec s = pngof(2, 1, PNG_COLOR_TYPE_RGB, 8, bytes{1, 2, 3, 4, 5, 6});
        s.trnsrgb = std::array<std::uint16_t, 3>{4, 5, 6};
        s.gamma = 1.0;
        cases.push_back({"rgb with tRNS colour", s, {1, 2, 3, 255, 4, 5, 6, 0}});
    }
    return cases;
}

TEST(DecodePng, StoredValuesComeOutAsRgba) {
    for (const pngcase& c : pngcases()) {
        SCOPED_TRACE(c.name);
        expectpixels(decodeimage(writepng(c.spec)), c.spec.width, c.spec.height, c.expected);
    }
}

TEST(DecodePng, InterlacedMatchesPlain) {
    // 11 x 9 leaves every Adam7 pass with pixels and odd edges.
    pngspec s = pngof(11, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, bytes{});
    // Neighbouring bytes differ, so a pixel put in the wrong place by the interlace passes shows
    // up.
    for (int i = 0; i < 11 * 9 * 4; ++i) s.samples.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    const rgbaimage plain = decodeimage(writepng(s));
    s.interlaced = true;
    const bytes interlaced = writepng(s);
    // Offset 28 is IHDR's interlace byte: 8 of signature, 8 of chunk length and type, 8 of width
    // and height, then depth, colour type, compression and filter.
    ASSERT_EQ(interlaced[28], 1) << "the fixture is not interlaced";
    expectpixels(decodeimage(interlaced), 11, 9, plain.pixels);
    // Without this, an error common to both decodes would go unnoticed.
    EXPECT_EQ(plain.pixels, s.samples);
}

// A PNG whose IHDR claims width x height, with a valid CRC and nothing after.
bytes pngheader(std::uint32_t width, std::uint32_t height) {
    bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    put32be(out, 13);
    // The CRC covers the chunk type and data but not the length, so it starts here and spans 4 +
    // 13 = 17 bytes.
    const std::size_t start = out.size();
    for (char c : std::string("IHDR")) out.push_back(static_cast<std::uint8_t>(c));
    put32be(out, width);
    put32be(out, height);
    // Depth 8, colour type 6 (RGBA), then compression, filter and interlace methods 0.
    for (std::uint8_t b : {8, 6, 0, 0, 0}) out.push_back(b);
    put32be(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, 17)));
    return out;
}

TEST(DecodePng, HugeDeclaredSizeFailsBeforeAllocating) {
    // The first product, 10^10, does not fit in 32 bits; the second is one pixel over the limit;
    // the third, 64008000, has harmless-looking sides.
    for (auto [w, h] : {std::pair{100000u, 100000u}, std::pair{64000001u, 1u}, std::pair{8001u, 8000u}}) {
        const std::string message = failure(pngheader(w, h));
        EXPECT_NE(message.find("larger than the limit of 64000000 pixels"), std::string::npos) << message;
        EXPECT_NE(message.find(std::to_string(w) + " x " + std::to_string(h)), std::string::npos) << message;
    }
}

TEST(DecodePng, DamagedDataFails) {
    pngspec s = pngof(4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, bytes(64, 0x5a));
    bytes good = writepng(s);
    bytes damaged = good;
    // The file ends with 12 bytes of IEND, preceded by the 4-byte CRC of IDAT, so 20 from the end
    // is still chunk data.
    damaged[good.size() - 20] ^= 0xff;  // inside IDAT: its CRC no longer matches
    EXPECT_THROW(decodeimage(damaged), imageerror);
    // Drops exactly the IEND chunk; the pixel data is complete, yet the file must be refused.
    bytes noiend(good.begin(), good.end() - 12);
    EXPECT_THROW(decodeimage(noiend), imageerror);
    bytes badheader = pngheader(0, 5);
    EXPECT_THROW(decodeimage(badheader), imageerror);
}

// --- TGA, BMP, GIF, PSD, Netpbm, JPEG --------------------------------------------

const rgbaimage sample = rgba(3, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,  //
                                     12, 34, 56, 255, 200, 100, 50, 1, 7, 7, 7, 255});

// Gives the expected pixels for formats that drop alpha; the argument is a copy, so the caller's
// picture stays as it was.
bytes withopaquealpha(bytes px) {
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    return px;
}

// 2 x 1: a colour and a transparent palette entry.
const bytes gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x81, 0, 0,  //
                   10, 20, 30, 40, 50, 60, 0, 0, 0, 0, 0, 0,                //
                   0x21, 0xf9, 4, 1, 0, 0, 1, 0,                            //
                   0x2c, 0, 0, 0, 0, 2, 0, 1, 0, 0,                         //
                   2, 2, 0x44, 0x0a, 0, 0x3b};

// 2 x 1, three 16-bit planes.
const bytes psd16 = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 16, 0, 3,
                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // no mode data, resources, layers; raw
                     0x12, 0x34, 0xab, 0xcd, 0x00, 0xff, 0xff, 0x00, 0x80, 0x00, 0x7f, 0xff};

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

bytes ppm() {
    bytes out = text("P6\n2 1\n255\n");
    for (std::uint8_t b : {1, 2, 3, 254, 253, 252}) out.push_back(b);
    return out;
}

bytes pgm16() {
    bytes out = text("P5 2 1 65535\n");
    // Samples are 0x0aff and 0xf001. Divided by 257 they are 10.95 and 239.07, so 11 and 239,
    // whereas taking the high bytes would give 10 and 240.
    for (std::uint8_t b : {0x0a, 0xff, 0xf0, 0x01}) out.push_back(b);
    return out;
}

TEST(DecodeOther, StoredValuesComeOutAsRgba) {
    expectpixels(decodeimage(writetga(sample)), 3, 2, sample.pixels);
    expectpixels(decodeimage(writebmp(sample, true)), 3, 2, sample.pixels);
    expectpixels(decodeimage(writebmp(sample, false)), 3, 2, withopaquealpha(sample.pixels));
    expectpixels(decodeimage(gif), 2, 1, {10, 20, 30, 255, 0, 0, 0, 0});
    // Planes follow each other, so pixel 0 takes the first sample of each plane. Unlike the 16-bit
    // Netpbm case, samples keep their high byte: 0x00ff becomes 0.
    expectpixels(decodeimage(psd16), 2, 1, {0x12, 0x00, 0x80, 255, 0xab, 0xff, 0x7f, 255});
    expectpixels(decodeimage(ppm()), 2, 1, {1, 2, 3, 255, 254, 253, 252, 255});
    // Every range is scaled to 0..255, to the nearest value; comments are skipped.
    expectpixels(decodeimage(pgm16()), 2, 1, {11, 11, 11, 255, 239, 239, 239, 255});
    bytes pgm15 = text("P5\n# drawn by hand\n2 1\n15\n");
    // With a maximum of 15, 7 becomes 7 * 255 / 15 = 119.
    pgm15.insert(pgm15.end(), {15, 7});
    expectpixels(decodeimage(pgm15), 2, 1, {255, 255, 255, 255, 119, 119, 119, 255});
}

TEST(DecodeOther, JpegComesOutOpaqueAndClose) {
    // JPEG is lossy: a flat colour at full quality lands within a step or two.
    rgbaimage flat{16, 16, {}};
    // The source alpha is 90, but JPEG stores none, so the result is expected to be opaque.
    for (int i = 0; i < 256; ++i) flat.pixels.insert(flat.pixels.end(), {200, 120, 40, 90});
    const rgbaimage img = decodeimage(writejpeg(flat, 100));
    // Stops the test on a wrong size, since the loop below checks only as many pixels as came
    // back.
    ASSERT_EQ(img.width, 16);
    ASSERT_EQ(img.height, 16);
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        EXPECT_NEAR(img.pixels[i], 200, 3);
        EXPECT_NEAR(img.pixels[i + 1], 120, 3);
        EXPECT_NEAR(img.pixels[i + 2], 40, 3);
        ASSERT_EQ(img.pixels[i + 3], 255);
    }
}

TEST(DecodeOther, JpegHuffmanTableWithTooManyCodesFails) {
    // Such a table would run past a careless decoder's arrays.
    rgbaimage flat{8, 8, bytes(256, 90)};
    bytes jpeg = writejpeg(flat, 80);
    // Starts after the two-byte SOI marker and looks for the DHT marker, FF C4.
    std::size_t dht = 2;
    while (dht + 1 < jpeg.size() && !(jpeg[dht] == 0xff && jpeg[dht + 1] == 0xc4)) ++dht;
    // The marker, length and table id take 5 bytes and the 16 code counts follow, so the patch
    // touches dht + 5 to dht + 20.
    ASSERT_LT(dht + 21, jpeg.size());
    // 16 lengths of 32 codes each make 512, twice the 256 symbols a table may hold.
    for (std::size_t i = 0; i < 16; ++i) jpeg[dht + 5 + i] = 0x20;  // 512 codes in the first table
    EXPECT_THAT(failure(jpeg), testing::HasSubstr("Bogus Huffman table"));
}

// --- ICO ----------------------------------------------------------------------

struct icoframe {
    // The frame as it lies in the icon: a bitmap without file header, or a whole PNG.
    bytes data;
    int width;
    int height;
    // Goes into the directory entry beside the sizes above; none of the three is checked against
    // data, so a test can make them disagree.
    int bitcount;
};

bytes ico(const std::vector<icoframe>& frames) {
    bytes out;
    put16le(out, 0);
    put16le(out, 1);
    put16le(out, static_cast<unsigned>(frames.size()));
    // Frame data starts after the 6-byte header and one 16-byte directory entry per frame; with
    // one frame that is 22.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * frames.size());
    for (const icoframe& f : frames) {
        // The directory has one byte for each side, so 256 is stored as 0, which is how the format
        // writes it.
        out.push_back(static_cast<std::uint8_t>(f.width));
        out.push_back(static_cast<std::uint8_t>(f.height));
        out.push_back(0);
        out.push_back(0);
        put16le(out, 1);
        put16le(out, static_cast<unsigned>(f.bitcount));
        put32le(out, static_cast<std::uint32_t>(f.data.size()));
        put32le(out, offset);
        offset += static_cast<std::uint32_t>(f.data.size());
    }
    // Must keep the order of the directory loop, because the offsets were added up in that order.
    for (const icoframe& f : frames) out.insert(out.end(), f.data.begin(), f.data.end());
    return out;
}

// A bitmap frame: header, the given rows as stored (bottom row first), then
// an all-zero mask.
icoframe bitmapframe(int width, int height, int bitcount, const bytes& storedrows) {
    bytes out;
    put32le(out, 40);
    put32le(out, static_cast<std::uint32_t>(width));
    // An icon's bitmap header counts the colour rows and the mask rows together.
    put32le(out, static_cast<std::uint32_t>(height * 2));
    put16le(out, 1);
    put16le(out, static_cast<unsigned>(bitcount));
    // Fills the 40-byte header: compression, data size, two resolutions, colours used and
    // important colours.
    for (int i = 0; i < 6; ++i) put32le(out, 0);
    out.insert(out.end(), storedrows.begin(), storedrows.end());
    // Mask rows hold one bit a pixel and are padded to 32 bits, so a 2 x 2 frame gets 2 rows of 4
    // bytes. Zero bits mean opaque.
    out.resize(out.size() + static_cast<std::size_t>(height) * ((width + 31) / 32 * 4), 0);
    return {out, width, height, bitcount};
}

// 2 x 2, stored bottom-up as BGRA.
const bytes storedbgra = {
    1, 2, 3, 4, 5, 6, 7, 8,      // bottom row
    11, 12, 13, 0, 15, 16, 17, 255,  // top row
};
// The second stored row comes first, and each pixel swaps blue and red: 11, 12, 13, 0 becomes 13,
// 12, 11, 0.
const bytes expectedrgba = {13, 12, 11, 0, 17, 16, 15, 255, 3, 2, 1, 4, 7, 6, 5, 8};

TEST(DecodeIco, BitmapFrameIsBottomUpBgra) {
    expectpixels(decodeimage(ico({bitmapframe(2, 2, 32, storedbgra)})), 2, 2, expectedrgba);
}

TEST(DecodeIco, LargestFrameWinsThenTheDeepest) {
    pngspec s = pngof(3, 3, PNG_COLOR_TYPE_RGB_ALPHA, 8, bytes{});
    for (int i = 0; i < 36; ++i) s.samples.push_back(static_cast<std::uint8_t>(i * 7));
    const icoframe png{writepng(s), 3, 3, 32};
    const icoframe small = bitmapframe(2, 2, 32, storedbgra);
    // 2 x 2 at 4 bits, every pixel index 1 of a palette of two.
    bytes fourbit = {0, 0, 0, 0, 9, 8, 7, 0};
    // Each row is one byte of two indices plus three bytes of padding.
    fourbit.insert(fourbit.end(), {0x11, 0, 0, 0, 0x11, 0, 0, 0});
    icoframe smallfourbit = bitmapframe(2, 2, 4, fourbit);
    // Offset 32 of the header is the number of colours used. Left at 0 it would mean a full
    // palette of 16, and the rows would be read as palette entries.
    smallfourbit.data[32] = 2;  // two colours used
    // The largest frame is in the middle, so neither taking the first nor the last gives the right
    // answer.
    expectpixels(decodeimage(ico({small, png, smallfourbit})), 3, 3, s.samples);
    // Equal sizes: the 32-bit frame must win although it comes second.
    expectpixels(decodeimage(ico({smallfourbit, small})), 2, 2, expectedrgba);
    // Shows that the 4-bit frame decodes by itself, so it lost above on depth and not because it
    // was unreadable.
    expectpixels(decodeimage(ico({smallfourbit})), 2, 2, {7, 8, 9, 255, 7, 8, 9, 255, 7, 8, 9, 255, 7, 8, 9, 255});
}

TEST(DecodeIco, BadIconsFail) {
    const icoframe good = bitmapframe(2, 2, 32, storedbgra);
    EXPECT_THAT(failure(ico({})), testing::HasSubstr("no frame"));

    bytes pastend = ico({good});
    // The entry starts at 6 and its offset field at 6 + 12 = 18. The offset goes from 22 to 240 in
    // a file of 86 bytes.
    pastend[18] = 0xf0;  // the frame's offset now lies past the end
    EXPECT_THAT(failure(pastend), testing::HasSubstr("outside the file"));

    bytes hugesize = ico({good});
    // Sets the top byte of the entry's size field, which starts at 6 + 8 = 14.
    hugesize[14 + 3] = 0xff;  // the frame claims 4 GiB
    EXPECT_THAT(failure(hugesize), testing::HasSubstr("outside the file"));

    icoframe claimswide = good;
    // Offset 4 is the low byte of the bitmap's own width; the directory entry still says 2.
    claimswide.data[4] = 200;  // 200 pixels wide, but only 2 x 2 stored
    EXPECT_THAT(failure(ico({claimswide})), testing::HasSubstr("cut short"));

    icoframe compressed = good;
    // Offset 16 is the header's compression field.
    compressed.data[16] = 4;  // JPEG inside
    EXPECT_THAT(failure(ico({compressed})), testing::HasSubstr("compression method 4 are not supported"));

    // A full PNG signature marks the frame as PNG, but nothing usable follows it.
    icoframe brokenpng{bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0}, 1, 1, 32};
    EXPECT_THROW(decodeimage(ico({brokenpng})), imageerror);

    // Frames that claim absurd sizes must not upset the choice among frames.
    icoframe hugepng{pngheader(0xfffffff0u, 0xfffffff0u), 0, 0, 32};
    // Two such frames are needed for their sizes to be compared with each other.
    EXPECT_THAT(failure(ico({hugepng, hugepng})), testing::HasSubstr("larger than the limit"));
    icoframe negative = good;
    negative.data[4 + 3] = 0x80;  // width -2^31 + 2
    EXPECT_THAT(failure(ico({negative, negative})), testing::HasSubstr("no pixels"));
    // The oversized claim must not win over a frame that can be decoded.
    expectpixels(decodeimage(ico({hugepng, good})), 2, 2, expectedrgba);
}

// --- every format: cut short, empty, unknown -------------------------------------

TEST(Decode, TruncatedInputOfEveryFormatFails) {
    pngspec s = pngof(8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, bytes(256, 0));
    for (int i = 0; i < 256; ++i) s.samples[i] = static_cast<std::uint8_t>(i * 13);
    const rgbaimage big{8, 8, s.samples};
    const std::vector<std::pair<const char*, bytes>> files = {
        {"png", writepng(s)},
        {"jpeg", writejpeg(big, 90)},
        {"gif", gif},
        {"bmp", writebmp(big, false)},
        {"tga", writetga(big)},
        {"psd", psd16},
        {"ppm", ppm()},
        {"pgm16", pgm16()},
        {"ico", ico({bitmapframe(2, 2, 32, storedbgra)})},
        {"ico with png", ico({icoframe{writepng(s), 8, 8, 32}})},
    };
    for (const auto& [name, file] : files) {
        // The whole file has to decode first; otherwise a broken fixture would pass the cuts below
        // for the wrong reason.
        ASSERT_NO_THROW(decodeimage(file)) << name;
        // The cuts fall inside the signature or header, in the middle, and just before the end,
        // where nearly everything has been read.
        for (std::size_t keep : {std::size_t{1}, std::size_t{7}, file.size() / 2, file.size() - 3}) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep) + " of " + std::to_string(file.size()));
            EXPECT_THROW(decodeimage(bytes(file.begin(), file.begin() + static_cast<long>(keep))), imageerror);
        }
    }
}

TEST(Decode, EmptyAndUnknownInputFail) {
    EXPECT_THAT(failure({}), testing::HasSubstr("empty"));
    EXPECT_THAT(failure(text("just some text, not a picture\n")), testing::HasSubstr("not recognised"));
}

// --- reading files ---------------------------------------------------------------

class ReadImageFile : public testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes that run side by side out of each
        // other's directory.
        dir = std::filesystem::temp_directory_path() /
              ("slabwright-readimage-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // Restores the owner's rights first, because without them the directory could not be
        // listed and emptied.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(dir);
    }
    std::string write(const std::string& name, const bytes& data) {
        const std::filesystem::path p = dir / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller opens the path.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
        return p.string();
    }
    std::filesystem::path dir;
};

TEST_F(ReadImageFile, FormatComesFromTheBytesNotTheName) {
    // PNG bytes under a .jpg name: trusting the extension would pick the wrong decoder.
    const rgbaimage img = platform::readimagefile(write("front.jpg", writepngstb(sample)));
    expectpixels(img, 3, 2, sample.pixels);
    expectpixels(platform::readimagefile(write("noextension", writetga(sample))), 3, 2, sample.pixels);
}

TEST_F(ReadImageFile, UnreadablePathsNameThePathAndTheReason) {
    // Like failure(), but for paths: the error text, or a marker when the read succeeds.
    auto message = [](const std::string& path) {
        try {
            platform::readimagefile(path);
        } catch (const imageerror& e) {
            return std::string(e.what());
        }
        return std::string("(read)");
    };
    const std::string missing = (dir / "missing.png").string();
    EXPECT_EQ(message(missing), "cannot read picture file '" + missing + "': No such file or directory");
    EXPECT_EQ(message(dir.string()), "cannot read picture file '" + dir.string() + "': Is a directory");
    EXPECT_THAT(message(""), testing::HasSubstr("No such file"));
#ifdef _WIN32
    // A device name opens the device, wherever the path puts it.
    EXPECT_EQ(message("NUL"), "cannot read picture file 'NUL': not a regular file");
#else
    // A FIFO without a writer would block the open, and /dev/zero never ends.
    const std::string fifo = (dir / "pipe.png").string();
    // Asserted, because without the pipe the next check would report a missing file instead.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(message(fifo), "cannot read picture file '" + fifo + "': not a regular file");
    EXPECT_EQ(message("/dev/zero"), "cannot read picture file '/dev/zero': not a regular file");
#endif
    const std::string textfile = write("notes.png", text("hello"));
    // Decoding errors must carry the path as well, not just errors from opening the file.
    EXPECT_THAT(message(textfile), testing::AllOf(testing::HasSubstr(textfile), testing::HasSubstr("not recognised")));
#ifndef _WIN32
    if (::geteuid() != 0) {  // root reads anything
        const std::string locked = write("locked.png", writepngstb(sample));
        // Cleanup still works, since deleting a file needs rights on its directory, not on the
        // file.
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        EXPECT_THAT(message(locked), testing::HasSubstr("Permission denied"));
    }
#endif
}

}  // namespace
