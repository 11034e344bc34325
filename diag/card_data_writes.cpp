// One-shot watch for the first guest RAM write of a byte just read from a
// memory card, to show where the game stores card data.
#include "diag/debug_server.h"
#include "diag/diag_reset_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "diag/diag_watch_cpp.h"
#include "runtime/core/diag_ring_cpp.h"

namespace {

struct Watch {
    int armed;
    u8 value;
    u16 card_state;
    u8 data_index;
    u8 slot;
};

Watch s_watch;
// A static array, so that the getter always hands out a ring (untouched
// pages of it cost nothing).
CardDataWriteEntry s_entries[CARD_DATA_WRITES_RING];
u64 s_seq = 0;
psx::DiagRingOver<CardDataWriteEntry, CARD_DATA_WRITES_RING> s_ring{s_entries, s_seq};

}  // namespace

extern "C" {

void card_data_writes_arm(u8 value, u16 card_state, u8 data_index, u8 slot) {
    s_watch = Watch{1, value, card_state, data_index, slot};
    diag_watch_refresh();
}

int card_data_writes_check(u32 ram_offset, u32 value, int width) {
    if (!s_watch.armed || (u8)value != s_watch.value) return 0;
    auto [slot, seq] = s_ring.record();
    CardDataWriteEntry& e = *slot;
    e.seq = seq;
    e.cycle = psx_diag::cycle_now();
    e.ram_offset = ram_offset;
    e.store_pc = psx_diag::last_store_pc();
    e.func = psx_diag::current_func();
    e.value = value;
    e.card_state = s_watch.card_state;
    e.data_index = s_watch.data_index;
    e.width = (u8)width;
    e.slot = s_watch.slot;
    s_watch.armed = 0;
    diag_watch_refresh();
    return 1;
}

u32 card_data_writes_get(const CardDataWriteEntry** ring, u64* total, u32* head) {
    if (ring) *ring = s_ring.data();
    if (total) *total = s_ring.total();
    if (head) *head = s_ring.next_slot();
    return (u32)s_ring.held();
}

void card_data_writes_reset(void) {
    s_ring.clear();
    s_watch.armed = 0;
    diag_watch_refresh();
}

}  // extern "C"

int card_data_writes_is_armed() { return s_watch.armed; }

void psx_diag::reset_card_data_writes() {
    card_data_writes_reset();
    s_watch = Watch{};
}
