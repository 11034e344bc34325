/* What the runtime and the libraries of the overlay cache agree on: where the
 * cache lives, the ".ranges" manifest beside each library and its records,
 * and the checksum a function's guest code must have. */
#ifndef PSX_OVERLAY_CACHE_H
#define PSX_OVERLAY_CACHE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define OVERLAY_MAX_RANGES 16
#define OVERLAY_CACHE_FLAVOR 0u
#define OVERLAY_RAM_BYTES 0x200000u
/* Text that marks a library as a BIOS-resident shard in its ".resident" file. */
#define OVERLAY_RESIDENT_MARK "quorvane bios resident shard v1"

/* Provenance of a manifest: none, hosted-v1, orphan-v1, unknown or repeated. */
#define OVERLAY_PROVENANCE_NONE 0
#define OVERLAY_PROVENANCE_HOSTED 1
#define OVERLAY_PROVENANCE_ORPHAN 2
#define OVERLAY_PROVENANCE_BAD (-1)

/* One "F" record and its "R" ranges; the entry is stored as a KSEG0 address,
 * range starts as written. */
typedef struct OverlayManifestFunc {
    u32 entry;
    u32 checksum;
    i32 valid;
    u32 range_start[OVERLAY_MAX_RANGES];
    u32 range_len[OVERLAY_MAX_RANGES];
    i32 range_count;
} OverlayManifestFunc;

typedef struct OverlayManifest {
    OverlayManifestFunc* funcs; /* malloc'ed; overlay_manifest_free releases it */
    i32 count;
    i32 capacity;
    u64 pair_id;
    i32 has_pair;
    i32 provenance;
} OverlayManifest;

/* The platform tag, "linux-x64". */
const char* overlay_loader_arch_abi(void);
/* The cache tag "cg%d_%08x_gc%08x_f%u" of this runtime for a configuration
 * hash; returns snprintf's count. */
int overlay_cache_tag(u32 config_hash, char* out, size_t size);
/* The cache directory of one tier ("gcc" or "tcc") under root and game id. */
int overlay_cache_dir(const char* root, const char* game_id, const char* tier, u32 config_hash,
                      char* out, size_t size);

/* Parses manifest text; 1 when accepted (out then owns its records), 0 when
 * invalid (out is left empty). */
int overlay_manifest_parse_text(const char* text, size_t length, OverlayManifest* out);
/* The same for a file; 0 when it cannot be read. */
int overlay_manifest_parse_file(const char* path, OverlayManifest* out);
void overlay_manifest_free(OverlayManifest* m);

/* 1 when the record holds the strict form a function needs before it is
 * registered: 1-16 ranges, entry and starts word-aligned KSEG0 RAM addresses,
 * lengths multiples of 4 and at least 4, inside RAM, no two ranges
 * overlapping, the entry word inside a range. *overlap is set (when given)
 * when the only fault is two overlapping ranges. */
int overlay_manifest_func_strict(const OverlayManifestFunc* f, int* overlap);

/* The CRC-32 of the function's ranges in ram (2 MiB), in manifest order. */
u32 overlay_function_checksum(const u8* ram, const OverlayManifestFunc* f);
/* 1 when no word of the ranges is an unsupported branch form and every jump
 * or branch keeps its delay slot, a plain instruction, inside the ranges. */
int overlay_delay_slot_rule(const u8* ram, const OverlayManifestFunc* f);
/* The code check: ranges in RAM, checksum equal, delay-slot rule. */
int overlay_code_check(const u8* ram, const OverlayManifestFunc* f);

PSX_EXTERN_C_END

#endif
