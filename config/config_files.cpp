// Atomic whole-file writes and TOML string quoting.
#include "config/config_files_cpp.h"

#include "runtime/core/file_read.h"
#include "runtime/core/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace QuorvaneV4 {
namespace {

// "PATH: cannot VERB: reason", the path first as in every configuration
// message; errno is kept for the caller.
bool fail_with(std::string* error, const std::filesystem::path& path, const char* what) {
    // Saved before the message is built, because the string work may allocate and change errno; it
    // is put back before returning. The result is always false, so callers can return it directly.
    const int err = errno;
    if (error) *error = path.string() + ": " + what + ": " + psx_file_error_text(err);
    errno = err;
    return false;
}

}  // namespace

// Reads at most max_bytes: with a limit of 20000, the first read asks for 16384 bytes and, if
// filled, the next for 3616. Reaching the limit is success, not an error. A failed open leaves out
// untouched, while a failed read leaves the bytes gathered so far.
bool read_file_bytes(const std::filesystem::path& path, std::string& out, std::string* error, size_t max_bytes) {
    const int fd = psx_file_open_regular(path.c_str());
    if (fd < 0) return fail_with(error, path, "cannot read");
    out.clear();
    char buf[16384];
    while (out.size() < max_bytes) {
        const ssize_t got = ::read(fd, buf, std::min(sizeof buf, max_bytes - out.size()));
        if (got == 0) break;
        if (got < 0) {
            // A signal cut the read short before any data came, so it is simply tried again.
            if (errno == EINTR) continue;
            // close may set errno itself, so the read's own error is kept across it for the
            // message.
            const int err = errno;
            ::close(fd);
            errno = err;
            return fail_with(error, path, "cannot read");
        }
        out.append(buf, (size_t)got);
    }
    ::close(fd);
    return true;
}

// A path with nothing at it also counts as replaceable, including one whose parent is not a
// directory. Other open errors give false with a message.
bool file_replaceable(const std::filesystem::path& path, std::string* error) {
    const int fd = psx_file_open_regular(path.c_str());
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == ENOENT || errno == ENOTDIR || fail_with(error, path, "cannot read, so it is not replaced");
}

bool write_file_atomically(const std::filesystem::path& path, const std::string& bytes, std::string* error) {
    if (psx_file_write_atomic(path.c_str(), bytes.data(), bytes.size(), PSX_FILE_FOLLOW_LINK) == 0) return true;
    return fail_with(error, path, "cannot write");
}

std::string toml_quote(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so UTF-8 bytes from 0x80 up are not taken for negative values below 0x20; they are
    // copied unchanged.
    for (const unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04X", c);
                    out += esc;
                } else {
                    out += (char)c;
                }
        }
    }
    return out + "\"";
}

}  // namespace QuorvaneV4
