// Reduction of an RGBA picture to a palette of few colours.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "image.h"

namespace platform {

using rgbaentry = std::array<std::uint8_t, 4>;

// A palette picture: each pixel (raster order) is an index into palette.
struct palettedimage {
    int width = 0;
    int height = 0;
    std::vector<rgbaentry> palette;
    std::vector<std::uint8_t> indices;
};

// Fast octree reduction over all four channels, no dithering, to at most
// maxcolours (1..256) entries. A picture that already holds at most
// maxcolours distinct RGBA values comes back unchanged, pixel for pixel.
// With two colours or more, no pixel crosses the solid threshold: those of
// alpha at most limitalpha keep such an entry, the others one above it.
palettedimage quantiseoctree(const rgbaimage& img, int maxcolours = 255, int limitalpha = 31);

// Each pixel takes the four channels of its palette entry.
rgbaimage topixels(const palettedimage& img);

}  // namespace platform
