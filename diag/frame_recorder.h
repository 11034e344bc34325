/* The debug server's own recorders, which its commands read: the per-frame
 * history with RAM snapshots, the ring of captured display images, the ring
 * of per-frame fingerprints, the access record of one chosen frame with its
 * RAM read watch, the one-shot break on interpreter entry into an address
 * range, the cycle watch between two addresses, the 1 ms phase sampler and
 * the table of guest addresses to probe.
 *
 * Every store is allocated when the server starts or its command first arms
 * it; a run that never starts the server pays nothing for them. */
#ifndef PSX_DIAG_FRAME_RECORDER_H
#define PSX_DIAG_FRAME_RECORDER_H

#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* ---- Frame history ---------------------------------------------------- */

#define FRAME_HISTORY_SLOTS 36000u
#define FRAME_SNAPSHOT_COUNT 4
#define FRAME_SNAPSHOT_BYTES 128

typedef struct FrameHistoryRecord {
    u32 frame;      /* low 32 bits of the frame counter when recorded */
    i32 verify;     /* -1: not checked */
    i32 diff_count; /* 0 */
    u32 gpr[32];
    u32 hi, lo, sr, cause, epc;
    u32 i_stat, i_mask;
    u16 disp_x, disp_y, disp_w, disp_h;
    u8 disp_off;
    u16 pad, sio_stat, sio_ctrl;
    u32 dispatch_count;   /* 0 */
    u64 total_dispatches; /* the frame counter */
    u8 reserved0[32];
    char last_func[32];
    u32 snap_addr[FRAME_SNAPSHOT_COUNT];
    u8 snap[FRAME_SNAPSHOT_COUNT][FRAME_SNAPSHOT_BYTES];
    u8 reserved1[128];
} FrameHistoryRecord;

/* The history (FRAME_HISTORY_SLOTS records, slot = frame mod slots), null
 * until the server starts; the count is the frame counter after the last
 * recorded frame. */
const FrameHistoryRecord* frame_history(void);
u64 frame_history_count(void);
/* The four RAM snapshot addresses the recorder copies 128 bytes from. */
void frame_snapshot_set(int index, u32 address, int enabled);

/* Records the current frame (registers, interrupts, display, pads, the RAM
 * snapshots, the display image) and advances s_frame_count. With the
 * FMV-quiet flag set it only advances the counter; without the history or a
 * registered CPU record it does nothing at all. */
void debug_server_record_frame(void);

/* ---- Display ring ----------------------------------------------------- */

#define DISPLAY_RING_SLOTS 64u
#define DISPLAY_RING_MAX_W 640
#define DISPLAY_RING_MAX_H 256

typedef struct DisplayRingEntry {
    u32 frame;
    u16 width;  /* at most 640 */
    u16 height; /* at most 256 */
    u8 depth24;
    u8 valid;
    u16* image; /* width x height VRAM pixels, row by row */
    u16* vram;  /* a copy of the whole 1024 x 512 VRAM */
} DisplayRingEntry;

/* Slot (frame mod 64), or null while the image store does not exist. */
const DisplayRingEntry* display_ring_slot(u32 frame);

/* ---- Frame fingerprints ----------------------------------------------- */

#define FRAME_FINGERPRINT_SLOTS 32768u
#define FRAME_FINGERPRINT_SEED 0x14650FB0739D0383ull

typedef struct FrameFingerprint {
    u32 frame; /* the frame counter after the advance */
    u64 wr_hash, pc_hash, write_count, mmio_hash, mmio_count, sp_hash, sp_count;
    u64 cycle;
} FrameFingerprint;

/* Running hashes and counts a tracing build would fold values into. */
extern u64 g_fp_wr_hash, g_fp_pc_hash, g_fp_write_count, g_fp_mmio_hash, g_fp_mmio_count, g_fp_sp_hash,
    g_fp_sp_count;

u64 frame_fingerprint_total(void);
/* The entry of sequence number seq, or 0 when it is not held. */
int frame_fingerprint_get(u64 seq, FrameFingerprint* out);

/* ---- Frame access record and RAM read watch --------------------------- */

#define FRAME_RECORD_CAPACITY 400000u
#define FRAME_RECORD_KIND_RAM_READ 4

typedef struct FrameRecordEntry {
    u8 kind;
    u32 addr;
    u32 val;
    u32 pc;
    u32 ra;
    u64 cycle;
} FrameRecordEntry;

/* Arms the record for one frame (negative: none) and empties it. */
void frame_record_arm(i64 frame);
i64 frame_record_target(void);
u32 frame_record_count(void);
u32 frame_record_overflow(void);
/* Entry i of the recording, or null past its end. */
const FrameRecordEntry* frame_record_entry(u32 i);
/* Sets the RAM read watch to [lo, hi) (RAM offsets) and switches the bus's
 * read watch on when lo < hi. */
void frame_read_watch_set(u32 lo, u32 hi);

/* The bus's hook while the read watch is on: a word read from RAM. */
void debug_server_trace_ram_read_watch(u32 ram_offset, u32 value);

/* ---- Dirty break and cycle watch -------------------------------------- */

typedef struct DirtyBreak {
    int active;
    u32 lo, hi; /* guest addresses, compared unmasked */
    u64 hits;
    u32 target, ra, a0, a1, a2, a3, sp, frame; /* what the last hit saw */
} DirtyBreak;

#define CYCLE_WATCH_MAX_HITS 1024u

typedef struct CycleWatchHit {
    u32 index;
    u32 phys;
    u64 cycles;
} CycleWatchHit;

typedef struct CycleWatch {
    int armed;
    u32 anchor;    /* physical address */
    u32 end;       /* physical address; 0 = single-anchor mode */
    u8 in_region;
    u64 region_start;
    u32 max_hits; /* 1..1024 */
    u32 hits;
    u32 last_phys;
    u64 last_cycle;
    CycleWatchHit records[CYCLE_WATCH_MAX_HITS];
} CycleWatch;

DirtyBreak* debug_dirty_break(void);
CycleWatch* debug_cycle_watch(void);
/* Arms the cycle watch: anchor and end (0: single anchor) as guest
 * addresses, at most max_hits records (clamped to 1..1024). */
void cycle_watch_arm(u32 anchor, u32 end, u32 max_hits);

/* One interpreter block entry: a cycle-watch step, then the dirty-break
 * test; 1 when the break fired (the caller is to pause). cpu may be null. */
int debug_server_dirty_break_maybe_pause(u32 target, const CPUState* cpu);

/* ---- Phase sampler ---------------------------------------------------- */

#define PHASE_BUCKETS 64u
#define PHASE_HOT_SLOTS 4096u
#define PHASE_HOT_PROBES 16u

typedef struct PhaseBucket {
    u64 second;
    u32 total, interp, native, compiled, gpu, exc;
} PhaseBucket;

typedef struct PhaseHotTable {
    u32 addr[PHASE_HOT_SLOTS]; /* 0 = empty */
    u64 count[PHASE_HOT_SLOTS];
    u64 drops;
} PhaseHotTable;

typedef struct PhaseSampler {
    PhaseBucket buckets[PHASE_BUCKETS];
    u64 samples_total, interp_total, native_total, compiled_total;
    PhaseHotTable native_hot, compiled_hot;
} PhaseSampler;

/* The sampler's record, null until the sampler first runs. */
const PhaseSampler* phase_sampler(void);
/* Starts the 1 ms sampling thread (once; it never stops). */
void phase_sampler_start(void);
/* One sample taken at monotonic millisecond now_ms: the execution phase
 * (psx_exec_phase), the in-exception flag and the addresses running natively
 * (overlay) and as generated code. The thread calls it every millisecond. */
void phase_sampler_sample(u64 now_ms, u32 phase, int in_exception, u32 native_addr, u32 compiled_addr);
/* Counts one address in a hot table (address 0 ignored). */
void phot_add_to(u32* addrs, u64* counts, u64* drops, u32 address);

/* ---- PC probe table --------------------------------------------------- */

#define PC_PROBE_SLOTS 16

typedef struct PcProbeSlot {
    u32 pc; /* guest physical address */
    u64 count;
    u32 t0_zero, t0_nonzero;
    u32 last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index;
    u32 last_frame;
} PcProbeSlot;

typedef struct PcProbeTable {
    PcProbeSlot slots[PC_PROBE_SLOTS];
    int count;
    int armed;
    u32 sample_max; /* 1..64 */
} PcProbeTable;

PcProbeTable* pc_probe_table(void);
/* Empties the table: 16 slots zeroed, count 0, not armed. */
void pc_probe_clear(void);
/* Adds one address, masked to 29 bits; 0, duplicates and a seventeenth
 * address are ignored. */
void pc_probe_add(u32 address);
/* Adds the addresses of a list separated by commas, blanks, tabs and line
 * feeds, each read with strtoul base 0. */
void pc_probe_parse_list(const char* text);
/* The fixed lists of the intro probes. */
void pc_probe_arm_tolv_intro_defaults(void);
void pc_probe_arm_tolv_intro_ot_defaults(void);
void pc_probe_arm_tolv_intro_wood_defaults(void);
void pc_probe_arm_tolv_intro_depth_defaults(void);
void pc_probe_arm_tolv_intro_wood_dl_defaults(void);
/* The preset of an intro-probe number: 2..5 their lists, any other the
 * default list. */
void pc_probe_apply_preset(long which);

/* ---- Server start ----------------------------------------------------- */

/* PSX_RECORD_FRAME and PSX_READ_WATCH. */
void frame_recorder_init_from_env(void);
/* PSX_TOLV_INTRO_PROBE and PSX_PC_PROBE. */
void pc_probe_init_from_env(void);
/* Allocates the frame history and clears the snapshot addresses. */
void frame_recorder_allocate_stores(void);

PSX_EXTERN_C_END

#endif
