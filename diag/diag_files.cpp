// Client-named output files of the debug commands: name checks and the
// temporary-file-then-rename write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/diag_files_cpp.h"

namespace psx_diag {
namespace {

constexpr mode_t kFileMode = 0644;

// True when some component of the path is "..".
bool has_parent_step(const char* name) {
    for (const char* p = name; *p;) {
        const char* end = std::strchr(p, '/');
        const size_t n = end ? (size_t)(end - p) : std::strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.') return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

}  // namespace

const char* diag_out_begin(const char* name, DiagOut* out) {
    if (!name || !*name) return "empty file name";
    if (name[0] == '/') return "file name must be relative to the diagnostics directory";
    if (has_parent_step(name)) return "file name must not contain ..";
    if (name[std::strlen(name) - 1] == '/') return "file name names a directory";
    if (std::strlen(name) >= sizeof out->final_path) return "file name too long";
    std::snprintf(out->final_path, sizeof out->final_path, "%s", name);
    std::snprintf(out->temp_path, sizeof out->temp_path, "%s.tmpXXXXXX", name);
    const int fd = ::mkstemp(out->temp_path);
    if (fd < 0) return "cannot create the file";
    ::fchmod(fd, kFileMode);
    ::close(fd);
    return nullptr;
}

bool diag_out_commit(DiagOut* out) {
    if (::rename(out->temp_path, out->final_path) == 0) return true;
    ::unlink(out->temp_path);
    return false;
}

void diag_out_abort(DiagOut* out) { ::unlink(out->temp_path); }

}  // namespace psx_diag
