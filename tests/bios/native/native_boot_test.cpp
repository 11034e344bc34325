// Boot from reset with the BIOS image running as generated code: the shell
// (skipped or run), the disc boot through the CD-ROM controller, and the
// program from the disc, whose text and status reach the test through the
// kernel-call hook.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/dma.h"
#include "runtime/core/hash.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/mdec/mdec.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/bios_hle.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/scheduler.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/exec/machine.h"

namespace {

constexpr uint32_t kVectorA0 = 0xA0, kVectorB0 = 0xB0;
constexpr uint32_t kShellEntry = 0x30000;

struct BootRun {
    std::string text;
    bool exited = false;
    int status = -1;
    int frames = 0;
    int frame_budget = 0;
    bool shell_dispatched = false;
};
BootRun* s_run = nullptr;

std::string guest_string(CPUState* cpu, uint32_t addr) {
    std::string s;
    for (int i = 0; i < 1024; ++i) {
        char c = (char)cpu->read_byte(addr + i);
        if (!c) break;
        s.push_back(c);
    }
    return s;
}

// Serves text out and exit as a host does; everything else goes on to the
// BIOS hook (boot skip) and then to the generated BIOS.
int32_t test_hook(CPUState* cpu, uint32_t target) {
    const uint32_t fn = cpu->gpr[9], a0 = cpu->gpr[4];
    if (target == kShellEntry) s_run->shell_dispatched = true;
    if ((target == kVectorA0 && fn == 0x3C) || (target == kVectorB0 && fn == 0x3D)) {
        s_run->text.push_back((char)a0);
    } else if ((target == kVectorA0 && fn == 0x3E) || (target == kVectorB0 && fn == 0x3F)) {
        s_run->text += guest_string(cpu, a0) + "\n";
    } else if (target == kVectorA0 && fn == 0x06) {
        s_run->exited = true;
        s_run->status = (int)a0;
        psx_request_return_to_lobby();
        return 1;
    } else {
        return psx_bios_hle_boot_skip_enabled() ? bios_hle_dispatch(cpu, target) : 0;
    }
    cpu->gpr[2] = 0;
    return 1;
}

void on_vblank() {
    if (s_run && ++s_run->frames >= s_run->frame_budget) psx_request_return_to_lobby();
}

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// One boot from reset: pc 0xBFC00000, SR 0x00400000, registers 0.
void boot(const char* disc, bool boot_skip, int frames, BootRun& run) {
    s_run = &run;
    run.frame_budget = frames;
    psx_machine_attach_devices();
    memory_init(OPENBIOS_ROM);
    cdrom_init(disc);
    psx_cycles_reset_for_boot();
    interrupts_init();
    timers_init();
    dma_init();
    mdec_init();
    gpu_init();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_init(gpu_get_vram());
    std::memset(gpu_get_vram(), 0, 1024 * 512 * sizeof(uint16_t));
    gpu_set_vblank_callback(on_vblank);
    ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
    psx_bios_hle_configure(0, boot_skip ? 1 : 0);
    g_psx_bios_hle_hook = test_hook;
    psx_clear_return_to_lobby();
#ifdef BOOT_GAME_NATIVE
    // As a session does for its game: the disc's program is the reference
    // its translated code is checked against, and its entry starts the game.
    static std::vector<uint8_t> exe = read_file(BOOT_PROG);
    ASSERT_GT(exe.size(), 2048u);
    uint32_t pc0, t_addr;
    std::memcpy(&pc0, exe.data() + 0x10, 4);
    std::memcpy(&t_addr, exe.data() + 0x18, 4);
    dirty_ram_register_text_image(t_addr & 0x1FFFFFu, exe.data() + 2048, (u32)(exe.size() - 2048));
    fntrace_set_game_range(pc0, 0);
#endif

    static CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    cpu.ld_which = 32;
    cpu.read_absorb_which = 32;
    cpu.read_fudge = 32;
    memory_bind_cpu_slots(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    cpu.pc = 0xBFC00000u;
    cpu.cop0[PSX_COP0_SR] = 0x00400000u;

    psx_scheduler_run(&cpu);

    g_psx_bios_hle_hook = nullptr;
    gpu_set_vblank_callback(nullptr);
    s_run = nullptr;
}

bool shell_route_recorded() {
    for (uint64_t seq = 0; seq < psx_hle_ring_seq(); ++seq) {
        const HleCallRecord* r = psx_hle_ring_entry(seq);
        if (r && r->route == 2 && r->vec == kShellEntry) return true;
    }
    return false;
}

#ifdef BOOT_GAME_NATIVE
// Counts game code run natively (generated game layer linked in).
uint64_t s_game_native_calls = 0;
extern "C" int __real_psx_dispatch_game_compiled(CPUState* cpu, u32 address);
extern "C" int __wrap_psx_dispatch_game_compiled(CPUState* cpu, u32 address) {
    int r = __real_psx_dispatch_game_compiled(cpu, address);
    if (r) ++s_game_native_calls;
    return r;
}
#endif

uint16_t vram_at(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }

TEST(OpenBiosNative, BackendDescribesTheBuiltImage) {
    const std::vector<uint8_t> rom = read_file(OPENBIOS_ROM);
    ASSERT_EQ(rom.size(), 512u * 1024u);
    const PsxBiosImage& d = OpenBIOS_psx_bios_image;
    EXPECT_EQ(d.size, rom.size());
    EXPECT_EQ(d.crc32, crc32_compute(rom.data(), rom.size()));
    uint32_t sum = 0;
    for (size_t i = 0; i < rom.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, rom.data() + i, 4);
        sum += w;
    }
    EXPECT_EQ(d.image_wordsum, sum);
    EXPECT_STREQ(d.image_id, "OPENBIOS");
    EXPECT_EQ(d.bundled, 1u);
    EXPECT_EQ(d.kbless_ram_lo, 0x500u);
    EXPECT_EQ(d.shell_entry_phys, kShellEntry);
    EXPECT_EQ(psx_bios_find("OPENBIOS"), &OpenBIOS_psx_bios_backend);
}

TEST(OpenBiosNative, BootsTheDiscWithTheShellSkipped) {
    BootRun run;
    const uint64_t hits_before = g_dispatch_static_hits;
    boot(BOOT_DISC, true, 600, run);
    // The BIOS ran as generated code (ROM code has no other way to run).
    EXPECT_GT(g_dispatch_static_hits, hits_before + 100);
    EXPECT_TRUE(run.exited) << run.text;
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_NE(run.text.find("openbios: starting PROG.EXE"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("status 0"), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("FAIL"), std::string::npos) << run.text;
    EXPECT_TRUE(shell_route_recorded());
#ifdef BOOT_GAME_NATIVE
    EXPECT_TRUE(fntrace_is_game_started());
    EXPECT_GT(s_game_native_calls, 10u) << "the program ran as generated game code";
#endif
    // The shell's boot screen was never drawn.
    EXPECT_EQ(vram_at(8, 65), 0u);
    EXPECT_EQ(vram_at(8, 100), 0u);
}

TEST(OpenBiosNative, BootsTheDiscAfterRunningTheShell) {
    BootRun run;
    const uint64_t ring_before = psx_hle_ring_seq();
    boot(BOOT_DISC, false, 600, run);
    EXPECT_TRUE(run.exited) << run.text;
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_NE(run.text.find("status 0"), std::string::npos) << run.text;
    EXPECT_TRUE(run.shell_dispatched);
    EXPECT_EQ(psx_hle_ring_seq(), ring_before) << "nothing was skipped";
    // The shell drew its boot screen: two bands around the title.
    EXPECT_NE(vram_at(8, 65), 0u);
    EXPECT_NE(vram_at(8, 65), vram_at(8, 100));
}

TEST(OpenBiosNative, DiscWithoutSystemCnfShowsTheMessage) {
    BootRun run;
    boot(NOCNF_DISC, true, 120, run);
    EXPECT_FALSE(run.exited);
    EXPECT_NE(run.text.find("SYSTEM.CNF not found on the disc."), std::string::npos) << run.text;
    EXPECT_GE(run.frames, 120);
}

#ifndef BOOT_GAME_NATIVE
// A program using the kernel's events (vblank, delivered by the kernel's
// interrupt handler through the runtime's exception entry) and threads.
TEST(OpenBiosNative, KernelEventsAndThreadsUnderInterrupts) {
    BootRun run;
    boot(KCALLS_DISC, true, 600, run);
    EXPECT_TRUE(run.exited) << run.text;
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_NE(run.text.find("ok three vblank events waited for"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("ok syscall event delivered"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("status 0"), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("FAIL"), std::string::npos) << run.text;
}
#endif

}  // namespace
