// Atomic whole-file writes and TOML string quoting.
#include "config/config_files_cpp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace QuorvaneV4 {
namespace {

bool write_all(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= (size_t)n;
    }
    return true;
}

// "PATH: cannot VERB: reason", the path first as in every configuration message.
bool fail_with(std::string* error, const std::filesystem::path& path, const char* what) {
    if (error) *error = path.string() + ": " + what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool read_file_bytes(const std::filesystem::path& path, std::string& out, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail_with(error, path, "cannot read");
    out.clear();
    char buf[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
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

bool write_file_atomically(const std::filesystem::path& path, const std::string& bytes, std::string* error) {
    std::string tmp = path.string() + ".tmpXXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return fail_with(error, path, "cannot create a temporary file beside it");
    // mkstemp makes the file private; keep the old file's mode, else 0644.
    struct stat st;
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool ok = write_all(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
    if (ok) err = errno;
    ::unlink(tmp.c_str());
    errno = err;
    return fail_with(error, path, "cannot write");
}

std::string toml_quote(const std::string& text) {
    std::string out = "\"";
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
