// The image layer on the picture sizes the program meets: at most 510 x 255,
// previewed at 800 x 400.
#include <benchmark/benchmark.h>

#include "platform/image.h"
#include "platform/quantise.h"
#include "platform/scale.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// Measures colour reduction, decoding, header reading and preview scaling on pictures generated in
// memory, without touching the disk. Two generators supply the pixels: flat blocks of few colours
// and a smooth gradient of many. For the decoding cases the gradient is first encoded as PNG, JPEG
// or BMP through a shared callback that collects the bytes in a vector. Inputs are prepared before
// each timed loop.
constexpr int width = 510;
constexpr int height = 255;

// Pixel art: flat areas of 200 colours.
platform::rgbaimage pixelart() {
    platform::rgbaimage img{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Blocks are 6 x 5 pixels. For x = 60, y = 10 the value is 10 + 14 = 24, which gives
            // red 888 mod 256 = 120, green 264 mod 256 = 8 and blue 24. Blue keeps the 200 values
            // distinct when the others wrap, and values below 20 are fully transparent.
            const int c = (x / 6 + y / 5 * 7) % 200;
            img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(c * 37), static_cast<std::uint8_t>(c * 11),
                                                 static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c < 20 ? 0 : 255)});
        }
    return img;
}

// A shaded drawing: every pixel its own colour, tens of thousands in all.
platform::rgbaimage shaded() {
    // Alpha falls by one every four columns, from 255 to 128 at the right edge. The pixel at x =
    // 200, y = 100 is (100, 100, 78, 205).
    platform::rgbaimage img{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(x / 2), static_cast<std::uint8_t>(y),
                                                 static_cast<std::uint8_t>((x * y) >> 8), static_cast<std::uint8_t>(255 - x / 4)});
    return img;
}

// The encoder may hand over its output in several pieces, so each is appended; context is the
// address of the receiving vector.
void appendbytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

void BM_quantise_200colours(benchmark::State& state) {
    const platform::rgbaimage img = pixelart();
    for (auto _ : state) benchmark::DoNotOptimize(platform::quantiseoctree(img, 255));
}
BENCHMARK(BM_quantise_200colours)->Unit(benchmark::kMillisecond);

void BM_quantise_manycolours(benchmark::State& state) {
    const platform::rgbaimage img = shaded();
    for (auto _ : state) benchmark::DoNotOptimize(platform::quantiseoctree(img, 255));
}
BENCHMARK(BM_quantise_manycolours)->Unit(benchmark::kMillisecond);

// The shaded drawing as each format's writer stores it.
std::vector<std::uint8_t> pngfile() {
    const platform::rgbaimage img = shaded();
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(appendbytes, &out, width, height, 4, img.pixels.data(), width * 4);
    return out;
}

std::vector<std::uint8_t> jpegfile() {
    const platform::rgbaimage img = shaded();
    std::vector<std::uint8_t> out;
    // JPEG stores no alpha and is lossy at quality 90, so this file does not decode to the exact
    // source pixels.
    stbi_write_jpg_to_func(appendbytes, &out, width, height, 4, img.pixels.data(), 90);
    return out;
}

std::vector<std::uint8_t> bmpfile() {
    const platform::rgbaimage img = shaded();
    std::vector<std::uint8_t> out;
    stbi_write_bmp_to_func(appendbytes, &out, width, height, 4, img.pixels.data());
    return out;
}

// The encoder comes in as a function pointer and runs once per call, ahead of the loop.
void BM_decode(benchmark::State& state, std::vector<std::uint8_t> (*file)()) {
    const std::vector<std::uint8_t> bytes = file();
    for (auto _ : state) benchmark::DoNotOptimize(platform::decodeimage(bytes));
    // Throughput counts encoded bytes, not decoded pixels, so the rates of different formats do
    // not compare directly; their times do.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK_CAPTURE(BM_decode, png, pngfile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_decode, jpeg, jpegfile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_decode, bmp, bmpfile)->Unit(benchmark::kMillisecond);

// What the preview asks first: the size from the header alone.
void BM_size_png(benchmark::State& state) {
    const std::vector<std::uint8_t> png = pngfile();
    for (auto _ : state) benchmark::DoNotOptimize(platform::decodeimagesize(png));
}
BENCHMARK(BM_size_png)->Unit(benchmark::kMicrosecond);

void BM_scale_preview(benchmark::State& state) {
    const platform::rgbaimage img = shaded();
    // Both axes grow by about 1.57, since 800 / 510 and 400 / 255 are equal.
    for (auto _ : state) benchmark::DoNotOptimize(platform::scalenearest(img, 800, 400));
}
BENCHMARK(BM_scale_preview)->Unit(benchmark::kMillisecond);

}  // namespace
