// Format dispatch and file reading for the picture codec.
#include <system_error>

#include "platform/decoders.h"
#include "platform/image.h"
#include "platform/files.h"

namespace platform {

namespace detail {

// Picks a decoder by the data's first bytes and runs it, for the pixels or for the size alone.
// Both paths go through formatof, which walks a fixed table and falls back to stb_image. The file
// variants wrap these and add the path to the message, so system errors in reading and decoding
// errors alike arrive as imageerror. The two checks at the top are for the decoders, which pass in
// sizes taken from headers.
void checkdimensions(const char* format, std::int64_t width, std::int64_t height) {
    checkedsize(format, width, height);
    // Each side is bounded before the product is formed, so it cannot overflow.
    if (width > maxdecodepixels || height > maxdecodepixels || width * height > maxdecodepixels)
        throw imageerror(std::string(format) + " picture of " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels is larger than the limit of " +
                         std::to_string(maxdecodepixels) + " pixels");
}

imagesize checkedsize(const char* format, std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
        throw imageerror(std::string(format) + " picture has no pixels (" + std::to_string(width) + " x " +
                         std::to_string(height) + ")");
    return {width, height};
}

}  // namespace detail

namespace {

struct format {
    bool (*matches)(detail::bytespan);
    imagesize (*size)(detail::bytespan);
    rgbaimage (*decode)(detail::bytespan);
};

// TGA has no signature, so the formats that have one come first and stb_image
// takes what is left as TGA.
constexpr format formats[] = {
    {detail::ispng, detail::pngsize, detail::decodepng},     {detail::isjpeg, detail::jpegsize, detail::decodejpeg},
    {detail::isgif, detail::gifsize, detail::decodegif},     {detail::isbmp, detail::bmpsize, detail::decodebmp},
    {detail::isico, detail::icosize, detail::decodeico},     {detail::ispnm, detail::pnmsize, detail::decodepnm},
    {detail::istiff, detail::tiffsize, detail::decodetiff},  {detail::iswebp, detail::webpsize, detail::decodewebp},
    {detail::ispsd, detail::psdsize, detail::decodepsd},
};

// The first row whose signature matches wins, so table order matters. Empty data is refused before
// a matcher or stb_image sees it.
const format& formatof(std::span<const std::uint8_t> bytes) {
    // Static because a reference to it is returned. Its matches may be null, since the loop asks
    // only the table's rows.
    static constexpr format stb{nullptr, detail::stbsize, detail::decodestb};
    if (bytes.empty()) throw imageerror("picture data is empty");
    for (const format& f : formats)
        if (f.matches(bytes)) return f;
    return stb;
}

}  // namespace

rgbaimage decodeimage(std::span<const std::uint8_t> bytes) { return formatof(bytes).decode(bytes); }

// A BMP over the pixel limit still gets its size told here: bmpsize calls checkedsize, not
// checkdimensions.
imagesize decodeimagesize(std::span<const std::uint8_t> bytes) { return formatof(bytes).size(bytes); }

std::vector<std::uint8_t> readimagebytes(const std::string& path) {
    try {
        return readfilebytes(path);
    } catch (const std::system_error& e) {
        throw imageerror("cannot read picture file '" + path + "': " + e.code().message());
    }
}

// Reads nothing itself; path serves the message only.
rgbaimage decodeimagefile(const std::string& path, std::span<const std::uint8_t> bytes) {
    try {
        return decodeimage(bytes);
    } catch (const imageerror& e) {
        throw imageerror("picture file '" + path + "': " + e.what());
    }
}

imagesize decodeimagefilesize(const std::string& path, std::span<const std::uint8_t> bytes) {
    try {
        return decodeimagesize(bytes);
    } catch (const imageerror& e) {
        throw imageerror("picture file '" + path + "': " + e.what());
    }
}

// The bytes are read before decodeimagefile enters its try block, so a read error names the path
// once, not twice.
rgbaimage readimagefile(const std::string& path) { return decodeimagefile(path, readimagebytes(path)); }

}  // namespace platform
