// The GPU's diagnostic records: counters, the GP0 packet ring, upload and
// read histories and the shaded-quad capture.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/precision/gte_precision.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/precision/pgxp.h"
#include "runtime/core/run_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal_cpp.h"
#include "runtime/gpu/sw_backend_cpp.h"
#include "runtime/gpu/ws_census_cpp.h"
#include "runtime/gpu/ws_hooks_cpp.h"

// Records what the GPU core did so that it can be queried later, without affecting drawing. The
// core pushes data in through the diag_ functions, and the gpu_ functions read it back. Packets go
// to a large ring that records only while armed; uploads and reads go to fixed histories that keep
// the earliest entries and then stop. A history record is opened first, then receives words
// through a shared target pointer until it is closed. Opening copies the current transfer
// rectangle, so those variables must be set beforehand.
static_assert(sizeof(GpuGp0RingEntry) == 104, "ring entry layout");
static_assert(sizeof(GpuShadedQuadRecord) == 48, "capture record layout");

extern "C" {
u16 gp0_ot_rank = 0xFFFF; // the live ordering-table rank, 0xFFFF outside a linked list
// Updated only when a recorded packet has opcode 0x80, so it stays unchanged while the ring is
// disarmed.
u32 g_gp0_last_copy_sp = 0;
}

using namespace psxgpu;

namespace {

constexpr int kA0Capacity = 128;
constexpr int kC0Capacity = 32;
constexpr u32 kSqCapacity = 32;
// Must remain a power of two, because kRamBytes - 1 is used as an address mask.
constexpr u32 kRamBytes = 0x200000;
constexpr u32 kCopyOpcode = 0x80;
// Half-open range of values accepted as code addresses when the guest stack is searched.
constexpr u32 kStackScanLo = 0x80010000u;
constexpr u32 kStackScanHi = 0x80120000u;

// One upload: fw keeps the first four data words, while words counts all that arrived and may be
// far larger.
struct A0Record {
    u16 x, y, w, h;
    u32 fw[4];
    u32 words;
    u32 func;
    u32 sp, ra, s1, s2, a0, a1;
    u32 frame;
    u32 stk[10];
};
static_assert(sizeof(A0Record) == 100, "upload record layout");

struct C0Record {
    u16 x, y, w, h;
    u32 func, sp, s1;
    u32 fw[4];
    u32 reads;
};
static_assert(sizeof(C0Record) == 40, "read record layout");

psx::DiagRing<GpuGp0RingEntry, GPU_GP0_RING_CAPACITY> gp0_ring;  // about 104 MiB, taken when armed
bool gp0_ring_on = false;

A0Record a0_history[kA0Capacity];
int a0_history_count = 0;
// Points into a0_history while a recorded upload is open, and is null otherwise, which makes
// diag_a0_word ignore its input.
A0Record* a0_target = nullptr;
C0Record c0_history_fwd[kC0Capacity];
int c0_history_count_fwd = 0;
C0Record* c0_target = nullptr;

GpuShadedQuadRecord sq_cap_buf[kSqCapacity];
u32 sq_cap_count = 0;
int sq_cap_armed = 0;

// The mask folds the mirrored segments onto one RAM image and aligns down: 0x80010006 reads offset
// 0x10004. An address outside RAM is folded in as well, so callers check the range first.
u32 ram_word(const u8* ram, u32 addr) {
    u32 v;
    std::memcpy(&v, ram + (addr & (kRamBytes - 1) & ~3u), 4);
    return v;
}

// Recognises the two MIPS linking jumps: primary opcode 3 (JAL), and opcode 0 with function 9
// (JALR).
bool is_call(u32 insn) {
    const u32 op = insn >> 26;
    return op == 3 || (op == 0 && (insn & 0x3F) == 9);
}

// Guesses the call chain behind a copy packet by searching the guest stack for return addresses,
// nearest first, up to the six that bld holds.
void scan_copy_stack(GpuGp0RingEntry& e) {
    const u8* ram = memory_get_ram_ptr();
    if (!ram) return;
    const u32 sp = debug_guest_sp();
    g_gp0_last_copy_sp = sp;
    e.csp = sp;
    // Rejects a stack pointer with any of bits 23 to 28 set, such as the scratchpad at 0x1F800000,
    // which masking would wrongly fold into main RAM. The raw value is already stored in csp by
    // then.
    if (sp & 0x1F800000u) return;
    const u32 off = sp & (kRamBytes - 1) & ~3u;
    int found = 0;
    for (u32 i = 0; i < 255 && off + 4 * i < kRamBytes && found < 6; i++) {
        const u32 v = ram_word(ram, off + 4 * i);
        // A MIPS call returns past its delay slot, so the call sits 8 bytes before the return
        // address: a call at 0x80012340 leaves 0x80012348 on the stack.
        if (v >= kStackScanLo && v < kStackScanHi && (v & 3) == 0 && is_call(ram_word(ram, v - 8)))
            e.bld[found++] = v;
    }
    if (found) return;
    // Second, looser pass, used only when no word had a call before it. The entry does not say
    // which pass filled bld, so treat its values as candidates.
    for (u32 i = 0; i < 256 && off + 4 * i < kRamBytes && found < 6; i++) {
        const u32 v = ram_word(ram, off + 4 * i);
        if (v >= kStackScanLo && v < kStackScanHi && (v & 3) == 0) e.bld[found++] = v;
    }
}

}  // namespace

namespace psxgpu {

void diag_record_packet(const u32* words, int n) {
    if (!gp0_ring_on) return;
    auto [slot, seq] = gp0_ring.record();
    // No slot means the ring has no memory; the packet is dropped.
    if (!slot) return;
    GpuGp0RingEntry& e = *slot;
    // Slots are reused once the ring wraps, and unused w and bld elements must read as zero rather
    // than show an older packet.
    std::memset(&e, 0, sizeof e);
    e.frame = (u32)s_frame_count;
    e.seq = (u32)seq;
    e.src = (u32)gp0_cmd_source_addr;
    e.pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.ra = debug_guest_ra();
    e.op = (u8)(words[0] >> 24);
    // Clamped to fit a byte: a 300-word packet is stored as 255. At most 12 words are kept, so n
    // can exceed what w holds.
    e.n = (u8)(n < 1 ? 1 : n > 255 ? 255 : n);
    e.ot = gp0_ot_rank;
    const int keep = e.n < GPU_GP0_RING_MAX_WORDS ? e.n : GPU_GP0_RING_MAX_WORDS;
    for (int i = 0; i < keep; i++) e.w[i] = words[i];
    if (e.op == kCopyOpcode) scan_copy_stack(e);
}

void diag_a0_open() {
    if (a0_history_count >= kA0Capacity) {
        // With the history full, the target must be null, or the words of this upload would be
        // added to an earlier record.
        a0_target = nullptr;
        return;
    }
    A0Record& r = a0_history[a0_history_count++];
    std::memset(&r, 0, sizeof r);
    r.x = vram_write_x;
    r.y = vram_write_y;
    r.w = vram_write_w;
    r.h = vram_write_h;
    r.func = g_debug_current_func_addr;
    r.frame = (u32)s_frame_count;
    if (debug_cpu_ptr) {
        const u32* g = debug_cpu_ptr->gpr;
        r.sp = g[29];
        r.ra = g[31];
        r.s1 = g[17];
        r.s2 = g[18];
        r.a0 = g[4];
        r.a1 = g[5];
        const u32 off = r.sp & (kRamBytes - 1) & ~3u;
        // Stops at the end of RAM: with sp at 0x801FFFF0 only four words are read and the other
        // six stay zero.
        for (u32 i = 0; i < 10 && off + 4 * i < kRamBytes; i++) r.stk[i] = psx_read_word(r.sp + 4 * i);
    }
    a0_target = &r;
}

void diag_a0_close() { a0_target = nullptr; }

void diag_a0_word(u32 word) {
    if (!a0_target) return;
    if (a0_target->words < 4) a0_target->fw[a0_target->words] = word;
    a0_target->words++;
}

// Same scheme as diag_a0_open, but it stops after 32 reads.
void diag_c0_open() {
    if (c0_history_count_fwd >= kC0Capacity) {
        c0_target = nullptr;
        return;
    }
    C0Record& r = c0_history_fwd[c0_history_count_fwd++];
    std::memset(&r, 0, sizeof r);
    r.x = vram_read_x;
    r.y = vram_read_y;
    r.w = vram_read_w;
    r.h = vram_read_h;
    r.func = g_debug_current_func_addr;
    if (debug_cpu_ptr) {
        r.sp = debug_cpu_ptr->gpr[29];
        r.s1 = debug_cpu_ptr->gpr[17];
    }
    c0_target = &r;
}

void diag_c0_word(u32 word) {
    if (!c0_target) return;
    if (c0_target->reads < 4) c0_target->fw[c0_target->reads] = word;
    c0_target->reads++;
}

void diag_c0_close() { c0_target = nullptr; }

bool diag_sq_capture_wanted() { return sq_cap_armed && sq_cap_count < kSqCapacity; }

void diag_sq_capture(const int x[4], const int y[4], const u32 c[4]) {
    // Checked again here so that a caller that skipped the test cannot write past the buffer.
    if (!diag_sq_capture_wanted()) return;
    GpuShadedQuadRecord& r = sq_cap_buf[sq_cap_count++];
    for (int i = 0; i < 4; i++) {
        r.x[i] = x[i];
        r.y[i] = y[i];
        // Drops the top byte, where a command word carries its opcode: 0x38808080 is kept as
        // 0x808080.
        r.c[i] = c[i] & 0xFFFFFFu;
    }
}

}  // namespace psxgpu

extern "C" {

u64 gpu_get_gp0_count(void) { return gp0_write_count; }

void gpu_get_gp0_stats(u64* nop, u64* fill, u64* draw, u64* env, u64* copy) {
    if (nop) *nop = gp0_nop_count;
    if (fill) *fill = gp0_fill_count;
    if (draw) *draw = gp0_draw_count;
    if (env) *env = gp0_env_count;
    if (copy) *copy = gp0_copy_count;
}

u32 gpu_get_opcode_count(u32 opcode) { return opcode < 256 ? gp0_opcode_count[opcode] : 0; }

void gpu_diag_reset_for_test(void) {
    gp0_write_count = gp0_nop_count = gp0_fill_count = gp0_draw_count = gp0_env_count = gp0_copy_count = 0;
    std::memset(gp0_opcode_count, 0, sizeof gp0_opcode_count);
    // Disarm as well as release, since an armed ring would allocate its entries again at the next
    // packet.
    gp0_ring_on = false;
    gp0_ring.release();
    ws_census_reset();
}

void gpu_get_draw_area(int out[6]) {
    out[0] = draw_area_left;
    out[1] = draw_area_top;
    out[2] = draw_area_right;
    out[3] = draw_area_bottom;
    out[4] = draw_offset_x;
    out[5] = draw_offset_y;
}

int gpu_gp0_ring_arm(int on) {
    // Stays set even when the allocation below fails, so armed does not imply that entries exist.
    gp0_ring_on = on != 0;
    // The entries are taken now, so that a start without memory says so; a
    // failed allocation is tried again by the next record.
    return !gp0_ring_on || gp0_ring.reserve() ? 1 : 0;
}
int gpu_gp0_ring_armed(void) { return gp0_ring_on ? 1 : 0; }
u64 gpu_gp0_ring_total(void) { return gp0_ring.total(); }
u32 gpu_gp0_ring_capacity(void) { return GPU_GP0_RING_CAPACITY; }
int gpu_gp0_ring_max_words(void) { return GPU_GP0_RING_MAX_WORDS; }

// Walks the held entries from oldest to newest and copies the matches, so a frame with more than
// count packets loses its latest ones. Packets already overwritten are absent too.
int gpu_gp0_ring_dump_frame(u32 frame, GpuGp0RingEntry* out, int count) {
    if (count <= 0 || !out) return 0;
    int n = 0;
    for (u64 s = gp0_ring.tail_start(GPU_GP0_RING_CAPACITY); s < gp0_ring.total() && n < count; s++) {
        const GpuGp0RingEntry& e = *gp0_ring.at(s);
        if (e.frame == frame) out[n++] = e;
    }
    return n;
}

// An empty ring gives 0 for both, the same as frame 0; gpu_gp0_ring_total() tells them apart.
void gpu_gp0_ring_frame_span(u32* oldest, u32* newest) {
    const GpuGp0RingEntry* first = gp0_ring.at(gp0_ring.tail_start(GPU_GP0_RING_CAPACITY));
    const GpuGp0RingEntry* last = gp0_ring.newest();
    if (oldest) *oldest = first ? first->frame : 0;
    if (newest) *newest = last ? last->frame : 0;
}

int gpu_get_a0_count(void) { return a0_history_count; }

// For an index out of range this returns 0 and writes nothing. A word that never arrived reads as
// 0, so compare count before trusting word0 or word1.
int gpu_get_a0_history(int i, int* x, int* y, int* w, int* h, int* word0, int* word1, int* count) {
    if (i < 0 || i >= a0_history_count) return 0;
    const A0Record& r = a0_history[i];
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (w) *w = r.w;
    if (h) *h = r.h;
    if (word0) *word0 = (int)r.fw[0];
    if (word1) *word1 = (int)r.fw[1];
    if (count) *count = (int)r.words;
    return 1;
}

int gpu_get_a0_extra(int i, int* func, int* sp, int* ra, int* s1, u32 stack[10]) {
    if (i < 0 || i >= a0_history_count) return 0;
    const A0Record& r = a0_history[i];
    if (func) *func = (int)r.func;
    if (sp) *sp = (int)r.sp;
    if (ra) *ra = (int)r.ra;
    if (s1) *s1 = (int)r.s1;
    if (stack) std::memcpy(stack, r.stk, sizeof r.stk);
    return 1;
}

int gpu_get_a0_src(int i, int* s2, int* a0, int* a1, int* frame) {
    if (i < 0 || i >= a0_history_count) return 0;
    const A0Record& r = a0_history[i];
    if (s2) *s2 = (int)r.s2;
    if (a0) *a0 = (int)r.a0;
    if (a1) *a1 = (int)r.a1;
    if (frame) *frame = (int)r.frame;
    return 1;
}

int gpu_get_c0_count(void) { return c0_history_count_fwd; }

int gpu_get_c0_history(int i, int* x, int* y, int* w, int* h, int* func, int* sp, int* s1, int* word0,
                       int* word1, int* reads) {
    if (i < 0 || i >= c0_history_count_fwd) return 0;
    const C0Record& r = c0_history_fwd[i];
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (w) *w = r.w;
    if (h) *h = r.h;
    if (func) *func = (int)r.func;
    if (sp) *sp = (int)r.sp;
    if (s1) *s1 = (int)r.s1;
    if (word0) *word0 = (int)r.fw[0];
    if (word1) *word1 = (int)r.fw[1];
    if (reads) *reads = (int)r.reads;
    return 1;
}

// Restarts at the first slot, so new captures overwrite those of the previous run.
void gpu_arm_shaded_quad_capture(void) {
    sq_cap_armed = 1;
    sq_cap_count = 0;
}

// Reading also ends the capture. The pointer refers to the module's own buffer, so copy the
// records before arming again.
u32 gpu_get_shaded_quad_capture(GpuShadedQuadRecord** out) {
    sq_cap_armed = 0;
    if (out) *out = sq_cap_buf;
    return sq_cap_count;
}

void gpu_texture_correction_stats(u64* attempts, u64* armed, u64* no_correction, u64* no_source, u64* no_depth) {
    if (attempts) *attempts = tc_attempts;
    if (armed) *armed = tc_armed;
    if (no_correction) *no_correction = tc_no_correction;
    if (no_source) *no_source = tc_no_source;
    if (no_depth) *no_depth = tc_no_depth;
}

u32 gpu_texture_correction_hits(void) { return sw_perspective_triangle_count; }

}  // extern "C"
