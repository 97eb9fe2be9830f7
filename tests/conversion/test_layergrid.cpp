// The layer grid: mirrored front layers, rear layers, the alpha threshold and
// the layer counts of unusual depths.
#include <limits>

#include "support.h"

using namespace dualslab;
using testsupport::makepicture;

namespace {

constexpr std::int64_t i64max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64min = std::numeric_limits<std::int64_t>::min();

// Takes the same steps as a conversion up to the grid: palette, split at column w1, layers. d1 is
// the depth of the front view and d2 that of the rear view.
layergrid gridof(const picture& pic, std::int64_t w1, std::int64_t d1, std::int64_t d2) {
    const convcontext ctx = testsupport::contextfor(pic);
    const splitviews v = splitpicture(pic, w1);
    return img3dfr(ctx, v.imgfront, v.imgrear, v.img1w, v.img1h, d1, d2);
}

// Spells the grid out as [layer][row][column]. It walks through every counted layer, so it suits
// small depths only, not the huge ones tested below.
std::vector<std::vector<std::vector<int>>> cells(const layergrid& g) {
    std::vector<std::vector<std::vector<int>>> out;
    for (std::uint64_t z = 0; z < g.layers(); ++z) {
        auto& layer = out.emplace_back();
        for (std::int64_t y = 0; y < g.rows; ++y) layer.emplace_back(g[z][y].begin(), g[z][y].end());
    }
    return out;
}

TEST(img3dfr, mirrorsTheFrontViewAndReadsTheRearAsDrawn) {
    // Six different colours in one row: the palette index of each pixel is its column counted from
    // 1, so the expected cells read as column numbers.
    const picture pic = makepicture({{0x010101ff, 0x020202ff, 0x030303ff, 0x040404ff, 0x050505ff, 0x060606ff}});
    using grid = std::vector<std::vector<std::vector<int>>>;
    // The front columns 1 2 3 come out as 3 2 1 in two layers, followed by one rear layer with 4 5
    // 6 in the drawn order.
    EXPECT_EQ((grid{{{3, 2, 1}}, {{3, 2, 1}}, {{4, 5, 6}}}), cells(gridof(pic, 3, 2, 1)));
    // A rear view wider than the front view: its further columns are not read.
    EXPECT_EQ((grid{{{2, 1}}, {{3, 4}}}), cells(gridof(pic, 2, 1, 1)));
}

TEST(img3dfr, aCellIsSolidOnlyAboveAlpha31) {
    // 0x1f is 31 and stays empty, 0x20 is 32 and becomes solid. An empty cell holds 0, whatever
    // index its colour has in the palette.
    const picture pic = makepicture({{0xff00001f, 0xff000020, 0x12345600, 0xffffffff}});
    using grid = std::vector<std::vector<std::vector<int>>>;
    // Palette: 1 alpha 31, 2 alpha 32, 3 transparent, 4 opaque; front read mirrored.
    EXPECT_EQ((grid{{{4, 0, 2, 0}}}), cells(gridof(pic, 4, 1, 0)));
}

TEST(img3dfr, layerCountsOfAnyDepths) {
    const picture pic = makepicture({{0xff0000ff, 0x00ff00ff}});
    // A negative depth takes layers away from the other view and no count goes below 0: 3 and -1
    // leave 2 front layers, 2 and -5 leave none. The extreme values check that this arithmetic
    // holds at both ends of 64 bits; two depths of 2^63 - 1 still add up within an unsigned 64-bit
    // count.
    const struct {
        std::int64_t d1, d2;
        std::uint64_t front, rear;
    } cases[] = {{2, 1, 2, 1},           {0, 3, 0, 3},           {3, 0, 3, 0},      {3, -1, 2, 0},
                 {-1, 3, 0, 2},          {0, 0, 0, 0},           {2, -5, 0, 0},     {-4, -4, 0, 0},
                 {i64max, i64max, static_cast<std::uint64_t>(i64max), static_cast<std::uint64_t>(i64max)},
                 {i64min, i64min, 0, 0}, {i64min, i64max, 0, 0}, {i64max, i64min, 0, 0},
                 {i64max, -1, static_cast<std::uint64_t>(i64max) - 1, 0}};
    for (const auto& c : cases) {
        // One front and one rear column, so the rear view is wide enough in every case.
        const layergrid g = gridof(pic, 1, c.d1, c.d2);
        EXPECT_EQ(c.front, g.frontlayers) << c.d1 << ", " << c.d2;
        EXPECT_EQ(c.rear, g.rearlayers) << c.d1 << ", " << c.d2;
        // Each kind of layer is held once, however many layers it counts.
        EXPECT_EQ(c.front ? 1u : 0u, g.front.size());
        EXPECT_EQ(c.rear ? 1u : 0u, g.rear.size());
    }
}

TEST(img3dfr, aRearLayerNeedsARearViewAsWideAsTheFront) {
    const picture pic = makepicture({{0xff0000ff, 0x00ff00ff, 0x0000ffff}});
    try {
        // Split at 2, the picture of 3 columns leaves 1 for the rear view.
        gridof(pic, 2, 1, 1);
        ADD_FAILURE() << "a 1-column rear view made a 2-column layer";
    } catch (const conversionerror& e) {
        EXPECT_STREQ("the rear view is 1 column wide, narrower than the 2 columns of a layer (the front view's width)",
                     e.what());
    }
    EXPECT_THROW(gridof(pic, 3, 1, 1), conversionerror);  // an empty rear view
    EXPECT_EQ(3u, gridof(pic, 3, 3, 0).layers());         // no rear layer: never read
    // The depth -1 takes one of the 2 front layers and asks for no rear layer, so the empty rear
    // view does no harm.
    EXPECT_EQ(1u, gridof(pic, 3, 2, -1).layers());
}

TEST(img3dfr, aFrontViewWithoutColumnsGivesEmptyRows) {
    // Split at 0, all columns go to the rear view. Rows and layers are still counted, 2 and 2 + 1,
    // only the columns are 0.
    const layergrid g = gridof(makepicture({{0xff0000ff}, {0x00ff00ff}}), 0, 2, 1);
    EXPECT_EQ(3u, g.layers());
    EXPECT_EQ(2, g.rows);
    EXPECT_EQ(0, g.cols);
}

TEST(measuregrid, readsTheGridsLengthsAndFailsWithoutALayer) {
    const picture pic = makepicture({{0xff0000ff, 0x00ff00ff, 0x0000ffff}, {0xff0000ff, 0x00ff00ff, 0x0000ffff}});
    // 4 + 2 layers, 2 rows, and 1 column: the width is that of the front view, not the picture's
    // 3.
    const gridlengths l = measuregrid(gridof(pic, 1, 4, 2));
    EXPECT_EQ(6u, l.zlen);
    EXPECT_EQ(2, l.ylen);
    EXPECT_EQ(1, l.xlen);
    // 2 - 2 leaves no layer.
    EXPECT_THROW(measuregrid(gridof(pic, 1, 2, -2)), conversionerror);
}

}  // namespace
