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
#include <mutex>
#include <string>

namespace {

// Every temporary file is named "<final name>.tmp" and six characters that
// mkstemp picks; the sweeps recognise them by that pattern.
constexpr char kTempMark[] = ".tmp";
constexpr size_t kTempMarkLen = sizeof kTempMark - 1;
constexpr size_t kTempUniqueLen = 6;

// A temporary file younger than this may belong to a writer of another
// target that has just created it and not yet locked it; the start-up sweep
// leaves it alone.
constexpr time_t kStaleAfterSeconds = 60;

// The directory holding path: "." for a bare name, "/" for a name in the root.
std::string parent_dir(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) return ".";
    return slash == path ? "/" : std::string(path, (size_t)(slash - path));
}

// A link's text joined to the folder of the link that holds it, when the
// text is relative.
std::string link_text_from(const std::string& link, const char* text) {
    if (text[0] == '/') return text;
    const std::string dir = parent_dir(link.c_str());
    if (dir == ".") return text;
    return dir == "/" ? "/" + std::string(text) : dir + "/" + text;
}

// The chain of links is followed at most this far, as the kernel does.
constexpr int kMaxLinkHops = 40;

// The name a chain of links starting at path ends at when its end does not
// exist (or the last name that could be read before the chain broke off).
std::string missing_link_target(const char* path) {
    std::string at = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        char text[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), text, sizeof text - 1);
        if (n < 0) break;
        text[n] = 0;
        at = link_text_from(at, text);
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    }
    return at;
}

bool copy_name(char* out, size_t cap, const char* name) {
    const size_t n = std::strlen(name);
    if (!out || n >= cap) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out, name, n + 1);
    return true;
}

// The file a write of path replaces with PSX_FILE_FOLLOW_LINK: path itself,
// or the file a link there leads to (written into buf). Null with errno
// when the link cannot be followed; a link that leads nowhere is named on
// stderr, since only here is its missing target known.
const char* followed_path(const char* path, char* buf, size_t cap) {
    const int r = psx_file_resolve_link(path, buf, cap);
    if (r == 0) return path;
    if (r == 1) return buf;
    if (errno == PSX_FILE_DANGLING_LINK) {
        std::fprintf(stderr, "psx: %s is a link to %s, which does not exist; it is not replaced\n", path, buf);
        errno = PSX_FILE_DANGLING_LINK;
    }
    return nullptr;
}

bool is_unique_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Removes the entry name of dir when it is one of our stale temporary files:
// a regular file of this user, not a link, unchanged since stale_before and
// not locked by a writer. The checks run on the open file, and the name is
// only removed while it still names that file.
bool remove_if_stale(int dir_fd, const char* name, time_t stale_before) {
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st, again;
    bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                 st.st_mtime <= stale_before && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    stale = stale && ::fstatat(dir_fd, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == st.st_dev &&
            again.st_ino == st.st_ino && ::unlinkat(dir_fd, name, 0) == 0;
    ::close(fd);
    return stale;
}

// Removes the stale temporary files of dir; with target, only those of that
// file name. The count removed.
int sweep_dir(const char* dir, const char* target, time_t stale_before) {
    const int dir_fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return 0;
    DIR* d = ::fdopendir(dir_fd);
    if (!d) {
        ::close(dir_fd);
        return 0;
    }
    const size_t target_len = target ? std::strlen(target) : 0;
    int removed = 0;
    while (const struct dirent* e = ::readdir(d)) {
        if (!psx_file_is_temp_name(e->d_name)) continue;
        if (target && (std::strncmp(e->d_name, target, target_len) != 0 ||
                       std::strlen(e->d_name) != target_len + kTempMarkLen + kTempUniqueLen))
            continue;
        if (remove_if_stale(dir_fd, e->d_name, stale_before)) ++removed;
    }
    ::closedir(d);
    return removed;
}

// Creating a temporary file and locking it is one step for the threads of
// this process, so that no sweep of theirs falls between the two.
std::mutex s_temp_lock;

// Creates the temporary file for path from tmpl (path + ".tmpXXXXXX"),
// closed on exec and locked for as long as it is open, so that no sweep
// takes a file that is still being written. The temporary files an earlier
// write of the same path left behind, killed part-way, go first: a file
// rewritten again and again never gathers them.
int create_temp(const char* path, char* tmpl) {
    const char* slash = std::strrchr(path, '/');
    const std::lock_guard<std::mutex> hold(s_temp_lock);
    sweep_dir(parent_dir(path).c_str(), slash ? slash + 1 : path, ::time(nullptr));
    const int fd = ::mkostemp(tmpl, O_CLOEXEC);
    if (fd >= 0) (void)::flock(fd, LOCK_EX | LOCK_NB);  // a file nobody else knows yet: never contended
    return fd;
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

extern "C" int psx_file_resolve_link(const char* path, char* out, size_t cap) {
    struct stat st;
    if (!path || ::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    char real[PATH_MAX];
    if (::realpath(path, real)) return copy_name(out, cap, real) ? 1 : -1;
    if (errno != ENOENT) return -1;
    if (!copy_name(out, cap, missing_link_target(path).c_str())) return -1;
    errno = PSX_FILE_DANGLING_LINK;
    return -1;
}

extern "C" int psx_file_dangling_link_text(const char* path, char* out, size_t cap) {
    char target[PATH_MAX];
    if (psx_file_resolve_link(path, target, sizeof target) >= 0 || errno != PSX_FILE_DANGLING_LINK) return 0;
    if (out && cap) std::snprintf(out, cap, "%s is a link to %s, which does not exist", path, target);
    return 1;
}

extern "C" int psx_file_write_atomic(const char* path, const void* data, size_t size, unsigned flags) {
    if (!path || !*path || (!data && size > 0)) {
        errno = EINVAL;
        return -1;
    }
    char linked[PATH_MAX];
    if ((flags & PSX_FILE_FOLLOW_LINK) && !(path = followed_path(path, linked, sizeof linked))) return -1;
    std::string tmp = std::string(path) + kTempMark + "XXXXXX";
    const int fd = create_temp(path, tmp.data());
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
    return psx_file_atomic_open_flags(af, path, 0);
}

extern "C" int psx_file_atomic_open_flags(PsxAtomicFile* af, const char* path, unsigned flags) {
    af->f = nullptr;
    af->tmp[0] = 0;
    char linked[PATH_MAX];
    if (path && *path && (flags & PSX_FILE_FOLLOW_LINK) && !(path = followed_path(path, linked, sizeof linked)))
        return -1;
    if (!path || !*path || std::strlen(path) >= sizeof af->path) {
        errno = path && *path ? ENAMETOOLONG : EINVAL;
        return -1;
    }
    std::snprintf(af->path, sizeof af->path, "%s", path);
    std::snprintf(af->tmp, sizeof af->tmp, "%s%sXXXXXX", path, kTempMark);
    const int fd = create_temp(path, af->tmp);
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

extern "C" int psx_file_remove_stale_temps(const char* dir) {
    if (!dir || !*dir) return 0;
    return sweep_dir(dir, nullptr, ::time(nullptr) - kStaleAfterSeconds);
}

extern "C" void psx_file_sync_parent_dir(const char* path) {
    if (!path) return;
    const int fd = ::open(parent_dir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}
