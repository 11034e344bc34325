// The HUD prepass's items and counters, as the widescreen diagnostics read
// them. Only files of runtime/gpu include this.
#pragma once

#include "runtime/core/psx_types.h"

namespace psxws {

constexpr int kUiMaxItems = 2048;
constexpr int kUiMaxDropped = 8;
constexpr u16 kRankNone = 0xFFFF;

struct UiItem {
    u32 key;
    i32 x;  // relative to the netplay local half's base (0 normally)
    i32 width;
    i32 y;
    i32 height;
    i32 anchor;  // absolute x, set by the grouping
    u32 index;   // position at creation
    u32 src;     // packet address AND 0x1FFFFC
    u16 rank;
    i32 diag_y, diag_height;
    u8 op;
};

struct UiDropped {
    i32 x, y, width, height;
    u16 rank;
    u8 op;
};

enum UiReject { kRejectOpcode, kRejectNotAxis, kRejectDegenerate, kRejectTooBig, kRejectCap, kRejectRank, kUiRejects };

struct UiPrepass {
    UiItem* items;  // kUiMaxItems entries
    int count;
    u16 rank;  // chosen rank, kRankNone when none
    int dense;
    u32 rejects[kUiRejects];
    UiDropped dropped[kUiMaxDropped];
    int dropped_count;
};

// The prepass of the linked list started last.
const UiPrepass& ui_prepass();

}  // namespace psxws
