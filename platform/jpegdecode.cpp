// JPEG through libjpeg(-turbo), with its default (accurate integer) DCT and
// smooth upsampling, so that the pixels are what djpeg and other tools give.
// jpeglib.h needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/decoders.h"

namespace platform::detail {

namespace {

// More progressive scans than any encoder writes; a file with thousands of
// tiny scans would otherwise take minutes.
constexpr int maxscans = 1000;

// libjpeg reports through these and leaves through longjmp; plain data, so
// that the jump skips no destructor.
struct jpegfailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void fail(j_common_ptr cinfo, const char* message) {
    auto* f = reinterpret_cast<jpegfailure*>(cinfo->err);
    std::snprintf(f->message, sizeof f->message, "%s", message);
    std::longjmp(f->jump, 1);
}

[[noreturn]] void onerror(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, message);
    fail(cinfo, message);
}

// libjpeg pads a file that ends early with an end marker and carries on,
// with a warning; the picture it makes up is not in the file, so that ends
// the decode. Other warnings (stray bytes between markers, say) are the
// damage every decoder reads through.
void onmessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) fail(cinfo, "the data ends early");
}

void onprogress(j_common_ptr cinfo) {
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > maxscans) fail(cinfo, "more than 1000 scans");
}

struct jpegreader {
    jpeg_decompress_struct cinfo;
    jpegfailure failure;
    jpeg_progress_mgr progress;
};

// The functions that call setjmp hold only trivially destructible locals.
bool readheader(jpegreader& r, bytespan bytes) {
    r.cinfo.err = jpeg_std_error(&r.failure.manager);
    r.failure.manager.error_exit = onerror;
    r.failure.manager.emit_message = onmessage;
    if (setjmp(r.failure.jump)) return false;
    jpeg_create_decompress(&r.cinfo);
    r.progress.progress_monitor = onprogress;
    r.cinfo.progress = &r.progress;
    jpeg_mem_src(&r.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&r.cinfo, TRUE);
    return true;
}

bool readpixels(jpegreader& r, std::uint8_t* out) {
    if (setjmp(r.failure.jump)) return false;
    const J_COLOR_SPACE in = r.cinfo.jpeg_color_space;
    const bool cmyk = in == JCS_CMYK || in == JCS_YCCK;
    r.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&r.cinfo);
    const std::size_t rowbytes = std::size_t{r.cinfo.output_width} * 4;
    while (r.cinfo.output_scanline < r.cinfo.output_height) {
        JSAMPROW row = out + std::size_t{r.cinfo.output_scanline} * rowbytes;
        jpeg_read_scanlines(&r.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&r.cinfo);
    return true;
}

// Photoshop, which writes most CMYK JPEGs and marks them with an Adobe
// segment, stores the inks inverted (255 is no ink); without the segment
// 255 is full ink. Either way each channel is the white left by its ink
// times the white left by black.
void cmyktorgb(std::uint8_t* px, std::size_t count, bool inverted) {
    for (std::size_t i = 0; i < count; ++i, px += 4) {
        unsigned c = px[0], m = px[1], y = px[2], k = px[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        px[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
        px[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        px[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
        px[3] = 255;
    }
}

struct destroyer {
    jpegreader& r;
    ~destroyer() { jpeg_destroy_decompress(&r.cinfo); }
};

}  // namespace

bool isjpeg(bytespan bytes) { return bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff; }

imagesize jpegsize(bytespan bytes) {
    jpegreader r{};
    destroyer d{r};
    if (!readheader(r, bytes)) throw imageerror(std::string("JPEG picture: ") + r.failure.message);
    return checkedsize("JPEG", r.cinfo.image_width, r.cinfo.image_height);
}

rgbaimage decodejpeg(bytespan bytes) {
    jpegreader r{};
    destroyer d{r};
    if (!readheader(r, bytes)) throw imageerror(std::string("JPEG picture: ") + r.failure.message);
    checkdimensions("JPEG", r.cinfo.image_width, r.cinfo.image_height);
    const int width = static_cast<int>(r.cinfo.image_width), height = static_cast<int>(r.cinfo.image_height);
    rgbaimage img{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    if (!readpixels(r, img.pixels.data())) throw imageerror(std::string("JPEG picture: ") + r.failure.message);
    if (r.cinfo.out_color_space == JCS_CMYK)
        cmyktorgb(img.pixels.data(), std::size_t(width) * std::size_t(height), r.cinfo.saw_Adobe_marker);
    return img;
}

}  // namespace platform::detail
