#include <csignal>

#include "frontend/dualslabgui.h"

int main() {
#ifdef SIGXFSZ
    // A write past a limit on file sizes then fails with EFBIG, which the
    // writer reports and cleans up after; the signal's default would end the
    // program and leave the part-written hidden file behind.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return dualslabgui::run(platform::systemdpicalls());
}
