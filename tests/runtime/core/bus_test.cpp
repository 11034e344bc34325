// Memory bus: address map, mirrors, arenas, I/O decode, interrupt registers,
// open-bus accounting, BIOS loading and the timed loads.
#include "core_test_support.h"

#include <unistd.h>

#include <cstring>

#include "runtime/core/code_guard.h"
#include "runtime/exec/call_entry.h"

using namespace coretest;

namespace {
// Rebuilds the little-endian word expected at a ROM offset from the byte pattern (n * 7 + 3) &
// 0xFF. Offset 0 gives bytes 03, 0A, 11, 18 and so 0x18110A03. The pattern must stay the same as
// the one in the BIOS file that the fixture loads, because the ROM reads below are compared with
// it.
u32 bios_word(u32 off) {
    u32 v = 0;
    for (int b = 0; b < 4; ++b) v |= (u32)(((off + b) * 7 + 3) & 0xFF) << (8 * b);
    return v;
}
}  // namespace

// One word is stored through KSEG0 and read back through the other segments and through copies 2
// MiB apart. 0xA0600100 combines both: the segment bits drop out, then 0x600100 folds to 0x100.
TEST_F(CoreTest, RamMirrorsAndSegmentsShareOneWord) {
    psx_write_word(0x80000100u, 0xCAFEBABEu);
    for (u32 a : {0x00000100u, 0x80000100u, 0xA0000100u, 0x00200100u, 0xA0600100u, 0x00600100u})
        EXPECT_EQ(psx_read_word(a), 0xCAFEBABEu) << hex(a);
    EXPECT_EQ(psx_read_word(0x00800100u), 0u);  // above the 8 MiB RAM window: unmapped
    // Offset 0x400102 folds to 0x102, the upper half of the word, so 0xCAFEBABE becomes
    // 0x1234BABE.
    psx_write_half(0xA0400102u, 0x1234);
    EXPECT_EQ(psx_read_word(0x100u), 0x1234BABEu);
    psx_write_byte(0x00600103u, 0x77);
    EXPECT_EQ(psx_read_byte(0x80000103u), 0x77);
}

TEST_F(CoreTest, AddressMapRegions) {
    struct Case { u32 addr; u32 expect; const char *what; };
    psx_write_word(0x1F800010u, 0x11223344u);
    // Holes do not all read alike: expansion 1 answers with all ones, the other unmapped addresses
    // here with zero. 0x1F800410 lies 0x10 bytes past the 1 KiB scratchpad, which shows that the
    // scratchpad does not repeat.
    const Case cases[] = {
        {0x1F800010u, 0x11223344u, "scratchpad"},
        {0x9F800010u, 0x11223344u, "scratchpad via KSEG0"},
        {0x1F800410u, 0u, "beyond the scratchpad"},
        {0xBFC00000u, bios_word(0), "BIOS ROM"},
        {0x1FC7FFF0u, bios_word(0x7FFF0), "BIOS ROM end"},
        {0x1FC80000u, 0u, "beyond the BIOS ROM"},
        {0x1F000000u, 0xFFFFFFFFu, "expansion 1"},
        {0x1F7FFFFCu, 0xFFFFFFFFu, "expansion 1 end"},
        {0xC0000000u, 0u, "KSEG2"},
        {0x1E000000u, 0u, "unmapped"},
    };
    for (const Case &c : cases) EXPECT_EQ(psx_read_word(c.addr), c.expect) << c.what;
    psx_write_word(0xBFC00000u, 0);  // ROM writes are dropped
    EXPECT_EQ(psx_read_word(0xBFC00000u), bios_word(0));
    // The all-ones answer is cut to the width of the access.
    EXPECT_EQ(psx_read_half(0x1F000000u), 0xFFFF);
    EXPECT_EQ(psx_read_byte(0x1F000000u), 0xFF);
}

// A word access at the last two bytes of an array reaches two bytes past its end. The reads are
// masked to the low half because just those two bytes have a defined value here.
TEST_F(CoreTest, MisalignedAccessAtArrayEndsStaysInside) {
    u8 *ram = memory_get_ram_ptr();
    ram[PSX_RAM_SIZE - 2] = 0xAB;
    ram[PSX_RAM_SIZE - 1] = 0xCD;
    EXPECT_EQ(psx_read_word(0x801FFFFEu) & 0xFFFFu, 0xCDABu);
    // The bytes go out as 88, 77, 66, 55: the first two fill the end of RAM and the others land in
    // the spare bytes. That is why the last RAM byte becomes 0x77.
    psx_write_word(0x801FFFFEu, 0x55667788u);  // the two spare bytes absorb the rest
    EXPECT_EQ(ram[PSX_RAM_SIZE - 1], 0x77);
    u8 *sp = memory_get_scratchpad_ptr();
    sp[PSX_SCRATCHPAD_SIZE - 2] = 0x12;
    sp[PSX_SCRATCHPAD_SIZE - 1] = 0x34;
    EXPECT_EQ(psx_read_word(0x1F8003FEu) & 0xFFFFu, 0x3412u);
    // The last two ROM bytes are the upper half of the pattern word at 0x7FFFC, hence the shift by
    // 16.
    EXPECT_EQ(psx_read_word(0xBFC7FFFEu) & 0xFFFFu, bios_word(0x7FFFC) >> 16);
}

TEST_F(CoreTest, ModArenaAllocationAndFallThrough) {
    // Arena counts survive memory_init, so this test works from whatever is used.
    const u32 a = psx_mod_memory_alloc(8, 4096);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a & 0xFFF, 0u);
    // Allocations come from a 1 MiB window that shares its addresses with expansion 1, seen
    // through KSEG0.
    EXPECT_EQ(a & 0xFFF00000u, 0x9F000000u);
    EXPECT_EQ(psx_read_word(a + 4), 0u);            // allocated bytes are zero
    // The word covers a+6 to a+9 while the used part ends at a+8. The whole word then answers as
    // expansion 1; it is not pieced together from zeros and ones.
    EXPECT_EQ(psx_read_word(a + 6), 0xFFFFFFFFu);   // crosses the used end: expansion 1
    psx_write_word(a, 0xDEADBEEFu);
    EXPECT_EQ(psx_read_word(a), 0xDEADBEEFu);
    EXPECT_EQ(psx_read_half(a + 2), 0xDEAD);

    struct Bad { u32 len, align; };
    // A refused request returns 0. The cases are an alignment that is no power of two, an empty
    // request, an alignment above 4096, and a length one byte over 1 MiB.
    for (Bad b : {Bad{16, 3}, Bad{0, 4}, Bad{4, 8192}, Bad{0x100001, 0}})
        EXPECT_EQ(psx_mod_memory_alloc(b.len, b.align), 0u) << b.len << "/" << b.align;

    const u32 one = psx_mod_memory_alloc(1, 0);
    const u32 aligned = psx_mod_memory_alloc(1, 4096);
    // After the one-byte block the used end is its offset + 1, and rounding that up to 4096 equals
    // (offset + 4096) & ~4095. With the block at offset 8, the next one starts at 0x1000.
    EXPECT_EQ(aligned, (((one & 0xFFFFFu) + 4096u) & ~4095u) | 0x9F000000u);

    const u32 g = psx_mod_gpu_dma_memory_alloc(16, 4);
    ASSERT_NE(g, 0u);
    // The arena for GPU DMA has its own window at 0x80F00000, above the 8 MiB that RAM and its
    // mirrors take up.
    EXPECT_EQ(g & 0xFFF00000u, 0x80F00000u);
    psx_write_word(g + 4, 0x0A0B0C0Du);
    EXPECT_EQ(psx_read_word(g + 4), 0x0A0B0C0Du);
    // Resolving drops the segment and the two low bits but keeps bits up to 23, so an arena
    // address stays at 0xF00000 and up and does not fold into the 2 MiB of RAM. The next check
    // shows the same rule on a RAM address.
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(g + 5), (g + 4) & 0xFFFFFCu);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80123457u), 0x123454u);
}

TEST_F(CoreTest, CacheControlKseg2AndIsolation) {
    u32 sr = 0;
    // The bus looks at the status register through this pointer, so plain assignments to sr below
    // take effect on the next store.
    memory_set_sr_ptr(&sr);
    const u64 kw = g_kseg2_ignored_writes;
    psx_write_half(PSX_CACHE_CTRL_ADDR, 0x55);  // halfword: ordinary KSEG2
    EXPECT_EQ(g_kseg2_ignored_writes, kw + 1);
    EXPECT_EQ(cache_ctrl, 0u);

    sr = 1u << 16;  // isolate cache
    // With the cache isolated the store does not reach RAM, so the word keeps the zero it had. The
    // cache control register still accepts its word store in the same state.
    psx_write_word(0x80000200u, 0x12345678u);
    EXPECT_EQ(psx_read_word(0x200u), 0u);
    psx_write_word(PSX_CACHE_CTRL_ADDR, 0x804u);
    EXPECT_EQ(psx_read_word(PSX_CACHE_CTRL_ADDR), 0x804u);
    psx_write_half(0xC0000010u, 1);  // isolated KSEG2 halfword: not counted
    EXPECT_EQ(g_kseg2_ignored_writes, kw + 1);
    sr = 0;
    psx_write_word(0x80000200u, 0x12345678u);
    EXPECT_EQ(psx_read_word(0x200u), 0x12345678u);
    EXPECT_EQ(memory_get_sr(), 0u);
}

TEST_F(CoreTest, MemoryInitClearsRamAndKeepsCacheControl) {
    psx_write_word(0x80001000u, 0xFFFFFFFFu);
    psx_write_word(0x1F800000u, 0xFFFFFFFFu);
    // 0x1F801000 is the first memory control register, checked below as mem_ctrl[0].
    psx_write_word(0x1F801000u, 0x1F000000u);
    cache_ctrl = 0x1E988u;
    i_stat = 5;
    i_mask = 5;
    memory_init(bios_path.c_str());
    EXPECT_EQ(psx_read_word(0x1000u), 0u);
    EXPECT_EQ(psx_read_word(0x1F800000u), 0u);
    EXPECT_EQ(mem_ctrl[0], 0u);
    EXPECT_EQ(i_stat | i_mask, 0u);
    EXPECT_EQ(cache_ctrl, 0x1E988u);
    // The checksum is the sum of the ROM's 32-bit words, wrapping at 32 bits.
    u32 sum = 0;
    for (u32 i = 0; i < PSX_BIOS_ROM_SIZE; i += 4) sum += bios_word(i);
    EXPECT_EQ(memory_get_bios_checksum(), sum);
    // The file is 75712 bytes longer than the ROM. An equal checksum shows that the tail was left
    // out of the sum.
    memory_init(write_bios(dir, 600000, "long.bin").c_str());  // first 512 KiB used
    EXPECT_EQ(memory_get_bios_checksum(), sum);
}

using CoreDeathTest = CoreTest;

TEST_F(CoreDeathTest, MissingOrShortBiosStopsWithFileAndSize) {
    // In this style the child process runs the test again from its start, so the fixture is set up
    // there as well before the statement under test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string missing = dir.file("nope.bin");
    const std::string cwd = dir.path.string();
    EXPECT_EXIT((void)chdir(cwd.c_str()); memory_init(missing.c_str()), ::testing::ExitedWithCode(1),
                "cannot open BIOS file: .*nope\\.bin");
    // One byte short is the closest failing size: 524287 against 524288.
    const std::string shortp = write_bios(dir, PSX_BIOS_ROM_SIZE - 1, "short.bin");
    EXPECT_EXIT((void)chdir(cwd.c_str()); memory_init(shortp.c_str()), ::testing::ExitedWithCode(1),
                "BIOS file .*short\\.bin is 524287 bytes \\(expected 524288\\)");
}

// ---- I/O decode with recording devices ----

struct IoCase {
    // Chooses the word, half or byte accessor in the loop below; a value other than 32 or 16 runs
    // as a byte access.
    int width;      // 32, 16 or 8
    bool write;
    u32 addr;
    // Cut to the access width before a store and ignored for reads.
    u32 value;
    std::vector<std::string> calls;  // device calls expected, in order
    bool open_bus;                   // counted as an open-bus access
};

TEST_F(RecordedCoreTest, IoDecodeRoutesEachRegister) {
    // Narrow stores to 32-bit registers are moved into their lane: byte 0xAB at 0x1F801106 becomes
    // 0xAB0000 at 0x1F801104. DMA gets a mask along with the value, while the timer byte and the
    // MDEC halfword read the register first. The SPU is the reverse case: a word store of
    // 0x00FF1234 is split into 0x1234 and then 0xFF at the next halfword.
    const IoCase cases[] = {
        {32, false, 0x1F801040u, 0, {"sio_read(1f801040)"}, false},
        {32, true, 0x1F801048u, 7, {"sio_write(1f801048,7)"}, false},
        {32, false, 0x1F801070u, 0, {"sio_tick(0)"}, false},
        {32, false, 0x1F801080u, 0, {"dma_read(1f801080)"}, false},
        {32, true, 0x1F8010F4u, 9, {"dma_write(1f8010f4,9)"}, false},
        {32, false, 0x1F801124u, 0, {"timers_read(1f801124)"}, false},
        {32, true, 0x1F801800u, 0x1FF, {"cdrom_write(1f801800,1ff)"}, false},
        {32, false, 0x1F801814u, 0, {"gpustat"}, false},
        {32, false, 0x1F801810u, 0, {"gpuread"}, false},
        {32, true, 0x1F801814u, 0x03000000u, {"gp1(3000000)"}, false},
        {32, true, 0x1F801810u, 0xE1000000u, {"gp0_source(1f801810)", "gp0(e1000000)"}, false},
        {32, true, 0x1F801824u, 0x80000000u, {"mdec_write(1f801824,80000000)"}, false},
        {32, false, 0x1F801C00u, 0, {"spu_read(1f801c00)", "spu_read(1f801c02)"}, false},
        {32, true, 0x1F801D88u, 0x00FF1234u, {"spu_write(1f801d88,1234)", "spu_write(1f801d8a,ff)"}, false},
        {32, true, 0x1F801FFCu, 0xBEEF0000u, {"spu_write(1f801ffc,0)", "spu_write(1f801ffe,beef)"}, false},
        {16, true, 0x1F801D8Au, 0x5678, {"spu_write(1f801d8a,5678)"}, false},
        {16, false, 0x1F801DAEu, 0, {"spu_read(1f801dae)"}, false},
        {32, false, 0x1F801130u, 0, {}, true},
        {32, false, 0x1F802041u, 0, {}, false},  // expansion 2: not counted for words
        {16, false, 0x1F801044u, 0, {"sio_read(1f801044)"}, false},
        {16, true, 0x1F801082u, 0x1234, {"dma_write_masked(1f801080,12340000,ffff0000)"}, false},
        {16, false, 0x1F801086u, 0, {"dma_read(1f801084)"}, false},
        {16, true, 0x1F801104u, 0x58, {"timers_write(1f801104,58)"}, false},
        {16, true, 0x1F801826u, 0xBEEF, {"mdec_read(1f801824)", "mdec_write(1f801824,beef0000)"}, false},
        {16, false, 0x1F801814u, 0, {}, true},  // GPUSTAT halfword: open bus
        {16, false, 0x1F801800u, 0, {}, true},  // CD-ROM halfword: open bus
        {16, false, 0x1F802041u, 0, {}, true},  // expansion 2: counted for halves
        {8, false, 0x1F801800u, 0, {"cdrom_read(1f801800)"}, false},
        {8, true, 0x1F801803u, 0x1F, {"cdrom_write(1f801803,1f)"}, false},
        {8, false, 0x1F801041u, 0, {"sio_read(1f801040)"}, false},
        {8, false, 0x1F801054u, 0, {}, true},  // SIO byte read above 0x4F: not decoded
        {8, true, 0x1F80105Au, 3, {"sio_write(1f801058,3)"}, false},
        {8, true, 0x1F801065u, 3, {}, true},
        {8, false, 0x1F801101u, 0, {}, true},  // root-counter byte read: open bus
        {8, true, 0x1F801106u, 0xAB, {"timers_read(1f801104)", "timers_write(1f801104,ab0000)"}, false},
        {8, true, 0x1F801089u, 0xAB, {"dma_write_masked(1f801088,ab00,ff00)"}, false},
        {8, false, 0x1F802041u, 0, {}, false},
    };
    for (const IoCase &c : cases) {
        // The row compares the whole filtered log, so calls left from the row before would make it
        // fail.
        rec().log.clear();
        rec().log_service = false;
        // These counters are running totals, so a row is judged by how far it moves them.
        const u64 r0 = g_io_openbus_reads, w0 = g_io_openbus_writes, m0 = g_mmio_access_count;
        if (c.write) {
            if (c.width == 32) psx_write_word(c.addr, c.value);
            else if (c.width == 16) psx_write_half(c.addr, (u16)c.value);
            else psx_write_byte(c.addr, (u8)c.value);
        } else {
            if (c.width == 32) psx_read_word(c.addr);
            else if (c.width == 16) psx_read_half(c.addr);
            else psx_read_byte(c.addr);
        }
        // Keep the register accesses; drop what the device service did.
        std::vector<std::string> calls;
        for (const std::string &s : rec().log) {
            bool service = s == "spu" || s == "watchdog" || s == "pcsample";
            // Service entries have the bracket right after the device name, as in "sio(", while
            // register accesses read "sio_read(" and do not match. "sio_tick(0)" passes the filter
            // too, and the I_STAT row relies on that.
            for (const char *p : {"sio(", "cdrom(", "dma(", "timers(", "irq("})
                if (s.rfind(p, 0) == 0) service = true;
            if (!service) calls.push_back(s);
        }
        const std::string what = std::to_string(c.width) + (c.write ? " write " : " read ") + hex(c.addr);
        EXPECT_EQ(calls, c.calls) << what;
        // Just the counter for the row's own direction is compared.
        const u64 counted = c.write ? g_io_openbus_writes - w0 : g_io_openbus_reads - r0;
        EXPECT_EQ(counted, c.open_bus ? 1u : 0u) << what;
        // One access counts once, even when it turns into two SPU calls, into a read and a write,
        // or into no device call.
        EXPECT_EQ(g_mmio_access_count, m0 + 1) << what;
    }
}

// A 32-bit load from the SPU joins its two halfword registers, low half from
// the addressed one.
u16 spu_read_own_address(u32 a) { return (u16)(a ^ 0xA000u); }

TEST_F(RecordedCoreTest, SpuWordLoadCombinesBothRegisters) {
    // Starts from a copy of the recorder's table so that the other entries stay filled when one is
    // replaced.
    PsxDeviceOps ops = *recording_ops();
    ops.spu_read = spu_read_own_address;
    psx_device_ops_install(&ops);
    EXPECT_EQ(psx_read_word(0x1F801C08u), 0xBC0ABC08u);
    EXPECT_EQ(psx_read_word(0x1F801D9Cu), 0xBD9EBD9Cu);
    EXPECT_EQ(psx_read_half(0x1F801D9Eu), 0xBD9Eu);
    psx_device_ops_install(nullptr);
}

TEST_F(RecordedCoreTest, Gp0StoreFromBiosCopyLoopNamesTheSourceWord) {
    CPUState cpu = fresh_cpu();
    // For this store PC the source is taken from register 4 less one word, without the segment
    // bits: 0x80012348 is reported as 0x12344. The GP0 row in the table above, which sets no such
    // PC, reports the port address instead.
    cpu.gpr[4] = 0x80012348u;
    debug_cpu_ptr = &cpu;
    g_debug_last_store_pc = 0xBFC38B1Cu;
    psx_write_word(0x1F801810u, 0x01000000u);
    // Both globals outlive the test, and cpu is a local, so the pointer must not be left set.
    g_debug_last_store_pc = 0;
    debug_cpu_ptr = nullptr;
    // Keeps size() - 2 below from wrapping. The source is logged just before the GP0 word itself,
    // which makes it the second entry from the end.
    ASSERT_GE(rec().log.size(), 2u);
    EXPECT_EQ(rec().log[rec().log.size() - 2], "gp0_source(12344)");
}

TEST_F(RecordedCoreTest, MemoryControlAndRamSizeArePlainStorage) {
    psx_write_word(0x1F801010u, 0x0013243Fu);
    EXPECT_EQ(psx_read_word(0x1F801010u), 0x0013243Fu);
    // Halves and bytes merge into the stored word: 0xAAAA at offset 2 gives 0xAAAA243F, then 0x55
    // at offset 1 gives 0xAAAA553F.
    psx_write_half(0x1F801012u, 0xAAAA);
    EXPECT_EQ(psx_read_word(0x1F801010u), 0xAAAA243Fu);
    psx_write_byte(0x1F801011u, 0x55);
    EXPECT_EQ(psx_read_half(0x1F801010u), 0x553F);
    psx_write_word(0x1F801060u, 0xB88u);
    // Byte 2 carries bits 16-23, so 0xB88 becomes 0x10B88.
    psx_write_byte(0x1F801062u, 0x01);
    EXPECT_EQ(psx_read_word(0x1F801060u), 0x10B88u);
    EXPECT_EQ(psx_read_byte(0x1F801061u), 0x0B);
}

// A store to I_STAT acts as an AND: bits written as 0 are acknowledged and bits written as 1 stay
// pending. The second part follows the interrupt line as status and mask change.
TEST_F(RecordedCoreTest, IStatAcknowledgeAndIMask) {
    u32 cause = 0;
    psx_irq_set_cause_ptr(&cause);
    i_stat = 0x7FF;
    psx_write_word(0x1F801070u, 0);
    EXPECT_EQ(i_stat, 0u);

    i_stat = 0x85;
    const u64 acks = g_vblank_ack_count;
    // 0x85 & 0xFE leaves 0x84. Bit 0 is the vblank interrupt, so clearing it also moves the vblank
    // acknowledge count.
    psx_write_byte(0x1F801070u, 0xFE);
    EXPECT_EQ(i_stat, 0x84u);
    EXPECT_EQ(g_vblank_ack_count, acks + 1);
    psx_write_byte(0x1F801071u, 0x00);  // touches bits 8-15 only
    EXPECT_EQ(i_stat, 0x84u);
    psx_write_half(0x1F801072u, 0);  // upper half: bits 0-10 untouched
    EXPECT_EQ(i_stat, 0x84u);
    i_stat |= 0x1000;  // bits above 10 survive an acknowledge
    psx_write_word(0x1F801070u, 0);
    EXPECT_EQ(i_stat, 0x1000u);

    // IP2 follows I_STAT & I_MASK.
    i_stat = 0x4;
    EXPECT_EQ(cause & PSX_CAUSE_IP2, 0u);
    // The mask store brings the line up to date: status 0x4 & mask 0x4 is nonzero, so IP2 rises.
    // Changing the mask to 0x1 below lets it fall again although bit 2 is still pending.
    psx_write_word(0x1F801074u, 0xFFFF0004u);
    EXPECT_EQ(i_mask, 0x4u);  // only bits 0-10 are kept
    EXPECT_NE(cause & PSX_CAUSE_IP2, 0u);
    psx_write_half(0x1F801074u, 0x0001);
    EXPECT_EQ(cause & PSX_CAUSE_IP2, 0u);
    // Raising interrupt 0 makes the status 0x5, and 0x5 & 0x1 sets the line at once without a
    // register store.
    psx_irq_raise(0, 0);
    EXPECT_NE(cause & PSX_CAUSE_IP2, 0u);
    // Acknowledging the low eight bits leaves nothing that the mask lets through, so the line
    // drops.
    psx_write_byte(0x1F801070u, 0x00);
    EXPECT_EQ(cause & PSX_CAUSE_IP2, 0u);
    EXPECT_EQ(psx_read_half(0x1F801074u), 0x1u);
    EXPECT_EQ(psx_read_byte(0x1F801075u), 0x0u);
}

TEST_F(RecordedCoreTest, IMaskBit7HoldAndTrace) {
    u32 idx0, n0;
    memory_get_imask_trace(&idx0, &n0);
    // The counts and the trace are compared with their values at the start, so earlier stores do
    // not matter.
    const u32 set0 = memory_get_imask_bit7_set_count(), clr0 = memory_get_imask_bit7_clear_count();
    psx_write_word(0x1F801074u, 0x80);
    EXPECT_EQ(memory_get_imask_bit7_set_count(), set0 + 1);
    // While the hook holds bit 7, a store that would clear it keeps it: writing 0x01 over 0x80
    // gives 0x81. I_STAT bit 7 also becomes pending, although it was zeroed just before.
    rec().hold_bit7 = 1;
    i_stat = 0;
    psx_write_word(0x1F801074u, 0x01);
    EXPECT_EQ(i_mask, 0x81u);
    EXPECT_EQ(i_stat & 0x80, 0x80u);
    u32 idx, n;
    const ImaskTraceEntry *t = memory_get_imask_trace(&idx, &n);
    EXPECT_EQ(n, n0 + 2);
    // idx is the slot for the next entry, so the newest one is just before it. Adding the ring
    // size first keeps the subtraction from going below zero when idx is 0.
    const ImaskTraceEntry &e = t[(idx + PSX_IMASK_TRACE_SIZE - 1) % PSX_IMASK_TRACE_SIZE];
    EXPECT_EQ(e.old_mask, 0x80u);
    EXPECT_EQ(e.new_mask, 0x81u);
    EXPECT_EQ(e.width, 32);
    // Bit 7 was set before and after, so the entry records neither a set nor a clear.
    EXPECT_EQ(e.bit7_set | e.bit7_clear, 0);
    EXPECT_EQ(rec().log.back(), "handoff(80,81)");
    rec().hold_bit7 = 0;
    // With the hold gone, the same value as a byte store does clear bit 7, and the clear count
    // moves by one.
    psx_write_byte(0x1F801074u, 0x01);
    EXPECT_EQ(i_mask, 0x01u);
    EXPECT_EQ(memory_get_imask_bit7_clear_count(), clr0 + 1);
}

TEST_F(RecordedCoreTest, RootCounterByteStoreGoesThroughReadModifyWrite) {
    // Takes the recorder out so that the store reaches the real timers, whose state is checked
    // below.
    psx_device_ops_install(nullptr);
    timers[1].mode = 0x1850;  // reached target and wrap set
    timers[1].count = 123;
    psx_write_byte(0x1F801114u, 0x58);
    EXPECT_EQ(timers[1].mode & 0x1800u, 0u);  // the read-back cleared the reached bits
    EXPECT_EQ(timers[1].count, 0u);           // the mode write restarted it
    // 0x58 is the stored byte and 0x400 is bit 10, which a mode write sets.
    EXPECT_EQ(timers[1].mode, 0x458u);
}

// ---- timed loads ----

class TimedLoadTest : public CoreTest {
protected:
    CPUState cpu;
    void SetUp() override {
        CoreTest::SetUp();
        cpu = fresh_cpu();
        psx_next_service_cycle = ~0ull;  // keep the devices out of the picture
    }
    // Returns the cycles that one load into register 2 adds to the global count. The CPU state is
    // renewed afterwards, so a load left pending by one call cannot change the cost of the next.
    u64 cost(u32 addr, int size) {
        const u64 t0 = psx_get_cycle_count();
        if (size == 4) psx_cyc_load_word_slow(&cpu, addr, 2, 0);
        else if (size == 2) psx_cyc_load_half_slow(&cpu, addr, 2, 0);
        else psx_cyc_load_byte(&cpu, addr, 2, 0);
        const u64 c = psx_get_cycle_count() - t0;
        cpu = fresh_cpu();
        return c;
    }
};

TEST_F(TimedLoadTest, RegionCostsWithNoLoadPending) {
    struct Case { u32 addr; int size; u64 cycles; const char *what; };
    // The sums are spelled out so that the middle number shows the wait of the region. An SPU word
    // costs 1 + 38 + 2 = 41 and a halfword 21, while the scratchpad has neither a wait nor the
    // closing 2.
    const Case cases[] = {
        {0xBFC00000u, 4, 1 + 2 + 2, "BIOS ROM"},
        {0x80000000u, 4, 1 + 5 + 2, "RAM"},
        {0x80000001u, 1, 1 + 5 + 2, "RAM byte"},
        {0x1F800000u, 4, 1, "scratchpad"},
        {0x1F801C00u, 4, 1 + 38 + 2, "SPU word"},
        {0x1F801C00u, 2, 1 + 18 + 2, "SPU half"},
        {0x1F801800u, 1, 1 + 8 + 2, "CD-ROM byte"},
        {0x1F801814u, 4, 1 + 3 + 2, "GPU"},
        {0x1F801030u, 4, 1 + 2 + 2, "memory control above 0x1024"},
    };
    for (const Case &c : cases) EXPECT_EQ(cost(c.addr, c.size), c.cycles) << c.what;
}

TEST_F(TimedLoadTest, ScratchpadLoadLeavesNoCredit) {
    // Starts with a load into register 7 pending and 5 cycles of credit. The scratchpad load must
    // wipe that credit, name register 3 as the pending one, and leave the earlier register number,
    // 7, in read_fudge.
    cpu.ld_which = 7;
    cpu.ld_absorb = 5;
    psx_cyc_load_word_slow(&cpu, 0x1F800000u, 3, 0);
    EXPECT_EQ(cpu.ld_absorb, 0u);
    EXPECT_EQ(cpu.ld_which, 3);
    EXPECT_EQ(cpu.read_fudge, 7);
}

TEST_F(TimedLoadTest, SwitchesTurnChargesOff) {
    setenv("PSX_MMIO_WAIT", "0", 1);
    // Switch values are kept between uses, so a change in the environment counts after this reset.
    psx_core_reset_switches_for_test();
    EXPECT_EQ(cost(0x1F801C00u, 4), cost(0xBFC00000u, 4));
    setenv("PSX_LOAD_DELAY", "0", 1);
    psx_core_reset_switches_for_test();
    EXPECT_EQ(cost(0x1F801C00u, 4), 0u);
    EXPECT_EQ(cost(0x80000000u, 4), 0u);
    psx_write_word(0x80000010u, 0x1234u);
    const u64 t0 = psx_get_cycle_count();
    // With the charges off the load must still return its value; it just leaves the cycle count
    // alone.
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0x80000010u, 4, 0), 0x1234u);
    EXPECT_EQ(psx_get_cycle_count(), t0);
    // The two switches go before the next reset, so the RAM cost is back to its usual 8 cycles and
    // the 10 from PSX_POLL_PROOF can be seen on top, 18 in all.
    unsetenv("PSX_LOAD_DELAY");
    unsetenv("PSX_MMIO_WAIT");
    setenv("PSX_POLL_PROOF", "10", 1);
    psx_core_reset_switches_for_test();
    EXPECT_EQ(cost(0x80000000u, 4), 1u + 5 + 2 + 10);
    unsetenv("PSX_POLL_PROOF");
}

TEST_F(TimedLoadTest, Lwc2AndByteLoadsReadTheirValues) {
    psx_write_word(0x80000040u, 0xA1B2C3D4u);
    psx_write_word(0x1F800040u, 0x01020304u);
    EXPECT_EQ(psx_cyc_lwc2_read(&cpu, 0x80000040u), 0xA1B2C3D4u);
    // 32 is one past the last general register, so no register number matches it.
    EXPECT_EQ(cpu.ld_which, 32);  // LWC2 loads no general register
    EXPECT_EQ(psx_cyc_lwc2_read(&cpu, 0x1F800040u), 0x01020304u);
    // Narrow loads pick their lane from the low address bits: byte 1 of 0xA1B2C3D4 is 0xC3.
    EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x80000041u, 2, 0), 0xC3);
    EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x1F800043u, 2, 0), 0x01);
    EXPECT_EQ(psx_cyc_load_half(&cpu, 0x1F800042u, 2, 0), 0x0102);
}

TEST_F(CoreTest, LockstepReplayAnswersFromTheHookAndWritesNothing) {
    psx_write_word(0x80000300u, 0x11111111u);
    g_ls_mode = 2;
    psx_write_word(0x80000300u, 0x22222222u);
    psx_write_half(0x80000300u, 0x3333);
    psx_write_byte(0x80000300u, 0x44);
    // Replay has to end before the check, so that the read comes from RAM and shows that none of
    // the three stores reached it.
    g_ls_mode = 0;
    EXPECT_EQ(psx_read_word(0x80000300u), 0x11111111u);
}

TEST_F(CoreTest, WatchedWordRingKeepsTheLastStores) {
    const u64 seq0 = g_d44_seq;
    g_debug_last_store_pc = 0x80012345u;
    for (u32 v = 1; v <= 40; ++v) psx_write_word(0x80000000u | PSX_D44_RAM_OFFSET, v);
    psx_write_half(0x80000000u | PSX_D44_RAM_OFFSET, 7);  // only word stores are watched
    g_debug_last_store_pc = 0;
    EXPECT_EQ(g_d44_seq, seq0 + 40);
    // The sequence number counts stores already made, so the newest entry is at g_d44_seq - 1. It
    // holds the change from 39 to 40; the halfword 7 stored afterwards leaves no trace.
    const D44RingEntry &e = g_d44_ring[(g_d44_seq - 1) % PSX_D44_RING_SIZE];
    EXPECT_EQ(e.new_value, 40u);
    EXPECT_EQ(e.old_value, 39u);
    EXPECT_EQ(e.store_pc, 0x80012345u);
    // -1 stands for no DMA channel, as this store came from the CPU.
    EXPECT_EQ(e.dma_ch, -1);
}

// Runs its tests with the game marked as started, the state in which the store filters below
// apply. TearDown undoes the mark, the store PC and the switch before the base fixture cleans up,
// since they are global and would reach later tests.
class GameStartedTest : public CoreTest {
protected:
    CPUState cpu;
    void SetUp() override {
        CoreTest::SetUp();
        cpu = fresh_cpu();
        fntrace_mark_game_started(&cpu);
    }
    void TearDown() override {
        fntrace_set_game_range(0, 0);  // back to not started
        g_debug_last_store_pc = 0;
        unsetenv("PSX_CAIRN_CARD_EVCB_PROTECT");
        psx_core_reset_switches_for_test();
        CoreTest::TearDown();
    }
};

TEST_F(GameStartedTest, BootScratchStoresFromKnownPcsAreDropped) {
    struct Case { u32 pc; u32 addr; bool kept; };
    // The first PC covers the 16 bytes from address 0, the other listed ones just word 0. The
    // KSEG1 row shows that the segment does not matter.
    const Case cases[] = {
        {0xBFC10A00u, 0x80000008u, false},  // boot scratch 0x0-0xF from the BIOS store
        {0xBFC10A00u, 0x80000010u, true},
        {0x80012434u, 0x80000000u, false},  // RAM word 0 from a listed PC
        {0xBFC41C50u, 0xA0000000u, false},
        {0x80012434u, 0x80000004u, true},
        {0x80010000u, 0x80000000u, true},   // any other PC stores normally
    };
    for (const Case &c : cases) {
        // Clears the word while the store PC is 0, which no filter lists. A dropped store then
        // reads back as 0 and not as the pattern of the row before.
        psx_write_word(c.addr, 0);
        g_debug_last_store_pc = c.pc;
        psx_write_word(c.addr, 0x5A5A5A5Au);
        g_debug_last_store_pc = 0;
        EXPECT_EQ(psx_read_word(c.addr) == 0x5A5A5A5Au, c.kept) << hex(c.pc) << " " << hex(c.addr);
    }
    g_debug_last_store_pc = 0xBFC10A00u;
    psx_write_half(0x80000008u, 0x1234);  // only word stores are filtered
    EXPECT_EQ(psx_read_half(0x80000008u), 0x1234);
}

TEST_F(GameStartedTest, CardEventBlockStatusIsNotSetBack) {
    const u32 d = 0x8000u;  // status word of a card event control block
    // Lays out four words around d, with the status 0x4000 as the second. It is called again
    // before the second case because the first leaves 0x2000 in the status word.
    auto block = [&] {
        psx_write_word(0x80000000u + d - 4, 0xF0000011u);
        psx_write_word(0x80000000u + d, 0x4000u);
        psx_write_word(0x80000000u + d + 4, 0x100u);
        psx_write_word(0x80000000u + d + 8, 0x2000u);
    };
    block();
    g_debug_last_store_pc = 0xBFC117E4u;
    psx_write_word(0x80000000u + d, 0x2000u);  // switch off: the store goes through
    EXPECT_EQ(psx_read_word(d), 0x2000u);
    setenv("PSX_CAIRN_CARD_EVCB_PROTECT", "1", 1);
    psx_core_reset_switches_for_test();
    // The block has to be written as an ordinary store, so the listed PC is set after it.
    g_debug_last_store_pc = 0;
    block();
    g_debug_last_store_pc = 0xBFC117E4u;
    psx_write_word(0x80000000u + d, 0x2000u);
    EXPECT_EQ(psx_read_word(d), 0x4000u);  // dropped
    // From the same PC, just the change back to 0x2000 is held off; the status can still move on
    // to another value.
    psx_write_word(0x80000000u + d, 0x1000u);  // other values pass
    EXPECT_EQ(psx_read_word(d), 0x1000u);
}
