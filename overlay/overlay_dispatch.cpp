// Dispatching into native overlay functions: finds the candidate registered
// for a guest address, proves that the code in RAM is still the code it was
// compiled from, and runs it; otherwise the caller interprets. Also the
// runtime helpers native code calls back through (calls, interrupt check
// points with their throttles, cycle charging, bad entries), the guard
// against code that rewrites itself while it runs, and the switches that turn
// native execution off or block single functions.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "overlay/overlay_loader.h"
#include "overlay/overlay_state_cpp.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/generated_code.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/exec/traps.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_sites.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/precision/pgxp.h"

namespace ovl {
namespace {

// kMissSlots and kHotSlots must stay powers of two, because their slot indexes are formed by
// masking with the size minus one. kRingSize is used with a modulo instead.
constexpr int kMissSlots = 16384;
constexpr int kBlockCap = 64;
constexpr int kActiveCap = 64;
constexpr int kRingSize = 16384;
constexpr int kHotSlots = 256;
// First owner number without a flush function. Owners are compared after a cast to unsigned, so a
// negative owner also lands at or above this limit.
constexpr u32 kNoOwner = (u32)kOwnerCap;

// Remembers that an address had no native code, together with the three generation counters of
// that moment. A change in one of them makes the entry stop matching, so nothing has to be erased
// when code is written or registered.
struct MissEntry {
    u32 address, interp_gen, watch_gen, loader_gen;
};

struct RingEntry {
    u32 address, checksum;
    u32 frame;
    u64 seq;  // from 1; 0 = never used
    i32 returned;
};

struct HotEntry {
    u32 address;
    u64 calls;
};

// All state of the dispatcher that dispatch_reset clears with one memset. It must therefore stay
// plain data for which all-zero bytes mean the default: native execution on, throttles off,
// nothing running.
struct Dispatch {
    MissEntry miss[kMissSlots];
    u32 block[kBlockCap];
    i32 block_count;
    bool native_off;
    // Interrupt check points inside native code.
    bool irq_suppress, irq_no_cdrom, irq_defer_cdrom, post_pump;
    // Rate limit 0 under irq_suppress lets no check through, while 1 lets them all pass. The
    // budget is in guest cycles, and 0 turns it off.
    u32 irq_rate_limit, irq_budget;
    u64 irq_last_check, post_last_check;
    // These flags tell whether the matching last-check time means anything yet. While one is
    // false, the next check passes the budget regardless of the cycle count.
    bool irq_last_known, post_last_known;
    u64 irq_calls, irq_suppressed, irq_entered, skip_unit, skip_nothing, skip_sr, skip_delivery,
        skip_suppressed;
    // Calls in progress.
    i32 active[kActiveCap];
    // Number of entries in use in active, which works as a stack with the innermost running
    // candidate on top.
    i32 active_count;
    u32 inprogress;
    // Raised by psx_native_bad_entry while native code runs, and consumed by run_native once the
    // function returns.
    bool bad_entry;
    u32 bad_owner, bad_address;
    RingEntry ring[kRingSize];
    u64 ring_seq;
    bool hot_on;
    HotEntry hot[kHotSlots];
    u64 block_hits;
};

// What the continuation-passing dispatches of one traced address found.
struct CpsProbe {
    u32 address, count, found_address;
    i32 candidate, range_count, matched, outcome, in_range;
};
// Candidate -2 means the traced address was not dispatched yet, while -1 later means a lookup ran
// and found nothing. An outcome of -1 stands for not decided.
CpsProbe s_probe = {0, 0, 0, -2, -1, -1, -1, 0};

Dispatch d;

bool listed(u32 a) {
    for (i32 i = 0; i < d.block_count; ++i)
        if (d.block[i] == a) return true;
    return false;
}

// A dispatch refused by the blocklist counts a hit.
bool blocked(u32 a) {
    // The hit is counted here and not in listed, so that adding an address to the blocklist does
    // not count as a refusal.
    if (!listed(a)) return false;
    ++d.block_hits;
    return true;
}

// Decides where lazy loading and the miss cache apply: low memory below 64 KB, the region from the
// overlay floor upward, and pages marked dirty. Other addresses can still run a candidate that is
// already registered.
bool eligible(u32 a) { return a < 0x10000u || a >= g_overlay_region_floor || dirty_ram_is_dirty(a); }

// Indexed by the guest address in words, so addresses 64 KB apart share a slot: 0x80012344 and
// 0x80022344 both give 0x08D1. A newer miss simply replaces the older one.
MissEntry& miss_slot(u32 g_addr) { return d.miss[(g_addr >> 2) & (kMissSlots - 1)]; }

bool miss_matches(u32 a, u32 g_addr) {
    // The slot is chosen by the guest address but the comparison uses the physical one. Lookup and
    // fill must be given the same pair, or a stored miss is not found again.
    const MissEntry& m = miss_slot(g_addr);
    return m.address == a && m.interp_gen == g_dirty_ram_code_gen && m.watch_gen == g.watch_gen &&
           m.loader_gen == g.loader_gen;
}

void miss_fill(u32 a, u32 g_addr) {
    miss_slot(g_addr) = MissEntry{a, g_dirty_ram_code_gen, g.watch_gen, g.loader_gen};
}

// One number for the state of all pages under the candidate. While it equals valid_gen, the
// earlier verdict on the code stands and no checksum has to be computed.
u32 cand_pagegen(const Candidate& c) { return pagegen_sum(c.range_start, c.range_len, c.range_count); }

// Rechecks a candidate whose pages changed; true when its code matches now.
bool recheck(Candidate& c, u32 sum, bool count_revalidation) {
    // Stored before the check so that a failure is remembered too. A stale candidate with an
    // unchanged sum is then skipped without checking its code again.
    c.valid_gen = sum;
    if (candidate_code_ok(c)) {
        // The valid count moves only on a change of state. A candidate that was already valid and
        // passes again must not be counted twice.
        if (c.state == kStale) {
            if (count_revalidation) ++g.n.revalidations;
            ++g.n.valid;
        }
        c.state = kValid;
        return true;
    }
    ++g.n.crc_misses;
    ++g.n.stale_blocked;
    if (c.state == kValid) {
        ++g.n.invalidations;
        // Mirrors the increment above: only a candidate leaving the valid state lowers the count,
        // while one that was stale already just adds to the miss counters.
        --g.n.valid;
    }
    c.state = kStale;
    return false;
}

// Walks the candidate chain of an address; the first usable candidate or -1.
i32 take_from_chain(i32 head) {
    for (i32 ci = head; ci >= 0; ci = g.cand[ci].next) {
        Candidate& c = g.cand[ci];
        if (c.state == kBlacklisted) continue;
        const u32 sum = cand_pagegen(c);
        // Pages are unchanged since the last verdict, so stale stays stale and anything else may
        // run at once. With a different sum, the code is compared again before it is used.
        if (sum == c.valid_gen) {
            if (c.state == kStale) continue;
            ++g.n.fast_path;
            return ci;
        }
        if (recheck(c, sum, true)) return ci;
    }
    return -1;
}

bool in_candidate(const Candidate& c, u32 a) {
    // Subtracting before comparing avoids an overflow of start plus length. For a range at 0x10000
    // of length 0x100, address 0x100FF gives 0xFF and is inside, while 0x10100 gives 0x100 and is
    // outside.
    for (i32 r = 0; r < c.range_count; ++r)
        if (a >= c.range_start[r] && a - c.range_start[r] < c.range_len[r]) return true;
    return false;
}

// True when no range begins below the candidate's own address. The range lookup rejects candidates
// that fail this, even if they hold the address searched for.
bool lowest_start_is_entry(const Candidate& c) {
    for (i32 r = 0; r < c.range_count; ++r)
        if (c.range_start[r] < c.address) return false;
    return true;
}

// The candidate that holds a inside its ranges (continuation-passing mode).
i32 range_lookup(u32 a) {
    if (!g.active || a >= OVERLAY_RAM_BYTES) return -1;
    RangeCacheSlot& slot = g.range_cache[(a * 0x39B1u) & (kRangeCacheSlots - 1)];
    // A cached result is used only if it named a candidate. Remembered failures are searched
    // again, because a stale candidate can become valid without range_gen changing here.
    if (slot.address == a && slot.gen == g.range_gen && slot.cand >= 0) {
        Candidate& c = g.cand[slot.cand];
        const u32 sum = cand_pagegen(c);
        // If the state or the pages have changed, the cached answer is dropped and the full search
        // below rechecks the code and picks again.
        if (c.state == kValid && sum == c.valid_gen) return slot.cand;
    }
    i32 best = -1;
    auto consider = [&](i32 ci) {
        Candidate& c = g.cand[ci];
        // These cheap tests come first, so that code is only compared for candidates that could
        // really be chosen.
        if (c.state == kBlacklisted || !in_candidate(c, a) || !lowest_start_is_entry(c)) return;
        const u32 sum = cand_pagegen(c);
        if (sum == c.valid_gen) {
            if (c.state == kStale) return;
        } else if (!recheck(c, sum, false)) {
            return;
        }
        // The higher tier wins, and within a tier the higher index. With tiers 1, 2, 2 at indexes
        // 9, 4, 7, the result is 7, whatever order the page list has.
        if (best < 0 || c.tier > g.cand[best].tier || (c.tier == g.cand[best].tier && ci > best)) best = ci;
    };
    // With the overflow flag set, the page lists are not relied on and all candidates are scanned.
    // Otherwise the list of the 4 KB page is enough: address 0x12345 looks in page 0x12.
    if (g.range_overflow) {
        for (i32 ci = 0; ci < g.cand_count; ++ci) consider(ci);
    } else {
        for (i32 k = g.range_page_head[a >> 12]; k >= 0; k = g.range_links[k].next) consider(g.range_links[k].item);
    }
    slot = RangeCacheSlot{a, g.range_gen, best};
    return best;
}

// Tells whether a lazy record starts exactly at this physical address, without loading anything.
// Hash chains can mix addresses, so each record's entry is compared.
bool exact_lazy_entry(u32 a) {
    for (i32 li = g.lazy_head[home_slot(a)]; li >= 0; li = g.lazy[li].next_hash)
        if (phys(g.lazy[li].rec.entry) == a) return true;
    return false;
}

void count_interp() { ++g.n.disp_interp; }

// Optional interrupt check after a native function returns. It shares the cycle budget value with
// the check points inside native code but keeps its own last-check time, so neither uses up the
// other's turn.
void post_dispatch_pump(CPUState* cpu) {
    if (!d.post_pump || shadow_active()) return;
    if (d.irq_budget) {
        const u64 now = psx_get_cycle_count();
        // With a budget of 1000 and a last check at cycle 50000, cycle 50999 is suppressed and
        // 51000 runs the check.
        if (d.post_last_known && now - d.post_last_check < d.irq_budget) {
            ++d.irq_suppressed;
            return;
        }
        d.post_last_check = now;
        d.post_last_known = true;
    }
    // A nonzero pc is the address where the guest goes on, and an interrupt taken here has to
    // resume there.
    if (cpu->pc) psx_check_interrupts_at(cpu, cpu->pc);
    else psx_check_interrupts(cpu);
}

// Runs a candidate natively; 1 when it ran, 0 when it reported a bad entry.
int run_native(CPUState* cpu, i32 ci) {
    Candidate& c = g.cand[ci];
    // The slot index is taken before the sequence number grows, so the first run goes to slot 0
    // with sequence 1. The entry shows returned as 0 until the function comes back, which marks a
    // run that is still open or was left.
    RingEntry& r = d.ring[d.ring_seq % kRingSize];
    r = RingEntry{c.address, c.checksum, (u32)s_frame_count, ++d.ring_seq, 0};
    ++g.n.native_calls;
    // Native functions can nest through the call callback, so the outer address is kept on the
    // host stack and put back afterwards.
    const u32 saved_inprogress = d.inprogress;
    d.inprogress = c.address;
    if (d.hot_on) {
        HotEntry& h = d.hot[((c.address >> 2) * 177u) & (kHotSlots - 1)];
        // An address that meets another one in its slot takes the slot over and starts at 1. The
        // counts are therefore a sample of hot functions, not exact totals.
        if (h.address == c.address) {
            ++h.calls;
        } else {
            h.address = c.address;
            h.calls = 1;
        }
    }
    // The stack holds 64 nested runs. A deeper run is not recorded, and pushed makes sure that it
    // does not pop an outer entry on return.
    const bool pushed = d.active_count < kActiveCap;
    if (pushed) d.active[d.active_count++] = ci;
    ++g.n.disp_native;
    const i32 saved_phase = g_exec_phase;
    FlushFn saved_flush = g_overlay_flush_pending_cycles;
    // Cycles still pending in the outer library are charged before its flush function is replaced.
    // Otherwise the callee would start with a clock that lags behind.
    if (saved_flush) saved_flush();
    g_overlay_flush_pending_cycles = (u32)c.owner < kNoOwner ? g.flush[c.owner] : nullptr;
    g_exec_phase = PSX_PHASE_OVERLAY;
    c.fn(cpu);
    // The callee's own pending cycles are charged before the outer function pointer returns, and
    // before the pump below reads the cycle count for its budget.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_overlay_flush_pending_cycles = saved_flush;
    g_exec_phase = saved_phase;
    post_dispatch_pump(cpu);
    // The count is tested again because dispatch_escape_reset may have set it to 0 while the
    // function ran.
    if (pushed && d.active_count > 0) --d.active_count;
    r.returned = 1;
    d.inprogress = saved_inprogress;
    // The function had no code for the requested entry. The run is moved from the native count to
    // the interpreted one, and 0 tells the caller to interpret.
    if (d.bad_entry) {
        d.bad_entry = false;
        --g.n.disp_native;
        count_interp();
        return 0;
    }
    return 1;
}

// Address 0 means that tracing is off, so it cannot itself be traced.
bool probing(u32 a) { return s_probe.address && a == s_probe.address; }

// A continuation-passing dispatch of the traced address met this candidate.
void probe_found(u32 a, i32 ci) {
    CpsProbe& p = s_probe;
    ++p.count;
    p.candidate = ci;
    // Counts the candidates that cover the address even if they are stale or were rejected for a
    // range below their entry. It can thus be above zero although the lookup found nothing.
    p.in_range = 0;
    for (i32 i = 0; i < g.cand_count; ++i)
        p.in_range += g.cand[i].state != kBlacklisted && in_candidate(g.cand[i], a);
    p.found_address = ci >= 0 ? g.cand[ci].address : 0;
    p.range_count = ci >= 0 ? g.cand[ci].range_count : -1;
    p.matched = -1;
    p.outcome = ci >= 0 ? -1 : 0;
    // The range lookup hands out only candidates whose code checked out.
    if (ci >= 0) p.matched = 1;
}

void probe_outcome(u32 a, i32 outcome) {
    if (probing(a)) s_probe.outcome = outcome;
}

// Returns 1 after a native run and 0 when the caller must interpret; a shadow run returns its own
// result. Exact entries are tried through the hash first, and range lookup serves only addresses
// without a chain.
int dispatch_impl(CPUState* cpu, u32 g_addr) {
    if (!g.active) return 0;
    const u32 a = phys(g_addr);
    const bool elig = eligible(a);
    // Fast way out for code known to have no native version. It comes before all lookups, since
    // interpreted code can pass here very often.
    if (elig && miss_matches(a, g_addr)) {
        count_interp();
        return 0;
    }
    // Both paths that load clear lazy_allowed before they try, so there is at most one lazy load
    // and the loop runs at most twice.
    bool lazy_allowed = true, lazy_loaded = false;
    for (;;) {
        const i32 head = hash_find(a);
        i32 range_cand = -1;
        bool range_looked = false;
        if (head < 0 && elig && lazy_allowed) {
            const bool exact = exact_lazy_entry(a);
            if (g_psx_cps_mode) {
                range_cand = range_lookup(a);
                range_looked = true;
            }
            // In continuation-passing mode a covering candidate normally makes loading
            // unnecessary. The exception is one with device_touch, which would be refused below:
            // if a lazy record starts exactly here, that one is tried instead.
            if (!g_psx_cps_mode || range_cand < 0 || (exact && g.cand[range_cand].device_touch)) {
                lazy_allowed = false;
                if (lazy_load(a)) {
                    lazy_loaded = true;
                    continue;
                }
            }
        }
        if (head < 0 && g_psx_cps_mode) {
            if (!range_looked) range_cand = range_lookup(a);
            if (probing(a)) probe_found(a, range_cand);
            if (range_cand >= 0) {
                Candidate& c = g.cand[range_cand];
                // Leaving the loop with break skips the miss cache, so a candidate refused for
                // this or a later reason is judged anew at the next dispatch.
                if (c.device_touch) {
                    probe_outcome(a, 3);
                    break;
                }
                // A shadow run that re-enters its own candidate must go on natively, so the shadow
                // selection, the off switch and the blocklist are passed over for it.
                if (shadow_running_cand() != range_cand) {
                    if (shadow_selects(c, g_addr)) {
                        ++g.n.interior_gated;
                        probe_outcome(a, 5);
                        break;
                    }
                    // Both the candidate's entry and the address inside it are looked up, so
                    // blocking either one is enough to refuse the run.
                    if (d.native_off || blocked(c.address) || blocked(a)) {
                        ++g.n.would_native_refused;
                        probe_outcome(a, 4);
                        break;
                    }
                }
                probe_outcome(a, 2);
                // The function is entered somewhere inside its ranges, and pc tells it at which
                // point to resume. The exact-entry path further down must do the opposite.
                cpu->pc = g_addr;
                return run_native(cpu, range_cand);
            }
        }
        const i32 ci = head >= 0 ? take_from_chain(head) : -1;
        if (ci >= 0) {
            Candidate& c = g.cand[ci];
            if (c.device_touch) break;
            // Shadow runs do not nest: while one is active, selected candidates run as ordinary
            // native code, still subject to the switches below.
            if (!shadow_active() && shadow_selects(c, g_addr)) return shadow_run(cpu, ci, g_addr);
            if (d.native_off || blocked(c.address)) {
                ++g.n.would_native_refused;
                break;
            }
            // Entered at its entry: no resume point. A pc left from the
            // caller would be taken for one by the function's resume rows.
            cpu->pc = 0;
            return run_native(cpu, ci);
        }
        // Reached when no registered candidate was usable, also when a chain exists but its code
        // does not match. A lazy record may still hold a version for what is in RAM now.
        if (lazy_allowed && elig) {
            lazy_allowed = false;
            if (lazy_load(a)) {
                lazy_loaded = true;
                continue;
            }
        }
        // Nothing native here yet: remembered only when no lazy load just
        // registered code for the address (its candidates may still pass
        // once their pages settle).
        if (elig && !lazy_loaded) miss_fill(a, g_addr);
        break;
    }
    count_interp();
    return 0;
}

// ---- Callback slots ----

void overlay_dispatch_call_probed(CPUState* cpu, u32 target, u32 return_address) {
    // The call is reported with 0 before and 1 after the dispatch. The phase is nested compiled
    // code only in between, and the saved value is restored for the calling function.
    dirty_ram_xprobe_call_note(cpu, target, return_address, 0);
    const i32 saved = g_exec_phase;
    g_exec_phase = PSX_PHASE_COMPILED_NESTED;
    psx_dispatch_call(cpu, target, return_address);
    g_exec_phase = saved;
    dirty_ram_xprobe_call_note(cpu, target, return_address, 1);
}

// The shared gates of both interrupt check points; true when a check runs.
bool irq_gate(CPUState* cpu) {
    // Inside a deferred call unit no interrupt may be taken. This test precedes the call counter,
    // so skipped check points do not shift the rhythm of the rate limit.
    if (g_call_unit_depth > 0) {
        ++d.skip_unit;
        return false;
    }
    ++d.irq_calls;
    // A rate limit of 4 lets calls 4, 8 and 12 through. The last condition suppresses the check
    // when bit 2, the CD-ROM interrupt, is the only enabled one pending; with another one pending
    // the check goes on.
    const bool suppressed = shadow_active() ||
        (d.irq_suppress && (d.irq_rate_limit == 0 || d.irq_calls % d.irq_rate_limit != 0)) ||
        (d.irq_no_cdrom && (i_stat & i_mask) == 0x4u);
    if (suppressed) {
        ++d.irq_suppressed;
        ++d.skip_suppressed;
        return false;
    }
    if (d.irq_budget) {
        const u64 now = psx_get_cycle_count();
        if (d.irq_last_known && now - d.irq_last_check < d.irq_budget) {
            ++d.irq_suppressed;
            ++d.skip_suppressed;
            return false;
        }
        // The time is taken before looking for pending interrupts, so a check that finds nothing
        // still uses up its turn in the budget.
        d.irq_last_check = now;
        d.irq_last_known = true;
    }
    if ((i_stat & i_mask) == 0) {
        ++d.skip_nothing;
        return false;
    }
    const u32 sr = cpu->cop0[PSX_COP0_SR];
    // Bit 0 enables interrupts and bit 10 unmasks the hardware line, and both are needed. A status
    // of 0x400 is skipped, while 0x401 goes on.
    if ((sr & 0x401u) != 0x401u) {
        ++d.skip_sr;
        return false;
    }
    if (!psx_interrupt_delivery_needed(cpu)) {
        ++d.skip_delivery;
        return false;
    }
    ++d.irq_entered;
    return true;
}

template <typename Check>
void with_cdrom_deferral(Check check) {
    const bool defer = d.irq_defer_cdrom && (i_stat & 0x4u);
    // The CD-ROM bit is hidden while the check runs, so that other sources can be delivered
    // without it. It is put back only if it was set before, so the request stays pending for
    // later.
    if (defer) i_stat &= ~0x4u;
    check();
    if (defer) i_stat |= 0x4u;
}

void overlay_ci_wrapper(CPUState* cpu) {
    if (!irq_gate(cpu)) return;
    with_cdrom_deferral([&] { psx_check_interrupts(cpu); });
}

void overlay_ci_at_wrapper(CPUState* cpu, u32 resume) {
    if (!irq_gate(cpu)) return;
    // Resuming at the return address, or inside the innermost running candidate, is ordinary
    // progress of native code. The idle note is then suppressed during the check, and the earlier
    // setting restored, since checks may nest.
    bool quiet = phys(resume) == phys(cpu->gpr[31]);
    if (!quiet && d.active_count > 0) quiet = in_candidate(g.cand[d.active[d.active_count - 1]], phys(resume));
    const i32 saved = g_idle_note_suppress;
    if (quiet) g_idle_note_suppress = 1;
    with_cdrom_deferral([&] { psx_check_interrupts_at(cpu, resume); });
    g_idle_note_suppress = saved;
}

void advance_cycles(u32 n) { psx_advance_cycles(n); }

void psx_native_bad_entry(void* library, u32 owner, u32 entry) {
    (void)library;
    // Only leaves a note, as the library's function still has to return. run_native then reads the
    // flag and reports the failed run.
    d.bad_entry = true;
    d.bad_owner = owner;
    d.bad_address = entry;
    ++g.n.bad_entries;
}

u32 load_half(CPUState* cpu, u32 address, u32 dest, u32 mask) {
    return psx_cyc_load_half_slow(cpu, address, dest, mask);
}
u32 load_byte(CPUState* cpu, u32 address, u32 dest, u32 mask) {
    return psx_cyc_load_byte(cpu, address, dest, mask);
}
// The library names only the site and the guest's own result here.
i32 aspect_cone(u32 site, i32 value) {
    (void)site;
    return value;
}

// The table starts zeroed, so a slot not assigned here stays null. The three bail entries are
// addresses of the runtime's own variables, so native code and runtime see the same values.
OverlayCallbacks make_callbacks() {
    OverlayCallbacks t{};
    t.dispatch_call = overlay_dispatch_call_probed;
    t.check_interrupts = overlay_ci_wrapper;
    t.check_interrupts_at = overlay_ci_at_wrapper;
    t.advance_cycles = advance_cycles;
    t.gte_execute = gte_execute;
    t.syscall = [](CPUState* cpu, u32 code) -> i32 { return psx_syscall(cpu, code); };
    t.unknown_dispatch = psx_unknown_dispatch;
    t.restore_state_escape = psx_restore_state_escape;
    t.call_bail = &g_psx_call_bail;
    t.bail_first = &g_psx_bail_first;
    t.bail_resolved = &g_psx_bail_resolved;
    t.ws_backdrop_x = psx_ws_backdrop_x;
    t.ws_x_margin = psx_ws_x_margin;
    t.ws_sprite_tag = psx_ws_sprite_tag;
    t.ws_backdrop_value = psx_ws_backdrop_value;
    t.native_bad_entry = psx_native_bad_entry;
    t.cyc_load_word_slow = psx_cyc_load_word_slow;
    t.cyc_load_half_slow = load_half;
    t.cyc_load_byte = load_byte;
    t.cyc_lwc2_read = psx_cyc_lwc2_read;
    t.icache_fetch = psx_icache_fetch_fn;
    t.muldiv_set = psx_muldiv_set;
    t.muldiv_stall = psx_muldiv_stall;
    t.mult_latency_s = psx_mult_latency_s;
    t.mult_latency_u = psx_mult_latency_u;
    t.gte_stall = psx_gte_stall;
    t.gte_read = psx_gte_read;
    t.slice_block = psx_slice_block_impl;
    t.gte_read_data = gte_read_data;
    t.gte_read_ctrl = gte_read_ctrl;
    t.gte_write_data = gte_write_data;
    t.gte_write_ctrl = gte_write_ctrl;
    t.rfe_mark_escape = psx_rfe_mark_escape;
    t.ws_player_x_bound = psx_ws_player_x_bound;
    t.gte_precision_store_word = gte_precision_store_word;
    t.ws_depth_bound = psx_ws_depth_bound;
    t.ws_plane_nx = psx_ws_plane_nx;
    t.ws_xclip_bound = psx_ws_xclip_bound;
    t.ws_cull_keep_result = psx_ws_cull_keep_result;
    t.ws_aspect_cone_result = aspect_cone;
    t.ws_angle_widen = psx_ws_angle_widen;
    t.pgxp_hooks = &pgxp_hooks_table;
    return t;
}

OverlayCallbacks s_callbacks;

// Calls from the interpreter are deferred call units unless
// PSX_OVERLAY_UNIT_DEFER starts with '0', 'n' or 'N' (read once).
bool unit_defer() {
    static int defer = -1;
    if (defer < 0) {
        const char* v = psx_env_text(ENV_PSX_OVERLAY_UNIT_DEFER);
        defer = !(v && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
    }
    return defer != 0;
}

// Reads addresses separated by blanks, tabs or commas, in decimal, octal or 0x form:
// "0x80010000,65536" gives two entries. Characters that start no number are skipped one at a time,
// and zero is ignored.
void seed_blocklist() {
    if (!psx_env_on(ENV_PSX_NATIVE_BLOCK)) return;
    const char* text = psx_env_text(ENV_PSX_NATIVE_BLOCK);
    int seeded = 0;
    const char* p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
        if (!*p) break;
        char* end = nullptr;
        const unsigned long v = strtoul(p, &end, 0);
        if (end == p) {
            ++p;
            continue;
        }
        p = end;
        // The add function turns the address into a physical one, so any mirror of it may be
        // given. A negative result means that the list is full, and the entry is not counted.
        if (v && overlay_loader_native_block_add((u32)v) >= 0) ++seeded;
    }
    msg("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", seeded, seeded == 1 ? "y" : "ies", text);
}

}  // namespace

i32 hash_find(u32 address) {
    // Zero marks an empty slot in the table, so it cannot be a key.
    if (!address) return -1;
    // Probing starts at the even slot of the home pair and moves up one at a time, wrapping after
    // 0xFFFF. An empty slot ends the search; the probe limit ends it when no slot is empty.
    u32 h = home_slot(address) & ~1u;
    for (int probes = 0; probes < kHashSlots; ++probes, h = (h + 1) & 0xFFFFu) {
        const HashSlot& s = g.hash[h];
        if (s.address == address) return s.first;
        if (s.address == 0) return -1;
    }
    return -1;
}

// Forgets all remembered misses at once, without waiting for a generation counter to change.
void lazy_miss_clear() { memset(d.miss, 0, sizeof d.miss); }

// Has to run before dispatch_read_switches, because clearing the state also drops the blocklist
// and the switches read from the environment.
void dispatch_reset() {
    memset(&d, 0, sizeof d);
    s_callbacks = make_callbacks();
    s_probe = CpsProbe{0, 0, 0, -2, -1, -1, -1, 0};
    shadow_reset();
}

// Turns native execution and interrupt checks off for a while. Rate limit 0 matters here, since
// any other value would still let some checks through.
GateSave dispatch_gate_quiet() {
    const GateSave saved{d.native_off, d.irq_suppress, d.irq_rate_limit, d.irq_calls, d.irq_suppressed};
    d.native_off = true;
    d.irq_suppress = true;
    d.irq_rate_limit = 0;
    return saved;
}

// Puts the counters back along with the switches, so calls made in the quiet phase leave no trace
// in them and the rate limit continues where it was.
void dispatch_gate_restore(const GateSave& saved) {
    d.native_off = saved.native_off;
    d.irq_suppress = saved.irq_suppress;
    d.irq_rate_limit = saved.irq_rate_limit;
    d.irq_calls = saved.irq_calls;
    d.irq_suppressed = saved.irq_suppressed;
}

bool dispatch_native_enabled() { return !d.native_off; }

// Drops all running candidates at once. A run_native frame that still returns finds the count at 0
// and does not take it below.
void dispatch_escape_reset() {
    d.active_count = 0;
    d.inprogress = 0;
}

void dispatch_read_switches() {
    shadow_read_switches();
    d.hot_on = psx_env_on(ENV_PSX_RUNTIME_PERF_DIAG);
    seed_blocklist();
    if (psx_env_on(ENV_PSX_OVERLAY_NATIVE_OFF)) {
        d.native_off = true;
        msg("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    if (psx_env_on(ENV_PSX_OVERLAY_IRQ_SUPPRESS)) {
        d.irq_suppress = true;
        d.irq_rate_limit = 0;
        d.irq_calls = d.irq_suppressed = 0;
        // Full suppression wins: when both switches are given, the rate limit is not read.
        msg("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (psx_env_given(ENV_PSX_OVERLAY_IRQ_RATELIMIT)) {
        const unsigned long n = (unsigned long)psx_env_number(ENV_PSX_OVERLAY_IRQ_RATELIMIT);
        d.irq_suppress = true;
        // Values of 0 and 1 both become 1, meaning a check at each call. A stored 0 would mean the
        // reverse, with all checks suppressed.
        d.irq_rate_limit = n <= 1 ? 1u : (u32)n;
        d.irq_calls = d.irq_suppressed = 0;
        msg("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", d.irq_rate_limit);
    }
    if (psx_env_given(ENV_PSX_OVERLAY_IRQ_BUDGET)) {
        d.irq_budget = (u32)psx_env_number(ENV_PSX_OVERLAY_IRQ_BUDGET);
        d.irq_last_known = false;
        msg("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", d.irq_budget);
    }
    if (psx_env_on(ENV_PSX_OVERLAY_IRQ_NO_CDROM)) {
        d.irq_no_cdrom = true;
        msg("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (psx_env_on(ENV_PSX_OVERLAY_IRQ_DEFER_CDROM)) {
        d.irq_defer_cdrom = true;
        msg("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (psx_env_on(ENV_PSX_OVERLAY_IRQ_POST_PUMP)) {
        d.post_pump = true;
        d.post_last_known = false;
        msg("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
}

}  // namespace ovl

using namespace ovl;

extern "C" {

// Gives out the address of the one static table, so the pointer stays good and a later
// dispatch_reset refreshes its contents in place.
const OverlayCallbacks* overlay_callbacks(void) { return &s_callbacks; }

int overlay_loader_dispatch(CPUState* cpu, u32 pc) { return dispatch_impl(cpu, pc); }

// Entry for calls made by the interpreter. It goes on only for an exact entry, registered or lazy,
// so an address that merely lies inside a candidate returns 0 here.
int overlay_loader_call_native(CPUState* cpu, u32 pc) {
    if (!g.active || d.native_off) return 0;
    const u32 a = phys(pc);
    if (hash_find(a) < 0 && !exact_lazy_entry(a)) return 0;
    const bool defer = unit_defer();
    // The raised depth makes irq_gate refuse checks for the whole call, nested ones included. The
    // setting is read once into defer so that the decrement matches the increment.
    if (defer) ++g_call_unit_depth;
    const int ran = dispatch_impl(cpu, pc);
    if (defer) --g_call_unit_depth;
    return ran;
}

// Returns the number of entries, or -1 when the list is full. An address already listed is not
// added again and returns the current number, even when the list is full.
int overlay_loader_native_block_add(u32 address) {
    const u32 a = phys(address);
    if (listed(a)) {
        return d.block_count;
    }
    if (d.block_count >= kBlockCap) return -1;
    d.block[d.block_count++] = a;
    return d.block_count;
}

void overlay_loader_set_native_enabled(int on) { d.native_off = !on; }

// Called for a write to RAM: blacklists running candidates whose own code is hit. The function
// already running is not stopped here, but the lookups will not choose it again. The result is the
// number of running candidates, not of hits.
int overlay_loader_active_write_check(u32 ram_offset, u32 size) {
    for (i32 i = 0; i < d.active_count; ++i) {
        Candidate& c = g.cand[d.active[i]];
        if (c.state == kBlacklisted) continue;
        bool hit = false;
        // Half-open overlap test. For a range at 0x10000 of length 0x100, four bytes written at
        // 0x100FE hit it, while a write at 0x10100 does not.
        for (i32 r = 0; r < c.range_count && !hit; ++r)
            hit = ram_offset < c.range_start[r] + c.range_len[r] && c.range_start[r] < ram_offset + size;
        if (!hit) continue;
        if (c.state == kValid) --g.n.valid;
        c.state = kBlacklisted;
        ++g.n.self_mods;
        g.n.smc_pc = g_debug_last_store_pc;
        g.n.smc_addr = ram_offset;
        g.n.smc_size = size;
        msg("blacklist self-mod entry 0x%08X (write 0x%08X)", c.address, ram_offset);
    }
    return d.active_count;
}

// Starts a new trace with empty results. Setting address 0 turns tracing off.
void overlay_loader_cps_probe_set(u32 address) {
    s_probe = CpsProbe{phys(address), 0, 0, -2, -1, -1, -1, 0};
}

void overlay_loader_cps_probe_get(u32* address, u32* count, u32* found_address, i32* candidate,
                                  i32* range_count, i32* matched, i32* outcome, i32* in_range) {
    if (address) *address = s_probe.address;
    if (count) *count = s_probe.count;
    if (found_address) *found_address = s_probe.found_address;
    if (candidate) *candidate = s_probe.candidate;
    if (range_count) *range_count = s_probe.range_count;
    if (matched) *matched = s_probe.matched;
    if (outcome) *outcome = s_probe.outcome;
    if (in_range) *in_range = s_probe.in_range;
}

u32 overlay_loader_get_inprogress(void) { return d.inprogress; }

void overlay_loader_get_counters(u32* loads, u32* invalidations, u32* always_zero, u64* disp_native,
                                 u64* disp_interp, u64* stale_blocked, u32* smc_pc, u32* smc_addr,
                                 u32* smc_size, u32* reloads, u32* revalidations) {
    if (loads) *loads = g.n.loads;
    if (invalidations) *invalidations = g.n.invalidations;
    // This output has no counter behind it and reports 0.
    if (always_zero) *always_zero = 0;
    if (disp_native) *disp_native = g.n.disp_native;
    if (disp_interp) *disp_interp = g.n.disp_interp;
    if (stale_blocked) *stale_blocked = g.n.stale_blocked;
    if (smc_pc) *smc_pc = g.n.smc_pc;
    if (smc_addr) *smc_addr = g.n.smc_addr;
    if (smc_size) *smc_size = g.n.smc_size;
    if (reloads) *reloads = g.n.reloads;
    if (revalidations) *revalidations = g.n.revalidations;
}

void overlay_loader_get_irq_counters(u64* calls, u64* suppressed, u64* entered) {
    if (calls) *calls = d.irq_calls;
    if (suppressed) *suppressed = d.irq_suppressed;
    if (entered) *entered = d.irq_entered;
}

// Returns the most called address since the last take and starts a new period. Only the counts are
// cleared. With counting off or nothing called, address and count are both 0.
u64 overlay_loader_take_hot_native(u32* address, u64* calls) {
    HotEntry best{0, 0};
    for (HotEntry& h : d.hot) {
        if (h.calls > best.calls) best = h;
        h.calls = 0;
    }
    if (address) *address = best.address;
    if (calls) *calls = best.calls;
    return best.calls;
}

void overlay_loader_native_block_clear(void) { d.block_count = 0; }

// Returns the full number of entries even if out is null or max is smaller, so a caller can ask
// for the size first.
int overlay_loader_native_block_list(u32* out, int max) {
    for (i32 i = 0; out && i < d.block_count && i < max; ++i) out[i] = d.block[i];
    return d.block_count;
}

u64 overlay_loader_native_block_hits(void) { return d.block_hits; }

void overlay_loader_set_native_exec(int on) { d.native_off = !on; }
int overlay_loader_get_native_exec(void) { return d.native_off ? 0 : 1; }
u32 overlay_loader_native_inprogress(void) { return d.inprogress; }

void overlay_loader_set_irq_suppress(int on, u32 rate_limit) {
    d.irq_suppress = on != 0;
    d.irq_rate_limit = rate_limit;
    // Restarting the call count also restarts the rate limit: with a limit of 3, the third call
    // from now is the first one let through.
    d.irq_calls = d.irq_suppressed = 0;
}

void overlay_loader_get_irq_suppress(int* on, u32* rate_limit, u64* suppressed) {
    if (on) *on = d.irq_suppress ? 1 : 0;
    if (rate_limit) *rate_limit = d.irq_rate_limit;
    if (suppressed) *suppressed = d.irq_suppressed;
}

// Splits the check points by the gate that ended them, in the order irq_gate tests them. Skips for
// a call unit are not part of the total call count.
void overlay_loader_get_ci_skip_diag(u64* unit, u64* suppressed, u64* nothing_pending, u64* sr_masked,
                                     u64* no_delivery, u64* entered) {
    if (unit) *unit = d.skip_unit;
    if (suppressed) *suppressed = d.skip_suppressed;
    if (nothing_pending) *nothing_pending = d.skip_nothing;
    if (sr_masked) *sr_masked = d.skip_sr;
    if (no_delivery) *no_delivery = d.skip_delivery;
    if (entered) *entered = d.irq_entered;
}

i32 overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }

void overlay_loader_bad_entry_stats(u32* owner, u32* address, u64* count) {
    if (owner) *owner = d.bad_owner;
    if (address) *address = d.bad_address;
    if (count) *count = g.n.bad_entries;
}

int overlay_unit_defer_enabled(void) { return unit_defer(); }

void overlay_loader_get_reload_debug(int* valid, u64* self_mods, int* candidates, int* libraries, u32* last_crc,
                                     u32* recalcs, u32* misses, u32* last_crc_again) {
    if (valid) *valid = g.n.valid;
    if (self_mods) *self_mods = g.n.self_mods;
    if (candidates) *candidates = g.cand_count;
    if (libraries) *libraries = g.libraries;
    if (last_crc) *last_crc = g.n.last_crc;
    if (recalcs) *recalcs = g.n.crc_recalcs;
    if (misses) *misses = g.n.crc_misses;
    // Reports the same value as last_crc a second time.
    if (last_crc_again) *last_crc_again = g.n.last_crc;
}

u64 overlay_loader_gen_fastpath(void) { return g.n.fast_path; }

// The JSON dumps stop adding elements when fewer than their margin of
// characters are left, keeping room for the closing brackets.
int overlay_loader_dump_native_ring(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = 0;
    DumpOut o{buf, size, 0};
    o.add("{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
          d.native_off ? 0 : 1, (unsigned long long)g.n.native_calls, (unsigned long long)g.n.would_native_refused,
          d.inprogress);
    bool first = true;
    for (int k = 0; k < kRingSize && o.left() >= 140; ++k) {
        const RingEntry& r = d.ring[(d.ring_seq - 1 - (u64)k) % kRingSize];
        // Stops at slots not yet filled. After three runs, k from 0 to 2 reads slots 2, 1 and 0,
        // and k = 3 wraps to slot 16383, whose sequence is still 0.
        if (r.seq == 0 || d.ring_seq <= (u64)k) break;
        o.add("%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}",
              first ? "" : ",", r.address, r.checksum, r.frame, (unsigned long long)r.seq, r.returned);
        first = false;
    }
    o.add("]}");
    return o.len;
}

namespace {

void dump_candidate(DumpOut& o, i32 ci, bool with_index) {
    const Candidate& c = g.cand[ci];
    // Computed from RAM as it is now, so the dump can show a mismatch that no dispatch has noticed
    // yet. In that case val_gen and gen usually differ as well.
    const u32 live = candidate_live_crc(c);
    if (with_index) o.add("{\"index\":%d,", ci);
    else o.add("{");
    o.add("\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
          "\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u",
          c.address, c.state, c.range_count, c.checksum, live, live == c.checksum ? 1 : 0, c.valid_gen,
          cand_pagegen(c), c.owner, c.diff_passes);
    if (with_index) o.add(",\"device_touch\":%d", c.device_touch);
    o.add("}");
}

int dump_candidate_array(char* buf, int size, bool only_at, u32 address, int margin) {
    if (!buf || size <= 0) return 0;
    buf[0] = 0;
    DumpOut o{buf, size, 0};
    o.add("[");
    bool first = true;
    // The margin must cover one whole element plus the closing bracket, since it is only tested
    // between elements. The form with index and device_touch is longer and is given the larger
    // one.
    for (i32 ci = 0; ci < g.cand_count && o.left() >= margin; ++ci) {
        if (only_at && g.cand[ci].address != address) continue;
        if (!first) o.add(",");
        dump_candidate(o, ci, only_at);
        first = false;
    }
    o.add("]");
    return o.len;
}

}  // namespace

int overlay_loader_dump_candidates(char* buf, int size) { return dump_candidate_array(buf, size, false, 0, 160); }

int overlay_loader_dump_candidates_at(u32 address, char* buf, int size) {
    return dump_candidate_array(buf, size, true, phys(address), 180);
}

// Load times are not measured here, so the outputs given are set to 0.
void overlay_loader_get_load_timing(u64* total_us, u64* max_us, u64* last_us) {
    if (total_us) *total_us = 0;
    if (max_us) *max_us = 0;
    if (last_us) *last_us = 0;
}

}  // extern "C"

// Tells whether a remembered miss for this address is still current, in which case dispatching it
// goes straight to the interpreter if the address is eligible.
bool overlay_loader_lazy_miss_holds(u32 guest_address) { return miss_matches(phys(guest_address), guest_address); }
