// State digests: equal machines give equal digests, and each part sees only
// what it covers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/audio/spu.h"
#include "runtime/core/memory.h"
#include "runtime/input/sio.h"
#include "state/state_digest.h"
#include "state_test_machine.h"

using namespace statetest;

namespace {

// The defaulted equality compares every field, so a single comparison of two snapshots covers all
// the digests at once.
struct Digests {
    u32 core[6];
    u32 sio[5];
    u32 av, cdrom, spu, aux, spad, dma, sio_d, master;
    bool operator==(const Digests&) const = default;
};

// Only the core and master digests are given cpu. The others take no argument and read the global
// devices, so a snapshot has to be taken before the machine is reset or changed again.
Digests take(const CPUState& cpu) {
    Digests d{};
    netplay_core_digest_parts(&cpu, d.core);
    netplay_sio_digest_parts(d.sio);
    d.av = netplay_av_digest();
    d.cdrom = netplay_cdrom_digest();
    d.spu = netplay_spu_digest();
    d.aux = netplay_aux_digest();
    d.spad = netplay_spad_digest();
    d.dma = netplay_dma_digest();
    d.sio_d = netplay_sio_digest();
    d.master = netplay_master_digest(&cpu);
    return d;
}

TEST(StateDigest, EqualMachinesAgreeAndOneRamByteMovesOnlyRamAndCombined) {
    CPUState cpu{};
    machine_reset(cpu, 5);
    const Digests a = take(cpu);
    machine_reset(cpu, 5);
    EXPECT_TRUE(take(cpu) == a);
    EXPECT_EQ(netplay_core_digest(&cpu), a.core[STATE_DIGEST_COMBINED]);

    memory_get_ram_ptr()[0x1234] ^= 1;
    const Digests b = take(cpu);
    for (int i = 0; i < 6; ++i) {
        const bool moves = i == STATE_DIGEST_RAM || i == STATE_DIGEST_COMBINED;
        EXPECT_EQ(b.core[i] != a.core[i], moves) << "core part " << i;
    }
    EXPECT_EQ(b.av, a.av);
    EXPECT_EQ(b.spad, a.spad);
    EXPECT_NE(b.master, a.master);

    // The RAM flip is still in place, so b is the baseline here: the CPU part must move while the
    // clocks part stays.
    cpu.gpr[7] ^= 1;
    u32 parts[6];
    netplay_core_digest_parts(&cpu, parts);
    EXPECT_NE(parts[STATE_DIGEST_CPU], b.core[STATE_DIGEST_CPU]);
    EXPECT_EQ(parts[STATE_DIGEST_CLOCKS], b.core[STATE_DIGEST_CLOCKS]);

    // The array still holds the previous call's digests, so zeros show that a null cpu overwrites
    // all six parts.
    netplay_core_digest_parts(nullptr, parts);
    for (u32 p : parts) EXPECT_EQ(p, 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
}

TEST(StateDigest, RumbleCountsOnlyInTheLastSioPart) {
    CPUState cpu{};
    machine_reset(cpu, 6);
    const Digests a = take(cpu);
    u32 ends[5];
    sio_snapshot_section_ends(ends);
    ASSERT_EQ(ends[4], sio_snapshot_bytes());
    std::vector<u8> block(sio_snapshot_bytes());
    // A pad byte counts.
    sio_snapshot_write(block.data());
    // Section 0 ends at ends[0], so this is the first byte of section 1, which is why sio[1] is
    // the part checked below.
    block[ends[0]] ^= 1;
    ASSERT_EQ(sio_snapshot_read(block.data(), (u32)block.size()), 1);
    Digests b = take(cpu);
    EXPECT_NE(b.sio_d, a.sio_d);
    EXPECT_NE(b.sio[1], a.sio[1]);
    // Resetting with the same seed undoes the pad change, so a is a valid baseline again.
    machine_reset(cpu, 6);
    // The rest (interrupt-pending state, rumble) is left out of the digest.
    sio_snapshot_write(block.data());
    block.back() ^= 1;  // a motor byte
    ASSERT_EQ(sio_snapshot_read(block.data(), (u32)block.size()), 1);
    b = take(cpu);
    EXPECT_EQ(b.sio_d, a.sio_d);
    EXPECT_NE(b.sio[4], a.sio[4]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.sio[i], a.sio[i]);
}

TEST(StateDigest, SpuRamLeftOutOnlyWhenTheSwitchIsExactlyOne) {
    CPUState cpu{};
    // "10" starts with "1", so a switch that looked only at the first character would fail the
    // second pass.
    for (const char* value : {"1", "10"}) {
        SCOPED_TRACE(value);
        setenv("PSX_RB_SPU_DIG_REGS_ONLY", value, 1);
        // The reset has to follow each change of the variable and come before the next digest, so
        // that the new value takes effect.
        state_digest_switch_reset();
        machine_reset(cpu, 7);
        const u32 spu = netplay_spu_digest(), aux = netplay_aux_digest();
        spu_get_ram_ptr()[100] ^= 0xFF;
        const bool left_out = std::string(value) == "1";
        EXPECT_EQ(netplay_spu_digest() == spu, left_out);
        EXPECT_EQ(netplay_aux_digest() == aux, left_out);
    }
    // Puts the default behaviour back for tests that run later in the same process.
    unsetenv("PSX_RB_SPU_DIG_REGS_ONLY");
    state_digest_switch_reset();
}

}  // namespace
