/*
 * Replaces a text file by writing a temporary file and renaming it over the path, so that a
 * failure on the way leaves the old contents in place.
 */
#include "runtime/input/input_files_cpp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool write_all(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        // A write may take only part of the text; the loop then resumes after those n bytes.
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

}  // namespace

bool input_write_text_atomically(const std::string& path, const std::string& text, std::string* why) {
    // Beside the target, since rename can't cross file systems.
    std::string tmp = path + ".tmpXXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; keep the old file's mode, else 0644.
    struct stat st;
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool ok = write_all(fd, text) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // Saved now because close and unlink may overwrite errno.
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
    if (ok) err = errno;
    ::unlink(tmp.c_str());
    if (why) *why = std::strerror(err);
    return false;
}
