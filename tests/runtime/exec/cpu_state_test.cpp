#include <gtest/gtest.h>
#include "runtime/core/cpu_state.h"

// The CPU record is laid out as generated code expects: the snapshot words sit
// at fixed offsets and the slots and timing fields follow them.
TEST(CpuState, SnapshotFieldsAtFixedOffsets) {
    EXPECT_EQ(offsetof(CPUState, gpr), 0u);
    EXPECT_EQ(offsetof(CPUState, pc), 128u);
    EXPECT_EQ(offsetof(CPUState, cop0) + 32 * 4, offsetof(CPUState, gte_data));
    EXPECT_EQ(offsetof(CPUState, gte_ctrl) + 32 * 4, (size_t)PSX_CPU_SNAPSHOT_BYTES);
    EXPECT_EQ(sizeof(((CPUState*)nullptr)->read_absorb), 33u);
}
