/*
 * Checks the embedded icon in layers: the layout of its base64 text, the bytes that text decodes
 * to, field by field, and last the picture the program's own codec makes of them. The header and
 * codec tests share one decoded copy, so a fault in the text or in the base64 decoder shows up in
 * them too.
 */
#include "frontend/cubeloreicon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/base64.h"
#include "platform/image.h"

namespace {

// Little-endian: starts at the highest byte and shifts each lower one in, so 28 1C 04 00 gives
// 0x00041C28 = 269352. Reading past the end throws through at() instead of giving a wrong value.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
    return v;
}

const std::vector<std::uint8_t>& iconbytes() {
    static const std::vector<std::uint8_t> bytes = platform::base64decode(cubeloreicon::geticondata());
    return bytes;
}

TEST(cubeloreicon, TextIsLinesOf64CharactersEachEndedByLineFeed) {
    const std::string& text = cubeloreicon::geticondata();
    ASSERT_EQ(text.size(), 364'780u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5'612);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Searching from the line's start also rules out an earlier line feed. 5612 lines of 65
    // characters make up the 364780 asserted above.
    for (std::size_t line = 0; line < 5'612; ++line) {
        std::size_t start = line * 65;
        ASSERT_EQ(text.find('\n', start), start + 64) << "line " << line;
    }
    EXPECT_NE(text.front(), '\n');
    EXPECT_EQ(text.substr(text.size() - 3), "==\n");
}

TEST(cubeloreicon, EveryCallGivesTheSameObject) {
    // Compares addresses, not text: equal copies would fail.
    EXPECT_EQ(&cubeloreicon::geticondata(), &cubeloreicon::geticondata());
}

TEST(cubeloreicon, DecodesToOneFrameIconWithBitmapHeader) {
    const auto& b = iconbytes();
    // 22 bytes of directory, 40 of info header, 255 * 256 * 4 = 261120 of colour and 256 mask rows
    // of 32 bytes (255 bits padded to a multiple of 4 bytes) add up to 269374. The unchecked
    // indexing further down relies on this size.
    ASSERT_EQ(b.size(), 269'374u);

    struct field {
        std::size_t offset;
        int size;
        std::uint32_t value;
        const char* name;
    };
    const field fields[] = {
        {0, 2, 0, "reserved"},
        {2, 2, 1, "type icon"},
        {4, 2, 1, "picture count"},
        {6, 1, 255, "width"},
        {7, 1, 0, "height (256)"},
        {8, 1, 0, "palette colours"},
        {9, 1, 0, "entry reserved"},
        {10, 2, 1, "planes"},
        {12, 2, 32, "entry bits per pixel"},
        {14, 4, 269'352, "data size"},
        {18, 4, 22, "data offset"},
        {22, 4, 40, "info header size"},
        {26, 4, 255, "bitmap width"},
        {30, 4, 512, "bitmap height (colour + mask rows)"},
        {34, 2, 1, "bitmap planes"},
        {36, 2, 32, "bitmap bits per pixel"},
        {38, 4, 0, "compression"},
        {42, 4, 261'120, "image size"},
        {46, 4, 2'834, "horizontal resolution"},
        {50, 4, 2'834, "vertical resolution"},
        {54, 4, 0, "colours used"},
        {58, 4, 0, "important colours"},
    };
    for (const field& f : fields) EXPECT_EQ(le(b, f.offset, f.size), f.value) << f.name;

    constexpr std::size_t colour = 22 + 40, mask = colour + 261'120;
    for (std::size_t i = colour + 3; i < mask; i += 4) ASSERT_EQ(b[i], 255) << "alpha at byte " << i;
    EXPECT_TRUE(std::all_of(b.begin() + mask, b.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST(cubeloreicon, CodecOpensItAsOpaque255x256Picture) {
    platform::rgbaimage img = platform::decodeimage(iconbytes());
    ASSERT_EQ(img.width, 255);
    ASSERT_EQ(img.height, 256);
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) ASSERT_EQ(img.pixels[i], 255) << "pixel " << i / 4;

    // A black-and-white drawing: white in the corner ground, black in the
    // band at the top of the square, and grey only along the strokes.
    auto grey = [&](int row, int col) { return img.pixels[(std::size_t(row) * 255 + col) * 4]; };
    // Only the red byte is read: row 5, column 127 is pixel 1402, at byte 5608.
    EXPECT_EQ(grey(5, 127), 255);
    EXPECT_EQ(grey(40, 40), 0);
    std::size_t shaded = 0;
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) shaded += img.pixels[i] != 0 && img.pixels[i] != 255;
    EXPECT_GT(shaded, 0u);
}

}  // namespace
