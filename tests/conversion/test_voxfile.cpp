// The encoding of fields and chunk headers and the assembly of the file.
#include <cstring>
#include <limits>

#include "support.h"

using namespace dualslab;
using testsupport::bytes;
using testsupport::makepicture;

namespace {

TEST(bytes16, writesLittleEndianFieldsAndRefusesValuesTheyCannotHold) {
    const struct {
        field t;
        std::int64_t n;
        bytes want;  // empty: refused
    } cases[] = {{field::u32, 0, {0, 0, 0, 0}},
                 {field::u32, 150, {0x96, 0, 0, 0}},
                 {field::u32, 0x0403'0201, {1, 2, 3, 4}},
                 {field::u32, 4294967295, {0xff, 0xff, 0xff, 0xff}},
                 {field::u32, 4294967296, {}},
                 {field::u32, -1, {}},
                 {field::u32, -99999998, {}},
                 {field::byte, 0, {0}},
                 {field::byte, 255, {0xff}},
                 {field::byte, 256, {}},
                 {field::byte, -1, {}}};
    for (const auto& c : cases) {
        // Four bytes hold the longest field; a byte field fills the first of them.
        std::array<std::uint8_t, 4> out{};
        // An empty expectation stands for a refusal, since even the shortest field writes one
        // byte.
        if (c.want.empty()) {
            EXPECT_THROW(bytes16(out.data(), c.t, c.n), conversionerror) << c.n;
            continue;
        }
        // The returned pointer is one past the last byte written, so the comparison checks the
        // field's length as well as its content: 4 bytes for u32, 1 for byte.
        const std::uint8_t* end = bytes16(out.data(), c.t, c.n);
        EXPECT_EQ(c.want, bytes(out.data(), out.data() + (end - out.data()))) << c.n;
    }
    std::uint8_t b = 0;
    // An unsigned 2^64 - 1 has the bit pattern of -1 in a signed 64-bit integer. It has to be
    // refused as an argument of either type.
    EXPECT_THROW(bytes16(&b, field::byte, std::numeric_limits<std::uint64_t>::max()), conversionerror);
}

TEST(tobary, makesIdsAndChildlessChunkHeaders) {
    EXPECT_EQ((std::array<std::uint8_t, 4>{0x56, 0x4f, 0x58, 0x20}), tobary('V', 'O', 'X', ' '));
    // The header is the id, the content length and the children's length, both little-endian, with
    // the last one always zero here. In the next case 1024 = 0x400 comes out as 0, 4, 0, 0.
    EXPECT_EQ((std::array<std::uint8_t, 12>{'S', 'I', 'Z', 'E', 12, 0, 0, 0, 0, 0, 0, 0}),
              tobary2(12, 'S', 'I', 'Z', 'E'));
    EXPECT_EQ((std::array<std::uint8_t, 12>{'R', 'G', 'B', 'A', 0, 4, 0, 0, 0, 0, 0, 0}),
              tobary2(1024, 'R', 'G', 'B', 'A'));
    EXPECT_THROW(tobary2(-1, 'X', 'Y', 'Z', 'I'), conversionerror);
}

// The voxels of a picture's front view, one layer deep, unshifted.
struct onelayer {
    picture pic;
    convcontext ctx;
    voxmakeresult vox;
};

// Returns the context together with the voxels, because their colour indices mean nothing without
// the palette voxfile takes from it.
onelayer frontlayer(const std::vector<std::vector<std::uint32_t>>& rows) {
    onelayer m{makepicture(rows), {}, {}};
    m.ctx = testsupport::contextfor(m.pic);
    // Splitting at the full width leaves no column for the rear view, which matches the rear depth
    // of 0 below.
    const splitviews v = splitpicture(m.pic, m.pic.width);
    const layergrid g = img3dfr(m.ctx, v.imgfront, v.imgrear, v.img1w, v.img1h, 1, 0);
    m.vox = voxmake(m.ctx, g, g.cols, g.rows, g.layers());
    return m;
}

TEST(voxfile, writesEveryPaletteColourAsHeldThenZeros) {
    // 255 colours in one row, the first half transparent but one; one voxel per solid pixel.
    std::vector<std::uint32_t> row;
    // Red is the pixel's number, so each colour is distinct. Solid pixels are number 5 and 128 to
    // 254, together 1 + 127 = 128.
    for (std::uint32_t i = 0; i < 255; ++i) row.push_back(i << 24 | 0x3300 | (i < 128 && i != 5 ? 0x10 : 0xff));
    onelayer m = frontlayer({row});
    ASSERT_EQ(128u, m.vox.vtx.size());
    // The solid pixels run from 5 to 254, a span of 250 columns, which is the x size passed. There
    // is one row and one layer, so y and z need no shift.
    const voxbytes file = voxfile(m.ctx, 250, 1, 1, minusmin(std::move(m.vox.vtx), m.vox.minx, 0, 0));
    // Each voxel takes 4 bytes and everything else 1096, which makes 1608 bytes here.
    ASSERT_EQ(4 * 128 + 1096u, file.size);
    // 60 bytes come before the voxels and the palette chunk's 12-byte header after them, so the
    // colours start at 72 + 4 * 128. Changing the order or size of a chunk moves this offset.
    const std::uint8_t* palette = file.data.get() + 72 + 4 * 128;
    for (std::size_t i = 0; i < 255; ++i)
        EXPECT_EQ((bytes{static_cast<std::uint8_t>(i), 0, 0x33, static_cast<std::uint8_t>(i < 128 && i != 5 ? 0x10 : 0xff)}),
                  bytes(palette + 4 * i, palette + 4 * i + 4))
            << i;
    // The palette has 256 entries of 4 bytes; the last one, at 255 * 4 = 1020, has no colour and
    // stays zero.
    EXPECT_EQ((bytes{0, 0, 0, 0}), bytes(palette + 1020, palette + 1024));
    // The row is mirrored: the rightmost pixel is column 0 after the shift.
    EXPECT_EQ((bytes{0, 0, 0, 255}), bytes(file.data.get() + 60, file.data.get() + 64));
}

TEST(voxfile, checksEveryFieldAsItIsWritten) {
    const auto attempt = [](std::int64_t sizex, bool shift) {
        onelayer m = frontlayer({{0xff0000ff, 0x00ff00ff}});
        voxellist vtx = std::move(m.vox.vtx);
        if (shift) vtx = minusmin(std::move(vtx), m.vox.minx, m.vox.miny, m.vox.minz);
        return voxfile(m.ctx, sizex, 1, 1, std::move(vtx)).size;
    };
    // Two voxels give 2 * 4 + 1096 = 1104 bytes.
    EXPECT_EQ(1104u, attempt(2, true));
    EXPECT_THROW(attempt(-99999998, true), conversionerror);  // the size of the box of no voxel
    // 4294967296 is 2^32, one more than a u32 field can hold.
    EXPECT_THROW(attempt(4294967296, true), conversionerror);
}

TEST(voxfile, refusesAListNotMadeReadyForIt) {
    onelayer m = frontlayer({{0xff0000ff, 0x00ff00ff}});
    // A list filled in by hand, with a count and storage but without having gone through voxmake
    // and minusmin.
    voxellist bare;
    bare.capacity = 8;
    bare.storage = allocatebytes(8);
    bare.count = 2;
    EXPECT_THROW(voxfile(m.ctx, 2, 1, 1, std::move(bare)), conversionerror);
    voxellist unshifted = std::move(m.vox.vtx);
    // The storage comes from voxmake, yet a basex other than zero is enough for voxfile to refuse
    // the list.
    unshifted.basex = 1;
    EXPECT_THROW(voxfile(m.ctx, 2, 1, 1, std::move(unshifted)), conversionerror);
}

}  // namespace
