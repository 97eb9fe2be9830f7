// Draws the window icon and writes it, as base64 text of a Windows icon
// file, into a C++ fragment that cubeloreicon.cpp includes.
//
// Usage: icondraw OUTPUT.inc [OUTPUT.ico]
// The second file, the icon file itself, is what a Windows build links in
// as the program's icon resource.
//
// The picture is black and white on a white ground, drawn with antialiased
// strokes: a square with a black band of white letters over black letters, a
// keyboard with its cable and a mouse, and diagonals out to the corners.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base64.h"

namespace {

constexpr int iconwidth = 255;
constexpr int iconheight = 256;

constexpr float black = 0.0f;
constexpr float white = 1.0f;

// Grey levels, 0 black to 1 white, row 0 at the top.
struct canvas {
    int width;
    int height;
    std::vector<float> grey;
};

struct point {
    double x;
    double y;
};

using polyline = std::vector<point>;

void blend(canvas& c, int x, int y, float shade, double coverage) {
    float& g = c.grey[static_cast<std::size_t>(y) * c.width + x];
    g += static_cast<float>(coverage) * (shade - g);
}

// Fills the rectangle [x0, x1] x [y0, y1], each pixel by the share of its
// area that the rectangle covers.
void fillrect(canvas& c, double x0, double y0, double x1, double y1, float shade) {
    int px0 = std::max(0, static_cast<int>(std::floor(x0)));
    int py0 = std::max(0, static_cast<int>(std::floor(y0)));
    int px1 = std::min(c.width, static_cast<int>(std::ceil(x1)));
    int py1 = std::min(c.height, static_cast<int>(std::ceil(y1)));
    for (int y = py0; y < py1; ++y) {
        double cy = std::min(y1, y + 1.0) - std::max(y0, double(y));
        for (int x = px0; x < px1; ++x) {
            double cx = std::min(x1, x + 1.0) - std::max(x0, double(x));
            if (cx > 0 && cy > 0) blend(c, x, y, shade, cx * cy);
        }
    }
}

double segmentdistance(point p, point a, point b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Strokes a line through the points with round joins and ends. Each pixel is
// covered once by the nearest segment, so joins do not darken.
void stroke(canvas& c, std::span<const point> pts, double thickness, float shade) {
    if (pts.empty()) return;
    double r = thickness / 2;
    double minx = pts[0].x, maxx = pts[0].x, miny = pts[0].y, maxy = pts[0].y;
    for (point p : pts) {
        minx = std::min(minx, p.x);
        maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y);
        maxy = std::max(maxy, p.y);
    }
    int px0 = std::max(0, static_cast<int>(std::floor(minx - r - 1)));
    int py0 = std::max(0, static_cast<int>(std::floor(miny - r - 1)));
    int px1 = std::min(c.width, static_cast<int>(std::ceil(maxx + r + 1)));
    int py1 = std::min(c.height, static_cast<int>(std::ceil(maxy + r + 1)));
    for (int y = py0; y < py1; ++y) {
        for (int x = px0; x < px1; ++x) {
            point centre{x + 0.5, y + 0.5};
            double d = segmentdistance(centre, pts[0], pts[0]);
            for (std::size_t i = 1; i < pts.size(); ++i)
                d = std::min(d, segmentdistance(centre, pts[i - 1], pts[i]));
            double coverage = std::clamp(r + 0.5 - d, 0.0, 1.0);
            if (coverage > 0) blend(c, x, y, shade, coverage);
        }
    }
}

void stroke(canvas& c, std::initializer_list<point> pts, double thickness, float shade) {
    stroke(c, std::span<const point>(pts.begin(), pts.size()), thickness, shade);
}

// Points along an elliptic arc, angles in degrees, y growing downwards.
polyline arc(point centre, double rx, double ry, double from, double to, int steps = 24) {
    polyline pts;
    for (int i = 0; i <= steps; ++i) {
        double a = (from + (to - from) * i / steps) * std::numbers::pi / 180;
        pts.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
    }
    return pts;
}

// Points along a cubic Bezier curve.
polyline curve(point p0, point p1, point p2, point p3, int steps = 24) {
    polyline pts;
    for (int i = 0; i <= steps; ++i) {
        double t = double(i) / steps, u = 1 - t;
        double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        pts.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
    return pts;
}

polyline join(polyline a, const polyline& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The letters, as strokes in a cell 0.7 wide and 1 high, y downwards.
std::vector<polyline> glyph(char letter) {
    switch (letter) {
        case 'A': return {{{0, 1}, {0.35, 0}, {0.7, 1}}, {{0.14, 0.62}, {0.56, 0.62}}};
        case 'B':
            return {{{0.05, 1}, {0.05, 0}},
                    join(join({{0.05, 0}}, arc({0.4, 0.24}, 0.24, 0.24, -90, 90)), {{0.05, 0.48}}),
                    join(join({{0.05, 0.48}}, arc({0.43, 0.74}, 0.27, 0.26, -90, 90)), {{0.05, 1}})};
        case 'L': return {{{0.06, 0}, {0.06, 1}, {0.66, 1}}};
        case 'O': return {arc({0.35, 0.5}, 0.35, 0.5, 0, 360, 40)};
        case 'S':
            return {join(arc({0.35, 0.25}, 0.3, 0.25, -20, -270), arc({0.35, 0.75}, 0.33, 0.25, -90, 160))};
        case 'V': return {{{0, 0}, {0.35, 1}, {0.7, 0}}};
        case 'X': return {{{0.02, 0}, {0.68, 1}}, {{0.68, 0}, {0.02, 1}}};
        default: throw std::invalid_argument(std::string("no glyph for ") + letter);
    }
}

// A fixed wobble, so the letters look drawn by hand and come out the same on
// every build.
double wobble(unsigned& seed) {
    seed = seed * 1664525u + 1013904223u;
    return ((seed >> 8) & 0xffff) / 65535.0 - 0.5;
}

constexpr double glyphwidth = 0.7;
constexpr double glyphgap = 0.3;

// Writes text centred on x, its capitals height tall from top.
void text(canvas& c, std::string_view s, double centrex, double top, double height, double thickness,
          float shade, unsigned seed) {
    double advance = (glyphwidth + glyphgap) * height;
    double left = centrex - (s.size() * advance - glyphgap * height) / 2;
    for (std::size_t i = 0; i < s.size(); ++i) {
        double slant = 0.08 * wobble(seed);
        double lift = 0.06 * height * wobble(seed);
        for (polyline line : glyph(s[i])) {
            for (point& p : line) {
                double jx = 0.04 * wobble(seed), jy = 0.04 * wobble(seed);
                p = {left + i * advance + (p.x + jx + slant * (0.5 - p.y)) * height,
                     top + lift + (p.y + jy) * height};
            }
            stroke(c, line, thickness, shade);
        }
    }
}

void keyboard(canvas& c, double x0, double y0, double x1, double y1) {
    stroke(c, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}, 2.5, black);
    constexpr int columns = 10;
    double keyw = (x1 - x0 - 6) / columns;
    double keyh = (y1 - y0 - 6) / 4;
    for (int row = 0; row < 3; ++row) {
        double shift = row * keyw / 3;
        for (int col = 0; col < columns; ++col) {
            double kx = x0 + 3 + shift + col * keyw;
            if (kx + keyw > x1 - 2) break;
            double ky = y0 + 3 + row * keyh;
            fillrect(c, kx + 0.8, ky + 0.8, kx + keyw - 0.8, ky + keyh - 0.8, 0.25f);
        }
    }
    double ky = y0 + 3 + 3 * keyh;
    fillrect(c, x0 + 3 + 2.5 * keyw, ky + 0.8, x0 + 3 + 7.5 * keyw, ky + keyh - 0.8, 0.25f);
}

void mouse(canvas& c, point centre, double rx, double ry) {
    stroke(c, arc(centre, rx, ry, 0, 360, 48), 2.5, black);
    stroke(c, {{centre.x - rx, centre.y - ry * 0.25}, {centre.x + rx, centre.y - ry * 0.25}}, 1.5, black);
    stroke(c, {{centre.x, centre.y - ry}, {centre.x, centre.y - ry * 0.25}}, 1.5, black);
}

canvas drawicon() {
    canvas c{iconwidth, iconheight, std::vector<float>(iconwidth * iconheight, white)};

    // The square, three quarters of the width, in the middle.
    double side = 192;
    double left = (iconwidth - side) / 2, top = (iconheight - side) / 2;
    double right = left + side, bottom = top + side;
    double band = top + 70;

    stroke(c, {{0, 0}, {left, top}}, 3, black);
    stroke(c, {{iconwidth, 0}, {right, top}}, 3, black);
    stroke(c, {{0, iconheight}, {left, bottom}}, 3, black);
    stroke(c, {{iconwidth, iconheight}, {right, bottom}}, 3, black);

    fillrect(c, left, top, right, band, black);
    text(c, "SLAB", iconwidth / 2.0, top + 15, 40, 4.5, white, 7u);
    text(c, "VOX", iconwidth / 2.0, band + 9, 28, 3.5, black, 11u);

    double keytop = bottom - 58;
    keyboard(c, left + 18, keytop, left + 128, bottom - 16);
    // The keyboard's cable leaves from its back and runs off to the left.
    stroke(c, curve({left + 36, keytop}, {left + 36, keytop - 16}, {left + 14, keytop + 2}, {left, keytop - 14}), 2, black);
    mouse(c, {right - 30, bottom - 36}, 13, 19);
    // The mouse's cable runs up from its nose and off to the right.
    stroke(c, curve({right - 30, bottom - 55}, {right - 30, bottom - 72}, {right - 12, bottom - 58}, {right, bottom - 74}), 2,
           black);

    stroke(c, {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}}, 4, black);
    return c;
}

void put16(std::vector<std::uint8_t>& out, unsigned v) {
    if (v > 0xffff) throw std::range_error("icon field " + std::to_string(v) + " does not fit 16 bits");
    out.push_back(v & 0xff);
    out.push_back(v >> 8);
}

void put32(std::vector<std::uint8_t>& out, std::uint64_t v) {
    if (v > 0xffffffff) throw std::range_error("icon field " + std::to_string(v) + " does not fit 32 bits");
    for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xff);
}

// A Windows icon file with one 32-bit bitmap frame (not PNG), every pixel
// opaque and the transparency mask left empty.
std::vector<std::uint8_t> iconfile(const canvas& c) {
    if (c.width < 1 || c.width > 256 || c.height < 1 || c.height > 256)
        throw std::range_error("an icon frame is 1 to 256 pixels a side, not " + std::to_string(c.width) + " x " +
                               std::to_string(c.height));
    constexpr unsigned direntry = 6 + 16, infoheader = 40;
    std::uint64_t colourbytes = std::uint64_t(c.width) * c.height * 4;
    std::uint64_t maskrow = (c.width + 31) / 32 * 4;
    std::uint64_t framebytes = infoheader + colourbytes + maskrow * c.height;

    std::vector<std::uint8_t> out;
    put16(out, 0);  // reserved
    put16(out, 1);  // type: icon
    put16(out, 1);  // one frame
    out.push_back(c.width & 0xff);  // 256 is stored as 0
    out.push_back(c.height & 0xff);
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, framebytes);
    put32(out, direntry);

    put32(out, infoheader);
    put32(out, c.width);
    put32(out, 2 * c.height);  // colour rows and mask rows
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // no compression
    put32(out, colourbytes);
    put32(out, 2834);  // 72 dpi, in pixels per metre
    put32(out, 2834);
    put32(out, 0);
    put32(out, 0);

    for (int y = c.height - 1; y >= 0; --y) {
        for (int x = 0; x < c.width; ++x) {
            float g = c.grey[static_cast<std::size_t>(y) * c.width + x];
            auto v = static_cast<std::uint8_t>(std::lround(std::clamp(g, 0.0f, 1.0f) * 255));
            out.insert(out.end(), {v, v, v, 255});
        }
    }
    out.resize(out.size() + maskrow * c.height, 0);
    return out;
}

// The text as one string literal a line, so no literal grows past what
// compilers must accept.
std::string cppfragment(const std::string& base64) {
    std::string out = "// Generated by icondraw: the window icon as base64 text, one literal a line.\n";
    std::size_t start = 0;
    while (start < base64.size()) {
        std::size_t end = base64.find('\n', start);
        if (end == std::string::npos) throw std::runtime_error("base64 text does not end its last line");
        ++end;
        out += '"';
        out.append(base64, start, end - 1 - start);
        out += "\\n\",\n";
        start = end;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: icondraw OUTPUT.inc [OUTPUT.ico]\n";
        return 2;
    }
    try {
        const std::vector<std::uint8_t> icon = iconfile(drawicon());
        std::string base64 = platform::base64encode(icon, 64);
        std::ofstream out(argv[1], std::ios::binary);
        out << cppfragment(base64);
        out.close();
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[1]);
        if (argc == 3) {
            std::ofstream ico(argv[2], std::ios::binary);
            ico.write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));
            ico.close();
            if (!ico) throw std::runtime_error(std::string("cannot write ") + argv[2]);
        }
    } catch (const std::exception& e) {
        std::cerr << "icondraw: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
