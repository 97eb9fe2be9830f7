#include "frontend/tk.h"

#include <tcl.h>
#include <tk.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace tk {

namespace {

Tcl_Interp* current = nullptr;

Tcl_Obj* newtext(std::string_view s) { return Tcl_NewStringObj(s.data(), static_cast<int>(s.size())); }

Tcl_Obj* newobj(const word& w) { return w.isnumber ? Tcl_NewWideIntObj(w.number) : newtext(w.text); }

Tcl_Interp* need() {
    if (current == nullptr) throw error("Tk is not running");
    return current;
}

std::string resulttext(Tcl_Interp* in) { return Tcl_GetStringResult(in); }

// Sets up Tcl's encodings; once per process.
void findlibrary() {
    static bool found = (Tcl_FindExecutable(nullptr), true);
    (void)found;
}

// The encoding of file names as the platform layer takes them: UTF-8 on
// Windows, whose wide calls take every name; the system's own elsewhere.
Tcl_Encoding pathencoding() {
#ifdef _WIN32
    static Tcl_Encoding utf8 = Tcl_GetEncoding(nullptr, "utf-8");
    return utf8;
#else
    return nullptr;
#endif
}

std::string fromdstring(Tcl_DString& ds) {
    std::string s(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return s;
}

// A failing handler shows nothing to the user; one line on standard error
// tells a developer what failed. Replaces Tk's error dialog.
// Written straight from Tcl's own text: nothing here can throw into Tcl.
int bgerror(ClientData, Tcl_Interp* in, int objc, Tcl_Obj* const objv[]) {
    const char* message = "unknown error";
    int length = static_cast<int>(std::strlen(message));
    if (objc > 1) message = Tcl_GetStringFromObj(objv[1], &length);
    std::fputs("slabwright: ", stderr);
    for (int i = 0; i < length; ++i) std::fputc(message[i] == '\n' || message[i] == '\r' ? ' ' : message[i], stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    Tcl_ResetResult(in);
    return TCL_OK;
}

struct commanddata {
    std::string name;
    handler fn;
    std::string failresult;
};

// "name: why" as the result, built of Tcl objects alone: they never throw,
// so no exception can leave a handler towards Tcl.
void setfailure(Tcl_Interp* in, const std::string& name, const char* why) {
    Tcl_Obj* failure = Tcl_NewStringObj(name.c_str(), -1);
    Tcl_AppendStringsToObj(failure, ": ", why, static_cast<char*>(nullptr));
    Tcl_SetObjResult(in, failure);
}

int runhandler(ClientData cd, Tcl_Interp* in, int objc, Tcl_Obj* const objv[]) {
    auto* data = static_cast<commanddata*>(cd);
    try {
        std::string result = data->fn(objc - 1, objv + 1);
        Tcl_SetObjResult(in, newtext(result));
        return TCL_OK;
    } catch (const std::exception& e) {
        setfailure(in, data->name, e.what());
    } catch (...) {
        setfailure(in, data->name, "unknown failure");
    }
    Tcl_BackgroundException(in, TCL_ERROR);
    Tcl_SetObjResult(in, newtext(data->failresult));
    return TCL_OK;
}

void deletehandler(ClientData cd) { delete static_cast<commanddata*>(cd); }

}  // namespace

void start() {
    if (current != nullptr) throw error("Tk is already running");
    findlibrary();
    Tcl_Interp* in = Tcl_CreateInterp();
#ifdef _WIN32
    // The Windows package keeps Tcl's scripts in lib/ beside the program;
    // Tk and tkdnd are found from there. Where none is there, Tcl looks where
    // it always does.
    std::string library = Tcl_GetNameOfExecutable() == nullptr ? "" : Tcl_GetNameOfExecutable();
    library = library.substr(0, library.find_last_of('/') + 1) + "lib/tcl" TCL_VERSION;
    Tcl_Obj* folder = Tcl_NewStringObj(library.c_str(), -1);
    Tcl_IncrRefCount(folder);
    if (Tcl_FSAccess(folder, 0) == 0) Tcl_SetVar(in, "tcl_library", library.c_str(), TCL_GLOBAL_ONLY);
    Tcl_DecrRefCount(folder);
#endif
    if (Tcl_Init(in) != TCL_OK || Tk_Init(in) != TCL_OK) {
        std::string message = "cannot start Tcl/Tk: " + resulttext(in);
        Tcl_DeleteInterp(in);
        throw error(message);
    }
    current = in;
    Tcl_CreateObjCommand(in, "::slabwright_bgerror", bgerror, nullptr, nullptr);
    call({"interp", "bgerror", "", "::slabwright_bgerror"});
}

void stop() {
    if (current == nullptr) return;
    Tcl_Interp* in = current;
    current = nullptr;
    Tcl_DeleteInterp(in);
}

Tcl_Interp* interp() { return current; }

std::string call(std::initializer_list<word> words) {
    Tcl_Interp* in = need();
    std::vector<Tcl_Obj*> objv;
    objv.reserve(words.size());
    for (const word& w : words) {
        Tcl_Obj* obj = newobj(w);
        Tcl_IncrRefCount(obj);
        objv.push_back(obj);
    }
    int status = Tcl_EvalObjv(in, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    for (Tcl_Obj* obj : objv) Tcl_DecrRefCount(obj);
    if (status != TCL_OK) throw error(resulttext(in));
    return resulttext(in);
}

bool callboolean(std::initializer_list<word> words) {
    std::string result = call(words);
    int value = 0;
    if (Tcl_GetBoolean(need(), result.c_str(), &value) != TCL_OK)
        throw error("expected a boolean, got \"" + result + "\"");
    return value != 0;
}

void command(const char* name, handler fn, std::string_view failresult) {
    Tcl_CreateObjCommand(need(), name, runhandler, new commanddata{name, fn, std::string(failresult)},
                         deletehandler);
}

std::string text(Tcl_Obj* obj) {
    int length = 0;
    const char* bytes = Tcl_GetStringFromObj(obj, &length);
    return std::string(bytes, static_cast<std::size_t>(length));
}

std::string nativepath(std::string_view text) {
    if (text.empty()) return {};
    findlibrary();
    Tcl_DString ds;
    Tcl_UtfToExternalDString(pathencoding(), text.data(), static_cast<int>(text.size()), &ds);
    std::string native = fromdstring(ds);
    // Tcl text may hold a NUL, which would cut the name short at the system.
    if (native.find('\0') != std::string::npos) throw error("file name \"" + std::string(text) + "\" holds a NUL");
    return native;
}

std::string tclpath(std::string_view native) {
    if (native.empty()) return {};
    findlibrary();
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(pathencoding(), native.data(), static_cast<int>(native.size()), &ds);
    return fromdstring(ds);
}

std::string listelement(Tcl_Obj* obj, int index) {
    Tcl_Obj* element = nullptr;
    if (Tcl_ListObjIndex(need(), obj, index, &element) != TCL_OK) throw error(resulttext(current));
    return element == nullptr ? std::string() : text(element);
}

std::string createphoto(const platform::rgbaimage& img, const std::string& wanted) {
    std::string name =
        wanted.empty() ? call({"image", "create", "photo"}) : call({"image", "create", "photo", wanted});
    Tk_PhotoHandle photo = Tk_FindPhoto(need(), name.c_str());
    if (photo == nullptr) throw error("photo image " + name + " vanished");
    Tk_PhotoImageBlock block{};
    // Tk reads the pixels without changing them; its API just lacks const.
    block.pixelPtr = const_cast<unsigned char*>(img.pixels.data());
    block.width = img.width;
    block.height = img.height;
    block.pitch = img.width * 4;
    block.pixelSize = 4;
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
    block.offset[3] = 3;
    if (Tk_PhotoPutBlock(current, photo, &block, 0, 0, img.width, img.height, TK_PHOTO_COMPOSITE_SET) !=
        TCL_OK) {
        std::string message = resulttext(current);
        call({"image", "delete", name});
        throw error("cannot fill photo image: " + message);
    }
    return name;
}

void mainloop() { Tk_MainLoop(); }

}  // namespace tk
