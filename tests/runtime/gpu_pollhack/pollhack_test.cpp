// The GPUSTAT poll hack: its switch is read once per process, so this test
// runs in a program of its own that sets the switch before the first read.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/core/interrupts.h"
#include "runtime/gpu/gpu.h"

namespace {

TEST(GpuPollHack, ThousandReadsWithoutVblankRaiseOne) {
    setenv("PSX_POLLHACK_VBLANK", "1", 1);
    gpu_init();
    const u32 lcf0 = gpu_read_gpustat() >> 31;  // read 1
    for (int i = 2; i < 1000; i++) ASSERT_EQ(gpu_read_gpustat() >> 31, lcf0) << "read " << i;
    EXPECT_EQ(g_pollhack_vblank_count, 0u);
    i_stat = 0;
    EXPECT_NE(gpu_read_gpustat() >> 31, lcf0);  // read 1000 fires
    EXPECT_EQ(g_pollhack_vblank_count, 1u);
    EXPECT_EQ(i_stat & 1u, 1u);
    // A vblank starts the count again.
    for (int i = 0; i < 500; i++) gpu_read_gpustat();
    gpu_vblank_tick();
    for (int i = 0; i < 999; i++) gpu_read_gpustat();
    EXPECT_EQ(g_pollhack_vblank_count, 1u);
    gpu_read_gpustat();
    EXPECT_EQ(g_pollhack_vblank_count, 2u);
    // The switch was cached: turning it off now changes nothing.
    setenv("PSX_POLLHACK_VBLANK", "0", 1);
    for (int i = 0; i < 1000; i++) gpu_read_gpustat();
    EXPECT_EQ(g_pollhack_vblank_count, 3u);
}

}  // namespace
