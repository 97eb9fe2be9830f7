// The file layer on Windows: names beyond the ANSI code page, binary bytes,
// replacing a file that is there, devices and folders refused, long paths.
// (A read-only file cannot be shown refused: the tests run as root, and Wine
// lets root write it.)
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<std::uint8_t>;

std::string utf8(const fs::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

bytes readback(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> listing(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    return names;
}

std::string failure(const auto& f) {
    try {
        f();
    } catch (const std::system_error& e) {
        return e.code().message();
    }
    return "(no failure)";
}

class windowsfiles : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("slabwright-files-" + std::to_string(std::random_device{}()));
        fs::create_directory(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Every byte value, line ends and the old end-of-file mark among them.
const bytes everybyte = [] {
    bytes b;
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
    for (int c : {10, 13, 10, 0x1a, 10}) b.push_back(static_cast<std::uint8_t>(c));
    return b;
}();

TEST_F(windowsfiles, bytesGoAndComeBackUnchangedUnderAnyName) {
    for (const char8_t* name : {u8"plain.vox", u8"日本 two views.vox", u8"caf\u00e9.vox", u8"\U0001F600.vox"}) {
        const fs::path p = dir / name;
        platform::replacefile(utf8(p), everybyte);
        EXPECT_EQ(readback(p), everybyte) << utf8(p);
        EXPECT_EQ(platform::readfilebytes(utf8(p)), everybyte) << utf8(p);
        EXPECT_TRUE(platform::pathexists(utf8(p)));
    }
    EXPECT_EQ(listing(dir).size(), 4u);
}

TEST_F(windowsfiles, replacesAFileThatIsThereWholeLeavingNothingBeside) {
    const fs::path p = dir / u8"日本.vox";
    std::ofstream(p, std::ios::binary) << std::string(9000, 'o');
    platform::replacefile(utf8(p), everybyte);
    EXPECT_EQ(readback(p), everybyte);
    platform::replacefile(utf8(p), bytes{1, 2, 3});
    EXPECT_EQ(readback(p), (bytes{1, 2, 3}));
    EXPECT_EQ(listing(dir), std::vector<fs::path>{p.filename()});
    // The new file shows: the hidden mark stays on the temporary file.
    EXPECT_FALSE(::GetFileAttributesW(p.c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

// The file's identity on its volume: a new file has another.
std::uint64_t fileindex(const fs::path& p) {
    HANDLE h = ::CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(::GetFileInformationByHandle(h, &info));
    ::CloseHandle(h);
    return std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
}

TEST_F(windowsfiles, theNewFileTakesTheOldOnesPlaceOrTheOldOneIsWrittenWhenHeldOpen) {
    const fs::path p = dir / "model.vox";
    std::ofstream(p, std::ios::binary) << "old";
    const std::uint64_t before = fileindex(p);
    platform::replacefile(utf8(p), everybyte);
    EXPECT_NE(fileindex(p), before) << "not replaced by a new file";

    // Another program holds it open, allowing no rename: the same file is written.
    HANDLE held = ::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::uint64_t heldindex = fileindex(p);
    platform::replacefile(utf8(p), bytes{4, 5});
    ::CloseHandle(held);
    EXPECT_EQ(fileindex(p), heldindex);
    EXPECT_EQ(readback(p), (bytes{4, 5}));
    EXPECT_EQ(listing(dir), std::vector<fs::path>{"model.vox"});
}

TEST_F(windowsfiles, aSecondNameOfTheFileSeesTheNewBytes) {
    const fs::path p = dir / "model.vox";
    std::ofstream(p, std::ios::binary) << "old";
    fs::create_hard_link(p, dir / "other.vox");
    platform::replacefile(utf8(p), everybyte);
    EXPECT_EQ(readback(dir / "other.vox"), everybyte);
}

// Wine keeps no 260-character limit: these show that the long form works
// and reaches the same files, not that Windows needs it.
TEST_F(windowsfiles, pathsBeyond260CharactersWork) {
    fs::path deep = dir;
    while (deep.native().size() < 300) deep /= std::wstring(60, L'd');
    fs::create_directories(deep);
    const fs::path p = deep / u8"日本 two views.vox";
    platform::replacefile(utf8(p), everybyte);
    EXPECT_EQ(platform::readfilebytes(utf8(p)), everybyte);
    EXPECT_TRUE(platform::pathexists(utf8(p)));
    platform::replacefile(utf8(p), bytes{7});
    EXPECT_EQ(platform::readfilebytes(utf8(p)), bytes{7});
    // The C++ library cannot remove what lies that deep: the long form can.
    EXPECT_TRUE(::DeleteFileW((L"\\\\?\\" + p.native()).c_str()));
    for (fs::path at = deep; at != dir; at = at.parent_path())
        EXPECT_TRUE(::RemoveDirectoryW((L"\\\\?\\" + at.native()).c_str()));
}

TEST_F(windowsfiles, aTemporaryFileNameBeyond260CharactersOfAShorterTargetWorks) {
    // The target's full path just under the plain calls' limit; its
    // temporary file's name, 22 characters longer, beyond it.
    const std::size_t room = MAX_PATH - 13 - (dir.native().size() + 1);
    ASSERT_GT(room, 10u);
    const fs::path p = dir / (std::wstring(room - 4, L'x') + L".vox");
    ASSERT_EQ(p.native().size(), MAX_PATH - 13);
    platform::replacefile(utf8(p), everybyte);
    platform::replacefile(utf8(p), bytes{9});
    EXPECT_EQ(readback(p), bytes{9});
    EXPECT_EQ(listing(dir), std::vector<fs::path>{p.filename()});
}

TEST_F(windowsfiles, devicesFoldersAndMissingPathsFailWithTheirReason) {
    fs::create_directory(dir / "sub.vox");
    EXPECT_EQ(failure([] { platform::readfilebytes("NUL"); }), "not a regular file");
    EXPECT_EQ(failure([] { platform::replacefile("NUL", everybyte); }), "not a regular file");
    EXPECT_EQ(failure([&] { platform::readfilebytes(utf8(dir / "sub.vox")); }), "Is a directory");
    EXPECT_EQ(failure([&] { platform::replacefile(utf8(dir / "sub.vox"), everybyte); }), "it is a folder");
    EXPECT_EQ(failure([&] { platform::replacefile(utf8(dir) + "\\", everybyte); }), "the path names no file");
    EXPECT_EQ(failure([&] { platform::readfilebytes(utf8(dir / "none.png")); }), "No such file or directory");
    EXPECT_EQ(failure([&] { platform::replacefile(utf8(dir / "none" / "x.vox"), everybyte); }),
              "No such file or directory");
    EXPECT_EQ(failure([] { platform::readfilebytes(""); }), "No such file or directory");
    EXPECT_FALSE(platform::pathexists(utf8(dir / "none.png")));
    EXPECT_TRUE(platform::pathexists(utf8(dir / "sub.vox")));
    EXPECT_EQ(listing(dir), std::vector<fs::path>{"sub.vox"});
}

}  // namespace
