// Search of the dispatch tables: rows sorted by a 32-bit key.
#ifndef PSX_SORTED_ROWS_CPP_H
#define PSX_SORTED_ROWS_CPP_H

#include "runtime/core/psx_types.h"

// The row whose key equals `key` in `count` rows sorted by key_of(row), or
// null. Each step halves the rows with a conditional move instead of a
// branch: over tables of the BIOS's and the game's sizes the mispredicted
// branches of a plain binary search cost more than the rows it reads. With
// equal keys the last of them is found.
template <typename Row, typename KeyOf>
inline const Row* psx_sorted_rows_find(const Row* rows, u32 count, u32 key, KeyOf key_of) {
    if (!rows || count == 0) return nullptr;
    const Row* base = rows;
    for (u32 len = count; len > 1;) {
        const u32 half = len / 2;
        if (key_of(base[half]) <= key) base += half;
        len -= half;
    }
    return key_of(*base) == key ? base : nullptr;
}

#endif
