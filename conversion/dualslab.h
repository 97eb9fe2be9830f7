// The conversion of a two-view picture into a MagicaVoxel .vox model.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace dualslab {

// Every failure of a conversion; the message says what failed and why.
struct conversionerror : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Converts the picture at picpath: its leftmost w1 columns (a negative w1
// counts from the right edge) are the front view, extruded d1 layers deep,
// the columns after them the rear view, d2 layers behind it. With removehide,
// voxels enclosed on all six faces are left out. Writes the model to voxpath,
// replacing what is there only once all bytes are written, and returns
// voxpath. Throws conversionerror with nothing on disk changed.
std::string mainfunc(const std::string& picpath, const std::string& voxpath, std::int64_t w1,
                     std::int64_t d1, std::int64_t d2, bool removehide);

}  // namespace dualslab
