#include <gtest/gtest.h>

#include "present/host_present.h"

// Start values the software renderer and the debug server rely on; Vulkan is
// never available in this build, and the vblank callback counts host frames.
TEST(HostPresent, StartValuesAndFrameCounter) {
    EXPECT_EQ(g_ws_bd_stretch_on, 1);
    EXPECT_EQ(g_ws_bd_stretch_pct, 0);
    EXPECT_EQ(g_ws_bd_phase_thresh, 24);
    EXPECT_EQ(g_ws_bd_phase_mode, 1);
    EXPECT_EQ(g_plp_cycle_diag, 0);
    EXPECT_EQ(vk_backend_get(), nullptr);

    const u64 before = s_frame_count;
    sdl_vblank_present();
    sdl_vblank_present();
    EXPECT_EQ(s_frame_count, before + 2);
}
