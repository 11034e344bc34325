// One-shot watch for the first guest RAM write of a byte just read from a
// memory card, to show where the game stores card data.
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_sources_cpp.h"
#include "diag/diag_watch_cpp.h"

namespace {

struct Watch {
    int armed;
    u8 value;
    u16 card_state;
    u8 data_index;
    u8 slot;
};

Watch s_watch;
CardDataWriteEntry s_ring[CARD_DATA_WRITES_RING];
u32 s_head = 0;
u64 s_seq = 0;

}  // namespace

extern "C" {

void card_data_writes_arm(u8 value, u16 card_state, u8 data_index, u8 slot) {
    s_watch = Watch{1, value, card_state, data_index, slot};
    diag_watch_refresh();
}

int card_data_writes_check(u32 ram_offset, u32 value, int width) {
    if (!s_watch.armed || (u8)value != s_watch.value) return 0;
    CardDataWriteEntry& e = s_ring[s_head];
    e.seq = s_seq++;
    e.cycle = psx_diag::cycle_now();
    e.ram_offset = ram_offset;
    e.store_pc = psx_diag::last_store_pc();
    e.func = psx_diag::current_func();
    e.value = value;
    e.card_state = s_watch.card_state;
    e.data_index = s_watch.data_index;
    e.width = (u8)width;
    e.slot = s_watch.slot;
    s_head = (s_head + 1) % CARD_DATA_WRITES_RING;
    s_watch.armed = 0;
    diag_watch_refresh();
    return 1;
}

u32 card_data_writes_get(const CardDataWriteEntry** ring, u64* total, u32* head) {
    if (ring) *ring = s_ring;
    if (total) *total = s_seq;
    if (head) *head = s_head;
    return s_seq < CARD_DATA_WRITES_RING ? (u32)s_seq : CARD_DATA_WRITES_RING;
}

void card_data_writes_reset(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    s_seq = 0;
    s_head = 0;
    s_watch.armed = 0;
    diag_watch_refresh();
}

}  // extern "C"

int card_data_writes_is_armed() { return s_watch.armed; }
