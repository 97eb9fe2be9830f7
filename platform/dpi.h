// The process DPI calls of Windows, behind pointers so that start-up can be
// handed another set (a test hands it one whose loading fails).
#pragma once

#include <cstdint>

namespace platform {

struct dpicalls {
    // Loads shcore and user32 and finds the three functions below; false
    // when shcore or any of them is missing.
    bool (*load)();
    // GetProcessDpiAwareness for the current process; returns its status.
    std::int32_t (*getprocessdpiawareness)(std::int32_t* awareness);
    // SetProcessDpiAwareness; returns its status.
    std::int32_t (*setprocessdpiawareness)(std::int32_t value);
    // SetProcessDPIAware of user32; returns its result.
    std::int32_t (*setprocessdpiaware)();
};

// On Windows the real calls; elsewhere stand-ins that succeed and change nothing.
const dpicalls& systemdpicalls();

}  // namespace platform
