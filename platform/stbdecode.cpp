// JPEG, GIF, BMP, TGA and PSD through stb_image, whose implementation
// lives in this file alone.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/decoders.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PSD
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

// Where a JPEG's first marker segment starts, or 0 when the bytes are no
// JPEG: stb_image takes its start marker after any number of 0xff fill bytes.
std::size_t jpegbody(std::span<const std::uint8_t> b) {
    std::size_t i = 0;
    while (i < b.size() && b[i] == 0xff) ++i;
    return i > 0 && i < b.size() && b[i] == 0xd8 ? i + 1 : 0;
}

// The format stb_image will read the bytes as, for messages and for the JPEG
// check; stb_image itself decides which decoder takes them.
const char* formatname(std::span<const std::uint8_t> b) {
    auto starts = [&](const char* magic) {
        const std::size_t n = std::strlen(magic);
        return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
    };
    if (jpegbody(b) > 0) return "JPEG";
    if (starts("GIF8")) return "GIF";
    if (starts("BM")) return "BMP";
    if (starts("8BPS")) return "PSD";
    return "TGA";
}

// The stb_image we build overruns its Huffman tables when a JPEG table
// declares more than 256 codes, and decodes a scan with Huffman or
// quantisation tables that nothing defined from memory it never set, so all
// of that is checked first: a walk over the marker segments, the
// entropy-coded data skipped up to the next marker.
void checkjpegtables(std::span<const std::uint8_t> b) {
    auto at = [&](std::size_t i) -> unsigned { return i < b.size() ? b[i] : 0; };
    bool defined[2][4] = {};  // [DC, AC][table id], by the tables seen so far
    bool quantdefined[4] = {};
    int progressive = -1;  // set by the first frame header, the one stb_image reads
    std::array<unsigned, 256> quantof;  // a component's quantisation table, by its id
    quantof.fill(255);                  // not in the frame
    std::size_t pos = jpegbody(b);
    while (pos + 1 < b.size()) {
        // stb_image steps over stray bytes between segments, so we do too.
        if (b[pos] != 0xff) {
            ++pos;
            continue;
        }
        while (pos < b.size() && b[pos] == 0xff) ++pos;
        if (pos >= b.size()) return;
        const unsigned marker = b[pos++];
        if (marker == 0xd9) return;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
        const std::size_t length = at(pos) << 8 | at(pos + 1);
        if (length < 2) return;
        const std::size_t end = pos + length;
        if (marker == 0xc4) {
            for (std::size_t t = pos + 2; t < end && t < b.size();) {
                std::size_t codes = 0;
                for (std::size_t i = 1; i <= 16; ++i) codes += at(t + i);
                if (codes > 256) throw imageerror("JPEG picture: a Huffman table declares more than 256 codes");
                if (at(t) >> 4 <= 1 && (at(t) & 15) <= 3) defined[at(t) >> 4][at(t) & 15] = true;
                t += 17 + codes;
            }
        }
        if (marker == 0xdb) {
            for (std::size_t t = pos + 2; t < end && t < b.size();) {
                const unsigned precision = at(t) >> 4, id = at(t) & 15;
                if (precision > 1 || id > 3) break;  // where stb_image fails
                quantdefined[id] = true;
                t += 1 + 64 * (precision + 1);
            }
        }
        if (progressive < 0 && marker >= 0xc0 && marker <= 0xc2) {
            progressive = marker == 0xc2;
            // Backwards, so that of two components with one id the first
            // counts, as in stb_image.
            for (std::size_t i = std::min(at(pos + 7), 4u); i-- > 0;)
                quantof[at(pos + 8 + 3 * i)] = at(pos + 10 + 3 * i);
        }
        if (marker == 0xda && progressive >= 0) {
            // A baseline scan decodes with both tables of each component; a
            // progressive one with the DC table on a first DC pass, with the
            // AC table on an AC pass and with none on a DC refinement.
            const std::size_t n = at(pos + 2);
            const unsigned specstart = at(pos + 3 + 2 * n), refining = at(pos + 5 + 2 * n) >> 4;
            const bool dc = !progressive || (specstart == 0 && refining == 0);
            const bool ac = !progressive || specstart != 0;
            for (std::size_t i = 0; i < n && i < 4; ++i) {
                const unsigned quant = quantof[at(pos + 3 + 2 * i)], tables = at(pos + 4 + 2 * i);
                if ((dc && (tables >> 4) <= 3 && !defined[0][tables >> 4]) ||
                    (ac && (tables & 15) <= 3 && !defined[1][tables & 15]))
                    throw imageerror("JPEG picture: a scan uses a Huffman table that was never defined");
                if (quant <= 3 && !quantdefined[quant])
                    throw imageerror("JPEG picture: a scan uses a quantisation table that was never defined");
            }
        }
        pos = end;
        if (marker == 0xda) {
            // stb_image reads the entropy-coded data up to a 0xff that, past
            // any further 0xff fill bytes, comes before neither a 0 (a stuffed
            // 0xff) nor a restart marker.
            while (pos < b.size()) {
                if (b[pos] != 0xff) {
                    ++pos;
                    continue;
                }
                std::size_t next = pos;
                while (next < b.size() && b[next] == 0xff) ++next;
                if (next == b.size() || (b[next] != 0 && (b[next] < 0xd0 || b[next] > 0xd7))) break;
                pos = next + 1;
            }
        }
    }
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

}  // namespace

rgbaimage decodestb(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) throw imageerror("picture data is larger than 2 GiB");
    const char* format = formatname(bytes);
    if (format == std::string_view("JPEG")) checkjpegtables(bytes);
    int width = 0, height = 0, channels = 0;
    {
        stbsource src{bytes};
        forgetfailure();
        if (!stbi_info_from_callbacks(&callbacks, &src, &width, &height, &channels)) {
            const std::string reason = failurereason("unknown");
            if (reason == "unknown image type") throw imageerror("picture format not recognised");
            throw imageerror(std::string(format) + " picture: " + reason);
        }
    }
    checkdimensions(format, width, height);

    stbsource src{bytes};
    int w = 0, h = 0;
    forgetfailure();
    std::unique_ptr<stbi_uc, stbfree> data(stbi_load_from_callbacks(&callbacks, &src, &w, &h, &channels, 4));
    if (!data) throw imageerror(std::string(format) + " picture: " + failurereason("cannot be decoded"));
    if (src.overrun) throw imageerror(std::string(format) + " picture: the data ends early");
    if (w != width || h != height) throw imageerror(std::string(format) + " picture: its size changed while decoding");
    const auto size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    return rgbaimage{w, h, std::vector<std::uint8_t>(data.get(), data.get() + size)};
}

}  // namespace platform::detail
