// How long the window takes to preview the largest picture it accepts, and
// to start up until the window is drawn. Run under an X display.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "frontend/dualslabgui.h"
#include "frontend/tk.h"

namespace {

const platform::dpicalls& quietdpi() {
    static const platform::dpicalls calls{
        [] { return true; },
        [](std::int32_t* awareness) {
            *awareness = 0;
            return std::int32_t{0};
        },
        [](std::int32_t) { return std::int32_t{0}; },
        [] { return std::int32_t{1}; },
    };
    return calls;
}

// A 510 x 255 picture of many colours with holes in every row, as a pixel
// artist's largest; removed when the run ends.
struct temppicture {
    std::string path;
    ~temppicture() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

std::string widestpicture() {
    static const temppicture picture{(std::filesystem::temp_directory_path() /
                                      ("slabwright-bench-" + std::to_string(::getpid()) + ".png"))
                                         .string()};
    static const bool written = [] {
        std::vector<unsigned char> pixels(510 * 255 * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = static_cast<unsigned char>(i / 4 % 510);
            pixels[i + 1] = static_cast<unsigned char>(i / 4 / 510);
            pixels[i + 2] = static_cast<unsigned char>(i * 31);
            pixels[i + 3] = (i / 4 % 7) ? 255 : 0;
        }
        return stbi_write_png(picture.path.c_str(), 510, 255, 4, pixels.data(), 510 * 4) != 0;
    }();
    if (!written) throw std::runtime_error("cannot write " + picture.path);
    return picture.path;
}

bool needdisplay(benchmark::State& state) {
    if (std::getenv("DISPLAY") != nullptr) return true;
    state.SkipWithError("no X display (run under xvfb-run)");
    return false;
}

// reload1: read, decode, scale to 800 x 400, new photo image and canvas.
void BM_Reload510x255(benchmark::State& state) {
    if (!needdisplay(state)) return;
    dualslabgui::startup(quietdpi());
    dualslabgui::settext(dualslabgui::txtbox1, widestpicture());
    const bool draw = state.range(0) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dualslabgui::reload1());
        if (draw) tk::call({"update"});
    }
    dualslabgui::shutdown();
}
BENCHMARK(BM_Reload510x255)->Arg(0)->Arg(1)->ArgName("drawn")->Unit(benchmark::kMillisecond);

// Start-up until the window is on screen, then its removal.
void BM_StartupToDrawnWindow(benchmark::State& state) {
    if (!needdisplay(state)) return;
    for (auto _ : state) {
        dualslabgui::startup(quietdpi());
        tk::call({"update"});
        state.PauseTiming();
        dualslabgui::shutdown();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToDrawnWindow)->Unit(benchmark::kMillisecond)->Iterations(20);

// The photo image alone, for an 800 x 400 preview: opaque, or with every
// seventh column transparent (the worst case for Tk's transparency mask).
void BM_PhotoFromPreview(benchmark::State& state) {
    if (!needdisplay(state)) return;
    dualslabgui::startup(quietdpi());
    platform::rgbaimage img{800, 400, std::vector<std::uint8_t>(800 * 400 * 4, 255)};
    if (state.range(0) != 0)
        for (std::size_t i = 0; i < img.pixels.size(); i += 4) img.pixels[i + 3] = (i / 4 / 4 % 7) ? 255 : 0;
    for (auto _ : state) tk::call({"image", "delete", tk::createphoto(img)});
    dualslabgui::shutdown();
}
BENCHMARK(BM_PhotoFromPreview)->Arg(0)->Arg(1)->ArgName("holes")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
