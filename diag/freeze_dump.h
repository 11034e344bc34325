/* The freeze dump: a JSON file that gathers, in one place, the counters and
 * trace tails that tell why the emulation stopped making progress. It is
 * written once per run, at the first fatal halt or crash signal, as
 * "psx_freeze_dump_<backend>_<epoch seconds>_<sequence>.json" in the working
 * directory. The dump policy decides when a progress watcher may write
 * further dumps; nothing in this build watches progress. */
#ifndef PSX_DIAG_FREEZE_DUMP_H
#define PSX_DIAG_FREEZE_DUMP_H

#include <stdio.h>

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Wedge kinds: 0 a healthy observation, 4 a fatal stop (the only kind this
 * build writes); 1, 2, 3 and 5 trigger a dump, kind 1 counted apart. */
#define FREEZE_WEDGE_HEALTHY 0
#define FREEZE_WEDGE_FATAL 4

typedef struct FreezeDumpPolicy {
    u32 dumps_ok;
    u32 dumps_failed;
    u32 suppressed;
    u32 quiet_count;
    u32 episode_kind;
    u32 pending_kind; /* 0: no dump requested */
    u32 failures[2];  /* other kinds, kind 1 */
    u32 latched[2];   /* other kinds, kind 1 */
    u32 in_episode;
} FreezeDumpPolicy;

/* The backend name of the file names (at most 31 characters; null or empty
 * is ignored). Start-up names it "psx-runtime". */
void freeze_heartbeat_start(const char* name);
/* Writes the file name; 1 when everything is given and the name fits. */
int freeze_dump_format_path(char* buf, size_t size, const char* backend, long long epoch, u32 seq);
/* Writes the dump once per run (the reason is not part of it). Safe in a
 * signal handler: static buffers and plain file descriptors only. */
void freeze_heartbeat_fatal_dump(const char* reason);

/* 1 when a dump of this kind should be written now (recorded as pending). */
int freeze_dump_policy_observe(FreezeDumpPolicy* policy, u32 kind, int busy);
/* How the pending dump went. */
void freeze_dump_policy_record_result(FreezeDumpPolicy* policy, int ok);

/* The debug server's trace members of the dump, each one JSON array with at
 * most cap entries. The traces this build does not keep write "[]". Each
 * returns 1 when the member went to the stream without an error, 0 for a
 * null file or a failed write (what the stream still buffers shows only
 * when the caller flushes or closes it). */
int debug_server_freeze_dump_wtrace_all_json(FILE* f, u32 cap);
int debug_server_freeze_dump_wtrace_json(FILE* f, u32 cap);
int debug_server_freeze_dump_sio_pc_json(FILE* f, u32 cap);
int debug_server_freeze_dump_thread_trace_json(FILE* f, u32 cap);
int debug_server_freeze_dump_restore_trace_json(FILE* f, u32 cap);
int debug_server_freeze_dump_fn_entry_json(FILE* f, u32 cap);
int debug_server_freeze_dump_frame_history_json(FILE* f, u32 cap);
int debug_server_freeze_dump_dirty_block_json(FILE* f, u32 cap);

PSX_EXTERN_C_END

#endif
