// A stand-in for the conversion that records how the window calls it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct conversioncall {
    std::string picpath;
    std::string voxpath;
    std::int64_t w1, d1, d2;
    bool removehide;
};

// Every call, in order; each writes a small file at voxpath unless it fails.
extern std::vector<conversioncall> conversions;
// When set, the next calls throw dualslab::conversionerror, writing nothing.
extern bool conversionfails;
