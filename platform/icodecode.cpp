// Windows icons: the directory, then one frame, either a PNG stream or a
// 32-bit BGRA bitmap. Every offset and size is checked against the buffer.
#include <string>

#include "platform/decoders.h"

namespace platform::detail {

namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::int32_t les32(const std::uint8_t* p) { return static_cast<std::int32_t>(le32(p)); }

constexpr std::size_t directorysize = 6;
constexpr std::size_t entrysize = 16;
constexpr std::size_t bitmapheadersize = 40;

struct frame {
    std::span<const std::uint8_t> data;
    bool png = false;
    int bitcount = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

frame readframe(std::span<const std::uint8_t> bytes, std::size_t index) {
    const std::uint8_t* entry = bytes.data() + directorysize + index * entrysize;
    const std::uint32_t size = le32(entry + 8);
    const std::uint32_t offset = le32(entry + 12);
    if (offset > bytes.size() || size > bytes.size() - offset)
        throw imageerror("ICO picture: frame " + std::to_string(index) + " lies outside the file");
    frame f{bytes.subspan(offset, size)};
    if (ispng(f.data)) {
        f.png = true;
        f.bitcount = 32;
        if (size >= 24) {
            f.width = std::int64_t{f.data[16]} << 24 | f.data[17] << 16 | f.data[18] << 8 | f.data[19];
            f.height = std::int64_t{f.data[20]} << 24 | f.data[21] << 16 | f.data[22] << 8 | f.data[23];
        }
        return f;
    }
    if (size < bitmapheadersize || le32(f.data.data()) < bitmapheadersize)
        throw imageerror("ICO picture: frame " + std::to_string(index) + " has no bitmap header");
    f.width = les32(f.data.data() + 4);
    // The bitmap's height counts the colour rows and the mask rows.
    f.height = les32(f.data.data() + 8) / 2;
    f.bitcount = le16(f.data.data() + 14);
    return f;
}

// For choosing a frame only: sizes no frame can have count as nothing, and
// the product cannot overflow.
std::int64_t area(const frame& f) {
    const bool sane = f.width > 0 && f.height > 0 && f.width <= maxdecodepixels && f.height <= maxdecodepixels;
    return sane ? f.width * f.height : 0;
}

rgbaimage decodebitmap(const frame& f) {
    const std::uint8_t* header = f.data.data();
    const std::uint32_t compression = le32(header + 16);
    if (compression != 0)
        throw imageerror("ICO picture: compressed bitmap frames (method " + std::to_string(compression) +
                         ") are not supported");
    if (les32(header + 8) <= 0)
        throw imageerror("ICO picture: a bitmap frame stored top-down is not supported");
    checkdimensions("ICO", f.width, f.height);

    const std::uint32_t headersize = le32(header);
    const std::uint32_t colours = le32(header + 32);
    const auto rowbytes = static_cast<std::size_t>(f.width) * 4;
    const auto rows = static_cast<std::size_t>(f.height);
    // A 32-bit bitmap may still carry a colour table, which we step over.
    const std::uint64_t start = std::uint64_t{headersize} + std::uint64_t{colours} * 4;
    if (start > f.data.size() || rowbytes * rows > f.data.size() - start)
        throw imageerror("ICO picture: the bitmap frame is cut short");

    rgbaimage img{static_cast<int>(f.width), static_cast<int>(f.height), std::vector<std::uint8_t>(rowbytes * rows)};
    const std::uint8_t* src = f.data.data() + start;
    for (std::size_t row = 0; row < rows; ++row) {
        // Rows are stored bottom-up, each pixel as blue, green, red, alpha.
        const std::uint8_t* in = src + (rows - 1 - row) * rowbytes;
        std::uint8_t* out = img.pixels.data() + row * rowbytes;
        for (std::size_t i = 0; i < rowbytes; i += 4) {
            out[i] = in[i + 2];
            out[i + 1] = in[i + 1];
            out[i + 2] = in[i];
            out[i + 3] = in[i + 3];
        }
    }
    return img;
}

}  // namespace

bool isico(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= directorysize && le16(bytes.data()) == 0 && le16(bytes.data() + 2) == 1;
}

rgbaimage decodeico(std::span<const std::uint8_t> bytes) {
    const std::size_t count = le16(bytes.data() + 4);
    if (count == 0) throw imageerror("ICO picture: the icon holds no frame");
    if (bytes.size() < directorysize + count * entrysize) throw imageerror("ICO picture: the directory is cut short");

    // The largest frame we can read wins; the first of equal ones.
    bool found = false;
    frame best;
    int unsupported = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const frame f = readframe(bytes, i);
        if (!f.png && f.bitcount != 32) {
            unsupported = f.bitcount;
            continue;
        }
        if (!found || area(f) > area(best)) best = f;
        found = true;
    }
    if (!found)
        throw imageerror("ICO picture: only 32-bit bitmap and PNG frames are supported, not " +
                         std::to_string(unsupported) + "-bit");
    if (best.png) {
        try {
            return decodepng(best.data);
        } catch (const imageerror& e) {
            throw imageerror(std::string("ICO picture: frame: ") + e.what());
        }
    }
    return decodebitmap(best);
}

}  // namespace platform::detail
