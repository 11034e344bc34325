/* Machine snapshot container: the whole emulated console (CPU record, RAM,
 * scratchpad, interrupt controller, root counters, cycle count, GPU and
 * VRAM, SPU and its RAM, CD-ROM, DMA, serial port, MDEC, instruction-cache
 * tags, code-modification bitmap) as one little-endian byte stream of a
 * 36-byte header and numbered sections. Written to a file (save states), to
 * a buffer (tools), or raw to a buffer (rewind, self-check); applied back
 * from a buffer or a file. Guest (main) thread only, at the interrupt check
 * point or at game-start detection. Implemented in snapshot_container.cpp. */
#ifndef PSX_BOOT_STATE_H
#define PSX_BOOT_STATE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

#define BOOT_STATE_MAGIC 0x50535842u /* "BXSP" */
#define BOOT_STATE_VERSION 5u
#define BOOT_STATE_ABI_TAG 21
#define BOOT_STATE_CODEGEN_VERSION 10u
#define BOOT_STATE_SECTION_COUNT 16u
#define BOOT_STATE_HEADER_BYTES 36u
#define BOOT_STATE_SECTION_HEADER_BYTES 16u
#define BOOT_STATE_MAX_BYTES 67108864ull /* 64 MiB: container, section and inflated length bound */

typedef struct BootStateHeader {
    u32 magic;
    u32 version;
    u32 bios_checksum;
    u32 entry_pc;
    u32 codegen_hash;
    u32 abi_tag;
    u32 codegen_version;
    u32 section_count;
    u32 reserved;
} BootStateHeader;

typedef struct BootStateSectionHeader {
    u32 id;
    u32 flags; /* 0 stored, 1 zlib (u32 length + stream) */
    u64 length;
} BootStateSectionHeader;

typedef enum BootStateSectionId {
    BOOT_STATE_SECTION_CPU = 1,
    BOOT_STATE_SECTION_RAM = 2,
    BOOT_STATE_SECTION_SCRATCHPAD = 3,
    BOOT_STATE_SECTION_IRQ = 4,
    BOOT_STATE_SECTION_TIMERS = 5,
    BOOT_STATE_SECTION_CYCLES = 6,
    BOOT_STATE_SECTION_GPU = 7,
    BOOT_STATE_SECTION_VRAM = 8,
    BOOT_STATE_SECTION_SPU = 9,
    BOOT_STATE_SECTION_SPU_RAM = 10,
    BOOT_STATE_SECTION_CDROM = 11,
    BOOT_STATE_SECTION_DMA = 12,
    BOOT_STATE_SECTION_SIO = 13,
    BOOT_STATE_SECTION_DIRTY_RAM = 14,
    BOOT_STATE_SECTION_MDEC = 15,
    BOOT_STATE_SECTION_ICACHE = 16
} BootStateSectionId;

/* This build's identity of its generated code (the header's codegen hash). */
u32 boot_state_codegen_hash(void);

/* Writes a compressed container to path: through a temporary file in the
 * same directory, flushed to disk and renamed over path, so that a failed or
 * interrupted write leaves any earlier file at path as it was. 1 on success. */
int boot_state_save(const struct CPUState* cpu, u32 bios_checksum, u32 entry_pc, const char* path);
/* A compressed container in a new buffer (released with free). 1 with both
 * outputs set, else 0 with a null buffer and length 0. */
int boot_state_save_buffer(const struct CPUState* cpu, u32 bios_checksum, u32 entry_pc, u8** out,
                           u64* out_length);
/* The same without compression (every section stored). */
int boot_state_save_buffer_raw(const struct CPUState* cpu, u32 bios_checksum, u32 entry_pc, u8** out,
                               u64* out_length);
/* 1 when the length is in range and every header field passes; the reasons
 * of a refusal go to reason (optional), joined by commas. */
int boot_state_check_buffer(const void* buffer, u64 length, u32 bios_checksum, u32 entry_pc, char* reason,
                            u64 reason_size);
/* The checks of a load that read nothing of the machine (header, section
 * layout and lengths, inflation, the required sections, the CPU section),
 * without applying anything: 1 when a load would go on to the devices. */
int boot_state_parse_check(const void* buffer, u64 length, u32 bios_checksum, u32 entry_pc);
/* Checks and applies a container; 1 when the whole machine (devices and
 * *cpu) was restored. A refused container (header, section layout, lengths,
 * inflation, a device that refuses its block, a missing required section)
 * leaves the machine and *cpu exactly as they were. */
int boot_state_load_buffer(const void* buffer, u64 length, u32 bios_checksum, u32 entry_pc, struct CPUState* cpu);
/* Reads the whole file and applies it. */
int boot_state_load(const char* path, u32 bios_checksum, u32 entry_pc, struct CPUState* cpu);

/* Whether the guest can be resumed at a loaded pc (non-zero when it can). */
typedef int (*BootStateResumeCheck)(u32 pc);

typedef enum BootStateLoadResult {
    BOOT_STATE_LOAD_REFUSED = 0,    /* the container was refused; nothing changed */
    BOOT_STATE_LOAD_APPLIED = 1,    /* the whole machine and *cpu were restored */
    BOOT_STATE_LOAD_BAD_RESUME = 2  /* a sound container whose pc fails the check; nothing changed */
} BootStateLoadResult;

/* boot_state_load_buffer for a load that goes on to resume the guest: the
 * saved pc is put to resumable (null: any pc) after the container has been
 * parsed and before anything is applied. *resume_pc (optional) receives the
 * saved pc once the container has parsed, else 0. */
BootStateLoadResult boot_state_load_buffer_resuming(const void* buffer, u64 length, u32 bios_checksum, u32 entry_pc,
                                                    struct CPUState* cpu, BootStateResumeCheck resumable,
                                                    u32* resume_pc);
/* The same for a file, read whole as boot_state_load reads it. */
BootStateLoadResult boot_state_load_resuming(const char* path, u32 bios_checksum, u32 entry_pc, struct CPUState* cpu,
                                             BootStateResumeCheck resumable, u32* resume_pc);

/* One-shot capture at game start: arms it (path cut to 511 characters). */
void boot_state_set_capture(const char* path, u32 bios_checksum, u32 entry_pc);
/* When a capture is armed, writes it once and disarms; called when the game
 * starts. */
void boot_state_trigger_capture(struct CPUState* cpu);

/* VRAM mirror of raw snapshots (diagnostics). */
void boot_state_vram_mirror_reset(void);
u32 boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);

PSX_EXTERN_C_END

#endif
