// Base64 as RFC 4648 publishes it (standard alphabet, "=" padding).
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct base64error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Decodes text, skipping line feeds and carriage returns; any other
// character outside the alphabet, or bad padding, throws base64error.
std::vector<std::uint8_t> base64decode(std::string_view text);

// Encodes bytes; with linelength > 0 a line feed follows every full line
// and the last one.
std::string base64encode(std::span<const std::uint8_t> bytes, std::size_t linelength = 0);

}  // namespace platform
