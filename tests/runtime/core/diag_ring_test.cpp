/*
 * Checks a ring of fixed capacity that numbers its records from 0 and overwrites the oldest once
 * full. record() hands out an entry and its sequence number, and the caller fills the entry;
 * lookups then go by sequence, by age or by raw slot. DiagRing brings its own storage, while
 * DiagRingOver works on an array or pointer and a counter that the caller supplies, so its effects
 * can be read straight from those variables.
 */
#include <gtest/gtest.h>

#include "runtime/core/diag_ring_cpp.h"

namespace {

struct Entry {
    u64 seq;
    u32 value;
};

using Ring8 = psx::DiagRing<Entry, 8>;

// Each value is 100 plus its sequence, so an entry shows which record wrote it. The numbers
// continue from the ring's current total, not from i. A failed ASSERT leaves only this helper, not
// the calling test.
void fill(Ring8& ring, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        auto [e, seq] = ring.record();
        ASSERT_NE(e, nullptr);
        e->seq = seq;
        e->value = 100 + (u32)seq;
    }
}

TEST(DiagRing, EntriesAreAllocatedByTheFirstRecord) {
    Ring8 ring;
    EXPECT_FALSE(ring.allocated());
    EXPECT_EQ(ring.data(), nullptr);
    EXPECT_EQ(ring.at(0), nullptr);
    EXPECT_EQ(ring.newest(), nullptr);
    EXPECT_EQ(ring.slot(3), nullptr);
    Entry out[4];
    EXPECT_EQ(ring.copy_newest(out, 4), 0u);
    ring.clear();  // clearing an unused ring allocates nothing
    EXPECT_FALSE(ring.allocated());

    fill(ring, 1);
    EXPECT_TRUE(ring.allocated());
    EXPECT_EQ(ring.total(), 1u);
    EXPECT_EQ(ring.held(), 1u);

    Ring8 armed;
    EXPECT_TRUE(armed.reserve());  // allocated up front, nothing counted
    EXPECT_TRUE(armed.allocated());
    EXPECT_EQ(armed.total(), 0u);
    EXPECT_EQ(armed.at(0), nullptr);
}

TEST(DiagRing, WrapsOverTheOldestAndLooksUpBySequence) {
    Ring8 ring;
    fill(ring, 11);
    EXPECT_EQ(ring.total(), 11u);
    EXPECT_EQ(ring.held(), 8u);
    // Sequence 11 would be slot 3: slots 0..2 hold 8..10, 3..7 hold 3..7.
    EXPECT_EQ(ring.slot(0)->seq, 8u);
    EXPECT_EQ(ring.slot(8)->seq, 8u);  // slot numbers wrap too
    EXPECT_EQ(ring.slot(3)->seq, 3u);
    EXPECT_EQ(ring.at(2), nullptr) << "overwritten by sequence 10";
    ASSERT_NE(ring.at(3), nullptr);
    EXPECT_EQ(ring.at(3)->value, 103u);
    EXPECT_EQ(ring.at(10)->seq, 10u);
    EXPECT_EQ(ring.at(11), nullptr) << "not recorded yet";
    EXPECT_EQ(ring.newest()->seq, 10u);
    // The argument counts back from the newest: 10 - 7 = 3, the oldest one held. Going back 8
    // reaches the overwritten 2, and going back 11 would pass below sequence 0; both give null.
    EXPECT_EQ(ring.newest(7)->seq, 3u);
    EXPECT_EQ(ring.newest(8), nullptr);
    EXPECT_EQ(ring.newest(11), nullptr);
    EXPECT_TRUE(ring.holds(3));
    EXPECT_FALSE(ring.holds(2));
    // The sequence at which the last n records begin: 11 - 3 = 8. A request for 100 is cut to the
    // 8 held, giving 11 - 8 = 3.
    EXPECT_EQ(ring.tail_start(3), 8u);
    EXPECT_EQ(ring.tail_start(100), 3u);
}

TEST(DiagRing, CopyNewestGivesOldestFirst) {
    Entry out[20];
    Ring8 few;
    fill(few, 3);
    ASSERT_EQ(few.copy_newest(out, 10), 3u) << "asking for more than recorded";
    EXPECT_EQ(out[0].seq, 0u);
    EXPECT_EQ(out[2].seq, 2u);
    ASSERT_EQ(few.copy_newest(out, 2), 2u);
    EXPECT_EQ(out[0].seq, 1u);
    EXPECT_EQ(few.copy_newest(nullptr, 2), 0u);
    EXPECT_EQ(few.copy_newest(out, 0), 0u);

    Ring8 many;
    fill(many, 27);
    ASSERT_EQ(many.copy_newest(out, 20), 8u) << "asking for more than the ring holds";
    // With 27 records the ring holds 19 to 26, since 27 - 8 = 19.
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(out[i].seq, 19u + i);
    ASSERT_EQ(many.copy_newest(out, 1), 1u);
    EXPECT_EQ(out[0].seq, 26u);
}

TEST(DiagRing, ClearZeroesAndRestartKeepsEntries) {
    Ring8 ring;
    fill(ring, 5);
    ring.restart();
    EXPECT_EQ(ring.total(), 0u);
    EXPECT_EQ(ring.at(0), nullptr);
    // slot() goes by position and ignores the count, so it still reaches an entry that at()
    // already reports as absent.
    EXPECT_EQ(ring.slot(4)->value, 104u) << "restart leaves the entries";
    fill(ring, 5);
    ring.clear();
    EXPECT_EQ(ring.total(), 0u);
    EXPECT_EQ(ring.slot(4)->value, 0u);
    fill(ring, 1);
    EXPECT_EQ(ring.at(0)->value, 100u);
}

// Release returns a ring to before its first record: owned and lazily
// allocated entries are freed (the next record allocates them afresh), a
// fixed array stays and is zeroed.
TEST(DiagRing, ReleaseFreesWhatTheRingAllocated) {
    Ring8 ring;
    fill(ring, 3);
    ring.release();
    EXPECT_FALSE(ring.allocated());
    EXPECT_EQ(ring.total(), 0u);
    EXPECT_EQ(ring.newest(), nullptr);
    ring.release();  // releasing an unused ring is harmless
    fill(ring, 1);
    EXPECT_EQ(ring.at(0)->value, 100u);

    Entry* lazy_entries = nullptr;
    u64 lazy_seq = 0;
    psx::DiagRingOver<Entry, 4> lazy{lazy_entries, lazy_seq};
    lazy.record().entry->value = 9;
    lazy.release();
    // The ring allocated through the caller's own pointer, so release must null that variable as
    // well as reset the counter.
    EXPECT_EQ(lazy_entries, nullptr);
    EXPECT_EQ(lazy_seq, 0u);

    Entry fixed_entries[4] = {};
    u64 fixed_seq = 0;
    psx::DiagRingOver<Entry, 4> fixed{fixed_entries, fixed_seq};
    fixed.record().entry->value = 9;
    fixed.release();
    EXPECT_TRUE(fixed.allocated());
    EXPECT_EQ(fixed_seq, 0u);
    EXPECT_EQ(fixed_entries[0].value, 0u);
}

// Rings over C globals that other modules read by name.
Entry g_fixed[4];
u64 g_fixed_seq = 0;
Entry* g_lazy = nullptr;
u64 g_lazy_seq = 0;
u32 g_rows[4][3];
u64 g_rows_seq = 0;

TEST(DiagRingOver, RecordsIntoTheGlobals) {
    psx::DiagRingOver<Entry, 4> fixed{g_fixed, g_fixed_seq};
    EXPECT_TRUE(fixed.allocated());
    for (u32 i = 0; i < 6; ++i) fixed.record().entry->value = i;
    EXPECT_EQ(g_fixed_seq, 6u);
    // Sequence 5 lands in slot 5 mod 4 = 1, over sequence 1; 2 to 5 remain.
    EXPECT_EQ(g_fixed[1].value, 5u);
    EXPECT_EQ(fixed.at(2)->value, 2u);
    EXPECT_EQ(fixed.at(1), nullptr);

    psx::DiagRingOver<Entry, 4> lazy{g_lazy, g_lazy_seq};
    EXPECT_EQ(lazy.at(0), nullptr);
    EXPECT_EQ(g_lazy, nullptr);
    lazy.record().entry->value = 7;
    ASSERT_NE(g_lazy, nullptr);
    EXPECT_EQ(g_lazy[0].value, 7u);
    EXPECT_EQ(g_lazy_seq, 1u);

    // Rows of words, as the thread-switch rings keep them.
    psx::DiagRingOver<u32[3], 4> rows{g_rows, g_rows_seq};
    for (u32 i = 0; i < 5; ++i) {
        // entry points to a whole row of three words, so one dereference gives the row, which
        // decays to its first word.
        u32* r = *rows.record().entry;
        r[0] = i;
        r[2] = 10 * i;
    }
    u32 out[2][3];
    ASSERT_EQ(rows.copy_newest(out, 2), 2u);
    // Of rows 0 to 4 the newest two are 3 and 4, oldest first, so the last word of the second is
    // 10 * 4 = 40.
    EXPECT_EQ(out[0][0], 3u);
    EXPECT_EQ(out[1][2], 40u);
}

}  // namespace
