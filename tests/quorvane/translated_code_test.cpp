// Runs guest routines that the build translated from tests/quorvane/snippets.S
// (see seeds.txt for their entries) and checks what the generated code does:
// delay slots, branches, calls, jump tables, unaligned accesses, GTE moves
// and commands, SYSCALL and BREAK, fall-through into the next function and
// the resume protocol, and a loop entered in its middle (shared body with an
// inner-entry wrapper); and the same routines built as native overlay
// libraries, which must charge what the generated code charges.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "overlay/overlay_loader.h"
#include "overlay/overlay_testing_cpp.h"
#include "runtime/core/device_ops.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/generated_code.h"
#include "runtime/exec/psx_exe.h"
#include "runtime/exec/machine.h"
#include "temp_work_dir.h"

extern "C" {
extern const GameDispatchEntry k_psx_game_dispatch[];
extern const u32 k_psx_game_dispatch_count;
extern const GameCodeRange k_psx_game_code_ranges[];
extern const u32 k_psx_game_code_range_count;
void func_80010000(CPUState* cpu);
void func_80010100(CPUState* cpu);
void func_80010200(CPUState* cpu);
void func_80010400(CPUState* cpu);
void func_80010700(CPUState* cpu);
void func_80010708(CPUState* cpu);
void func_80010780(CPUState* cpu);
void func_80010800(CPUState* cpu);
void psx_alias_body_80010700(CPUState* cpu, u32 entry);
}

namespace {

constexpr u32 kBase = 0x80010000u;
constexpr u32 kStop = 0x80000100u;  // return address that ends a run (no row)
constexpr u32 kData = 0x80100000u;  // scratch area for the routines
constexpr u32 kStack = 0x80180000u;

const GameDispatchEntry* find_row(u32 address) {
    const u32 x = address & 0x1FFFFFFFu;
    for (u32 i = 0; i < k_psx_game_dispatch_count; ++i)
        if ((k_psx_game_dispatch[i].address & 0x1FFFFFFFu) == x) return &k_psx_game_dispatch[i];
    return nullptr;
}

class TranslatedCode : public ::testing::Test {
public:
    std::filesystem::path dir;
    CPUState cpu{};

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("qv_test_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        const auto bios = dir / "bios.bin";
        {
            std::ofstream f(bios, std::ios::binary);
            std::string zeros(PSX_BIOS_ROM_SIZE, '\0');
            f.write(zeros.data(), (std::streamsize)zeros.size());
        }
        for (const char* v : {"PSX_LOAD_DELAY", "PSX_ICACHE", "PSX_IDLE_SKIP"}) unsetenv(v);
        psx_device_ops_install(nullptr);
        psx_machine_attach_devices();
        memory_init(bios.c_str());
        psx_cycles_reset_for_boot();
        interrupts_controller_reset();
        timers_init();
        std::string error;
        auto exe = Quorvane::PS1ExeParser::parse_file(QV_SNIPPETS_EXE, error);
        ASSERT_TRUE(exe.has_value()) << error;
        std::memcpy(memory_get_ram_ptr() + (exe->header.t_addr & 0x1FFFFFu), exe->payload.data(),
                    exe->payload.size());
        std::memset(&cpu, 0, sizeof cpu);
        cpu.ld_which = 32;
        cpu.read_fudge = 32;
        memory_bind_cpu_slots(&cpu);
        cpu.gpr[29] = kStack;
        cpu.gpr[31] = kStop;
        g_psx_cyc_bb_defer = 0;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Dispatches from address until the code returns to kStop. Fails on an
    // address without a row (code the translator left to the interpreter).
    int run(u32 address, int max_calls = 1000) {
        int calls = 0;
        u32 a = address;
        while (a != kStop) {
            const GameDispatchEntry* row = find_row(a);
            if (!row) {
                ADD_FAILURE() << "no generated code for 0x" << std::hex << a;
                return calls;
            }
            if (++calls > max_calls) {
                ADD_FAILURE() << "no return after " << max_calls << " dispatches";
                return calls;
            }
            cpu.pc = row->resume;
            row->function(&cpu);
            EXPECT_EQ(g_psx_cyc_bb_defer, 0) << "deferral count unbalanced at 0x" << std::hex << a;
            a = cpu.pc;
        }
        return calls;
    }
    u32 ram_word(u32 addr) {
        u32 v;
        std::memcpy(&v, memory_get_ram_ptr() + (addr & 0x1FFFFFu), 4);
        return v;
    }
    void set_ram_word(u32 addr, u32 v) {
        std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFFu), &v, 4);
    }
};

TEST_F(TranslatedCode, BranchComparesValuesFromBeforeItsDelaySlot) {
    struct Case { u32 a0, a1, v0; } cases[] = {{3, 3, 10}, {3, 4, 11}, {0xFFFFFFFFu, 0, 11}};
    for (const Case& c : cases) {
        cpu.gpr[4] = c.a0;
        cpu.gpr[5] = c.a1;
        cpu.gpr[31] = kStop;
        run(kBase);
        EXPECT_EQ(cpu.gpr[2], c.v0) << c.a0 << " vs " << c.a1;
        EXPECT_EQ(cpu.gpr[4], c.a1) << "the delay slot ran";
    }
}

TEST_F(TranslatedCode, CallsLeaveTheFunctionAndReturnsResumeIt) {
    // One call of the caller's function stops at the JAL: callee in pc, link in ra.
    cpu.pc = 0;
    func_80010100(&cpu);
    EXPECT_EQ(cpu.pc, kBase + 0x180);
    EXPECT_EQ(cpu.gpr[31], kBase + 0x110);
    EXPECT_EQ(cpu.gpr[4], 5u) << "delay slot ran before the exit";
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    // The whole run: JAL (5*2) + JALR (7*2) + JALR linking t1 (1+100).
    cpu.gpr[29] = kStack;
    cpu.gpr[31] = kStop;
    run(kBase + 0x100);
    EXPECT_EQ(cpu.gpr[2], 10u + 14u + 101u);
    EXPECT_EQ(cpu.gpr[9], kBase + 0x138) << "JALR linked rd";
    EXPECT_EQ(cpu.gpr[29], kStack);
}

TEST_F(TranslatedCode, ResumeValueSelectsTheLabelOtherValuesTheEntry) {
    // Resume at the JAL's return address with the leaf's result in v0.
    const u32 resume = kBase + 0x110;
    const GameDispatchEntry* row = find_row(resume);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->resume, resume);
    EXPECT_EQ((void*)row->function, (void*)&func_80010100);
    cpu.gpr[2] = 42;
    cpu.pc = resume;
    func_80010100(&cpu);
    EXPECT_EQ(cpu.gpr[16], 42u) << "resumed after the call";
    EXPECT_EQ(cpu.pc, kBase + 0x180) << "next call (JALR) leaves again";
    // A value that is no resume point runs from the entry.
    cpu.gpr[16] = 0;
    cpu.gpr[31] = kStop;
    cpu.pc = 0x12345678u;
    func_80010100(&cpu);
    EXPECT_EQ(cpu.gpr[31], kBase + 0x110);
    EXPECT_EQ(cpu.gpr[4], 5u);
}

TEST_F(TranslatedCode, JumpTableStaysInsideTheFunction) {
    const u32 expect[] = {100, 101, 102, 103, 0xFFFFFFFFu, 0xFFFFFFFFu};
    for (u32 i = 0; i < 6; ++i) {
        cpu.gpr[4] = i;
        cpu.gpr[31] = kStop;
        cpu.pc = 0;
        func_80010200(&cpu);  // table and cases are local: one call returns
        EXPECT_EQ(cpu.pc, kStop) << i;
        EXPECT_EQ(cpu.gpr[2], expect[i]) << i;
    }
}

TEST_F(TranslatedCode, UnalignedLoadsAndStoresMerge) {
    set_ram_word(kData, 0x44332211u);
    set_ram_word(kData + 4, 0x88776655u);
    set_ram_word(kData + 0x10, 0xAAAAAAAAu);
    set_ram_word(kData + 0x14, 0xBBBBBBBBu);
    cpu.gpr[4] = kData + 1;
    cpu.gpr[5] = 0x12345678u;
    cpu.gpr[6] = kData + 0x12;
    run(kBase + 0x300);
    EXPECT_EQ(cpu.gpr[2], 0x55443322u);
    EXPECT_EQ(ram_word(kData + 0x10), 0x5678AAAAu);
    EXPECT_EQ(ram_word(kData + 0x14), 0xBBBB1234u);
    EXPECT_EQ(g_debug_last_store_pc, kBase + 0x310) << "SWR in the delay slot stored last";
    // Aligned pair: LWL at A+3 and LWR at A give the word.
    cpu.gpr[4] = kData + 4;
    cpu.gpr[6] = kData + 0x10;
    cpu.gpr[31] = kStop;
    run(kBase + 0x300);
    EXPECT_EQ(cpu.gpr[2], 0x88776655u);
    EXPECT_EQ(ram_word(kData + 0x10), 0x12345678u);
}

TEST_F(TranslatedCode, GteMovesCommandsAndMemoryTransfers) {
    // Points (0,0), (4,0), (0,3): NCLIP = 4*3 = 12.
    cpu.gpr[4] = 0;
    cpu.gpr[5] = 4;
    cpu.gpr[6] = 3u << 16;
    cpu.gpr[7] = kData;
    run(kBase + 0x380);
    EXPECT_EQ(cpu.gpr[2], 12u);
    EXPECT_EQ(cpu.gpr[3], 0u) << "CFC2 read back what CTC2 wrote";
    EXPECT_EQ(ram_word(kData + 4), 3u << 16) << "LWC2 then SWC2 copied the word";
    EXPECT_EQ(gte_read_data(&cpu, 12), 3u << 16);
    EXPECT_GT(cpu.gte_busy_until, 0u) << "the command marked the GTE busy";
}

TEST_F(TranslatedCode, SyscallContinuesAfterTheTrap) {
    cpu.cop0[12] = 0x401;
    cpu.gpr[2] = 7;
    run(kBase + 0x400);
    const u32 v0 = cpu.gpr[2];
    EXPECT_EQ(cpu.gpr[3], v0 + 40u) << "the instruction after SYSCALL ran with the trap's v0";
    // The address after the SYSCALL is a resume point.
    const GameDispatchEntry* row = find_row(kBase + 0x408);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ((void*)row->function, (void*)&func_80010400);
    // With the trap module's SYSCALL linked: EnterCriticalSection took effect.
    CPUState probe = cpu;
    probe.gpr[4] = 1;
    probe.cop0[12] = 1;
    psx_syscall(&probe, 0);
    if (probe.cop0[12] & 1u) GTEST_SKIP() << "the SYSCALL trap is still the neutral stand-in";
    EXPECT_EQ(cpu.cop0[12] & 1u, 0u);
    EXPECT_EQ(v0, 1u);
}

TEST_F(TranslatedCode, BreakStops) {
    TempWorkDir work;
    EXPECT_EXIT(run(kBase + 0x440), ::testing::ExitedWithCode(1), "BREAK @ PC=0x80010440, code=0x01C00");
}

TEST_F(TranslatedCode, FallsIntoTheNextFunction) {
    const GameDispatchEntry* next = find_row(kBase + 0x484);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->resume, 0u) << "the next function's own entry row";
    run(kBase + 0x480);
    EXPECT_EQ(cpu.gpr[2], 3u);
}

TEST_F(TranslatedCode, DivideEdgeCasesAndLoadExtension) {
    struct Case { u32 a, b, ua, ub, lo, hi, ulo, uhi; } cases[] = {
        {(u32)-5, 0, 5, 0, 1, (u32)-5, 0xFFFFFFFFu, 5},
        {7, 0, 0, 0, 0xFFFFFFFFu, 7, 0xFFFFFFFFu, 0},
        {0x80000000u, 0xFFFFFFFFu, 7, 2, 0x80000000u, 0, 3, 1},
        {(u32)-7, 2, 0xFFFFFFFFu, 16, (u32)-3, (u32)-1, 0x0FFFFFFFu, 15},
    };
    for (const Case& c : cases) {
        cpu.gpr[4] = c.a; cpu.gpr[5] = c.b; cpu.gpr[6] = c.ua; cpu.gpr[7] = c.ub;
        cpu.gpr[25] = kData;
        cpu.gpr[31] = kStop;
        run(kBase + 0x500);
        EXPECT_EQ(ram_word(kData), c.lo);
        EXPECT_EQ(ram_word(kData + 4), c.hi);
        EXPECT_EQ(ram_word(kData + 8), c.ulo);
        EXPECT_EQ(ram_word(kData + 12), c.uhi);
    }
    set_ram_word(kData, 0x0000F0FEu);
    cpu.gpr[4] = kData;
    cpu.gpr[31] = kStop;
    run(kBase + 0x580);
    EXPECT_EQ(cpu.gpr[8], 0xFFFFFFFEu);
    EXPECT_EQ(cpu.gpr[9], 0xFEu);
    EXPECT_EQ(cpu.gpr[10], 0xFFFFF0FEu);
    EXPECT_EQ(cpu.gpr[11], 0xF0FEu);
    EXPECT_EQ(cpu.gpr[13], 0xFFFFFFFEu) << "ADD wraps in game code";
    EXPECT_EQ(cpu.gpr[14], 0x80000000u) << "ADDI wraps in game code";
}

TEST_F(TranslatedCode, LoopBranchesBackThroughACheckPoint) {
    cpu.gpr[4] = 10;
    const int calls = run(kBase + 0x600);
    EXPECT_EQ(cpu.gpr[2], 55u);
    EXPECT_EQ(calls, 1) << "the loop ran inside one call";
    EXPECT_GT(psx_get_cycle_count(), 30u) << "every instruction was charged";
}

// t_inner (0x700) loops over 0x704..0x714; t_inner_call (0x780) calls 0x708,
// inside that loop, which therefore is an inner entry of t_inner.
TEST_F(TranslatedCode, InnerEntryRunsTheLoopThroughTheSharedBody) {
    cpu.gpr[4] = 3;
    cpu.gpr[5] = 4;
    EXPECT_EQ(run(kBase + 0x700), 1) << "the base function runs its loop in one call";
    EXPECT_EQ(cpu.gpr[2], 16u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x00010700u);

    cpu.gpr[4] = 3;
    cpu.gpr[5] = 4;
    cpu.gpr[6] = 100;
    cpu.gpr[31] = kStop;
    EXPECT_EQ(run(kBase + 0x780), 3) << "caller, inner entry (whole loop), caller resumed";
    EXPECT_EQ(cpu.gpr[2], 100u + 1u + 3u * 4u);
    EXPECT_EQ(cpu.gpr[29], kStack);
    EXPECT_EQ(g_psx_last_fn_entry, 0x00010708u) << "the wrapper stored its own entry";

    // The wrapper runs the same code as the base function resumed at that
    // address: same registers, same cycles (caches warm from the runs above).
    auto from_inner = [&](bool wrapper, u64& cycles) {
        cpu.gpr[2] = 100;
        cpu.gpr[4] = 5;
        cpu.gpr[5] = 3;
        cpu.gpr[31] = kStop;
        const u64 c0 = psx_get_cycle_count();
        if (wrapper) {
            cpu.pc = 0;
            func_80010708(&cpu);
        } else {
            cpu.pc = kBase + 0x708;
            func_80010700(&cpu);
        }
        cycles = psx_get_cycle_count() - c0;
        EXPECT_EQ(cpu.pc, kStop);
        EXPECT_EQ(cpu.gpr[2], 100u + 1u + 2u * 6u);
        EXPECT_EQ(cpu.gpr[5], 0u);
        EXPECT_EQ(g_psx_cyc_bb_defer, 0);
        EXPECT_EQ(g_psx_cyc_batch, 0u) << "nothing left in the batch";
    };
    u64 by_wrapper = 0, by_function = 0;
    from_inner(false, by_function);  // same timing state before both measured runs
    from_inner(true, by_wrapper);
    from_inner(false, by_function);
    EXPECT_EQ(by_wrapper, by_function);
    EXPECT_GT(by_wrapper, 12u);
}

TEST_F(TranslatedCode, SharedBodyLeavesTheDeferralCountAndRefusesOtherEntries) {
    g_psx_cyc_bb_defer = 3;  // as if nested: the body must neither raise nor lower it
    cpu.gpr[2] = 77;
    cpu.gpr[4] = 2;
    cpu.gpr[5] = 2;
    const u32 last = g_psx_last_fn_entry;
    for (u32 pc : {0u, 0x12345678u}) {
        // 0x704 is a label of the body (a resume point) but none of its entries.
        cpu.pc = pc;
        u32 gpr[32];
        std::memcpy(gpr, cpu.gpr, sizeof gpr);
        const u64 c0 = psx_get_cycle_count();
        psx_alias_body_80010700(&cpu, kBase + 0x704);
        EXPECT_EQ(std::memcmp(gpr, cpu.gpr, sizeof gpr), 0) << "nothing ran";
        EXPECT_EQ(cpu.pc, 0u) << "pc " << pc << " consumed";
        EXPECT_EQ(psx_get_cycle_count(), c0);
        EXPECT_EQ(g_psx_cyc_bb_defer, 3);
        EXPECT_EQ(g_psx_last_fn_entry, last);
    }
    // Entered at the base: the whole routine, count untouched.
    cpu.pc = 0;
    psx_alias_body_80010700(&cpu, kBase + 0x700);
    EXPECT_EQ(cpu.pc, kStop);
    EXPECT_EQ(cpu.gpr[2], 6u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 3);
    g_psx_cyc_bb_defer = 0;
}

TEST_F(TranslatedCode, InnerEntryRowNamesItsWrapperAndRepeatsTheRange) {
    const GameDispatchEntry* base = find_row(kBase + 0x700);
    const GameDispatchEntry* inner = find_row(kBase + 0x708);
    ASSERT_NE(base, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ((void*)base->function, (void*)&func_80010700);
    EXPECT_EQ(inner->resume, 0u);
    EXPECT_EQ((void*)inner->function, (void*)&func_80010708);
    EXPECT_NE(inner->first_range, base->first_range) << "one range row per entry";
    const GameCodeRange& br = k_psx_game_code_ranges[base->first_range];
    const GameCodeRange& ir = k_psx_game_code_ranges[inner->first_range];
    EXPECT_EQ(br.start, kBase + 0x700);
    EXPECT_EQ(br.length, 0x20u) << "the base function spans the whole loop";
    EXPECT_EQ(ir.start, br.start);
    EXPECT_EQ(ir.length, br.length);
    // Resume points inside the span (loop head, after the loop) name the base function.
    for (u32 r : {kBase + 0x704, kBase + 0x718}) {
        const GameDispatchEntry* row = find_row(r);
        ASSERT_NE(row, nullptr) << std::hex << r;
        EXPECT_EQ(row->resume, r);
        EXPECT_EQ((void*)row->function, (void*)&func_80010700);
        EXPECT_EQ(row->first_range, base->first_range);
    }
    // Entry rows and range rows pair up one to one.
    u32 entries = 0;
    for (u32 i = 0; i < k_psx_game_dispatch_count; ++i)
        if (k_psx_game_dispatch[i].resume == 0) ++entries;
    EXPECT_EQ(entries, k_psx_game_code_range_count);
}

TEST_F(TranslatedCode, TablesAreSortedUniqueAndRangesCoverTheCode) {
    ASSERT_GT(k_psx_game_dispatch_count, 12u);
    for (u32 i = 1; i < k_psx_game_dispatch_count; ++i)
        EXPECT_LT(k_psx_game_dispatch[i - 1].address & 0x1FFFFFFFu,
                  k_psx_game_dispatch[i].address & 0x1FFFFFFFu);
    for (u32 i = 0; i < k_psx_game_dispatch_count; ++i) {
        const GameDispatchEntry& r = k_psx_game_dispatch[i];
        ASSERT_LT(r.first_range, k_psx_game_code_range_count);
        const GameCodeRange& g = k_psx_game_code_ranges[r.first_range];
        EXPECT_TRUE(r.address >= g.start && r.address < g.start + g.length) << std::hex << r.address;
        EXPECT_TRUE(r.resume == 0 || r.resume == r.address);
    }
}


// The translated code charges runs of instructions as one (when the lines
// they enter are cached); the interpreter steps every instruction. Both must
// leave the same cycle count and load-credit state. The second run of each
// finds the instruction cache warm, so the fast runs are the ones taken.
struct TimingState {
    u64 cycles;
    u32 v0, v1;
    u8 absorb[33], which, fudge, ld_which;
    u32 ld_absorb;
};

TimingState timing_state(const CPUState& c) {
    TimingState t{};
    t.cycles = psx_get_cycle_count();
    t.v0 = c.gpr[2];
    t.v1 = c.gpr[3];
    std::memcpy(t.absorb, c.read_absorb, sizeof t.absorb);
    t.which = c.read_absorb_which;
    t.fudge = c.read_fudge;
    t.ld_which = c.ld_which;
    t.ld_absorb = c.ld_absorb;
    return t;
}

// Runs the routine at entry twice natively and twice interpreted, each time
// after prepare(), from fresh machines; the state after each pair.
void run_both_ways(TranslatedCode& t, u32 entry, const std::function<void()>& prepare, TimingState& native,
                   TimingState& interp) {
    psx_icache_reset();
    for (int pass = 0; pass < 2; ++pass) {
        prepare();
        t.run(entry);
    }
    native = timing_state(t.cpu);

    t.SetUp();  // a fresh machine for the interpreted runs
    psx_icache_reset();
    for (int pass = 0; pass < 2; ++pass) {
        prepare();
        u32 pc = entry;
        for (int n = 0; pc != kStop && n < 1000; ++n) {
            u32 next = pc + 4;
            pc = exec_one_fetched(&t.cpu, pc, t.ram_word(pc), &next) ? t.cpu.pc : next;
        }
        ASSERT_EQ(pc, kStop);
        dirty_ram_ld_delay_flush(&t.cpu);
        psx_cyc_batch_flush();
    }
    interp = timing_state(t.cpu);
}

void expect_same_timing(const TimingState& native, const TimingState& interp) {
    EXPECT_EQ(native.v0, interp.v0);
    EXPECT_EQ(native.v1, interp.v1);
    EXPECT_EQ(native.cycles, interp.cycles);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(native.absorb[r], interp.absorb[r]) << "credit of r" << r;
    EXPECT_EQ(native.which, interp.which);
    EXPECT_EQ(native.fudge, interp.fudge);
    EXPECT_EQ(native.ld_which, interp.ld_which);
    EXPECT_EQ(native.ld_absorb, interp.ld_absorb);
}

TEST_F(TranslatedCode, MergedChargesMatchTheInterpretersSteps) {
    TimingState native, interp;
    run_both_ways(*this, kBase + 0x800, [&]() {
        set_ram_word(kData, 0x1234u);
        set_ram_word(kData + 4, 0x55u);
        cpu.gpr[4] = kData;
        cpu.gpr[5] = 7;
        cpu.gpr[6] = 9;
        cpu.gpr[31] = kStop;
    }, native, interp);
    expect_same_timing(native, interp);
}

// A loop entered with a load's credit: its passes spend the credit until it
// runs out, however many there are.
TEST_F(TranslatedCode, LoopEnteredWithACreditMatchesTheInterpretersSteps) {
    for (u32 passes = 1; passes <= 8; ++passes) {
        SCOPED_TRACE(passes);
        SetUp();
        TimingState native, interp;
        run_both_ways(*this, kBase + 0x900, [&]() {
            set_ram_word(kData, 0x5A5A0001u);
            cpu.gpr[4] = kData;
            cpu.gpr[5] = passes;
            cpu.gpr[31] = kStop;
        }, native, interp);
        expect_same_timing(native, interp);
    }
}

// The routines as a native overlay library (tests/quorvane/CMakeLists.txt
// builds it with the overlay compiler against overlay_lib.h), bound to the
// runtime's callback table.
class OverlayLibrary {
public:
    explicit OverlayLibrary(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) return;
        auto init = (void (*)(const OverlayCallbacks*))dlsym(handle_, "overlay_init");
        flush_ = (void (*)())dlsym(handle_, "overlay_flush_cycles");
        overlay_loader_reset_for_test();  // fills the callback table, loader inactive
        if (init) init(overlay_callbacks());
    }
    ~OverlayLibrary() {
        if (handle_) dlclose(handle_);
    }
    OverlayLibrary(const OverlayLibrary&) = delete;
    OverlayLibrary& operator=(const OverlayLibrary&) = delete;

    bool ready() const { return handle_ && flush_; }
    // Calls the library's functions from address until the code returns to
    // kStop, then hands its last cycles over. Fails on an address the library
    // has no function for (code it left to the interpreter).
    void run(CPUState& cpu, u32 address) const {
        for (int calls = 0; address != kStop; ++calls) {
            char name[16];
            std::snprintf(name, sizeof name, "func_%08X", address);
            auto fn = (void (*)(CPUState*))dlsym(handle_, name);
            ASSERT_NE(fn, nullptr) << "the library has no " << name;
            ASSERT_LT(calls, 1000) << "no return";
            cpu.pc = 0;  // enter at the function's entry
            fn(&cpu);
            address = cpu.pc;
        }
        flush_();
    }

private:
    void* handle_;
    void (*flush_)() = nullptr;
};

// Each routine run twice (cold, then warm instruction cache) as generated
// code and in the overlay library, each from a fresh machine: registers, the
// data the routine wrote, cycles and load credits must agree. The waits of
// MFHI/MFLO and of the GTE are counted against the committed cycle count
// (the pending batch left out), and a library commits its cycles before
// every call into the runtime where generated code keeps them batched, so
// for the routines that wait on those units only the results are compared.
void expect_library_matches_generated_code(TranslatedCode& t, const char* library_path) {
    OverlayLibrary lib(library_path);
    ASSERT_TRUE(lib.ready()) << library_path << ": " << dlerror();
    struct Routine {
        const char* name;
        u32 entry;
        bool waits_on_a_unit;
        std::function<void(TranslatedCode&)> prepare;
    };
    const Routine routines[] = {
        {"unaligned", 0x300, false, [](TranslatedCode& t) {
             t.set_ram_word(kData, 0x44332211u);
             t.set_ram_word(kData + 4, 0x88776655u);
             t.cpu.gpr[4] = kData + 1;
             t.cpu.gpr[5] = 0x12345678u;
             t.cpu.gpr[6] = kData + 0x12;
         }},
        {"loads", 0x580, false, [](TranslatedCode& t) {
             t.set_ram_word(kData, 0x0000F0FEu);
             t.cpu.gpr[4] = kData;
         }},
        {"loop", 0x600, false, [](TranslatedCode& t) { t.cpu.gpr[4] = 10; }},
        {"timing", 0x800, false, [](TranslatedCode& t) {
             t.set_ram_word(kData, 0x1234u);
             t.set_ram_word(kData + 4, 0x55u);
             t.cpu.gpr[4] = kData;
             t.cpu.gpr[5] = 7;
             t.cpu.gpr[6] = 9;
         }},
        {"credit loop", 0x900, false, [](TranslatedCode& t) {
             t.set_ram_word(kData, 0x5A5A0001u);
             t.cpu.gpr[4] = kData;
             t.cpu.gpr[5] = 5;
         }},
        {"gte", 0x380, true, [](TranslatedCode& t) {
             t.cpu.gpr[5] = 4;
             t.cpu.gpr[6] = 3u << 16;
             t.cpu.gpr[7] = kData;
         }},
        {"div", 0x500, true, [](TranslatedCode& t) {
             t.cpu.gpr[4] = (u32)-7;
             t.cpu.gpr[5] = 2;
             t.cpu.gpr[6] = 0xFFFFFFFFu;
             t.cpu.gpr[7] = 16;
             t.cpu.gpr[25] = kData + 0x20;
         }},
    };
    for (const Routine& r : routines) {
        SCOPED_TRACE(r.name);
        struct Outcome {
            TimingState timing;
            std::vector<u32> gpr, ram;
        };
        auto runs = [&](const std::function<void()>& run) {
            t.SetUp();
            psx_icache_reset();
            for (int pass = 0; pass < 2; ++pass) {
                r.prepare(t);
                t.cpu.gpr[31] = kStop;
                run();
            }
            Outcome o{timing_state(t.cpu), std::vector<u32>(t.cpu.gpr, t.cpu.gpr + 32), {}};
            for (u32 a = kData; a < kData + 0x40; a += 4) o.ram.push_back(t.ram_word(a));
            return o;
        };
        const Outcome generated = runs([&] { t.run(kBase + r.entry); });
        const Outcome library = runs([&] { lib.run(t.cpu, kBase + r.entry); });
        EXPECT_EQ(library.gpr, generated.gpr);
        EXPECT_EQ(library.ram, generated.ram);
        if (!r.waits_on_a_unit) expect_same_timing(library.timing, generated.timing);
        EXPECT_GT(library.timing.cycles, 0u);
    }
}

TEST_F(TranslatedCode, OverlayLibraryBuiltWithGccChargesWhatGeneratedCodeCharges) {
    expect_library_matches_generated_code(*this, QV_SNIPPETS_OVERLAY_GCC);
}

TEST_F(TranslatedCode, OverlayLibraryBuiltWithTccChargesWhatGeneratedCodeCharges) {
    expect_library_matches_generated_code(*this, QV_SNIPPETS_OVERLAY_TCC);
}

}  // namespace
