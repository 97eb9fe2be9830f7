// Decoded pictures and the codec that makes them.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// A picture as rows x columns of RGBA pixels, 8 bits a channel, row 0 at the
// top: pixel (row, col) starts at pixels[(row * width + col) * 4].
struct rgbaimage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

struct imageerror : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Pictures whose header declares more pixels than this are refused before any
// pixel is allocated: a guard against decompression bombs.
inline constexpr std::int64_t maxdecodepixels = 64'000'000;

// Decodes one picture, the format told by the bytes alone: PNG, JPEG, GIF,
// BMP, TGA, PSD, PNM and ICO. Always RGBA out, transparency in alpha, the
// stored values unchanged (no gamma, no colour-space conversion; a 16-bit
// channel becomes its high byte). A GIF gives its first frame, an icon its
// largest frame among the 32-bit bitmap and PNG ones; PNM is the binary
// P5/P6 kind. Throws imageerror saying what and why, also for input that is
// empty, cut short or damaged.
rgbaimage decodeimage(std::span<const std::uint8_t> bytes);

// Reads the whole file at path and decodes it; throws imageerror when the
// file cannot be read or decoded.
rgbaimage readimagefile(const std::string& path);

}  // namespace platform
