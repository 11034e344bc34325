// Interpreter status and diagnostics: status getters, re-entry statistics of
// two hot game addresses, the cross-boundary probe and the call/return ring.
// None of them changes guest behaviour, except that an armed probe may stop
// the program and that a new probe frame resets the mixed-call depth.
#include <cstdlib>
#include <cstring>

#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/json_writer_cpp.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/interp/interp_deps_cpp.h"

extern "C" {
// The call/return ring records JALR calls made from interpreted code. Its storage and counter are
// plain globals, and s_callret below is a view over the same two, so both sides must keep their
// size and meaning.
CallRetEntry g_callret_ring[PSX_CALLRET_RING_SIZE];
u64 g_callret_seq = 0;
// Half-open window of JALR addresses to record: low bound included, high bound excluded. With both
// at 0 the window is empty and recording is off.
u32 g_callret_lo = 0;
u32 g_callret_hi = 0;

// The frame value 0xFFFFFFFF marks a site without events, so its first event does not push an
// empty frame into the history.
ReentryStats g_reentry_stats[3] = {
    {{}, 0, 0, 0xFFFFFFFFu, 0}, {{}, 0, 0, 0xFFFFFFFFu, 0}, {{}, 0, 0, 0xFFFFFFFFu, 0}};

// Probe thresholds. A frame trip of 0 or less never stops the program. The environment may replace
// all three at the first watched call, even after dirty_ram_xprobe_arm has set them.
i32 g_xprobe_frame_trip = 0;
i32 g_xprobe_stk_kb = 0;
i32 g_xprobe_warmup = 0;
i32 g_xprobe_tripped = 0;

DirtyRamInsnLog g_dirty_ram_insn_log;
u64 g_dirty_ram_insn_log_seq = 0;
DirtyRamBlockLogRecord g_dirty_ram_block_log;
u64 g_dirty_ram_block_log_seq = 0;
DirtyRamFlowLogRecord g_dirty_ram_flow_log;
u64 g_dirty_ram_flow_log_seq = 0;
// While this is nonzero, dirty_ram_log_marker drops its records and leaves the sequence number
// alone.
i32 g_insn_log_frozen = 0;
u32 g_insn_freeze_addr = 0;
u32 g_insn_freeze_nth = 0;
u32 g_insn_freeze_count = 0;
i32 g_insn_freeze_on_target = 0;
u32 g_insn_gate_lo = 0;
u32 g_insn_gate_hi = 0;
}

namespace {

constexpr const char* kXprobeTripMessage =
    "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed "
    "threshold \xE2\x80\x94 see xprobe rings)";


// ---- Cross-boundary probe ----
constexpr u32 kWatchMax = 32;
constexpr u32 kDetailSize = 16384;
constexpr u32 kSummarySize = 512;

// One watched call. The field ds holds guest register 4 or 2 depending on the site, and depth is
// the mixed-call depth clamped to 16 bits.
struct XprobeDetail {
    u32 frame;
    u64 cycle;
    u32 src, tgt, ds, sp, ra, stk, ist, imk;
    u16 depth;
    u8 op, site;
};
// Totals of one frame that had at least one watched call; frames without one leave no entry.
struct XprobeSummary {
    u32 frame, crossings, a954, dmax, stk;
    u64 cycles;
};

u32 s_watch[kWatchMax];
int s_watch_count = 0;
bool s_watch_loaded = false;
bool s_env_thresholds_read = false;
// 0xFFFFFFFF means no watched call has been noted yet, which keeps push_summary from recording a
// frame that never began.
u32 s_xp_frame = 0xFFFFFFFFu;
u32 s_xp_crossings = 0, s_xp_a954 = 0, s_xp_dmax = 0;
u64 s_xp_frame_start = 0;
// Where a watched call was first seen at a depth above zero. It is latched once and survives both
// re-arming and a new watch list.
u32 s_first_depth_frame = 0;
u64 s_first_depth_cycle = 0;
bool s_first_depth_seen = false;
psx::DiagRing<XprobeDetail, kDetailSize> s_detail;
psx::DiagRing<XprobeSummary, kSummarySize> s_summary;
psx::DiagRingOver<CallRetEntry, PSX_CALLRET_RING_SIZE> s_callret{g_callret_ring, g_callret_seq};

// Replaces the watch list with the addresses in the text, separated by blanks, tabs, commas or
// semicolons. Base 0 lets strtoul accept 0x hexadecimal, leading-zero octal and decimal. Null text
// empties the list, and addresses beyond the 32nd are ignored.
void parse_watch(const char* text) {
    s_watch_count = 0;
    if (!text)
        return;
    const char* p = text;
    while (*p && s_watch_count < (int)kWatchMax) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';')
            p++;
        if (!*p)
            break;
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 0);
        // No digits were consumed, so p would not advance and the loop would never end.
        if (end == p)
            break;
        // Dropping the top three bits makes the cached, uncached and low mirrors of an address
        // equal: 0x8001A954 and 0xA001A954 are both stored as 0x0001A954.
        s_watch[s_watch_count++] = (u32)v & 0x1FFFFFFFu;
        p = end;
        // A number with other text attached ends the list, but its value is already stored:
        // "0x10z,0x20" keeps just 0x10.
        if (*p && *p != ' ' && *p != '\t' && *p != ',' && *p != ';')
            break;
    }
}

// Reads the environment's list at most once. An explicit dirty_ram_xprobe_watch_set also raises
// the flag, so the environment cannot overwrite that list later.
void ensure_watch() {
    if (!s_watch_loaded) {
        s_watch_loaded = true;
        parse_watch(psx_env_text(ENV_PSX_XPROBE_WATCH));
    }
}

bool watched(u32 target) {
    ensure_watch();
    u32 p = target & 0x1FFFFFFFu;
    for (int i = 0; i < s_watch_count; i++)
        if (s_watch[i] == p)
            return true;
    return false;
}

// Records the totals of the running frame without resetting them; the caller does that when a new
// frame starts. The report calls this too, so a frame reported midway gets a further entry when it
// ends.
void push_summary() {
    if (s_xp_frame == 0xFFFFFFFFu)
        return;
    XprobeSummary* s = s_summary.record().entry;
    if (!s)
        return;
    s->frame = s_xp_frame;
    s->crossings = s_xp_crossings;
    s->a954 = s_xp_a954;
    s->dmax = s_xp_dmax;
    s->stk = 0;
    // Counted from the frame's first watched call up to now. When a new frame triggers the push,
    // the span therefore includes frames in between that had no watched call.
    s->cycles = psx_get_cycle_count() - s_xp_frame_start;
}

// Guest exception handler entries so far.
u64 exception_entries() {
    u64 entries = 0;
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &entries, nullptr);
    return entries;
}

// Indexed by XprobeDetail::op. Code 6 is the one dirty_ram_xprobe_call_note stores.
const char* const kOpNames[7] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};

// Multi-line layouts of the probe's report.
constexpr psx::JsonLayout kXprobeTop{"\n    ", ",\n    ", ": ", "\n  "};
constexpr psx::JsonLayout kXprobeList{"\n      ", ",\n      ", ":", "\n    "};

// One detail entry; `names` is how many operation codes have a name (the
// "detail" list shows code 6 as a question mark) and `irq` adds the
// interrupt registers.
void put_detail(psx::JsonWriter& w, const XprobeDetail& d, u8 names, bool irq) {
    w.begin_object();
    w.key("f").uint(d.frame).key("cyc").uint(d.cycle);
    w.key("op").string(d.op < names ? kOpNames[d.op] : "?").key("site").uint(d.site);
    w.key("src").hex(d.src).key("tgt").hex(d.tgt).key("ds").hex(d.ds).key("sp").hex(d.sp).key("ra").hex(d.ra);
    w.key("d").uint(d.depth).key("stk").uint(d.stk);
    if (irq)
        w.key("ist").hex(d.ist, 1).key("imk").hex(d.imk, 1);
    w.end_object();
}

}  // namespace

extern "C" {

int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }
u32 psx_exec_phase(void) { return (u32)g_exec_phase; }

// ---- Call/return ring ----

int callret_armed(void) { return g_callret_lo < g_callret_hi; }

// Opens a ring entry for a JALR at pc and returns its slot, which the caller passes to callret_end
// after the call. Returns -1 when pc lies outside the window; callret_end ignores that value.
int callret_begin(CPUState* cpu, u32 pc, u32 target) {
    if (!(g_callret_lo < g_callret_hi) || pc < g_callret_lo || pc >= g_callret_hi)
        return -1;
    // Taken before record(), which moves the ring on to the following slot.
    const int slot = (int)s_callret.next_slot();
    CallRetEntry* entry = s_callret.record().entry;  // a fixed array: never null
    if (!entry)
        return -1;
    CallRetEntry& e = *entry;
    std::memset(&e, 0, sizeof e);
    e.cycle = psx_get_cycle_count();
    e.frame = (u32)s_frame_count;
    e.jalr_pc = pc;
    e.target = target;
    e.r29_before = cpu->gpr[29];
    e.r31_before = cpu->gpr[31];
    e.r16_before = cpu->gpr[16];
    e.r19_before = cpu->gpr[19];
    // Until callret_end runs, the three d_ fields hold the counters' starting values, not
    // differences.
    e.d_static_hits = (u32)g_dispatch_static_hits;
    e.d_blocks_run = (u32)g_dirty_ram_blocks_run;
    e.d_exc_entries = (u32)exception_entries();
    return slot;
}

void callret_end(int index, CPUState* cpu, u32 outcome) {
    if (index < 0 || index >= (int)PSX_CALLRET_RING_SIZE)
        return;
    CallRetEntry& e = *s_callret.slot((u64)index);
    e.outcome = outcome;
    e.pc_after = cpu->pc;
    e.r31_after = cpu->gpr[31];
    e.r29_after = cpu->gpr[29];
    e.r16_after = cpu->gpr[16];
    e.r19_after = cpu->gpr[19];
    e.r2_after = cpu->gpr[2];
    e.bail = (u32)g_psx_call_bail;
    e.rfe_pending = (u32)g_rfe_escape_pending;
    e.exc_reason = (u32)g_exc_escape_reason;
    e.in_exception = (u32)psx_get_in_exception();
    // Start and end are both cut to 32 bits, and unsigned subtraction stays right across a wrap:
    // from 0xFFFFFFFE to 3 gives 5.
    e.d_static_hits = (u32)g_dispatch_static_hits - e.d_static_hits;
    e.d_blocks_run = (u32)g_dirty_ram_blocks_run - e.d_blocks_run;
    e.d_exc_entries = (u32)exception_entries() - e.d_exc_entries;
    e.func_addr = g_debug_current_func_addr;
}

// ---- Re-entry statistics ----

void dirty_ram_reentry_note(int site) {
    if (site < 0 || site > 2)
        return;
    ReentryStats& r = g_reentry_stats[site];
    u32 frame = (u32)s_frame_count;
    if (r.cur_frame == frame) {
        r.cur_count++;
        return;
    }
    if (r.cur_frame != 0xFFFFFFFFu) {
        psx::DiagRingOver<ReentryHistory, PSX_REENTRY_HISTORY> history{r.history, r.seq};
        ReentryHistory& h = *history.record().entry;
        h.frame = r.cur_frame;
        h.count = r.cur_count;
        h.cycle = psx_get_cycle_count();
        // Updated as a frame closes, so the maximum does not yet include the running frame.
        if (r.cur_count > r.max_per_frame)
            r.max_per_frame = r.cur_count;
    }
    r.cur_frame = frame;
    r.cur_count = 1;
}

int dirty_ram_re954_json(char* buffer, size_t size) {
    // The order must follow the PSX_REENTRY_ enum, whose values index g_reentry_stats.
    static const char* const names[3] = {"reentry_interp_8001A954", "dispatch_8001A954",
                                         "dispatch_80046264"};
    // Each site is a member indented by two blanks and followed by ",\n".
    static constexpr psx::JsonLayout kSites{"  ", ",\n  ", ": ", ",\n"};
    psx::JsonWriter w(buffer, size);
    w.begin_members(kSites);
    for (int s = 0; s < 3; s++) {
        ReentryStats& r = g_reentry_stats[s];
        psx::DiagRingOver<ReentryHistory, PSX_REENTRY_HISTORY> history{r.history, r.seq};
        w.key(names[s]).begin_object();
        w.key("max_per_frame").uint(r.max_per_frame).key("cur_frame").uint(r.cur_frame).key("cur_count").uint(r.cur_count);
        w.key("history").begin_array();
        for (u64 k = history.tail_start(PSX_REENTRY_HISTORY); k < history.total(); k++) {
            // Entries go out oldest first, so a small buffer loses the newest ones. The reserve
            // covers one entry, whose numbers alone can take 40 digits.
            if (w.remaining() < 96)
                break;
            const ReentryHistory& h = *history.at(k);
            w.begin_object().key("f").uint(h.frame).key("n").uint(h.count).key("cyc").uint(h.cycle).end_object();
        }
        w.end_array().end_object();
    }
    w.end_members();
    return (int)w.length();
}

// ---- Cross-boundary probe ----

void dirty_ram_xprobe_arm(i32 frame_trip, i32 stk_kb, i32 warmup) {
    g_xprobe_frame_trip = frame_trip;
    g_xprobe_stk_kb = stk_kb;
    g_xprobe_warmup = warmup;
    g_xprobe_tripped = 0;
}

void dirty_ram_xprobe_watch_set(const char* text) {
    s_watch_loaded = true;
    parse_watch(text);
}

int dirty_ram_xprobe_watch_get(int index, u32* address) {
    ensure_watch();
    if (index < 0 || index >= s_watch_count)
        return 0;
    if (address)
        *address = s_watch[index];
    return 1;
}

int dirty_ram_xprobe_watch_count(void) {
    ensure_watch();
    return s_watch_count;
}

// Notes a call to a watched target: it rolls the frame totals over, updates them, stores a detail
// entry and finally tests the trip limit. Other targets return at once and leave the frame state
// untouched.
void dirty_ram_xprobe_call_note(CPUState* cpu, u32 target, u32 source, u32 site) {
    if (!watched(target))
        return;
    u32 frame = (u32)s_frame_count;
    if (frame != s_xp_frame) {
        push_summary();
        s_xp_frame = frame;
        s_xp_crossings = 1;
        s_xp_a954 = 0;
        s_xp_dmax = 0;
        s_xp_frame_start = psx_get_cycle_count();
        // This precedes the depth tests below, so the first watched call of a frame counts as
        // depth 0 and leftover depth from earlier frames is discarded.
        g_mixed_depth = 0;
    } else {
        s_xp_crossings++;
    }
    if (target == PSX_REENTRY_ADDR_A954)
        s_xp_a954++;
    // The sign is tested before the cast, since a negative depth would turn into a huge unsigned
    // maximum.
    if (g_mixed_depth > 0 && (u32)g_mixed_depth > s_xp_dmax)
        s_xp_dmax = (u32)g_mixed_depth;
    if (g_mixed_depth > 0 && !s_first_depth_seen) {
        s_first_depth_seen = true;
        s_first_depth_frame = frame;
        s_first_depth_cycle = psx_get_cycle_count();
    }
    if (XprobeDetail* slot = s_detail.record().entry) {
        XprobeDetail& d = *slot;
        d.frame = frame;
        d.cycle = psx_get_cycle_count();
        d.src = source;
        d.tgt = target;
        // By the MIPS calling convention register 4 carries the first argument and register 2 the
        // result.
        d.ds = site == 0 ? cpu->gpr[4] : cpu->gpr[2];
        d.sp = cpu->gpr[29];
        d.ra = cpu->gpr[31];
        d.stk = 0;
        d.ist = i_stat;
        d.imk = i_mask;
        // Clamped to the 16-bit field: 70000 is stored as 65535 and -1 as 0.
        d.depth = g_mixed_depth > 65535 ? 65535 : (g_mixed_depth < 0 ? 0 : (u16)g_mixed_depth);
        d.op = 6;
        d.site = (u8)(site + 20);
    }
    if (!s_env_thresholds_read) {
        s_env_thresholds_read = true;
        // The present value serves as the default, so limits set by dirty_ram_xprobe_arm stay
        // where the environment has none.
        g_xprobe_frame_trip = (i32)psx_env_number_or(ENV_PSX_XPROBE_FRAME_TRIP, g_xprobe_frame_trip);
        g_xprobe_stk_kb = (i32)psx_env_number_or(ENV_PSX_XPROBE_STK_KB, g_xprobe_stk_kb);
        g_xprobe_warmup = (i32)psx_env_number_or(ENV_PSX_XPROBE_WARMUP, g_xprobe_warmup);
    }
    // The limit itself is still allowed: with a frame trip of 100, the 101st crossing in one frame
    // fires. The frame is compared in 64 bits so that a large frame number cannot turn negative
    // against the warmup.
    if (!g_xprobe_tripped && (i64)frame >= (i64)g_xprobe_warmup && g_xprobe_frame_trip > 0 &&
        s_xp_crossings > (u32)g_xprobe_frame_trip) {
        // Set before the halt so that the state already shows the trip when the program stops.
        g_xprobe_tripped = 1;
        psx_fatal_halt(kXprobeTripMessage);
    }
}

// Writes the report and returns its length. It first pushes the running frame, so the summary list
// ends with the current totals.
int dirty_ram_xprobe_json(char* buffer, size_t size) {
    push_summary();
    psx::JsonWriter w(buffer, size);
    w.begin_object(kXprobeTop);
    w.key("tripped").sint(g_xprobe_tripped);
    w.key("trip_frame").uint(s_xp_frame);
    w.key("mixed_depth_now").sint(g_mixed_depth);
    w.key("first_depth_frame").uint(s_first_depth_frame);
    w.key("first_depth_cycle").uint(s_first_depth_cycle);
    w.key("frame_trip").sint(g_xprobe_frame_trip);
    w.key("stk_kb_trip").sint(g_xprobe_stk_kb);
    w.key("warmup").sint(g_xprobe_warmup);
    const u64 held_from = s_detail.tail_start(kDetailSize);
    const u64 end = s_detail.total();
    w.key("watched").begin_array(kXprobeList);
    for (u64 k = held_from; k < end; k++) {
        const XprobeDetail& d = *s_detail.at(k);
        // Entries with code 6 were watched when recorded and stay listed even if the watch list
        // has changed since.
        if (d.op != 6 && !watched(d.tgt))
            continue;
        if (w.remaining() < 240)
            break;
        put_detail(w, d, 7, false);
    }
    w.end_array();
    w.key("summary").begin_array(kXprobeList);
    for (u64 k = s_summary.tail_start(kSummarySize); k < s_summary.total(); k++) {
        if (w.remaining() < 160)
            break;
        const XprobeSummary& s = *s_summary.at(k);
        w.begin_object();
        w.key("f").uint(s.frame).key("cr").uint(s.crossings).key("a954").uint(s.a954);
        w.key("dmax").sint((int)s.dmax).key("stk").uint(s.stk).key("cyc").uint(s.cycles);
        w.end_object();
    }
    w.end_array();
    // The current frame's entries preceded by up to 24 older ones.
    u64 start = end;
    // Entries are in recording order, so those of the current frame form one run at the end of the
    // ring.
    while (start > held_from && s_detail.at(start - 1)->frame == s_xp_frame)
        start--;
    // Tested before subtracting so that start cannot fall below the oldest entry held: with
    // held_from 100, a start of 150 becomes 126, while 110 becomes 100.
    start = start >= held_from + 24 ? start - 24 : held_from;
    w.key("detail").begin_array(kXprobeList);
    for (u64 k = start; k < end; k++) {
        if (w.remaining() < 240)
            break;
        // Only six names are allowed here, so code 6 prints as a question mark; this list also
        // shows the interrupt registers.
        put_detail(w, *s_detail.at(k), 6, true);
    }
    w.end_array();
    w.end_object();
    return (int)w.length();
}

// ---- Instruction log ----

void dirty_ram_log_marker(u32 pc, u32 value, u32 kind) {
    if (g_insn_log_frozen)
        return;
    u64 seq = ++g_dirty_ram_insn_log_seq;
    std::memset(&g_dirty_ram_insn_log, 0, sizeof g_dirty_ram_insn_log);
    g_dirty_ram_insn_log.seq = seq;
    g_dirty_ram_insn_log.pc = pc;
    g_dirty_ram_insn_log.insn = value;
    g_dirty_ram_insn_log.frame = (u32)s_frame_count;
    // Kinds 0 to 55 become 200 to 255; a larger kind wraps in the byte, so 56 would be stored as
    // 0.
    g_dirty_ram_insn_log.transferred = (u8)(kind + 200u);
}

}  // extern "C"
