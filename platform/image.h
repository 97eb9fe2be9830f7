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

// A picture's size as its header declares it, before any pixel is read.
struct imagesize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// Decodes one picture, the format told by the bytes alone: PNG, JPEG, GIF,
// BMP, ICO, TIFF, WebP, Netpbm (P1 to P6), TGA and PSD. Always RGBA out,
// transparency in alpha, the stored values unchanged (no gamma, no
// colour-space conversion; a 16-bit PNG or PSD channel becomes its high
// byte, a 16-bit TIFF channel what libtiff's RGBA interface makes of it, a
// Netpbm sample is scaled from its maximum to 255; CMYK JPEGs are turned
// into RGB from their inks). A GIF gives its
// first frame on the logical screen, a TIFF its first page, an animated WebP
// its first frame, an icon its largest frame (the deepest of equal ones).
// Throws imageerror saying what and why, also for input that is empty, cut
// short or damaged, and before allocating the pixels when the header asks
// for more than maxdecodepixels or more than the file can hold.
rgbaimage decodeimage(std::span<const std::uint8_t> bytes);

// The width and height the picture's header declares, read without decoding
// the pixels, of any size (no limit applies); throws imageerror when the
// bytes are no picture or the header is damaged or says no pixels. A picture
// whose header reads may still fail to decode.
imagesize decodeimagesize(std::span<const std::uint8_t> bytes);

// The whole file at path; throws imageerror naming the path and the reason.
std::vector<std::uint8_t> readimagebytes(const std::string& path);

// decodeimage and decodeimagesize for bytes read from path, whose failures
// name the path.
rgbaimage decodeimagefile(const std::string& path, std::span<const std::uint8_t> bytes);
imagesize decodeimagefilesize(const std::string& path, std::span<const std::uint8_t> bytes);

// Reads the whole file at path and decodes it; throws imageerror when the
// file cannot be read or decoded.
rgbaimage readimagefile(const std::string& path);

}  // namespace platform
