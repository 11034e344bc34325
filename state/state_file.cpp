// Replacing a file through a temporary file beside it.
#include "state/state_file.h"

#include "runtime/core/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {

int state_file_temp_open(const char* path, StateFileTemp* t) {
    if (!t) return 0;
    t->file = nullptr;
    t->temp[0] = 0;
    if (!path || !path[0] || std::strlen(path) >= sizeof t->path) {
        errno = ENAMETOOLONG;
        return 0;
    }
    std::snprintf(t->path, sizeof t->path, "%s", path);
    // One fixed name per target: a temporary file left by a killed writer is
    // simply overwritten by the next write, never accumulated.
    std::snprintf(t->temp, sizeof t->temp, "%s.tmp", path);
    const int fd = ::open(t->temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        t->temp[0] = 0;
        return 0;
    }
    t->file = ::fdopen(fd, "wb");
    if (!t->file) {
        const int e = errno;
        ::close(fd);
        ::unlink(t->temp);
        t->temp[0] = 0;
        errno = e;
        return 0;
    }
    return 1;
}

int state_file_temp_commit(StateFileTemp* t, int ok) {
    if (!t || !t->file) return 0;
    int e = 0;
    if (ok && (std::fflush(t->file) != 0 || ::fsync(::fileno(t->file)) != 0)) ok = 0, e = errno;
    if (std::fclose(t->file) != 0 && ok) ok = 0, e = errno;
    t->file = nullptr;
    if (ok && std::rename(t->temp, t->path) != 0) ok = 0, e = errno;
    if (!ok) {
        ::unlink(t->temp);
        if (e) errno = e;
    } else {
        psx_file_sync_parent_dir(t->path);
    }
    t->temp[0] = 0;
    return ok ? 1 : 0;
}

int state_file_write_atomic(const char* path, const void* data, u64 length) {
    return psx_file_write_atomic(path, data, (size_t)length, 0) == 0 ? 1 : 0;
}

}  // extern "C"
