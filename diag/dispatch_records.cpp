// Recorders of unusual control transfers: dispatches to addresses without
// code and BIOS calls, each a ring of the newest 65,536 records and a tally
// of distinct targets. Both rings are allocated by their first record.
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_reset_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "runtime/core/diag_ring_cpp.h"

namespace {

// Each recorder writes a full record into its ring and then raises a per-target count in a fixed
// hash table, so the counts outlive the ring's oldest records. The two steps are independent: a
// record the ring cannot store is still counted. Readers fetch records by sequence number or take
// the whole table, where a count of 0 marks an unused row. The unknown-dispatch table can also be
// recounted from the records still held.
constexpr u32 kBiosPairHashMul = 433;

psx::DiagRing<UnknownDispatchEntry, PSX_UNKNOWN_DISPATCH_RING> s_unknown_ring;
UnknownDispatchTallySlot s_unknown_tally[PSX_UNKNOWN_DISPATCH_TALLY];
u32 s_unknown_distinct = 0;

psx::DiagRing<BiosCallEntry, PSX_BIOSCALL_RING> s_bios_ring;
BiosCallTallySlot s_bios_tally[PSX_BIOSCALL_TALLY];
u32 s_bios_distinct = 0;

// Probes row by row from the hashed one to the target's own row or the first unused one. Rows are
// never removed singly, so an unused row proves the target new. Once all rows are taken, a new
// target is not counted.
void tally_unknown(u32 phys) {
    u32 slot = (phys >> 2) % PSX_UNKNOWN_DISPATCH_TALLY;
    for (u32 i = 0; i < PSX_UNKNOWN_DISPATCH_TALLY; ++i) {
        UnknownDispatchTallySlot& t = s_unknown_tally[slot];
        if (t.count != 0 && t.phys == phys) {
            ++t.count;
            return;
        }
        if (t.count == 0) {
            t.phys = phys;
            t.count = 1;
            ++s_unknown_distinct;
            return;
        }
        slot = (slot + 1) % PSX_UNKNOWN_DISPATCH_TALLY;
    }
}

void tally_bios(u32 table, u32 index) {
    // The multiplier spreads the calls of one table over the rows: table 0xA0 gives 40 ^ 866 = 842
    // for index 2 and 40 ^ 1299 = 1339 for index 3, before the modulo.
    u32 slot = ((table >> 2) ^ (index * kBiosPairHashMul)) % PSX_BIOSCALL_TALLY;
    for (u32 i = 0; i < PSX_BIOSCALL_TALLY; ++i) {
        BiosCallTallySlot& t = s_bios_tally[slot];
        if (t.count != 0 && t.table == table && t.index == index) {
            ++t.count;
            return;
        }
        if (t.count == 0) {
            t.table = table;
            t.index = index;
            t.count = 1;
            ++s_bios_distinct;
            return;
        }
        slot = (slot + 1) % PSX_BIOSCALL_TALLY;
    }
}

}  // namespace

extern "C" {

void psx_unknown_dispatch_record(u32 addr, u32 phys, u32 ra, u32 a0, u32 a1) {
    if (auto [e, seq] = s_unknown_ring.record(); e) {
        e->seq = seq;
        e->addr = addr;
        e->phys = phys;
        e->ra = ra;
        e->a0 = a0;
        e->a1 = a1;
        e->frame = (u32)psx_diag::frame_now();
    }
    tally_unknown(phys);
}

void crash_trace_unknown_get(UnknownDispatchEntry* out, u64 index) {
    if (!out) return;
    // Without an entry the output is cleared, so the caller does not take its old contents for a
    // record.
    if (const UnknownDispatchEntry* e = s_unknown_ring.slot(index)) *out = *e;
    else std::memset(out, 0, sizeof(*out));
}

u64 crash_trace_unknown_seq_get(void) { return s_unknown_ring.total(); }

const UnknownDispatchTallySlot* crash_trace_unknown_tally(u32* distinct) {
    if (distinct) *distinct = s_unknown_distinct;
    return s_unknown_tally;
}

void crash_trace_unknown_tally_rebuild(void) {
    std::memset(s_unknown_tally, 0, sizeof s_unknown_tally);
    // The distinct count must match the rows in use, because tally_unknown raises it for each row
    // it fills again below.
    s_unknown_distinct = 0;
    const u64 total = s_unknown_ring.total();
    const u64 held = total < PSX_UNKNOWN_DISPATCH_RING ? total : PSX_UNKNOWN_DISPATCH_RING;
    // Only the held records are counted again: after 70,000 dispatches these are 4,464 to 69,999,
    // and what older ones added to the counts is lost.
    for (u64 s = total - held; s < total; ++s)
        if (const UnknownDispatchEntry* e = s_unknown_ring.slot(s)) tally_unknown(e->phys);
}

// No ring of ordinary dispatches is kept; a total of 0 tells a reader that there is nothing to
// fetch.
u64 crash_trace_dispatch_seq_get(void) { return 0; }
u32 crash_trace_dispatch_ring_get(u64) { return 0; }

void psx_bioscall_record(u32 table, u32 index, u32 func, u32 a0, u32 a1, u32 a2, u32 a3, u32 ra) {
    if (auto [e, seq] = s_bios_ring.record(); e) {
        *e = BiosCallEntry{seq,
                           table,
                           index,
                           func,
                           a0,
                           a1,
                           a2,
                           a3,
                           ra,
                           psx_diag::current_func(),
                           (u32)psx_diag::frame_now(),
                           (u8)(psx_get_in_exception() ? 1 : 0)};
    }
    tally_bios(table, index);
}

void psx_bioscall_get(BiosCallEntry* out, u64 index) {
    if (!out) return;
    if (const BiosCallEntry* e = s_bios_ring.slot(index)) *out = *e;
    else std::memset(out, 0, sizeof(*out));
}

u64 psx_bioscall_seq_get(void) { return s_bios_ring.total(); }

const BiosCallTallySlot* psx_bioscall_tally(u32* distinct) {
    if (distinct) *distinct = s_bios_distinct;
    return s_bios_tally;
}

}  // extern "C"

void psx_diag::reset_dispatch_records() {
    s_unknown_ring.release();
    std::memset(s_unknown_tally, 0, sizeof s_unknown_tally);
    s_unknown_distinct = 0;
    s_bios_ring.release();
    std::memset(s_bios_tally, 0, sizeof s_bios_tally);
    s_bios_distinct = 0;
}
