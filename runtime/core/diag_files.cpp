// Diagnostics files: confined to one directory and written whole or not at all.
#include "runtime/core/diag_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

char s_dir[PSX_DIAG_PATH_MAX] = ".";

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

}  // extern "C"
