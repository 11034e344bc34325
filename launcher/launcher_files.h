/* The launcher's small file helpers: a freshly formatted memory-card image,
 * one-shot digests (CRC-32, SHA-1, SHA-256) of a buffer, and the file
 * operations of the model (copies, whole-file reads, sidecar files). */
#ifndef PSX_LAUNCHER_FILES_H
#define PSX_LAUNCHER_FILES_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Writes a freshly formatted card image (memcard_format's layout: header
 * frame, 15 free directory entries, an empty broken-sector list, data blocks
 * of 0xFF) as a new file: through a temporary file beside it that is flushed and
 * then published under the path. Never replaces anything: when the path
 * already exists the result is -1 with errno EEXIST and the file is left
 * alone. 0 on success, -1 on any failure (errno says why). */
int tessui_memcard_format_file(const char* path);

/* CRC-32 (ISO-HDLC / IEEE 802.3) of a buffer; 0 for an empty one. */
u32 tessui_crc32_compute(const void* data, size_t length);
void tessui_sha1_compute(const void* data, size_t length, u8 out[20]);
void tessui_sha256_compute(const void* data, size_t length, u8 out[32]);
/* 40 lower-case hexadecimal digits and a terminating zero. */
void tessui_sha1_hex(const u8 digest[20], char out[41]);

/* Copies a file in 8,192-byte chunks into a new temporary file beside the
 * destination, renamed over it once whole; 1 on success, 0 when a file
 * cannot be opened or a read or write falls short (the destination is then
 * as it was). */
int lm_copy_file(const char* source, const char* destination);
/* Reads a whole file into a new malloc'd buffer (one byte for an empty
 * file) and its size; null on failure. The caller frees the buffer. */
u8* lm_read_whole_file(const char* path, size_t* size);
/* The final extension of the last path component including its dot when it
 * is shorter than 13 characters, else ".rom". Points into path or to a
 * constant. */
const char* lm_path_extension(const char* path);
/* The path with ".msu1" inserted before its extension, into out (600 bytes
 * are enough for any 512-byte path). */
void lm_msu1_target_path(const char* path, char* out, size_t out_size);
/* Writes content plus "\n" as the file dir/name (name alone when dir is
 * empty; no '/' added when dir ends in one), through a temporary file renamed
 * over the old one; empty content removes the file. Without a name, or for a
 * path of 1,100 bytes or more, nothing happens. 1 when the file now holds
 * what was asked (or nothing was to be done), 0 when writing or removing
 * failed; the failure is printed to standard error. */
int lm_write_sidecar_in_dir(const char* dir, const char* name, const char* content);
/* The directory of the running executable (from /proc/self/exe) into out;
 * 0 when it cannot be read or does not fit. */
int lm_executable_dir(char* out, size_t out_size);

PSX_EXTERN_C_END

#endif
