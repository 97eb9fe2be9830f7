// The file system, as the program needs it: a whole file read, a file's
// content replaced, and whether a path is taken. Paths are UTF-8 on Windows
// and the system's own bytes elsewhere. Every failure throws
// std::system_error whose code().message() says why: a system error code, or
// one of fileerror below.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace platform {

// The bytes of the file at path. A folder fails on reading (EISDIR); a FIFO,
// a device or a socket fails with fileerror::notregular before any read,
// since it could block or never end.
std::vector<std::uint8_t> readfilebytes(const std::string& path);

// Makes bytes the whole content of the file at path, creating it when
// nothing is there. The normal route writes a hidden temporary file beside
// the target and renames it over the target once it is whole, so a failed
// write changes nothing. Where that cannot replace the file as itself (no
// temporary file can be made in the folder, the rename is refused, the owner
// cannot be kept, or the file has more than one link), the file is written
// in place, and a failed write puts its old bytes back where it can. A
// symbolic link is followed as a plain open would follow it, refused where
// the system's sticky-folder protection would refuse it.
void replacefile(const std::string& path, std::span<const std::uint8_t> bytes);

// Whether anything stands at path: a file, a folder, a device, or a symbolic
// link, even one that leads nowhere.
bool pathexists(const std::string& path);

// Makes a write past the process's limit on file sizes fail (EFBIG), as
// replacefile reports it, rather than end the program with a signal that
// leaves the part-written hidden file behind. Called once at start-up.
void keepwritesreportable();

enum class fileerror {
    notregular = 1,  // "not a regular file"
    isfolder,        // "it is a folder"
    nofilename,      // "the path names no file"
    untrustedlink,   // a link in a sticky world-writable folder owned by another
    linkloop,        // too many symbolic links
};

const std::error_category& filecategory();
inline std::error_code make_error_code(fileerror e) { return {static_cast<int>(e), filecategory()}; }

}  // namespace platform

template <>
struct std::is_error_code_enum<platform::fileerror> : std::true_type {};
