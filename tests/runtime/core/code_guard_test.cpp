// Code-image guard: dirty pages from stores and marked ranges, the text-image
// reference, the kernel bless and the overlay page watch.
#include "core_test_support.h"

#include <cstring>

#include "runtime/core/code_guard.h"
#include "runtime/core/bios_image.h"

using namespace coretest;

// Base for the guard tests. TearDown puts back the globals that they change, among them the kernel
// body pointer, which a derived fixture aims at its own member and which would otherwise outlive
// it.
class GuardTest : public CoreTest {
protected:
    // Reference bytes of the last load_text call, kept so that tests can work out expected values
    // from them.
    std::vector<u8> text;
    void TearDown() override {
        psx_bios_kernel_bodies = nullptr;
        psx_bios_kernel_body_count = 0;
        std::memset(&psx_bios_image, 0, sizeof psx_bios_image);
        g_overlay_region_floor = 0x98000u;
        g_text_image_lo = 0x10000u;
        CoreTest::TearDown();
    }
    // Registers a text image at RAM 0x20000 and loads the same bytes into RAM.
    void load_text(u32 size) {
        text.resize(size);
        for (u32 i = 0; i < size; ++i) text[i] = (u8)(i * 13 + 1);
        // Copies straight into RAM and not through the bus, so loading the image does not itself
        // count as a store into its pages.
        std::memcpy(memory_get_ram_ptr() + 0x20000, text.data(), size);
        dirty_ram_register_text_image(0x20000, text.data(), size);
    }
};

TEST_F(GuardTest, StoresIntoTheKernelAreaDirtyTheirPageOnce) {
    const u32 gen = g_dirty_ram_code_gen;
    psx_write_word(0x80001004u, 1);
    // Pages are 4 KiB: 0x1004 lies in page 1, and 0x0FFF is the last byte of page 0.
    EXPECT_EQ(dirty_ram_is_dirty(0x1000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x0FFF), 0);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    psx_write_byte(0x80001008u, 1);  // page already dirty: no new generation
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    psx_write_word(0x80020000u, 1);  // beyond 64 KiB stores never dirty a page
    // A bitmap word covers 32 pages, or 128 KiB, hence the shift by 17; 0x20000 falls in word 1.
    EXPECT_EQ(dirty_ram_get_bitmap_word(0x20000 >> 17), 0u);
    memory_init(bios_path.c_str());
    EXPECT_EQ(dirty_ram_is_dirty(0x1000), 0);
    EXPECT_GT(g_dirty_ram_code_gen, gen + 1);
}

TEST_F(GuardTest, FixedDirtyRegionsAndSwitches) {
    // Raises the start of the text so that a gap opens above 64 KiB. The gap 0x10000-0x11FFF and
    // everything from 0x98000 to the end of RAM count as dirty without a store, while the text
    // between them does not.
    g_text_image_lo = 0x12000u;
    struct Case { u32 addr; int dirty; };
    for (Case c : {Case{0x10000, 1}, Case{0x11FFF, 1}, Case{0x12000, 0}, Case{0x97FFF, 0},
                   Case{0x98000, 1}, Case{0x1FFFFF, 1}, Case{0x200000, 0}})
        EXPECT_EQ(dirty_ram_is_dirty(c.addr), c.dirty) << hex(c.addr);
    setenv("PSX_FORCE_INTERP", "1", 1);
    psx_core_reset_switches_for_test();
    // The forced mode starts at 64 KiB; below that the page's own bit still decides.
    EXPECT_EQ(dirty_ram_is_dirty(0x0FFFF), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x20000), 1);
    unsetenv("PSX_FORCE_INTERP");
    setenv("PSX_SHELLWIN_INTERP", "yes", 1);
    psx_core_reset_switches_for_test();
    EXPECT_EQ(dirty_ram_is_dirty(0x30000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x5B000), 0);
    unsetenv("PSX_SHELLWIN_INTERP");
    psx_core_reset_switches_for_test();
    // Start-up's verdict on the disc's code overrides the switch and gives
    // it back when withdrawn.
    dirty_ram_set_force_interp(1);
    EXPECT_EQ(dirty_ram_is_dirty(0x20000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x0FFFF), 0);
    dirty_ram_set_force_interp(0);
    EXPECT_EQ(dirty_ram_is_dirty(0x20000), 0);
    setenv("PSX_FORCE_INTERP", "1", 1);
    // There is no switch reset here on purpose: withdrawing the verdict must itself pick up the
    // environment again.
    dirty_ram_set_force_interp(0);
    EXPECT_EQ(dirty_ram_is_dirty(0x20000), 1);
    unsetenv("PSX_FORCE_INTERP");
    psx_core_reset_switches_for_test();
}

TEST_F(GuardTest, MarkExecutableRangeAndBitmapWords) {
    u32 gen = g_dirty_ram_code_gen;
    // Starts at the first byte past the 2 MiB of RAM, so nothing is marked and the generation
    // stays put.
    dirty_ram_mark_executable_range(0x200000, 4);
    EXPECT_EQ(g_dirty_ram_code_gen, gen);
    dirty_ram_mark_executable_range(0x1FF000, 0x2000);  // clipped to page 511
    // Page 511 is bit 31 of word 15.
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0x80000000u);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    // The last byte is 0x3000 + 0x1001 - 1 = 0x4000, which pulls in page 4; bits 3 and 4 make
    // 0x18.
    dirty_ram_mark_executable_range(0x3000, 0x1001);  // pages 3 and 4
    EXPECT_EQ(dirty_ram_get_bitmap(), 0x18u);
    // The 32-bit end comes out as 0x1FFFFE, below the start, and must not turn into an empty or
    // endless range.
    dirty_ram_mark_executable_range(0x1FFFFF, 0xFFFFFFFFu);  // wraps: through page 511
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0x80000000u);
    gen = g_dirty_ram_code_gen;
    const u32 words[16] = {0x5};
    dirty_ram_set_bitmap_words(words, 0);  // nothing copied, generation still bumped
    EXPECT_EQ(dirty_ram_get_bitmap(), 0x18u);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    // The copy replaces the old bits and does not merge with them: pages 3, 4 and 511 are gone and
    // pages 0 and 2 remain.
    dirty_ram_set_bitmap_words(words, 16);
    EXPECT_EQ(dirty_ram_get_bitmap(), 0x5u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0u);
    // Word 16 is past the end of the bitmap and reads as 0.
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);

    dirty_ram_mark_executable_range(0x20000, 0x40000);
    dirty_ram_clear_image_baseline();  // text window 0x10000..0x98000 clean again
    EXPECT_EQ(dirty_ram_is_dirty(0x20000), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x5F000), 0);
}

// Follows one page through its two marks. A store that differs from the reference marks it
// modified, and a later check that finds differing bytes marks it diverged. Putting the old bytes
// back removes neither mark.
TEST_F(GuardTest, TextImageStoresCompareWithTheReference) {
    load_text(0x3000);
    EXPECT_EQ(dirty_ram_text_image_registered(), 1);
    u32 same;
    std::memcpy(&same, text.data() + 0x100, 4);
    psx_write_word(0x80020100u, same);  // the reference value: page stays unmodified
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20100), 1);
    psx_write_word(0x80020100u, same ^ 1);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1), 1u);  // page 0x20
    EXPECT_EQ(dirty_ram_text_native_ok(0x20200), 1);  // the compared bytes still match
    EXPECT_EQ(dirty_ram_text_native_ok(0x20100), 0);  // now they differ: page diverged
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    psx_write_word(0x80020100u, same);  // restoring the bytes keeps the bits
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1), 1u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20200), 0);  // single check remembers divergence
    // Pairs are a start address and a length, here 0x20100 to 0x201FF.
    const u32 pair[2] = {0x80020100u, 0x100};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(pair, 1), 1);  // range check compares afresh

    dirty_ram_text_bless(0x20100, memory_get_ram_ptr() + 0x20100, 4);  // nothing new
    EXPECT_EQ(dirty_ram_text_native_ok(0x20200), 0);
    const u8 patch[4] = {9, 9, 9, 9};
    // RAM has to hold the patch before the bless, which is given the same four bytes as the new
    // reference.
    psx_write_word(0x80020104u, 0x09090909u);
    dirty_ram_text_bless(0x20104, patch, 4);  // accepted: divergence of that page cleared
    EXPECT_EQ(dirty_ram_text_native_ok(0x20104), 1);
}

TEST_F(GuardTest, RangeCheckRefusals) {
    u32 pair[2] = {0x80020000u, 0x100};
    // The image registration can be left over from an earlier test, and the next two checks need
    // it absent.
    psx_core_forget_text_image_for_test();
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(pair, 1), 0);  // no reference: refused
    // With no reference the single check falls back on the dirty bit, while the range check
    // refuses.
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 1 - dirty_ram_is_dirty(0x20000));
    load_text(0x1000);
    const u64 blocked = dirty_ram_text_native_blocked();
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(pair, 1), 1);
    struct Bad { u32 addr, len; };
    // The image is 0x1000 bytes long. The cases are an empty range, one that ends a byte past the
    // image (0xF00 + 0x101), and one that starts four bytes before it.
    for (Bad b : {Bad{0x80020000u, 0}, Bad{0x80020F00u, 0x101}, Bad{0x8001FFFCu, 8}}) {
        pair[0] = b.addr;
        pair[1] = b.len;
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(pair, 1, b.addr), 0) << hex(b.addr);
    }
    EXPECT_EQ(dirty_ram_text_native_blocked(), blocked + 3);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(nullptr, 1), 0);

    psx_write_byte(0x80020010u, 0xEE);
    pair[0] = 0x80020000u;
    pair[1] = 0x20;
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(pair, 1), 0);
    u64 count;
    u32 last[5];
    dirty_ram_text_exact_mismatch_stats(&count, last);
    EXPECT_EQ(count, 1u);
    // last[0] is the start of the checked range and last[2] the first differing address, followed
    // by the byte in RAM and the byte of the reference.
    EXPECT_EQ(last[0], 0x20000u);
    EXPECT_EQ(last[2], 0x20010u);
    EXPECT_EQ(last[3], 0xEEu);
    EXPECT_EQ(last[4], text[0x10]);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);  // range checks never set diverged bits
}

class KernelBlessTest : public GuardTest {
protected:
    // Each row holds the entry address, then the start and the exclusive end. The three bodies
    // fill the window 0x500-0x700 without gaps, so a store inside the window hits exactly one of
    // them.
    KernelBody bodies[3] = {{0x500, 0x500, 0x540}, {0x540, 0x540, 0x600}, {0x600, 0x600, 0x700}};
    void SetUp() override {
        GuardTest::SetUp();
        psx_bios_image.kbless_ram_lo = 0x500;
        psx_bios_image.kbless_ram_hi = 0x700;
        psx_bios_image.kbless_rom_off = 0x1000;
        psx_bios_kernel_bodies = bodies;
        psx_bios_kernel_body_count = 3;
        // The BIOS copied its kernel from ROM into the window.
        std::memcpy(memory_get_ram_ptr() + 0x500, memory_get_bios_rom_ptr() + 0x1000, 0x200);
    }
};

// Verdicts are made on the first dispatch and reused. The calls for 0x540 and 0x600 verify twice,
// and the one after the store verifies again, which makes 3. The hits are the first two calls and
// the last one, which reuses its verdict.
TEST_F(KernelBlessTest, VerifiedBodiesRunNativeUntilWritten) {
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x544), 0);  // not a body entry
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 0);  // outside the window
    psx_write_word(0x80000550u, 0);  // a CPU store inside body 2 only
    KernelBlessStats st;
    psx_kernel_bless_stats(&st);
    // Just the body at 0x600 is still clean: 0x540 lost its verdict to the store, and 0x500 was
    // not dispatched.
    EXPECT_EQ(st.clean, 1u);
    EXPECT_EQ(st.invalidations, 1u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);  // re-verified: differs now
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    psx_kernel_bless_stats(&st);
    EXPECT_EQ(st.entries, 3u);
    EXPECT_EQ(st.mismatch, 1u);
    EXPECT_EQ(st.verifies, 3u);
    EXPECT_EQ(st.native_hits, 3u);

    // The range touches the last body alone, yet the verdicts of the others go too, unlike with a
    // CPU store.
    dirty_ram_mark_executable_range(0x6F0, 4);  // DMA into the window: every verdict goes
    psx_kernel_bless_stats(&st);
    EXPECT_EQ(st.clean + st.mismatch, 0u);
}

TEST_F(KernelBlessTest, SwitchOffSendsEveryBodyToTheInterpreter) {
    setenv("PSX_KERNEL_BLESS", "0", 1);
    // The switch is read when the bless is configured, so it is set before this call. memory_init
    // also clears RAM, so the kernel is copied again and the refusal cannot come from differing
    // bytes.
    memory_init(bios_path.c_str());  // bless back to unconfigured
    std::memcpy(memory_get_ram_ptr() + 0x500, memory_get_bios_rom_ptr() + 0x1000, 0x200);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
    unsetenv("PSX_KERNEL_BLESS");
}

using KernelBlessDeathTest = KernelBlessTest;

TEST_F(KernelBlessDeathTest, WindowBeyondTheRomStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 0x7FF00 + 0x200 = 0x80100, which is 0x100 bytes past the end of the ROM. The window is
    // checked on the first dispatch, so that call has to run in the child process.
    psx_bios_image.kbless_rom_off = 0x7FF00;
    const std::string cwd = dir.path.string();
    EXPECT_EXIT((void)chdir(cwd.c_str()); psx_kernel_bless_dispatchable(0x540),
                ::testing::ExitedWithCode(1), "kbless window \\[0x7FF00,\\+0x200\\) exceeds the 524288-byte ROM");
}

TEST_F(GuardTest, OverlayWatchCountsWritesPerPage) {
    // The range ends at 0x417FF, in the middle of page 0x41, and that page is watched as a whole.
    overlay_watch_set_range(0x40000, 0x1800);  // pages 0x40, 0x41
    const u32 sum0 = overlay_watch_pagegen_sum(0x40000, 0x2000);
    psx_write_word(0x80041000u, 1);
    psx_write_word(0x80042000u, 1);  // unwatched page
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), sum0 + 1);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x42000, 4), 0u);
    // Clearing four bytes takes the watch off the whole page, so the next store to it is not
    // counted.
    overlay_watch_clear_range(0x41000, 4);
    psx_write_word(0x80041000u, 2);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), sum0 + 1);
    overlay_watch_invalidate_after_ram_restore();
    // The restore moves the sum over the two pages by 2, although one of them is no longer
    // watched.
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), sum0 + 3);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x200000, 4), 0u);
}
