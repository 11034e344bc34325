// Every test of this program starts without what an earlier test in the
// same process recorded or armed: the diagnostics (whose commands the
// presenter's tests run), the load-transition ring and the stack profile are
// back at their start state, and the environment and working directory a
// test changed are put back when it ends.
#include <gtest/gtest.h>

#include "../support/process_state_guard.h"
#include "diag/debug_server.h"
#include "present/frame_diag.h"

namespace {

class CleanPresenterState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        guard_.take();
        psx_diag_reset_for_test();
        load_transition_reset();
        stack_profile_reset();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { guard_.restore(); }

    ProcessStateGuard guard_;
};

const bool g_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CleanPresenterState);
    return true;
}();

}  // namespace
