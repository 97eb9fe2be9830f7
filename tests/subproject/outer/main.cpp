// Converts argv[1] with one front column, one front and one rear layer, to argv[2].
#include <cstdio>

#include "conversion/dualslab.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    try {
        dualslab::mainfunc(argv[1], argv[2], 1, 1, 1, false);
    } catch (const dualslab::conversionerror& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
