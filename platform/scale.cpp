// Nearest-neighbour scaling in integer arithmetic.
#include <cstring>
#include <string>

#include "platform/scale.h"

namespace platform {

// Throws imageerror on a bad target size or a source that disagrees with its own size, all before
// anything is allocated. Then works row by row: a table made once gives the source column of each
// pixel, and repeated rows are copied whole.
rgbaimage scalenearest(const rgbaimage& img, int width, int height) {
    if (width < 1 || height < 1)
        throw imageerror("cannot scale to " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    // Widened first, as the product of two large ints would overflow.
    if (std::int64_t{width} * height > maxdecodepixels)
        throw imageerror("cannot scale to " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels: larger than the limit of " + std::to_string(maxdecodepixels) + " pixels");
    if (img.width < 1 || img.height < 1) throw imageerror("cannot scale a picture without pixels");
    const auto srcw = static_cast<std::size_t>(img.width);
    const auto srch = static_cast<std::size_t>(img.height);
    // The loops below index by width and height alone, so a shorter buffer would be read past its
    // end.
    if (img.pixels.size() != srcw * srch * 4)
        throw imageerror("cannot scale: the picture holds a different number of pixels than its size says");

    const auto dstw = static_cast<std::size_t>(width);
    const auto dsth = static_cast<std::size_t>(height);
    // Source column of each destination column, as a byte offset into a row.
    std::vector<std::size_t> column(dstw);
    // Rounds down, so x < dstw keeps the column below srcw: from 2 to 5 pixels the columns are 0,
    // 0, 0, 1, 1 and the offsets 0, 0, 0, 4, 4. The factor 4 comes after the division, or offsets
    // could fall inside a pixel.
    for (std::size_t x = 0; x < dstw; ++x) column[x] = x * srcw / dstw * 4;

    rgbaimage out{width, height, std::vector<std::uint8_t>(dstw * dsth * 4)};
    const std::size_t rowbytes = dstw * 4;
    // No source row has this number, so the first row is never taken for a repeat, which would
    // copy from before the buffer.
    std::size_t lastsource = srch;
    for (std::size_t y = 0; y < dsth; ++y) {
        std::uint8_t* dst = out.pixels.data() + y * rowbytes;
        const std::size_t sy = y * srch / dsth;
        if (sy == lastsource) {
            // Enlarging repeats rows: copy the one just made.
            std::memcpy(dst, dst - rowbytes, rowbytes);
            continue;
        }
        lastsource = sy;
        const std::uint8_t* src = img.pixels.data() + sy * srcw * 4;
        for (std::size_t x = 0; x < dstw; ++x) std::memcpy(dst + x * 4, src + column[x], 4);
    }
    return out;
}

}  // namespace platform
