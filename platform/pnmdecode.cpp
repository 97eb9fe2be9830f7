// Binary netpbm pictures: P5 (grey) and P6 (RGB), 8 or 16 bits a sample.
#include <string>

#include "platform/decoders.h"

namespace platform::detail {

namespace {

bool isspace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads one header number, stepping over blanks and "#" comments.
std::uint32_t headernumber(std::span<const std::uint8_t> b, std::size_t& pos, const char* what) {
    for (;;) {
        while (pos < b.size() && isspace(b[pos])) ++pos;
        if (pos < b.size() && b[pos] == '#') {
            while (pos < b.size() && b[pos] != '\n' && b[pos] != '\r') ++pos;
            continue;
        }
        break;
    }
    if (pos >= b.size() || b[pos] < '0' || b[pos] > '9')
        throw imageerror(std::string("PNM picture: the header has no ") + what);
    std::uint64_t v = 0;
    while (pos < b.size() && b[pos] >= '0' && b[pos] <= '9') {
        v = v * 10 + (b[pos++] - '0');
        if (v > 0xffffffffu) throw imageerror(std::string("PNM picture: the ") + what + " is too large");
    }
    return static_cast<std::uint32_t>(v);
}

}  // namespace

bool ispnm(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6') && isspace(bytes[2]);
}

rgbaimage decodepnm(std::span<const std::uint8_t> bytes) {
    const int channels = bytes[1] == '6' ? 3 : 1;
    std::size_t pos = 2;
    const std::uint32_t width = headernumber(bytes, pos, "width");
    const std::uint32_t height = headernumber(bytes, pos, "height");
    const std::uint32_t maxval = headernumber(bytes, pos, "maximum value");
    if (maxval < 1 || maxval > 65535)
        throw imageerror("PNM picture: a maximum value of " + std::to_string(maxval) + " is not 1 to 65535");
    checkdimensions("PNM", width, height);
    // One blank ends the header; the samples follow at once.
    if (pos >= bytes.size() || !isspace(bytes[pos])) throw imageerror("PNM picture: the header is cut short");
    ++pos;

    const std::size_t samplebytes = maxval > 255 ? 2 : 1;
    const std::size_t count = std::size_t{width} * height;
    if ((bytes.size() - pos) / samplebytes / channels < count) throw imageerror("PNM picture: the data ends early");

    rgbaimage img{static_cast<int>(width), static_cast<int>(height), std::vector<std::uint8_t>(count * 4)};
    const std::uint8_t* in = bytes.data() + pos;
    // 255 and 65535 are the values as stored (16 bits keep the high byte);
    // other ranges are stretched to 0..255 so that maxval still means full.
    auto sample = [&]() -> std::uint8_t {
        std::uint32_t v = *in++;
        if (samplebytes == 2) v = v << 8 | *in++;
        if (v > maxval) v = maxval;
        if (maxval == 255) return static_cast<std::uint8_t>(v);
        if (maxval == 65535) return static_cast<std::uint8_t>(v >> 8);
        return static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
    };
    std::uint8_t* out = img.pixels.data();
    for (std::size_t i = 0; i < count; ++i, out += 4) {
        out[0] = sample();
        out[1] = channels == 3 ? sample() : out[0];
        out[2] = channels == 3 ? sample() : out[0];
        out[3] = 255;
    }
    return img;
}

}  // namespace platform::detail
