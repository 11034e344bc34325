/* The two small layers under the overlay loader: the choice of the overlay
 * compiler tier (back end) and the host library layer, the only code that
 * lists cache directories, opens shared libraries and resolves paths. */
#ifndef PSX_OVERLAY_HOST_H
#define PSX_OVERLAY_HOST_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Back-end codes. */
#define OVERLAY_BACKEND_NONE 0u
#define OVERLAY_BACKEND_GCC 1u
#define OVERLAY_BACKEND_AUTO 2u
#define OVERLAY_BACKEND_TCC 3u
#define OVERLAY_BACKEND_AUTO_NO_GCC 4u

/* The effective back end (1 gcc or 3 tcc) for the game's wish, a gcc
 * toolchain's availability and PSX_OVERLAY_BACKEND; it becomes the active one. */
u32 overlay_backend_resolve(const char* wanted, int gcc_available);
u32 overlay_backend_active(void);
/* "gcc", "auto", "tcc", "auto-no-gcc" for 1-4, "auto" for anything else. */
const char* overlay_backend_name(u32 code);

/* One cache library found by a directory listing. */
typedef struct OverlayDirEntry {
    char name[40];
    char path[768];
    u32 region;
    u32 checksum;
    i64 mtime;
} OverlayDirEntry;

/* Nonzero stops the listing. */
typedef int (*OverlayDirCallback)(const OverlayDirEntry* entry, void* context);

/* Lists the library files of a directory (regular files, links followed);
 * returns how many were seen (0 when it cannot be opened). */
int psx_overlay_posix_scan_cache_dir(const char* dir, OverlayDirCallback cb, void* context);
/* 1 when a directory of the platform directory whose name starts with "cg"
 * and is not expected_tag holds a library file; its name goes to out. */
int psx_overlay_posix_find_other_cache_tag(const char* platform_dir, const char* expected_tag,
                                           char* out, size_t out_size);
/* dlopen with immediate binding, without any check (the checked opening
 * below uses it); on failure the loader's error text (or "unknown dlopen
 * error") is copied into error. */
void* psx_overlay_posix_library_open(const char* path, char* error, size_t error_size);
void* psx_overlay_posix_library_symbol(void* handle, const char* name);
/* The address of "func_%08X" for a KSEG0 entry. */
void* psx_overlay_posix_library_entry(void* handle, u32 entry);
int psx_overlay_posix_library_close(void* handle);
/* 1 with the canonical absolute path of an existing path, else 0. */
int overlay_path_canonicalize(const char* path, char* out, size_t out_size);
/* 1 for a cache library file name (XXXXXXXX_YYYYYYYY[_ZZZZZZZZ].so). */
int psx_overlay_cache_name_parse(const char* name, u32* region, u32* checksum);

/* Opens the library file at path, which must lie below the cache root, and
 * checks what was opened: a regular file of the user running the program,
 * not writable by group or others, in a directory of that user not writable
 * by group or others; every directory from the cache root down belongs to
 * that user (or the system) and is writable by nobody else unless it has
 * the sticky bit. No link is followed below the root. The open descriptor,
 * or -1 with why naming the problem. */
int psx_overlay_posix_library_check_open(const char* root, const char* path, char* why, size_t why_size);
/* Loads the library behind a descriptor from the check above (through
 * /proc/self/fd), so that what is loaded is the file that was checked. The
 * descriptor belongs to the handle from then on (closed with the library;
 * on failure at once). Null with the loader's error text on failure. */
void* psx_overlay_posix_library_open_fd(int fd, char* error, size_t error_size);

PSX_EXTERN_C_END

#endif
