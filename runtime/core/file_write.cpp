#include "runtime/core/file_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Every temporary file is named "<final name>.tmp" and six characters that
// mkstemp picks; the sweep at start-up recognises them by that pattern.
constexpr char kTempMark[] = ".tmp";
constexpr size_t kTempMarkLen = sizeof kTempMark - 1;
constexpr size_t kTempUniqueLen = 6;

// A temporary file younger than this may belong to a writer that has just
// created it and not yet locked it; the sweep leaves it alone.
constexpr time_t kStaleAfterSeconds = 60;

// Creates the temporary file for path from tmpl (path + ".tmpXXXXXX"),
// closed on exec and locked for as long as it is open, so that the sweep of
// another process never takes a file that is still being written.
int create_temp(char* tmpl) {
    const int fd = ::mkostemp(tmpl, O_CLOEXEC);
    if (fd < 0) return -1;
    (void)::flock(fd, LOCK_EX | LOCK_NB);  // a file nobody else knows yet: never contended
    return fd;
}

bool is_unique_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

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
    std::string tmp = std::string(path) + kTempMark + "XXXXXX";
    const int fd = create_temp(tmp.data());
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
    std::snprintf(af->tmp, sizeof af->tmp, "%s%sXXXXXX", path, kTempMark);
    const int fd = create_temp(af->tmp);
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

extern "C" int psx_file_is_temp_name(const char* name) {
    if (!name) return 0;
    const size_t n = std::strlen(name);
    if (n <= kTempMarkLen + kTempUniqueLen) return 0;  // the final name is never empty
    const char* mark = name + n - kTempUniqueLen - kTempMarkLen;
    if (std::memcmp(mark, kTempMark, kTempMarkLen) != 0) return 0;
    for (const char* c = mark + kTempMarkLen; *c; ++c)
        if (!is_unique_char(*c)) return 0;
    return 1;
}

namespace {

// Removes the entry name of dir when it is one of our stale temporary files:
// a regular file of this user, not a link, untouched for a while and not
// locked by a writer. The checks run on the open file, and the name is only
// removed while it still names that file.
bool remove_if_stale(int dir_fd, const char* name, time_t now) {
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st, again;
    bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                 st.st_mtime <= now - kStaleAfterSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    stale = stale && ::fstatat(dir_fd, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == st.st_dev &&
            again.st_ino == st.st_ino && ::unlinkat(dir_fd, name, 0) == 0;
    ::close(fd);
    return stale;
}

}  // namespace

extern "C" int psx_file_remove_stale_temps(const char* dir) {
    if (!dir || !*dir) return 0;
    const int dir_fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return 0;
    DIR* d = ::fdopendir(dir_fd);
    if (!d) {
        ::close(dir_fd);
        return 0;
    }
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (const struct dirent* e = ::readdir(d))
        if (psx_file_is_temp_name(e->d_name) && remove_if_stale(dir_fd, e->d_name, now)) ++removed;
    ::closedir(d);
    return removed;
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
