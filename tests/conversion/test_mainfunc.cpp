// Whole conversions, from a picture file to a .vox file or to a failure that
// leaves the folder as it was.
#include <limits>

#include "support.h"

using namespace dualslab;
using testsupport::bytes;
using testsupport::listing;
using testsupport::makepicture;
using testsupport::readfile;

namespace {

constexpr std::int64_t i64max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64min = std::numeric_limits<std::int64_t>::min();
constexpr std::uint32_t red = 0xff0000ff, blue = 0x0000ffff, clear = 0x00000000;

// Reads a little-endian number, the byte order of .vox files. The last byte is widened before the
// shift, as an int would overflow into its sign from 0x80 on. The caller makes sure that four
// bytes are there.
std::uint32_t u32at(const bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class mainfunctest : public testsupport::tempfolder {
protected:
    // Draws the rows into a PNG in the test's folder and returns its path. A name used again
    // overwrites the earlier picture, which the loops below rely on.
    std::string picture(const std::string& name, const std::vector<std::vector<std::uint32_t>>& rows) {
        testsupport::writepng(dir / name, makepicture(rows));
        return dir / name;
    }
};

TEST_F(mainfunctest, twoPixelsGiveThe1104ByteFile) {
    const std::string pic = picture("two.png", {{red, blue}});
    const std::string vox = dir / "two.vox";
    EXPECT_EQ(vox, mainfunc(pic, vox, 1, 1, 1, false));
    // The layout the other tests count on: 8 bytes of file header, 12 of MAIN, then SIZE, XYZI and
    // RGBA. MAIN's length 0x043C is 1084: 24 for SIZE, 24 for XYZI with its two voxels, 1036 for
    // RGBA. The size is 1 x 2 x 1. The red front voxel lies at y 1 with colour 1, the blue rear
    // voxel at y 0 with colour 2.
    bytes want = {0x56, 0x4F, 0x58, 0x20, 0x96, 0x00, 0x00, 0x00, 0x4D, 0x41, 0x49, 0x4E, 0x00, 0x00, 0x00, 0x00,
                  0x3C, 0x04, 0x00, 0x00, 0x53, 0x49, 0x5A, 0x45, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x58, 0x59, 0x5A, 0x49,
                  0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                  0x00, 0x00, 0x00, 0x02, 0x52, 0x47, 0x42, 0x41, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF};
    // The palette has 256 entries of 4 bytes from offset 80 on. Two are given, and the other 1016
    // bytes are 0.
    want.resize(1104, 0);
    EXPECT_EQ(want, readfile(vox));
}

TEST_F(mainfunctest, convertsUnusualButWorkableValues) {
    // With depth 5 this becomes a solid 5 x 5 x 5 cube. Hiding removes the inner 3 x 3 x 3, and
    // 125 - 27 leaves the 98 voxels expected below.
    std::vector<std::vector<std::uint32_t>> cube(5, std::vector<std::uint32_t>(5, red));
    std::vector<std::vector<std::uint32_t>> column(256, std::vector<std::uint32_t>{red});
    // In the file, x counts columns, y layers and z rows. The size covers the solid part only:
    // with no front layer and the rear view {blue, clear}, two columns shrink to a sizex of 1, and
    // a billion empty front layers add nothing to a sizey of 3. 256 is the largest size that
    // works, as a coordinate is one byte, 0 to 255.
    const struct {
        const char* what;
        std::vector<std::vector<std::uint32_t>> rows;
        std::int64_t w1, d1, d2;
        bool removehide;
        std::uint32_t sizex, sizey, sizez, voxels;
    } cases[] = {
        {"negative w1", {{red, red, blue, blue}}, -2, 1, 1, false, 2, 2, 1, 4},
        {"w1 past the width, no rear layer", {{red, blue}}, 9, 2, 0, false, 2, 2, 1, 4},
        {"w1 of 64 bits, no rear layer", {{red, blue}}, i64max, 2, 0, false, 2, 2, 1, 4},
        {"no front layer", {{red, blue, blue, clear}}, 2, 0, 3, false, 1, 3, 1, 3},
        {"negative d2", {{red, blue}}, 1, 3, -1, false, 1, 2, 1, 2},
        {"negative d1", {{red, blue}}, 1, -1, 3, false, 1, 2, 1, 2},
        {"hollow shell", cube, 5, 5, 0, true, 5, 5, 5, 98},
        {"256 rows", column, 1, 1, 0, false, 1, 1, 256, 256},
        {"256 layers", {{red, blue}}, 1, 100, 156, true, 1, 256, 1, 256},
        {"a billion empty front layers", {{clear, blue}}, 1, 1'000'000'000, 3, false, 1, 3, 1, 3},
        {"endless empty rear layers", {{red, clear}}, 1, 2, i64max, false, 1, 2, 1, 2},
    };
    for (const auto& c : cases) {
        const std::string vox = dir / "out.vox";
        ASSERT_EQ(vox, mainfunc(picture("in.png", c.rows), vox, c.w1, c.d1, c.d2, c.removehide)) << c.what;
        const bytes file = readfile(vox);
        // 1096 bytes are there without any voxel, and each voxel adds 4, so the two pixels above
        // give 1104.
        ASSERT_EQ(4 * c.voxels + 1096, file.size()) << c.what;
        // The three sizes start at 32, after the file header (8), MAIN (12) and the chunk header
        // of SIZE (12). The voxel count at 56 follows the 12 bytes of XYZI's header.
        EXPECT_EQ((std::array{c.sizex, c.sizey, c.sizez, c.voxels}),
                  (std::array{u32at(file, 32), u32at(file, 36), u32at(file, 40), u32at(file, 56)}))
            << c.what;
        // Voxels start at 60 as x, y, z and colour. A coordinate equal to the size would lie
        // outside the model.
        for (std::size_t i = 0; i < c.voxels; ++i) {
            EXPECT_LT(file[60 + 4 * i], c.sizex) << c.what;
            EXPECT_LT(file[61 + 4 * i], c.sizey) << c.what;
            EXPECT_LT(file[62 + 4 * i], c.sizez) << c.what;
        }
    }
}

TEST_F(mainfunctest, aFailedConversionLeavesTheFolderAsItWas) {
    testsupport::writefile(dir / "notes.txt", {'n', 'o', 't', 'e', 's'});
    const std::string twopixels = picture("two.png", {{red, blue}});
    const std::string tall = picture("tall.png", std::vector<std::vector<std::uint32_t>>(257, {red}));
    // Alpha 31 and alpha 0: the picture loads and has a palette, but no pixel is solid.
    const std::string seethrough = picture("clear.png", {{0xff00001f, clear}});
    // Half of a real PNG: the start is genuine, so the loader recognises the format and must
    // notice the missing end by itself.
    bytes cut = readfile(picture("whole.png", std::vector<std::vector<std::uint32_t>>(16, {red, blue, red, blue})));
    cut.resize(cut.size() / 2);
    testsupport::writefile(dir / "cut.png", cut);
    std::filesystem::remove(dir / "whole.png");
    std::filesystem::create_directory(dir / "folder.vox");
    // Most cases aim at this file, so a conversion that opened its output before it had succeeded
    // would destroy the old bytes.
    const std::string existing = dir / "old.vox";
    const bytes oldcontent = {'o', 'l', 'd'};
    testsupport::writefile(existing, oldcontent);
    // The cases fail at different stages: loading, splitting, layering, finding voxels, measuring,
    // writing. Split at 2, two columns leave nothing for the rear layer; -2 counts back to column
    // 0 and leaves the front view empty; 200 + 57 gives 257 layers, one more than fits.
    const struct {
        const char* what;
        std::string pic, vox;
        std::int64_t w1, d1, d2;
    } cases[] = {
        {"missing picture", dir / "none.png", existing, 1, 1, 1},
        {"not a picture", dir / "notes.txt", existing, 1, 1, 1},
        {"a picture cut short", dir / "cut.png", existing, 1, 1, 1},
        {"rear narrower than front", twopixels, existing, 2, 1, 1},
        {"no layer", twopixels, existing, 1, 2, -2},
        {"no voxel: empty front view", twopixels, existing, 0, 3, 3},
        {"no voxel: w1 counts back past the left edge", twopixels, existing, -2, 3, 3},
        {"no voxel: w1 counts back 2^63 columns", twopixels, existing, i64min, 3, 3},
        {"no voxel: nothing solid", seethrough, existing, 1, 3, 3},
        {"257 rows", tall, existing, 1, 1, 0},
        {"257 layers", twopixels, existing, 1, 200, 57},
        {"endless layers", twopixels, existing, 1, i64max, i64max},
        {"missing folder", twopixels, dir / "none" / "two.vox", 1, 1, 1},
        {"folder at voxpath", twopixels, dir / "folder.vox", 1, 1, 1},
    };
    // Taken once all inputs are in place, so a later difference comes from a conversion.
    const std::vector<std::string> before = listing(dir);
    for (const auto& c : cases) {
        EXPECT_THROW(mainfunc(c.pic, c.vox, c.w1, c.d1, c.d2, true), conversionerror) << c.what;
        EXPECT_EQ(before, listing(dir)) << c.what;
        EXPECT_EQ(oldcontent, readfile(existing)) << c.what;
    }
    // The listing shows only the names at the top, so a file left inside this folder needs its own
    // check.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder.vox"));
}

TEST_F(mainfunctest, thePaletteHoldsEveryColourOfThePictureWhetherOrNotAVoxelCarriesIt) {
    constexpr std::uint32_t green = 0x00ff00ff, faint = 0x11223310;
    // In the first case the rear view holds blue and green, but a layer is 1 column wide, so no
    // voxel can be green. Green still has to be the third entry.
    const struct {
        const char* what;
        std::vector<std::vector<std::uint32_t>> rows;
        std::int64_t w1, d1, d2;
        std::vector<std::uint32_t> palette;
    } cases[] = {
        {"a rear column past the front's width", {{red, blue, green}}, 1, 1, 1, {red, blue, green}},
        {"a rear view without layers", {{red, blue}}, 1, 1, 0, {red, blue}},
        {"a front view without layers", {{red, blue}}, 1, 0, 1, {red, blue}},
        {"pixels too faint to be solid", {{faint, red}, {clear, blue}}, 1, 1, 1, {faint, red, clear, blue}},
    };
    for (const auto& c : cases) {
        const std::string vox = dir / "out.vox";
        mainfunc(picture("in.png", c.rows), vox, c.w1, c.d1, c.d2, false);
        const bytes file = readfile(vox);
        // The length is asserted first because the offsets below are counted back from the end.
        ASSERT_GE(file.size(), 1096u) << c.what;
        // The palette is the last 1024 bytes, so its place does not depend on the number of
        // voxels.
        const std::size_t entries = file.size() - 1024;
        for (std::size_t i = 0; i < 256; ++i) {
            // Entry i belongs to colour index i + 1, and entries past the picture's colours are 0.
            const std::uint32_t want = i < c.palette.size() ? c.palette[i] : 0;
            // Put together with the first byte highest, unlike u32at, to match the 0xRRGGBBAA
            // values of the cases.
            const std::uint32_t got = static_cast<std::uint32_t>(file[entries + 4 * i]) << 24 |
                                      file[entries + 4 * i + 1] << 16 | file[entries + 4 * i + 2] << 8 |
                                      file[entries + 4 * i + 3];
            EXPECT_EQ(want, got) << c.what << ", entry " << i;
        }
    }
}

TEST_F(mainfunctest, aMissingVoxelIsBlamedOnItsCause) {
    const std::string twopixels = picture("two.png", {{red, blue}});
    const std::string seethrough = picture("clear.png", {{0xff00001f, clear}});
    // The first two have no front columns, and -5 in a picture of 2 columns stops at the left edge
    // while the message quotes w1 as given. The third has columns but nothing solid, so its
    // message must speak of alpha instead.
    const struct {
        std::string pic;
        std::int64_t w1;
        std::string message;
    } cases[] = {
        {twopixels, 0, "no voxel to write: the front view has no columns (w1 0 splits the picture of 2 columns at its "
                       "left edge)"},
        {twopixels, -5, "no voxel to write: the front view has no columns (w1 -5 splits the picture of 2 columns at "
                        "its left edge)"},
        {seethrough, 1, "no voxel to write: none of the pixels that the layers read has an alpha above 31"},
    };
    for (const auto& c : cases) {
        try {
            mainfunc(c.pic, dir / "out.vox", c.w1, 1, 1, false);
            ADD_FAILURE() << c.w1 << ": converted";
        } catch (const conversionerror& e) {
            EXPECT_EQ(c.message, e.what());
        }
    }
}

}  // namespace
