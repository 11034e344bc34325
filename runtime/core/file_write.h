/* Replacing a file whole, so that a crash, a kill or a full disk during the
 * write never leaves a partial file under the final name: the bytes go to a
 * new temporary file beside it, which is flushed to disk and renamed over the
 * old one, and the directory entry is flushed too. */
#ifndef PSX_FILE_WRITE_H
#define PSX_FILE_WRITE_H

#include <stddef.h>

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Never replace a file that is already at the path (the call then fails with
 * EEXIST). */
#define PSX_FILE_KEEP_EXISTING 1u

/* Writes size bytes of data as the file at path, with the replaced file's
 * mode, else 0644. Returns 0, or -1 with errno telling why: the file at path
 * is then as it was and no temporary file remains. */
int psx_file_write_atomic(const char *path, const void *data, size_t size, unsigned flags);

PSX_EXTERN_C_END

#endif
