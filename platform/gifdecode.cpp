// GIF through giflib: the first frame, composited onto the logical screen as
// the format lays it out.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/decoders.h"

namespace platform::detail {

namespace {

struct gifsource {
    bytespan bytes;
    std::size_t pos = 0;
};

int readbytes(GifFileType* gif, GifByteType* out, int size) {
    auto* src = static_cast<gifsource*>(gif->UserData);
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(size, 0)), src->bytes.size() - src->pos);
    std::memcpy(out, src->bytes.data() + src->pos, count);
    src->pos += count;
    return static_cast<int>(count);
}

struct gifclose {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};
using gifhandle = std::unique_ptr<GifFileType, gifclose>;

[[noreturn]] void fail(int code) {
    // giflib tells a short file as a failed read.
    if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON)
        throw imageerror("GIF picture: the data ends early");
    const char* reason = GifErrorString(code);
    throw imageerror(std::string("GIF picture: ") + (reason ? reason : "cannot be decoded"));
}

// Opens the file and reads the logical screen descriptor and the global
// colour table.
gifhandle open(gifsource& src) {
    int error = 0;
    gifhandle gif(DGifOpen(&src, readbytes, &error));
    if (!gif) fail(error);
    return gif;
}

}  // namespace

bool isgif(bytespan bytes) {
    return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

imagesize gifsize(bytespan bytes) {
    gifsource src{bytes};
    const gifhandle gif = open(src);
    return checkedsize("GIF", gif->SWidth, gif->SHeight);
}

rgbaimage decodegif(bytespan bytes) {
    gifsource src{bytes};
    const gifhandle gif = open(src);
    checkdimensions("GIF", gif->SWidth, gif->SHeight);
    const std::size_t width = static_cast<std::size_t>(gif->SWidth), height = static_cast<std::size_t>(gif->SHeight);

    // Up to the first frame: a graphic control extension before it tells its
    // transparent index.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) fail(gif->Error);
        if (type == TERMINATE_RECORD_TYPE) throw imageerror("GIF picture: the file holds no frame");
        if (type == IMAGE_DESC_RECORD_TYPE) break;
        if (type != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) fail(gif->Error);
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            GraphicsControlBlock gcb{};
            DGifExtensionToGCB(block[0], block + 1, &gcb);
            transparent = gcb.TransparentColor;
        }
        while (block) {
            if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) fail(gif->Error);
        }
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) fail(gif->Error);
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map) throw imageerror("GIF picture: the first frame has no colour table");

    // Outside the frame lies the background: the global table's background
    // colour, or nothing when the frame has transparency (or there is no
    // global table to take a colour from).
    std::uint8_t background[4] = {0, 0, 0, 0};
    if (transparent == NO_TRANSPARENT_COLOR && gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
        background[0] = c.Red, background[1] = c.Green, background[2] = c.Blue, background[3] = 255;
    }
    rgbaimage img{static_cast<int>(width), static_cast<int>(height), std::vector<std::uint8_t>(width * height * 4)};
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) std::memcpy(&img.pixels[i], background, 4);

    // A frame may reach past the screen, whose edge cuts it. Indices past
    // the colour table come out black.
    if (frame.Width <= 0 || frame.Height <= 0) return img;
    checkdimensions("GIF frame:", frame.Width, frame.Height);
    const auto framewidth = static_cast<std::size_t>(frame.Width), frameheight = static_cast<std::size_t>(frame.Height);
    const auto left = static_cast<std::size_t>(frame.Left), top = static_cast<std::size_t>(frame.Top);
    std::vector<GifPixelType> line(framewidth);
    auto putrow = [&](std::size_t y) {
        if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) fail(gif->Error);
        if (top + y >= height) return;
        std::uint8_t* out = img.pixels.data() + ((top + y) * width) * 4;
        for (std::size_t x = 0; x < framewidth && left + x < width; ++x) {
            std::uint8_t* px = out + (left + x) * 4;
            const int index = line[x];
            if (index == transparent) {
                std::memset(px, 0, 4);
            } else if (index < map->ColorCount) {
                const GifColorType& c = map->Colors[index];
                px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = 255;
            } else {
                px[0] = px[1] = px[2] = 0, px[3] = 255;
            }
        }
    };
    if (frame.Interlace) {
        // Four passes: every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
        constexpr std::size_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (std::size_t y = starts[pass]; y < frameheight; y += steps[pass]) putrow(y);
    } else {
        for (std::size_t y = 0; y < frameheight; ++y) putrow(y);
    }
    return img;
}

}  // namespace platform::detail
