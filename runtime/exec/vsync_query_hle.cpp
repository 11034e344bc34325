// The VSync-query replacement. The effects below follow the compiled form of
// the routine instruction by instruction (one issue cycle each, timed loads,
// stores through the record's write slot, interrupt check points at the
// block ends), so the guest cannot tell the two apart along the query path.
// Interrupt check points may leave through the scheduler's escape: nothing
// here holds an object with a destructor.
#include "runtime/exec/vsync_query_hle.h"

#include <cstdio>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/irq_entry.h"

namespace {

// Replays one configured guest routine natively. psx_vsync_query_hle_try matches the address,
// handle chooses between the replay and a fallback that returns 0 before a register changes, and
// run_query carries out the register, stack and cycle effects. skip_ahead runs between the two, so
// a clock jump is over before the first replayed instruction. Configuration, switches, site lists
// and counters are file-wide statics shared by these steps.
enum : u32 { v0 = 2, v1 = 3, a0 = 4, s0 = 16, s1 = 17, sp = 29, ra = 31 };
// Builds the register mask handed to the timing calls; bit(sp) is 1 << 29, or 0x20000000.
constexpr u32 bit(u32 r) { return 1u << r; }

constexpr u32 kQueryMode = 0xFFFFFFFFu;
constexpr u32 kGpuStatReg = 0x1F801814u;
constexpr u32 kTimer1ValueReg = 0x1F801110u;
constexpr u32 kDataPage = 0x80090000u;  // the lui the routine builds its pointers from
constexpr u32 kMinSkip = 65, kMaxSkip = 1200000;

struct SiteList {
    u32 sites[PSX_VSYNC_QUERY_MAX_SITES];
    u32 count;
};

// Guest addresses set together by configure. A zero s_cfg_func means not configured; the other
// four are locations from which words are loaded.
u32 s_cfg_func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr, s_cfg_timer1_cache;
// s_horizon_enabled gates both lists, s_extra_horizon_enabled just the extra one, and
// s_horizon_any admits callers that are in neither.
int s_enabled = 1, s_horizon_enabled = 1, s_extra_horizon_enabled = 1, s_horizon_any = 0;
SiteList s_horizon, s_extra;
u64 s_calls, s_handled, s_fallback_mode, s_fallback_diagnostic, s_fallback_layout;
u64 s_horizon_hits, s_horizon_cycles, s_extra_horizon_hits, s_extra_horizon_cycles;

bool listed(const SiteList& l, u32 site) {
    for (u32 i = 0; i < l.count; ++i)
        if (l.sites[i] == site) return true;
    return false;
}

void add_site(SiteList& l, u32 site) {
    if (site == 0 || listed(l, site) || l.count >= PSX_VSYNC_QUERY_MAX_SITES) return;
    l.sites[l.count++] = site;
}

u32 read_word(CPUState* cpu, u32 address) { return cpu->read_word(address); }

// Moves the guest clock to the next device event when the caller waits for
// a disc load at a listed site.
void skip_ahead(u32 site) {
    // A site present in both lists counts as a main site, so the extra switch does not affect it.
    const bool main_site = listed(s_horizon, site);
    const bool extra_site = !main_site && listed(s_extra, site);
    if (!s_horizon_enabled || !cdrom_load_in_progress()) return;
    // With s_horizon_any set, an extra site passes even when the extra switch is off, and its hit
    // still goes to the extra counters.
    if (!(main_site || s_horizon_any || (extra_site && s_extra_horizon_enabled))) return;
    u32 n = cycles_to_next_event();
    // When the next event is at most 64 cycles away, the disc interrupt is tried as a farther
    // goal. With n = 10, a disc distance of 5000 makes n 5000, while a distance of 40 leaves n at
    // 10 and the range test below gives up. 0xFFFFFFFF is not accepted as a distance.
    if (n <= 64) {
        const u32 cd = cdrom_cycles_to_irq(0xFFFFFFFFu);
        if (cd >= kMinSkip && cd <= 0xFFFFFFFEu) n = cd;
    }
    if (n < kMinSkip || n > kMaxSkip) return;
    psx_advance_cycles(n);
    if (extra_site) ++s_extra_horizon_hits, s_extra_horizon_cycles += n;
    else ++s_horizon_hits, s_horizon_cycles += n;
}

// One stack save of the prologue. The address comes from the live sp, so sp must already be
// lowered; the store pc is recorded before the write so that it names this instruction while the
// write runs.
void store(CPUState* cpu, u32 pc, u32 reg, u32 offset) {
    psx_cyc_step(cpu, bit(reg) | bit(sp));
    g_debug_last_store_pc = pc;
    cpu->write_word(cpu->gpr[sp] + offset, cpu->gpr[reg]);
}

// The query path of the routine at a.
int run_query(CPUState* cpu, u32 a) {
    u32* r = cpu->gpr;
    psx_icache_fetch(cpu, a);
    psx_cyc_step(cpu, bit(v0));
    // v0 holds the lui result while the load is timed, then takes the loaded pointer; v1 goes
    // through the same two steps.
    r[v0] = kDataPage;
    r[v0] = psx_cyc_load_word(cpu, s_cfg_gpustat_ptr, v0, bit(v0));
    psx_cyc_step(cpu, bit(v1));
    r[v1] = kDataPage;
    r[v1] = psx_cyc_load_word(cpu, s_cfg_timer1_ptr, v1, bit(v1));

    psx_icache_fetch(cpu, a + 16);
    psx_cyc_step(cpu, bit(sp));
    // Opens the 32-byte frame before the saves. The epilogue reads the same offsets 24, 20 and 16
    // back.
    r[sp] -= 32;
    store(cpu, a + 20, ra, 24);
    store(cpu, a + 24, s1, 20);
    store(cpu, a + 28, s0, 16);

    psx_icache_fetch(cpu, a + 32);
    // The two device reads cost their cycles, but their values are replaced by 0. With a cached
    // timer word of 0x10, v0 becomes 0xFFFFFFF0 and s1 0xFFF0. Neither result reaches the caller:
    // s0 and s1 are reloaded from the stack and v0 ends as the counter.
    psx_cyc_load_word_timing_only(cpu, kGpuStatReg, s0, bit(s0) | bit(v0));
    psx_cyc_load_word_timing_only(cpu, kTimer1ValueReg, v0, bit(v0) | bit(v1));
    r[s0] = 0;
    r[v0] = 0;
    psx_cyc_step(cpu, bit(v1));
    r[v1] = kDataPage;
    r[v1] = psx_cyc_load_word(cpu, s_cfg_timer1_cache, v1, bit(v1));

    psx_icache_fetch(cpu, a + 48);
    psx_cyc_step(cpu, bit(v0) | bit(v1));
    r[v0] = r[v0] - r[v1];
    psx_cyc_step(cpu, bit(s1) | bit(v0));
    r[s1] = r[v0] & 0xFFFFu;
    // Batched cycles are flushed first so that the interrupt check works with the current clock.
    // The address passed is that of the block that follows.
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, a + 64);

    psx_icache_fetch(cpu, a + 64);
    psx_cyc_step(cpu, bit(v0));
    r[v0] = kDataPage;
    // This word is the routine's return value. The path then goes straight from this block to the
    // epilogue at a + 304.
    r[v0] = psx_cyc_load_word(cpu, s_cfg_counter, v0, bit(v0));
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, a + 304);

    psx_icache_fetch(cpu, a + 304);
    // The saved registers come back from guest memory, not from native copies, so a change made to
    // the frame during a check point is honoured. sp is raised after the last load because the
    // addresses depend on it.
    r[ra] = psx_cyc_load_word(cpu, r[sp] + 24, ra, bit(ra) | bit(sp));
    r[s1] = psx_cyc_load_word(cpu, r[sp] + 20, s1, bit(s1) | bit(sp));
    r[s0] = psx_cyc_load_word(cpu, r[sp] + 16, s0, bit(s0) | bit(sp));
    psx_cyc_step(cpu, bit(sp));
    r[sp] += 32;

    psx_icache_fetch(cpu, a + 320);
    // The return address is the reloaded one. It is copied before the check point, and cpu->pc is
    // set after it.
    const u32 target = r[ra];
    psx_cyc_step(cpu, bit(ra));
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, target);
    cpu->pc = target;
    return 1;
}

// A refused call raises exactly one fallback counter, the first whose test fails; a disabled
// switch is counted under s_fallback_mode too.
int handle(CPUState* cpu, u32 a) {
    ++s_calls;
    if (!s_enabled || cpu->gpr[a0] != kQueryMode) return ++s_fallback_mode, 0;
    if (g_precise_mode) return ++s_fallback_diagnostic, 0;
    // run_query times its device reads at fixed addresses, so the guest's pointer words must hold
    // exactly those addresses for the replay to match.
    if (read_word(cpu, s_cfg_gpustat_ptr) != kGpuStatReg || read_word(cpu, s_cfg_timer1_ptr) != kTimer1ValueReg)
        return ++s_fallback_layout, 0;
    ++s_handled;
    // On entry ra is the caller's return address, which is the form in which the lists store
    // sites.
    skip_ahead(cpu->gpr[ra]);
    return run_query(cpu, a);
}

}  // namespace

extern "C" {

// The zero test keeps an unconfigured replacement from matching a call to address 0.
int psx_vsync_query_hle_try(CPUState* cpu, u32 address) {
    if (s_cfg_func == 0 || address != s_cfg_func) return 0;
    return handle(cpu, address);
}

void psx_vsync_query_hle_configure(u32 func, u32 counter, u32 gpustat_ptr, u32 timer1_ptr, u32 timer1_cache) {
    s_cfg_func = func, s_cfg_counter = counter, s_cfg_gpustat_ptr = gpustat_ptr;
    s_cfg_timer1_ptr = timer1_ptr, s_cfg_timer1_cache = timer1_cache;
}

void psx_vsync_query_hle_set_enabled(int on) { s_enabled = on != 0; }
void psx_vsync_query_hle_set_horizon_enabled(int on) { s_horizon_enabled = on != 0; }
void psx_vsync_query_hle_set_extra_horizon_enabled(int on) { s_extra_horizon_enabled = on != 0; }
int psx_vsync_query_hle_set_horizon_any(int on) { return s_horizon_any = on != 0; }
void psx_vsync_query_hle_add_event_horizon_site(u32 site) { add_site(s_horizon, site); }
void psx_vsync_query_hle_add_extra_event_horizon_site(u32 site) { add_site(s_extra, site); }

// The members come without enclosing braces, so the caller has to supply the object around them.
int psx_vsync_query_hle_stats_json(char* buf, size_t size) {
    using ull = unsigned long long;
    return std::snprintf(buf, size,
                         "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
                         "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
                         "\"fallback_layout\":%llu,\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,"
                         "\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
                         s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any, (ull)s_calls,
                         (ull)s_handled, (ull)s_fallback_mode, (ull)s_fallback_diagnostic, (ull)s_fallback_layout,
                         s_horizon.count, (ull)s_horizon_hits, (ull)s_horizon_cycles, s_extra.count,
                         (ull)s_extra_horizon_hits, (ull)s_extra_horizon_cycles);
}

void psx_vsync_query_hle_horizon_totals(u64* hits, u64* cycles) {
    if (hits) *hits = s_horizon_hits + s_extra_horizon_hits;
    if (cycles) *cycles = s_horizon_cycles + s_extra_horizon_cycles;
}

void psx_vsync_query_hle_reset(void) {
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    s_enabled = s_horizon_enabled = s_extra_horizon_enabled = 1;
    s_horizon_any = 0;
    s_horizon = SiteList{};
    s_extra = SiteList{};
    s_calls = s_handled = s_fallback_mode = s_fallback_diagnostic = s_fallback_layout = 0;
    s_horizon_hits = s_horizon_cycles = s_extra_horizon_hits = s_extra_horizon_cycles = 0;
}

}  // extern "C"
