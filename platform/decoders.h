// The per-format decoders behind decodeimage; each takes the whole buffer and
// returns RGBA, or its size from the header alone, or throws imageerror.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/image.h"

namespace platform::detail {

using bytespan = std::span<const std::uint8_t>;

// Throws when width x height is not a picture we are willing to allocate.
void checkdimensions(const char* format, std::int64_t width, std::int64_t height);
// Throws when a side is not positive; any size above that is told as it is.
imagesize checkedsize(const char* format, std::int64_t width, std::int64_t height);

// The signatures: each looks at the first bytes only.
bool ispng(bytespan bytes);
bool isjpeg(bytespan bytes);
bool isgif(bytespan bytes);
bool isbmp(bytespan bytes);
bool isico(bytespan bytes);
bool ispnm(bytespan bytes);
bool istiff(bytespan bytes);
bool iswebp(bytespan bytes);
bool ispsd(bytespan bytes);

imagesize pngsize(bytespan bytes);
imagesize jpegsize(bytespan bytes);
imagesize gifsize(bytespan bytes);
imagesize bmpsize(bytespan bytes);
imagesize icosize(bytespan bytes);
imagesize pnmsize(bytespan bytes);
imagesize tiffsize(bytespan bytes);
imagesize webpsize(bytespan bytes);
imagesize psdsize(bytespan bytes);
// TGA, which has no signature, through stb_image: throws when the bytes are
// no TGA either.
imagesize stbsize(bytespan bytes);

// A device-independent bitmap, dib starting at its info header: the pixels
// of BMP files and icon frames. pixelstart is where the pixels start in dib
// (0: right after the palette). In an icon frame the header's height counts
// the AND mask's rows too, and the mask, which follows the pixels, gives the
// transparency of frames without alpha.
struct dibshape {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bitcount = 0;
};
dibshape dibshapeof(bytespan dib, bool icon, const char* format);
rgbaimage decodedib(bytespan dib, std::size_t pixelstart, bool icon, const char* format);

rgbaimage decodepng(bytespan bytes);
rgbaimage decodejpeg(bytespan bytes);
rgbaimage decodegif(bytespan bytes);
rgbaimage decodebmp(bytespan bytes);
rgbaimage decodeico(bytespan bytes);
rgbaimage decodepnm(bytespan bytes);
rgbaimage decodetiff(bytespan bytes);
rgbaimage decodewebp(bytespan bytes);
rgbaimage decodepsd(bytespan bytes);
rgbaimage decodestb(bytespan bytes);

}  // namespace platform::detail
