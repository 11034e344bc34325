// What only a fresh process shows (state a program has once, before its
// first use) is checked in a process of the test's own: a threadsafe death
// test starts the test program again for that one test, and the body ends
// it through exit_with_checks.
//
//   ::testing::FLAGS_gtest_death_test_style = "threadsafe";
//   EXPECT_EXIT(exit_with_checks(body), ::testing::ExitedWithCode(0), "");
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// Runs body, then ends the process: status 0 when every check held, else 1
// once the failed checks are written to standard error (all that the death
// test's parent shows of its child).
template <class F>
[[noreturn]] void exit_with_checks(F body) {
    body();
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                         part.message());
    }
    std::fflush(nullptr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}
