// A guest program in RAM under the run loop: interpreted code calls a
// function in the generated game form, which calls back into interpreted
// code and resumes at its own resume point; a long loop crosses the
// interpreter's instruction guard; a runaway self-call trips the recursion
// guard. This binary links a one-function game layer of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "runtime/core/code_guard.h"
#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/scheduler.h"
#include "runtime/exec/machine.h"

namespace {

enum : u32 { zero = 0, v0 = 2, a0 = 4, t0 = 8, t1 = 9, s0 = 16, s1 = 17, k0 = 26, k1 = 27, sp = 29, ra = 31 };
constexpr u32 R(u32 fn, u32 rs, u32 rt, u32 rd) { return (rs << 21) | (rt << 16) | (rd << 11) | fn; }
constexpr u32 I(u32 op, u32 rs, u32 rt, u32 imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
constexpr u32 addu(u32 d, u32 s, u32 t) { return R(0x21, s, t, d); }
constexpr u32 addiu(u32 t, u32 s, u32 imm) { return I(0x09, s, t, imm); }
constexpr u32 jal(u32 target) { return (3u << 26) | ((target >> 2) & 0x3FFFFFFu); }
constexpr u32 jr(u32 s) { return R(0x08, s, 0, 0); }
constexpr u32 NOP = 0;
constexpr u32 lui(u32 t, u32 imm) { return I(0x0F, 0, t, imm); }
constexpr u32 sw(u32 t, u32 s, u32 off) { return I(0x2B, s, t, off); }
constexpr u32 mfc0(u32 t, u32 d) { return (0x10u << 26) | (t << 16) | (d << 11); }
constexpr u32 mtc0(u32 t, u32 d) { return (0x10u << 26) | (4u << 21) | (t << 16) | (d << 11); }
constexpr u32 RFE = (0x10u << 26) | (0x10u << 21) | 0x10u;

// The function in game form: v0 = 2 * a0; call the interpreted helper at
// 0x800A0200 (v0 += 100); resume at 0x80020110; return.
constexpr u32 kFunc = 0x80020100u;
constexpr u32 kFuncResume = 0x80020110u;
constexpr u32 kHelper = 0x800A0200u;
constexpr u32 kFuncWords[] = {
    addu(v0, a0, a0), addu(s1, ra, zero), jal(kHelper), NOP, addu(ra, s1, zero), jr(ra), NOP,
};

int g_func_entries = 0;
int g_func_resumes = 0;

}  // namespace

extern "C" {

void func_80020100(CPUState* cpu) {
    g_psx_cyc_bb_defer++;
    u32 resume = cpu->pc;
    if (resume != 0) {
        cpu->pc = 0;
        if (resume == kFuncResume)
            goto L_80020110;
    }
    g_psx_last_fn_entry = kFunc & 0x1FFFFFFFu;
    if (g_psx_precise_slice && psx_slice_block_impl(cpu, kFunc, 4, 0))
        goto out;
    g_func_entries++;
    psx_icache_fetch(cpu, kFunc);
    psx_cyc_step(cpu, (1u << a0) | (1u << v0));
    cpu->gpr[v0] = cpu->gpr[a0] + cpu->gpr[a0];
    psx_cyc_step(cpu, (1u << s1) | (1u << ra));
    cpu->gpr[s1] = cpu->gpr[ra];
    psx_cyc_step(cpu, 1u << ra);
    cpu->gpr[ra] = kFuncResume;
    psx_cyc_step(cpu, 0);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, kHelper);
    cpu->pc = kHelper;
    goto out;
L_80020110:
    if (g_psx_precise_slice && psx_slice_block_impl(cpu, kFuncResume, 3, 0))
        goto out;
    g_func_resumes++;
    psx_icache_fetch(cpu, kFuncResume);
    psx_cyc_step(cpu, (1u << s1) | (1u << ra));
    cpu->gpr[ra] = cpu->gpr[s1];
    psx_cyc_step(cpu, 1u << ra);
    {
        u32 target = cpu->gpr[ra];
        psx_cyc_step(cpu, 0);
        psx_cyc_batch_flush();
        psx_check_interrupts_at(cpu, target);
        cpu->pc = target;
    }
out:
    if (g_psx_cyc_bb_defer > 0)
        g_psx_cyc_bb_defer--;
    if (g_psx_cyc_bb_defer == 0)
        psx_cyc_batch_flush();
}

const GameDispatchEntry k_psx_game_dispatch[] = {
    {kFunc, 0, 0, 1, func_80020100},
    {kFuncResume, kFuncResume, 0, 1, func_80020100},
};
const u32 k_psx_game_dispatch_count = 2;
const GameCodeRange k_psx_game_code_ranges[] = {{kFunc, sizeof kFuncWords}};
const u32 k_psx_game_code_range_count = 1;

}  // extern "C"

namespace {

u8* ram() { return memory_get_ram_ptr(); }
void load(u32 addr, std::initializer_list<u32> words) {
    u32 a = addr & 0x1FFFFFu;
    for (u32 w : words) {
        std::memcpy(ram() + a, &w, 4);
        a += 4;
    }
}

void init(CPUState& cpu) {
    std::memset(ram(), 0, PSX_RAM_SIZE);
    std::memset(&cpu, 0, sizeof cpu);
    cpu.ld_which = 32;
    cpu.read_fudge = 32;
    cpu.read_absorb_which = 32;
    memory_bind_cpu_slots(&cpu);
    psx_machine_attach_devices();
    psx_cycles_reset_for_boot();
    psx_bios_activate(&OpenBIOS_psx_bios_backend);
    cpu.gpr[sp] = 0x801FFF00u;
    u32 a = kFunc & 0x1FFFFFu;
    for (u32 w : kFuncWords) {
        std::memcpy(ram() + a, &w, 4);
        a += 4;
    }
    // The bytes the game function was translated from.
    dirty_ram_register_text_image(kFunc & 0x1FFFFFu, reinterpret_cast<const u8*>(kFuncWords),
                                  sizeof kFuncWords);
}

// A guest exception handler in dirty RAM, reached through the vector at
// 0x80000080: it stores EPC at 0x800A0700, clears the software-interrupt
// bits and acknowledges I_STAT, then returns with JR k0 / RFE.
constexpr u32 kHandler = 0x800A0600u;
constexpr u32 kEpcSeen = 0x800A0700u;
void install_handler(CPUState& cpu) {
    load(0x80000080u, {lui(k0, kHandler >> 16), addiu(k0, k0, kHandler & 0xFFFF)});
    load(kHandler, {
        mfc0(k1, 14),
        sw(k1, k0, kEpcSeen - kHandler),
        mtc0(zero, 13),
        lui(k1, 0x1F80),
        sw(zero, k1, 0x1070),   // acknowledge every I_STAT bit
        mfc0(k0, 14),
        jr(k0),
        RFE,
    });
    interrupts_init();
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
}

TEST(InterpRun, SoftwareInterruptEnabledByMtc0EntersTheHandlerAtTheNextWord) {
    CPUState cpu;
    init(cpu);
    install_handler(cpu);
    constexpr u32 kMain = 0x800A0000u;
    load(kMain, {
        addiu(t0, zero, 0x101),  // IM0 + IEc
        mtc0(t0, 12),            // the pending software interrupt is now enabled
        addiu(s0, zero, 7),
        jr(zero),
        NOP,
    });
    cpu.cop0[PSX_COP0_CAUSE] = 0x100u;
    const u64 entries = g_dirty_ram_insns_run;
    cpu.pc = kMain;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(g_sched_escape.kind, (u32)PSX_SCHED_ESC_RUN_FINISHED);
    u32 epc;
    std::memcpy(&epc, ram() + (kEpcSeen & 0x1FFFFFu), 4);
    EXPECT_EQ(epc, kMain + 8);
    EXPECT_EQ(cpu.gpr[s0], 7u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x300u, 0u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3Fu, 0x01u);  // the mode stack popped back
    EXPECT_GT(g_dirty_ram_insns_run, entries + 8);   // the handler ran interpreted
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST(InterpRun, PreciseSliceTakesTheInterruptRightAfterTheThirdInstruction) {
    CPUState cpu;
    init(cpu);
    install_handler(cpu);
    constexpr u32 kBlock = 0x80040000u;  // unchanged game text, no compiled code
    load(kBlock, {
        addiu(t0, zero, 0x401),  // IM2 + IEc
        addiu(s0, zero, 1),
        mtc0(t0, 12),            // third: the pending vblank is now deliverable
        addiu(s0, s0, 1),        // fourth: the interrupted address
        addiu(s0, s0, 1),
        jr(ra),
        NOP,
    });
    cpu.gpr[ra] = 0x800A0800u;
    i_mask = 1;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    ASSERT_NE(i_stat & 1u, 0u);
    g_psx_precise_slice = 1;
    const u64 taken = g_slice_irq_taken;
    cpu.pc = 0;
    EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 7, 1), 1);
    g_psx_precise_slice = 0;
    EXPECT_EQ(g_slice_irq_taken, taken + 1);
    EXPECT_EQ(g_slice_last_committed, kBlock + 12);
    u32 epc;
    std::memcpy(&epc, ram() + (kEpcSeen & 0x1FFFFFu), 4);
    EXPECT_EQ(epc, kBlock + 12);
    EXPECT_EQ(cpu.gpr[s0], 3u);  // the block finished after the handler
    EXPECT_EQ(i_stat & 1u, 0u);  // acknowledged by the handler
    EXPECT_EQ(cpu.pc, 0x800A0800u);
    EXPECT_EQ(g_slice_exit_reason, PSX_SLICE_EXIT_LEFT_BLOCK);
    EXPECT_EQ(g_slice_exit_want, 1u);
}

TEST(InterpRun, NestedCompiledCallsGuardYieldAndRunEnd) {
    CPUState cpu;
    init(cpu);
    constexpr u32 kMain = 0x800A0000u;
    load(kMain, {
        addiu(a0, zero, 21),
        jal(kFunc),
        NOP,
        addu(s0, v0, zero),        // 0x0C: back from the call
        I(0x0F, 0, t1, 0x0009),    // lui t1, 9: 589,824 iterations
        addiu(t1, t1, 0xFFFF),     // 0x14: loop
        I(0x05, t1, zero, 0xFFFE), // bne t1, zero, loop
        NOP,
        jr(zero),                  // nothing pending: the run ends
        NOP,
    });
    load(kHelper, {addiu(v0, v0, 100), jr(ra), NOP});
    ASSERT_TRUE(psx_game_text_native_ok(kFunc));

    const u64 yields = g_dirty_ram_guard_yields;
    const u64 insns = g_dirty_ram_insns_run;
    const int entries = g_func_entries, resumes = g_func_resumes;
    cpu.pc = kMain;
    psx_scheduler_run(&cpu);

    EXPECT_EQ(g_sched_escape.kind, (u32)PSX_SCHED_ESC_RUN_FINISHED);
    EXPECT_EQ(g_func_entries, entries + 1);
    EXPECT_EQ(g_func_resumes, resumes + 1);
    EXPECT_EQ(cpu.gpr[s0], 142u);  // 2 * 21 + 100
    EXPECT_EQ(cpu.gpr[t1], 0u);
    EXPECT_EQ(g_dirty_ram_guard_yields, yields + 1);
    EXPECT_GE(g_dirty_ram_insns_run - insns, 3u * 589824u);
    EXPECT_EQ(g_dirty_interp_active, 0);
    EXPECT_EQ(g_mixed_depth, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST(InterpRun, FallingIntoUnchangedCompiledTextContinuesThereInTheSameDispatch) {
    CPUState cpu;
    init(cpu);
    load(kFunc - 4, {addiu(a0, zero, 6)});  // unchanged text without a row
    const int entries = g_func_entries;
    const u64 handoffs = g_dirty_ram_native_handoffs;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kFunc - 4, 0), 1);
    EXPECT_EQ(g_func_entries, entries + 1);
    EXPECT_EQ(g_dirty_ram_native_handoffs, handoffs + 1);
    EXPECT_EQ(cpu.gpr[v0], 12u);   // the compiled entry block ran on a0 = 6
    EXPECT_EQ(cpu.pc, kHelper);    // and left its call pending
    EXPECT_EQ(cpu.gpr[ra], kFuncResume);
}

TEST(InterpRun, CalleeStoppedByAnUnsupportedWordDoesNotStopItsCaller) {
    CPUState cpu;
    init(cpu);
    // The callee starts with SYNC (run, but not a word a JAL follows into),
    // so the call is a nested dispatch; that nested stretch then stops on a
    // word the interpreter does not run, which ends it with nothing pending,
    // as a return would.
    constexpr u32 kMain = 0x800A0000u;
    constexpr u32 kCallee = 0x800A0300u;
    load(kCallee, {0x0000000Fu, addiu(v0, zero, 5), 0xFC000000u});
    load(kMain, {
        addiu(s0, zero, 1),
        jal(kCallee),
        NOP,
        addiu(s0, s0, 1),  // the caller goes on after the call
        addu(s1, v0, zero),
        jr(zero),
        NOP,
    });
    const u64 midblock = g_dirty_ram_unsupported_midblock;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kMain, 0), 1);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, midblock + 1);  // the callee's only
    EXPECT_EQ(g_dirty_ram_last_unsupported_pc, kCallee + 8);
    EXPECT_EQ(cpu.gpr[s0], 2u);
    EXPECT_EQ(cpu.gpr[s1], 5u);
    EXPECT_EQ(cpu.pc, 0u);  // JR zero: nothing pending
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

void run_self_call() {
    char dir[] = "/tmp/psx_interp_run_XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0)
        std::exit(3);
    unsetenv("PSX_RECURSION_LIMIT");
    CPUState cpu;
    init(cpu);
    // Unchanged game text without a compiled function calls itself: each
    // call is a nested dispatch on the host stack.
    load(0x80030400u, {jal(0x80030400u), NOP});
    cpu.pc = 0x80030400u;
    psx_scheduler_run(&cpu);
    std::exit(0);
}

TEST(InterpRun, RunawaySelfCallTripsTheRecursionGuard) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(run_self_call(), ::testing::ExitedWithCode(1),
                "dispatch recursion guard tripped");
}

}  // namespace
