// BIOS backend registry: lookup, the bundled image and activation.
#include <gtest/gtest.h>

#include <cstring>

#include "exec_test_util.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/bios_hle.h"
#include "runtime/exec/dispatch.h"

using namespace exectest;

namespace {

// Case and a trailing blank both matter, and a null id is answered with null instead of being
// read.
TEST(Registry, FindComparesTheImageIdExactly) {
    EXPECT_EQ(psx_bios_find("OPENBIOS"), &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_find("openbios"), nullptr);
    EXPECT_EQ(psx_bios_find("OPENBIOS "), nullptr);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_bundled(), &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
}

TEST(Registry, NothingIsActiveBeforeActivation) {
    // Checked in a fresh process: other tests of this program activate.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The threadsafe style runs the test program again for the child, so no earlier test has
    // touched its globals. The child reports through its exit code: 0 if all held, 2 if not. The
    // pc of 0x1234 is a marker that either dispatch call would disturb if it ran anything.
    EXPECT_EXIT(
        {
            static const PsxBiosImage zero = {};
            bool ok = psx_bios_active == nullptr &&
                      std::memcmp(&psx_bios_image, &zero, sizeof zero) == 0 &&
                      psx_bios_kernel_bodies == nullptr && psx_bios_kernel_body_count == 0;
            CPUState cpu = {};
            cpu.pc = 0x1234;
            psx_dispatch(&cpu, 0xBFC00000u);  // returns at once
            psx_dispatch_call(&cpu, 0xBFC00000u, 0x80001000u);
            ok = ok && cpu.pc == 0x1234 && g_dispatch_static_hits == 0;
            std::exit(ok ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Registry, ActivationCopiesTheDescriptorAndSwitchesNativeCallsOff) {
    CPUState cpu;
    reset(cpu);
    psx_bios_hle_configure(1, 1);  // boot skip on (the image has a shell anchor)
    // The hook must be set at this point, or finding it null after the activation would prove
    // nothing.
    ASSERT_NE(g_psx_bios_hle_hook, nullptr);
    ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
    EXPECT_EQ(psx_bios_active, &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_image.shell_entry_phys, 0x30000u);
    // Zero means the image has no such anchor, which is why the second configure call below gets
    // the boot skip alone.
    EXPECT_EQ(psx_bios_image.deliver_event_ret, 0u);
    EXPECT_EQ(psx_bios_image.crc32, OpenBIOS_psx_bios_image.crc32);
    EXPECT_STREQ(psx_bios_image.image_id, "OPENBIOS");
    EXPECT_EQ(psx_bios_kernel_bodies, OpenBIOS_psx_bios_kernel_bodies);
    EXPECT_EQ(psx_bios_kernel_body_count, 2u);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
    // Only the boot skip can be offered: there is no DeliverEvent anchor.
    psx_bios_hle_configure(1, 1);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
    // The settings are global to the process, so they are switched off again for the tests that
    // follow.
    psx_bios_hle_configure(0, 0);
}

TEST(Registry, RefusedActivationLeavesThePreviousState) {
    CPUState cpu;
    reset(cpu);
    // Both dispatch functions are present and only the image is null, so the refusal must come
    // from the missing image.
    const PsxBiosBackend no_image = {nullptr, OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call,
                                     nullptr, 0, nullptr, 0, nullptr};
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    EXPECT_EQ(psx_bios_activate(&no_image), 0);
    // Neither refused call may clear or half replace the active backend. The test counts on
    // OpenBIOS being active already when the two calls are made.
    EXPECT_EQ(psx_bios_active, &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_image.shell_entry_phys, 0x30000u);
}

}  // namespace
