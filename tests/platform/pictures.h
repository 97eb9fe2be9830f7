// Small pictures made in memory, in the formats the codec reads.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"

namespace testpictures {

using bytes = std::vector<std::uint8_t>;

// A PNG as libpng writes it. samples are the rows as stored (16-bit samples
// big-endian, low bit depths packed), without filter bytes.
struct pngspec {
    int width = 1;
    int height = 1;
    int colortype = 6;  // PNG_COLOR_TYPE_RGB_ALPHA
    int depth = 8;
    bytes samples;
    bytes palette;                          // r, g, b triples
    bytes palettealpha;                     // tRNS for palette pictures
    std::optional<std::uint16_t> trnsgrey;  // tRNS for grey pictures
    std::optional<std::array<std::uint16_t, 3>> trnsrgb;
    double gamma = 0;  // writes gAMA when above 0
    bool srgb = false;
    bool interlaced = false;
};
bytes writepng(const pngspec& spec);

// 8-bit RGBA pictures through stb_image_write.
bytes writebmp(const platform::rgbaimage& img, bool alpha);  // 32-bit, or 24-bit without alpha
bytes writetga(const platform::rgbaimage& img);  // with alpha, run-length coded
bytes writejpeg(const platform::rgbaimage& img, int quality);
bytes writepngstb(const platform::rgbaimage& img);

// An RGBA picture from a flat list of pixels.
platform::rgbaimage rgba(int width, int height, std::initializer_list<std::uint8_t> pixels);

void put16le(bytes& out, unsigned v);
void put32le(bytes& out, std::uint32_t v);
void put16be(bytes& out, unsigned v);
void put32be(bytes& out, std::uint32_t v);

}  // namespace testpictures
