// Intro ordering-table hints: a handful of remembered slot addresses.
#include "runtime/gpu/tolv_intro_ot.h"

namespace {

// The intro's ordering tables lie in this 32 KiB window of RAM.
constexpr u32 kWindowBase = 0x800F0000u;
constexpr u32 kWindowOffsets = 0x7FFCu;  // word-aligned offsets inside it

constexpr u32 tag_code(const char (&t)[5]) {
    return (u32)(unsigned char)t[0] | (u32)(unsigned char)t[1] << 8 | (u32)(unsigned char)t[2] << 16 |
           (u32)(unsigned char)t[3] << 24;
}

struct TaggedSlot {
    u32 tag;
    u32 address;
};

// In query order: the first one set answers.
TaggedSlot s_tagged[] = {{tag_code("CODE"), 0}, {tag_code("GLOW"), 0}, {tag_code("BOX_"), 0}};
u32 s_batch = 0;
u32 s_sibling = 0;

inline bool accepted(u32 address) { return (address & ~kWindowOffsets) == kWindowBase; }

}  // namespace

extern "C" {

void psx_tolv_note_wood_batch_ot(u32 address) {
    if (accepted(address)) s_batch = address;
}

void psx_tolv_note_wood_batch_ot_tagged(u32 address, u32 tag) {
    if (!accepted(address)) return;
    s_batch = address;
    for (TaggedSlot& s : s_tagged)
        if (s.tag == tag) s.address = address;
}

u32 psx_tolv_wood_batch_ot(void) {
    for (const TaggedSlot& s : s_tagged)
        if (s.address) return s.address;
    return s_batch;
}

void psx_tolv_note_sibling_ot_hint(u32 address) {
    if (accepted(address)) s_sibling = address;
}

u32 psx_tolv_sibling_ot_hint(void) { return s_sibling; }

}  // extern "C"
