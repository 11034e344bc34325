/* Replacing a file whole, so that a crash, a kill or a full disk during the
 * write never leaves a partial file under the final name: the bytes go to a
 * new temporary file beside it, which is flushed to disk and renamed over the
 * old one, and the directory entry is flushed too. */
#ifndef PSX_FILE_WRITE_H
#define PSX_FILE_WRITE_H

#include <stddef.h>
#include <stdio.h>

#include "runtime/core/file_read.h"
#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Never replace a file that is already at the path (the call then fails with
 * EEXIST). */
#define PSX_FILE_KEEP_EXISTING 1u

/* For the user's own files, which may be links to files kept elsewhere: a
 * link at path stays a link. When it leads to a file, that file (the end
 * of the whole chain) is the one replaced, through a temporary file in its
 * own folder. When it leads nowhere, nothing is written: a line on stderr
 * names the link and its missing target, and the call fails with
 * PSX_FILE_DANGLING_LINK. */
#define PSX_FILE_FOLLOW_LINK 2u

/* Writes size bytes of data as the file at path, with the replaced file's
 * mode, else 0644. Returns 0, or -1 with errno telling why: the file at path
 * is then as it was and no temporary file remains. Temporary files of path
 * that earlier writes, killed part-way, left behind are removed first (the
 * stream form below does the same). */
int psx_file_write_atomic(const char *path, const void *data, size_t size, unsigned flags);

/* Where a link at path leads. 0 when path is not a link (or nothing is
 * there); 1 when it is a link to an existing file, whose real path (every
 * link, "." and ".." resolved) is then in out; -1 with errno otherwise:
 * PSX_FILE_DANGLING_LINK when the chain ends at a name that does not exist,
 * out then holding that name (a relative target is read from the folder of
 * the link that names it), ELOOP, ENAMETOOLONG when out is too small, ... */
int psx_file_resolve_link(const char *path, char *out, size_t cap);

/* 1 when path is a link that leads nowhere, with "PATH is a link to TARGET,
 * which does not exist" in out (cut to fit cap): the one way such a link is
 * named wherever a file the user keeps is read. 0 otherwise. */
int psx_file_dangling_link_text(const char *path, char *out, size_t cap);

/* The same for a file written piece by piece through a stdio stream. */
#define PSX_ATOMIC_PATH_MAX 1024
typedef struct PsxAtomicFile {
    FILE *f; /* the stream to write to, null when not open */
    char path[PSX_ATOMIC_PATH_MAX];
    char tmp[PSX_ATOMIC_PATH_MAX + 16];
} PsxAtomicFile;

/* Opens a new temporary file beside path: 0, or -1 with errno (nothing is
 * then open and no temporary file exists). */
int psx_file_atomic_open(PsxAtomicFile *af, const char *path);
/* The same with PSX_FILE_FOLLOW_LINK among flags (the only flag it takes):
 * af->path is then the file the link leads to. */
int psx_file_atomic_open_flags(PsxAtomicFile *af, const char *path, unsigned flags);
/* Flushes the stream to disk, gives the file the replaced file's mode (else
 * 0644) and renames it over path: 0, or -1 with errno, the file at path as
 * it was and no temporary file left (a stream with a write error fails). */
int psx_file_atomic_commit(PsxAtomicFile *af);
/* Closes and removes the temporary file. */
void psx_file_atomic_abort(PsxAtomicFile *af);

/* 1 when name (a file name without directories) has the form of this
 * writer's temporary files: "<final name>.tmp" followed by six letters or
 * digits. */
int psx_file_is_temp_name(const char *name);

/* Removes from dir the temporary files that writes killed part-way left
 * behind: entries with the temporary name form that are regular files of
 * this user (not links), unchanged for a minute and not held by a writer in
 * any process. Nothing else is touched. Returns how many were removed. */
int psx_file_remove_stale_temps(const char *dir);

/* Flushes the directory entry of a rename into the directory holding path
 * to disk. Best effort: some file systems refuse fsync on a directory, and
 * the file's data itself is already safe. */
void psx_file_sync_parent_dir(const char *path);

PSX_EXTERN_C_END

#endif
