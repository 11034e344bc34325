// The BIOS image the build makes: its layout description, its digests, and
// what its boot code leaves in low RAM (stepped on the runtime's bus).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bios_harness.h"
#include "runtime/core/hash.h"

namespace {

constexpr uint32_t kRomSize = 512 * 1024;

uint32_t le32(const std::vector<uint8_t>& b, uint32_t off) {
    uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}

struct Image {
    std::vector<uint8_t> rom;
    BiosLayout lay;
};

const Image& image() {
    static Image img = [] {
        Image i;
        i.rom = read_file(OPENBIOS_ROM);
        std::string err;
        if (!load_bios_layout(OPENBIOS_LAYOUT, i.lay, err)) ADD_FAILURE() << err;
        return i;
    }();
    return img;
}

// Decodes a LUI r / ADDIU r, r / JR r / NOP stub; returns its target.
bool decode_stub(const BiosMachine& m, uint32_t addr, uint32_t reg, uint32_t* target) {
    uint32_t w0 = m.rd32(addr), w1 = m.rd32(addr + 4), w2 = m.rd32(addr + 8), w3 = m.rd32(addr + 12);
    if ((w0 >> 16) != (0x3C00u | reg) || (w1 >> 16) != (0x2400u | (reg << 5) | reg) ||
        w2 != ((reg << 21) | 8u) || w3 != 0)
        return false;
    *target = (w0 << 16) + (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFF);
    return true;
}

TEST(OpenBiosImage, FileDigestsAndWindowsMatchTheLayout) {
    const Image& img = image();
    ASSERT_EQ(img.rom.size(), kRomSize);
    EXPECT_EQ(img.lay.size, kRomSize);
    EXPECT_EQ(img.lay.crc32, crc32_compute(img.rom.data(), img.rom.size()));
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kRomSize; i += 4) sum += le32(img.rom, i);
    EXPECT_EQ(img.lay.wordsum, sum);
    uint8_t digest[PSX_SHA256_DIGEST_SIZE];
    psx_sha256_compute(img.rom.data(), img.rom.size(), digest);
    char hex[65];
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(img.lay.sha256, std::string(hex));

    // Kernel window from 0x500, at least 0x1000 past its start, inside the
    // low RAM below the game's text; its ROM copy and the shell's lie in
    // the ROM without overlapping.
    EXPECT_EQ(img.lay.kernel_lo, 0x500u);
    EXPECT_GT(img.lay.kernel_hi, 0x1500u);
    EXPECT_LE(img.lay.kernel_hi, 0x10000u);
    EXPECT_EQ(img.lay.kernel_hi % 4, 0u);
    EXPECT_EQ(img.lay.shell_lo, 0x30000u);
    EXPECT_GT(img.lay.shell_len, 0u);
    EXPECT_LE(img.lay.kernel_rom_off + (img.lay.kernel_hi - img.lay.kernel_lo), img.lay.shell_rom_off);
    EXPECT_LE(img.lay.shell_rom_off + img.lay.shell_len, kRomSize);

    // Entries: reset, the boot-time vector and the kernel's handler and
    // restore routine are function entries; every entry lies in ROM, the
    // kernel window or the shell window.
    EXPECT_EQ(img.lay.reset, 0xBFC00000u);
    EXPECT_EQ(img.lay.bev_vector, 0xBFC00180u);
    ASSERT_FALSE(img.lay.entries.empty());
    for (uint32_t e : {img.lay.reset, img.lay.bev_vector, img.lay.exception_handler,
                       img.lay.restore_state})
        EXPECT_NE(std::find(img.lay.entries.begin(), img.lay.entries.end(), e), img.lay.entries.end())
            << std::hex << e;
    for (uint32_t e : img.lay.entries) {
        const uint32_t p = e & 0x1FFFFFFFu;
        const bool rom = (e >> 28) == 0xB && p >= 0x1FC00000u && p < 0x1FC00000u + kRomSize;
        const bool kernel = p >= img.lay.kernel_lo && p < img.lay.kernel_hi;
        const bool shell = p >= img.lay.shell_lo && p < img.lay.shell_lo + img.lay.shell_len;
        EXPECT_TRUE(rom || kernel || shell) << std::hex << e;
        EXPECT_EQ(e % 4, 0u) << std::hex << e;
    }
}

TEST(OpenBiosImage, ResetCodeAndUnusedRomAreas) {
    const Image& img = image();
    ASSERT_EQ(img.rom.size(), kRomSize);
    // Reset: LUI t0, 0x0040 ; MTC0 t0, SR (BEV on, interrupts off).
    EXPECT_EQ(le32(img.rom, 0), 0x3C080040u);
    EXPECT_EQ(le32(img.rom, 4), 0x40886000u);
    // The boot-time vector ends in JR k1 / RFE.
    bool rfe = false;
    for (uint32_t off = 0x180; off < 0x1B0; off += 4)
        if (le32(img.rom, off) == 0x42000010u && le32(img.rom, off - 4) == 0x03600008u) rfe = true;
    EXPECT_TRUE(rfe);
    // Everything after the shell's copy is zero: no code sits at the ROM
    // addresses the runtime treats specially (0x10A00 and up, 0x38B1C, ...).
    const uint32_t used = img.lay.shell_rom_off + img.lay.shell_len;
    EXPECT_LE(used, 0x10000u);
    for (uint32_t off = used; off < kRomSize; ++off) {
        ASSERT_EQ(img.rom[off], 0) << "byte at ROM offset 0x" << std::hex << off;
    }
}

// Boots by stepping from reset until the shell is entered, then checks what
// the boot code laid out in low RAM.
TEST(OpenBiosBoot, KernelCopyVectorsAndTablesBeforeTheShell) {
    const Image& img = image();
    ASSERT_EQ(img.rom.size(), kRomSize);
    BiosMachine m(OPENBIOS_ROM);
    ASSERT_TRUE(m.run_until(0x80030000u, 3000000)) << "pc=0x" << std::hex << m.pc;

    // Kernel window: a byte-exact copy of the ROM at its offset.
    const uint32_t klen = img.lay.kernel_hi - img.lay.kernel_lo;
    EXPECT_EQ(0, std::memcmp(m.ram() + img.lay.kernel_lo, img.rom.data() + img.lay.kernel_rom_off, klen));
    // The shell: copied whole.
    EXPECT_EQ(0, std::memcmp(m.ram() + img.lay.shell_lo, img.rom.data() + img.lay.shell_rom_off,
                             img.lay.shell_len));

    // Vector and call stubs in the exact form, all pointing into the window.
    uint32_t t = 0;
    ASSERT_TRUE(decode_stub(m, 0x80, 26, &t));
    EXPECT_EQ(t, img.lay.exception_handler);
    for (uint32_t v : {0xA0u, 0xB0u, 0xC0u}) {
        ASSERT_TRUE(decode_stub(m, v, 8, &t)) << std::hex << v;
        EXPECT_GE(t & 0x1FFFFFFFu, img.lay.kernel_lo);
        EXPECT_LT(t & 0x1FFFFFFFu, img.lay.kernel_hi);
    }
    EXPECT_EQ(m.rd32(0xA8), 0x01000008u);

    // Table of tables: current-thread slot, TCB table, event table.
    const uint32_t slot = m.rd32(0x108);
    ASSERT_NE(slot, 0u);
    EXPECT_LT(slot & 0x1FFFFFFFu, 0x200000u);
    const uint32_t base = m.rd32(0x110), size = m.rd32(0x114);
    EXPECT_EQ(base >> 28, 0x8u) << "TCB table in KSEG0";
    EXPECT_EQ(size, 4u * 192u);
    EXPECT_EQ(m.rd32(slot), base) << "thread 0 is current";
    EXPECT_EQ(m.rd32(base), 0x4000u);
    for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(m.rd32(base + 192 * i), 0x1000u);
    EXPECT_NE(m.rd32(0x120), 0u);
    EXPECT_EQ(m.rd32(0x124), 16u * 28u);
    // Kernel data lies outside the window.
    for (uint32_t a : {slot, base, m.rd32(0x120)}) {
        const uint32_t p = a & 0x1FFFFFFFu;
        EXPECT_TRUE(p < img.lay.kernel_lo || p >= img.lay.kernel_hi) << std::hex << a;
    }
    // BEV is off before the shell runs; interrupts stay off.
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR] & 0x00400001u, 0u);
    // The shell is called as a subroutine.
    EXPECT_EQ(m.cpu.gpr[31] >> 28, 0xBu);

    // The shell draws and returns 0 to the boot code.
    const uint32_t ret = m.cpu.gpr[31];
    ASSERT_TRUE(m.run_until(ret, 3000000)) << "pc=0x" << std::hex << m.pc;
    EXPECT_EQ(m.cpu.gpr[2], 0u);
}

}  // namespace
