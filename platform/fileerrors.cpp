// The file layer's own reasons, the same on every system.
#include "platform/files.h"

namespace platform {

namespace {

// Gives the fileerror numbers their text as a std::error_category, so that they travel in
// std::system_error just as system codes do. filecategory hands out the one instance that
// make_error_code pairs with each number.
struct filecategoryimpl final : std::error_category {
    const char* name() const noexcept override { return "file"; }
    std::string message(int e) const override {
        switch (static_cast<fileerror>(e)) {
            case fileerror::notregular: return "not a regular file";
            case fileerror::isfolder: return "it is a folder";
            case fileerror::nofilename: return "the path names no file";
            case fileerror::untrustedlink:
                return "it is a symbolic link in a folder that anyone may write to, owned by neither you nor the "
                       "folder's owner";
            case fileerror::linkloop: return "too many levels of symbolic links";
        }
        // Reached by numbers outside the enum: 9 gives "file error 9".
        return "file error " + std::to_string(e);
    }
};

}  // namespace

const std::error_category& filecategory() {
    // Error codes compare categories by address, so there must be just one object.
    static const filecategoryimpl category;
    return category;
}

}  // namespace platform
