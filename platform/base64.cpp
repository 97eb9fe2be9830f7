// Base64 with the standard alphabet and "=" padding.
#include <array>

#include "platform/base64.h"

namespace platform {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Markers for characters that carry no data; they lie above 63, so no six-bit value can be
// mistaken for one.
constexpr std::uint8_t skip = 0xfe;
constexpr std::uint8_t invalid = 0xff;
constexpr std::uint8_t pad = 0xfd;

// The alphabet inverted at compile time. Filling with invalid comes first, so whatever the later
// lines leave unset is refused.
constexpr std::array<std::uint8_t, 256> decodetable = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(invalid);
    for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    t['\n'] = skip;
    t['\r'] = skip;
    t['='] = pad;
    return t;
}();

std::string describe(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7f) return std::string("'") + c + "'";
    constexpr char hex[] = "0123456789abcdef";
    return std::string("byte 0x") + hex[u >> 4] + hex[u & 15];
}

}  // namespace

// Gathers four characters into 24 bits and writes them out as three bytes, passing over line
// breaks wherever they stand. Empty text gives no bytes; malformed text throws base64error.
std::vector<std::uint8_t> base64decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int filled = 0;   // characters in the current group of four
    int padding = 0;  // "=" seen; only line breaks and more "=" may follow
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t v = decodetable[static_cast<unsigned char>(text[i])];
        if (v == skip) continue;
        if (v == invalid) throw base64error("base64: " + describe(text[i]) + " at " + std::to_string(i) + " is not in the alphabet");
        if (v == pad) {
            // "=" may only stand for the third or fourth character of the last group.
            if (filled + padding < 2) throw base64error("base64: misplaced '=' at " + std::to_string(i));
            // The padded group keeps its filled count, so the third "=" of "TQ===" finds 2 + 2 and
            // is refused here.
            if (filled + padding == 4) throw base64error("base64: too much padding at " + std::to_string(i));
            ++padding;
            if (filled + padding == 4) {
                // Moves the bits up to where a full group has them: "TQ==" gathers 0x4d0, shifted
                // by 12 to 0x4d0000, whose top byte is 0x4d.
                group <<= 6 * padding;
                out.push_back(static_cast<std::uint8_t>(group >> 16));
                if (padding == 1) out.push_back(static_cast<std::uint8_t>(group >> 8));
            }
            continue;
        }
        if (padding > 0) throw base64error("base64: data after the padding at " + std::to_string(i));
        group = group << 6 | v;
        if (++filled == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            filled = 0;
        }
    }
    if (padding > 0 ? filled + padding != 4 : filled != 0)
        throw base64error("base64: the text ends inside a group of four characters");
    return out;
}

// With a nonzero linelength every line ends in a newline, the last one too, which icondraw's
// cppfragment requires. Zero gives one unbroken line, and empty input gives empty text.
std::string base64encode(std::span<const std::uint8_t> bytes, std::size_t linelength) {
    std::string out;
    // Rounds up to whole groups: 4 bytes make (4 + 2) / 3 = 2 groups, 8 characters.
    const std::size_t chars = (bytes.size() + 2) / 3 * 4;
    out.reserve(chars + (linelength ? chars / linelength + 1 : 0));
    std::size_t online = 0;
    auto put = [&](char c) {
        out.push_back(c);
        if (linelength && ++online == linelength) {
            out.push_back('\n');
            online = 0;
        }
    };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t g = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        put(alphabet[g >> 18]);
        put(alphabet[(g >> 12) & 63]);
        put(alphabet[(g >> 6) & 63]);
        put(alphabet[g & 63]);
    }
    // One or two bytes are left over. The single byte 0x4d gives the values 19 and 16, so "TQ==".
    if (const std::size_t rest = bytes.size() - i) {
        const std::uint32_t g = std::uint32_t{bytes[i]} << 16 | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
        put(alphabet[g >> 18]);
        put(alphabet[(g >> 12) & 63]);
        put(rest == 2 ? alphabet[(g >> 6) & 63] : '=');
        put('=');
    }
    // A last line that came out full already has its newline from put; online is then 0, and no
    // blank line follows.
    if (linelength && online) out.push_back('\n');
    return out;
}

}  // namespace platform
