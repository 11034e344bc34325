// A program linked without any generated code: the empty default layers
// describe no BIOS image and no game rows, and the run loop still runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "runtime/core/memory.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/scheduler.h"

namespace {

// Exercises the dispatch lookups and the scheduler with empty layers, then checks the two ways a
// run can end. With the environment switch at "0" the run returns to the test; by default it ends
// the process with code 1. Each test fills its own CPUState through init, whose rd and wr
// callbacks share g_ram.
u32 g_ram[0x200000 / 4];
// The mask drops the segment bits and the low two bits, so 0x80010002 and 0x00010000 both reach
// index 0x4000 and no address passes the end of g_ram.
u32 rd(u32 a) { return g_ram[(a & 0x1FFFFCu) / 4]; }
void wr(u32 a, u32 v) { g_ram[(a & 0x1FFFFCu) / 4] = v; }

// The memset must come first, or it would wipe ld_which and the callbacks.
void init(CPUState& cpu) {
    std::memset(&cpu, 0, sizeof cpu);
    cpu.ld_which = 32;
    cpu.read_word = rd;
    cpu.write_word = wr;
}

TEST(EmptyLayers, NoGameRowsAndNoBiosImage) {
    EXPECT_EQ(k_psx_game_dispatch_count, 0u);
    EXPECT_EQ(OpenBIOS_dispatch_table_count, 0u);
    CPUState cpu;
    init(cpu);
    for (u32 a : {0x80010000u, 0x80012384u, 0x801FFFFCu, 0x00000000u}) {
        EXPECT_EQ(psx_game_is_function_entry(a), 0);
        EXPECT_EQ(psx_game_text_native_ok(a), 0);
        EXPECT_EQ(psx_game_text_native_ok_full(a), 0);
        EXPECT_EQ(psx_dispatch_game_compiled(&cpu, a), 0);
    }
    EXPECT_TRUE(psx_game_address_in_text(0x80010000u));  // any game code is interpreted
    EXPECT_EQ(psx_bios_find("OPENBIOS"), nullptr);
    EXPECT_EQ(psx_bios_bundled(), nullptr);
}

TEST(EmptyLayers, RunLoopEndsWhenNothingCanRunAndFailFastIsOff) {
    // This stays set in the process; the death test below unsets it in its child.
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    CPUState cpu;
    init(cpu);
    ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
    cpu.pc = PSX_RESET_PC;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(g_sched_escape.kind, (u32)PSX_SCHED_ESC_RUN_FINISHED);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST(EmptyLayers, UnknownDispatchFailsFastByDefault) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Exit code 3 keeps a failed directory setup apart from the expected 1. Registers 31 and 4
    // supply ra and a0 in the message.
    EXPECT_EXIT(
        {
            unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
            char dir[] = "/tmp/psx_exec_empty_XXXXXX";
            if (!mkdtemp(dir) || chdir(dir) != 0) std::exit(3);
            CPUState cpu;
            init(cpu);
            cpu.gpr[31] = 0x80001000u;
            cpu.gpr[4] = 0xA0;
            psx_bios_activate(&OpenBIOS_psx_bios_backend);
            // A word the interpreter does not run: nothing can handle it.
            const u32 undecodable = 0xFFFFFFFFu;
            std::memcpy(memory_get_ram_ptr() + 0x10000, &undecodable, 4);
            cpu.pc = 0x80010000u;
            psx_scheduler_run(&cpu);
        },
        ::testing::ExitedWithCode(1),
        "FAIL-FAST unknown dispatch: addr=0x80010000 phys=0x00010000 ra=0x80001000 a0=0x000000A0 "
        "a1=0x00000000");
}

}  // namespace
