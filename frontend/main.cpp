/*
 * Runs the window program and returns its result as exit status.
 */
#include "frontend/dualslabgui.h"
#include "platform/files.h"

int main() {
    platform::keepwritesreportable();
    return dualslabgui::run(platform::systemdpicalls());
}
