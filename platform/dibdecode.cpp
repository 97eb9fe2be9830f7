// Device-independent bitmaps, the pixels of BMP files and of icon frames:
// 1, 2, 4 and 8 bits through a palette, 16 and 32 bits through channel masks
// (the fixed ones of BI_RGB or those given by BI_BITFIELDS), 24-bit BGR,
// BI_RLE8 and BI_RLE4, bottom-up and top-down rows, and the Windows, OS/2
// 1.x (12-byte) and OS/2 2.x headers. Every read is checked against the
// buffer; every pixel gets a defined value.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "platform/byteorder.h"
#include "platform/decoders.h"

namespace platform::detail {

namespace {

constexpr std::uint32_t bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3, bi_alphabitfields = 6;
constexpr std::size_t fileheadersize = 14;

// The colour of an index past the palette, and of nothing at all.
constexpr std::uint8_t pastpalette[4] = {0, 0, 0, 255};

struct dibheader {
    std::size_t headersize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // of the colour rows; negative when stored top-down
    int bitcount = 0;
    std::uint32_t compression = bi_rgb;
    std::uint32_t masks[4] = {};  // red, green, blue, alpha
    std::size_t palettestart = 0;
    std::size_t paletteentries = 0;  // as declared
    std::size_t entrysize = 4;       // OS/2 1.x palettes have no fourth byte
};

[[noreturn]] void fail(const char* format, const std::string& why) {
    throw imageerror(std::string(format) + " picture: " + why);
}

dibheader readheader(bytespan dib, bool icon, const char* format) {
    if (dib.size() < 4) fail(format, "the bitmap header is cut short");
    dibheader h;
    h.headersize = le32(dib.data());
    if (h.headersize < 12 || (h.headersize > 12 && h.headersize < 16))
        fail(format, "a bitmap header of " + std::to_string(h.headersize) + " bytes is of no known kind");
    if (h.headersize > dib.size()) fail(format, "the bitmap header is cut short");
    const std::uint8_t* p = dib.data();
    bool os2 = false;
    std::uint32_t used = 0;
    if (h.headersize == 12) {
        h.width = le16(p + 4);
        h.height = le16(p + 6);
        h.bitcount = le16(p + 10);
        h.entrysize = 3;
    } else {
        h.width = static_cast<std::int32_t>(le32(p + 4));
        h.height = static_cast<std::int32_t>(le32(p + 8));
        h.bitcount = le16(p + 14);
        if (h.headersize >= 20) h.compression = le32(p + 16);
        if (h.headersize >= 36) used = le32(p + 32);
        // OS/2 2.x headers run from 16 to 64 bytes; of those, Windows uses 40,
        // 52 and 56, whose fields agree with OS/2's as far as we read them.
        os2 = h.headersize <= 64 && h.headersize != 40 && h.headersize != 52 && h.headersize != 56;
    }
    if (icon) h.height /= 2;  // the colour rows, then as many mask rows
    if (os2 && h.compression > bi_rle4)
        fail(format, "OS/2 compression method " + std::to_string(h.compression) + " is not supported");

    const bool fields = h.compression == bi_bitfields || h.compression == bi_alphabitfields;
    std::size_t maskbytes = 0;
    if (fields) {
        if (h.headersize >= 52) {
            for (int c = 0; c < 3; ++c) h.masks[c] = le32(p + 40 + 4 * c);
            if (h.headersize >= 56) h.masks[3] = le32(p + 52);
        } else {
            // After a 40-byte header the masks follow it.
            maskbytes = h.compression == bi_alphabitfields ? 16 : 12;
            if (dib.size() - h.headersize < maskbytes) fail(format, "the channel masks are cut short");
            for (std::size_t c = 0; c < maskbytes / 4; ++c) h.masks[c] = le32(p + h.headersize + 4 * c);
        }
    } else if (h.bitcount == 16) {
        h.masks[0] = 0x7c00, h.masks[1] = 0x03e0, h.masks[2] = 0x001f;
    } else if (h.bitcount == 32) {
        h.masks[0] = 0xff0000, h.masks[1] = 0xff00, h.masks[2] = 0xff, h.masks[3] = 0xff000000u;
    }

    const bool valid = (h.compression == bi_rgb && (h.bitcount == 1 || h.bitcount == 2 || h.bitcount == 4 ||
                                                    h.bitcount == 8 || h.bitcount == 16 || h.bitcount == 24 ||
                                                    h.bitcount == 32)) ||
                       (h.compression == bi_rle8 && h.bitcount == 8) || (h.compression == bi_rle4 && h.bitcount == 4) ||
                       (fields && (h.bitcount == 16 || h.bitcount == 32));
    if (!valid)
        fail(format, std::to_string(h.bitcount) + "-bit bitmaps of compression method " +
                         std::to_string(h.compression) + " are not supported");

    h.palettestart = h.headersize + maskbytes;
    // A palette of more entries than the depth can index has its excess unused.
    const std::size_t full = h.bitcount <= 8 ? std::size_t{1} << h.bitcount : 0;
    h.paletteentries = used > 0 ? used : full;
    if (h.bitcount <= 8) h.paletteentries = std::min(h.paletteentries, full);
    return h;
}

// Extracts the channel under mask, scaled to 0..255 (exact for 8-bit masks).
std::uint8_t channel(std::uint32_t value, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint64_t top = mask >> shift, v = (value & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + top / 2) / top);
}

struct dibpicture {
    const dibheader& h;
    bytespan dib;
    std::size_t pixelstart;
    bytespan palette;  // the entries the file holds
    std::size_t rows;
    std::size_t width;
    rgbaimage& img;

    // Output row of the data's y-th row.
    std::uint8_t* row(std::size_t y) const {
        const std::size_t r = h.height < 0 ? y : rows - 1 - y;
        return img.pixels.data() + r * width * 4;
    }
    void putindex(std::uint8_t* px, std::size_t index) const {
        if ((index + 1) * h.entrysize > palette.size()) {
            std::memcpy(px, pastpalette, 4);
            return;
        }
        const std::uint8_t* e = palette.data() + index * h.entrysize;
        px[0] = e[2], px[1] = e[1], px[2] = e[0], px[3] = 255;
    }
};

std::size_t stride(std::size_t width, int bitcount) { return (width * static_cast<std::size_t>(bitcount) + 31) / 32 * 4; }

// Gives whether any pixel had alpha other than 0.
bool readplain(const dibpicture& d, const char* format) {
    const std::size_t rowbytes = stride(d.width, d.h.bitcount);
    const std::size_t used = (d.width * static_cast<std::size_t>(d.h.bitcount) + 7) / 8;
    // The last row may lack its padding; nothing else may be missing.
    if (d.pixelstart > d.dib.size() || (d.rows - 1) * rowbytes + used > d.dib.size() - d.pixelstart)
        fail(format, "the pixels are cut short");
    bool anyalpha = false;
    for (std::size_t y = 0; y < d.rows; ++y) {
        const std::uint8_t* in = d.dib.data() + d.pixelstart + y * rowbytes;
        std::uint8_t* out = d.row(y);
        for (std::size_t x = 0; x < d.width; ++x, out += 4) {
            switch (d.h.bitcount) {
                case 1: case 2: case 4: case 8: {
                    const std::size_t bit = x * static_cast<std::size_t>(d.h.bitcount);
                    const unsigned shift = 8 - static_cast<unsigned>(d.h.bitcount) - bit % 8;
                    d.putindex(out, (in[bit / 8] >> shift) & ((1u << d.h.bitcount) - 1));
                    break;
                }
                case 24:
                    out[0] = in[x * 3 + 2], out[1] = in[x * 3 + 1], out[2] = in[x * 3], out[3] = 255;
                    break;
                default: {
                    const std::uint32_t v = d.h.bitcount == 16 ? le16(in + x * 2) : le32(in + x * 4);
                    for (int c = 0; c < 3; ++c) out[c] = channel(v, d.h.masks[c]);
                    out[3] = d.h.masks[3] ? channel(v, d.h.masks[3]) : 255;
                    anyalpha |= d.h.masks[3] && out[3] != 0;
                }
            }
        }
    }
    return anyalpha;
}

// Run-length coded rows; what the runs leave out stays transparent.
void readrle(const dibpicture& d, const char* format) {
    const bool four = d.h.compression == bi_rle4;
    const std::uint8_t* data = d.dib.data();
    std::size_t pos = d.pixelstart, end = d.dib.size();
    std::size_t x = 0, y = 0;
    auto put = [&](std::size_t index) {
        if (x < d.width && y < d.rows) d.putindex(d.row(y) + x * 4, index);
        ++x;
    };
    auto need = [&](std::size_t n) {
        if (pos > end || end - pos < n) fail(format, "the run-length data ends early");
    };
    while (y < d.rows) {
        // The data may end once every row is done, even without its end mark.
        need(2);
        const std::uint8_t count = data[pos], code = data[pos + 1];
        pos += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) put(four ? (i % 2 ? code & 15 : code >> 4) : code);
        } else if (code == 0) {
            x = 0, ++y;
        } else if (code == 1) {
            break;
        } else if (code == 2) {
            need(2);
            x += data[pos], y += data[pos + 1];
            pos += 2;
        } else {
            const std::size_t bytes = four ? (code + 1u) / 2 : code;
            need(bytes + bytes % 2);
            for (unsigned i = 0; i < code; ++i) put(four ? (i % 2 ? data[pos + i / 2] & 15 : data[pos + i / 2] >> 4) : data[pos + i]);
            pos += bytes + bytes % 2;
        }
    }
}

// An icon's AND mask: a set bit makes the pixel transparent. Gives false
// when the mask is not there.
bool readmask(const dibpicture& d, std::size_t maskstart) {
    const std::size_t rowbytes = stride(d.width, 1);
    if (maskstart > d.dib.size() || d.rows * rowbytes > d.dib.size() - maskstart) return false;
    for (std::size_t y = 0; y < d.rows; ++y) {
        const std::uint8_t* in = d.dib.data() + maskstart + y * rowbytes;
        std::uint8_t* out = d.row(y);
        for (std::size_t x = 0; x < d.width; ++x) out[x * 4 + 3] = (in[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
    return true;
}

}  // namespace

dibshape dibshapeof(bytespan dib, bool icon, const char* format) {
    const dibheader h = readheader(dib, icon, format);
    return {h.width, h.height < 0 ? -h.height : h.height, h.bitcount};
}

rgbaimage decodedib(bytespan dib, std::size_t pixelstart, bool icon, const char* format) {
    const dibheader h = readheader(dib, icon, format);
    const std::int64_t rows = h.height < 0 ? -h.height : h.height;
    checkdimensions(format, h.width, rows);

    // The palette lies between the header and the pixels. When the pixels'
    // place is not given, or lies inside the palette, they follow the whole
    // declared palette.
    const std::size_t declaredend = h.palettestart + h.paletteentries * h.entrysize;
    if (pixelstart < h.palettestart) pixelstart = declaredend;
    const std::size_t paletteend = std::min({pixelstart, declaredend, dib.size()});
    const bytespan palette = dib.subspan(h.palettestart, paletteend - std::min(paletteend, h.palettestart));

    const auto width = static_cast<std::size_t>(h.width), height = static_cast<std::size_t>(rows);
    const bool rle = h.compression == bi_rle8 || h.compression == bi_rle4;
    if (pixelstart > dib.size()) fail(format, "the pixels would start past the end of the file");
    if (!rle) {
        // Checked again while reading; here before the pixels are allocated.
        const std::size_t rowbytes = stride(width, h.bitcount);
        if (pixelstart > dib.size() || (dib.size() - pixelstart) / rowbytes + 1 < height)
            fail(format, "the pixels are cut short");
    }
    rgbaimage img{static_cast<int>(width), static_cast<int>(height), std::vector<std::uint8_t>(width * height * 4)};
    const dibpicture d{h, dib, pixelstart, palette, height, width, img};
    bool anyalpha = false;
    if (rle)
        readrle(d, format);
    else
        anyalpha = readplain(d, format);

    if (icon) {
        // Frames without alpha, or whose alpha is all 0, take their
        // transparency from the mask that follows the pixels.
        if (h.masks[3] && anyalpha) return img;
        const std::size_t maskstart = pixelstart + stride(width, h.bitcount) * height;
        if (readmask(d, maskstart)) return img;
        if (!h.masks[3]) fail(format, "the frame's mask is cut short");
    }
    // An alpha channel that is 0 all over is a channel nobody filled in.
    if (h.masks[3] && !anyalpha)
        for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
    return img;
}

bool isbmp(bytespan bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

imagesize bmpsize(bytespan bytes) {
    if (bytes.size() < fileheadersize) throw imageerror("BMP picture: the file header is cut short");
    const dibshape s = dibshapeof(bytes.subspan(fileheadersize), false, "BMP");
    return checkedsize("BMP", s.width, s.height);
}

rgbaimage decodebmp(bytespan bytes) {
    if (bytes.size() < fileheadersize) throw imageerror("BMP picture: the file header is cut short");
    // The file header gives where the pixels start, from the file's start.
    const std::uint32_t offset = le32(bytes.data() + 10);
    const std::size_t pixelstart = offset >= fileheadersize ? offset - fileheadersize : 0;
    return decodedib(bytes.subspan(fileheadersize), pixelstart, false, "BMP");
}

}  // namespace platform::detail
