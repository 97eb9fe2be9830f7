// Voxel extraction and the shift to the origin, against a plain cell-by-cell
// walk of the grid and on grids too deep to walk.
#include <algorithm>
#include <limits>
#include <random>

#include "support.h"

using namespace dualslab;
using testsupport::makepicture;

namespace {

constexpr std::int64_t i64max = std::numeric_limits<std::int64_t>::max();

// Keeps the context beside the grid made with it, because a cell holds a palette index and geta
// needs that same context to find the cell's alpha.
struct model {
    picture pic;
    convcontext ctx;
    layergrid grid;
};

model build(picture pic, std::int64_t w1, std::int64_t d1, std::int64_t d2, bool removehide) {
    // The picture moves into the model first. From here on m.pic is the one to read, since pic has
    // been moved from.
    model m{std::move(pic), {}, {}};
    m.ctx = testsupport::contextfor(m.pic, removehide);
    // The first w1 columns become the front view and the columns after them the rear view, so a
    // one-row picture of two pixels with w1 = 1 gives one pixel to each.
    const splitviews v = splitpicture(m.pic, w1);
    m.grid = img3dfr(m.ctx, v.imgfront, v.imgrear, v.img1w, v.img1h, d1, d2);
    return m;
}

// Extracts the whole grid by passing its own lengths. Tests that need other lengths call voxmake
// directly.
voxmakeresult extract(const model& m) {
    return voxmake(m.ctx, m.grid, m.grid.cols, m.grid.rows, m.grid.layers());
}

std::vector<voxelrecord> records(const voxellist& l) {
    std::vector<voxelrecord> out;
    for (std::size_t i = 0; i < l.size(); ++i) out.push_back(l[i]);
    return out;
}

// An n x n front view of distinct opaque colours, and the same again as rear view.
picture square(int n) {
    // Each row is 2n pixels wide, so a caller has to split at w1 = n to get two square views. The
    // value y * 2n + x + 1 is shifted above the alpha byte: n = 3 gives 18 colours from 0x000001ff
    // to 0x000012ff, each with alpha 255.
    std::vector<std::vector<std::uint32_t>> rows(static_cast<std::size_t>(n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < 2 * n; ++x)
            rows[static_cast<std::size_t>(y)].push_back(static_cast<std::uint32_t>(y * 2 * n + x + 1) << 8 | 0xff);
    return makepicture(rows);
}

// Every cell visited, each neighbour tested: the rule in its plainest form.
struct plainresult {
    std::vector<voxelrecord> vtx;
    // An inverted box, with each minimum above its maximum, so that the first voxel sets both.
    // With no voxel it stays as it is, and voxmake has to report these same start values.
    std::uint64_t minx = 99999999, miny = 99999999, minz = 99999999, maxx = 0, maxy = 0, maxz = 0;
};

// Serves as the reference for voxmake. The nesting z, then y, then x fixes the order of the
// records, and the comparison is element by element, so changing the loops here would fail the
// test even with the same set of voxels.
plainresult plainvoxmake(const model& m) {
    const layergrid& g = m.grid;
    const std::int64_t zlen = static_cast<std::int64_t>(g.layers()), ylen = g.rows, xlen = g.cols;
    // A cell is solid when its alpha is strictly above limitalpha; an alpha equal to the limit
    // counts as empty.
    const auto solid = [&](std::int64_t z, std::int64_t y, std::int64_t x) {
        return geta(m.ctx, g[static_cast<std::uint64_t>(z)][y][static_cast<std::size_t>(x)]) > m.ctx.limitalpha;
    };
    plainresult r;
    for (std::int64_t z = 0; z < zlen; ++z)
        for (std::int64_t y = 0; y < ylen; ++y)
            for (std::int64_t x = 0; x < xlen; ++x) {
                if (!solid(z, y, x)) continue;
                // The six range checks come before the neighbour lookups and short-circuit them,
                // so solid is not asked about an index of -1 or one past the end. A cell on an
                // outer face is therefore kept whatever surrounds it.
                if (m.ctx.removehide && x > 0 && y > 0 && z > 0 && x < xlen - 1 && y < ylen - 1 && z < zlen - 1 &&
                    solid(z - 1, y, x) && solid(z + 1, y, x) && solid(z, y - 1, x) && solid(z, y + 1, x) &&
                    solid(z, y, x - 1) && solid(z, y, x + 1))
                    continue;
                // Picture axes turn into model axes here: the layer becomes y and the row becomes
                // z, both reversed, while the column stays x. With 2 layers the front one (z = 0)
                // lands at y = 1, and with 3 rows the top one lands at z = 2.
                const voxelrecord v{static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(zlen - 1 - z),
                                    static_cast<std::uint64_t>(ylen - 1 - y),
                                    g[static_cast<std::uint64_t>(z)][y][static_cast<std::size_t>(x)]};
                r.minx = std::min(r.minx, v.x), r.miny = std::min(r.miny, v.y), r.minz = std::min(r.minz, v.z);
                r.maxx = std::max(r.maxx, v.x), r.maxy = std::max(r.maxy, v.y), r.maxz = std::max(r.maxz, v.z);
                r.vtx.push_back(v);
            }
    return r;
}

TEST(voxmake, twoPixelsGiveAFrontAndARearVoxel) {
    const model m = build(makepicture({{0xff0000ff, 0x0000ffff}}), 1, 1, 1, false);
    const voxmakeresult r = extract(m);
    // The front pixel is layer 0 of 2, so it gets y = 1 and palette index 1; the rear pixel gets y
    // = 0 and index 2. Records follow the layers, which is why y runs downwards.
    EXPECT_EQ((std::vector<voxelrecord>{{0, 1, 0, 1}, {0, 0, 0, 2}}), records(r.vtx));
    EXPECT_EQ((std::array<std::uint64_t, 6>{0, 0, 0, 0, 1, 0}),
              (std::array<std::uint64_t, 6>{r.minx, r.miny, r.minz, r.maxx, r.maxy, r.maxz}));
    // A fresh extraction supplies the list, so r stays whole and still provides the corner. That
    // corner is (0, 0, 0), hence the shift changes nothing.
    EXPECT_EQ((std::vector<voxelrecord>{{0, 1, 0, 1}, {0, 0, 0, 2}}),
              records(minusmin(extract(m).vtx, r.minx, r.miny, r.minz)));
}

TEST(voxmake, removehideDropsOnlyCellsEnclosedOnAllSixFaces) {
    // The expected count is the full block less its inner block: 5 x 5 x 5 = 125 cells lose the
    // inner 3 x 3 x 3 = 27 and leave 98. A block of two layers has no inner cell, so all 3 x 3 x 2
    // = 18 remain.
    const struct {
        int n;
        std::int64_t d1, d2;
        bool removehide;
        std::size_t voxels;
    } cases[] = {
        {3, 3, 0, false, 27}, {3, 3, 0, true, 26},  // the centre goes, whatever its neighbours' colours
        {5, 5, 0, true, 98},  {5, 5, 0, false, 125}, {5, 2, 3, true, 98},  // across front and rear layers
        {3, 1, 1, true, 18},  // two layers: every cell is on a face
    };
    for (const auto& c : cases) {
        const model m = build(square(c.n), c.n, c.d1, c.d2, c.removehide);
        const voxmakeresult r = extract(m);
        EXPECT_EQ(c.voxels, r.vtx.size()) << c.n << " " << c.d1 << "+" << c.d2 << " " << c.removehide;
        const auto top = static_cast<std::uint64_t>(c.n - 1);
        // The box is the same with and without removehide, because a dropped cell lies strictly
        // inside and cannot be the one that sets a minimum or maximum.
        EXPECT_EQ((std::array<std::uint64_t, 6>{0, 0, 0, top, static_cast<std::uint64_t>(c.d1 + c.d2 - 1), top}),
                  (std::array<std::uint64_t, 6>{r.minx, r.miny, r.minz, r.maxx, r.maxy, r.maxz}));
    }
}

TEST(voxmake, removehideKeepsACentreWithOneEmptyFaceNeighbour) {
    // A 3 x 3 x 3 solid block but for a face neighbour of the centre: the
    // centre is kept, whichever face it is. A hole in a view runs through all
    // the layers made from it, so only the layer neighbours are single cells.
    const struct {
        const char* face;
        std::int64_t d1, d2;
        bool rear;  // the hole is in the rear view, else in the front view
        std::size_t row, col;
        std::size_t voxels;
    } cases[] = {
        {"the front layer before it", 1, 2, false, 1, 1, 26}, {"the rear layer behind it", 2, 1, true, 1, 1, 26},
        {"the row above", 3, 0, false, 0, 1, 24},            {"the row below", 3, 0, false, 2, 1, 24},
        {"the column on one side", 3, 0, false, 1, 0, 24},   {"the column on the other", 3, 0, false, 1, 2, 24},
    };
    for (const auto& c : cases) {
        // Columns 0 to 2 are the front view and 3 to 5 the rear view. A single colour is enough,
        // as hiding depends on alpha and not on colour.
        std::vector<std::vector<std::uint32_t>> rows(3, std::vector<std::uint32_t>(6, 0x808080ff));
        // Zero has alpha 0 and makes the hole; the offset 3 moves it into the rear view.
        rows[c.row][c.col + (c.rear ? 3 : 0)] = 0;
        const voxmakeresult r = extract(build(makepicture(rows), 3, c.d1, c.d2, true));
        const std::vector<voxelrecord> v = records(r.vtx);
        // A hole in a view that fills one layer removes one cell, 27 - 1 = 26; in a view that
        // fills three layers it removes three, 27 - 3 = 24. Wrongly dropping the centre would give
        // 25 or 23.
        EXPECT_EQ(c.voxels, v.size()) << c.face;
        // The centre is (1, 1, 1) before and after the axes are reversed, since 3 - 1 - 1 = 1. The
        // count alone would not show which voxel is there.
        EXPECT_NE(std::find_if(v.begin(), v.end(), [](const voxelrecord& x) { return x.x == 1 && x.y == 1 && x.z == 1; }),
                  v.end())
            << c.face;
    }
}

TEST(voxmake, matchesAPlainWalkOfTheGrid) {
    // The seed is fixed, so a failing round number leads to the same picture on the next run.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        const int w = 1 + static_cast<int>(rng() % 6), h = 1 + static_cast<int>(rng() % 6);
        // The front view is between 1 and w columns wide and the rear view takes the other w, so
        // the views often differ in width, with the rear one at least as wide.
        const int front = 1 + static_cast<int>(rng() % static_cast<unsigned>(w));
        std::vector<std::vector<std::uint32_t>> rows(static_cast<std::size_t>(h));
        for (auto& row : rows)
            for (int x = 0; x < w + front; ++x)
                row.push_back((rng() % 4) << 8 | (rng() % 8 ? 0xff : 0x1f));  // mostly solid, few colours
        // Lengths run from -1 to 5, so negative and zero layer counts are covered too. The cast to
        // int comes before the subtraction because rng() is unsigned and 0 - 1 would wrap round.
        const std::int64_t d1 = static_cast<int>(rng() % 7) - 1, d2 = static_cast<int>(rng() % 7) - 1;
        const model m = build(makepicture(rows), front, d1, d2, rng() % 4 != 0);
        // Two lengths that give no layer leave nothing to compare, so the round is skipped.
        if (m.grid.layers() == 0) continue;
        const plainresult want = plainvoxmake(m);
        const voxmakeresult got = extract(m);
        // Stops at the first round whose voxels differ, so that one fault does not print up to
        // 2000 long lists.
        ASSERT_EQ(want.vtx, records(got.vtx)) << "round " << round;
        EXPECT_EQ((std::array{want.minx, want.miny, want.minz, want.maxx, want.maxy, want.maxz}),
                  (std::array{got.minx, got.miny, got.minz, got.maxx, got.maxy, got.maxz}))
            << "round " << round;
    }
}

TEST(voxmake, aGridWithoutASolidCellGivesNoVoxelAndTheStartBox) {
    // The front pixel has alpha 0x10 and not 0, so the test also covers a faint pixel that has to
    // count as empty.
    const model m = build(makepicture({{0xff000010, 0x00ff0000}}), 1, 3, 3, true);
    const voxmakeresult r = extract(m);
    EXPECT_EQ(0u, r.vtx.size());
    EXPECT_EQ((std::array<std::uint64_t, 6>{99999999, 99999999, 99999999, 0, 0, 0}),
              (std::array<std::uint64_t, 6>{r.minx, r.miny, r.minz, r.maxx, r.maxy, r.maxz}));
    // Shifting an empty list by the start corner of 99999999 has to pass, as there is no voxel
    // that could fall below zero.
    EXPECT_EQ(0u, minusmin(extract(m).vtx, r.minx, r.miny, r.minz).size());
}

TEST(voxmake, deepGridsAreWorkedOutFromTheirTwoLayers) {
    const picture emptyfront = makepicture({{0x00000000, 0xff0000ff}});
    const picture emptyrear = makepicture({{0xff0000ff, 0x00000000}});
    // Only the three rear layers hold voxels, at the bottom of y.
    const model deep = build(emptyfront, 1, 1'000'000'000, 3, true);
    // The grid has 1,000,000,003 layers and the rear ones are the last three. With y = layers - 1
    // - z, z = 1,000,000,000 becomes y = 2 and the last layer becomes y = 0.
    EXPECT_EQ((std::vector<voxelrecord>{{0, 2, 0, 2}, {0, 1, 0, 2}, {0, 0, 0, 2}}), records(extract(deep).vtx));
    // Three front layers at the top of a y axis of almost 2^64 values.
    const model high = build(emptyrear, 1, 3, i64max, false);
    voxmakeresult r = extract(high);
    // The layers number 3 + (2^63 - 1) = 2^63 + 2, so top is 2^63 + 1. That is beyond a signed
    // 64-bit integer, and the coordinates have to stay unsigned.
    const std::uint64_t top = high.grid.layers() - 1;
    EXPECT_EQ((std::vector<voxelrecord>{{0, top, 0, 1}, {0, top - 1, 0, 1}, {0, top - 2, 0, 1}}), records(r.vtx));
    // The voxels span three values of y however high they stand, so the size limit does not refuse
    // them, and subtracting top - 2 brings them down to 2, 1 and 0.
    EXPECT_EQ(top - 2, r.miny);
    EXPECT_EQ((std::vector<voxelrecord>{{0, 2, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}}),
              records(minusmin(std::move(r.vtx), r.minx, r.miny, r.minz)));
}

TEST(voxmake, refusesAModelBeyond256VoxelsOnAnAxisBeforeMakingAny) {
    const picture pic = makepicture({{0xff0000ff, 0x00ff00ff}});
    // 200 + 56 = 256 layers is the largest span allowed; a view of one pixel gives one voxel for
    // each layer.
    EXPECT_EQ(256u, extract(build(pic, 1, 200, 56, false)).vtx.size());
    const struct {
        std::int64_t d1, d2;
        const char* message;
    } cases[] = {{200, 57, "the model spans 257 voxels along y (the layers), more than the 256 a .vox file can hold"},
                 {i64max, i64max, "the model spans 18446744073709551614 voxels along y (the layers), more than the "
                                  "256 a .vox file can hold"}};
    // The second pair adds up to 2 * (2^63 - 1) = 18446744073709551614 layers. The check has to
    // come before extraction, because a list of that length could not be built.
    for (const auto& c : cases) {
        try {
            extract(build(pic, 1, c.d1, c.d2, true));
            // Reached when nothing was thrown; without this line a missing refusal would pass
            // unnoticed.
            ADD_FAILURE() << c.d1 << "+" << c.d2 << " layers extracted";
        } catch (const conversionerror& e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
    std::vector<std::vector<std::uint32_t>> tall(257, std::vector<std::uint32_t>{0xff0000ff});
    // With d2 = 0 there is no rear layer, so a picture one pixel wide tests the row limit by
    // itself.
    EXPECT_THROW(extract(build(makepicture(tall), 1, 1, 0, false)), conversionerror);
    tall.back()[0] = 0;  // a transparent last row: 256 rows span the model
    // The limit applies to the span of the solid cells and not to the grid, which still has 257
    // rows. Row r goes to z = 256 - r, so rows 0 to 255 fill z = 1 to 256.
    EXPECT_EQ(256u, extract(build(makepicture(tall), 1, 1, 0, false)).vtx.size());
    std::vector<std::uint32_t> wide(257, 0xff0000ff);
    try {
        // Splitting at 257 gives the whole row to the front view, so its full width counts along
        // x.
        extract(build(makepicture({wide}), 257, 1, 0, false));
        ADD_FAILURE() << "257 columns extracted";
    } catch (const conversionerror& e) {
        EXPECT_STREQ("the model spans 257 voxels along x (the columns), more than the 256 a .vox file can hold",
                     e.what());
    }
    wide.front() = 0;  // a transparent first column: 256 columns span the model
    EXPECT_EQ(256u, extract(build(makepicture({wide}), 257, 1, 0, false)).vtx.size());
}

TEST(voxmake, refusesLengthsBeyondTheGrid) {
    const model m = build(square(2), 2, 1, 1, false);
    // The grid is 2 x 2 x 2, and each of the three calls makes a different length one too large,
    // so every axis needs its own check.
    EXPECT_THROW(voxmake(m.ctx, m.grid, 3, 2, 2), conversionerror);
    EXPECT_THROW(voxmake(m.ctx, m.grid, 2, 3, 2), conversionerror);
    EXPECT_THROW(voxmake(m.ctx, m.grid, 2, 2, 3), conversionerror);
    // Lengths smaller than the grid are accepted: one column and one row through two layers give
    // two voxels.
    EXPECT_EQ(2u, voxmake(m.ctx, m.grid, 1, 1, 2).vtx.size());  // a corner of it
}

TEST(minusmin, shiftsByTheBoxCornerAndNoFurther) {
    const model m = build(makepicture({{0xff0000ff, 0x0000ffff}}), 1, 2, 1, false);
    voxmakeresult r = extract(m);
    // Two front layers take y = 2 and 1, the rear layer y = 0. The lowest corner is already the
    // origin, so the records come back unchanged.
    EXPECT_EQ((std::vector<voxelrecord>{{0, 2, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 2}}),
              records(minusmin(extract(m).vtx, r.minx, r.miny, r.minz)));
    // A corner of y = 1 would put the rear voxel at y = -1, which an unsigned coordinate cannot
    // hold, so minusmin has to throw.
    EXPECT_THROW(minusmin(extract(m).vtx, r.minx, r.miny + 1, r.minz), conversionerror);
}

TEST(axissize, isNegativeForTheBoxOfNoVoxelAndSaturates) {
    EXPECT_EQ(1, axissize(7, 7));
    EXPECT_EQ(256, axissize(0, 255));
    // The size is max - min + 1, here 0 - 99999999 + 1 = -99999998. Code that receives a negative
    // size knows that the box held no voxel.
    EXPECT_EQ(-99999998, axissize(99999999, 0));
    // The true size, 2^64, does not fit the signed result, so it stops at the largest value
    // instead of wrapping round to 0.
    EXPECT_EQ(std::numeric_limits<std::int64_t>::max(), axissize(0, std::numeric_limits<std::uint64_t>::max()));
}

}  // namespace
