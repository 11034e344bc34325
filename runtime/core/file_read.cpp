#include "runtime/core/file_read.h"
#include "runtime/core/file_read_cpp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" int psx_file_open_regular(const char* path) {
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK keeps open() from waiting for a FIFO's writer; the kind of
    // file is then read from the open descriptor, not from the path, so it
    // cannot change between the check and the reads.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    int err = 0;
    if (::fstat(fd, &st) != 0) err = errno;
    else if (S_ISDIR(st.st_mode)) err = EISDIR;
    else if (!S_ISREG(st.st_mode)) err = PSX_FILE_NOT_REGULAR;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) err = errno;
    if (err) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

extern "C" FILE* psx_file_fopen_regular(const char* path) {
    const int fd = psx_file_open_regular(path);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

extern "C" const char* psx_file_error_text(int err) {
    if (err == PSX_FILE_NOT_REGULAR) return "Not a regular file";
    if (err == PSX_FILE_DANGLING_LINK) return "The link's target does not exist";
    return std::strerror(err);
}

bool psx_ifstream_open_regular(std::ifstream& in, const std::filesystem::path& path, std::ios::openmode mode) {
    in.close();
    const int fd = psx_file_open_regular(path.c_str());
    if (fd < 0) return false;
    // The stream opens the very file that was checked, through the open
    // descriptor, so nothing can be swapped in at the path meanwhile; the
    // path itself only serves where /proc is not mounted.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    in.open(self, mode | std::ios::in);
    if (!in.is_open()) in.open(path, mode | std::ios::in);
    const int err = errno;
    ::close(fd);
    if (in.is_open()) return true;
    errno = err ? err : EIO;
    return false;
}
