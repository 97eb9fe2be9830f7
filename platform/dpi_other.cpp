// Only Windows scales windows behind a program's back; elsewhere the calls
// succeed and change nothing.
#include "platform/dpi.h"

namespace platform {

namespace {

bool load() {
    return true;
}

std::int32_t getprocessdpiawareness(std::int32_t*) {
    return 0;
}

std::int32_t setprocessdpiawareness(std::int32_t) {
    return 0;
}

std::int32_t setprocessdpiaware() {
    return 1;
}

}  // namespace

const dpicalls& systemdpicalls() {
    static constexpr dpicalls calls{load, getprocessdpiawareness, setprocessdpiawareness, setprocessdpiaware};
    return calls;
}

}  // namespace platform
