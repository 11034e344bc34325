// The dispatch tables' search: every row of tables of every small size and of
// the game's size is found, every key between, below and above them is not.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/exec/sorted_rows_cpp.h"

namespace {

struct Row {
    u32 key;
};
u32 key_of(const Row& r) { return r.key; }

// Rows at 16, 20, 24, ...: a key is a row's exactly when it is one of them.
void check_table(u32 count) {
    std::vector<Row> rows(count);
    for (u32 i = 0; i < count; ++i) rows[i].key = 16 + 4 * i;
    for (u32 key = 0; key < 16 + 4 * count + 8; ++key) {
        const Row* found = psx_sorted_rows_find(rows.data(), count, key, key_of);
        const bool is_row = key >= 16 && key % 4 == 0 && (key - 16) / 4 < count;
        if (is_row)
            ASSERT_EQ(found, &rows[(key - 16) / 4]) << "count " << count << " key " << key;
        else
            ASSERT_EQ(found, nullptr) << "count " << count << " key " << key;
    }
}

TEST(SortedRows, EveryRowIsFoundAndNothingElse) {
    for (u32 count = 0; count <= 70; ++count) check_table(count);
    check_table(3989);   // the BIOS table's size
    check_table(24836);  // the game table's size
}

TEST(SortedRows, EdgesOfTheKeyRangeAndMissingTable) {
    const Row rows[] = {{0}, {7}, {0xFFFFFFFFu}};
    EXPECT_EQ(psx_sorted_rows_find(rows, 3, 0u, key_of), &rows[0]);
    EXPECT_EQ(psx_sorted_rows_find(rows, 3, 0xFFFFFFFFu, key_of), &rows[2]);
    EXPECT_EQ(psx_sorted_rows_find(rows, 3, 0xFFFFFFFEu, key_of), nullptr);
    EXPECT_EQ(psx_sorted_rows_find(rows, 0, 0u, key_of), nullptr);
    EXPECT_EQ(psx_sorted_rows_find<Row>(nullptr, 3, 7u, key_of), nullptr);
}

TEST(SortedRows, EqualKeysFindTheLastOfThem) {
    const Row rows[] = {{1}, {2}, {2}, {2}, {3}};
    EXPECT_EQ(psx_sorted_rows_find(rows, 5, 2u, key_of), &rows[3]);
}

}  // namespace
