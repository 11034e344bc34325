// The first 32 memory-card reads after a reset, for comparing what the game
// asked for with what the card answered.
#include <cstring>

#include "diag/diag_sources_cpp.h"
#include "diag/telemetry.h"

namespace {

// Entries 0 to s_count - 1 are filled in call order; s_seq advances together with s_count, so an
// entry's seq equals its index.
CardReadSummaryEntry s_entries[CARD_READ_SUMMARY_MAX];
u32 s_count = 0;
u64 s_seq = 0;

}  // namespace

extern "C" {

void card_read_summary_record(u32 slot, u8 cmd, u32 sector, u8 checksum, i32 data_index, const u8* data) {
    // A full table drops the read, so the earliest reads since the reset are kept.
    if (s_count >= CARD_READ_SUMMARY_MAX) return;
    CardReadSummaryEntry& e = s_entries[s_count++];
    e.seq = s_seq++;
    e.cycle = psx_diag::cycle_now();
    e.func = psx_diag::current_func();
    e.store_pc = psx_diag::last_store_pc();
    e.sector = (u16)sector;
    e.slot = (u8)slot;
    e.cmd = cmd;
    e.checksum = checksum;
    e.data_index = (u8)data_index;
    // Stays 0 until card_read_summary_set_dest fills it in.
    e.dest = 0;
    // A non-null data must hold at least sizeof e.data bytes; without data the block is zeroed.
    if (data) std::memcpy(e.data, data, sizeof e.data);
    else std::memset(e.data, 0, sizeof e.data);
}

u32 card_read_summary_get(const CardReadSummaryEntry** entries) {
    if (entries) *entries = s_entries;
    return s_count;
}

void card_read_summary_reset(void) {
    std::memset(s_entries, 0, sizeof s_entries);
    s_count = 0;
    s_seq = 0;
}

void card_read_summary_set_dest(u32 dest) {
    if (s_count > 0) s_entries[s_count - 1].dest = dest;
}

}  // extern "C"
