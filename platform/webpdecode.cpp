// WebP through libwebp: lossy, lossless, with or without alpha; an animation
// gives its first frame on the canvas, through libwebpdemux.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "platform/decoders.h"

namespace platform::detail {

namespace {

// Parses the header only, without decoding pixels; both webpsize and decodewebp start here, so
// they report the same errors for a bad header.
WebPBitstreamFeatures features(bytespan bytes) {
    WebPBitstreamFeatures f{};
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &f);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) throw imageerror("WebP picture: the header is cut short");
    if (status != VP8_STATUS_OK) throw imageerror("WebP picture: the header is damaged");
    return f;
}

struct animfree {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// Goes through the animation decoder because a frame may cover only part of the canvas; the
// decoder hands back the full canvas with the frame placed on it.
rgbaimage firstframe(bytespan bytes, int width, int height) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw imageerror("WebP picture: libwebp could not start");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // Refers to the caller's bytes without copying them, so they must outlive the decoder.
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPAnimDecoder, animfree> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) throw imageerror("WebP picture: the animation is damaged or cut short");
    WebPAnimInfo info{};
    // The copy below takes its length from the header's width and height, so a smaller canvas
    // would be read past its end.
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != static_cast<std::uint32_t>(width) ||
        info.canvas_height != static_cast<std::uint32_t>(height))
        throw imageerror("WebP picture: the animation's canvas does not match its header");
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
        throw imageerror("WebP picture: the first frame is damaged or cut short");
    const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
    // The canvas belongs to the decoder, which is deleted on return, hence the copy.
    return rgbaimage{width, height, std::vector<std::uint8_t>(canvas, canvas + size)};
}

}  // namespace

bool iswebp(bytespan bytes) {
    // The length test comes first, as the comparisons read up to byte 11. Bytes 4 to 7, the RIFF
    // chunk size, are not looked at.
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

imagesize webpsize(bytespan bytes) {
    const WebPBitstreamFeatures f = features(bytes);
    return checkedsize("WebP", f.width, f.height);
}

rgbaimage decodewebp(bytespan bytes) {
    const WebPBitstreamFeatures f = features(bytes);
    // Has to come before either path allocates pixels for the size the header claims.
    checkdimensions("WebP", f.width, f.height);
    // WebPDecodeRGBAInto handles still pictures only.
    if (f.has_animation) return firstframe(bytes, f.width, f.height);
    const std::size_t stride = std::size_t(f.width) * 4;
    rgbaimage img{f.width, f.height, std::vector<std::uint8_t>(stride * std::size_t(f.height))};
    // Decodes straight into the picture's buffer, rows packed without padding: 3 pixels wide gives
    // a stride of 12. Null means failure, and the partly filled picture is dropped by the throw.
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), img.pixels.data(), img.pixels.size(), static_cast<int>(stride)))
        throw imageerror("WebP picture: the data is damaged or cut short");
    return img;
}

}  // namespace platform::detail
