// The bytes of a MagicaVoxel .vox file, version 150.
#include <algorithm>
#include <cstring>
#include <limits>

#include "conversion/dualslabstages.h"

namespace dualslab {

namespace {

// Returns the position just past the copied bytes, so that each write hands the next one its
// place.
template <std::size_t N>
std::uint8_t* put(std::uint8_t* out, const std::array<std::uint8_t, N>& bytes) {
    std::memcpy(out, bytes.data(), N);
    return out + N;
}

}  // namespace

// Throws on every path; a field other than field::byte is reported with the 32-bit range.
void fieldoverflow(field t, const std::string& value) {
    throw conversionerror("cannot write " + value +
                          (t == field::byte ? " in a one-byte field (0 to 255)"
                                            : " in an unsigned 32-bit field (0 to 4294967295)"));
}

std::array<std::uint8_t, 4> tobary(char c1, char c2, char c3, char c4) {
    return {static_cast<std::uint8_t>(c1), static_cast<std::uint8_t>(c2), static_cast<std::uint8_t>(c3),
            static_cast<std::uint8_t>(c4)};
}

// A chunk's header: four letters, the content's byte count, then 0 for the children's. The count
// leaves out these 12 bytes, so SIZE passes 12 for its three 4-byte numbers.
std::array<std::uint8_t, 12> tobary2(std::int64_t numb, char c1, char c2, char c3, char c4) {
    std::array<std::uint8_t, 12> h;
    std::uint8_t* p = put(h.data(), tobary(c1, c2, c3, c4));
    p = bytes16(p, field::u32, numb);
    bytes16(p, field::u32, 0);
    return h;
}

// The sizes are written as given and not compared with the records, so they must describe the same
// box as vtx.
voxbytes voxfile(const convcontext& ctx, std::int64_t sizex, std::int64_t sizey, std::int64_t sizez,
                 voxellist vtx) {
    const std::uint64_t n = vtx.count;
    // voxmake leaves room for the rest of the file around the records, so
    // the file is written around them where they stand.
    if (!vtx.storage || vtx.offset != voxheadbytes || vtx.capacity < voxheadbytes + 4 * n + voxtailbytes)
        throw conversionerror("voxfile: the voxel list leaves no room for the rest of the file");
    // The records are the file's bytes only once the list is shifted to 0.
    if (vtx.basex != 0 || vtx.basey != 0 || vtx.basez != 0)
        throw conversionerror("voxfile: the voxels are not shifted to the origin");
    voxbytes out;
    out.size = voxheadbytes + 4 * n + voxtailbytes;
    out.data = std::move(vtx.storage);

    std::uint8_t* p = out.data.get();
    p = put(p, tobary('V', 'O', 'X', ' '));
    p = bytes16(p, field::u32, 150);
    p = put(p, tobary('M', 'A', 'I', 'N'));
    p = bytes16(p, field::u32, 0);
    // MAIN's children with their headers: SIZE takes 12 + 12, XYZI 12 + 4 + 4n and RGBA 12 + 1024,
    // which makes 4n + 1076.
    p = bytes16(p, field::u32, 4 * n + 1076);
    p = put(p, tobary2(12, 'S', 'I', 'Z', 'E'));
    p = bytes16(p, field::u32, sizex);
    p = bytes16(p, field::u32, sizey);
    p = bytes16(p, field::u32, sizez);
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 4))
        fieldoverflow(field::u32, std::to_string(n));
    p = put(p, tobary2(static_cast<std::int64_t>(4 * n + 4), 'X', 'Y', 'Z', 'I'));
    p = bytes16(p, field::u32, n);

    // The records already stand here. The head before them is 8 + 12 + 24 + 16 = 60 bytes, and
    // voxheadbytes must match it or the count and the records drift apart.
    p += 4 * n;

    p = put(p, tobary2(1024, 'R', 'G', 'B', 'A'));
    const std::size_t ncolours = std::min<std::size_t>(ctx.palette.colindex.size(), 256);
    // The chunk has 256 entries whatever the palette's size. Entry i holds colour index i + 1:
    // with three colours, entries 0 to 2 take indexes 1 to 3 and the other 253 a default
    // rgbacolor.
    for (std::size_t i = 0; i < 256; ++i) {
        const rgbacolor c = i < ncolours ? getrgba(ctx, static_cast<int>(i + 1)) : rgbacolor{};
        p = bytes16(p, field::byte, c.r);
        p = bytes16(p, field::byte, c.g);
        p = bytes16(p, field::byte, c.b);
        p = bytes16(p, field::byte, c.a);
    }
    return out;
}

}  // namespace dualslab
