/*
 * Builds the inputs of the conversion tests and reads back their results: rows of pixel values
 * become a picture, a picture becomes a palette context or a PNG on disk, and files go in and out
 * as raw bytes. The fixture makes a new folder before a test and removes it afterwards, so a test
 * can compare the folder's whole listing. The code of the stb PNG writer is compiled here too,
 * through its implementation macro.
 */
#include "support.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace testsupport {

dualslab::picture makepicture(const std::vector<std::vector<std::uint32_t>>& rows) {
    dualslab::picture pic;
    pic.height = static_cast<int>(rows.size());
    // The width is that of the first row and no other row is measured, so rows must be equally
    // long.
    pic.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    // Highest byte first: 0x102030ff is stored as 10 20 30 ff, the RGBA order that stb expects.
    for (const auto& row : rows)
        for (const std::uint32_t v : row)
            for (const int shift : {24, 16, 8, 0}) pic.pixels.push_back(static_cast<std::uint8_t>(v >> shift));
    return pic;
}

dualslab::convcontext contextfor(const dualslab::picture& pic, bool removehide) {
    dualslab::convcontext ctx;
    ctx.removehide = removehide;
    ctx.palette = dualslab::getpalette(pic);
    return ctx;
}

void writepng(const std::filesystem::path& path, const dualslab::picture& pic, int channels) {
    std::vector<std::uint8_t> data;
    // Keeps the first bytes of each 4-byte pixel: with 3 channels the alpha is dropped.
    for (std::size_t i = 0; i < pic.pixels.size(); i += 4)
        data.insert(data.end(), pic.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                    pic.pixels.begin() + static_cast<std::ptrdiff_t>(i) + channels);
    ASSERT_NE(0, stbi_write_png(path.string().c_str(), pic.width, pic.height, channels, data.data(), pic.width * channels));
}

bytes readfile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writefile(const std::filesystem::path& path, const bytes& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // A directory iterator has no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

void tempfolder::SetUp() {
    // A new folder of a random name; create_directory refuses one that is there.
    std::random_device rd;
    for (int attempt = 0;; ++attempt) {
        dir = std::filesystem::temp_directory_path() / ("dualslab-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(dir)) break;
        ASSERT_LT(attempt, 100) << "no free name for a test folder";
    }
}

void tempfolder::TearDown() {
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace testsupport
