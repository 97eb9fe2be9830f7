// PNG through libpng's classic read API, with the transforms spelled out so
// that the stored sample values come through untouched.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/byteorder.h"
#include "platform/decoders.h"

namespace platform::detail {

namespace {

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Everything libpng's callbacks touch: plain data, because the error path
// leaves through longjmp.
struct pngsource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
    char message[256];
};

void readbytes(png_structp png, png_bytep out, png_size_t count) {
    auto* src = static_cast<pngsource*>(png_get_io_ptr(png));
    if (count > src->size - src->pos) png_error(png, "the data ends early");
    std::memcpy(out, src->data + src->pos, count);
    src->pos += count;
}

[[noreturn]] void onerror(png_structp png, png_const_charp message) {
    auto* src = static_cast<pngsource*>(png_get_error_ptr(png));
    std::snprintf(src->message, sizeof src->message, "%s", message);
    png_longjmp(png, 1);
}

void onwarning(png_structp, png_const_charp) {}

// The functions that call setjmp hold only trivially destructible locals, so
// a longjmp out of libpng skips no destructor. Both return false when libpng
// failed, its message in the source.

bool readheader(png_structp png, png_infop info, int* passes) {
    if (setjmp(png_jmpbuf(png))) return false;
    // The picture's own values are what we want: colour-space chunks would
    // only matter if we asked for gamma or colour conversion, and a broken
    // profile must not refuse an otherwise good file.
    static const png_byte ignored[] = "gAMA\0cHRM\0sRGB\0iCCP";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, ignored, 4);
    png_set_user_limits(png, 0x7fffffffu, 0x7fffffffu);
    png_read_info(png, info);

    const png_byte colortype = png_get_color_type(png, info);
    const png_byte depth = png_get_bit_depth(png, info);
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colortype == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colortype == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (trns) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);  // keeps the high byte
    if ((colortype & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if ((colortype & PNG_COLOR_MASK_ALPHA) == 0 && !trns) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    *passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4)
        png_error(png, "the picture does not convert to 8-bit RGBA");
    return true;
}

bool readpixels(png_structp png, png_infop info, std::uint8_t* out, png_uint_32 height, int passes) {
    if (setjmp(png_jmpbuf(png))) return false;
    const std::size_t rowbytes = png_get_rowbytes(png, info);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, out + y * rowbytes, nullptr);
    png_read_end(png, nullptr);
    return true;
}

struct pngreader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~pngreader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

bool ispng(bytespan bytes) {
    return bytes.size() >= sizeof signature && std::memcmp(bytes.data(), signature, sizeof signature) == 0;
}

imagesize pngsize(bytespan bytes) {
    if (bytes.size() < 33 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        throw imageerror("PNG picture: the header is missing or cut short");
    return checkedsize("PNG", be32(bytes.data() + 16), be32(bytes.data() + 20));
}

rgbaimage decodepng(bytespan bytes) {
    // The size comes from IHDR before libpng allocates anything, so a
    // picture that only claims to be huge fails at once.
    const imagesize size = pngsize(bytes);
    checkdimensions("PNG", size.width, size.height);

    pngsource src{bytes.data(), bytes.size(), 0, {}};
    pngreader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, onerror, onwarning);
    if (!reader.png) throw imageerror("PNG picture: libpng could not start");
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) throw imageerror("PNG picture: libpng could not start");
    png_set_read_fn(reader.png, &src, readbytes);

    int passes = 1;
    if (!readheader(reader.png, reader.info, &passes)) throw imageerror(std::string("PNG picture: ") + src.message);
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    checkdimensions("PNG", width, height);

    rgbaimage img{static_cast<int>(width), static_cast<int>(height),
                  std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    if (!readpixels(reader.png, reader.info, img.pixels.data(), height, passes))
        throw imageerror(std::string("PNG picture: ") + src.message);
    return img;
}

}  // namespace platform::detail
