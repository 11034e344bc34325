// Files the debug commands write on a client's request (event-ring dumps,
// audio taps). A client names them; they stay inside the diagnostics
// directory (runtime/core/diag_files.h: the working directory unless set).
// Each is written under a temporary name beside it and renamed into place
// once complete, so a failed write never leaves a partial file under the
// final name.
#ifndef PSX_DIAG_FILES_CPP_H
#define PSX_DIAG_FILES_CPP_H

#include <cstddef>

#include "runtime/core/diag_files.h"

namespace psx_diag {

constexpr size_t kDiagPathMax = PSX_DIAG_PATH_MAX;

struct DiagOut {
    char final_path[kDiagPathMax];
    char temp_path[kDiagPathMax + 16];
    bool over_limit;  // set by diag_out_commit: the size limit refused the file
};

// Places a client-given name in the diagnostics directory (its path in out)
// and returns null, or returns why the name is refused.
const char* diag_place(const char* name, char* out, size_t out_size);

// Checks a client-given name (relative, not empty, no ".." component) and
// places it in the diagnostics directory. On success creates the temporary
// file (its path in out->temp_path) and returns null; otherwise returns why
// the name is refused.
const char* diag_out_begin(const char* name, DiagOut* out);
// Publishes the finished temporary file under the final name: null. When
// that fails the temporary file is removed and the reply's error comes back:
// the refusal of the dumps' size limit (runtime/core/diag_files.h) when that
// was the reason (over_limit is then set), else `failure`.
const char* diag_out_commit(DiagOut* out, const char* failure);
// Removes the temporary file.
void diag_out_abort(DiagOut* out);

}  // namespace psx_diag

#endif
