// Small pictures written by the formats' own libraries, for the decoder tests.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pictures.h"

namespace testpictures {

// JPEG through libjpeg from rows of samples: 3 (RGB), 1 (grey) or 4 (CMYK,
// as stored) a pixel.
struct jpegspec {
    int width = 1;
    int height = 1;
    int components = 3;
    bytes samples{};
    int quality = 90;
    bool progressive = false;
    bool subsampled = false;  // 2 x 2 chroma
    bool adobe = true;        // the Adobe segment, for CMYK
};
bytes writejpeglib(const jpegspec& spec);
// What libjpeg itself decodes the file to, as RGBA.
platform::rgbaimage decodejpeglib(const bytes& jpeg);

// A GIF of one frame on a logical screen; indices in display order.
struct gifspec {
    int screenwidth = 1;
    int screenheight = 1;
    bytes globalpalette{};  // r, g, b triples, a power of two of them; none when empty
    int background = 0;
    int left = 0, top = 0, width = 1, height = 1;
    bytes localpalette{};
    int transparent = -1;
    bool interlaced = false;
    bytes indices{};
};
bytes writegif(const gifspec& spec);

// A TIFF through libtiff; each page's samples as stored, contiguous.
struct tiffpage {
    int width = 1;
    int height = 1;
    int samplesperpixel = 3;
    int bitspersample = 8;
    int photometric = 2;  // PHOTOMETRIC_RGB
    int extrasample = -1;  // EXTRASAMPLE_* of the fourth sample, if any
    int compression = 1;  // COMPRESSION_NONE
    std::vector<std::uint16_t> colormap{};  // red, then green, then blue
    bytes samples{};  // 16-bit samples in the machine's order
};
bytes writetiff(const std::vector<tiffpage>& pages);

// WebP through libwebp: lossless, or lossy at the given quality.
bytes writewebp(const platform::rgbaimage& img, std::optional<float> lossyquality);
// An animation of the given frames, each shown 100 ms, lossless.
bytes writewebpanimation(const std::vector<platform::rgbaimage>& frames);
// What libwebp itself decodes the file to.
platform::rgbaimage decodewebplib(const bytes& webp);

}  // namespace testpictures
