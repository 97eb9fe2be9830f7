// Format dispatch and file reading for the picture codec.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/decoders.h"
#include "platform/image.h"

namespace platform {

namespace detail {

void checkdimensions(const char* format, std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
        throw imageerror(std::string(format) + " picture has no pixels (" + std::to_string(width) + " x " +
                         std::to_string(height) + ")");
    // Both sides are at most 2^31, so the product cannot overflow.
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

namespace {

struct fileclose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string readfailure(const std::string& path, int err) {
    return "cannot read picture file '" + path + "': " + std::strerror(err);
}

std::vector<std::uint8_t> readwhole(const std::string& path) {
    errno = 0;
    std::unique_ptr<std::FILE, fileclose> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw imageerror(readfailure(path, errno ? errno : ENOENT));
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.empty() ? 65536 : bytes.size() * 2);
        const std::size_t got = std::fread(bytes.data() + used, 1, bytes.size() - used, file.get());
        used += got;
        if (got == 0) {
            // A folder opens fine on some systems and only fails here (EISDIR).
            if (std::ferror(file.get())) throw imageerror(readfailure(path, errno ? errno : EIO));
            break;
        }
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace

rgbaimage readimagefile(const std::string& path) {
    const std::vector<std::uint8_t> bytes = readwhole(path);
    try {
        return decodeimage(bytes);
    } catch (const imageerror& e) {
        throw imageerror("picture file '" + path + "': " + e.what());
    }
}

}  // namespace platform
