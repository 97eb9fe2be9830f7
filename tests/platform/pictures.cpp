/*
 * Encodes small pictures into byte vectors, so tests have input files without touching the disk.
 * Both libraries hand their output to a callback in pieces, and the callback appends each piece to
 * the vector passed as its context pointer. PNG goes through libpng, which gives control over
 * colour type, depth and extra chunks, while the plain RGBA writers go through stb_image_write. A
 * fixture whose sample count does not match its size throws std::logic_error.
 */
#include "pictures.h"

#include <png.h>

#include <csetjmp>
#include <stdexcept>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace testpictures {

namespace {

// The pointer is the vector that writepng registered with png_set_write_fn.
void appendbytes(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Must exist although it does nothing: given a null flush function, a libpng built with stdio
// falls back to one that treats the context as a FILE.
void flush(png_structp) {}

// Only trivially destructible locals between setjmp and libpng's longjmp.
bool writeall(png_structp png, png_infop info, const pngspec* s, png_bytep* rows) {
    // A libpng error jumps back here and setjmp then returns non-zero, so writepng can still free
    // the structs before it throws.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, s->width, s->height, s->depth, s->colortype,
                 s->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // libpng counts entries, not bytes: 9 bytes are 3 entries.
    if (!s->palette.empty())
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(s->palette.data()),
                     static_cast<int>(s->palette.size() / 3));
    if (!s->palettealpha.empty())
        png_set_tRNS(png, info, s->palettealpha.data(), static_cast<int>(s->palettealpha.size()), nullptr);
    png_color_16 trns{};
    if (s->trnsgrey) {
        trns.gray = *s->trnsgrey;
        png_set_tRNS(png, info, nullptr, 0, &trns);
    }
    if (s->trnsrgb) {
        trns.red = (*s->trnsrgb)[0];
        trns.green = (*s->trnsrgb)[1];
        trns.blue = (*s->trnsrgb)[2];
        png_set_tRNS(png, info, nullptr, 0, &trns);
    }
    if (s->gamma > 0) png_set_gAMA(png, info, s->gamma);
    if (s->srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Writes the chunks that precede the pixels, so every setting above has to be made first.
    png_write_info(png, info);
    // Runs all the Adam7 passes itself, so interlaced pictures take the same plain rows.
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

}  // namespace

bytes writepng(const pngspec& spec) {
    bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendbytes, flush);
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    // The table is indexed by PNG colour type; 1 and 5 do not exist and hold 0. Rows round up to
    // whole bytes: 3 pixels of 2 bits give (6 + 7) / 8 = 1.
    const std::size_t rowbytes = (std::size_t(spec.width) * channels[spec.colortype] * spec.depth + 7) / 8;
    // libpng gets bare row pointers without lengths, so a short buffer would be read past its end.
    if (spec.samples.size() != rowbytes * spec.height) throw std::logic_error("pngspec: samples do not fill the rows");
    std::vector<png_bytep> rows(spec.height);
    for (int y = 0; y < spec.height; ++y) rows[y] = const_cast<png_bytep>(spec.samples.data() + y * rowbytes);
    const bool ok = writeall(png, info, &spec, rows.data());
    png_destroy_write_struct(&png, &info);
    if (!ok) throw std::logic_error("pngspec: libpng refused to write it");
    return out;
}

namespace {

void appendstb(void* context, void* data, int size) {
    auto* out = static_cast<bytes*>(context);
    auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

bytes writebmp(const platform::rgbaimage& img, bool alpha) {
    bytes out;
    bytes rgb;
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) rgb.insert(rgb.end(), &img.pixels[i], &img.pixels[i] + 3);
    stbi_write_bmp_to_func(appendstb, &out, img.width, img.height, alpha ? 4 : 3,
                           alpha ? img.pixels.data() : rgb.data());
    return out;
}

bytes writetga(const platform::rgbaimage& img) {
    bytes out;
    stbi_write_tga_to_func(appendstb, &out, img.width, img.height, 4, img.pixels.data());
    return out;
}

bytes writejpeg(const platform::rgbaimage& img, int quality) {
    bytes out;
    stbi_write_jpg_to_func(appendstb, &out, img.width, img.height, 4, img.pixels.data(), quality);
    return out;
}

bytes writepngstb(const platform::rgbaimage& img) {
    bytes out;
    stbi_write_png_to_func(appendstb, &out, img.width, img.height, 4, img.pixels.data(), img.width * 4);
    return out;
}

platform::rgbaimage rgba(int width, int height, std::initializer_list<std::uint8_t> pixels) {
    if (pixels.size() != std::size_t(width) * height * 4) throw std::logic_error("rgba: wrong number of values");
    return {width, height, bytes(pixels)};
}

void put16le(bytes& out, unsigned v) {
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}
void put32le(bytes& out, std::uint32_t v) {
    put16le(out, v & 0xffff);
    put16le(out, v >> 16);
}
void put16be(bytes& out, unsigned v) {
    out.push_back((v >> 8) & 0xff);
    out.push_back(v & 0xff);
}
void put32be(bytes& out, std::uint32_t v) {
    put16be(out, v >> 16);
    put16be(out, v & 0xffff);
}

}  // namespace testpictures
