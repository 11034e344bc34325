/* Opening the files the program reads. A FIFO, a device or a directory
 * where a file is expected must neither block start-up (open() waits for a
 * FIFO's writer) nor feed a reader endless or odd bytes: the path is opened
 * without blocking, and anything fstat does not call a regular file is
 * refused before a byte is read. */
#ifndef PSX_FILE_READ_H
#define PSX_FILE_READ_H

#include <errno.h>
#include <stdio.h>

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* errno after a refusal of something that is neither a regular file nor a
 * directory (a directory gives EISDIR). */
#define PSX_FILE_NOT_REGULAR EMEDIUMTYPE

/* errno after a refusal to write through a symbolic link whose target does
 * not exist. */
#define PSX_FILE_DANGLING_LINK ENOLINK

/* The regular file at path (a link to one counts) opened for reading, in
 * blocking mode, close-on-exec: its descriptor, or -1 with errno telling
 * why (ENOENT, EACCES, EISDIR, PSX_FILE_NOT_REGULAR, ...). */
int psx_file_open_regular(const char *path);

/* The same as a binary stdio stream; null with errno on failure. */
FILE *psx_file_fopen_regular(const char *path);

/* What an errno from the file calls means, for messages: "Not a regular
 * file" for PSX_FILE_NOT_REGULAR, "The link's target does not exist" for
 * PSX_FILE_DANGLING_LINK, else strerror's text. */
const char *psx_file_error_text(int err);

PSX_EXTERN_C_END

#endif
