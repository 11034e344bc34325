/* Placeholder until runtime/core/hash.h lands: the CRC-32 and SHA-256 helpers
 * the disc code uses. */
#ifndef PSX_CORE_PLACEHOLDER_DISC_H
#define PSX_CORE_PLACEHOLDER_DISC_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Reflected CRC-32 (0xEDB88320) table update without initial or final
 * inversion: start from 0xFFFFFFFF and invert the result. */
u32 crc32_update(u32 crc, const u8* data, size_t len);
/* Standard CRC-32 of the bytes. */
u32 crc32_compute(const void* data, size_t len);
/* SHA-256 digest of the bytes into out[32]. */
void psx_sha256_compute(const u8* data, size_t len, u8* out);

PSX_EXTERN_C_END

#endif
