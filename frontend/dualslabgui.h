// The Slabwright window: start-up, the widgets, and the event handlers that
// preview a picture and convert it into a .vox model.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/dpi.h"
#include "platform/image.h"

struct Tcl_Obj;

namespace dualslabgui {

// A handler's failure that is neither Tk's nor the codec's: a box that
// holds no integer, say.
struct guierror : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- The program --------------------------------------------------------

// Makes the process DPI-aware, then builds the window with its icon, title,
// size and widgets, not yet drawn. Throws when any step fails; no window
// is left then. dpi.load() returning false is such a failure.
void startup(const platform::dpicalls& dpi);

// Removes the window and the interpreter; state back to before start-up.
void shutdown();

// Start-up, then the event loop until the window is closed: 0 then, or 1
// (and one line on standard error) when start-up fails.
int run(const platform::dpicalls& dpi);

// ---- Event handlers -----------------------------------------------------

// The event record a handler gets; only a drop fills data, with the
// dropped names as a Tcl list.
struct event {
    Tcl_Obj* data = nullptr;
};

// Replaces the whole text of the entry e.
void settext(const std::string& e, std::string_view text);

struct previewsize {
    int width = 0;  // the picture's size
    int height = 0;
    int sw = 0;  // the preview's size
    int sh = 0;
};

// Previews the picture the path box names on a new canvas. No value when the
// picture is too big (after saying so); throws when it cannot be read.
std::optional<previewsize> reload1();

// Draws the split line for the front width in the width1 box; nothing when
// the box is empty, throws when it holds no integer.
void drawline(int width, int sw, int sh);

void setwidth1(const event& e);    // a key in the width1 box
void convertvox(const event& e);   // "convert vox file"
void filedlg1(const event& e);     // "..."
void reloadfunc1(const event& e);  // "reload"
void drop1(const event& e);        // a file dropped on the path box or the preview

// ---- Widgets (Tk path names) --------------------------------------------

inline const std::string root = ".";
inline const std::string txtbox1 = ".txtbox1";
inline const std::string btnfile1 = ".btnfile1";
inline const std::string btnreload1 = ".btnreload1";
inline const std::string labelframe = ".labelframe";
inline const std::string labelframe1 = ".labelframe1";
inline const std::string btnrun = ".btnrun";
inline const std::string lbl1 = ".lbl1";
inline const std::string txtbox1w1 = ".txtbox1w1";
inline const std::string lbl11 = ".lbl11";
inline const std::string lbld1 = ".lbld1";
inline const std::string txtboxd1 = ".txtboxd1";
inline const std::string lbld2 = ".lbld2";
inline const std::string txtboxd2 = ".txtboxd2";
inline const std::string ckrm = ".ckrm";

// The Tcl variable behind "remove hide".
inline const std::string blnhide = "blnhide";
// The open-file dialog's one file type, as a Tcl list.
inline const std::string ftype = "{{png file} {*.png}}";

// ---- State ----------------------------------------------------------------

extern std::int32_t awareness;  // what the DPI calls gave; kept, never read
extern std::int32_t errorCode;
extern std::int32_t success;
extern std::string fname1;        // the path the preview last tried to open
extern std::string dir1;          // the folder the open-file dialog starts in
extern std::string canvas1;       // the preview canvas; empty when none
extern std::string imgphoto1;     // the photo image it shows; empty when none
extern platform::rgbaimage imgicon;
extern std::string imgphotoicon;  // the window icon's photo image

// ---- Reading boxes and paths ------------------------------------------------

enum class overflow { fail, saturate };

// An optional sign and decimal digits, nothing else; throws guierror for
// anything else. A positive value past 64 bits gives INT64_MAX with
// overflow::saturate and throws otherwise; a negative one always throws.
std::int64_t readinteger(std::string_view text, overflow positive = overflow::fail);

// Path parts as the platform splits them: "/" separates, and on Windows
// "\" too, with a drive ("C:") belonging to the folder. The folder loses its trailing separators unless nothing
// else is left of it ("C:/", "/").
std::string folderpart(std::string_view path);
std::string filename(std::string_view path);
// The file name less its extension; a name with only dots before its last
// dot (".png") has none.
std::string stem(std::string_view name);

// dirname + "/" + picname + ".vox"; no "/" when dirname is empty.
std::string joinvoxpath(std::string_view dirname, std::string_view picname);

// Whether anything (a file, a folder, a link) is at path; a path that cannot
// be examined counts as free.
bool exists(const std::string& path);

// tkdnd hands over a dropped name's UTF-8 bytes one character each ("café"
// arrives as "cafÃ©"); gives the real name back. Text that is not such a
// name comes back unchanged.
std::string dropname(std::string_view text);

}  // namespace dualslabgui
