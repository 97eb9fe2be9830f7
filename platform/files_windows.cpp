// The file system on Windows. Paths arrive as UTF-8 and go to the system as
// UTF-16 through the wide calls, so no name is lost to the ANSI code page;
// a path too long for the plain calls goes as "\\?\" + its full form. Every
// file is opened in binary: the bytes on disk are the bytes in memory.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>

#include "platform/files.h"

namespace platform {

namespace {

// The system's own words for an error code that has no errno twin.
struct windowscategoryimpl final : std::error_category {
    const char* name() const noexcept override { return "windows"; }
    std::string message(int e) const override {
        wchar_t* text = nullptr;
        const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                             FORMAT_MESSAGE_IGNORE_INSERTS,
                                         nullptr, static_cast<DWORD>(e), 0, reinterpret_cast<wchar_t*>(&text), 0,
                                         nullptr);
        std::string out;
        if (n > 0 && text != nullptr) {
            const int len = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
            out.resize(static_cast<std::size_t>(std::max(len, 0)));
            ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), len, nullptr, nullptr);
        }
        if (text != nullptr) ::LocalFree(text);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
            out.pop_back();
        return out.empty() ? "Windows error " + std::to_string(e) : out;
    }
};

const std::error_category& windowscategory() {
    static const windowscategoryimpl category;
    return category;
}

// The errors a user meets most, in the same words as on other systems;
// the rest in the system's.
std::error_code codeof(DWORD err) {
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return std::make_error_code(std::errc::no_such_file_or_directory);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return std::make_error_code(std::errc::permission_denied);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return std::make_error_code(std::errc::no_space_on_device);
        case ERROR_WRITE_PROTECT: return std::make_error_code(std::errc::read_only_file_system);
        case ERROR_FILENAME_EXCED_RANGE: return std::make_error_code(std::errc::filename_too_long);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return std::make_error_code(std::errc::file_exists);
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return std::make_error_code(std::errc::not_enough_memory);
        case ERROR_FILE_TOO_LARGE: return std::make_error_code(std::errc::file_too_large);
        case ERROR_INVALID_NAME: return std::make_error_code(std::errc::invalid_argument);
        default: return {static_cast<int>(err), windowscategory()};
    }
}

[[noreturn]] void fail(std::error_code code, const std::string& path) { throw std::system_error(code, path); }
[[noreturn]] void failwith(DWORD err, const std::string& path) { fail(codeof(err), path); }
[[noreturn]] void faillast(const std::string& path) { failwith(::GetLastError(), path); }

// Closes the handle it holds when it goes.
struct openfile {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit openfile(HANDLE handle) : h(handle) {}
    openfile(const openfile&) = delete;
    openfile& operator=(const openfile&) = delete;
    ~openfile() {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    // The close's own result, which a written file must not ignore.
    DWORD close() {
        const BOOL ok = ::CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
        return ok ? 0 : ::GetLastError();
    }
};

std::wstring widen(const std::string& text, const std::string& path) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0);
    if (n <= 0) faillast(path);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

bool isseparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A full path as the wide calls take it: with the "\\?\" prefix where it is
// too long for the plain calls (a folder's limit is 12 short of a file's).
std::wstring longform(const std::wstring& full) {
    if (full.size() < MAX_PATH - 12 || full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The path as the wide calls take it: its full form ("C:\...", "\\server\...",
// "\\.\NUL" for a device name) and, where that is too long for the plain
// calls, with the "\\?\" prefix that lifts the limit.
std::wstring syspath(const std::string& path) {
    // A NUL would cut the name short at the system and name another file.
    if (path.empty() || path.find('\0') != std::string::npos) failwith(ERROR_FILE_NOT_FOUND, path);
    std::wstring wide = widen(path, path);
    if (wide.starts_with(L"\\\\?\\")) return wide;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) faillast(path);
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n);
    }
    return longform(full);
}

// Writes all of bytes from where the handle stands; 0 or the error that stopped it.
DWORD writeall(HANDLE h, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD put = 0;
        if (!::WriteFile(h, p, static_cast<DWORD>(std::min<std::size_t>(left, std::size_t{1} << 30)), &put, nullptr))
            return ::GetLastError();
        if (put == 0) return ERROR_WRITE_FAULT;  // no progress and no reason: never loop on it
        p += put;
        left -= put;
    }
    return 0;
}

DWORD seekto(HANDLE h, std::uint64_t at) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(at);
    return ::SetFilePointerEx(h, to, nullptr, FILE_BEGIN) ? 0 : ::GetLastError();
}

// A file, or the error of a handle that is no file: a folder, or a device,
// a pipe or a console, which could block or never end.
void checkregular(HANDLE h, const std::string& path) {
    const DWORD type = ::GetFileType(h);
    if (type != FILE_TYPE_DISK) {
        if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) faillast(path);
        fail(fileerror::notregular, path);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) faillast(path);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) fail(fileerror::isfolder, path);
}

// Where the folder of a full path ends: after its last separator.
std::size_t folderend(const std::wstring& full) {
    std::size_t i = full.size();
    while (i > 0 && !isseparator(full[i - 1])) --i;
    return i;
}

// Only makes clashes unlikely: CREATE_NEW is what makes them harmless.
std::wstring randomtag(int attempt) {
    std::uint64_t v = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      static_cast<std::uint64_t>(::GetCurrentProcessId()) << 40 ^
                      static_cast<std::uint64_t>(attempt) << 56;
    try {
        std::random_device rd;
        v ^= std::uint64_t{rd()} << 32 | rd();
    } catch (const std::exception&) {
        // no entropy source: the clock alone will do
    }
    wchar_t tag[17];
    std::swprintf(tag, 17, L"%016llx", static_cast<unsigned long long>(v));
    return tag;
}

// The normal route: a new hidden file beside the target, put in its place
// once whole: ReplaceFileW over an old file, which keeps the old one's
// identity (its security, creation time, attributes), MoveFileExW where none
// was. Returns false, having changed nothing, where this route cannot put the
// file in the old one's place; a failed write throws, also having changed
// nothing.
bool replacebyrename(const std::wstring& target, bool old, std::span<const std::uint8_t> bytes,
                     const std::string& path) {
    const std::size_t cut = folderend(target);
    const std::wstring folder = target.substr(0, cut);
    const std::wstring name = target.substr(cut);
    // A name that cannot clash with the user's files; CREATE_NEW makes sure
    // no existing file is ever opened through it. 255 is the longest name.
    const std::wstring stem = name.substr(0, std::min<std::size_t>(name.size(), 255 - 32));
    std::wstring temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; h == INVALID_HANDLE_VALUE; ++attempt) {
        // Longer than the target: it may need the long form where the target did not.
        temp = longform(folder + L"." + stem + L"." + randomtag(attempt) + L".tmp");
        h = ::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_FILE_EXISTS && attempt < 99) continue;
            if (old) return false;
            failwith(err, path);
        }
    }
    openfile file(h);
    const auto drop = [&] {
        if (file.h != INVALID_HANDLE_VALUE) file.close();
        ::DeleteFileW(temp.c_str());
    };
    DWORD err = writeall(h, bytes);
    // Whole now: no longer hidden, nor a temporary file the system may keep
    // from the disk, once it takes the target's name.
    if (err == 0) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) err = ::GetLastError();
    }
    if (err == 0) err = file.close();
    if (err != 0) {
        drop();
        failwith(err, path);
    }
    const BOOL moved = old ? ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                            nullptr, nullptr)
                           : ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!moved) {
        err = ::GetLastError();
        drop();
        if (old) return false;
        failwith(err, path);
    }
    return true;
}

// The route of a plain write, into the old file itself, so that its links,
// security and the rest stay. The old bytes are kept, where we may read
// them, to be put back when the write fails; the new bytes go over the old
// ones before the length changes, so a full disk shows itself beyond the old
// end, where putting the old bytes back needs no new space.
void replaceinplace(const std::wstring& target, std::span<const std::uint8_t> bytes, const std::string& path) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = ::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool readable = h != INVALID_HANDLE_VALUE;
    if (!readable)
        h = ::CreateFileW(target.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) faillast(path);
    openfile file(h);
    checkregular(h, path);

    std::optional<std::vector<std::uint8_t>> oldbytes;
    LARGE_INTEGER size{};
    if (readable && ::GetFileSizeEx(h, &size)) {
        std::vector<std::uint8_t> kept(static_cast<std::size_t>(size.QuadPart));
        std::size_t got = 0;
        while (got < kept.size()) {
            DWORD n = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(kept.size() - got, std::size_t{1} << 30));
            if (!::ReadFile(h, kept.data() + got, want, &n, nullptr) || n == 0) break;
            got += n;
        }
        if (got == kept.size()) oldbytes = std::move(kept);
    }

    DWORD err = seekto(h, 0);
    if (err == 0) err = writeall(h, bytes);
    if (err == 0 && !::SetEndOfFile(h)) err = ::GetLastError();
    if (err == 0) {
        err = file.close();
        if (err == 0) return;
        // The data may not have reached the file: open it again to put the old bytes back.
        file.h = ::CreateFileW(target.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
    }
    if (oldbytes && file.h != INVALID_HANDLE_VALUE && seekto(file.h, 0) == 0 && writeall(file.h, *oldbytes) == 0)
        ::SetEndOfFile(file.h);
    failwith(err, path);
}

// The file a plain open of path reaches, through any links, and whether it
// has more than one name.
struct existing {
    std::wstring target;
    bool manynames = false;
    bool renamable = true;  // no one holds it open against its removal
};

// What stands at path, opened as a write would open it: nothing (no value),
// or a file we may write, or an error.
std::optional<existing> openexisting(const std::wstring& wide, const std::string& path) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD attrs = ::GetFileAttributesW(wide.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND) return std::nullopt;
        failwith(err, path);
    }
    if ((attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) fail(fileerror::isfolder, path);
    // The old file must be one we could have written over in place; a link
    // is followed, as a plain open follows it.
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        // A link that leads nowhere: the write makes the file it names.
        if (err == ERROR_FILE_NOT_FOUND && (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
        failwith(err, path);
    }
    openfile file(h);
    checkregular(h, path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) faillast(path);
    existing found{wide, info.nNumberOfLinks > 1};
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
        std::wstring final(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = ::GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), 0);
            if (n == 0) faillast(path);
            if (n < final.size()) {
                final.resize(n);
                break;
            }
            final.resize(n);
        }
        found.target = final;
    }
    // Another program that holds the file open without letting it go keeps
    // any new file out of its place: the old one is written then, before
    // ReplaceFileW would try (and Wine's leave its backup file behind).
    HANDLE removal = ::CreateFileW(found.target.c_str(), DELETE, share, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (removal == INVALID_HANDLE_VALUE) found.renamable = false;
    else ::CloseHandle(removal);
    return found;
}

}  // namespace

std::vector<std::uint8_t> readfilebytes(const std::string& path) {
    const std::wstring wide = syspath(path);
    // Backup semantics let a folder open, to be refused as on other systems.
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) faillast(path);
    openfile file(h);
    const DWORD type = ::GetFileType(h);
    if (type != FILE_TYPE_DISK) fail(fileerror::notregular, path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) faillast(path);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) fail(std::make_error_code(std::errc::is_a_directory), path);
    // Reserved from the size, so the buffer neither grows nor zero-fills on the way.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow));
    std::uint8_t chunk[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(h, chunk, sizeof chunk, &got, nullptr)) faillast(path);
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;  // read-only: nothing is lost if closing fails
}

void replacefile(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (path.empty() || isseparator(static_cast<wchar_t>(path.back())) ||
        (path.size() == 2 && path[1] == ':'))
        fail(fileerror::nofilename, path);
    const std::wstring wide = syspath(path);
    if (folderend(wide) == wide.size()) fail(fileerror::nofilename, path);
    if (wide.starts_with(L"\\\\.\\")) fail(fileerror::notregular, path);  // a device name
    const std::optional<existing> old = openexisting(wide, path);
    if (!old) {
        replacebyrename(wide, false, bytes, path);
        return;
    }
    // A second name of the file must show the new model too.
    if (old->manynames || !old->renamable || !replacebyrename(old->target, true, bytes, path))
        replaceinplace(old->target, bytes, path);
}

// No signal ends a process for a file's size on Windows: a write past what
// the disk holds fails with its error.
void keepwritesreportable() {}

bool pathexists(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    try {
        // The link itself, not what it leads to, as lstat sees it.
        return ::GetFileAttributesW(syspath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    } catch (const std::system_error&) {
        return false;  // a path that cannot be examined counts as free
    }
}

}  // namespace platform
