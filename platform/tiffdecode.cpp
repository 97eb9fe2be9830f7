// TIFF through libtiff: the first page, through its RGBA interface, which
// reads every photometric kind, bit depth, layout and compression it
// supports the same way, read from memory.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/decoders.h"

namespace platform::detail {

namespace {

struct tiffsource {
    bytespan bytes;
    std::uint64_t pos = 0;
    std::string message;  // libtiff's first error
};

tmsize_t readbytes(thandle_t handle, void* out, tmsize_t size) {
    auto* src = static_cast<tiffsource*>(handle);
    if (size <= 0 || src->pos >= src->bytes.size()) return 0;
    const std::size_t count = std::min(static_cast<std::size_t>(size), src->bytes.size() - static_cast<std::size_t>(src->pos));
    std::memcpy(out, src->bytes.data() + src->pos, count);
    src->pos += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writebytes(thandle_t, void*, tmsize_t) { return -1; }

toff_t seek(thandle_t handle, toff_t offset, int whence) {
    auto* src = static_cast<tiffsource*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = src->pos;
    if (whence == SEEK_END) base = src->bytes.size();
    // libtiff passes negative offsets as their two's complement.
    src->pos = base + offset;
    return src->pos;
}

int closesource(thandle_t) { return 0; }
toff_t sizeof_(thandle_t handle) { return static_cast<tiffsource*>(handle)->bytes.size(); }
int nomap(thandle_t, void**, toff_t*) { return 0; }
void nounmap(thandle_t, void*, toff_t) {}

int onerror(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* src = static_cast<tiffsource*>(user);
    if (src->message.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        src->message = text;
    }
    return 1;
}

// Warnings (unknown tags, say) do not stop the read and are not shown.
int onwarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct tiffclose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using tiffhandle = std::unique_ptr<TIFF, tiffclose>;

struct optionsfree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// No single buffer that libtiff takes may be larger than this: the largest
// picture we decode, at 16 bits a channel and four channels, fits.
constexpr tmsize_t maxalloc = tmsize_t{maxdecodepixels} * 8;

std::string reason(const tiffsource& src, const char* otherwise) {
    return "TIFF picture: " + (src.message.empty() ? std::string(otherwise) : src.message);
}

tiffhandle open(tiffsource& src) {
    const std::unique_ptr<TIFFOpenOptions, optionsfree> options(TIFFOpenOptionsAlloc());
    if (!options) throw imageerror("TIFF picture: libtiff could not start");
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), maxalloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onerror, &src);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onwarning, &src);
    // "m": no memory mapping, the source is memory already.
    tiffhandle tif(TIFFClientOpenExt("picture", "rm", &src, readbytes, writebytes, seek, closesource, sizeof_, nomap,
                                     nounmap, options.get()));
    if (!tif) throw imageerror(reason(src, "cannot be opened"));
    return tif;
}

imagesize pagesize(TIFF* tif, const tiffsource& src) {
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        throw imageerror(reason(src, "the first page has no size"));
    return {width, height};
}

}  // namespace

bool istiff(bytespan bytes) {
    if (bytes.size() < 4) return false;
    const bool little = bytes[0] == 'I' && bytes[1] == 'I' && bytes[3] == 0 && (bytes[2] == 42 || bytes[2] == 43);
    const bool big = bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43);
    return little || big;
}

imagesize tiffsize(bytespan bytes) {
    tiffsource src{bytes, 0, {}};
    const tiffhandle tif = open(src);
    const imagesize size = pagesize(tif.get(), src);
    return checkedsize("TIFF", size.width, size.height);
}

rgbaimage decodetiff(bytespan bytes) {
    tiffsource src{bytes, 0, {}};
    const tiffhandle tif = open(src);
    const imagesize size = pagesize(tif.get(), src);
    checkdimensions("TIFF", size.width, size.height);
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tif.get(), why)) throw imageerror(std::string("TIFF picture: ") + why);

    const auto width = static_cast<std::uint32_t>(size.width), height = static_cast<std::uint32_t>(size.height);
    const std::size_t count = std::size_t{width} * height;
    // The raster is the picture's own buffer: one 32-bit word a pixel, which
    // then becomes its four bytes in place.
    rgbaimage img{static_cast<int>(width), static_cast<int>(height), std::vector<std::uint8_t>(count * 4)};
    auto* raster = reinterpret_cast<std::uint32_t*>(img.pixels.data());
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster, ORIENTATION_TOPLEFT, 1))
        throw imageerror(reason(src, "cannot be decoded"));
    // libtiff gives colour multiplied by alpha, also for pictures stored
    // without; divided out again, to the nearest value.
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t abgr;
        std::memcpy(&abgr, &img.pixels[i * 4], 4);
        const std::uint32_t a = TIFFGetA(abgr);
        std::uint32_t rgb[3] = {TIFFGetR(abgr), TIFFGetG(abgr), TIFFGetB(abgr)};
        if (a > 0 && a < 255)
            for (std::uint32_t& c : rgb) c = std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
        const std::uint8_t out[4] = {static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                                     static_cast<std::uint8_t>(rgb[2]), static_cast<std::uint8_t>(a)};
        std::memcpy(&img.pixels[i * 4], out, 4);
    }
    return img;
}

}  // namespace platform::detail
