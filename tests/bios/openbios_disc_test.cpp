// Disc boot of the BIOS image, stepped from reset with discs made by the
// disc builder in the drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bios_harness.h"
#include "runtime/gpu/gpu.h"

namespace {

constexpr uint64_t kBootSteps = 60000000;

uint32_t le32(const std::vector<uint8_t>& b, uint32_t off) {
    uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}

TEST(OpenBiosDiscBoot, LoadsTheBootProgramFromSystemCnfAndRunsIt) {
    const std::vector<uint8_t> exe = read_file(BOOT_PROG);
    ASSERT_GT(exe.size(), 2048u);
    const uint32_t pc0 = le32(exe, 0x10), gp0 = le32(exe, 0x14), t_addr = le32(exe, 0x18),
                   t_size = le32(exe, 0x1C);
    ASSERT_EQ(exe.size(), 2048u + t_size);

    BiosMachine m(OPENBIOS_ROM, BOOT_DISC);
    ASSERT_TRUE(m.run_until(pc0, kBootSteps)) << "pc=0x" << std::hex << m.pc << " text: " << m.text;
    // Payload byte-exact at its load address; stack from SYSTEM.CNF, gp
    // from the header; interrupts enabled with BEV clear.
    EXPECT_EQ(0, std::memcmp(m.ram() + (t_addr & 0x1FFFFF), exe.data() + 2048, t_size));
    EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u);
    EXPECT_EQ(m.cpu.gpr[28], gp0);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR] & 0x00400401u, 0x401u);
    // TCB and EVENT lines resized the kernel tables.
    EXPECT_EQ(m.rd32(0x114), 4u * 192u);
    EXPECT_EQ(m.rd32(0x124), 0x10u * 28u);
    EXPECT_NE(m.text.find("PROG.EXE"), std::string::npos) << m.text;

    // The program runs and reports through the text channel.
    m.run_until(0xFFFFFFFFu, kBootSteps);
    ASSERT_TRUE(m.exited) << "pc=0x" << std::hex << m.pc << " text: " << m.text;
    EXPECT_EQ(m.exit_status, 0u) << m.text;
    EXPECT_NE(m.text.find("status 0"), std::string::npos) << m.text;
    EXPECT_EQ(m.text.find("FAIL"), std::string::npos) << m.text;
}

TEST(OpenBiosDiscBoot, DiscWithoutSystemCnfShowsTheMessage) {
    BiosMachine m(OPENBIOS_ROM, NOCNF_DISC);
    const uint32_t halt = 0;  // the BIOS stops in its halt loop; run a bounded time
    m.run_until(halt, kBootSteps / 4);
    EXPECT_NE(m.text.find("SYSTEM.CNF not found on the disc."), std::string::npos) << m.text;
    EXPECT_FALSE(m.exited);
    // On screen the red first line is wrapped to keep the right margin.
    const uint16_t* vram = gpu_get_vram();
    int right = -1, bottom = -1;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint16_t p = vram[y * 1024 + x];
            if ((p & 31) < 28 || (p >> 5 & 31) > 12) continue;  // not the message's red
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, 0) << "no message on screen";
    EXPECT_LT(right, 320 - 16) << "the text runs into the right edge";
    EXPECT_GT(bottom, 96 + 14) << "the text was not wrapped onto a second line";
}

TEST(OpenBiosDiscBoot, BootFileThatIsNoProgramShowsTheMessage) {
    BiosMachine m(OPENBIOS_ROM, BADEXE_DISC);
    m.run_until(0, kBootSteps / 4);
    EXPECT_NE(m.text.find("openbios: README.TXT is not a PS-X EXE"), std::string::npos) << m.text;
    EXPECT_EQ(m.text.find("starting"), std::string::npos) << m.text;
    // Nothing was loaded at the usual load address.
    EXPECT_EQ(m.rd32(0x80010000u), 0u);
}

TEST(OpenBiosDiscBoot, EmptyDriveShowsTheMessage) {
    BiosMachine m(OPENBIOS_ROM, nullptr);
    m.run_until(0, kBootSteps / 4);
    EXPECT_NE(m.text.find("No disc in the drive."), std::string::npos) << m.text;
}

TEST(OpenBiosDiscBoot, LoadExecRunsAProgramFromTheDisc) {
    BiosMachine m(OPENBIOS_ROM, BOOT_DISC);
    ASSERT_TRUE(m.run_until(0x80030000u, 3000000));
    const uint32_t name = 0x80100000u;
    const char path[] = "cdrom:\\PROG.EXE;1";
    std::memcpy(m.ram() + 0x100000, path, sizeof path);
    m.cpu.gpr[4] = name;
    m.cpu.gpr[5] = 0x801FE000u;  // stack base
    m.cpu.gpr[6] = 0x100;        // stack offset
    m.cpu.gpr[9] = 0x51;
    m.cpu.gpr[29] = 0x801FF000u;
    m.cpu.gpr[31] = 0x80001FF0u;
    m.pc = 0xA0;
    m.run_until(0xFFFFFFFFu, kBootSteps);
    ASSERT_TRUE(m.exited) << "pc=0x" << std::hex << m.pc << " text: " << m.text;
    EXPECT_EQ(m.exit_status, 0u) << m.text;
    EXPECT_NE(m.text.find("status 0"), std::string::npos) << m.text;
}

}  // namespace
