// Intro ordering-table hints: the address window, the tags and the order in
// which the query prefers them.
#include <gtest/gtest.h>

#include "runtime/gpu/tolv_intro_ot.h"

namespace {

constexpr u32 tag(const char (&t)[5]) {
    return (u32)(unsigned char)t[0] | (u32)(unsigned char)t[1] << 8 | (u32)(unsigned char)t[2] << 16 |
           (u32)(unsigned char)t[3] << 24;
}

TEST(TolvIntroOt, NotesInTheWindowAreKeptAndTheTagsPreferred) {
    EXPECT_EQ(psx_tolv_wood_batch_ot(), 0u);
    EXPECT_EQ(psx_tolv_sibling_ot_hint(), 0u);
    struct Step {
        u32 address;
        u32 tag;  // 0: an untagged note
        u32 batch_after;
    };
    const Step steps[] = {
        {0x800F7FFCu, 0, 0x800F7FFCu},              // last word of the window
        {0x800F8000u, 0, 0x800F7FFCu},              // past it: unchanged
        {0x800F0002u, 0, 0x800F7FFCu},              // not word-aligned
        {0x000F0000u, 0, 0x800F7FFCu},              // not a KSEG0 address
        {0x800F0010u, tag("XXXX"), 0x800F0010u},    // unknown tag: the plain slot only
        {0x800F0100u, tag("BOX_"), 0x800F0100u},
        {0x800F0200u, tag("GLOW"), 0x800F0200u},    // GLOW over BOX_
        {0x800F0300u, tag("BOX_"), 0x800F0200u},
        {0x800F0400u, 0, 0x800F0200u},              // the plain slot hides behind the tags
        {0x800F0500u, tag("CODE"), 0x800F0500u},    // CODE over all
        {0x800F8500u, tag("GLOW"), 0x800F0500u},    // refused
    };
    for (const Step& s : steps) {
        if (s.tag)
            psx_tolv_note_wood_batch_ot_tagged(s.address, s.tag);
        else
            psx_tolv_note_wood_batch_ot(s.address);
        EXPECT_EQ(psx_tolv_wood_batch_ot(), s.batch_after) << std::hex << s.address;
    }
    psx_tolv_note_sibling_ot_hint(0x800F1232u);  // not aligned
    EXPECT_EQ(psx_tolv_sibling_ot_hint(), 0u);
    psx_tolv_note_sibling_ot_hint(0x800F1230u);
    psx_tolv_note_sibling_ot_hint(0x80100000u);
    EXPECT_EQ(psx_tolv_sibling_ot_hint(), 0x800F1230u);
}

}  // namespace
