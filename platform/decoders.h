// The per-format decoders behind decodeimage; each takes the whole buffer and
// returns RGBA or throws imageerror.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/image.h"

namespace platform::detail {

// Throws when width x height is not a picture we are willing to allocate.
void checkdimensions(const char* format, std::int64_t width, std::int64_t height);

bool ispng(std::span<const std::uint8_t> bytes);
bool isico(std::span<const std::uint8_t> bytes);
bool ispnm(std::span<const std::uint8_t> bytes);

rgbaimage decodepng(std::span<const std::uint8_t> bytes);
rgbaimage decodeico(std::span<const std::uint8_t> bytes);
rgbaimage decodepnm(std::span<const std::uint8_t> bytes);
// JPEG, GIF, BMP, TGA and PSD; throws when none of them matches.
rgbaimage decodestb(std::span<const std::uint8_t> bytes);

}  // namespace platform::detail
