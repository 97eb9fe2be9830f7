// Reading a whole file into memory.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

// The bytes of the file at path. Throws std::system_error whose code is the
// errno of the call that failed (a folder fails on reading, with EISDIR), or
// notregularfile() when the path names a FIFO, a device or a socket, which
// could block or never end. e.code().message() says why in either case.
std::vector<std::uint8_t> readfilebytes(const std::string& path);

std::error_code notregularfile();

}  // namespace platform
