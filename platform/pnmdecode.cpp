// Netpbm pictures: P1 and P4 (bitmaps, 1 is black), P2 and P5 (grey), P3 and
// P6 (RGB), the first three in ASCII, the others binary, with 8- or 16-bit
// samples up to the maximum value the header gives, scaled to 0..255.
#include <string>

#include "platform/decoders.h"

namespace platform::detail {

namespace {

bool isspace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Steps over blanks and "#" comments, which run to the end of the line.
void skipblanks(bytespan b, std::size_t& pos) {
    for (;;) {
        while (pos < b.size() && isspace(b[pos])) ++pos;
        if (pos < b.size() && b[pos] == '#') {
            while (pos < b.size() && b[pos] != '\n' && b[pos] != '\r') ++pos;
            continue;
        }
        return;
    }
}

std::uint32_t number(bytespan b, std::size_t& pos, const char* what) {
    skipblanks(b, pos);
    if (pos >= b.size() || b[pos] < '0' || b[pos] > '9') throw imageerror(std::string("PNM picture: no ") + what);
    std::uint64_t v = 0;
    while (pos < b.size() && b[pos] >= '0' && b[pos] <= '9') {
        v = v * 10 + (b[pos++] - '0');
        if (v > 0xffffffffu) throw imageerror(std::string("PNM picture: the ") + what + " is too large");
    }
    return static_cast<std::uint32_t>(v);
}

struct pnmheader {
    int kind = 0;  // 1 to 6
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t maxval = 1;
    std::size_t datastart = 0;
};

pnmheader readheader(bytespan b) {
    pnmheader h;
    h.kind = b[1] - '0';
    std::size_t pos = 2;
    h.width = number(b, pos, "width in the header");
    h.height = number(b, pos, "height in the header");
    const bool bitmap = h.kind == 1 || h.kind == 4;
    if (!bitmap) {
        h.maxval = number(b, pos, "maximum value in the header");
        if (h.maxval < 1 || h.maxval > 65535)
            throw imageerror("PNM picture: a maximum value of " + std::to_string(h.maxval) + " is not 1 to 65535");
    }
    // One blank ends the header; the samples follow at once.
    if (pos >= b.size() || !isspace(b[pos])) throw imageerror("PNM picture: the header is cut short");
    h.datastart = pos + 1;
    return h;
}

}  // namespace

bool ispnm(bytespan bytes) {
    return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6' && isspace(bytes[2]);
}

imagesize pnmsize(bytespan bytes) {
    const pnmheader h = readheader(bytes);
    return checkedsize("PNM", h.width, h.height);
}

rgbaimage decodepnm(bytespan bytes) {
    const pnmheader h = readheader(bytes);
    checkdimensions("PNM", h.width, h.height);
    const int channels = h.kind == 3 || h.kind == 6 ? 3 : 1;
    const bool ascii = h.kind <= 3;
    const std::size_t count = std::size_t{h.width} * h.height;
    const std::size_t samples = count * static_cast<std::size_t>(channels);
    const std::size_t available = bytes.size() - h.datastart;

    // Before the pixels are allocated: the least the samples can take. An
    // ASCII sample is a digit and, but for the last, a blank (P1 needs no
    // blanks); P4 packs a row into bytes; the other binary samples take one
    // byte, or two above a maximum of 255.
    const std::size_t rowbytes = (std::size_t{h.width} + 7) / 8;
    const std::size_t least = h.kind == 1   ? samples
                              : ascii       ? 2 * samples - 1
                              : h.kind == 4 ? rowbytes * h.height
                                            : samples * (h.maxval > 255 ? 2 : 1);
    if (available < least) throw imageerror("PNM picture: the data ends early");

    std::size_t pos = h.datastart;
    const std::uint8_t* data = bytes.data();
    auto scale = [&](std::uint32_t v) -> std::uint8_t {
        if (v > h.maxval) v = h.maxval;
        return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + h.maxval / 2) / h.maxval);
    };
    // Sample i of the picture, in raster order, on the scale 0..255.
    auto next = [&](std::size_t i) -> std::uint8_t {
        switch (h.kind) {
            case 1:
                skipblanks(bytes, pos);
                if (pos >= bytes.size() || (data[pos] != '0' && data[pos] != '1'))
                    throw imageerror("PNM picture: a bitmap sample is not 0 or 1");
                return data[pos++] == '1' ? 0 : 255;
            case 2:
            case 3:
                return scale(number(bytes, pos, "sample where one belongs"));
            case 4: {
                const std::size_t x = i % h.width, y = i / h.width;
                return (data[h.datastart + y * rowbytes + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
            }
            default: {
                std::uint32_t v = data[pos++];
                if (h.maxval > 255) v = v << 8 | data[pos++];
                return scale(v);
            }
        }
    };

    rgbaimage img{static_cast<int>(h.width), static_cast<int>(h.height), std::vector<std::uint8_t>(count * 4)};
    std::uint8_t* out = img.pixels.data();
    for (std::size_t i = 0; i < count; ++i, out += 4) {
        out[0] = next(i);
        out[1] = channels == 3 ? next(i) : out[0];
        out[2] = channels == 3 ? next(i) : out[0];
        out[3] = 255;
    }
    return img;
}

}  // namespace platform::detail
