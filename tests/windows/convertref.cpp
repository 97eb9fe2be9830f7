// Usage: convertref PICTURE VOX W1 D1 D2 REMOVEHIDE(0|1)
// Converts as the window's convert button does; status 1 and the reason
// when the conversion fails.
#include <cstdio>
#include <exception>
#include <string>

#include "conversion/dualslab.h"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fputs("usage: convertref PICTURE VOX W1 D1 D2 REMOVEHIDE\n", stderr);
        return 2;
    }
    try {
        dualslab::mainfunc(argv[1], argv[2], std::stoll(argv[3]), std::stoll(argv[4]), std::stoll(argv[5]),
                           std::string(argv[6]) == "1");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "convertref: %s\n", e.what());
        return 1;
    }
    return 0;
}
