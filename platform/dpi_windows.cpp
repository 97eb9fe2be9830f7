// The DPI calls of shcore and user32, looked up at run time: shcore is
// missing before Windows 8.1, and the program must then fail to start
// rather than fail to link.
#include "platform/dpi.h"

#include <type_traits>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

namespace {

static_assert(std::is_same_v<std::int32_t, int>, "the awareness is passed to shcore as its int");

// The shcore and user32 signatures, with the enums as the ints they are.
using getawarenessfn = HRESULT(WINAPI*)(HANDLE process, int* awareness);
using setawarenessfn = HRESULT(WINAPI*)(int value);
using setawarefn = BOOL(WINAPI*)();

getawarenessfn getawareness = nullptr;
setawarenessfn setawareness = nullptr;
setawarefn setaware = nullptr;

// GetProcAddress hands back a generic pointer; the cast to the real
// signature goes through void(*)() so that g++ accepts it without warning.
template <typename fn>
fn lookup(HMODULE module, const char* name) {
    return reinterpret_cast<fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The libraries stay loaded for the life of the process: the pointers
// found in them are used until it ends.
bool load() {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    if (shcore == nullptr || user32 == nullptr) return false;
    getawareness = lookup<getawarenessfn>(shcore, "GetProcessDpiAwareness");
    setawareness = lookup<setawarenessfn>(shcore, "SetProcessDpiAwareness");
    setaware = lookup<setawarefn>(user32, "SetProcessDPIAware");
    return getawareness != nullptr && setawareness != nullptr && setaware != nullptr;
}

// Before a successful load the calls report failure instead of jumping
// through a null pointer.
std::int32_t getprocessdpiawareness(std::int32_t* awareness) {
    return getawareness ? getawareness(nullptr, awareness) : E_NOTIMPL;
}

std::int32_t setprocessdpiawareness(std::int32_t value) {
    return setawareness ? setawareness(value) : E_NOTIMPL;
}

std::int32_t setprocessdpiaware() {
    return setaware ? setaware() : FALSE;
}

}  // namespace

const dpicalls& systemdpicalls() {
    static constexpr dpicalls calls{load, getprocessdpiawareness, setprocessdpiawareness, setprocessdpiaware};
    return calls;
}

}  // namespace platform
