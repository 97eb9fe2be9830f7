// Loading the picture and numbering its colours.
#include <algorithm>
#include <system_error>

#include "conversion/dualslabstages.h"
#include "platform/image.h"
#include "platform/quantise.h"
#include "platform/files.h"

namespace dualslab {

namespace {

// Turns a picture file into at most 255 colours, numbers them, and cuts the picture into front and
// rear views. Loading reports read and decode failures as conversionerror. The palette keeps a map
// from colour to index and a list for the way back, which the lookup functions use and which must
// agree. Views hold a pointer into the picture and copy no pixels.
std::uint32_t packed(const rgbacolor& c) {
    return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 |
           std::uint32_t{c.a} << 24;
}

// For a width of 510, -100 becomes 410, -600 becomes 0 and 600 becomes 510.
std::int64_t columnbound(std::int64_t bound, std::int64_t width) {
    if (bound < 0) return std::max<std::int64_t>(0, width + bound);
    return std::min(bound, width);
}

}  // namespace

// Packing loses no bits, so equal colours hash alike and different ones enter the mix as different
// numbers; the shift keeps the upper half of the product.
std::size_t rgbacolorhash::operator()(const rgbacolor& c) const noexcept {
    // A multiplicative mix spreads the four channels over the bucket bits.
    return static_cast<std::size_t>(std::uint64_t{packed(c)} * 0x9E3779B97F4A7C15ull >> 32);
}

picture imgload(const std::string& fname) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = platform::readfilebytes(fname);
    } catch (const std::system_error& e) {
        throw conversionerror("cannot read the picture " + fname + ": " + e.code().message());
    }
    try {
        // The limit is 255 rather than 256 because index 0 is kept for empty cells.
        return platform::topixels(platform::quantiseoctree(platform::decodeimage(bytes), 255));
    } catch (const platform::imageerror& e) {
        throw conversionerror("cannot load the picture " + fname + ": " + e.what());
    }
}

rgbacolor tocol(std::span<const std::uint8_t, 4> cnd) { return {cnd[0], cnd[1], cnd[2], cnd[3]}; }

colorpalette getpalette(const picture& imgbufpic) {
    if (imgbufpic.height <= 0) throw conversionerror("the picture has no rows");
    const auto count = static_cast<std::size_t>(imgbufpic.width) * static_cast<std::size_t>(imgbufpic.height);
    // A negative width would make count wrap to a huge number, so the width is tested first and
    // count is then not used.
    if (imgbufpic.width < 0 || imgbufpic.pixels.size() < count * 4)
        throw conversionerror("the picture holds fewer pixels than its size says");
    colorpalette p;
    const std::uint8_t* px = imgbufpic.pixels.data();
    bool any = false;
    rgbacolor last;
    for (std::size_t i = 0; i < count; ++i, px += 4) {
        const rgbacolor c = tocol(std::span<const std::uint8_t, 4>(px, 4));
        // Neighbouring pixels mostly share a colour: skip the map for runs.
        if (any && c == last) continue;
        any = true;
        last = c;
        if (p.col.contains(c)) continue;
        // A colour index is one byte in the file and 0 means empty.
        if (p.colindex.size() == 255)
            throw conversionerror("the reduced picture holds more than 255 colours");
        // The list grows first, so its new size is the colour's index: the first colour gets 1,
        // the 255th gets 255.
        p.colindex.push_back(c);
        p.col.emplace(c, static_cast<int>(p.colindex.size()));
    }
    return p;
}

int getcolindex(const convcontext& ctx, const rgbacolor& c) {
    const auto it = ctx.palette.col.find(c);
    if (it == ctx.palette.col.end())
        throw conversionerror("the colour (" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " +
                              std::to_string(c.b) + ", " + std::to_string(c.a) + ") is not in the palette");
    return it->second;
}

rgbacolor getrgba(const convcontext& ctx, int cid) {
    if (cid == 0) return {};
    if (cid < 0 || static_cast<std::size_t>(cid) > ctx.palette.colindex.size())
        throw conversionerror("colour index " + std::to_string(cid) + " is not in the palette of " +
                              std::to_string(ctx.palette.colindex.size()) + " colours");
    // Index 1 is stored at position 0; index 0 has already returned above.
    return ctx.palette.colindex[static_cast<std::size_t>(cid) - 1];
}

int geta(const convcontext& ctx, int cid) { return getrgba(ctx, cid).a; }

pictureview columns(const picture& pic, std::int64_t first, std::optional<std::int64_t> last) {
    const std::int64_t w = pic.width;
    const std::int64_t lo = columnbound(first, w);
    const std::int64_t hi = last ? columnbound(*last, w) : w;
    // Bounds that cross, such as 300 up to 200, give a view of width 0 instead of a negative one.
    return {&pic, lo, std::max<std::int64_t>(0, hi - lo)};
}

splitviews splitpicture(const picture& imgbufpic, std::int64_t w1) {
    // The same w1 ends the front view and starts the rear one, so they meet without gap or
    // overlap. On 510 columns, w1 = -100 gives a front of 410 and a rear of 100.
    const pictureview front = columns(imgbufpic, 0, w1);
    return {front, columns(imgbufpic, w1), imgbufpic.height, front.width};
}

}  // namespace dualslab
