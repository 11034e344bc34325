#include "runtime/core/file_write.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool write_all(int fd, const char* p, size_t left) {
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

// Moves tmp to path without replacing anything that is there.
bool publish_new(const char* tmp, const char* path) {
    if (::renameat2(AT_FDCWD, tmp, AT_FDCWD, path, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system cannot rename without replacing: a hard link can.
    if (::link(tmp, path) != 0) return false;
    ::unlink(tmp);
    return true;
}

}  // namespace

extern "C" int psx_file_write_atomic(const char* path, const void* data, size_t size, unsigned flags) {
    if (!path || !*path || (!data && size > 0)) {
        errno = EINVAL;
        return -1;
    }
    std::string tmp = std::string(path) + ".tmpXXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return -1;
    // mkstemp makes the file private; keep the replaced file's mode, else 0644.
    struct stat st;
    const mode_t mode = ::stat(path, &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool ok = write_all(fd, (const char*)data, size) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (ok) {
        ok = (flags & PSX_FILE_KEEP_EXISTING) ? publish_new(tmp.c_str(), path) : ::rename(tmp.c_str(), path) == 0;
        if (!ok) err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        errno = err;
        return -1;
    }
    psx_file_sync_parent_dir(path);
    return 0;
}

extern "C" int psx_file_atomic_open(PsxAtomicFile* af, const char* path) {
    af->f = nullptr;
    af->tmp[0] = 0;
    if (!path || !*path || std::strlen(path) >= sizeof af->path) {
        errno = path && *path ? ENAMETOOLONG : EINVAL;
        return -1;
    }
    std::snprintf(af->path, sizeof af->path, "%s", path);
    std::snprintf(af->tmp, sizeof af->tmp, "%s.tmpXXXXXX", path);
    const int fd = ::mkstemp(af->tmp);
    if (fd < 0) {
        af->tmp[0] = 0;
        return -1;
    }
    af->f = ::fdopen(fd, "w");
    if (!af->f) {
        const int err = errno;
        ::close(fd);
        ::unlink(af->tmp);
        af->tmp[0] = 0;
        errno = err;
        return -1;
    }
    return 0;
}

extern "C" int psx_file_atomic_commit(PsxAtomicFile* af) {
    if (!af->f) {
        errno = EBADF;
        return -1;
    }
    struct stat st;
    const mode_t mode = ::stat(af->path, &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool ok = std::fflush(af->f) == 0 && !std::ferror(af->f) && ::fchmod(fileno(af->f), mode) == 0 &&
              ::fsync(fileno(af->f)) == 0;
    int err = ok ? 0 : (errno ? errno : EIO);
    if (std::fclose(af->f) != 0 && ok) ok = false, err = errno;
    af->f = nullptr;
    if (ok && ::rename(af->tmp, af->path) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlink(af->tmp);
        af->tmp[0] = 0;
        errno = err;
        return -1;
    }
    af->tmp[0] = 0;
    psx_file_sync_parent_dir(af->path);
    return 0;
}

extern "C" void psx_file_atomic_abort(PsxAtomicFile* af) {
    if (af->f) std::fclose(af->f);
    af->f = nullptr;
    if (af->tmp[0]) ::unlink(af->tmp);
    af->tmp[0] = 0;
}

extern "C" void psx_file_sync_parent_dir(const char* path) {
    if (!path) return;
    const std::string p = path;
    const size_t slash = p.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}
