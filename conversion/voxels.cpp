// Turning the layer grid into voxels.
//
// The grid has only two distinct layers, however many layers it counts, so
// the work is done per distinct layer: the bounding box comes from the two
// layers and the layer counts, and the voxels of one layer depend only on its
// kind, its neighbours' kinds and whether it lies on a face of the grid. Each
// such pattern is worked out once and stamped for every layer that uses it.
#include <algorithm>
#include <cstring>
#include <limits>

#include "conversion/dualslabstages.h"

namespace dualslab {

namespace {

constexpr std::uint64_t maxextent = 256;  // a coordinate is one byte in the file

// The solid cells of one distinct layer within [0, ylen) x [0, xlen).
struct layerscan {
    bool any = false;
    std::int64_t minx = 0, maxx = 0, miny = 0, maxy = 0;
};

std::uint32_t record(std::uint8_t x, std::uint8_t y, std::uint8_t z, std::uint8_t c) {
    const std::uint8_t bytes[4] = {x, y, z, c};
    std::uint32_t r;
    std::memcpy(&r, bytes, 4);  // the file's byte order whatever the machine's
    return r;
}

// One layer's records: the pattern with the layer's y put in.
void stamp(std::uint8_t* __restrict dst, const std::uint32_t* __restrict pattern, std::size_t n,
           std::uint32_t ybits) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {  // four at a time: the compiler makes one vector of them
        const std::uint32_t r[4] = {pattern[i] | ybits, pattern[i + 1] | ybits, pattern[i + 2] | ybits,
                                    pattern[i + 3] | ybits};
        std::memcpy(dst + 4 * i, r, 16);
    }
    for (; i < n; ++i) {
        const std::uint32_t r = pattern[i] | ybits;
        std::memcpy(dst + 4 * i, &r, 4);
    }
}

void checkextent(const char* axis, const char* along, std::uint64_t lo, std::uint64_t hi) {
    const std::uint64_t extent = hi - lo + 1;
    if (extent > maxextent)
        throw conversionerror("the model spans " + std::to_string(extent) + " voxels along " + axis + " (" +
                              along + "), more than the 256 a .vox file can hold");
}

}  // namespace

voxmakeresult voxmake(const convcontext& ctx, const layergrid& ck3d, std::int64_t xlen, std::int64_t ylen,
                      std::uint64_t zlen) {
    xlen = std::max<std::int64_t>(0, xlen);
    ylen = std::max<std::int64_t>(0, ylen);
    if (zlen > ck3d.layers() || (zlen > 0 && (xlen > ck3d.cols || ylen > ck3d.rows)))
        throw conversionerror("voxmake: lengths " + std::to_string(xlen) + " x " + std::to_string(ylen) + " x " +
                              std::to_string(zlen) + " exceed the grid's " + std::to_string(ck3d.cols) + " x " +
                              std::to_string(ck3d.rows) + " x " + std::to_string(ck3d.layers()));

    // Solidity of every colour index, through the palette's alpha.
    const std::size_t ncolours = ctx.palette.colindex.size();
    std::array<bool, 256> solid{};
    for (std::size_t c = 1; c <= ncolours && c < 256; ++c) solid[c] = geta(ctx, static_cast<int>(c)) > ctx.limitalpha;

    // The two runs of identical layers that the lengths reach: kind 0 front, 1 rear.
    const std::uint64_t runlo[2] = {0, ck3d.frontlayers};
    const std::uint64_t runhi[2] = {std::min(ck3d.frontlayers, zlen), zlen};
    const std::uint8_t* layercells[2] = {ck3d.front.data(), ck3d.rear.data()};
    const auto cellat = [&](int kind, std::int64_t y, std::int64_t x) {
        return layercells[kind][y * ck3d.cols + x];
    };

    layerscan scan[2];
    for (int kind = 0; kind < 2; ++kind) {
        if (runlo[kind] >= runhi[kind]) continue;
        layerscan& s = scan[kind];
        for (std::int64_t y = 0; y < ylen; ++y) {
            for (std::int64_t x = 0; x < xlen; ++x) {
                const std::uint8_t c = cellat(kind, y, x);
                if (c > ncolours)
                    throw conversionerror("the grid holds colour index " + std::to_string(c) +
                                          ", beyond the palette of " + std::to_string(ncolours) + " colours");
                if (!solid[c]) continue;
                if (!s.any) s = {true, x, x, y, y};
                s.minx = std::min(s.minx, x);
                s.maxx = std::max(s.maxx, x);
                s.miny = std::min(s.miny, y);
                s.maxy = std::max(s.maxy, y);
            }
        }
    }

    voxmakeresult out;
    // Storage with room for the rest of the file around the records.
    const auto allocate = [&](std::size_t n) {
        out.vtx.capacity = voxheadbytes + 4 * n + voxtailbytes;
        out.vtx.storage = allocatebytes(out.vtx.capacity);
        out.vtx.offset = voxheadbytes;
    };
    if (!scan[0].any && !scan[1].any) {
        allocate(0);
        return out;
    }

    // The box: dropped cells never change it, since a straight run of solid
    // cells from a dropped cell always reaches a kept one on both sides.
    std::uint64_t zlo = std::numeric_limits<std::uint64_t>::max(), zhi = 0;
    std::int64_t xlo = std::numeric_limits<std::int64_t>::max(), xhi = 0;
    std::int64_t ylo = std::numeric_limits<std::int64_t>::max(), yhi = 0;
    for (int kind = 0; kind < 2; ++kind) {
        if (!scan[kind].any) continue;
        zlo = std::min(zlo, runlo[kind]);
        zhi = std::max(zhi, runhi[kind] - 1);
        xlo = std::min(xlo, scan[kind].minx);
        xhi = std::max(xhi, scan[kind].maxx);
        ylo = std::min(ylo, scan[kind].miny);
        yhi = std::max(yhi, scan[kind].maxy);
    }
    out.minx = static_cast<std::uint64_t>(xlo);
    out.maxx = static_cast<std::uint64_t>(xhi);
    out.miny = zlen - 1 - zhi;
    out.maxy = zlen - 1 - zlo;
    out.minz = static_cast<std::uint64_t>(ylen - 1 - yhi);
    out.maxz = static_cast<std::uint64_t>(ylen - 1 - ylo);
    checkextent("x", "the columns", out.minx, out.maxx);
    checkextent("y", "the layers", out.miny, out.maxy);
    checkextent("z", "the rows", out.minz, out.maxz);

    // The voxels of one layer at y = 0 relative to the box, for each class of
    // layer: 0/1 a layer of that kind where nothing is dropped, 2 + 4 * below
    // + 2 * own + above one whose neighbours' kinds decide what is enclosed.
    const bool dropping = ctx.removehide && xlen > 2 && ylen > 2;
    const auto kindof = [&](std::uint64_t z) { return z < ck3d.frontlayers ? 0 : 1; };
    const auto classof = [&](std::uint64_t z) {
        if (!dropping || z == 0 || z == zlen - 1) return kindof(z);
        return 2 + 4 * kindof(z - 1) + 2 * kindof(z) + kindof(z + 1);
    };
    std::array<std::optional<std::vector<std::uint32_t>>, 10> patterns;
    const auto pattern = [&](int cls) -> const std::vector<std::uint32_t>& {
        auto& p = patterns[static_cast<std::size_t>(cls)];
        if (p) return *p;
        p.emplace();
        const bool inner = cls >= 2;
        const int below = ((cls - 2) >> 2) & 1, own = inner ? ((cls - 2) >> 1) & 1 : cls, above = (cls - 2) & 1;
        for (std::int64_t y = 0; y < ylen; ++y) {
            for (std::int64_t x = 0; x < xlen; ++x) {
                const std::uint8_t c = cellat(own, y, x);
                if (!solid[c]) continue;
                if (inner && x > 0 && y > 0 && x < xlen - 1 && y < ylen - 1 && solid[cellat(below, y, x)] &&
                    solid[cellat(above, y, x)] && solid[cellat(own, y - 1, x)] && solid[cellat(own, y + 1, x)] &&
                    solid[cellat(own, y, x - 1)] && solid[cellat(own, y, x + 1)])
                    continue;  // enclosed on all six faces
                p->push_back(record(static_cast<std::uint8_t>(static_cast<std::uint64_t>(x) - out.minx), 0,
                                    static_cast<std::uint8_t>(static_cast<std::uint64_t>(ylen - 1 - y) - out.minz), c));
            }
        }
        return *p;
    };

    // The layers that hold voxels: within the box, so at most 256 of them.
    std::size_t n = 0;
    for (std::uint64_t z = zlo; z <= zhi; ++z)
        if (scan[kindof(z)].any) n += pattern(classof(z)).size();
    allocate(n);
    out.vtx.basex = out.minx;
    out.vtx.basey = out.miny;
    out.vtx.basez = out.minz;
    std::uint8_t* dst = out.vtx.records();
    for (std::uint64_t z = zlo; z <= zhi; ++z) {
        if (!scan[kindof(z)].any) continue;
        const std::uint32_t ybits = record(0, static_cast<std::uint8_t>(zlen - 1 - z - out.miny), 0, 0);
        const std::vector<std::uint32_t>& p = pattern(classof(z));
        stamp(dst, p.data(), p.size(), ybits);
        dst += 4 * p.size();
    }
    out.vtx.count = n;
    return out;
}

voxellist minusmin(voxellist vtx, std::uint64_t minx, std::uint64_t miny, std::uint64_t minz) {
    // The records are stored relative to the base, which voxmake sets to the
    // box's lowest corner: a shift moves the base alone, and one past it
    // would take the voxels at that corner below 0.
    const auto shift = [&](std::uint64_t& base, std::uint64_t by, const char* axis) {
        if (by > base && vtx.count > 0)
            throw conversionerror(std::string("minusmin: shifting ") + axis + " by " + std::to_string(by) +
                                  " takes a voxel below 0");
        base -= by;  // unused without voxels
    };
    shift(vtx.basex, minx, "x");
    shift(vtx.basey, miny, "y");
    shift(vtx.basez, minz, "z");
    return vtx;
}

std::int64_t axissize(std::uint64_t lo, std::uint64_t hi) {
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (hi >= lo) return hi - lo >= top ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(hi - lo + 1);
    const std::uint64_t below = lo - hi - 1;  // the size is -below
    return below > top ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(below);
}

}  // namespace dualslab
