// Diagnostics files: confined to one directory and written whole or not at all.
#include "runtime/core/diag_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

int psx_diag_file_open(PsxDiagFile* df, const char* name, char* err, size_t err_size) {
    df->f = nullptr;
    df->tmp[0] = 0;
    if (!psx_diag_file_path(name, df->path, sizeof df->path, err, err_size)) return 0;
    std::snprintf(df->tmp, sizeof df->tmp, "%s.tmpXXXXXX", df->path);
    const int fd = mkstemp(df->tmp);
    if (fd < 0) {
        if (err && err_size) std::snprintf(err, err_size, "cannot create %s: %s", df->path, std::strerror(errno));
        df->tmp[0] = 0;
        return 0;
    }
    df->f = fdopen(fd, "w");
    if (!df->f) {
        if (err && err_size) std::snprintf(err, err_size, "cannot write %s: %s", df->path, std::strerror(errno));
        close(fd);
        unlink(df->tmp);
        df->tmp[0] = 0;
        return 0;
    }
    return 1;
}

int psx_diag_file_commit(PsxDiagFile* df) {
    if (!df->f) return 0;
    bool ok = std::fflush(df->f) == 0 && !std::ferror(df->f);
    ok = std::fclose(df->f) == 0 && ok;
    df->f = nullptr;
    if (ok && std::rename(df->tmp, df->path) == 0) {
        df->tmp[0] = 0;
        return 1;
    }
    unlink(df->tmp);
    df->tmp[0] = 0;
    return 0;
}

void psx_diag_file_abort(PsxDiagFile* df) {
    if (df->f) std::fclose(df->f);
    df->f = nullptr;
    if (df->tmp[0]) unlink(df->tmp);
    df->tmp[0] = 0;
}

}  // extern "C"
