#include "frontend/dualslabgui.h"

int main() { return dualslabgui::run(platform::systemdpicalls()); }
