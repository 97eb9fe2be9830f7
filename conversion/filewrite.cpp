// The file write: the assembled bytes put at voxpath by the file layer.
#include "conversion/dualslabstages.h"
#include "platform/files.h"

namespace dualslab {

void writevox(const std::string& voxpath, std::span<const std::uint8_t> buf) {
    try {
        platform::replacefile(voxpath, buf);
    } catch (const std::system_error& e) {
        throw conversionerror("cannot write " + voxpath + ": " + e.code().message());
    }
}

}  // namespace dualslab
