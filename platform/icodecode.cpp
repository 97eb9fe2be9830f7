// Windows icons: the directory, then one frame, either a PNG stream or a
// bitmap of any depth the bitmap reader takes. Every offset and size is
// checked against the buffer.
#include <string>

#include "platform/byteorder.h"
#include "platform/decoders.h"

namespace platform::detail {

namespace {

constexpr std::size_t directorysize = 6;
constexpr std::size_t entrysize = 16;

struct frame {
    bytespan data;
    bool png = false;
    dibshape shape;
};

frame readframe(bytespan bytes, std::size_t index) {
    const std::uint8_t* entry = bytes.data() + directorysize + index * entrysize;
    const std::uint32_t size = le32(entry + 8);
    const std::uint32_t offset = le32(entry + 12);
    if (offset > bytes.size() || size > bytes.size() - offset)
        throw imageerror("ICO picture: frame " + std::to_string(index) + " lies outside the file");
    frame f{bytes.subspan(offset, size), false, {}};
    if (ispng(f.data)) {
        f.png = true;
        f.shape.bitcount = 32;
        if (size >= 24) {
            f.shape.width = be32(f.data.data() + 16);
            f.shape.height = be32(f.data.data() + 20);
        }
        return f;
    }
    f.shape = dibshapeof(f.data, true, ("ICO frame " + std::to_string(index)).c_str());
    return f;
}

// For choosing a frame only: sizes no frame can have count as nothing, and
// the product cannot overflow.
std::int64_t area(const frame& f) {
    const dibshape& s = f.shape;
    const bool sane = s.width > 0 && s.height > 0 && s.width <= maxdecodepixels && s.height <= maxdecodepixels;
    return sane ? s.width * s.height : 0;
}

// The largest frame wins, of equal ones the deepest, then the first.
frame choose(bytespan bytes) {
    const std::size_t count = le16(bytes.data() + 4);
    if (count == 0) throw imageerror("ICO picture: the icon holds no frame");
    if (bytes.size() < directorysize + count * entrysize) throw imageerror("ICO picture: the directory is cut short");
    frame best = readframe(bytes, 0);
    for (std::size_t i = 1; i < count; ++i) {
        const frame f = readframe(bytes, i);
        if (area(f) > area(best) || (area(f) == area(best) && f.shape.bitcount > best.shape.bitcount)) best = f;
    }
    return best;
}

// A PNG frame read by the PNG reader, its errors said as the icon's.
template <class Result>
Result pngframe(Result (*read)(bytespan), bytespan data) {
    try {
        return read(data);
    } catch (const imageerror& e) {
        throw imageerror(std::string("ICO picture: frame: ") + e.what());
    }
}

}  // namespace

bool isico(bytespan bytes) {
    return bytes.size() >= directorysize && le16(bytes.data()) == 0 && le16(bytes.data() + 2) == 1;
}

imagesize icosize(bytespan bytes) {
    const frame f = choose(bytes);
    if (f.png) return pngframe(pngsize, f.data);
    return checkedsize("ICO", f.shape.width, f.shape.height);
}

rgbaimage decodeico(bytespan bytes) {
    const frame f = choose(bytes);
    if (f.png) return pngframe(decodepng, f.data);
    return decodedib(f.data, 0, true, "ICO");
}

}  // namespace platform::detail
