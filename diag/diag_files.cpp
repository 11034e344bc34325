// Client-named output files of the debug commands: the name is checked and
// placed by the diagnostics directory's own rules (runtime/core/diag_files.h);
// here only the temporary file for writers that take a path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/diag_files_cpp.h"
#include "runtime/core/diag_files.h"

namespace psx_diag {
namespace {

constexpr mode_t kFileMode = 0644;

// Why the last name was refused (the emulation thread runs every command).
char s_refusal[kDiagPathMax + 96];

}  // namespace

const char* diag_place(const char* name, char* out, size_t out_size) {
    if (!psx_diag_file_path(name, out, out_size, s_refusal, sizeof s_refusal)) return s_refusal;
    return nullptr;
}

const char* diag_out_begin(const char* name, DiagOut* out) {
    out->over_limit = false;
    if (!psx_diag_file_path(name, out->final_path, sizeof out->final_path, s_refusal, sizeof s_refusal))
        return s_refusal;
    // The finished file is renamed over the name: never over a device, a
    // directory or a link.
    struct stat st;
    if (::lstat(out->final_path, &st) == 0 && !S_ISREG(st.st_mode)) return "file name names something that is not a file";
    std::snprintf(out->temp_path, sizeof out->temp_path, "%s.tmpXXXXXX", out->final_path);
    const int fd = ::mkstemp(out->temp_path);
    if (fd < 0) return "cannot create the file";
    ::fchmod(fd, kFileMode);
    ::close(fd);
    return nullptr;
}

const char* diag_out_commit(DiagOut* out, const char* failure) {
    const int published = psx_diag_file_publish(out->temp_path, out->final_path, s_refusal, sizeof s_refusal);
    out->over_limit = published < 0;
    return published == 1 ? nullptr : out->over_limit ? s_refusal : failure;
}

void diag_out_abort(DiagOut* out) { ::unlink(out->temp_path); }

}  // namespace psx_diag
