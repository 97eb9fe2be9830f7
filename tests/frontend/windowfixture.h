// The real window, started afresh for each test on the X display the test
// runs under, with helpers to drive it as a user would.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fakeconversion.h"
#include "frontend/dualslabgui.h"
#include "frontend/tk.h"

namespace gui = dualslabgui;

// DPI calls that always load and report success.
const platform::dpicalls& quietdpi();

// Runs a fixed test script at global level.
std::string tcl(std::string_view script);

// Writes a w x h PNG under the test folder (name may hold any character
// but "/"); returns its path.
std::string picture(const std::filesystem::path& path, int w, int h);
// The same with the given RGBA pixels.
std::string picture(const std::filesystem::path& path, int w, int h, const std::vector<unsigned char>& pixels);

// What a piece of code writes on standard error.
class stderrcapture {
public:
    stderrcapture();
    ~stderrcapture();
    std::string text();  // ends the capture

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
    std::string text_;
};

class Window : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A folder of its own for each test.
    std::filesystem::path dir;

    // The message boxes shown since start, each as its option list.
    int boxcount();
    std::string box(int i, std::string_view option);
    // Answers the next overwrite questions give, in order ("ok" after them).
    void answers(std::string_view list);
    // What the stand-in open-file dialog returns, and the options it got.
    void chosen(const std::string& path);
    std::string dialogoptions(int i);

    // Gives back Tk's own message box and file dialog.
    void realdialogs();

    void press(const std::string& widget);  // left button down
    void key(const std::string& keysym);    // a key in the width1 box
    std::string get(const std::string& entry);
    // x of every split line on the preview canvas.
    std::vector<double> linexs();
    // A drop through tkdnd's own handlers: uris are served as the
    // text/uri-list of the drag; returns the action answered.
    std::string drop(const std::string& target, const std::string& uris, const std::string& type = "text/uri-list");
};

// file:// URI of path, every byte but the unreserved ones percent-encoded.
std::string fileuri(const std::string& path);
