/* Files the state module writes (slot files, thumbnails, the boot capture):
 * always through a temporary file beside the target, flushed to disk and
 * renamed over it, so that a crash, a kill or a failed write never leaves a
 * broken file at the target and never destroys the file that was there.
 * Plain C state: used at the interrupt check point. */
#ifndef PSX_STATE_FILE_H
#define PSX_STATE_FILE_H

#include <stdio.h>

#include "runtime/core/file_write.h"
#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef struct StateFileTemp {
    FILE* file;          /* the temporary file, open for writing */
    PsxAtomicFile out;   /* the core writer's record behind it */
} StateFileTemp;

/* Creates a new temporary file beside path (the core's atomic writer);
 * 0 (errno set) when the path is too long or the file cannot be created. */
int state_file_temp_open(const char* path, StateFileTemp* t);
/* With ok, flushes the temporary file to disk and renames it over the
 * target (1 on success); otherwise, or when any step fails, removes it and
 * returns 0 with the target untouched. The file is closed in every case. */
int state_file_temp_commit(StateFileTemp* t, int ok);
/* Writes data as the whole file at path through a temporary file
 * (psx_file_write_atomic); 1 on success. */
int state_file_write_atomic(const char* path, const void* data, u64 length);

PSX_EXTERN_C_END

#endif
