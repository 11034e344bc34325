// The inline stores and byte load that generated code uses: where they take
// their direct RAM path, and that every access leaves exactly what the bus's
// full path leaves (RAM, counters, the code guard's records, the watched
// word's ring, timing).
#include "core_test_support.h"

#include <cstring>
#include <functional>

#include "runtime/core/code_guard.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/core/overlay_hooks.h"

using namespace coretest;

namespace {

// What a store may change, read back after it.
struct StoreTrace {
    // Whole copies of RAM and scratchpad, so that a write landing at a wrong address shows up as a
    // difference too.
    std::vector<u8> ram, scratch;
    // Running counts, only meaningful as differences; since() subtracts an earlier trace from a
    // later one.
    u64 stores = 0, kseg2 = 0, d44 = 0;
    // Of these, last_pc is a plain value and is compared as it stands; the other three are counts
    // that since() turns into changes.
    u32 gen = 0, last_pc = 0, overlay_writes = 0, watched = 0;
    std::vector<u32> modified, exec_pages, exec_pcs;
    // Compares each field by name, so a field added to the struct goes unchecked until it is added
    // here as well.
    bool operator==(const StoreTrace &o) const {
        return ram == o.ram && scratch == o.scratch && stores == o.stores && kseg2 == o.kseg2 &&
               d44 == o.d44 && gen == o.gen && last_pc == o.last_pc && overlay_writes == o.overlay_writes &&
               watched == o.watched && modified == o.modified &&
               exec_pages == o.exec_pages && exec_pcs == o.exec_pcs;
    }
};

// The hooks get no context pointer, so their calls are counted in file-level variables that SetUp
// zeroes and trace_now() copies.
u32 s_overlay_writes = 0;
u32 s_watched_stores = 0;

// The counters as changes since `before` (they run on across machine resets).
StoreTrace since(StoreTrace after, const StoreTrace &before) {
    // The subtraction is unsigned, so a count that wrapped between the two traces still gives the
    // right change. Memory, bitmaps and last_pc are left as end states, which are comparable
    // because both passes start from the same SetUp.
    after.stores -= before.stores;
    after.kseg2 -= before.kseg2;
    after.d44 -= before.d44;
    after.gen -= before.gen;
    after.overlay_writes -= before.overlay_writes;
    after.watched -= before.watched;
    return after;
}

StoreTrace trace_now() {
    StoreTrace t;
    t.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_SIZE);
    t.scratch.assign(memory_get_scratchpad_ptr(), memory_get_scratchpad_ptr() + PSX_SCRATCHPAD_SIZE);
    t.stores = g_guest_store_count;
    t.kseg2 = g_kseg2_ignored_writes;
    t.d44 = g_d44_seq;
    t.gen = g_dirty_ram_code_gen;
    t.last_pc = g_debug_last_store_pc;
    t.overlay_writes = s_overlay_writes;
    t.watched = s_watched_stores;
    // One word holds the bits of 32 pages of 4 KB.
    for (u32 i = 0; i < PSX_PAGE_BITMAP_WORDS; ++i) {
        t.modified.push_back(dirty_ram_text_modified_bitmap_word(i));
        t.exec_pages.push_back(g_dirty_ram_exec_page_bitmap[i]);
    }
    // The index is the RAM offset >> 7, so each word covers 128 bytes and 16384 words cover 2 MB.
    t.exec_pcs.assign(g_dirty_ram_exec_pc_bitmap, g_dirty_ram_exec_pc_bitmap + 16384);
    return t;
}

int count_overlay_write(u32, u32) {
    ++s_overlay_writes;
    return 0;
}
void count_watched_store(u32, u32, u32, u32, u32) { ++s_watched_stores; }
// Never expected to do anything: its case needs only a non-null flush pointer, which has to take
// the store off the direct path.
void flush_nothing() {}

constexpr u32 kTextAt = 0x20000u;  // text reference: 2 pages from here
constexpr u32 kPc = 0x80012340u;

// Every test starts with a registered text image whose bytes match RAM, so its pages count as
// unmodified. The table test also calls SetUp and TearDown itself to get a new machine for each
// pass.
class InlineStoreTest : public CoreTest {
public:
    // Public because the arm lambdas reach it through an InlineStoreTest reference, which a
    // protected member would not allow from the derived test class. As a member it also outlives
    // the lambda that passes on its address.
    u32 sr = 0;  // the status register of the isolated-cache case

protected:
    std::vector<u8> text;
    void SetUp() override {
        CoreTest::SetUp();
        text.assign(0x2000, 0x5A);
        // RAM has to hold the reference's bytes before the image is registered, or the pages would
        // not start out equal to it.
        std::memcpy(memory_get_ram_ptr() + kTextAt, text.data(), text.size());
        dirty_ram_register_text_image(kTextAt, text.data(), (u32)text.size());
        s_overlay_writes = s_watched_stores = 0;
    }
    // Takes back global switches that the arm functions set, which would otherwise leak into the
    // next pass or the next test. It has to bear being run many times within one test.
    void TearDown() override {
        g_ds_recording = 0;
        g_psx_diag_watch = 0;
        g_overlay_flush_pending_cycles = nullptr;
        psx_diag_hooks_install(nullptr);
        psx_overlay_hooks_install(nullptr);
        psx_core_forget_text_image_for_test();
        CoreTest::TearDown();
    }
};

// One row of the table: where and from which PC to store, the expected answer of
// psx_store_direct_ok_, and an optional step that changes the machine after SetUp. A null arm
// leaves the machine as SetUp made it.
struct StoreCase {
    const char *what;
    u32 addr;
    u32 pc;
    int direct;  // 1: the inline path writes RAM itself
    std::function<void(InlineStoreTest &)> arm;
};

// The value goes in uncut even for narrow widths, so the inline stores must keep only the low bits
// themselves; bus_store() cuts it with a cast.
void store(int width, CPUState &cpu, u32 addr, u32 value, u32 pc) {
    if (width == 4) psx_store_word(&cpu, addr, value, pc);
    else if (width == 2) psx_store_half(&cpu, addr, value, pc);
    else psx_store_byte(&cpu, addr, value, pc);
}

void bus_store(int width, u32 addr, u32 value, u32 pc) {
    // The bus functions take no PC, while the inline stores record theirs. Without this line
    // last_pc would differ between the two passes.
    g_debug_last_store_pc = pc;
    if (width == 4) psx_write_word(addr, value);
    else if (width == 2) psx_write_half(addr, (u16)value);
    else psx_write_byte(addr, (u8)value);
}

}  // namespace

// For each row and width the same store runs once through the bus and once inline, each time on a
// newly set up machine, and the two traces must match. Only the first three rows, ordinary RAM
// through different address windows, expect the direct path.
TEST_F(InlineStoreTest, DirectOnlyWhereTheFullPathWouldJustWriteAndBothLeaveTheSame) {
    const std::vector<StoreCase> cases = {
        {"RAM through KSEG0", 0x80100000u, kPc, 1, nullptr},
        {"RAM through KSEG1", 0xA0100004u, kPc, 1, nullptr},
        {"RAM mirror", 0x00700008u, kPc, 1, nullptr},
        {"kernel area", 0x80001000u, kPc, 0, nullptr},
        {"unmodified text page", 0x80000000u + kTextAt + 0x10, kPc, 0, nullptr},
        {"page of the watched word", 0x80000000u + PSX_D44_RAM_OFFSET, kPc, 0, nullptr},
        {"scratchpad", 0x1F800010u, kPc, 0, nullptr},
        {"KSEG2", 0xC0000000u, kPc, 0, nullptr},
        {"BIOS ROM", 0xBFC00010u, kPc, 0, nullptr},
        {"card guard's PC", 0x80100000u, PSX_BUS_CARD_EVCB_STORE_PC, 0, nullptr},
        {"page with interpreter records", 0x80100000u, kPc, 0,
         [](InlineStoreTest &) {
             // Offset 0x100000 falls in word 8192 and page 256. The PC record and the page's bit
             // are set together, as the guard has one bitmap for each.
             g_dirty_ram_exec_pc_bitmap[0x100000u >> 7] |= 1u;
             dirty_ram_mark_exec_page(0x100000u >> 12);
         }},
        {"overlay-watched page", 0x80100000u, kPc, 0,
         [](InlineStoreTest &) {
             // Static, so that the table still exists when the store runs, after the lambda has
             // returned.
             static const PsxOverlayHooks hooks = {.overlay_loader_active_write_check = count_overlay_write};
             psx_overlay_hooks_install(&hooks);
             overlay_watch_set_range(0x100000u, 4);
         }},
        {"lockstep replay", 0x80100000u, kPc, 0, [](InlineStoreTest &) { g_ls_mode = 2; }},
        {"data-shard recorder", 0x80100000u, kPc, 0,
         [](InlineStoreTest &) {
             psx_device_ops_install(nullptr);  // the core's own notes: no recorder behind them
             g_ds_recording = 1;
         }},
        {"store watch armed", 0x80100000u, kPc, 0,
         [](InlineStoreTest &) {
             static const PsxDiagHooks hooks = {.ram_store = count_watched_store};
             psx_diag_hooks_install(&hooks);
             g_psx_diag_watch = PSX_DIAG_WATCH_STORES;
         }},
        {"overlay cycle flush", 0x80100000u, kPc, 0,
         [](InlineStoreTest &) { g_overlay_flush_pending_cycles = flush_nothing; }},
        {"isolated cache", 0x80100000u, kPc, 0,
         [](InlineStoreTest &t) {
             // Bit 16 is the isolate-cache bit of the R3000 status register. While it is set a
             // store must not reach RAM, which rules out the direct path.
             t.sr = 0x10000u;
             memory_set_sr_ptr(&t.sr);
         }},
    };
    for (const StoreCase &c : cases) {
        for (int width : {4, 2, 1}) {
            StoreTrace by_bus, inline_path;
            for (int pass = 0; pass < 2; ++pass) {
                // The framework has already run SetUp once, so each pass tears down first. That
                // order also leaves the fixture set up for the framework's own final TearDown.
                TearDown();
                SetUp();
                if (c.arm) c.arm(*this);
                // Taken after arm, so that whatever arming does to the counters is not charged to
                // the store.
                const StoreTrace before = trace_now();
                if (pass == 0) {
                    // Asked before the store, because a store can change the answer: it may use up
                    // the guard's notes for the page.
                    EXPECT_EQ(psx_store_direct_ok_(c.addr, c.pc), c.direct) << c.what;
                    bus_store(width, c.addr, 0x12345678u, c.pc);
                    by_bus = since(trace_now(), before);
                } else {
                    CPUState cpu = fresh_cpu();
                    store(width, cpu, c.addr, 0x12345678u, c.pc);
                    inline_path = since(trace_now(), before);
                }
            }
            EXPECT_TRUE(by_bus == inline_path) << c.what << ", width " << width;
        }
    }
}

// The steps build on each other: each answer depends on the marks that the stores before it left
// on the page.
TEST_F(InlineStoreTest, GuardNotesTakenOnceThenTheDirectPath) {
    CPUState cpu = fresh_cpu();
    const u32 at = 0x80000000u + kTextAt + 0x100;
    // The reference's own bytes leave the page unmodified and on the full path.
    psx_store_word(&cpu, at, 0x5A5A5A5Au, kPc);
    // Offset 0x20000 is page 32, which is bit 0 of word 1; the whole word being 0 means that none
    // of pages 32 to 63 is marked.
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(kTextAt >> 17), 0u);
    EXPECT_EQ(psx_store_direct_ok_(at, kPc), 0);
    // Other bytes mark the page modified; from then on nothing is left to note.
    psx_store_word(&cpu, at, 1u, kPc);
    EXPECT_NE(dirty_ram_text_modified_bitmap_word(kTextAt >> 17) & (1u << ((kTextAt >> 12) & 31)), 0u);
    EXPECT_EQ(psx_store_direct_ok_(at, kPc), 1);
    // The next page of the reference still waits for its first change.
    EXPECT_EQ(psx_store_direct_ok_(at + 0x1000, kPc), 0);

    // Interpreter records: the first store clears them and the page goes direct.
    g_dirty_ram_exec_pc_bitmap[0x150000u >> 7] |= 1u;
    dirty_ram_mark_exec_page(0x150000u >> 12);
    EXPECT_EQ(psx_store_direct_ok_(0x80150000u, kPc), 0);
    // The record's word covers 0x150000 to 0x15007F and so includes the byte stored at 0x150010.
    // The store must leave the whole word empty.
    psx_store_byte(&cpu, 0x80150010u, 7, kPc);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x150000u >> 7], 0u);
    EXPECT_EQ(psx_store_direct_ok_(0x80150000u, kPc), 1);

    // An overlay's watch holds until it is cleared; a new boot forgets it.
    overlay_watch_set_range(0x160000u, 0x2000);
    EXPECT_EQ(psx_store_direct_ok_(0x80161000u, kPc), 0);
    // The watch spans the two pages from 0x160000; clearing 0x1000 bytes frees the first and must
    // leave 0x161000 watched.
    overlay_watch_clear_range(0x160000u, 0x1000);
    EXPECT_EQ(psx_store_direct_ok_(0x80160000u, kPc), 1);
    EXPECT_EQ(psx_store_direct_ok_(0x80161000u, kPc), 0);
    memory_init(bios_path.c_str());
    EXPECT_EQ(psx_store_direct_ok_(0x80161000u, kPc), 1);
    EXPECT_EQ(psx_store_direct_ok_(0x8000F000u, kPc), 0);  // the kernel area never goes direct
}

// The address would qualify for the direct path, yet a replaced write_word slot must be called
// instead, with the PC still recorded.
TEST_F(InlineStoreTest, OtherSlotsOfTheCpuRecordAreCalled) {
    // Static because a lambda that captures cannot become the plain function pointer the slot
    // holds.
    static u32 seen_addr, seen_value;
    CPUState cpu = fresh_cpu();
    cpu.write_word = [](u32 a, u32 v) { seen_addr = a, seen_value = v; };
    psx_store_word(&cpu, 0x80100000u, 0xCAFEu, kPc);
    EXPECT_EQ(seen_addr, 0x80100000u);
    EXPECT_EQ(seen_value, 0xCAFEu);
    EXPECT_EQ(g_debug_last_store_pc, kPc);
    // Still 0, so the inline store did not write RAM in addition to calling the slot.
    EXPECT_EQ(psx_read_word(0x80100000u), 0u);
}

// ---- the inline byte load ----

TEST_F(CoreTest, InlineByteLoadReadsAndTimesAsTheBusDoes) {
    // Four different bytes, so a wrong byte lane shows: stored little-endian, 0x41 holds 0xC3,
    // 0x42 holds 0xB2 and 0x43 holds 0xA1.
    psx_write_word(0x80000040u, 0xA1B2C3D4u);
    psx_write_word(0x1F800040u, 0x01020304u);
    struct Case { u32 addr; const char *env; int ds; };
    const Case cases[] = {
        {0x80000041u, nullptr, 0}, {0xA0000042u, nullptr, 0}, {0x1F800043u, nullptr, 0},
        {0xBFC00011u, nullptr, 0}, {0xC0000000u, nullptr, 0}, {0x80000041u, "3", 0},
        {0x80000043u, nullptr, 1},
    };
    for (const Case &c : cases) {
        u8 value[2];
        u64 cycles[2];
        CPUState after[2];
        for (int pass = 0; pass < 2; ++pass) {
            if (c.env) setenv("PSX_POLL_PROOF", c.env, 1);
            else unsetenv("PSX_POLL_PROOF");
            // Has to follow the environment change, so that the switch is taken from the new
            // value.
            psx_core_reset_switches_for_test();
            g_ds_recording = c.ds;
            psx_cycles_reset_for_boot();
            // The service point is put as far off as a u64 allows, so that no device service falls
            // into the measured load.
            psx_next_service_cycle = ~0ull;
            CPUState cpu = fresh_cpu();
            cpu.ld_which = 5;  // a load pending: its credit and commit are part of the timing
            cpu.ld_absorb = 3;
            value[pass] = pass == 0 ? psx_cyc_load_byte(&cpu, c.addr, 2, 1u << 4)
                                    : psx_cyc_load_byte_inline(&cpu, c.addr, 2, 1u << 4);
            cycles[pass] = psx_get_cycle_count();
            after[pass] = cpu;
            g_ds_recording = 0;
        }
        EXPECT_EQ(value[0], value[1]) << hex(c.addr);
        EXPECT_EQ(cycles[0], cycles[1]) << hex(c.addr);
        // The timing fields are compared one by one; a memcmp of the whole records would also take
        // in any padding, whose bytes are unspecified.
        EXPECT_EQ(std::memcmp(after[0].read_absorb, after[1].read_absorb, sizeof after[0].read_absorb), 0);
        EXPECT_EQ(after[0].ld_which, after[1].ld_which);
        EXPECT_EQ(after[0].ld_absorb, after[1].ld_absorb);
        EXPECT_EQ(after[0].read_fudge, after[1].read_fudge);
        EXPECT_EQ(after[0].read_absorb_which, after[1].read_absorb_which);
    }
    unsetenv("PSX_POLL_PROOF");
    psx_core_reset_switches_for_test();
}
