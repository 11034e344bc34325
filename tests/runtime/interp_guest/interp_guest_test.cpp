// A compiled guest program (PS-X EXE at 0x80010000) runs under the run loop
// with the empty game layer, so every instruction is interpreted; its results
// must equal the same workload compiled for the host.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "calc.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/scheduler.h"
#include "runtime/exec/machine.h"

namespace {

// Offset of the guest's result area, 0x801F0000, within the RAM array, which is indexed without
// the upper address bits.
constexpr u32 kResults = 0x1F0000u;

// Reads the whole file, checks the signature and copies the payload after the 2048-byte header
// into RAM. It returns false before touching RAM or entry if a check fails.
bool load_exe(const char* path, u32* entry) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::vector<u8> bytes;
    u8 buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    if (bytes.size() < 2048 || std::memcmp(bytes.data(), "PS-X EXE", 8) != 0)
        return false;
    u32 pc0, t_addr, t_size;
    std::memcpy(&pc0, &bytes[0x10], 4);
    std::memcpy(&t_addr, &bytes[0x18], 4);
    std::memcpy(&t_size, &bytes[0x1C], 4);
    // The payload must fit both the file and RAM. The earlier size test keeps the subtraction from
    // wrapping.
    if (t_size > bytes.size() - 2048 || (t_addr & 0x1FFFFFu) + t_size > PSX_RAM_SIZE)
        return false;
    std::memcpy(memory_get_ram_ptr() + (t_addr & 0x1FFFFFu), &bytes[2048], t_size);
    *entry = pc0;
    return true;
}

TEST(InterpGuest, CompiledWorkloadMatchesTheHostBuild) {
    psx_machine_attach_devices();
    // Clearing RAM first means a marker or result found later cannot be left over from earlier
    // contents.
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    u32 entry = 0;
    ASSERT_TRUE(load_exe(INTERP_GUEST_EXE, &entry)) << INTERP_GUEST_EXE;
    ASSERT_EQ(entry, 0x80010000u);

    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    // The memset leaves 0, which is a valid register number; 32 lies outside the range 0 to 31.
    cpu.ld_which = 32;
    cpu.read_fudge = 32;
    cpu.read_absorb_which = 32;
    memory_bind_cpu_slots(&cpu);
    psx_cycles_reset_for_boot();
    psx_bios_activate(&OpenBIOS_psx_bios_backend);
    cpu.pc = entry;  // ra = 0: the program's return ends the run
    // The counter is cumulative, so only its growth over this run is checked below.
    const u64 insns = g_dirty_ram_insns_run;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(g_sched_escape.kind, (u32)PSX_SCHED_ESC_RUN_FINISHED);
    EXPECT_GT(g_dirty_ram_insns_run - insns, 10000u);

    u32 expect[CALC_RESULTS];
    calc(expect);
    const u8* ram = memory_get_ram_ptr();
    u32 marker;
    std::memcpy(&marker, ram + kResults + 4 * CALC_RESULTS, 4);
    // The guest writes the marker after its results, so a missing one ends the test before any
    // word is compared. It sits at offset 0x1F0060, 24 words past the start.
    ASSERT_EQ(marker, 0xC0FFEE11u);
    for (u32 i = 0; i < CALC_RESULTS; i++) {
        u32 got;
        std::memcpy(&got, ram + kResults + 4 * i, 4);
        EXPECT_EQ(got, expect[i]) << "result " << i;
    }
    EXPECT_EQ(cpu.gpr[2], 0u);  // main returned 0
}

}  // namespace
