// Interpreter status and diagnostics: status getters, re-entry statistics of
// two hot game addresses, the cross-boundary probe and the call/return ring.
// None of them changes guest behaviour, except that an armed probe may stop
// the program and that a new probe frame resets the mixed-call depth.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/env_switch.h"
#include "runtime/exec/text_out_cpp.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/interp/dirty_ram_interp_deps_cpp.h"

extern "C" {
CallRetEntry g_callret_ring[PSX_CALLRET_RING_SIZE];
u64 g_callret_seq = 0;
u32 g_callret_lo = 0;
u32 g_callret_hi = 0;

ReentryStats g_reentry_stats[3] = {
    {{}, 0, 0, 0xFFFFFFFFu, 0}, {{}, 0, 0, 0xFFFFFFFFu, 0}, {{}, 0, 0, 0xFFFFFFFFu, 0}};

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

struct XprobeDetail {
    u32 frame;
    u64 cycle;
    u32 src, tgt, ds, sp, ra, stk, ist, imk;
    u16 depth;
    u8 op, site;
};
struct XprobeSummary {
    u32 frame, crossings, a954, dmax, stk;
    u64 cycles;
};

u32 s_watch[kWatchMax];
int s_watch_count = 0;
bool s_watch_loaded = false;
bool s_env_thresholds_read = false;
u32 s_xp_frame = 0xFFFFFFFFu;
u32 s_xp_crossings = 0, s_xp_a954 = 0, s_xp_dmax = 0;
u64 s_xp_frame_start = 0;
u32 s_first_depth_frame = 0;
u64 s_first_depth_cycle = 0;
bool s_first_depth_seen = false;
XprobeDetail* s_detail = nullptr;  // allocated on first use
u64 s_detail_seq = 0;
XprobeSummary s_summary[kSummarySize];
u64 s_summary_seq = 0;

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
        if (end == p)
            break;
        s_watch[s_watch_count++] = (u32)v & 0x1FFFFFFFu;
        p = end;
        if (*p && *p != ' ' && *p != '\t' && *p != ',' && *p != ';')
            break;
    }
}

void ensure_watch() {
    if (!s_watch_loaded) {
        s_watch_loaded = true;
        parse_watch(std::getenv("PSX_XPROBE_WATCH"));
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

void push_summary() {
    if (s_xp_frame == 0xFFFFFFFFu)
        return;
    XprobeSummary& s = s_summary[s_summary_seq % kSummarySize];
    s.frame = s_xp_frame;
    s.crossings = s_xp_crossings;
    s.a954 = s_xp_a954;
    s.dmax = s_xp_dmax;
    s.stk = 0;
    s.cycles = psx_get_cycle_count() - s_xp_frame_start;
    s_summary_seq++;
}

// Guest exception handler entries so far.
u64 exception_entries() {
    u64 entries = 0;
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &entries, nullptr);
    return entries;
}

const char* const kOpNames[7] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};

}  // namespace

extern "C" {

int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }
u32 psx_exec_phase(void) { return (u32)g_exec_phase; }

// ---- Call/return ring ----

int callret_armed(void) { return g_callret_lo < g_callret_hi; }

int callret_begin(CPUState* cpu, u32 pc, u32 target) {
    if (!(g_callret_lo < g_callret_hi) || pc < g_callret_lo || pc >= g_callret_hi)
        return -1;
    int slot = (int)(g_callret_seq % PSX_CALLRET_RING_SIZE);
    g_callret_seq++;
    CallRetEntry& e = g_callret_ring[slot];
    std::memset(&e, 0, sizeof e);
    e.cycle = psx_get_cycle_count();
    e.frame = (u32)s_frame_count;
    e.jalr_pc = pc;
    e.target = target;
    e.r29_before = cpu->gpr[29];
    e.r31_before = cpu->gpr[31];
    e.r16_before = cpu->gpr[16];
    e.r19_before = cpu->gpr[19];
    e.d_static_hits = (u32)g_dispatch_static_hits;
    e.d_blocks_run = (u32)g_dirty_ram_blocks_run;
    e.d_exc_entries = (u32)exception_entries();
    return slot;
}

void callret_end(int index, CPUState* cpu, u32 outcome) {
    if (index < 0 || index >= (int)PSX_CALLRET_RING_SIZE)
        return;
    CallRetEntry& e = g_callret_ring[index];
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
        ReentryHistory& h = r.history[r.seq % PSX_REENTRY_HISTORY];
        h.frame = r.cur_frame;
        h.count = r.cur_count;
        h.cycle = psx_get_cycle_count();
        r.seq++;
        if (r.cur_count > r.max_per_frame)
            r.max_per_frame = r.cur_count;
    }
    r.cur_frame = frame;
    r.cur_count = 1;
}

int dirty_ram_re954_json(char* buffer, size_t size) {
    static const char* const names[3] = {"reentry_interp_8001A954", "dispatch_8001A954",
                                         "dispatch_80046264"};
    JsonOut o{buffer, size, 0};
    if (buffer && size)
        buffer[0] = 0;
    for (int s = 0; s < 3; s++) {
        const ReentryStats& r = g_reentry_stats[s];
        o.put("  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[",
              names[s], r.max_per_frame, r.cur_frame, r.cur_count);
        u64 n = r.seq < PSX_REENTRY_HISTORY ? r.seq : PSX_REENTRY_HISTORY;
        for (u64 k = r.seq - n; k < r.seq; k++) {
            if (o.remaining() < 96)
                break;
            const ReentryHistory& h = r.history[k % PSX_REENTRY_HISTORY];
            o.put("%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", k == r.seq - n ? "" : ",", h.frame,
                  h.count, (unsigned long long)h.cycle);
        }
        o.put("]},\n");
    }
    return (int)o.len;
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
        g_mixed_depth = 0;
    } else {
        s_xp_crossings++;
    }
    if (target == PSX_REENTRY_ADDR_A954)
        s_xp_a954++;
    if (g_mixed_depth > 0 && (u32)g_mixed_depth > s_xp_dmax)
        s_xp_dmax = (u32)g_mixed_depth;
    if (g_mixed_depth > 0 && !s_first_depth_seen) {
        s_first_depth_seen = true;
        s_first_depth_frame = frame;
        s_first_depth_cycle = psx_get_cycle_count();
    }
    if (!s_detail)
        s_detail = (XprobeDetail*)std::calloc(kDetailSize, sizeof(XprobeDetail));
    if (s_detail) {
        XprobeDetail& d = s_detail[s_detail_seq % kDetailSize];
        d.frame = frame;
        d.cycle = psx_get_cycle_count();
        d.src = source;
        d.tgt = target;
        d.ds = site == 0 ? cpu->gpr[4] : cpu->gpr[2];
        d.sp = cpu->gpr[29];
        d.ra = cpu->gpr[31];
        d.stk = 0;
        d.ist = i_stat;
        d.imk = i_mask;
        d.depth = g_mixed_depth > 65535 ? 65535 : (g_mixed_depth < 0 ? 0 : (u16)g_mixed_depth);
        d.op = 6;
        d.site = (u8)(site + 20);
        s_detail_seq++;
    }
    if (!s_env_thresholds_read) {
        s_env_thresholds_read = true;
        g_xprobe_frame_trip = (i32)psx_env_long("PSX_XPROBE_FRAME_TRIP", g_xprobe_frame_trip, INT32_MIN, INT32_MAX);
        g_xprobe_stk_kb = (i32)psx_env_long("PSX_XPROBE_STK_KB", g_xprobe_stk_kb, INT32_MIN, INT32_MAX);
        g_xprobe_warmup = (i32)psx_env_long("PSX_XPROBE_WARMUP", g_xprobe_warmup, INT32_MIN, INT32_MAX);
    }
    if (!g_xprobe_tripped && (i64)frame >= (i64)g_xprobe_warmup && g_xprobe_frame_trip > 0 &&
        s_xp_crossings > (u32)g_xprobe_frame_trip) {
        g_xprobe_tripped = 1;
        psx_fatal_halt(kXprobeTripMessage);
    }
}

int dirty_ram_xprobe_json(char* buffer, size_t size) {
    push_summary();
    JsonOut o{buffer, size, 0};
    if (buffer && size)
        buffer[0] = 0;
    o.put("{\n    \"tripped\": %d,\n    \"trip_frame\": %u,\n    \"mixed_depth_now\": %d,\n"
          "    \"first_depth_frame\": %u,\n    \"first_depth_cycle\": %llu,\n"
          "    \"frame_trip\": %d,\n    \"stk_kb_trip\": %d,\n    \"warmup\": %d,\n",
          g_xprobe_tripped, s_xp_frame, g_mixed_depth, s_first_depth_frame,
          (unsigned long long)s_first_depth_cycle, g_xprobe_frame_trip, g_xprobe_stk_kb,
          g_xprobe_warmup);
    u64 dn = s_detail_seq < kDetailSize ? s_detail_seq : kDetailSize;
    o.put("    \"watched\": [");
    bool first = true;
    for (u64 k = s_detail_seq - dn; s_detail && k < s_detail_seq; k++) {
        const XprobeDetail& d = s_detail[k % kDetailSize];
        if (d.op != 6 && !watched(d.tgt))
            continue;
        if (o.remaining() < 240)
            break;
        o.put("%s\n      {\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\","
              "\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,"
              "\"stk\":%u}",
              first ? "" : ",", d.frame, (unsigned long long)d.cycle,
              d.op < 7 ? kOpNames[d.op] : "?", d.site, d.src, d.tgt, d.ds, d.sp, d.ra, d.depth,
              d.stk);
        first = false;
    }
    o.put("\n    ],\n    \"summary\": [");
    u64 sn = s_summary_seq < kSummarySize ? s_summary_seq : kSummarySize;
    first = true;
    for (u64 k = s_summary_seq - sn; k < s_summary_seq; k++) {
        if (o.remaining() < 160)
            break;
        const XprobeSummary& s = s_summary[k % kSummarySize];
        o.put("%s\n      {\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}",
              first ? "" : ",", s.frame, s.crossings, s.a954, (int)s.dmax, s.stk,
              (unsigned long long)s.cycles);
        first = false;
    }
    o.put("\n    ],\n    \"detail\": [");
    // The current frame's entries preceded by up to 24 older ones.
    u64 start = s_detail_seq;
    while (s_detail && start > s_detail_seq - dn && s_detail[(start - 1) % kDetailSize].frame == s_xp_frame)
        start--;
    start = start >= s_detail_seq - dn + 24 ? start - 24 : s_detail_seq - dn;
    first = true;
    for (u64 k = start; s_detail && k < s_detail_seq; k++) {
        if (o.remaining() < 240)
            break;
        const XprobeDetail& d = s_detail[k % kDetailSize];
        o.put("%s\n      {\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\","
              "\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,"
              "\"stk\":%u,\"ist\":\"0x%X\",\"imk\":\"0x%X\"}",
              first ? "" : ",", d.frame, (unsigned long long)d.cycle,
              d.op < 6 ? kOpNames[d.op] : "?", d.site, d.src, d.tgt, d.ds, d.sp, d.ra, d.depth,
              d.stk, d.ist, d.imk);
        first = false;
    }
    o.put("\n    ]\n  }");
    return (int)o.len;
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
    g_dirty_ram_insn_log.transferred = (u8)(kind + 200u);
}

}  // extern "C"
