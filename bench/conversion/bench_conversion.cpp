// The largest model a .vox file can hold, converted from a 510 x 255 picture,
// next to the floor of writing as many bytes from a ready buffer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "conversion/dualslab.h"
#include "platform/quantise.h"

namespace {

// Times the whole conversion from picture file to model file, the colour reduction alone, and a
// plain write of as many bytes as the largest model takes. The file-based benchmarks share one
// temporary directory, made on first use and removed at normal exit, and the test pictures in it
// are written once and then reused. After its timed loop, BM_convert repeats the conversion in a
// forked child to read its peak memory.
constexpr int width = 510, height = 255;
constexpr std::size_t filesize = 66'586'696;  // 4 * 510/2 * 255 * 256 + 1096

struct workspace {
    std::filesystem::path dir;
    workspace() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dualslab-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer; dir is taken from the string afterwards.
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
    }
    ~workspace() { std::filesystem::remove_all(dir); }
};

workspace& space() {
    static workspace w;
    return w;
}

platform::rgbaimage makepicture(bool manycolours) {
    platform::rgbaimage img{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &img.pixels[(std::size_t{static_cast<std::size_t>(y)} * width + x) * 4];
            if (manycolours) {
                // Red holds for two columns, but blue moves by 3 between them, so no two pixels
                // share a colour.
                p[0] = static_cast<std::uint8_t>(x / 2), p[1] = static_cast<std::uint8_t>(y),
                p[2] = static_cast<std::uint8_t>((x + y) * 3);
            } else {
                // Blocks of 8 x 8 pixels take one of 200 values: x = 16, y = 8 gives 2 + 7 = 9 and
                // the colour (9, 246, 27).
                const int c = (x / 8 + y / 8 * 7) % 200;
                p[0] = static_cast<std::uint8_t>(c), p[1] = static_cast<std::uint8_t>(255 - c),
                p[2] = static_cast<std::uint8_t>(c * 3);
            }
            p[3] = 255;
        }
    return img;
}

std::string picturefile(bool manycolours) {
    const std::string path = space().dir / (manycolours ? "many.png" : "few.png");
    if (!std::filesystem::exists(path)) {
        const platform::rgbaimage img = makepicture(manycolours);
        if (!stbi_write_png(path.c_str(), width, height, 4, img.pixels.data(), width * 4)) std::abort();
    }
    return path;
}

// Peak resident memory of a child process that runs one conversion.
double peakmegabytes(const std::string& pic, const std::string& vox, bool removehide) {
    // The child leaves through _exit on both paths, so static destructors do not run there and the
    // shared directory stays in place for the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            dualslab::mainfunc(pic, vox, 255, 128, 128, removehide);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    // wait4 reports the usage of this one child, so earlier and larger children do not raise the
    // figure. Linux gives ru_maxrss in kilobytes, hence the division by 1024.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss / 1024.0;
}

void BM_convert(benchmark::State& state) {
    const bool manycolours = state.range(0) != 0, removehide = state.range(1) != 0;
    const std::string pic = picturefile(manycolours);
    const std::string vox = space().dir / "model.vox";
    // Column 255 halves the picture and 128 + 128 layers make a depth of 256, the most voxels an
    // axis may have.
    for (auto _ : state) benchmark::DoNotOptimize(dualslab::mainfunc(pic, vox, 255, 128, 128, removehide));
    const auto written = std::filesystem::file_size(vox);
    state.counters["file_MB"] = static_cast<double>(written) / 1e6;
    state.counters["peak_rss_MB"] = peakmegabytes(pic, vox, removehide);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
    state.SetLabel(std::string(manycolours ? "thousands of colours" : "200 colours") +
                   (removehide ? ", remove hide" : ""));
}
// Wall-clock time also counts waiting for the disk, which CPU time would miss.
BENCHMARK(BM_convert)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// Open, write, close: what the writer cannot do without.
void BM_writefloor(benchmark::State& state) {
    const std::vector<std::uint8_t> buf(filesize, 0x5a);
    const std::string path = space().dir / "floor.vox";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        std::size_t done = 0;
        // write may take fewer bytes than asked, so the loop goes on from done until the buffer is
        // out.
        while (done < buf.size()) {
            const ssize_t put = ::write(fd, buf.data() + done, buf.size() - done);
            if (put <= 0) std::abort();
            done += static_cast<std::size_t>(put);
        }
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * filesize));
}
BENCHMARK(BM_writefloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_quantise(benchmark::State& state) {
    const platform::rgbaimage img = makepicture(state.range(0) != 0);
    // The picture is built before the loop, so its cost stays out of the timing.
    for (auto _ : state) benchmark::DoNotOptimize(platform::quantiseoctree(img, 255));
    state.SetLabel(state.range(0) ? "thousands of colours" : "200 colours");
}
BENCHMARK(BM_quantise)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
