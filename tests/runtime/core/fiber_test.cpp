/*
 * Checks cooperative switching between the test's thread and two fibers that share one log. Each
 * fiber appends a character before handing over, so the log records the exact order of control.
 * The thread is converted first, because its handle is the fibers' way back to the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/fiber.h"

namespace {

// Both entries get a pointer to this, so it must outlive their last switch. The handles are read
// only once a fiber runs, so they can be filled in after creation.
struct PingPong {
    PsxFiber* main = nullptr;
    PsxFiber* ping = nullptr;
    PsxFiber* pong = nullptr;
    std::string log;
};

void ping_entry(void* arg) {
    auto* s = static_cast<PingPong*>(arg);
    for (int i = 0; i < 3; ++i) {
        s->log += 'A' + i;
        psx_fiber_switch(s->pong);
    }
    s->log += '!';
    psx_fiber_switch(s->main);
    for (;;) psx_fiber_switch(s->main);  // entry functions never return
}

void pong_entry(void* arg) {
    auto* s = static_cast<PingPong*>(arg);
    for (int i = 0;; ++i) {
        volatile char deep[512];  // uses its own stack between switches
        deep[0] = (char)('a' + i);
        s->log += deep[0];
        psx_fiber_switch(s->ping);
    }
}

TEST(Fiber, TwoFibersPingPongAndReturnToMain) {
    PingPong s;
    s.main = psx_fiber_convert_thread();
    ASSERT_NE(s.main, nullptr);
    EXPECT_EQ(psx_fiber_convert_thread(), s.main);
    EXPECT_EQ(psx_fiber_current(), s.main);
    s.ping = psx_fiber_create(65536, ping_entry, &s);
    // A request of 100 is below the minimum, so the size becomes PSX_FIBER_MIN_STACK.
    s.pong = psx_fiber_create(100, pong_entry, &s);
    ASSERT_NE(s.ping, nullptr);
    ASSERT_NE(s.pong, nullptr);
    EXPECT_EQ(psx_fiber_stack_size(s.ping), 65536u);
    EXPECT_EQ(psx_fiber_stack_size(s.pong), PSX_FIBER_MIN_STACK);
    EXPECT_EQ(s.log, "");  // creating does not run anything

    psx_fiber_switch(s.ping);
    EXPECT_EQ(s.log, "AaBbCc!");
    EXPECT_EQ(psx_fiber_current(), s.main);

    // Switching to the running fiber or to null returns at once.
    psx_fiber_switch(s.main);
    psx_fiber_switch(nullptr);
    EXPECT_EQ(s.log, "AaBbCc!");

    // Suspended fibers resume where they stopped.
    psx_fiber_switch(s.pong);
    // Pong resumes with i = 3 and adds 'd'; ping then wakes, enters its endless loop and switches
    // to main.
    EXPECT_EQ(s.log, "AaBbCc!d");
    EXPECT_EQ(psx_fiber_current(), s.main);

    psx_fiber_destroy(s.ping);
    psx_fiber_destroy(s.pong);
    psx_fiber_destroy(nullptr);
}

TEST(FiberDeathTest, ReturningEntryAborts) {
    EXPECT_DEATH(
        {
            psx_fiber_convert_thread();
            PsxFiber* f = psx_fiber_create(0, [](void*) {}, nullptr);
            psx_fiber_switch(f);
        },
        "entry function returned");
}

}  // namespace
