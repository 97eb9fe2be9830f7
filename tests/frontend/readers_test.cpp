// Reading box texts as integers, splitting picture paths and mending
// dropped names: the parts of the window that need no display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "frontend/dualslabgui.h"

namespace gui = dualslabgui;

// The whole text must be a sign, if there is one, followed by at least one ASCII digit. Leading
// zeros do not mean octal: 007 is 7.
TEST(ReadInteger, AcceptsASignAndDigitsOnly) {
    struct kase {
        const char* text;
        std::int64_t value;
    };
    // The smallest value has no positive counterpart in 64 bits, so reading the digits first and
    // negating afterwards would overflow on it.
    for (kase k : {kase{"0", 0}, {"255", 255}, {"-5", -5}, {"+7", 7}, {"007", 7},
                   {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                   {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()}})
        EXPECT_EQ(gui::readinteger(k.text), k.value) << k.text;

    for (const char* bad : {"", " ", " 1", "1 ", "12.5", "abc", "-", "+", "1e3", "0x10", "--1", "1_000", "\xd9\xa1"})
        EXPECT_THROW(gui::readinteger(bad), gui::guierror) << '"' << bad << '"';
}

// By default a number beyond 64 bits throws. With saturate, one that is too large becomes the
// maximum, as with 9223372036854775808, one past it; one that is too small still throws.
TEST(ReadInteger, OverflowSaturatesOnlyPositiveWidths) {
    const char* twenty = "12345678901234567890";
    EXPECT_EQ(gui::readinteger(twenty, gui::overflow::saturate), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(gui::readinteger("+9223372036854775808", gui::overflow::saturate),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(gui::readinteger(twenty), gui::guierror);
    EXPECT_THROW(gui::readinteger("-9223372036854775809", gui::overflow::saturate), gui::guierror);
    // Saturation does not excuse bad text: the x after the digits must be noticed although the
    // number has overflowed before it is reached.
    EXPECT_THROW(gui::readinteger("99999999999999999999x", gui::overflow::saturate), gui::guierror);
}

TEST(PicturePath, OutputPathFollowsFolderAndStem) {
    struct kase {
        const char* picture;
        const char* folder;
        const char* stem;
        const char* vox;
    };
    // The output is folder, slash, stem and .vox, with the slash left out only for an empty
    // folder; a root folder therefore gives //robot.vox. The stem loses its last dot and what
    // follows, but dots at the start of a name begin no extension, so .png and ..png stay whole. A
    // picture already named robot.vox yields its own path.
    std::vector<kase> cases = {
             {"C:/pics/robot.png", "C:/pics", "robot", "C:/pics/robot.vox"},
             {"robot.png", "", "robot", "robot.vox"},
#ifdef _WIN32
             {"C:/robot.png", "C:/", "robot", "C://robot.vox"},
             {"C:\\pics\\robot.png", "C:\\pics", "robot", "C:\\pics/robot.vox"},
             {"C:robot.png", "C:", "robot", "C:/robot.vox"},
             {"\\\\server\\share\\robot.png", "\\\\server\\share", "robot", "\\\\server\\share/robot.vox"},
#else
             // Here a backslash or a colon is part of a name, and the
             // model lands beside the picture all the same.
             {"/tmp/a\\b.png", "/tmp", "a\\b", "/tmp/a\\b.vox"},
             {"C:\\pics\\robot.png", "", "C:\\pics\\robot", "C:\\pics\\robot.vox"},
             {"C:robot.png", "", "C:robot", "C:robot.vox"},
#endif
             {"/robot.png", "/", "robot", "//robot.vox"},
             {"/tmp/a//robot.png", "/tmp/a", "robot", "/tmp/a/robot.vox"},
             {"/tmp/a.b.png", "/tmp", "a.b", "/tmp/a.b.vox"},
             {"/tmp/robot", "/tmp", "robot", "/tmp/robot.vox"},
             {"/tmp/.png", "/tmp", ".png", "/tmp/.png.vox"},
             {"..png", "", "..png", "..png.vox"},
             {"a.", "", "a", "a.vox"},
             {"/tmp/robot.vox", "/tmp", "robot", "/tmp/robot.vox"},
             {"/tmp/dir/", "/tmp/dir", "", "/tmp/dir/.vox"},
             {"", "", "", ".vox"},
    };
    for (const kase& k : cases) {
        EXPECT_EQ(gui::folderpart(k.picture), k.folder) << k.picture;
        EXPECT_EQ(gui::stem(gui::filename(k.picture)), k.stem) << k.picture;
        EXPECT_EQ(gui::joinvoxpath(gui::folderpart(k.picture), gui::stem(gui::filename(k.picture))), k.vox)
            << k.picture;
    }
}

TEST(PicturePath, ExistsSeesFilesFoldersAndDanglingLinks) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("slabwright-exists-" + std::to_string(::getpid()));
    // A folder is named like a model, since it too would occupy the output path.
    fs::create_directories(dir / "robot.vox");
    std::ofstream(dir / "file.vox") << "x";
#ifndef _WIN32
    // The C++ library of mingw-w64 makes no symbolic links.
    fs::create_symlink(dir / "nowhere", dir / "link.vox");
#endif

    EXPECT_TRUE(gui::exists((dir / "robot.vox").string()));
    EXPECT_TRUE(gui::exists((dir / "file.vox").string()));
#ifndef _WIN32
    // The link's target was never made, so the link itself must be examined, not followed.
    EXPECT_TRUE(gui::exists((dir / "link.vox").string()));
#endif
    EXPECT_FALSE(gui::exists((dir / "free.vox").string()));
    EXPECT_FALSE(gui::exists(""));
    // A file "inside" a plain file cannot be examined: it counts as free.
    EXPECT_FALSE(gui::exists((dir / "file.vox" / "x.vox").string()));
    fs::remove_all(dir);
}

// Each character up to 255 is taken as one byte, and the bytes replace the name only if together
// they are valid UTF-8. In the first case the characters C3 and A9 give the bytes C3 A9, which
// read as é.
TEST(DropName, MendsNamesTkdndDecodedBytewise) {
    struct kase {
        const char* arrived;
        const char* meant;
    };
    for (kase k : {
             kase{"/tmp/caf\xc3\x83\xc2\xa9.png", "/tmp/caf\xc3\xa9.png"},  // "cafÃ©" -> "café"
             {"/tmp/plain name.png", "/tmp/plain name.png"},
             {"/tmp/caf\xc3\xa9.png", "/tmp/caf\xc3\xa9.png"},           // a lone "é" is no UTF-8 byte run
             {"/tmp/\xe2\x82\xac.png", "/tmp/\xe2\x82\xac.png"},          // "€" is above 255: kept
             {"/tmp/\xc3\x83(.png", "/tmp/\xc3\x83(.png"},  // bytes C3 28 are no UTF-8: kept
             {"", ""},
         })
        EXPECT_EQ(gui::dropname(k.arrived), k.meant) << k.arrived;
}
