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
 * last component, does not fit, or passes through a symbolic link that
 * already exists under the diagnostics directory (any component, the last
 * one included, since a link may lead anywhere). err may be null. */
int psx_diag_file_path(const char *name, char *out, size_t out_size, char *err, size_t err_size);

/* Opens the diagnostics file of this name for writing through a temporary
 * file (runtime/core/file_write.h); psx_diag_file_commit publishes it,
 * psx_file_atomic_abort drops it: 1, or 0 with the reason in err (a refused
 * name, or the file cannot be created). */
int psx_diag_file_open(PsxAtomicFile *af, const char *name, char *err, size_t err_size);

/* What the files published here (the dumps) may take in the diagnostics
 * directory in all during one run. A dump counts its size less that of the
 * file it replaces, so writing the same name again does not add up. */
#define PSX_DIAG_USAGE_LIMIT (256ull << 20)

/* Publishes a finished temporary file under its final path when the dumps
 * then stay within the limit: 1. Otherwise the temporary file is removed and
 * the reason goes to err (may be null): -1 when the limit refused the file,
 * 0 when the rename failed. */
int psx_diag_file_publish(const char *tmp_path, const char *path, char *err, size_t err_size);

/* psx_file_atomic_commit for a file opened with psx_diag_file_open, within
 * the same limit: 1, -1 refused by the limit, 0 write failure (errno set);
 * the temporary file is gone unless it was published. */
int psx_diag_file_commit(PsxAtomicFile *af, char *err, size_t err_size);

/* Bytes the dumps of this run take now, and the refusal text of the limit. */
u64 psx_diag_usage(void);
const char *psx_diag_limit_message(void);
/* Sets another limit (0: back to PSX_DIAG_USAGE_LIMIT) and forgets the
 * usage counted so far. For tests. */
void psx_diag_usage_reset_for_test(u64 limit);

PSX_EXTERN_C_END

#endif
