// Photoshop files: the merged picture that follows the layers, RGB or grey,
// 8 or 16 bits a channel (16 keep the high byte), raw or PackBits, with
// transparency from the channel after the colours. Photoshop blends that
// picture's colours with white where it is transparent; the white is taken
// out again.
#include <algorithm>
#include <string>

#include "platform/byteorder.h"
#include "platform/decoders.h"

namespace platform::detail {

namespace {

constexpr std::size_t headersize = 26;
constexpr unsigned greymode = 1, rgbmode = 3;

[[noreturn]] void fail(const std::string& why) { throw imageerror("PSD picture: " + why); }

struct psdheader {
    unsigned channels = 0;
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    unsigned depth = 0;
    unsigned mode = 0;
};

psdheader readheader(bytespan b) {
    if (b.size() < headersize) fail("the header is cut short");
    if (be16(b.data() + 4) != 1) fail("version " + std::to_string(be16(b.data() + 4)) + " is not supported");
    return {be16(b.data() + 12), be32(b.data() + 14), be32(b.data() + 18), be16(b.data() + 22), be16(b.data() + 24)};
}

// Unpacks one PackBits row of exactly out.size() bytes from in.
bool unpackrow(bytespan in, std::span<std::uint8_t> out) {
    std::size_t i = 0, o = 0;
    while (o < out.size()) {
        if (i >= in.size()) return false;
        const std::uint8_t n = in[i++];
        if (n == 128) continue;
        if (n < 128) {
            const std::size_t count = n + 1u;
            if (count > in.size() - i || count > out.size() - o) return false;
            std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(i), count, out.begin() + static_cast<std::ptrdiff_t>(o));
            i += count, o += count;
        } else {
            const std::size_t count = 257u - n;
            if (i >= in.size() || count > out.size() - o) return false;
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(o), count, in[i++]);
            o += count;
        }
    }
    return true;
}

}  // namespace

bool ispsd(bytespan bytes) { return bytes.size() >= 4 && bytes[0] == '8' && bytes[1] == 'B' && bytes[2] == 'P' && bytes[3] == 'S'; }

imagesize psdsize(bytespan bytes) {
    const psdheader h = readheader(bytes);
    return checkedsize("PSD", h.width, h.height);
}

rgbaimage decodepsd(bytespan bytes) {
    const psdheader h = readheader(bytes);
    checkdimensions("PSD", h.width, h.height);
    if (h.mode != rgbmode && h.mode != greymode)
        fail("colour mode " + std::to_string(h.mode) + " is not supported (only RGB and grey)");
    if (h.depth != 8 && h.depth != 16) fail(std::to_string(h.depth) + "-bit channels are not supported");
    const unsigned colours = h.mode == rgbmode ? 3 : 1;
    if (h.channels < colours || h.channels > 56)
        fail(std::to_string(h.channels) + " channels do not make a picture of this colour mode");
    const unsigned used = std::min(h.channels, colours + 1);  // the colours, then alpha

    // Three sections, each led by its length: mode data, resources, layers.
    std::size_t pos = headersize;
    for (int section = 0; section < 3; ++section) {
        if (bytes.size() - pos < 4) fail("the file is cut short before the picture");
        const std::uint32_t length = be32(bytes.data() + pos);
        if (length > bytes.size() - pos - 4) fail("a section runs past the end of the file");
        pos += 4 + length;
    }
    if (bytes.size() - pos < 2) fail("the file is cut short before the picture");
    const unsigned method = be16(bytes.data() + pos);
    pos += 2;
    if (method > 1) fail("compression method " + std::to_string(method) + " is not supported");

    const std::size_t width = h.width, height = h.height, samplebytes = h.depth / 8;
    const std::size_t rowbytes = width * samplebytes;
    // Checked against the file before the pixels are allocated.
    const std::size_t table = method == 1 ? std::size_t{h.channels} * height * 2 : 0;
    if (method == 0) {
        if ((bytes.size() - pos) / rowbytes / height < used) fail("the file is too short for its pixels");
    } else {
        // A table of every row's packed length, then the rows. A packed row
        // takes at least two bytes for each 128 of its bytes.
        if (table > bytes.size() - pos) fail("the file is too short for its row lengths");
        const std::size_t least = (rowbytes + 127) / 128 * 2;
        if ((bytes.size() - pos - table) / least / height < used) fail("the file is too short for its pixels");
    }

    rgbaimage img{static_cast<int>(width), static_cast<int>(height), std::vector<std::uint8_t>(width * height * 4)};
    std::vector<std::uint8_t> unpacked(rowbytes);
    std::size_t at = pos + table;  // the next row's data; channels follow one another
    for (std::size_t r = 0; r < used * height; ++r) {
        bytespan row;
        if (method == 0) {
            row = bytes.subspan(at, rowbytes);
            at += rowbytes;
        } else {
            const std::size_t length = be16(bytes.data() + pos + 2 * r);
            if (length > bytes.size() - at) fail("a packed row runs past the end of the file");
            if (!unpackrow(bytes.subspan(at, length), unpacked)) fail("a packed row is damaged");
            at += length;
            row = unpacked;
        }
        // Grey fills red, green and blue; the channel after the colours is alpha.
        const std::size_t c = r / height, y = r % height;
        const std::size_t first = c < colours ? (colours == 1 ? 0 : c) : 3, last = c < colours && colours == 1 ? 2 : first;
        std::uint8_t* out = img.pixels.data() + y * width * 4;
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t k = first; k <= last; ++k) out[x * 4 + k] = row[x * samplebytes];
    }

    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        std::uint8_t* p = &img.pixels[i];
        if (used == colours) {
            p[3] = 255;
            continue;
        }
        // Stored s = c * a + 255 * (1 - a), so c = 255 + (s - 255) / a,
        // rounded; a file whose colour lies below the white blend has none
        // to give, and gets 0.
        const int a = p[3];
        if (a == 0 || a == 255) continue;
        for (int k = 0; k < 3; ++k) {
            const int c = 255 - ((255 - p[k]) * 255 + a / 2) / a;
            p[k] = static_cast<std::uint8_t>(std::clamp(c, 0, 255));
        }
    }
    return img;
}

}  // namespace platform::detail
