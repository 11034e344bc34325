/* Files that diagnostics write on request (a census dump, a trace): they go
 * only into one diagnostics directory, under a relative name without ".."
 * components, and are written to a temporary file beside their place and
 * renamed over it when complete, so that a failed write never leaves half a
 * file under the name asked for. */
#ifndef PSX_DIAG_FILES_H
#define PSX_DIAG_FILES_H

#include <stddef.h>

#include "runtime/core/file_write.h"
#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* The diagnostics directory: the working directory (".") until set; null or
 * empty sets it back. Longer names than the path buffer are refused (0). */
int psx_diag_dir_set(const char *dir);
const char *psx_diag_dir(void);

#define PSX_DIAG_PATH_MAX PSX_ATOMIC_PATH_MAX

/* The full path of a diagnostics file: 1, or 0 with the reason in err when
 * the name is missing, empty, absolute, has a ".." component or an empty
 * last component, or does not fit. err may be null. */
int psx_diag_file_path(const char *name, char *out, size_t out_size, char *err, size_t err_size);

/* Opens the diagnostics file of this name for writing through a temporary
 * file (runtime/core/file_write.h: psx_file_atomic_commit publishes it,
 * psx_file_atomic_abort drops it): 1, or 0 with the reason in err (a refused
 * name, or the file cannot be created). */
int psx_diag_file_open(PsxAtomicFile *af, const char *name, char *err, size_t err_size);

PSX_EXTERN_C_END

#endif
