// TGA through stb_image, whose implementation lives in this file alone.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/decoders.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_TGA
// No single side may exceed what the pixel limit allows anyway.
#define STBI_MAX_DIMENSIONS 64000000
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

static_assert(STBI_MAX_DIMENSIONS == platform::maxdecodepixels);

namespace platform::detail {

namespace {

// stb_image reads zeros past the end of its input and carries on; reading
// through callbacks lets us see that it wanted more than the file holds.
// It reads in two ways: refills of its own buffer, the first read of all,
// which may come back short near the end but must not come back empty, and
// exact counts straight into pixel rows, which must be met in full.
struct stbsource {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
    const char* refillbuffer = nullptr;
    bool overrun = false;
};

int readbytes(void* user, char* out, int size) {
    auto* src = static_cast<stbsource*>(user);
    if (!src->refillbuffer) src->refillbuffer = out;
    const auto wanted = static_cast<std::size_t>(std::max(size, 0));
    const std::size_t count = std::min(wanted, src->bytes.size() - src->pos);
    if (out == src->refillbuffer ? count == 0 && wanted > 0 : count < wanted) src->overrun = true;
    std::memcpy(out, src->bytes.data() + src->pos, count);
    src->pos += count;
    return static_cast<int>(count);
}

// Skips past the end (a last row's padding left out, say) are harmless:
// only reads of missing data count as an overrun.
void skipbytes(void* user, int n) {
    auto* src = static_cast<stbsource*>(user);
    if (n < 0)
        src->pos -= std::min(src->pos, static_cast<std::size_t>(-static_cast<long long>(n)));
    else
        src->pos += std::min(static_cast<std::size_t>(n), src->bytes.size() - src->pos);
}

int atend(void* user) {
    auto* src = static_cast<stbsource*>(user);
    return src->pos >= src->bytes.size();
}

constexpr stbi_io_callbacks callbacks{readbytes, skipbytes, atend};

constexpr const char* format = "TGA";

// Before stb_image allocates the pixels: refuses a file too short to hold
// the least its header's pixels can take.
void checkpixelbytes(bytespan b, std::uint64_t width, std::uint64_t height) {
    if (b.size() < 18) return;  // stb_image refuses it
    const std::uint64_t pixels = width * height;
    const unsigned idlength = b[0], maptype = b[1], type = b[2], maplength = b[5] | b[6] << 8, mapbits = b[7];
    const std::uint64_t pixelbytes = (b[16] + 7u) / 8;
    const std::uint64_t start = 18 + idlength + (maptype == 1 ? maplength * ((mapbits + 7u) / 8) : 0);
    // Run-length packets hold at most 128 pixels, each a count byte and at
    // least one pixel.
    const std::uint64_t least = type >= 8 ? (pixels + 127) / 128 * (1 + pixelbytes) : pixels * pixelbytes;
    if (start > b.size() || b.size() - start < least)
        throw imageerror(std::string(format) + " picture: the file is too short for its " + std::to_string(width) +
                         " x " + std::to_string(height) + " pixels");
}

// stb_image gives a reason on some failures only, leaves an empty one on
// others, and never clears it: a reason left by an earlier picture would be
// told of this one.
void forgetfailure() { stbi__g_failure_reason = nullptr; }

const char* failurereason(const char* otherwise) {
    const char* reason = stbi_failure_reason();
    return reason && *reason ? reason : otherwise;
}

struct stbfree {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

// The size as stb_image reads it, or the failure it gives.
imagesize stbinfo(bytespan bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) throw imageerror("picture data is larger than 2 GiB");
    int width = 0, height = 0, channels = 0;
    stbsource src{bytes};
    forgetfailure();
    if (!stbi_info_from_callbacks(&callbacks, &src, &width, &height, &channels)) {
        const std::string reason = failurereason("unknown");
        if (reason == "unknown image type") throw imageerror("picture format not recognised");
        throw imageerror(std::string(format) + " picture: " + reason);
    }
    return {width, height};
}

}  // namespace

imagesize stbsize(bytespan bytes) {
    const imagesize size = stbinfo(bytes);
    return checkedsize(format, size.width, size.height);
}

rgbaimage decodestb(bytespan bytes) {
    const imagesize size = stbinfo(bytes);
    checkdimensions(format, size.width, size.height);
    checkpixelbytes(bytes, static_cast<std::uint64_t>(size.width), static_cast<std::uint64_t>(size.height));

    stbsource src{bytes};
    int w = 0, h = 0, channels = 0;
    forgetfailure();
    std::unique_ptr<stbi_uc, stbfree> data(stbi_load_from_callbacks(&callbacks, &src, &w, &h, &channels, 4));
    if (!data) throw imageerror(std::string(format) + " picture: " + failurereason("cannot be decoded"));
    if (src.overrun) throw imageerror(std::string(format) + " picture: the data ends early");
    if (w != size.width || h != size.height)
        throw imageerror(std::string(format) + " picture: its size changed while decoding");
    const auto bytecount = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    return rgbaimage{w, h, std::vector<std::uint8_t>(data.get(), data.get() + bytecount)};
}

}  // namespace platform::detail
