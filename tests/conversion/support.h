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
    std::filesystem::path dir;
};

}  // namespace testsupport
