// Picture scaling.
#pragma once

#include "image.h"

namespace platform {

// Nearest-neighbour scaling to width x height (both at least 1).
rgbaimage scalenearest(const rgbaimage& img, int width, int height);

}  // namespace platform
