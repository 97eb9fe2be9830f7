// Reading a whole file into memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The bytes of the file at path. Throws std::system_error whose code is the
// errno of the call that failed (a folder fails on reading, with EISDIR).
std::vector<std::uint8_t> readfilebytes(const std::string& path);

}  // namespace platform
