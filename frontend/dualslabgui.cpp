#include "frontend/dualslabgui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "conversion/dualslab.h"
#include "frontend/cubeloreicon.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/scale.h"
#include "frontend/tk.h"

namespace cubelore = dualslab;

namespace dualslabgui {

std::int32_t awareness = 0;
std::int32_t errorCode = 0;
std::int32_t success = 0;
std::string fname1;
std::string dir1;
std::string canvas1;
std::string imgphoto1;
platform::rgbaimage imgicon;
std::string imgphotoicon;

namespace {

constexpr int maxpicturewidth = 510;
constexpr int maxpictureheight = 255;
constexpr std::int64_t maxfrontwidth = 255;
constexpr int previewx = 100;
constexpr int previewy = 300;
// Every drop target runs the same fixed script; tkdnd puts the dropped
// names in as one list-quoted word, so no name is ever read as script.
constexpr const char* dropscript = "drop1 %D";

void showinfo(const std::string& title, const std::string& message) {
    tk::call({"tk_messageBox", "-icon", "info", "-type", "ok", "-title", title, "-message", message});
}

std::string entrytext(const std::string& e) { return tk::call({e, "get"}); }

// The integer in the entry e, or ifempty when it holds no text at all.
std::int64_t boxinteger(const std::string& e, std::int64_t ifempty, overflow positive = overflow::fail) {
    std::string text = entrytext(e);
    return text.empty() ? ifempty : readinteger(text, positive);
}

void droptarget(const std::string& w) {
    tk::call({"tkdnd::drop_target", "register", w, "DND_Files"});
    tk::call({"bind", w, "<<Drop>>", dropscript});
}

// The press binding of a button. Tk's class binding draws the button sunken
// on the press and raised on the release; when the handler has shown a modal
// box or dialog, the release went there instead. The tag after the class's
// draws the button released once the handler and the class are done.
void onpress(const std::string& w, const char* handler) {
    tk::call({"bind", w, "<Button-1>", handler});
    tk::call({"bindtags", w, w + " Button pressdone . all"});
}

void place(const std::string& w, int x, int y) { tk::call({"place", w, "-x", x, "-y", y}); }

// The preview laid over the canvas's pink, as it shows on screen, but with
// no transparent pixel left: Tk builds a clip mask run by run from a
// photo's alpha, which takes up to a second for a picture with holes in
// every row, and the preview is rebuilt on every key in the width1 box.
void overpink(platform::rgbaimage& img) {
    constexpr unsigned pink[3] = {255, 192, 203};
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        unsigned alpha = img.pixels[i + 3];
        if (alpha == 255) continue;
        for (std::size_t c = 0; c < 3; ++c)
            img.pixels[i + c] = static_cast<std::uint8_t>((pink[c] * (255 - alpha) + img.pixels[i + c] * alpha) / 255);
        img.pixels[i + 3] = 255;
    }
}

// What filedlg1, drop1 and reloadfunc1 do once the path box names the picture.
void previewwithdefaultwidth() {
    std::optional<previewsize> size = reload1();
    if (!size) return;
    settext(txtbox1w1, std::to_string(size->width / 2));
    drawline(size->width, size->sw, size->sh);
}

void resetstate() {
    awareness = 0;
    errorCode = 0;
    success = 0;
    fname1.clear();
    dir1.clear();
    canvas1.clear();
    imgphoto1.clear();
    imgicon = {};
    imgphotoicon.clear();
}

template <void (*handler)(const event&)>
std::string bound(int objc, Tcl_Obj* const objv[]) {
    event e;
    if (objc > 0) e.data = objv[0];
    handler(e);
    return {};
}

// tkdnd takes an empty result for a refused drop; the drag source is told
// the file was copied, also when the picture then fails to open.
constexpr const char* dropaction = "copy";

std::string bounddrop(int objc, Tcl_Obj* const objv[]) {
    bound<drop1>(objc, objv);
    return dropaction;
}

void buildwindow() {
    tk::call({"package", "require", "tkdnd"});

    imgicon = platform::decodeimage(platform::base64decode(cubeloreicon::geticondata()));
    imgphotoicon = tk::createphoto(imgicon, "imgphotoicon");
    tk::call({"wm", "iconphoto", root, imgphotoicon});
    tk::call({"wm", "title", root, "Slabwright"});
    tk::call({"wm", "geometry", root, "1024x800"});

    tk::command("filedlg1", bound<filedlg1>);
    tk::command("reloadfunc1", bound<reloadfunc1>);
    tk::command("convertvox", bound<convertvox>);
    tk::command("setwidth1", bound<setwidth1>);
    tk::command("drop1", bounddrop, dropaction);

    tk::call({"bind", "pressdone", "<Button-1>", "%W configure -relief raised"});
    tk::call({"entry", txtbox1, "-width", 44, "-bd", 2, "-relief", "sunken"});
    place(txtbox1, 30, 25);
    droptarget(txtbox1);

    tk::call({"button", btnfile1, "-text", "...", "-width", 4});
    place(btnfile1, 770, 20);
    onpress(btnfile1, "filedlg1");

    tk::call({"button", btnreload1, "-text", "reload", "-width", 7});
    place(btnreload1, 880, 20);
    onpress(btnreload1, "reloadfunc1");

    tk::call({"labelframe", labelframe, "-text", "", "-labelanchor", "n", "-width", 760, "-height", 90});
    place(labelframe, 30, 105);
    tk::call({"pack", "propagate", labelframe, 0});

    tk::call({"labelframe", labelframe1, "-text", "", "-labelanchor", "n", "-width", 800, "-height", 400});
    place(labelframe1, previewx, previewy);
    tk::call({"pack", "propagate", labelframe1, 0});
    droptarget(labelframe1);

    tk::call({"button", btnrun, "-text", "convert vox file"});
    place(btnrun, 540, 110);
    onpress(btnrun, "convertvox");

    tk::call({"label", lbl1, "-text", "width1", "-justify", "right", "-width", 10});
    place(lbl1, 50, 220);

    tk::call({"entry", txtbox1w1, "-width", 6, "-bd", 2, "-relief", "sunken"});
    place(txtbox1w1, 220, 220);
    tk::call({"bind", txtbox1w1, "<KeyPress>", "setwidth1"});

    tk::call({"label", lbl11, "-text", "[Enter]", "-justify", "left"});
    place(lbl11, 340, 220);

    tk::call({"label", lbld1, "-text", "d1", "-justify", "right"});
    place(lbld1, 50, 120);

    tk::call({"entry", txtboxd1, "-width", 4, "-bd", 2, "-relief", "sunken"});
    place(txtboxd1, 100, 120);
    settext(txtboxd1, "3");

    tk::call({"label", lbld2, "-text", "d2", "-justify", "right"});
    place(lbld2, 180, 120);

    tk::call({"entry", txtboxd2, "-width", 4, "-bd", 2, "-relief", "sunken"});
    place(txtboxd2, 230, 120);
    settext(txtboxd2, "3");

    tk::call({"set", blnhide, 0});
    tk::call({"checkbutton", ckrm, "-variable", blnhide, "-text", "remove hide"});
    place(ckrm, 330, 120);
}

// The platform's own path split: on Windows "\\" separates too and a drive
// starts a path; elsewhere "\\" and ":" are ordinary letters of a name.
#ifdef _WIN32
constexpr const char* separators = "/\\";
#else
constexpr const char* separators = "/";
#endif

bool isseparator(char c) { return std::string_view(separators).find(c) != std::string_view::npos; }

std::size_t drivelength([[maybe_unused]] std::string_view path) {
#ifdef _WIN32
    bool letter = path.size() >= 2 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path[1] == ':' ? 2 : 0;
#else
    return 0;
#endif
}

// Reads one UTF-8 sequence at text[i]; false when it is malformed, overlong,
// a surrogate or beyond U+10FFFF.
bool nextcodepoint(std::string_view text, std::size_t& i, char32_t& cp) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    int extra = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        cp = lead & 0x1F, extra = 1, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        cp = lead & 0x0F, extra = 2, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        cp = lead & 0x07, extra = 3, min = 0x10000;
    } else {
        return false;
    }
    if (i + static_cast<std::size_t>(extra) >= text.size() && extra > 0) return false;
    for (int k = 1; k <= extra; ++k) {
        unsigned char c = byte(i + static_cast<std::size_t>(k));
        if ((c & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(extra) + 1;
    return true;
}

}  // namespace

// ---- The program --------------------------------------------------------

void startup(const platform::dpicalls& dpi) {
    if (!dpi.load()) throw guierror("cannot load the DPI calls (shcore)");
    resetstate();
    errorCode = dpi.getprocessdpiawareness(&awareness);
    errorCode = dpi.setprocessdpiawareness(2);
    success = dpi.setprocessdpiaware();

    try {
        tk::start();
        buildwindow();
    } catch (...) {
        shutdown();
        throw;
    }
}

void shutdown() {
    tk::stop();
    resetstate();
}

int run(const platform::dpicalls& dpi) {
    try {
        startup(dpi);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "slabwright: start-up failed: %s\n", e.what());
        return 1;
    }
    tk::mainloop();
    shutdown();
    return 0;
}

// ---- Event handlers -----------------------------------------------------

void settext(const std::string& e, std::string_view text) {
    tk::call({e, "delete", 0, "end"});
    tk::call({e, "insert", 0, text});
}

std::optional<previewsize> reload1() {
    fname1 = entrytext(txtbox1);
    // The size comes from the header first, so that a picture of any size
    // gets its message without its pixels being decoded.
    const std::string path = tk::nativepath(fname1);
    const std::vector<std::uint8_t> bytes = platform::readimagebytes(path);
    const platform::imagesize size = platform::decodeimagefilesize(path, bytes);
    if (size.width > maxpicturewidth) {
        showinfo("error", "image width over. >510");
        return std::nullopt;
    }
    if (size.height > maxpictureheight) {
        showinfo("error", "image height over. >255");
        return std::nullopt;
    }
    platform::rgbaimage img1 = platform::decodeimagefile(path, bytes);
    int width = img1.width;
    int height = img1.height;
    double s1 = static_cast<double>(width) / 800 > static_cast<double>(height) / 400 ? 800.0 / width
                                                                                    : 400.0 / height;
    int sw = static_cast<int>(s1 * width);
    int sh = static_cast<int>(s1 * height);
    platform::rgbaimage rsimage = platform::scalenearest(img1, sw, sh);
    overpink(rsimage);

    std::string oldphoto = std::exchange(imgphoto1, tk::createphoto(rsimage));
    if (!canvas1.empty()) {
        tk::call({"destroy", canvas1});
        canvas1.clear();
    }
    tk::call({"canvas", ".canvas1", "-width", sw, "-height", sh});
    canvas1 = ".canvas1";
    tk::call({canvas1, "configure", "-bg", "pink"});
    tk::call({canvas1, "create", "image", 0, 0, "-anchor", "nw", "-image", imgphoto1});
    // Deleted only now that the new photo is on show: Tk frees its colour
    // tables with the last photo shown and takes some 30 ms to build them
    // again, and deleting a photo still on show makes it redraw its users.
    if (!oldphoto.empty()) tk::call({"image", "delete", oldphoto});
    place(canvas1, previewx, previewy);
    droptarget(canvas1);
    return previewsize{width, height, sw, sh};
}

void drawline(int width, int sw, int sh) {
    std::string w1str = entrytext(txtbox1w1);
    if (w1str.empty()) return;
    std::int64_t w1 = readinteger(w1str);
    double perw = static_cast<double>(w1) / width;
    // Far beyond the canvas every x looks the same; the bound keeps the
    // conversion defined for any 64-bit width, and within what Tk reads as
    // a screen distance (an int: larger values come out as garbage).
    double x = std::clamp(std::trunc(sw * perw), -1e6, 1e6);
    std::int64_t w1p = static_cast<std::int64_t>(x) - 1;
    tk::call({canvas1, "create", "line", w1p, 0, w1p, sh, "-fill", "blue", "-width", 2});
}

void setwidth1(const event&) {
    std::optional<previewsize> size = reload1();
    if (!size) return;
    drawline(size->width, size->sw, size->sh);
}

void convertvox(const event&) {
    std::int64_t w1 = boxinteger(txtbox1w1, 0, overflow::saturate);
    if (w1 > maxfrontwidth) {
        showinfo("error", "image front width over. >255");
        return;
    }
    // The file names from here on are the system's; the messages show them
    // as Tcl text again.
    std::string picpath = tk::nativepath(entrytext(txtbox1));
    std::int64_t d1 = boxinteger(txtboxd1, 3);
    std::int64_t d2 = boxinteger(txtboxd2, 3);
    bool removehide = tk::callboolean({"set", blnhide});

    std::string dirname = folderpart(picpath);
    std::string picname0 = stem(filename(picpath));
    std::string voxpath = joinvoxpath(dirname, picname0);
    // Each name under which something exists is asked about once; "no"
    // moves on to the next number, counted afresh on every press.
    for (std::int64_t no = 1; exists(voxpath); ++no) {
        std::string confirm = tk::call({"tk_messageBox", "-icon", "question", "-type", "yesnocancel", "-title",
                                        "waring", "-message", "overwrite? " + tk::tclpath(voxpath)});
        if (confirm == "yes") break;
        if (confirm != "no") return;
        voxpath = joinvoxpath(dirname, picname0 + "_" + std::to_string(no));
    }
    voxpath = cubelore::mainfunc(picpath, voxpath, w1, d1, d2, removehide);
    showinfo("convert", "done " + tk::tclpath(voxpath));
}

void filedlg1(const event&) {
    std::string fname = tk::call({"tk_getOpenFile", "-filetypes", ftype, "-initialdir", dir1});
    if (fname.empty()) return;
    dir1 = folderpart(fname);
    tk::call({txtbox1, "delete", 0, "end"});
    tk::call({txtbox1, "insert", 0, fname});
    previewwithdefaultwidth();
}

void reloadfunc1(const event&) { previewwithdefaultwidth(); }

void drop1(const event& e) {
    std::string listed = e.data == nullptr ? std::string() : tk::listelement(e.data, 0);
    // A mended name is the file's own bytes; Tcl text spells them in the
    // system's encoding, as its file dialog does.
    std::string mended = dropname(listed);
    std::string data = mended == listed ? listed : tk::tclpath(mended);
    dir1 = folderpart(data);
    settext(txtbox1, data);
    previewwithdefaultwidth();
}

// ---- Reading boxes and paths ------------------------------------------------

std::int64_t readinteger(std::string_view text, overflow positive) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) throw guierror("\"" + std::string(text) + "\" is no integer");
    // Gathered as a magnitude so that INT64_MIN fits too.
    constexpr std::uint64_t limitpositive = std::numeric_limits<std::int64_t>::max();
    const std::uint64_t limit = negative ? limitpositive + 1 : limitpositive;
    std::uint64_t magnitude = 0;
    bool toolarge = false;
    for (char c : digits) {
        if (c < '0' || c > '9') throw guierror("\"" + std::string(text) + "\" is no integer");
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) toolarge = true;
        else magnitude = magnitude * 10 + digit;
    }
    if (toolarge) {
        if (!negative && positive == overflow::saturate) return std::numeric_limits<std::int64_t>::max();
        throw guierror("\"" + std::string(text) + "\" is beyond 64 bits");
    }
    if (negative) return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

std::string filename(std::string_view path) {
    std::size_t last = path.find_last_of(separators);
    if (last == std::string_view::npos) return std::string(path.substr(drivelength(path)));
    return std::string(path.substr(last + 1));
}

std::string folderpart(std::string_view path) {
    std::size_t drive = drivelength(path);
    std::size_t last = path.find_last_of(separators);
    if (last == std::string_view::npos) return std::string(path.substr(0, drive));
    std::size_t end = last + 1;
    while (end > drive && isseparator(path[end - 1])) --end;
    // A root keeps its separators: "/" or "C:/", not "" or "C:".
    if (end == drive) end = last + 1;
    return std::string(path.substr(0, end));
}

std::string stem(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find_first_not_of('.') >= dot) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string joinvoxpath(std::string_view dirname, std::string_view picname) {
    std::string path(dirname);
    if (!path.empty()) path += '/';
    path += picname;
    path += ".vox";
    return path;
}

bool exists(const std::string& path) { return platform::pathexists(path); }

std::string dropname(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    bool nonascii = false;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        if (!nextcodepoint(text, i, cp) || cp > 0xFF) return std::string(text);
        nonascii = nonascii || cp >= 0x80;
        bytes.push_back(static_cast<char>(cp));
    }
    if (!nonascii) return std::string(text);
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        if (!nextcodepoint(bytes, i, cp)) return std::string(text);
    }
    return bytes;
}

}  // namespace dualslabgui
