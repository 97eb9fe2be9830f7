/*
 * Runs the real window inside each test, with its dialogs replaced by recorders. SetUp makes an
 * empty folder, starts the gui and swaps Tk's message box and file dialog for Tcl procs that log
 * their options in ::test and reply with what the test has stored there; TearDown closes the
 * window and removes the folder. In between, press, key and drop send events and let Tk work them
 * off before returning, and the reading helpers fetch the outcome through Tcl.
 */
#include "windowfixture.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace fs = std::filesystem;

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

// Runs at global level, so variables that a script sets stay in reach of later calls. Text from a
// test goes through tk::call instead, as a word of its own that needs no Tcl quoting.
std::string tcl(std::string_view script) { return tk::call({"uplevel", "#0", script}); }

std::string picture(const fs::path& path, int w, int h) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        // Colours wrap at 256: the pixel at i = 40 gets red 280 - 256 = 24 and green 520 - 512 =
        // 8.
        pixels[i] = static_cast<unsigned char>(i * 7);
        pixels[i + 1] = static_cast<unsigned char>(i * 13);
        pixels[i + 2] = 200;
        pixels[i + 3] = 255;
    }
    return picture(path, w, h, pixels);
}

std::string picture(const fs::path& path, int w, int h, const std::vector<unsigned char>& pixels) {
    if (stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4) == 0)
        throw std::runtime_error("cannot write " + path.string());
    return path.string();
}

// Works on descriptor 2 itself, so output counts whichever way it reaches stderr. The old
// descriptor is duplicated before being replaced, or it could not be restored.
stderrcapture::stderrcapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
}

stderrcapture::~stderrcapture() { text(); }

// The first call ends the capture and keeps the text; later calls, the destructor's among them,
// find file_ null and return the same text.
std::string stderrcapture::text() {
    if (file_ == nullptr) return text_;
    // Flushed while descriptor 2 still leads to the file; later the rest would go to the real
    // stderr.
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    std::rewind(file_);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text_.append(buffer, n);
    std::fclose(file_);
    file_ = nullptr;
    return text_;
}

void Window::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          ("slabwright-gui-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    conversions.clear();
    conversionfails = false;

    gui::startup(quietdpi());
    // auto_load comes before rename, because Tk loads these procs on first use and rename needs an
    // existing command. Answers are used up one by one, after which ok is returned; the chosen
    // path is not used up and serves each dialog.
    tcl(R"(
        namespace eval ::test {
            variable boxes {} answers {} dialogs {} chosen {}
        }
        auto_load tk_messageBox
        auto_load tk_getOpenFile
        rename tk_messageBox ::test::realmessagebox
        rename tk_getOpenFile ::test::realgetopenfile
        proc tk_messageBox {args} {
            lappend ::test::boxes $args
            if {![llength $::test::answers]} { return ok }
            set answer [lindex $::test::answers 0]
            set ::test::answers [lrange $::test::answers 1 end]
            return $answer
        }
        proc tk_getOpenFile {args} {
            lappend ::test::dialogs $args
            return $::test::chosen
        }
        update
    )");
}

void Window::TearDown() {
    gui::shutdown();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

int Window::boxcount() { return std::stoi(tcl("llength $::test::boxes")); }

// The recorded arguments are option and value pairs, so they read as a dict; i counts from 0.
std::string Window::box(int i, std::string_view option) {
    tk::call({"set", "::test::i", i});
    tk::call({"set", "::test::option", option});
    return tcl("dict get [lindex $::test::boxes $::test::i] $::test::option");
}

void Window::answers(std::string_view list) { tk::call({"set", "::test::answers", list}); }

void Window::chosen(const std::string& path) { tk::call({"set", "::test::chosen", path}); }

std::string Window::dialogoptions(int i) {
    tk::call({"set", "::test::i", i});
    return tcl("lindex $::test::dialogs $::test::i");
}

// The fakes are deleted first, since rename refuses a name in use. This works once per window, as
// it uses up the kept originals.
void Window::realdialogs() {
    tcl(R"(
        rename tk_messageBox {}
        rename tk_getOpenFile {}
        rename ::test::realmessagebox tk_messageBox
        rename ::test::realgetopenfile tk_getOpenFile
    )");
}

void Window::press(const std::string& widget) {
    tk::call({"event", "generate", widget, "<Button-1>", "-x", 3, "-y", 3});
    tcl("update");
}

void Window::key(const std::string& keysym) {
    tcl("focus -force .txtbox1w1; update");
    tk::call({"event", "generate", gui::txtbox1w1, "<KeyPress>", "-keysym", keysym});
    tcl("update");
}

std::string Window::get(const std::string& entry) { return tk::call({entry, "get"}); }

std::vector<double> Window::linexs() {
    std::vector<double> xs;
    if (gui::canvas1.empty()) return xs;
    std::istringstream in(tcl(R"(
        set xs {}
        foreach item [.canvas1 find all] {
            if {[.canvas1 type $item] eq "line"} { lappend xs [lindex [.canvas1 coords $item] 0] }
        }
        set xs
    )"));
    for (double x = 0; in >> x;) xs.push_back(x);
    return xs;
}

// Plays the source of an X drag. A hidden window owns XdndSelection and serves the text in pieces,
// characters offset to offset + count - 1; then tkdnd's own handlers get enter, position and drop,
// or leave if the target refuses. Returns the resulting action, or refuse_drop.
std::string Window::drop(const std::string& target, const std::string& uris, const std::string& type) {
    tk::call({"set", "::test::urilist", uris});
    tk::call({"set", "::test::target", target});
    tk::call({"set", "::test::type", type});
    return tcl(R"(
        if {![winfo exists .testsource]} {
            toplevel .testsource
            wm withdraw .testsource
            update
        }
        proc ::test::serve {offset count} {
            string range $::test::urilist $offset [expr {$offset + $count - 1}]
        }
        selection handle -selection XdndSelection -type $::test::type .testsource ::test::serve
        selection own -selection XdndSelection .testsource
        set source [winfo id .testsource]
        tkdnd::xdnd::_HandleXdndEnter . $source [list $::test::type]
        set position [tkdnd::xdnd::_HandleXdndPosition $::test::target 10 10 $source]
        if {$position eq "refuse_drop"} {
            tkdnd::xdnd::_HandleXdndLeave
            set action refuse_drop
        } else {
            set action [tkdnd::xdnd::_HandleXdndDrop 0]
            update
        }
        set action
    )");
}

std::string fileuri(const std::string& path) {
    std::string uri = "file://";
    const char* hex = "0123456789ABCDEF";
    // Unsigned, since a negative char would make c >> 4 index before the start of hex. Bytes
    // outside the plain set become % and two digits: a space, 0x20, gives %20, and a percent sign
    // gives %25.
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}
