// Arbitrary bytes through the picture codec, the size from the header and
// the decoded pixels, and what the program does with a decoded picture:
// reduce it to 255 colours for the conversion, and scale it for the preview. A refused picture (imageerror) is a fine outcome; a
// picture that comes out malformed, or any other failure, aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "platform/image.h"
#include "platform/quantise.h"
#include "platform/scale.h"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_decode: %s\n", what);
    std::abort();
}

void expect(bool ok, const char* what) {
    if (!ok) fault(what);
}

bool wellformed(const platform::rgbaimage& img) {
    return img.width > 0 && img.height > 0 &&
           std::int64_t{img.width} * img.height <= platform::maxdecodepixels &&
           img.pixels.size() == static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4;
}

std::vector<std::uint32_t> packedpixels(const platform::rgbaimage& img) {
    std::vector<std::uint32_t> out(img.pixels.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t* p = &img.pixels[i * 4];
        out[i] = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    }
    return out;
}

std::size_t distinctcolours(const platform::rgbaimage& img) {
    std::vector<std::uint32_t> c = packedpixels(img);
    std::sort(c.begin(), c.end());
    return static_cast<std::size_t>(std::unique(c.begin(), c.end()) - c.begin());
}

void checkpaletted(const platform::palettedimage& q, const platform::rgbaimage& img, int maxcolours) {
    expect(q.width == img.width && q.height == img.height, "the reduced picture changed size");
    expect(!q.palette.empty() && q.palette.size() <= static_cast<std::size_t>(maxcolours),
           "the palette is empty or larger than asked for");
    expect(q.indices.size() * 4 == img.pixels.size(), "the reduced picture has the wrong number of pixels");
    for (const std::uint8_t i : q.indices) expect(i < q.palette.size(), "a pixel's index is past the palette");
}

// The conversion's reduction: 255 colours, and a picture that holds no more
// comes back pixel for pixel.
void checkreduction(const platform::rgbaimage& img) {
    const platform::palettedimage q = platform::quantiseoctree(img, 255);
    checkpaletted(q, img, 255);
    const platform::rgbaimage back = platform::topixels(q);
    expect(back.width == img.width && back.height == img.height && back.pixels.size() == img.pixels.size(),
           "the reduced picture's pixels have the wrong size");
    // Counting colours costs more than the reduction: only for small pictures.
    if (img.pixels.size() <= 4 << 20 && distinctcolours(img) <= 255)
        expect(back.pixels == img.pixels, "a picture of at most 255 colours changed in the reduction");

    // Fewer colours, the number picked by the input, on small pictures.
    if (img.pixels.size() <= 256 << 10) {
        const int fewer = 1 + static_cast<int>(img.pixels.size() / 4 % 255);
        checkpaletted(platform::quantiseoctree(img, fewer), img, fewer);
    }
}

// The preview's scaling, sized as the window sizes it: the largest that fits
// 800 x 400, for pictures the window accepts (at most 510 x 255).
void checkpreview(const platform::rgbaimage& img) {
    if (img.width > 510 || img.height > 255) return;
    const double s1 = static_cast<double>(img.width) / 800 > static_cast<double>(img.height) / 400
                          ? 800.0 / img.width
                          : 400.0 / img.height;
    const int sw = static_cast<int>(s1 * img.width);
    const int sh = static_cast<int>(s1 * img.height);
    const platform::rgbaimage out = platform::scalenearest(img, sw, sh);
    expect(out.width == sw && out.height == sh && out.pixels.size() == std::size_t(sw) * std::size_t(sh) * 4,
           "the scaled picture has the wrong size");
    // Nearest neighbour: every pixel is the source pixel under it.
    const std::size_t w = static_cast<std::size_t>(img.width), h = static_cast<std::size_t>(img.height);
    for (std::size_t y = 0; y < static_cast<std::size_t>(sh); y += 7)
        for (std::size_t x = 0; x < static_cast<std::size_t>(sw); x += 5) {
            const std::uint8_t* d = &out.pixels[(y * std::size_t(sw) + x) * 4];
            const std::uint8_t* s = &img.pixels[((y * h / std::size_t(sh)) * w + x * w / std::size_t(sw)) * 4];
            expect(std::equal(d, d + 4, s), "a scaled pixel is not the source pixel under it");
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // The size from the header alone, as the preview asks it first.
    std::optional<platform::imagesize> header;
    try {
        header = platform::decodeimagesize(bytes);
        expect(header->width > 0 && header->height > 0, "a header's size has no pixels");
    } catch (const platform::imageerror&) {
    }
    platform::rgbaimage img;
    try {
        img = platform::decodeimage(bytes);
    } catch (const platform::imageerror&) {
        return 0;
    }
    expect(wellformed(img), "a decoded picture's size and pixels disagree");
    expect(header && header->width == img.width && header->height == img.height,
           "a decoded picture's size is not the one its header gives");
    try {
        checkreduction(img);
        checkpreview(img);
    } catch (const platform::imageerror& e) {
        std::fprintf(stderr, "fuzz_decode: a decoded %d x %d picture was refused: %s\n", img.width, img.height,
                     e.what());
        std::abort();
    }
    return 0;
}
