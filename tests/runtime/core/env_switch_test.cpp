// The shared reader of environment switches: flags with a fallback, the
// "starts with 1" switches and clamped decimal numbers, over unset, empty and
// odd values.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "runtime/core/env_switch.h"

namespace {

constexpr const char* kVar = "PSX_ENV_SWITCH_TEST";

// nullptr: the variable is unset.
void put(const char* value) {
    if (value)
        setenv(kVar, value, 1);
    else
        unsetenv(kVar);
}

class EnvSwitch : public ::testing::Test {
protected:
    void TearDown() override { unsetenv(kVar); }
};

TEST_F(EnvSwitch, FlagsAndStartsWith1) {
    struct Case { const char* value; int flag_fallback_0; int flag_fallback_1; int on_if_1; };
    const Case cases[] = {
        {nullptr, 0, 1, 0}, {"", 0, 1, 0},     {"0", 0, 0, 0},    {"1", 1, 1, 1},
        {"10", 1, 1, 1},    {"01", 0, 0, 0},   {"0x10", 0, 0, 0}, {"yes", 1, 1, 0},
        {"-1", 1, 1, 0},    {" 0", 1, 1, 0},   {"1abc", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        put(c.value);
        EXPECT_EQ(psx_env_flag(kVar, 0), c.flag_fallback_0);
        EXPECT_EQ(psx_env_flag(kVar, 1), c.flag_fallback_1);
        EXPECT_EQ(psx_env_on_if_1(kVar), c.on_if_1);
    }
    // A fallback other than 0 or 1 comes back as given when nothing is set.
    put(nullptr);
    EXPECT_EQ(psx_env_flag(kVar, 7), 7);
}

TEST_F(EnvSwitch, NumbersAreDecimalAndClamped) {
    struct Case { const char* value; long fallback, lo, hi, want; };
    const Case cases[] = {
        {nullptr, 1024, 256, LONG_MAX, 1024},
        {"", 1024, 256, LONG_MAX, 1024},
        {"0", 1024, 256, LONG_MAX, 256},
        {"1", 5, 0, 100, 1},
        {"10", 5, 0, 100, 10},
        {"01", 5, 0, 100, 1},
        {"0x10", 5, 0, 100, 0},
        {"yes", 5, 0, 100, 0},
        {"-5", 5, -10, 100, -5},
        {"-5", 5, 0, 100, 0},
        {"  42kb", 5, 0, 100, 42},
        {"250", 5, 0, 100, 100},
        {"99999999999999999999999", 5, 0, 0x7FFFFFFF, 0x7FFFFFFF},
        {"-99999999999999999999999", 5, INT32_MIN, INT32_MAX, INT32_MIN},
        {"4294967297", 5, INT32_MIN, INT32_MAX, INT32_MAX},
        // The fallback is returned as given, even outside the range.
        {nullptr, -2, 0, 100, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.value ? c.value : "(unset)") << " in [" << c.lo << ", " << c.hi << "]");
        put(c.value);
        EXPECT_EQ(psx_env_long(kVar, c.fallback, c.lo, c.hi), c.want);
    }
}

}  // namespace
