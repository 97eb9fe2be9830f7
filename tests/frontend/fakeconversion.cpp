/*
 * Defines dualslab::mainfunc itself, so window tests can check its arguments and make it fail
 * without converting a picture.
 */
#include "fakeconversion.h"

#include <fstream>

#include "conversion/dualslab.h"

std::vector<conversioncall> conversions;
bool conversionfails = false;

namespace dualslab {

std::string mainfunc(const std::string& picpath, const std::string& voxpath, std::int64_t w1, std::int64_t d1,
                     std::int64_t d2, bool removehide) {
    // Recorded before the failure check, so a refused call is counted as well.
    conversions.push_back({picpath, voxpath, w1, d1, d2, removehide});
    if (conversionfails) throw conversionerror("conversion refused by the test");
    std::ofstream out(voxpath, std::ios::binary);
    if (!out) throw conversionerror("cannot create " + voxpath);
    out << "VOX ";
    return voxpath;
}

}  // namespace dualslab
