/*
 * Makes encoded test pictures with libjpeg, giflib, libtiff and libwebp, and decodes JPEG and WebP
 * with the same libraries, giving results that do not depend on the platform codec. Each writer
 * turns a description or pixels into the bytes of a whole file; only TIFF passes through a
 * temporary file on the way. Failures that the GIF, TIFF and WebP functions check for are thrown
 * as logic_error, while a fatal libjpeg error goes to that library's standard handler, which ends
 * the process.
 */
#include "libpictures.h"

#include <gif_lib.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

namespace testpictures {

bytes writejpeglib(const jpegspec& s) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(s.width);
    cinfo.image_height = static_cast<JDIMENSION>(s.height);
    cinfo.input_components = s.components;
    // Must be set before jpeg_set_defaults, which picks the file's colour space and sampling from
    // it.
    cinfo.in_color_space = s.components == 1 ? JCS_GRAYSCALE : s.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, s.quality, TRUE);
    // The defaults turn the Adobe marker on for CMYK, so this comes after them to be able to leave
    // it out.
    if (s.components == 4) cinfo.write_Adobe_marker = s.adobe;
    if (s.components == 3) {
        // The chroma factors stay 1, so a luma factor of 2 halves chroma both ways (4:2:0) and 1
        // keeps it at full size (4:4:4).
        const int factor = s.subsampled ? 2 : 1;
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = factor;
    }
    if (s.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t rowbytes = std::size_t(s.width) * s.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(s.samples.data() + cinfo.next_scanline * rowbytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copied only after jpeg_finish_compress, which flushes the last data and sets the final
    // buffer and size. The buffer comes from malloc and outlives jpeg_destroy_compress, hence the
    // free below.
    bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

platform::rgbaimage decodejpeglib(const bytes& jpeg) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // Has to stand between jpeg_read_header, which sets a default, and jpeg_start_decompress,
    // which fixes the output format. Greyscale and YCbCr files can be converted to RGB; libjpeg
    // has no such conversion for CMYK.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    platform::rgbaimage img{static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), {}};
    bytes row(std::size_t(cinfo.output_width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
        for (std::size_t i = 0; i < row.size(); i += 3) img.pixels.insert(img.pixels.end(), {row[i], row[i + 1], row[i + 2], 255});
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return img;
}

namespace {

// Giflib's write callback: UserData is the vector handed to EGifOpen, and returning n reports that
// everything was taken.
int appendgif(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// Null stands for no colour table. The number of colours must be a power of two, or
// GifMakeMapObject gives null as well; 12 bytes make 4 colours.
ColorMapObject* gifmap(const bytes& rgb) {
    if (rgb.empty()) return nullptr;
    std::vector<GifColorType> colours;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) colours.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
    return GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
}

}  // namespace

bytes writegif(const gifspec& s) {
    bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendgif, &error);
    if (!gif) throw std::logic_error("giflib cannot start");
    // Graphics control extensions belong to GIF89, and the version is part of the header that
    // EGifPutScreenDesc writes, so it is chosen first.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = gifmap(s.globalpalette);
    ColorMapObject* local = gifmap(s.localpalette);
    bool ok = EGifPutScreenDesc(gif, s.screenwidth, s.screenheight, 8, s.background, global) == GIF_OK;
    // A negative index means no transparency. The extension applies to the image that follows it,
    // so it is written before the image descriptor.
    if (s.transparent >= 0) {
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = s.transparent;
        GifByteType ext[4];
        const size_t len = EGifGCBToExtension(&gcb, ext);
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, s.left, s.top, s.width, s.height, s.interlaced, local) == GIF_OK;
    auto line = [&](int y) {
        // A copy, because EGifPutLine takes a row it may modify.
        std::vector<GifPixelType> row(s.indices.begin() + y * s.width, s.indices.begin() + (y + 1) * s.width);
        ok = ok && EGifPutLine(gif, row.data(), s.width) == GIF_OK;
    };
    if (s.interlaced) {
        // Giflib writes rows in the order given, so interlacing is done here: a height of 10 gives
        // rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = starts[pass]; y < s.height; y += steps[pass]) line(y);
    } else {
        for (int y = 0; y < s.height; ++y) line(y);
    }
    EGifCloseFile(gif, &error);
    // Giflib keeps copies of its own, so both maps are freed here, before the throw so that a
    // refusal leaks nothing.
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    if (!ok) throw std::logic_error("giflib refused the picture");
    return out;
}

bytes writetiff(const std::vector<tiffpage>& pages) {
    // The process id keeps test processes running side by side apart; calls within one process
    // reuse the name.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("slabwright-tiff-" + std::to_string(::getpid()) + ".tif")).string();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) throw std::logic_error("libtiff cannot write " + path);
    for (const tiffpage& p : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samplesperpixel);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bitspersample);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
        // Two rows per strip make even small pictures span several strips: 5 rows take 3, the last
        // one short.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
        if (p.extrasample >= 0) {
            const std::uint16_t extra = static_cast<std::uint16_t>(p.extrasample);
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        if (!p.colormap.empty()) {
            // The map holds all reds, then all greens, then all blues. Libtiff reads
            // 2^bitspersample entries from each, so 4-bit pixels need 16 per colour, 48 in all,
            // and the bit depth must already be set.
            const std::size_t n = p.colormap.size() / 3;
            TIFFSetField(tif, TIFFTAG_COLORMAP, p.colormap.data(), p.colormap.data() + n, p.colormap.data() + 2 * n);
        }
        // Rows are packed and padded to a whole byte: 5 pixels of one 4-bit sample are 20 bits, so
        // 3 bytes.
        const std::size_t rowbytes = (std::size_t(p.width) * p.samplesperpixel * p.bitspersample + 7) / 8;
        for (int y = 0; y < p.height; ++y)
            TIFFWriteScanline(tif, const_cast<std::uint8_t*>(p.samples.data() + y * rowbytes), static_cast<std::uint32_t>(y), 0);
        // Ends the page and clears the tags, which is why the loop sets them all again for each
        // one.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    std::ifstream in(path, std::ios::binary);
    bytes out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    return out;
}

bytes writewebp(const platform::rgbaimage& img, std::optional<float> lossyquality) {
    std::uint8_t* data = nullptr;
    // Without a quality the encoding is lossless, though libwebp may still change the colour
    // hidden under fully transparent pixels.
    const std::size_t size =
        lossyquality ? WebPEncodeRGBA(img.pixels.data(), img.width, img.height, img.width * 4, *lossyquality, &data)
                     : WebPEncodeLosslessRGBA(img.pixels.data(), img.width, img.height, img.width * 4, &data);
    if (size == 0) throw std::logic_error("libwebp refused the picture");
    bytes out(data, data + size);
    WebPFree(data);
    return out;
}

bytes writewebpanimation(const std::vector<platform::rgbaimage>& frames) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    // The first frame sets the canvas, so there must be at least one, and the others must have its
    // size.
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(frames[0].width, frames[0].height, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int timestamp = 0;
    for (const platform::rgbaimage& f : frames) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Set before the import so that the pixels are stored as ARGB, the form lossless coding
        // works on, and not converted to YUV.
        picture.use_argb = 1;
        picture.width = f.width;
        picture.height = f.height;
        WebPPictureImportRGBA(&picture, f.pixels.data(), f.width * 4);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    // The null frame only marks where the last one ends: three frames start at 0, 100 and 200 ms,
    // and this call passes 300.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    const bool ok = WebPAnimEncoderAssemble(encoder, &data);
    WebPAnimEncoderDelete(encoder);
    if (!ok) throw std::logic_error("libwebp refused the animation");
    bytes out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return out;
}

platform::rgbaimage decodewebplib(const bytes& webp) {
    int width = 0, height = 0;
    std::uint8_t* data = WebPDecodeRGBA(webp.data(), webp.size(), &width, &height);
    if (!data) throw std::logic_error("libwebp cannot decode the picture");
    platform::rgbaimage img{width, height, bytes(data, data + std::size_t(width) * height * 4)};
    WebPFree(data);
    return img;
}

}  // namespace testpictures
