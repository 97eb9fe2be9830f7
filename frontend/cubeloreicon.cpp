/*
 * Joins the icon's compiled-in text lines into one string during static initialisation and hands
 * out a reference to it.
 */
#include "frontend/cubeloreicon.h"

#include <cstddef>

namespace cubeloreicon {

namespace {

// Drawn at build time by icondraw.
constexpr const char* iconlines[] = {
#include "cubeloreicon.inc"
};

// Sums the lengths first, so the appends never reallocate.
std::string joinlines() {
    std::string text;
    std::size_t length = 0;
    for (const char* line : iconlines) length += std::char_traits<char>::length(line);
    text.reserve(length);
    for (const char* line : iconlines) text += line;
    return text;
}

const std::string icondata = joinlines();

}  // namespace

const std::string& geticondata() {
    return icondata;
}

}  // namespace cubeloreicon
