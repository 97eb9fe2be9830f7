// Extruding the two views into layers of colour indices.
#include <algorithm>

#include "conversion/dualslabstages.h"

namespace dualslab {

namespace {

// How many layers of each kind d1 and d2 make: layers 0 .. d1 + d2 - 1, those
// below d1 front layers. Worked out without forming a sum that could overflow.
std::pair<std::uint64_t, std::uint64_t> layercounts(std::int64_t d1, std::int64_t d2) {
    // Equal signs are settled without a sum, which for two large values could leave the signed
    // range.
    if (d1 >= 0 && d2 >= 0) return {static_cast<std::uint64_t>(d1), static_cast<std::uint64_t>(d2)};
    if (d1 < 0 && d2 < 0) return {0, 0};
    const std::int64_t total = d1 + d2;  // signs differ: cannot overflow
    if (total <= 0) return {0, 0};
    // With d1 = -2 and d2 = 5 the total is 3 and the clamp gives 0 front and 3 rear layers; with
    // d1 = 5 and d2 = -2 it gives 3 front and 0 rear.
    const std::int64_t front = std::clamp<std::int64_t>(d1, 0, total);
    return {static_cast<std::uint64_t>(front), static_cast<std::uint64_t>(total - front)};
}

std::vector<std::uint8_t> buildlayer(const convcontext& ctx, const pictureview& view, std::int64_t xlen,
                                     std::int64_t ylen, bool mirrored) {
    // The cells start at zero, which means empty, so transparent pixels need no write.
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(xlen * ylen));
    std::uint8_t* cell = cells.data();
    // The last colour and its index are kept to spare a map lookup within runs; any stops the
    // initial value of last from matching before a first lookup.
    bool any = false;
    rgbacolor last;
    std::uint8_t lastindex = 0;
    for (std::int64_t y = 0; y < ylen; ++y) {
        for (std::int64_t x = 0; x < xlen; ++x, ++cell) {
            // For a mirrored layer 255 wide, column 0 reads picture column 254 and column 254
            // reads column 0.
            const auto px = view.pixel(y, mirrored ? xlen - 1 - x : x);
            // With a limit of 31, alpha 31 is empty and 32 is solid. The loop header still
            // advances cell on continue.
            if (px[3] <= ctx.limitalpha) continue;  // stays 0, empty
            const rgbacolor c = tocol(px);
            if (!any || !(c == last)) {
                any = true;
                last = c;
                // The index fits a byte because getpalette stops at 255 colours.
                lastindex = static_cast<std::uint8_t>(getcolindex(ctx, c));
            }
            *cell = lastindex;
        }
    }
    return cells;
}

std::string counted(std::int64_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Must run before buildlayer, whose pixel reads are unchecked. A larger view passes and its
// surplus is not read. Splitting 510 columns at 300 leaves a rear view of 210, which fails here if
// there are rear layers.
void requirecovers(const pictureview& view, const char* name, std::int64_t xlen, std::int64_t ylen) {
    if (view.width < xlen)
        throw conversionerror(std::string("the ") + name + " view is " + counted(view.width, "column") +
                              " wide, narrower than the " + counted(xlen, "column") +
                              " of a layer (the front view's width)");
    if (view.height() < ylen)
        throw conversionerror(std::string("the ") + name + " view is " + counted(view.height(), "row") +
                              " high, lower than the " + counted(ylen, "row") + " of a layer");
}

}  // namespace

layergrid img3dfr(const convcontext& ctx, const pictureview& img2df, const pictureview& img2dr,
                  std::int64_t xlen, std::int64_t ylen, std::int64_t d1, std::int64_t d2) {
    layergrid g;
    std::tie(g.frontlayers, g.rearlayers) = layercounts(d1, d2);
    g.cols = std::max<std::int64_t>(0, xlen);
    g.rows = std::max<std::int64_t>(0, ylen);
    // A view without layers is neither checked nor read, so with d2 = 0 a narrow rear view is no
    // error.
    if (g.frontlayers > 0) {
        requirecovers(img2df, "front", g.cols, g.rows);
        g.front = buildlayer(ctx, img2df, g.cols, g.rows, true);
    }
    if (g.rearlayers > 0) {
        requirecovers(img2dr, "rear", g.cols, g.rows);
        g.rear = buildlayer(ctx, img2dr, g.cols, g.rows, false);
    }
    return g;
}

gridlengths measuregrid(const layergrid& ck3d) {
    if (ck3d.layers() == 0) throw conversionerror("no layer to build: d1 + d2 is 0 or less");
    return {ck3d.layers(), ck3d.rows, ck3d.cols};
}

}  // namespace dualslab
