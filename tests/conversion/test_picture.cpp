// Loading, the palette and its lookups, and the column views.
#include <fcntl.h>
#include <unistd.h>

#include "support.h"

using namespace dualslab;
using testsupport::makepicture;

namespace {

// Splits a value in the same byte order as makepicture, so the two can be compared.
rgbacolor rgba(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

struct palettecase {
    // Becomes part of the test's name, where gtest takes only letters, digits and underscores, and
    // it must be unique.
    const char* name;
    std::vector<std::vector<std::uint32_t>> rows;
    std::vector<std::uint32_t> expected;  // colindex in order
};

class paletteorder : public ::testing::TestWithParam<palettecase> {};

TEST_P(paletteorder, numbersColoursByFirstOccurrenceInRasterOrder) {
    const palettecase& c = GetParam();
    // getpalette gives both directions: col finds the index of a colour, colindex lists the
    // colours by index.
    const auto [col, colindex] = getpalette(makepicture(c.rows));
    ASSERT_EQ(c.expected.size(), colindex.size());
    ASSERT_EQ(c.expected.size(), col.size());
    for (std::size_t k = 0; k < c.expected.size(); ++k) {
        EXPECT_EQ(rgba(c.expected[k]), colindex[k]) << "entry " << k;
        // Indices start at 1 while the list starts at 0, because index 0 stands for an empty cell.
        EXPECT_EQ(static_cast<int>(k + 1), col.at(rgba(c.expected[k])));
    }
}

constexpr std::uint32_t P = 0xff0000ff, Q = 0x00ff00ff, R = 0x0000ffff, S = 0x808080ff;

INSTANTIATE_TEST_SUITE_P(
    cases, paletteorder,
    ::testing::Values(palettecase{"rowsbeforecolumns", {{P, Q}, {R, S}}, {P, Q, R, S}},
                      palettecase{"repeatschangenothing", {{P, Q, P}, {Q, R, P}}, {P, Q, R}},
                      palettecase{"alphaalonediffers", {{0x10203040, 0x102030ff}}, {0x10203040, 0x102030ff}},
                      palettecase{"transparentkeepsrgb", {{0x11111100, 0x22222200, P}}, {0x11111100, 0x22222200, P}},
                      palettecase{"onecolour", {{Q, Q}, {Q, Q}}, {Q}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(palette, refusesAPictureWithoutRowsOrWithMoreThan255Colours) {
    EXPECT_THROW(getpalette(picture{}), conversionerror);
    std::vector<std::uint32_t> row;
    // Blue runs from 0 to 254 with full alpha, giving 255 different colours, the most that fit
    // beside 0 in one byte. White then makes 256.
    for (std::uint32_t i = 0; i < 255; ++i) row.push_back(i << 8 | 0xff);
    EXPECT_EQ(255u, getpalette(makepicture({row})).colindex.size());
    row.push_back(0xffffffff);
    EXPECT_THROW(getpalette(makepicture({row})), conversionerror);
}

TEST(palette, lookupsReadTheContextsPalette) {
    // The first colour is transparent, which must not be confused with index 0: it has an index of
    // its own, 1, and keeps its RGB.
    const convcontext ctx = testsupport::contextfor(makepicture({{0x11223300, Q}}));
    EXPECT_EQ(0, geta(ctx, 0));
    EXPECT_EQ(rgbacolor{}, getrgba(ctx, 0));
    EXPECT_EQ(0, geta(ctx, 1));  // the transparent top-left colour is index 1
    EXPECT_EQ(rgba(Q), getrgba(ctx, 2));
    EXPECT_EQ(0xff, geta(ctx, 2));
    EXPECT_EQ(2, getcolindex(ctx, tocol(std::array<std::uint8_t, 4>{0x00, 0xff, 0x00, 0xff})));
    // Two colours make 2 the last index. An index outside the palette or a colour that is not in
    // it throws, rather than passing for the empty index 0.
    EXPECT_THROW(getrgba(ctx, 3), conversionerror);
    EXPECT_THROW(geta(ctx, -1), conversionerror);
    EXPECT_THROW(getcolindex(ctx, rgba(P)), conversionerror);
}

struct boundcase {
    std::int64_t first;
    // Without a value, the view reaches to the right edge.
    std::optional<std::int64_t> last;
    std::int64_t lo, width;
};

TEST(columns, cutsBoundsToTheWidthAndCountsNegativeOnesFromTheRight) {
    // Values this small fill only the alpha byte, so byte 3 of a pixel tells which column it came
    // from.
    const picture pic = makepicture({{1, 2, 3, 4, 5}});
    // With 5 columns, -2 means column 3 and -9 stops at 0, while 9 stops at 5. A last column
    // before the first, as in 4 to 2, gives a width of 0 and not a negative one.
    for (const boundcase& c : std::vector<boundcase>{{0, 3, 0, 3},
                                                     {0, 9, 0, 5},
                                                     {0, -2, 0, 3},
                                                     {0, -9, 0, 0},
                                                     {0, 0, 0, 0},
                                                     {3, std::nullopt, 3, 2},
                                                     {-2, std::nullopt, 3, 2},
                                                     {9, std::nullopt, 5, 0},
                                                     {-9, std::nullopt, 0, 5},
                                                     {4, 2, 4, 0}}) {
        const pictureview v = columns(pic, c.first, c.last);
        EXPECT_EQ(c.lo, v.first) << c.first;
        EXPECT_EQ(c.width, v.width) << c.first;
    }
    EXPECT_EQ(4, columns(pic, -2).pixel(0, 0)[3]);
}

TEST(splitpicture, negativeWidthCountsFromTheRightEdge) {
    const picture pic = makepicture({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}});
    // -2 splits 5 columns at 3: the front view gets columns 0 to 2, the rear view 3 and 4. The
    // rear view counts its columns from its own left edge, so pixel (1, 0) is the 9.
    const auto [front, rear, h, w] = splitpicture(pic, -2);
    EXPECT_EQ(2, h);
    EXPECT_EQ(3, w);
    EXPECT_EQ(3, front.width);
    EXPECT_EQ(2, rear.width);
    EXPECT_EQ(9, rear.pixel(1, 0)[3]);
    EXPECT_EQ(0, splitpicture(pic, -5).img1w);
    EXPECT_EQ(5, splitpicture(pic, 99).img1w);
    EXPECT_EQ(0, splitpicture(pic, 99).imgrear.width);
}

class imgloadtest : public testsupport::tempfolder {};

TEST_F(imgloadtest, readsAPngWhateverItsNameWithAlpha255WhenItHasNone) {
    // All pixels are opaque, so the loaded picture equals this one only if the missing alpha is
    // filled in as 255.
    const picture drawn = makepicture({{0x102030ff, 0x405060ff}, {0x708090ff, 0x102030ff}});
    // The extension says nothing about the format, so it has to be recognised by the content.
    const auto path = dir / "picture.dat";
    testsupport::writepng(path, drawn, 3);  // RGB, no alpha channel
    const picture loaded = imgload(path);
    EXPECT_EQ(2, loaded.width);
    EXPECT_EQ(2, loaded.height);
    EXPECT_EQ(drawn.pixels, loaded.pixels);
}

TEST_F(imgloadtest, reducesManyColoursTo255) {
    std::vector<std::vector<std::uint32_t>> rows(20, std::vector<std::uint32_t>(50));
    // Red x * 5 and green y * 12 stay below 256, at most 245 and 228, so each of the 1000 pixels
    // has a colour of its own.
    for (std::uint32_t y = 0; y < 20; ++y)
        for (std::uint32_t x = 0; x < 50; ++x) rows[y][x] = (x * 5) << 24 | (y * 12) << 16 | (x * y % 256) << 8 | 0xff;
    testsupport::writepng(dir / "many.png", makepicture(rows));
    const picture loaded = imgload(dir / "many.png");
    // getpalette throws above 255 colours, so a loader that did not reduce them would fail here
    // with an exception.
    EXPECT_LE(getpalette(loaded).colindex.size(), 255u);
}

TEST_F(imgloadtest, failuresNameThePathAndTheReason) {
    testsupport::writefile(dir / "notes.png", {'h', 'e', 'l', 'l', 'o'});
    // The device is refused for its kind of file: reading it to the end would never finish. The
    // text file has the name of a PNG, so it must fail by its content.
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {{(dir / "missing.png").string(), "No such file"},
                 {dir.string(), "directory"},
                 {(dir / "notes.png").string(), ""},
                 {"/dev/zero", "not a regular file"},
                 {"", "No such file"}};
    for (const auto& c : cases) {
        try {
            // The path is expected in the message as well as the reason, so that a user can see
            // which file was meant.
            imgload(c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const conversionerror& e) {
            const std::string what = e.what();
            EXPECT_NE(std::string::npos, what.find(c.path)) << what;
            EXPECT_NE(std::string::npos, what.find(c.reason)) << what;
        }
    }
}

}  // namespace
