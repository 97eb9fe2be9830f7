// Runs one conversion, so that the reader checks see the file the program
// itself would write: convert PICTURE VOX W1 D1 D2 REMOVEHIDE(0|1).
#include <cstdlib>
#include <iostream>
#include <string>

#include "conversion/dualslab.h"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::cerr << "usage: " << argv[0] << " PICTURE VOX W1 D1 D2 REMOVEHIDE\n";
        return 2;
    }
    try {
        dualslab::mainfunc(argv[1], argv[2], std::stoll(argv[3]), std::stoll(argv[4]),
                           std::stoll(argv[5]), std::string(argv[6]) == "1");
    } catch (const std::exception& e) {
        std::cerr << "conversion failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
