// Diagnostics files: confined to one directory, written whole or not at all,
// and together kept within a size limit.
#include "runtime/core/diag_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

char s_dir[PSX_DIAG_PATH_MAX] = ".";

// What the published dumps take, and the limit they must stay within. The
// lock covers both: the presenter publishes screenshots on its own thread.
std::mutex s_usage_mutex;
u64 s_usage = 0;
u64 s_limit = PSX_DIAG_USAGE_LIMIT;
char s_limit_text[96];

void say(char* err, size_t size, const char* text) {
    if (err && size) std::snprintf(err, size, "%s", text);
}

// A ".." component anywhere, or an empty last one ("a/", "").
bool unsafe_components(const char* name) {
    const char* p = name;
    for (;;) {
        const char* end = std::strchr(p, '/');
        const size_t len = end ? (size_t)(end - p) : std::strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.') return true;
        if (!end) return len == 0;
        p = end + 1;
    }
}

// True when a component of the name below the directory (path holds the
// directory, a slash and the name from offset `name_at`) is an existing
// symbolic link. Each prefix is looked at without following links; the walk
// stops at the first component that does not exist, since everything below
// it will be created as a plain directory or file.
bool passes_through_link(const char* path, size_t name_at) {
    char prefix[PSX_DIAG_PATH_MAX];
    const size_t len = std::strlen(path);
    if (len >= sizeof prefix) return false;
    std::memcpy(prefix, path, len + 1);
    for (size_t i = name_at; i <= len; ++i) {
        if (prefix[i] != '/' && prefix[i] != '\0') continue;
        const char keep = prefix[i];
        prefix[i] = '\0';
        struct stat st;
        const bool exists = ::lstat(prefix, &st) == 0;
        prefix[i] = keep;
        if (!exists) return false;
        if (S_ISLNK(st.st_mode)) return true;
    }
    return false;
}

// The size of the regular file at path, or 0.
u64 regular_size(const char* path) {
    struct stat st;
    return ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) ? (u64)st.st_size : 0;
}

const char* limit_text_locked() {
    const u64 mib = 1ull << 20;
    if (s_limit % mib == 0)
        std::snprintf(s_limit_text, sizeof s_limit_text,
                      "refused: dumps may take at most %llu MiB in the diagnostics directory",
                      (unsigned long long)(s_limit / mib));
    else
        std::snprintf(s_limit_text, sizeof s_limit_text,
                      "refused: dumps may take at most %llu bytes in the diagnostics directory",
                      (unsigned long long)s_limit);
    return s_limit_text;
}

// Counts a file of new_size replacing one of old_size when the total stays
// within the limit; false (nothing counted) otherwise.
bool usage_admit(u64 new_size, u64 old_size, char* err, size_t err_size) {
    std::lock_guard<std::mutex> lock(s_usage_mutex);
    const u64 base = s_usage > old_size ? s_usage - old_size : 0;
    if (new_size > s_limit || base > s_limit - new_size) {
        say(err, err_size, limit_text_locked());
        return false;
    }
    s_usage = base + new_size;
    return true;
}

// Takes back what usage_admit counted when the file did not get its name.
void usage_undo(u64 new_size, u64 old_size) {
    std::lock_guard<std::mutex> lock(s_usage_mutex);
    s_usage = (s_usage > new_size ? s_usage - new_size : 0) + old_size;
}

}  // namespace

extern "C" {

int psx_diag_dir_set(const char* dir) {
    if (!dir || !*dir) dir = ".";
    if (std::strlen(dir) >= sizeof s_dir) return 0;
    std::snprintf(s_dir, sizeof s_dir, "%s", dir);
    return 1;
}

const char* psx_diag_dir(void) { return s_dir; }

int psx_diag_file_path(const char* name, char* out, size_t out_size, char* err, size_t err_size) {
    if (!name || !*name) {
        say(err, err_size, "no file name given");
        return 0;
    }
    if (name[0] == '/') {
        say(err, err_size, "the name must be relative to the diagnostics directory");
        return 0;
    }
    if (unsafe_components(name)) {
        say(err, err_size, "the name must not contain '..' or end in '/'");
        return 0;
    }
    const int n = std::snprintf(out, out_size, "%s/%s", s_dir, name);
    if (n < 0 || (size_t)n >= out_size) {
        say(err, err_size, "the path is too long");
        return 0;
    }
    if (passes_through_link(out, std::strlen(s_dir) + 1)) {
        say(err, err_size, "the name must not pass through a symbolic link");
        return 0;
    }
    return 1;
}

int psx_diag_file_open(PsxAtomicFile* af, const char* name, char* err, size_t err_size) {
    af->f = nullptr;
    af->tmp[0] = 0;
    char path[PSX_DIAG_PATH_MAX];
    if (!psx_diag_file_path(name, path, sizeof path, err, err_size)) return 0;
    if (psx_file_atomic_open(af, path) != 0) {
        if (err && err_size) std::snprintf(err, err_size, "cannot create %s: %s", path, std::strerror(errno));
        return 0;
    }
    return 1;
}

int psx_diag_file_publish(const char* tmp_path, const char* path, char* err, size_t err_size) {
    struct stat st;
    const u64 size = ::stat(tmp_path, &st) == 0 ? (u64)st.st_size : 0;
    const u64 old = regular_size(path);
    if (!usage_admit(size, old, err, err_size)) {
        ::unlink(tmp_path);
        return -1;
    }
    if (::rename(tmp_path, path) != 0) {
        const int e = errno;
        usage_undo(size, old);
        ::unlink(tmp_path);
        if (err && err_size) std::snprintf(err, err_size, "cannot write %s: %s", path, std::strerror(e));
        errno = e;
        return 0;
    }
    return 1;
}

int psx_diag_file_commit(PsxAtomicFile* af, char* err, size_t err_size) {
    struct stat st;
    if (!af->f || std::fflush(af->f) != 0 || ::fstat(fileno(af->f), &st) != 0) {
        const int e = af->f ? errno : EBADF;
        psx_file_atomic_abort(af);
        if (err && err_size) std::snprintf(err, err_size, "cannot write %s: %s", af->path, std::strerror(e));
        errno = e;
        return 0;
    }
    const u64 size = (u64)st.st_size, old = regular_size(af->path);
    if (!usage_admit(size, old, err, err_size)) {
        psx_file_atomic_abort(af);
        return -1;
    }
    if (psx_file_atomic_commit(af) != 0) {
        const int e = errno;
        usage_undo(size, old);
        if (err && err_size) std::snprintf(err, err_size, "cannot write %s: %s", af->path, std::strerror(e));
        errno = e;
        return 0;
    }
    return 1;
}

u64 psx_diag_usage(void) {
    std::lock_guard<std::mutex> lock(s_usage_mutex);
    return s_usage;
}

const char* psx_diag_limit_message(void) {
    std::lock_guard<std::mutex> lock(s_usage_mutex);
    return limit_text_locked();
}

void psx_diag_usage_reset_for_test(u64 limit) {
    std::lock_guard<std::mutex> lock(s_usage_mutex);
    s_limit = limit ? limit : PSX_DIAG_USAGE_LIMIT;
    s_usage = 0;
}

}  // extern "C"
