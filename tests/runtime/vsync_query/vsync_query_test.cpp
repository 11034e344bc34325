// The VSync-query replacement against the compiled form of a query routine
// of the expected layout (this binary links that one function as its game
// layer), with a real disc read in progress in the CD-ROM controller: the
// native handler leaves the guest exactly as the compiled function does,
// and at a listed call site it first moves the clock to the next device
// event.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/code_guard.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/exec/machine.h"
#include "runtime/exec/vsync_query_hle.h"
#include "tests/runtime/cdrom/cdrom_harness.h"

namespace {

enum : u32 { v0 = 2, v1 = 3, a0 = 4, s0 = 16, s1 = 17, sp = 29, ra = 31 };
constexpr u32 bit(u32 r) { return 1u << r; }

constexpr u32 kFunc = 0x80050000u;
constexpr u32 kCounter = 0x80090100u, kGpuStatPtr = 0x80090104u, kTimer1Ptr = 0x80090108u,
              kTimer1Cache = 0x8009010Cu;
constexpr u32 kSite = 0x80060010u, kOtherSite = 0x80060020u;
constexpr u32 kRoutineBytes = 328;

int g_compiled_runs = 0;

}  // namespace

extern "C" {

// The routine in the generated game form: the query path, resumable at its
// two interrupt check points.
void func_80050000(CPUState* cpu) {
    u32* r = cpu->gpr;
    const u32 resume = cpu->pc;
    if (resume) {
        cpu->pc = 0;
        if (resume == kFunc + 64) goto L_64;
        if (resume == kFunc + 304) goto L_304;
    }
    ++g_compiled_runs;
    psx_icache_fetch(cpu, kFunc);
    psx_cyc_step(cpu, bit(v0));
    r[v0] = 0x80090000u;
    r[v0] = psx_cyc_load_word(cpu, r[v0] + 0x104, v0, bit(v0));
    psx_cyc_step(cpu, bit(v1));
    r[v1] = 0x80090000u;
    r[v1] = psx_cyc_load_word(cpu, r[v1] + 0x108, v1, bit(v1));
    psx_icache_fetch(cpu, kFunc + 16);
    psx_cyc_step(cpu, bit(sp));
    r[sp] -= 32;
    psx_cyc_step(cpu, bit(ra) | bit(sp));
    g_debug_last_store_pc = kFunc + 20;
    cpu->write_word(r[sp] + 24, r[ra]);
    psx_cyc_step(cpu, bit(s1) | bit(sp));
    g_debug_last_store_pc = kFunc + 24;
    cpu->write_word(r[sp] + 20, r[s1]);
    psx_cyc_step(cpu, bit(s0) | bit(sp));
    g_debug_last_store_pc = kFunc + 28;
    cpu->write_word(r[sp] + 16, r[s0]);
    psx_icache_fetch(cpu, kFunc + 32);
    // lw s0, 0(v0) and lw v0, 0(v1): GPUSTAT and timer 1, whose values the
    // query path does not use.
    psx_cyc_load_word_timing_only(cpu, r[v0], s0, bit(s0) | bit(v0));
    psx_cyc_load_word_timing_only(cpu, r[v1], v0, bit(v0) | bit(v1));
    r[s0] = 0;
    r[v0] = 0;
    psx_cyc_step(cpu, bit(v1));
    r[v1] = 0x80090000u;
    r[v1] = psx_cyc_load_word(cpu, r[v1] + 0x10C, v1, bit(v1));
    psx_icache_fetch(cpu, kFunc + 48);
    psx_cyc_step(cpu, bit(v0) | bit(v1));
    r[v0] = r[v0] - r[v1];
    psx_cyc_step(cpu, bit(s1) | bit(v0));
    r[s1] = r[v0] & 0xFFFFu;
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, kFunc + 64);
L_64:
    psx_icache_fetch(cpu, kFunc + 64);
    psx_cyc_step(cpu, bit(v0));
    r[v0] = 0x80090000u;
    r[v0] = psx_cyc_load_word(cpu, r[v0] + 0x100, v0, bit(v0));
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, kFunc + 304);
L_304:
    psx_icache_fetch(cpu, kFunc + 304);
    r[ra] = psx_cyc_load_word(cpu, r[sp] + 24, ra, bit(ra) | bit(sp));
    r[s1] = psx_cyc_load_word(cpu, r[sp] + 20, s1, bit(s1) | bit(sp));
    r[s0] = psx_cyc_load_word(cpu, r[sp] + 16, s0, bit(s0) | bit(sp));
    psx_cyc_step(cpu, bit(sp));
    r[sp] += 32;
    psx_icache_fetch(cpu, kFunc + 320);
    {
        const u32 target = r[ra];
        psx_cyc_step(cpu, bit(ra));
        psx_cyc_batch_flush();
        psx_check_interrupts_at(cpu, target);
        cpu->pc = target;
    }
}

const GameDispatchEntry k_psx_game_dispatch[] = {
    {kFunc, 0, 0, 1, func_80050000},
    {kFunc + 64, kFunc + 64, 0, 1, func_80050000},
    {kFunc + 304, kFunc + 304, 0, 1, func_80050000},
};
const u32 k_psx_game_dispatch_count = 3;
const GameCodeRange k_psx_game_code_ranges[] = {{kFunc, kRoutineBytes}};
const u32 k_psx_game_code_range_count = 1;

}  // extern "C"

namespace {

using cd_test::CdromDiscTest;

void poke(u32 address, u32 value) { std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFFu), &value, 4); }
u32 peek(u32 address) {
    u32 v;
    std::memcpy(&v, memory_get_ram_ptr() + (address & 0x1FFFFFu), 4);
    return v;
}

struct Outcome {
    CPUState cpu;
    u32 stack[3];     // the words below sp: s0, s1, ra
    u64 cycles;       // guest cycles the call took
    u64 next_event;   // cycles to the next device event before the call
    int compiled;     // compiled runs
};

class VsyncQuery : public CdromDiscTest {
protected:
    CPUState cpu{};
    void SetUp() override {
        CdromDiscTest::SetUp();
        psx_vsync_query_hle_reset();
        psx_machine_attach_devices();
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        std::memset(&cpu, 0, sizeof cpu);
        cpu.ld_which = 32;
        cpu.read_fudge = 32;
        cpu.read_absorb_which = 32;
        memory_bind_cpu_slots(&cpu);
        psx_cycles_reset_for_boot();
        psx_icache_reset();
        psx_bios_activate(&OpenBIOS_psx_bios_backend);
        // The routine's text is what the build translated (zeros here).
        static const u8 text[kRoutineBytes] = {};
        dirty_ram_register_text_image(kFunc & 0x1FFFFFu, text, kRoutineBytes);
        poke(kCounter, 0x1234);
        poke(kGpuStatPtr, 0x1F801814u);
        poke(kTimer1Ptr, 0x1F801110u);
        poke(kTimer1Cache, 0x55);
        cpu.gpr[a0] = 0xFFFFFFFFu;
        cpu.gpr[s0] = 0x11111111u, cpu.gpr[s1] = 0x22222222u;
        cpu.gpr[sp] = 0x801FFF00u;
        cpu.gpr[ra] = kSite;
        g_compiled_runs = 0;
        // A data read in progress; the CD-ROM's interrupt is the one enabled.
        cd_test::Guest guest;
        guest.start_read(0x80, (i32)disc->file_lba);
        i_mask = 1u << 2;
    }
    void TearDown() override {
        psx_vsync_query_hle_reset();
        CdromDiscTest::TearDown();
    }
    Outcome call() {
        Outcome o{};
        o.next_event = cycles_to_next_event();
        const u64 t0 = psx_get_cycle_count();
        EXPECT_EQ(psx_dispatch_game_compiled(&cpu, kFunc), 1);
        psx_cyc_batch_flush();
        o.cycles = psx_get_cycle_count() - t0;
        o.cpu = cpu;
        for (int i = 0; i < 3; ++i) o.stack[i] = peek(0x801FFF00u - 32 + 16 + 4 * (u32)i);
        o.compiled = g_compiled_runs;
        return o;
    }
    void configure() { psx_vsync_query_hle_configure(kFunc, kCounter, kGpuStatPtr, kTimer1Ptr, kTimer1Cache); }
    std::string stats() {
        char buf[1024];
        psx_vsync_query_hle_stats_json(buf, sizeof buf);
        return buf;
    }
};

void expect_same_guest_state(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(std::memcmp(a.cpu.gpr, b.cpu.gpr, sizeof a.cpu.gpr), 0);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(a.cpu.gpr[r], b.cpu.gpr[r]) << "r" << r;
    EXPECT_EQ(a.cpu.pc, b.cpu.pc);
    EXPECT_EQ(a.cpu.hi, b.cpu.hi);
    EXPECT_EQ(a.cpu.lo, b.cpu.lo);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.stack[i], b.stack[i]) << "stack word " << i;
}

TEST_F(VsyncQuery, TheCompiledRoutineAnswersTheQuery) {
    ASSERT_EQ(cdrom_load_in_progress(), 1);
    const Outcome off = call();
    EXPECT_EQ(off.compiled, 1);
    EXPECT_EQ(off.cpu.gpr[v0], 0x1234u);
    EXPECT_EQ(off.cpu.gpr[v1], 0x55u);
    EXPECT_EQ(off.cpu.gpr[s0], 0x11111111u);
    EXPECT_EQ(off.cpu.gpr[s1], 0x22222222u);
    EXPECT_EQ(off.cpu.gpr[sp], 0x801FFF00u);
    EXPECT_EQ(off.cpu.pc, kSite);
    EXPECT_EQ(off.stack[0], 0x11111111u);
    EXPECT_EQ(off.stack[2], kSite);
    EXPECT_NE(stats().find("\"calls\":0,"), std::string::npos) << stats();  // nothing configured: not asked
}

// Handled natively at an unlisted site: the same guest state and the same
// cycles as the compiled routine.
TEST_F(VsyncQuery, NativeQueryMatchesTheCompiledRoutine) {
    cpu.gpr[ra] = kOtherSite;
    const Outcome off = call();
    SetUp();
    cpu.gpr[ra] = kOtherSite;
    configure();
    psx_vsync_query_hle_add_event_horizon_site(kSite);
    const Outcome on = call();
    EXPECT_EQ(on.compiled, 0);
    expect_same_guest_state(off, on);
    EXPECT_EQ(on.cycles, off.cycles);
    EXPECT_NE(stats().find("\"calls\":1,\"handled\":1,"), std::string::npos) << stats();
    EXPECT_NE(stats().find("\"horizon_hits\":0,"), std::string::npos) << stats();
}

// At a listed site during the read the clock first jumps to the CD-ROM's
// next event; the guest state is still the compiled routine's.
TEST_F(VsyncQuery, ListedSiteSkipsAheadToTheNextEvent) {
    const Outcome off = call();
    SetUp();
    configure();
    psx_vsync_query_hle_add_event_horizon_site(kSite);
    const Outcome on = call();
    ASSERT_GE(on.next_event, 65u);
    ASSERT_LE(on.next_event, 1200000u);
    EXPECT_EQ(on.next_event, off.next_event);
    EXPECT_EQ(on.compiled, 0);
    expect_same_guest_state(off, on);
    EXPECT_EQ(on.cycles, off.cycles + on.next_event);
    u64 hits = 0, skipped = 0;
    psx_vsync_query_hle_horizon_totals(&hits, &skipped);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(skipped, on.next_event);
    // The skipped time delivered the sector the read was waiting for.
    cd_test::Guest guest;
    EXPECT_NE(guest.flag(), 0);
}

TEST_F(VsyncQuery, FallbacksRunTheCompiledRoutine) {
    const struct {
        const char* what;
        void (*prepare)(CPUState&);
        const char* counter;
    } cases[] = {
        {"not the query mode", [](CPUState& c) { c.gpr[a0] = 0; }, "\"fallback_mode\":1,"},
        {"switched off", [](CPUState&) { psx_vsync_query_hle_set_enabled(0); }, "\"fallback_mode\":1,"},
        {"another layout", [](CPUState&) { poke(kTimer1Ptr, 0x1F801120u); }, "\"fallback_layout\":1,"},
    };
    for (const auto& c : cases) {
        SetUp();
        configure();
        c.prepare(cpu);
        const Outcome o = call();
        EXPECT_EQ(o.compiled, 1) << c.what;
        EXPECT_NE(stats().find(c.counter), std::string::npos) << c.what << ": " << stats();
        EXPECT_NE(stats().find("\"handled\":0,"), std::string::npos) << c.what;
    }
}

TEST_F(VsyncQuery, SiteLists) {
    for (u32 i = 0; i < 50; ++i) psx_vsync_query_hle_add_event_horizon_site(0x80070000u + 4 * (i % 49));
    psx_vsync_query_hle_add_event_horizon_site(0);
    psx_vsync_query_hle_add_extra_event_horizon_site(kSite);
    psx_vsync_query_hle_add_extra_event_horizon_site(kSite);
    EXPECT_NE(stats().find("\"horizon_sites\":48,"), std::string::npos) << stats();
    EXPECT_NE(stats().find("\"extra_horizon_sites\":1,"), std::string::npos) << stats();
}

// An extra site skips and counts on its own list; switched off, it does not.
TEST_F(VsyncQuery, ExtraSites) {
    configure();
    psx_vsync_query_hle_add_extra_event_horizon_site(kSite);
    const Outcome on = call();
    EXPECT_NE(stats().find("\"extra_horizon_hits\":1,"), std::string::npos) << stats();
    EXPECT_NE(stats().find("\"horizon_hits\":0,"), std::string::npos) << stats();
    EXPECT_GE(on.cycles, on.next_event);
    SetUp();
    configure();
    psx_vsync_query_hle_add_extra_event_horizon_site(kSite);
    psx_vsync_query_hle_set_extra_horizon_enabled(0);
    call();
    EXPECT_NE(stats().find("\"extra_horizon_hits\":0,"), std::string::npos) << stats();
}

}  // namespace
