/* Files that diagnostics write on request (a census dump, a trace): they go
 * only into one diagnostics directory, under a relative name without ".."
 * components, and are written to a temporary file beside their place and
 * renamed over it when complete, so that a failed write never leaves half a
 * file under the name asked for. */
#ifndef PSX_DIAG_FILES_H
#define PSX_DIAG_FILES_H

#include <stdio.h>

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* The diagnostics directory: the working directory (".") until set; null or
 * empty sets it back. Longer names than the path buffer are refused (0). */
int psx_diag_dir_set(const char *dir);
const char *psx_diag_dir(void);

#define PSX_DIAG_PATH_MAX 1024

/* The full path of a diagnostics file: 1, or 0 with the reason in err when
 * the name is missing, empty, absolute, has a ".." component or an empty
 * last component, or does not fit. err may be null. */
int psx_diag_file_path(const char *name, char *out, size_t out_size, char *err, size_t err_size);

typedef struct PsxDiagFile {
    FILE *f;
    char path[PSX_DIAG_PATH_MAX];
    char tmp[PSX_DIAG_PATH_MAX + 16];
} PsxDiagFile;

/* Opens a temporary file for the diagnostics file of this name: 1, or 0
 * with the reason in err (a refused name, or the file cannot be created). */
int psx_diag_file_open(PsxDiagFile *df, const char *name, char *err, size_t err_size);
/* Flushes and closes the file and renames it to its name: 1, or 0 with the
 * temporary file removed and nothing at the name changed. */
int psx_diag_file_commit(PsxDiagFile *df);
/* Closes and removes the temporary file. */
void psx_diag_file_abort(PsxDiagFile *df);

PSX_EXTERN_C_END

#endif
