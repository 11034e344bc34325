/* Call memos, or data shards: memoised calls of guest functions that only
 * compute from memory. A recording notes which bytes of RAM and the
 * scratchpad the call read (with their values) and wrote (with their final
 * values), the registers it returned and the cycles it took; a later call
 * with the same key and arguments whose read bytes still hold those values
 * is replayed instead of run. Off by default (the debug server switches it
 * on); the entry and return hooks have no caller in the program. Guest
 * thread only. */
#ifndef PSX_EXEC_CALL_MEMO_H
#define PSX_EXEC_CALL_MEMO_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* The .dss cache directory becomes "<root>/<game_id>/datashards" (not
 * created); nothing when either is null. */
void ds_init(const char* cache_root, const char* game_id);
void ds_set_enabled(int on);
/* 1 when a shard was replayed and the call has returned (pc = ra); 0 when
 * the function must run (a recording may have been armed). */
int psx_datashard_enter(struct CPUState* cpu, u32 key);
/* At the function's return: finishes the recording of this call. */
void psx_datashard_ret(struct CPUState* cpu);

/* Notes of the running recording (the memory bus, the thread switcher). */
void ds_note_read(u32 address, u32 size);
void ds_note_write(u32 address, u32 size);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);
void ds_note_mmio(void);

/* The counters as JSON members (snprintf rules); returns the length needed. */
int ds_stats_json(char* buf, size_t size);

/* What a .dss file holds, as ds_read_file found it. */
typedef struct DsFileInfo {
    u32 key;
    u64 cycles;
    u32 read_ranges, write_ranges, read_bytes, write_bytes;
    u32 args[4];
    u32 regs[19]; /* r1-r15, r24, r25, hi, lo */
} DsFileInfo;
/* Reads and checks a .dss file: 1 with info filled; 0 when it cannot be
 * read or is not a well-formed shard (magic, counts that match its size,
 * ranges ascending without overlap, inside guest memory, adding up to the
 * byte counts). info may be null. */
int ds_read_file(const char* path, DsFileInfo* info);
/* The same check over bytes in memory. */
int ds_parse(const u8* data, size_t size, DsFileInfo* info);

/* Drops every shard and counter, ends a recording and disables (tests). */
void ds_reset(void);

PSX_EXTERN_C_END

#endif
