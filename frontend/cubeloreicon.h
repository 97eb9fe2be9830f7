// The main window's icon, carried inside the program as text.
#pragma once

#include <string>

namespace cubeloreicon {

// The base64 text (64 characters a line, each line ended by a line feed) of
// a Windows icon file holding one opaque 255 x 256 32-bit bitmap. Always the
// same object, ready once static initialisation is over; decode it with the
// line feeds skipped.
const std::string& geticondata();

}  // namespace cubeloreicon
