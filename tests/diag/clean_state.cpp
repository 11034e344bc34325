// Every test of this program starts from the diagnostics' state at process
// start, whatever ran before it in the same process and in whatever order:
// no ring, trace, watch, store or command table that one test armed or
// filled reaches the next. The environment and the working directory a test
// changed are put back when it ends.
#include <gtest/gtest.h>

#include "../support/process_state_guard.h"
#include "diag/debug_server.h"
#include "runtime/core/run_state.h"
#include "runtime/gpu/gpu.h"

namespace {

class CleanDiagnostics : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        guard_.take();
        psx_diag_reset_for_test();
        gpu_diag_reset_for_test();
        debug_server_set_cpu(nullptr);
        s_frame_count = 0;  // as at session start
    }
    void OnTestEnd(const ::testing::TestInfo&) override { guard_.restore(); }

    ProcessStateGuard guard_;
};

const bool g_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CleanDiagnostics);
    return true;
}();

}  // namespace
