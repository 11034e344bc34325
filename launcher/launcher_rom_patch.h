/* ROM patch formats: IPS, IPS32 and BPS, applied in memory. Every function
 * reads the source image and the patch from memory and, on success, returns
 * a new malloc'd image that the caller frees; on failure the outputs are left
 * untouched and nothing needs freeing. Nothing is printed. */
#ifndef PSX_LAUNCHER_ROM_PATCH_H
#define PSX_LAUNCHER_ROM_PATCH_H

#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* The largest image a patch may produce. IPS32 offsets reach 4 GiB and a BPS
 * header may announce any size, so both are checked against this before
 * anything is allocated; the largest cartridge images of the consoles the
 * launcher serves are well below it. */
#define ROM_PATCH_MAX_IMAGE_BYTES ((size_t)512 << 20)

/* Chooses the reader by the patch's first bytes ("PATCH" or "IPS32": IPS,
 * "BPS1": BPS; anything else goes to the IPS reader, which refuses it). A
 * refusal says why into why (may be null), for instance that the image
 * would be larger than ROM_PATCH_MAX_IMAGE_BYTES. */
bool rom_patch_apply(const u8* source, size_t source_len, const u8* patch, size_t patch_len, u8** out,
                     size_t* out_len, char* why, size_t why_size);
bool ips_apply(const u8* source, size_t source_len, const u8* patch, size_t patch_len, u8** out, size_t* out_len);
bool bps_apply(const u8* source, size_t source_len, const u8* patch, size_t patch_len, u8** out, size_t* out_len);
/* Reads one BPS number from data at *pos, never at or past limit; advances
 * *pos. False when the limit comes first or the value does not fit in 64
 * bits. */
bool bps_read_number(const u8* data, size_t limit, size_t* pos, u64* value);
/* 1 "PATCH", 2 "IPS32" (each at least 5 bytes), 3 "BPS1" (at least 4), else 0. */
int ips_detect_format(const u8* data, size_t len);

PSX_EXTERN_C_END

#endif
