// Helpers shared by the conversion tests: a fresh folder per test, pictures
// written as PNG, files read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/dualslabstages.h"

namespace testsupport {

using bytes = std::vector<std::uint8_t>;

#ifdef _WIN32
// A path of a test's folder, given to the conversion as the UTF-8 text it
// takes; on Windows a path holds UTF-16 and gives no such text by itself.
struct testpath : std::filesystem::path {
    using std::filesystem::path::path;
    testpath(std::filesystem::path p) : std::filesystem::path(std::move(p)) {}
    operator std::string() const {
        const std::u8string text = u8string();
        return std::string(text.begin(), text.end());
    }
    friend testpath operator/(const testpath& a, const std::filesystem::path& b) {
        return static_cast<const std::filesystem::path&>(a) / b;
    }
};
#else
using testpath = std::filesystem::path;
#endif

// A picture from rows of 0xRRGGBBAA values.
dualslab::picture makepicture(const std::vector<std::vector<std::uint32_t>>& rows);

// A context whose palette is that of the picture, as mainfunc sets it up.
dualslab::convcontext contextfor(const dualslab::picture& pic, bool removehide = false);

void writepng(const std::filesystem::path& path, const dualslab::picture& pic, int channels = 4);
bytes readfile(const std::filesystem::path& path);
void writefile(const std::filesystem::path& path, const bytes& content);

// Names in the folder, sorted: shows leftover temporary files.
std::vector<std::string> listing(const std::filesystem::path& folder);

class tempfolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    testpath dir;
};

}  // namespace testsupport
