// The one place that talks to Tcl and Tk. Every call passes its words as
// separate Tcl objects, so no text from outside is ever parsed as script.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/image.h"

struct Tcl_Obj;
struct Tcl_Interp;

namespace tk {

// A Tcl call that failed, or a Tcl/Tk that could not be started; the
// message is Tcl's own.
struct error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One word of a call: text, or an integer written in decimal.
struct word {
    word(std::string_view s) : text(s) {}
    word(const char* s) : text(s) {}
    word(const std::string& s) : text(s) {}
    word(std::int64_t n) : isnumber(true), number(n) {}
    word(int n) : isnumber(true), number(n) {}

    std::string_view text;
    bool isnumber = false;
    std::int64_t number = 0;
};

// Creates the interpreter with Tcl and Tk loaded (Tk's main window exists
// from then on, not yet drawn). Throws error when either cannot start.
void start();

// Deletes the interpreter and with it the main window; harmless when none.
void stop();

// The interpreter, or null when none is running.
Tcl_Interp* interp();

// Runs one command, its words passed as they stand; returns its result.
// Throws error with Tcl's message when the command fails.
std::string call(std::initializer_list<word> words);

// As call, for a boolean result ("0", "1", "true", ...).
bool callboolean(std::initializer_list<word> words);

// A handler for a Tcl command: gets the command's words after its name.
// Its result becomes the command's result.
using handler = std::string (*)(int objc, Tcl_Obj* const objv[]);

// Registers handler as the Tcl command name. An exception it throws never
// crosses into Tcl: it becomes a background error (one line on standard
// error), and the command still succeeds with failresult, because a
// binding that fails would stop the widget's class bindings for the event.
void command(const char* name, handler fn, std::string_view failresult = {});

// Text of a Tcl value as UTF-8.
std::string text(Tcl_Obj* obj);

// A file name as the platform layer takes it (the system's bytes; UTF-8 on
// Windows), from Tcl's text, and back. Tcl keeps
// a character beyond U+FFFF as two surrogates (what its own glob and file
// dialog give), which no file on disk is named with.
// Throws error for a name holding a NUL, which would name another file.
std::string nativepath(std::string_view text);
std::string tclpath(std::string_view native);

// Element index of a Tcl list; empty text when the list is shorter. Throws
// error when obj is no list.
std::string listelement(Tcl_Obj* obj, int index);

// Creates a photo image holding img, named name or, when that is empty, by
// Tk; returns the image's name.
std::string createphoto(const platform::rgbaimage& img, const std::string& name = {});

// Runs the event loop until the main window is gone.
void mainloop();

}  // namespace tk
