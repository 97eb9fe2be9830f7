// Format dispatch and file reading for the picture codec.
#include <system_error>

#include "platform/decoders.h"
#include "platform/image.h"
#include "platform/files.h"

namespace platform {

namespace detail {

void checkdimensions(const char* format, std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
        throw imageerror(std::string(format) + " picture has no pixels (" + std::to_string(width) + " x " +
                         std::to_string(height) + ")");
    // Each side is bounded before the product is formed, so it cannot overflow.
    if (width > maxdecodepixels || height > maxdecodepixels || width * height > maxdecodepixels)
        throw imageerror(std::string(format) + " picture of " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels is larger than the limit of " +
                         std::to_string(maxdecodepixels) + " pixels");
}

}  // namespace detail

rgbaimage decodeimage(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) throw imageerror("picture data is empty");
    if (detail::ispng(bytes)) return detail::decodepng(bytes);
    if (detail::isico(bytes)) return detail::decodeico(bytes);
    if (detail::ispnm(bytes)) return detail::decodepnm(bytes);
    return detail::decodestb(bytes);
}

rgbaimage readimagefile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readfilebytes(path);
    } catch (const std::system_error& e) {
        throw imageerror("cannot read picture file '" + path + "': " + e.code().message());
    }
    try {
        return decodeimage(bytes);
    } catch (const imageerror& e) {
        throw imageerror("picture file '" + path + "': " + e.what());
    }
}

}  // namespace platform
