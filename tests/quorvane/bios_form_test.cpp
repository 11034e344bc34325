// A BIOS image translated at build time and linked in place of the empty
// BIOS layer: its descriptor, tables and backend, and (for the small test
// image of test_bios.py) its code run natively with the BIOS-form traps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/core/code_guard.h"
#include "runtime/core/hash.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/machine.h"
#include "temp_work_dir.h"

namespace {

std::vector<u8> read_rom() {
    std::ifstream f(QV_TEST_ROM, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(BiosLayer, DescriptorDescribesTheImageFile) {
    const std::vector<u8> rom = read_rom();
    ASSERT_FALSE(rom.empty());
    const PsxBiosImage& d = OpenBIOS_psx_bios_image;
    EXPECT_EQ(d.size, rom.size());
    EXPECT_EQ(d.crc32, crc32_compute(rom.data(), rom.size()));
    u8 digest[PSX_SHA256_DIGEST_SIZE];
    psx_sha256_compute(rom.data(), rom.size(), digest);
    char hex[2 * PSX_SHA256_DIGEST_SIZE + 1];
    for (u32 i = 0; i < PSX_SHA256_DIGEST_SIZE; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_STREQ(d.sha256, hex);
    u32 sum = 0;
    for (size_t i = 0; i + 4 <= rom.size() && i < PSX_BIOS_ROM_SIZE; i += 4) {
        u32 w;
        std::memcpy(&w, &rom[i], 4);
        sum += w;
    }
    EXPECT_EQ(d.image_wordsum, sum);
    EXPECT_STREQ(d.image_id, "OPENBIOS");
    EXPECT_EQ(d.bundled, 1u);
    EXPECT_LT(d.kbless_ram_lo, d.kbless_ram_hi);
    EXPECT_EQ(psx_bios_find("OPENBIOS"), &OpenBIOS_psx_bios_backend);
}

TEST(BiosLayer, TablesAreSortedAndKernelKeysHaveTheirBodies) {
    const PsxBiosImage& d = OpenBIOS_psx_bios_image;
    ASSERT_GT(OpenBIOS_dispatch_table_count, 0u);
    u32 kernel_keys = 0;
    for (u32 i = 0; i < OpenBIOS_dispatch_table_count; ++i) {
        const u32 k = OpenBIOS_dispatch_table[i].key;
        if (i) EXPECT_LT(OpenBIOS_dispatch_table[i - 1].key, k);
        EXPECT_NE(OpenBIOS_dispatch_table[i].function, nullptr);
        if (k >= d.kbless_ram_lo && k < d.kbless_ram_hi) {
            ++kernel_keys;
            bool found = false;
            for (u32 b = 0; b < OpenBIOS_psx_bios_kernel_body_count; ++b) {
                const KernelBody& kb = OpenBIOS_psx_bios_kernel_bodies[b];
                if (kb.dispatch_key != k) continue;
                found = true;
                EXPECT_LE(kb.body_start, k);
                EXPECT_LT(k, kb.body_end);
                EXPECT_GE(kb.body_start, d.kbless_ram_lo);
                EXPECT_LE(kb.body_end, d.kbless_ram_hi);
            }
            EXPECT_TRUE(found) << std::hex << k;
        } else {
            EXPECT_GE(k, 0x1FC00000u) << "every other key is a ROM address";
        }
    }
    EXPECT_EQ(OpenBIOS_psx_bios_kernel_body_count, kernel_keys);
    for (u32 b = 1; b < OpenBIOS_psx_bios_kernel_body_count; ++b)
        EXPECT_LT(OpenBIOS_psx_bios_kernel_bodies[b - 1].dispatch_key,
                  OpenBIOS_psx_bios_kernel_bodies[b].dispatch_key);
}

#if !QV_OPENBIOS
// The small image: reset code in ROM calls the kernel copy at RAM 0x500
// (JALR), the kernel issues SYSCALL 1 and returns; the ROM code then loads
// through t0 and adds t3 + t4.
extern "C" {
void OpenBIOS_func_1FC00000(CPUState* cpu);
void OpenBIOS_func_00000500(CPUState* cpu);
void OpenBIOS_func_1FC00000_cont_BFC00010(CPUState* cpu);
}

class SmallBios : public ::testing::Test {
protected:
    CPUState cpu{};
    std::string rom_path;
    void SetUp() override {
        rom_path = QV_TEST_ROM;
        psx_machine_attach_devices();
        memory_init(rom_path.c_str());
        psx_cycles_reset_for_boot();
        interrupts_controller_reset();
        timers_init();
        psx_bios_activate(&OpenBIOS_psx_bios_backend);
        // What the reset code of a full BIOS does: copy the kernel to RAM.
        const std::vector<u8> rom = read_rom();
        const PsxBiosImage& d = OpenBIOS_psx_bios_image;
        std::memcpy(memory_get_ram_ptr() + d.kbless_ram_lo, rom.data() + d.kbless_rom_off,
                    d.kbless_ram_hi - d.kbless_ram_lo);
        std::memset(&cpu, 0, sizeof cpu);
        cpu.ld_which = 32;
        cpu.read_fudge = 32;
        memory_bind_cpu_slots(&cpu);
        cpu.cop0[12] = 0x401;
        g_psx_cyc_bb_defer = 0;
    }
};

TEST_F(SmallBios, RunsAcrossRomAndKernelThroughResumeStubs) {
    OpenBIOS_func_1FC00000(&cpu);
    EXPECT_EQ(cpu.pc, 0x80000500u);
    EXPECT_EQ(cpu.gpr[31], 0xBFC00010u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x1FC00000u);
    // The kernel entry is keyed by its RAM address and runs natively while
    // its RAM bytes equal the ROM copy.
    EXPECT_EQ(psx_bios_dispatch_key(0x80000500u), 0x500u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500u), 1);
    cpu.gpr[4] = 1;  // EnterCriticalSection
    cpu.pc = 0;
    OpenBIOS_func_00000500(&cpu);
    EXPECT_EQ(cpu.pc, 0xBFC00010u) << "returned through ra";
    EXPECT_EQ(cpu.gpr[2], 1u) << "SYSCALL result consulted, v0 from the trap";
    EXPECT_EQ(cpu.cop0[12] & 1u, 0u);
    // Back in ROM through the _cont_ stub.
    cpu.gpr[11] = 40;
    cpu.gpr[12] = 2;
    OpenBIOS_func_1FC00000_cont_BFC00010(&cpu);
    EXPECT_EQ(cpu.gpr[10], 42u);
    u32 w;
    std::memcpy(&w, memory_get_ram_ptr() + 0x504, 4);
    EXPECT_EQ(cpu.gpr[9], w) << "LW through t0 = 0x80000500";
    EXPECT_EQ(cpu.pc, 0x80000500u) << "looped to reset and left at the call again";
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(SmallBios, OverflowAndMisalignedLoadStop) {
    TempWorkDir work;
    cpu.gpr[8] = 0x80000500u;
    cpu.gpr[11] = 0x7FFFFFFFu;
    cpu.gpr[12] = 1;
    EXPECT_EXIT(OpenBIOS_func_1FC00000_cont_BFC00010(&cpu), ::testing::ExitedWithCode(1),
                "OVERFLOW @ PC=0xBFC00014");
    cpu.gpr[8] = 0x80000501u;
    cpu.gpr[11] = 1;
    EXPECT_EXIT(OpenBIOS_func_1FC00000_cont_BFC00010(&cpu), ::testing::ExitedWithCode(1),
                "ADEL: addr=0x80000505 PC=0xBFC00010");
}
#endif

}  // namespace
