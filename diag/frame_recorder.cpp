// The frame recorder (history, display ring, fingerprints), the one-frame
// access record with its RAM read watch, the dirty break and the cycle watch.
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_present_hooks.h"
#include "diag/diag_reset_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "diag/frame_recorder.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/hooks.h"
#include "runtime/gpu/gpu.h"
#include "runtime/input/sio.h"
#include "runtime/input/sio_diag.h"

namespace {

// Once per frame debug_server_record_frame stores the machine state, the picture and the running
// hashes under the current frame number, and advances that number. Between those calls, RAM reads
// and dispatch targets are checked against an armed record frame, read watch, dirty break and
// cycle watch. History and display slots are chosen by frame number modulo the ring size, so
// readers must compare the frame stored in a slot with the one they want. The history store has to
// be allocated first; without it, frames outside quiet mode are neither recorded nor counted.
constexpr int kVramW = 1024;
constexpr int kVramH = 512;
constexpr size_t kImageBytes = (size_t)DISPLAY_RING_MAX_W * DISPLAY_RING_MAX_H * sizeof(u16);
constexpr size_t kVramBytes = (size_t)kVramW * kVramH * sizeof(u16);
constexpr char kNoTracking[] = "(no tracking)";

FrameHistoryRecord* s_history = nullptr;
u64 s_history_count = 0;
u32 s_snap_addr[FRAME_SNAPSHOT_COUNT];
int s_snap_enabled[FRAME_SNAPSHOT_COUNT];

DisplayRingEntry s_display[DISPLAY_RING_SLOTS];
u8* s_display_store = nullptr;
int s_display_enabled = -1;  // -1: PSX_DISPLAY_RING not read yet

psx::DiagRing<FrameFingerprint, FRAME_FINGERPRINT_SLOTS> s_fingerprints;

i64 s_record_frame = -1;
u32 s_record_used = 0;
u32 s_record_overflow = 0;
FrameRecordEntry* s_record = nullptr;
// A half-open range of RAM offsets; equal bounds watch nothing.
u32 s_watch_lo = 0, s_watch_hi = 0;

DirtyBreak s_break;
constexpr CycleWatch kCycleWatchStart{0, 0, 0, 0, 0, 16, 0, 0xFFFFFFFFu, ~0ull, {}};
CycleWatch s_cycle = kCycleWatchStart;

// ---- Presenter hooks (installed from above) ----

int no_fbo_peek(int, int, int, int, u16*) { return 0; }
int no_count(void) { return 0; }
int no_audio_out(double*, double*, u64*, u64*, double*, int*, int*) { return 0; }
// In use until a presenter installs its table. The 0 from the read-back sends capture_display to
// the GPU's own VRAM.
const PsxDiagPresentHooks k_present_defaults = {no_fbo_peek, no_count, no_count, no_audio_out};
PsxDiagPresentHooks s_present_installed;

void fill_registers(FrameHistoryRecord& r, const CPUState* cpu) {
    std::memcpy(r.gpr, cpu->gpr, sizeof r.gpr);
    r.hi = cpu->hi;
    r.lo = cpu->lo;
    r.sr = cpu->cop0[PSX_COP0_SR];
    r.cause = cpu->cop0[PSX_COP0_CAUSE];
    r.epc = cpu->cop0[PSX_COP0_EPC];
}

void fill_snapshots(FrameHistoryRecord& r) {
    for (int i = 0; i < FRAME_SNAPSHOT_COUNT; ++i) {
        const u32 addr = s_snap_addr[i];
        r.snap_addr[i] = addr;
        // Address 0 counts as unset. The bytes are cleared but the address stays in the record.
        if (!s_snap_enabled[i] || addr == 0) {
            std::memset(r.snap[i], 0, FRAME_SNAPSHOT_BYTES);
            continue;
        }
        for (u32 b = 0; b < FRAME_SNAPSHOT_BYTES; ++b) r.snap[i][b] = psx_read_byte(addr + b);
    }
}

void record_history(const CPUState* cpu) {
    const u64 frame = psx_diag::frame_now();
    FrameHistoryRecord& r = s_history[frame % FRAME_HISTORY_SLOTS];
    std::memset(&r, 0, sizeof r);
    r.frame = (u32)frame;
    r.verify = -1;
    fill_registers(r, cpu);
    r.i_stat = psx_diag::istat_now();
    r.i_mask = psx_diag::imask_now();
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    r.disp_x = (u16)d.x;
    r.disp_y = (u16)d.y;
    r.disp_w = (u16)d.width;
    r.disp_h = (u16)d.height;
    r.disp_off = (u8)(d.disabled ? 1 : 0);
    r.pad = sio_get_pad_buttons();
    r.sio_stat = sio_peek_stat();
    r.sio_ctrl = sio_peek_ctrl();
    // This holds the frame number, not a count of dispatches.
    r.total_dispatches = frame;
    std::memcpy(r.last_func, kNoTracking, sizeof kNoTracking);
    fill_snapshots(r);
}

bool display_store_ready() {
    if (s_display_store) return true;
    // One block serves all slots, each with its picture first and the full VRAM copy (1 MiB)
    // behind it, so a single free releases everything. After a failed allocation the next frame
    // tries again.
    s_display_store = static_cast<u8*>(std::malloc(DISPLAY_RING_SLOTS * (kImageBytes + kVramBytes)));
    if (!s_display_store) return false;
    for (u32 i = 0; i < DISPLAY_RING_SLOTS; ++i) {
        u8* base = s_display_store + i * (kImageBytes + kVramBytes);
        s_display[i].image = reinterpret_cast<u16*>(base);
        s_display[i].vram = reinterpret_cast<u16*>(base + kImageBytes);
    }
    return true;
}

void capture_display(u32 frame) {
    if (s_display_enabled < 0) s_display_enabled = psx_env_on(ENV_PSX_DISPLAY_RING);
    if (!s_display_enabled || !display_store_ready()) return;
    DisplayRingEntry& e = s_display[frame % DISPLAY_RING_SLOTS];
    e.frame = frame;
    // The slot still holds an older frame's picture. Marking it invalid before the early return
    // below keeps that picture from passing as this frame's when the display is off.
    e.valid = 0;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) return;
    // Sizes are cut to what a slot can hold. Rows are then packed at the cut width: with w = 320,
    // pixel (5, 2) is at index 645.
    const int w = d.width < DISPLAY_RING_MAX_W ? d.width : DISPLAY_RING_MAX_W;
    const int h = d.height < DISPLAY_RING_MAX_H ? d.height : DISPLAY_RING_MAX_H;
    e.width = (u16)w;
    e.height = (u16)h;
    e.depth24 = (u8)(d.depth24 ? 1 : 0);
    // The renderer holds the newest pixels; an area it cannot give (or one
    // that leaves VRAM) is read from the GPU pixel by pixel.
    const bool inside = d.x >= 0 && d.y >= 0 && d.x + w <= kVramW && d.y + h <= kVramH;
    // An area at x = 800 and 320 wide would end at 1,120, past the 1,024 columns, so it skips the
    // renderer.
    if (!inside || !g_psx_diag_present_hooks->fbo_peek(d.x, d.y, w, h, e.image)) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) e.image[y * w + x] = gpu_vram_peek((u32)(d.x + x), (u32)(d.y + y));
    }
    if (!g_psx_diag_present_hooks->fbo_peek(0, 0, kVramW, kVramH, e.vram)) {
        const u16* vram = gpu_get_vram();
        if (vram) std::memcpy(e.vram, vram, kVramBytes);
        else std::memset(e.vram, 0, kVramBytes);
    }
    e.valid = 1;
}

// Copies the running hashes without restarting them, so each entry covers everything since the
// last reset. It is called after the frame count has advanced: the state kept in history as frame
// 100 has its fingerprint under 101.
void record_fingerprint(u64 frame) {
    auto [e, seq] = s_fingerprints.record();
    if (!e) return;
    *e = FrameFingerprint{(u32)frame,      g_fp_wr_hash,  g_fp_pc_hash,  g_fp_write_count, g_fp_mmio_hash,
                          g_fp_mmio_count, g_fp_sp_hash,  g_fp_sp_count, psx_diag::cycle_now()};
}

void cycle_watch_step(u32 target) {
    CycleWatch& c = s_cycle;
    // Dropping the top three bits makes the mirrored addresses equal: 0x80010000 and 0xA0010000
    // both become 0x00010000.
    const u32 p = target & 0x1FFFFFFFu;
    const u64 now = psx_diag::cycle_now();
    // The same target at an unchanged cycle is one dispatch reported twice, and must not open and
    // close a region or count as two hits.
    if (p == c.last_phys && now == c.last_cycle) return;
    c.last_phys = p;
    c.last_cycle = now;
    // With an end address, a hit holds the cycles from anchor to end: 1,000 to 1,450 gives 450.
    // Further anchors inside the region do not restart the time. If both addresses are equal,
    // dispatches alternately open and close it, so 100, 150, 200 and 260 give 50 and 60.
    if (c.end != 0) {
        if (c.in_region && p == c.end) {
            c.records[c.hits] = CycleWatchHit{c.hits, p, now - c.region_start};
            ++c.hits;
            c.in_region = 0;
            // Disarming at the limit is what keeps the next hit inside the records array, as this
            // branch has no other bounds check.
            if (c.hits >= c.max_hits) c.armed = 0;
        } else if (!c.in_region && p == c.anchor) {
            c.in_region = 1;
            c.region_start = now;
        }
        return;
    }
    if (p != c.anchor) return;
    // Without an end address, a hit holds the cycle count itself at which the anchor was reached.
    if (c.hits < c.max_hits) {
        c.records[c.hits] = CycleWatchHit{c.hits, p, now};
        ++c.hits;
        if (c.hits >= c.max_hits) c.armed = 0;
    } else {
        c.armed = 0;
    }
}

// Base 0 takes the radix from the prefix: "0x10" is 16, "010" is 8 and "10" is 10. Text without a
// number gives 0.
u32 parse_number(const char* text, char** end) { return (u32)std::strtoul(text, end, 0); }

}  // namespace

extern "C" {

const PsxDiagPresentHooks* g_psx_diag_present_hooks = &k_present_defaults;

void psx_diag_present_hooks_install(const PsxDiagPresentHooks* hooks) {
    g_psx_diag_present_hooks = static_cast<const PsxDiagPresentHooks*>(psx_hooks_install(
        &s_present_installed, hooks, &k_present_defaults, g_psx_diag_present_hooks, sizeof s_present_installed));
}

// These totals are added to elsewhere; here they are only copied into fingerprints and put back to
// their start values.
u64 g_fp_wr_hash = FRAME_FINGERPRINT_SEED;
u64 g_fp_pc_hash = FRAME_FINGERPRINT_SEED;
u64 g_fp_write_count = 0;
u64 g_fp_mmio_hash = FRAME_FINGERPRINT_SEED;
u64 g_fp_mmio_count = 0;
u64 g_fp_sp_hash = FRAME_FINGERPRINT_SEED;
u64 g_fp_sp_count = 0;

const FrameHistoryRecord* frame_history(void) { return s_history; }
// Includes frames passed in quiet mode, which leave no record, so a slot below this count may
// still hold an older frame.
u64 frame_history_count(void) { return s_history_count; }

void frame_snapshot_set(int index, u32 address, int enabled) {
    if (index < 0 || index >= FRAME_SNAPSHOT_COUNT) return;
    s_snap_addr[index] = address;
    s_snap_enabled[index] = enabled ? 1 : 0;
}

void frame_snapshot_get(int index, u32* address, int* enabled) {
    const bool ok = index >= 0 && index < FRAME_SNAPSHOT_COUNT;
    if (address) *address = ok ? s_snap_addr[index] : 0;
    if (enabled) *enabled = ok ? s_snap_enabled[index] : 0;
}

void debug_server_record_frame(void) {
    if (debug_server_fmv_quiet()) {
        // Quiet mode skips all recording but keeps the frame number moving.
        s_history_count = ++s_frame_count;
        return;
    }
    const CPUState* cpu = debug_cpu_ptr;
    if (!s_history || !cpu) return;
    // History and picture must be taken before the count advances, so that both carry the number
    // of the frame just finished.
    record_history(cpu);
    capture_display((u32)psx_diag::frame_now());
    s_history_count = ++s_frame_count;
    record_fingerprint(s_frame_count);
}

const DisplayRingEntry* display_ring_slot(u32 frame) {
    // Neither the frame number nor the valid mark is checked here; that is left to the caller.
    return s_display_store ? &s_display[frame % DISPLAY_RING_SLOTS] : nullptr;
}

u64 frame_fingerprint_total(void) { return s_fingerprints.total(); }

int frame_fingerprint_get(u64 seq, FrameFingerprint* out) {
    const FrameFingerprint* e = s_fingerprints.at(seq);
    if (!e || !out) return 0;
    *out = *e;
    return 1;
}

void frame_record_arm(i64 frame) {
    // Any negative frame disarms the record. Arming starts it over but keeps the entry buffer for
    // reuse.
    s_record_frame = frame < 0 ? -1 : frame;
    s_record_used = 0;
    s_record_overflow = 0;
}

i64 frame_record_target(void) { return s_record_frame; }
u32 frame_record_count(void) { return s_record_used; }
u32 frame_record_overflow(void) { return s_record_overflow; }

const FrameRecordEntry* frame_record_entry(u32 i) {
    return s_record && i < s_record_used ? &s_record[i] : nullptr;
}

void frame_read_watch_set(u32 lo, u32 hi) {
    s_watch_lo = lo;
    s_watch_hi = hi;
    // The flag follows the range, so an empty or reversed one switches the watch off.
    g_ram_read_watch_active = lo < hi ? 1 : 0;
}

void debug_server_trace_ram_read_watch(u32 ram_offset, u32 value) {
    if (ram_offset < s_watch_lo || ram_offset >= s_watch_hi) return;
    // The sign is tested before the cast, which would turn -1 into the largest frame number.
    if (s_record_frame < 0 || (u64)s_record_frame != psx_diag::frame_now()) return;
    // A full record keeps the frame's earliest reads and only counts the later ones.
    if (s_record_used >= FRAME_RECORD_CAPACITY) {
        ++s_record_overflow;
        return;
    }
    if (!s_record) {
        s_record = static_cast<FrameRecordEntry*>(std::calloc(FRAME_RECORD_CAPACITY, sizeof(FrameRecordEntry)));
        if (!s_record) return;
    }
    s_record[s_record_used++] = FrameRecordEntry{FRAME_RECORD_KIND_RAM_READ, ram_offset, value, 0, 0,
                                                 psx_diag::cycle_now()};
}

// Hands out the live state, so a caller's changes take effect at the next dispatch.
DirtyBreak* debug_dirty_break(void) { return &s_break; }
CycleWatch* debug_cycle_watch(void) { return &s_cycle; }

void cycle_watch_arm(u32 anchor, u32 end, u32 max_hits) {
    if (max_hits < 1) max_hits = 1;
    if (max_hits > CYCLE_WATCH_MAX_HITS) max_hits = CYCLE_WATCH_MAX_HITS;
    s_cycle.anchor = anchor & 0x1FFFFFFFu;
    // An end address of 0 after masking selects the mode without a region.
    s_cycle.end = end & 0x1FFFFFFFu;
    s_cycle.in_region = 0;
    s_cycle.region_start = 0;
    s_cycle.max_hits = max_hits;
    s_cycle.hits = 0;
    // No masked address can equal this value, so the first dispatch after arming is not dropped as
    // a repeat.
    s_cycle.last_phys = 0xFFFFFFFFu;
    s_cycle.last_cycle = ~0ull;
    s_cycle.armed = 1;
}

int debug_server_dirty_break_maybe_pause(u32 target, const CPUState* cpu) {
    // The cycle watch runs first because the break's early return would hide dispatches outside
    // its range from it.
    if (s_cycle.armed) cycle_watch_step(target);
    DirtyBreak& b = s_break;
    // The target is compared unmasked, unlike in the cycle watch, so the bounds must use the same
    // address form as the dispatches.
    if (!b.active || target < b.lo || target >= b.hi) return 0;
    // The break fires once and then has to be set again. A result of 1 tells the caller to pause.
    b.active = 0;
    ++b.hits;
    b.target = target;
    b.ra = cpu ? cpu->gpr[31] : 0;
    b.a0 = cpu ? cpu->gpr[4] : 0;
    b.a1 = cpu ? cpu->gpr[5] : 0;
    b.a2 = cpu ? cpu->gpr[6] : 0;
    b.a3 = cpu ? cpu->gpr[7] : 0;
    b.sp = cpu ? cpu->gpr[29] : 0;
    b.frame = (u32)psx_diag::frame_now();
    return 1;
}

void frame_recorder_init_from_env(void) {
    if (const char* v = psx_env_text(ENV_PSX_RECORD_FRAME); v && *v) {
        // Text without a number reads as 0 and so selects frame 0; a negative value leaves the
        // record off.
        s_record_frame = std::strtoll(v, nullptr, 0);
        s_record_used = 0;
        s_record_overflow = 0;
    }
    if (const char* v = psx_env_text(ENV_PSX_READ_WATCH); v && *v) {
        char buf[64];
        std::strncpy(buf, v, sizeof buf - 1);
        buf[sizeof buf - 1] = '\0';
        char* comma = std::strchr(buf, ',');
        if (!comma) return;
        *comma = '\0';
        // "0x1000,0x1010" watches offsets 0x1000 to 0x100F. Without a comma, or with an empty or
        // reversed range, the current watch stays.
        const u32 lo = parse_number(buf, nullptr);
        const u32 hi = parse_number(comma + 1, nullptr);
        if (lo < hi) frame_read_watch_set(lo, hi);
    }
}

void frame_recorder_allocate_stores(void) {
    if (!s_history)
        s_history = static_cast<FrameHistoryRecord*>(std::calloc(FRAME_HISTORY_SLOTS, sizeof(FrameHistoryRecord)));
    // A repeated call keeps the allocated history and its old records; only the count and the
    // snapshot settings start over.
    s_history_count = 0;
    std::memset(s_snap_addr, 0, sizeof s_snap_addr);
    std::memset(s_snap_enabled, 0, sizeof s_snap_enabled);
}

}  // extern "C"

void psx_diag::reset_frame_recorder() {
    std::free(s_history);
    s_history = nullptr;
    s_history_count = 0;
    std::memset(s_snap_addr, 0, sizeof s_snap_addr);
    std::memset(s_snap_enabled, 0, sizeof s_snap_enabled);
    std::free(s_display_store);
    s_display_store = nullptr;
    // The slots point into the block just freed, so their pointers have to go with it.
    std::memset(s_display, 0, sizeof s_display);
    s_display_enabled = -1;
    s_fingerprints.release();
    g_fp_wr_hash = g_fp_pc_hash = g_fp_mmio_hash = g_fp_sp_hash = FRAME_FINGERPRINT_SEED;
    g_fp_write_count = g_fp_mmio_count = g_fp_sp_count = 0;
    std::free(s_record);
    s_record = nullptr;
    s_record_frame = -1;
    s_record_used = 0;
    s_record_overflow = 0;
    frame_read_watch_set(0, 0);
    s_break = DirtyBreak{};
    s_cycle = kCycleWatchStart;
}
