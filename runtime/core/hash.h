/* CRC-32 (ISO-HDLC, as in zlib and PNG), SHA-1 and SHA-256 (FIPS 180-4). */
#ifndef PSX_HASH_H
#define PSX_HASH_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Continues a CRC-32 over size bytes. The register passed in and returned
 * is the raw table register: the caller applies the pre- and
 * post-inversion (start with 0xFFFFFFFF, finish with NOT). */
u32 crc32_update(u32 crc, const void* data, size_t size);

/* The CRC-32 of a buffer: NOT crc32_update(0xFFFFFFFF, data, size). */
u32 crc32_compute(const void* data, size_t size);

typedef struct PsxSha256Ctx {
    u32 h[8];
    u64 total;
    u8 block[64];
    u64 buffered;
} PsxSha256Ctx;

#define PSX_SHA256_DIGEST_SIZE 32

void psx_sha256_init(PsxSha256Ctx* ctx);
void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, size_t length);
void psx_sha256_final(PsxSha256Ctx* ctx, u8 digest_out[PSX_SHA256_DIGEST_SIZE]);
void psx_sha256_compute(const void* data, size_t length, u8 digest_out[PSX_SHA256_DIGEST_SIZE]);

/* SHA-1: identifies cartridge images and patch files (the digests that
 * patch releases publish); not for anything that needs collision safety. */
typedef struct PsxSha1Ctx {
    u32 h[5];
    u64 total;
    u8 block[64];
    u64 buffered;
} PsxSha1Ctx;

#define PSX_SHA1_DIGEST_SIZE 20

void psx_sha1_init(PsxSha1Ctx* ctx);
void psx_sha1_update(PsxSha1Ctx* ctx, const void* data, size_t length);
void psx_sha1_final(PsxSha1Ctx* ctx, u8 digest_out[PSX_SHA1_DIGEST_SIZE]);
void psx_sha1_compute(const void* data, size_t length, u8 digest_out[PSX_SHA1_DIGEST_SIZE]);

PSX_EXTERN_C_END

#endif
