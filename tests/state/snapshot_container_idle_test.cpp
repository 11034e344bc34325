#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/cpu_state.h"
#include "state/boot_state.h"
#include "state/savestate.h"

// A container that cannot be applied is refused and the CPU record is left
// exactly as it was; the self-check is off, so the idle skip stays allowed.
TEST(BootStateIdle, RefusedLoadLeavesRecordUntouched) {
    CPUState cpu;
    std::memset(&cpu, 0x5A, sizeof cpu);
    CPUState before;
    std::memcpy(&before, &cpu, sizeof cpu);
    const unsigned char blob[64] = {'P', 'S', 'X'};
    EXPECT_EQ(boot_state_load_buffer(blob, sizeof blob, 0x12345678u, 0x80010000u, &cpu), 0);
    EXPECT_EQ(boot_state_load_buffer(nullptr, 0, 0, 0, &cpu), 0);
    EXPECT_EQ(std::memcmp(&cpu, &before, sizeof cpu), 0);
    EXPECT_EQ(psx_selfcheck_enabled(), 0);
}
