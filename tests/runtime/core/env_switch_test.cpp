// The table of environment switches: each kind's reading of unset, empty and
// odd values, the accessors over real rows (a row's own default, bounds and
// rule), and README's list of variables against the table.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/env_switch.h"

namespace {

// Sets rows' variables for one test and puts back what the process had.
class EnvSwitch : public ::testing::Test {
protected:
    void TearDown() override {
        for (const auto& [name, old] : saved_) {
            if (old.first)
                setenv(name.c_str(), old.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    // nullptr: the variable is unset.
    void put(PsxEnvSwitch id, const char* value) {
        const char* name = psx_env_row(id)->name;
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = {old != nullptr, old ? old : ""};
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

TEST(EnvParse, SwitchKinds) {
    struct Case { const char* value; int flag0, flag1, first_1, exact_1, set; };
    const Case cases[] = {
        {nullptr, 0, 1, 0, 0, 0}, {"", 0, 1, 0, 0, 1},       {"0", 0, 0, 0, 0, 1},    {"1", 1, 1, 1, 1, 1},
        {"10", 1, 1, 1, 0, 1},    {"01", 0, 0, 0, 0, 1},     {"0x10", 0, 0, 0, 0, 1}, {"yes", 1, 1, 0, 0, 1},
        {"-1", 1, 1, 0, 0, 1},    {" 0", 1, 1, 0, 0, 1},     {"1abc", 1, 1, 1, 0, 1}, {"1 ", 1, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(psx_env_parse_on(PSX_ENV_FLAG, c.value, 0), c.flag0);
        EXPECT_EQ(psx_env_parse_on(PSX_ENV_FLAG, c.value, 1), c.flag1);
        EXPECT_EQ(psx_env_parse_on(PSX_ENV_TEXT, c.value, 1), c.flag1);  // a text row read as a switch
        EXPECT_EQ(psx_env_parse_on(PSX_ENV_FIRST_1, c.value, 0), c.first_1);
        EXPECT_EQ(psx_env_parse_on(PSX_ENV_EXACT_1, c.value, 0), c.exact_1);
        EXPECT_EQ(psx_env_parse_on(PSX_ENV_SET, c.value, 0), c.set);
    }
    // Only an unset variable takes the fallback, which comes back as given;
    // a flag also takes it when empty.
    EXPECT_EQ(psx_env_parse_on(PSX_ENV_FLAG, nullptr, -1), -1);
    EXPECT_EQ(psx_env_parse_on(PSX_ENV_FLAG, "", 7), 7);
    EXPECT_EQ(psx_env_parse_on(PSX_ENV_FIRST_1, nullptr, 1), 1);
    EXPECT_EQ(psx_env_parse_on(PSX_ENV_FIRST_1, "", 1), 0);
    EXPECT_EQ(psx_env_parse_on(PSX_ENV_EXACT_1, "", 1), 0);
    // A number row is on when its number is not 0.
    EXPECT_EQ(psx_env_parse_on(PSX_ENV_INT, "0x10", 1), 0);
    EXPECT_EQ(psx_env_parse_on(PSX_ENV_INT, "-3", 0), 1);
    EXPECT_EQ(psx_env_parse_on(PSX_ENV_NUMBER, "0x10", 0), 1);
    EXPECT_EQ(psx_env_parse_on(PSX_ENV_SLOT, "3", 0), 1);
}

TEST(EnvParse, NumberKinds) {
    const long long none = PSX_ENV_NO_BOUND;
    struct Case { PsxEnvKind kind; const char* value; long long fallback, lo, hi, want; };
    const Case cases[] = {
        {PSX_ENV_INT, nullptr, 1024, 256, none, 1024},
        {PSX_ENV_INT, "", 1024, 256, none, 1024},
        {PSX_ENV_INT, "0", 1024, 256, none, 256},
        {PSX_ENV_INT, "01", 5, 0, 100, 1},
        {PSX_ENV_INT, "0x10", 5, 0, 100, 0},
        {PSX_ENV_INT, "yes", 5, 0, 100, 0},
        {PSX_ENV_INT, "-5", 5, -10, 100, -5},
        {PSX_ENV_INT, "-5", 5, 0, 100, 0},
        {PSX_ENV_INT, "  42kb", 5, 0, 100, 42},
        {PSX_ENV_INT, "250", 5, 0, 100, 100},
        {PSX_ENV_INT, "99999999999999999999999", 5, 0, 0x7FFFFFFF, 0x7FFFFFFF},
        {PSX_ENV_INT, "-99999999999999999999999", 5, INT32_MIN, INT32_MAX, INT32_MIN},
        {PSX_ENV_INT, "4294967297", 5, INT32_MIN, INT32_MAX, INT32_MAX},
        {PSX_ENV_INT, "4294967297", 5, none, none, 4294967297LL},
        {PSX_ENV_INT, nullptr, -2, 0, 100, -2},  // the fallback as given, even out of range
        // Unsigned: a negative value wraps to a huge one and takes the upper bound.
        {PSX_ENV_UINT, "-5", 32, 4, 120, 120},
        {PSX_ENV_UINT, "1", 32, 4, 120, 4},
        {PSX_ENV_UINT, "", 32, 4, 120, 32},
        {PSX_ENV_UINT, "4294967295", 1, 1, 4294967295LL, 4294967295LL},
        {PSX_ENV_UINT, "7", 1, 0, none, 7},
        // Base by prefix, no bounds.
        {PSX_ENV_NUMBER, "0x8000", 9, 0, 0, 0x8000},
        {PSX_ENV_NUMBER, "010", 9, 0, 0, 8},
        {PSX_ENV_NUMBER, "77", 9, 0, 0, 77},
        {PSX_ENV_NUMBER, "", 9, 0, 0, 9},
        {PSX_ENV_NUMBER, "zz", 9, 0, 0, 0},
        // A slot out of range is ignored, not clamped; set but empty or with
        // no digits it reads as 0.
        {PSX_ENV_SLOT, "3", -1, 0, 11, 3},
        {PSX_ENV_SLOT, "11", -1, 0, 11, 11},
        {PSX_ENV_SLOT, "12", -1, 0, 11, -1},
        {PSX_ENV_SLOT, "-1", -1, 0, 11, -1},
        {PSX_ENV_SLOT, "abc", -1, 0, 11, 0},
        {PSX_ENV_SLOT, "", -1, 0, 11, 0},
        {PSX_ENV_SLOT, nullptr, -1, 0, 11, -1},
        // A switch row read as a number.
        {PSX_ENV_FLAG, "yes", 0, 0, 0, 1},
        {PSX_ENV_FLAG, "0", 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << (c.value ? c.value : "(unset)"));
        EXPECT_EQ(psx_env_parse_number(c.kind, c.value, c.fallback, c.lo, c.hi), c.want);
    }
}

TEST_F(EnvSwitch, RowsGiveTheirOwnDefaultBoundsAndRule) {
    put(ENV_PSX_FIBER_STACK_KB, nullptr);
    EXPECT_EQ(psx_env_number(ENV_PSX_FIBER_STACK_KB), 1024);
    put(ENV_PSX_FIBER_STACK_KB, "100");
    EXPECT_EQ(psx_env_number(ENV_PSX_FIBER_STACK_KB), 256);
    put(ENV_PSX_RECURSION_LIMIT, "5");
    EXPECT_EQ(psx_env_number(ENV_PSX_RECURSION_LIMIT), 32);

    put(ENV_PSX_LOAD_SLOT, "12");
    EXPECT_EQ(psx_env_number(ENV_PSX_LOAD_SLOT), -1);
    put(ENV_PSX_LOAD_SLOT, "7");
    EXPECT_EQ(psx_env_number(ENV_PSX_LOAD_SLOT), 7);

    put(ENV_PSX_ICACHE, "");
    EXPECT_EQ(psx_env_on(ENV_PSX_ICACHE), 1);
    put(ENV_PSX_ICACHE, "0");
    EXPECT_EQ(psx_env_on(ENV_PSX_ICACHE), 0);

    put(ENV_PSX_NO_LAUNCHER, "0");
    EXPECT_EQ(psx_env_on(ENV_PSX_NO_LAUNCHER), 1);
    put(ENV_PSX_NO_LAUNCHER, nullptr);
    EXPECT_EQ(psx_env_on(ENV_PSX_NO_LAUNCHER), 0);

    // The caller's default where the row leaves it to the caller.
    put(ENV_PSX_ZIB_CARD_UNSTICK, nullptr);
    EXPECT_EQ(psx_env_on_or(ENV_PSX_ZIB_CARD_UNSTICK, -1), -1);
    put(ENV_PSX_ZIB_CARD_UNSTICK, "0");
    EXPECT_EQ(psx_env_on_or(ENV_PSX_ZIB_CARD_UNSTICK, -1), 0);

    put(ENV_PSX_LANG, "");
    EXPECT_STREQ(psx_env_text(ENV_PSX_LANG), "");
    EXPECT_EQ(psx_env_given(ENV_PSX_LANG), 0);
    put(ENV_PSX_LANG, "fr");
    EXPECT_EQ(psx_env_given(ENV_PSX_LANG), 1);
    EXPECT_EQ(psx_env_row(PSX_ENV_SWITCH_COUNT), nullptr);
}

TEST(EnvTable, NamesAreUniqueAndRowsComplete) {
    std::set<std::string> names;
    for (int i = 0; i < PSX_ENV_SWITCH_COUNT; ++i) {
        const PsxEnvRow* r = psx_env_row((PsxEnvSwitch)i);
        ASSERT_NE(r, nullptr);
        SCOPED_TRACE(r->name);
        EXPECT_TRUE(names.insert(r->name).second) << "listed twice";
        EXPECT_GT(std::strlen(r->meaning), 10u);
        const bool bounded = r->min != PSX_ENV_NO_BOUND && r->max != PSX_ENV_NO_BOUND;
        if (r->kind == PSX_ENV_SLOT || r->kind == PSX_ENV_UINT) {
            EXPECT_GE(r->min, 0);
        }
        if (bounded && (r->kind == PSX_ENV_INT || r->kind == PSX_ENV_UINT || r->kind == PSX_ENV_SLOT)) {
            EXPECT_LE(r->min, r->max);
        }
    }
}

// ---- README's list of variables ----

std::string hex_text(long long n) {
    std::ostringstream o;
    o << "0x" << std::uppercase << std::hex << n;
    return o.str();
}

// The range of a number row as README says it; the full range of an i32
// tells a reader nothing and is left out.
std::string range_text(const PsxEnvRow& r) {
    const bool lo = r.min != PSX_ENV_NO_BOUND && r.min != PSX_ENV_I32_MIN;
    const bool hi = r.max != PSX_ENV_NO_BOUND && r.max != 0x7FFFFFFF;
    if (lo && hi) return " " + std::to_string(r.min) + " to " + std::to_string(r.max);
    if (lo) return " " + std::to_string(r.min) + " and up";
    if (hi) return " up to " + std::to_string(r.max);
    return "";
}

std::string summary(const PsxEnvRow& r) {
    const bool has_def = r.def != PSX_ENV_BY_CALLER;
    switch (r.kind) {
    case PSX_ENV_FLAG: return r.def == 1 ? "switch, on by default" : "switch";
    case PSX_ENV_FIRST_1: return "1 turns it on";
    case PSX_ENV_EXACT_1: return "exactly 1 turns it on";
    case PSX_ENV_SET: return "any value turns it on";
    case PSX_ENV_INT:
    case PSX_ENV_UINT:
        return "number" + range_text(r) + (has_def && r.def != 0 ? ", " + std::to_string(r.def) + " by default" : "");
    case PSX_ENV_NUMBER:
        return std::string("number or 0x address") + (has_def && r.def != 0 ? ", " + hex_text(r.def) + " by default" : "");
    case PSX_ENV_SLOT: return "number" + range_text(r);
    case PSX_ENV_TEXT: return "text";
    }
    return "";
}

std::string readme_line(const PsxEnvRow& r) {
    return std::string("- `") + r.name + "` (" + summary(r) + "): " + r.meaning + ".";
}

constexpr const char* kHeading = "## Environment variables";

std::string read_readme() {
    std::ifstream in(std::string(PSX_SOURCE_DIR) + "/README.md");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// README's section lists every row as readme_line renders it, in table
// order; on a mismatch the message carries the whole list to paste.
TEST(EnvTable, ReadmeListsEveryRowWithItsMeaning) {
    const std::string readme = read_readme();
    ASSERT_FALSE(readme.empty()) << "README.md not found under " << PSX_SOURCE_DIR;
    const size_t at = readme.find(std::string(kHeading) + "\n");
    ASSERT_NE(at, std::string::npos) << "README.md has no section \"" << kHeading << "\"";
    size_t end = readme.find("\n## ", at + 1);
    const std::string section = readme.substr(at, end == std::string::npos ? std::string::npos : end - at);

    std::vector<std::string> listed;
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("- `", 0) == 0) listed.push_back(line);
    std::vector<std::string> want;
    std::string paste;
    for (int i = 0; i < PSX_ENV_SWITCH_COUNT; ++i) {
        want.push_back(readme_line(*psx_env_row((PsxEnvSwitch)i)));
        paste += want.back() + "\n";
    }
    if (listed == want) return;
    size_t i = 0;
    while (i < listed.size() && i < want.size() && listed[i] == want[i]) ++i;
    ADD_FAILURE() << "README's list under \"" << kHeading << "\" differs from the table at line " << i + 1
                  << ":\n  README: " << (i < listed.size() ? listed[i] : "(end)")
                  << "\n  table:  " << (i < want.size() ? want[i] : "(end)") << "\nThe whole list should read:\n"
                  << paste;
}

// Variables that README names but the program does not read.
const std::set<std::string> kReadmeOnly = {
    "PSX_DEMO_SECONDS",  // scripts/run-demo's play time
};

TEST(EnvTable, ReadmeNamesNoVariableOutsideTheTable) {
    std::set<std::string> names;
    for (int i = 0; i < PSX_ENV_SWITCH_COUNT; ++i) names.insert(psx_env_row((PsxEnvSwitch)i)->name);
    const std::string readme = read_readme();
    const std::regex var("PSX_[A-Z0-9_]+");
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), var); it != std::sregex_iterator(); ++it) {
        const std::string name = it->str();
        EXPECT_TRUE(names.count(name) || kReadmeOnly.count(name)) << name << " is in README but not in the table";
    }
}

}  // namespace
