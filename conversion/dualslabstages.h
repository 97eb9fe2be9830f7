// The stages of one conversion, each usable on its own. mainfunc runs them in
// this order: imgload, getpalette, splitpicture, img3dfr, measuregrid,
// voxmake, axissize, minusmin, voxfile, writevox.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "conversion/dualslab.h"
#include "platform/bytebuffer.h"
#include "platform/byteorder.h"
#include "platform/image.h"

namespace dualslab {

using platform::bytebuffer;
using platform::allocatebytes;

// ---- Picture and palette (picture.cpp)

// The picture array: the decoded picture reduced to at most 255 colours.
using picture = platform::rgbaimage;

struct rgbacolor {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const rgbacolor&, const rgbacolor&) = default;
};

struct rgbacolorhash {
    std::size_t operator()(const rgbacolor& c) const noexcept;
};

using colormap = std::unordered_map<rgbacolor, int, rgbacolorhash>;

// The distinct colours of a picture, numbered from 1 in raster order of first
// occurrence, alpha included. Index 0 means empty.
struct colorpalette {
    colormap col;                     // colour -> index
    std::vector<rgbacolor> colindex;  // entry k is colour k + 1
};

// What the stages of one conversion share.
struct convcontext {
    int limitalpha = 31;  // a pixel is solid when its alpha is above this
    bool removehide = false;
    colorpalette palette;
};

// Reads the file whole, decodes it and reduces it to at most 255 colours.
picture imgload(const std::string& fname);

// Fails on a picture without rows or with more than 255 colours.
colorpalette getpalette(const picture& imgbufpic);

rgbacolor tocol(std::span<const std::uint8_t, 4> cnd);

// Lookups in the context's palette; each fails on a colour or an index that
// the palette does not hold. Index 0 has alpha 0 and colour (0, 0, 0, 0).
int getcolindex(const convcontext& ctx, const rgbacolor& c);
int geta(const convcontext& ctx, int cid);
rgbacolor getrgba(const convcontext& ctx, int cid);

// Columns [first, first + width) of a picture, every row; no copy.
struct pictureview {
    const picture* pic = nullptr;
    std::int64_t first = 0;
    std::int64_t width = 0;

    std::int64_t height() const { return pic ? pic->height : 0; }
    // Unchecked: row < height(), col < width.
    std::span<const std::uint8_t, 4> pixel(std::int64_t row, std::int64_t col) const {
        const auto i = static_cast<std::size_t>((row * pic->width + first + col) * 4);
        return std::span<const std::uint8_t, 4>(pic->pixels.data() + i, 4);
    }
};

// The columns from first up to last (exclusive; the right edge when absent).
// A bound past the right edge is cut to the width; a negative bound -k
// stands for width - k, not below 0.
pictureview columns(const picture& pic, std::int64_t first,
                    std::optional<std::int64_t> last = std::nullopt);

struct splitviews {
    pictureview imgfront;  // the leftmost w1 columns
    pictureview imgrear;   // the columns after them
    std::int64_t img1h = 0;
    std::int64_t img1w = 0;  // columns of the front view
};

splitviews splitpicture(const picture& imgbufpic, std::int64_t w1);

// ---- Layer grid (layergrid.cpp)

// Colour indices [layer][row][column], 0 for an empty cell. All front layers
// hold the same cells and so do all rear layers, so each kind is stored once:
// the layer count may be far beyond what memory could hold.
struct layergrid {
    std::uint64_t frontlayers = 0;  // layers 0 .. frontlayers - 1
    std::uint64_t rearlayers = 0;   // the layers after them
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    std::vector<std::uint8_t> front;  // rows x cols, empty without front layers
    std::vector<std::uint8_t> rear;   // rows x cols, empty without rear layers

    std::uint64_t layers() const { return frontlayers + rearlayers; }

    struct layer {
        const std::uint8_t* cells;
        std::int64_t cols;
        std::span<const std::uint8_t> operator[](std::int64_t row) const {
            return {cells + row * cols, static_cast<std::size_t>(cols)};
        }
    };
    // Unchecked: z < layers().
    layer operator[](std::uint64_t z) const {
        return {z < frontlayers ? front.data() : rear.data(), cols};
    }
};

// d1 front layers read mirrored (front column xlen - 1 - x gives column x),
// then d2 rear layers read as drawn; no layer when d1 + d2 <= 0. Fails when
// a view that a layer reads is narrower than xlen or lower than ylen.
layergrid img3dfr(const convcontext& ctx, const pictureview& img2df, const pictureview& img2dr,
                  std::int64_t xlen, std::int64_t ylen, std::int64_t d1, std::int64_t d2);

struct gridlengths {
    std::uint64_t zlen = 0;
    std::int64_t ylen = 0;
    std::int64_t xlen = 0;
};

// The grid's own lengths; fails on a grid without a layer.
gridlengths measuregrid(const layergrid& ck3d);

// ---- Voxels (voxels.cpp)

// One voxel in model coordinates (x, y, z with z up).
struct voxelrecord {
    std::uint64_t x = 0, y = 0, z = 0;
    std::uint8_t colorindex = 0;
    friend bool operator==(const voxelrecord&, const voxelrecord&) = default;
};

// Voxels in the order they were found, each stored as the file stores it: x,
// y, z and colour index, one byte each. A coordinate is its byte plus the
// list's base, so coordinates of any size fit and a shift may move only the
// base. The records start at offset in storage, which may leave room around
// them for the rest of the file.
struct voxellist {
    bytebuffer storage;
    std::size_t offset = 0;
    std::size_t capacity = 0;  // bytes of storage
    std::size_t count = 0;
    std::uint64_t basex = 0, basey = 0, basez = 0;

    std::size_t size() const { return count; }
    std::uint8_t* records() const { return storage.get() + offset; }
    voxelrecord operator[](std::size_t i) const {
        const std::uint8_t* r = records() + 4 * i;
        return {basex + r[0], basey + r[1], basez + r[2], r[3]};
    }
};

// The start of the bounding box, which a list without voxels keeps.
inline constexpr std::uint64_t boxstartmin = 99999999;
inline constexpr std::uint64_t boxstartmax = 0;

struct voxmakeresult {
    voxellist vtx;
    std::uint64_t minx = boxstartmin, miny = boxstartmin, minz = boxstartmin;
    std::uint64_t maxx = boxstartmax, maxy = boxstartmax, maxz = boxstartmax;
};

// One voxel per solid cell in layer, row, column order, at x = column,
// y = zlen - 1 - layer, z = ylen - 1 - row; with ctx.removehide, cells whose
// six neighbours are all solid are left out. The bounding box is worked out
// first, and a model beyond 256 voxels on an axis fails before any voxel is
// made. Fails on lengths beyond the grid's own.
voxmakeresult voxmake(const convcontext& ctx, const layergrid& ck3d, std::int64_t xlen,
                      std::int64_t ylen, std::uint64_t zlen);

// Every voxel moved by (-minx, -miny, -minz), order kept, by moving the
// list's base, which voxmake sets to the box's lowest corner; fails when a
// shift goes past it, which would take a voxel below 0.
voxellist minusmin(voxellist vtx, std::uint64_t minx, std::uint64_t miny, std::uint64_t minz);

// hi - lo + 1, the size of one axis of a bounding box: negative for the box
// of no voxel, saturated at the ends of the 64-bit range.
std::int64_t axissize(std::uint64_t lo, std::uint64_t hi);

// ---- The .vox file (voxfile.cpp, filewrite.cpp)

enum class field { u32, byte };  // unsigned 32-bit little-endian, or one byte

// The bytes before the first voxel record (magic, version, MAIN, SIZE, the
// XYZI header and count) and after the last (the RGBA chunk).
inline constexpr std::size_t voxheadbytes = 60;
inline constexpr std::size_t voxtailbytes = 1036;

[[noreturn]] void fieldoverflow(field t, const std::string& value);

// Writes n as a field of kind t at out and returns the end of the field;
// fails with conversionerror when n does not fit.
template <std::integral T>
std::uint8_t* bytes16(std::uint8_t* out, field t, T n) {
    if (t == field::byte) {
        if (!std::in_range<std::uint8_t>(n)) fieldoverflow(t, std::to_string(n));
        *out = static_cast<std::uint8_t>(n);
        return out + 1;
    }
    if (!std::in_range<std::uint32_t>(n)) fieldoverflow(t, std::to_string(n));
    return platform::putle32(out, static_cast<std::uint32_t>(n));
}

// A chunk id or the magic.
std::array<std::uint8_t, 4> tobary(char c1, char c2, char c3, char c4);

// The header of a chunk without children: id, content size numb, 0.
std::array<std::uint8_t, 12> tobary2(std::int64_t numb, char c1, char c2, char c3, char c4);

struct voxbytes {
    bytebuffer data;
    std::size_t size = 0;
    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// The whole file: "VOX " 150, MAIN with SIZE, XYZI (the records of vtx in
// order) and RGBA (the palette's colours, then zeros up to 256 entries).
// Written around the records in the list's own storage, which voxmake
// leaves room in; fails on a list that is not shifted to the origin.
voxbytes voxfile(const convcontext& ctx, std::int64_t sizex, std::int64_t sizey,
                 std::int64_t sizez, voxellist vtx);

// Puts buf at voxpath as the whole file, as platform::replacefile does;
// fails with conversionerror saying why.
void writevox(const std::string& voxpath, std::span<const std::uint8_t> buf);

}  // namespace dualslab
