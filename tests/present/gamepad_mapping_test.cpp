/*
 * Runs gamepad_mapping_load on real files and checks what it leaves in the global enabled flag,
 * the deadzone and the two controller map tables. The fixture gives a test its own directory and
 * presets the flag and deadzone, but not the maps, so those checks rely on the load itself
 * replacing earlier entries.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/input/controller_map_cpp.h"
#include "present/gamepad_mapping_cpp.h"

namespace fs = std::filesystem;

namespace {

class GamepadMapping : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes running at the same time out of each
        // other's directory.
        dir = fs::temp_directory_path() / ("psx_input_ini_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        ini = dir / "input.ini";
        g_gamepad_mapping_enabled = 1;
        g_gamepad_deadzone = 3277;
    }
    void TearDown() override { fs::remove_all(dir); }
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // closed before a load reads it.
    void write(const std::string& text) { std::ofstream(ini, std::ios::binary) << text; }
    fs::path dir, ini;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST_F(GamepadMapping, MissingFileIsCreatedFromTheTemplate) {
    gamepad_mapping_load(ini);
    ASSERT_TRUE(fs::exists(ini));
    const std::string text = slurp(ini);
    EXPECT_EQ(text, gamepad_mapping_template());
    EXPECT_EQ(text.rfind("; Quorvane input mapping. PSX buttons are active when any listed source is pressed.\n", 0),
              0u);
    EXPECT_NE(text.find("; Axis capture may append +/\xE2\x88\x92; both forms are accepted."), std::string::npos);
    EXPECT_NE(text.find("\n\n[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\nup = dpup\n"
                        "down = dpdown\nleft = dpleft\nright = dpright\ncross = a\n"),
              std::string::npos);
    EXPECT_NE(text.find("start = start\nselect = back\nls_up = lefty-\n"), std::string::npos);
    // The tail is exactly 20 characters, so rs_right is the last line and one newline ends the
    // file.
    EXPECT_EQ(text.substr(text.size() - 20), "\nrs_right = rightx+\n");
    EXPECT_EQ(g_gamepad_mapping_enabled, 1);
    EXPECT_EQ(g_gamepad_deadzone, 3277);
    EXPECT_TRUE(controller_maps_by_guid.empty());
    // The created file reads back to the same state.
    gamepad_mapping_load(ini);
    EXPECT_EQ(slurp(ini), text);
    EXPECT_EQ(g_gamepad_mapping_enabled, 1);
}

TEST_F(GamepadMapping, ControllerSectionAndPerDeviceMaps) {
    // Section and key names match in any case, and text after the semicolon is dropped. A deadzone
    // of 40000 is clamped to 32767, and the 5 under [other] must not replace it. The empty id in
    // [mapping.] adds no entry, which leaves one map, keyed in lower case.
    write("; comment\n"
          "[ Controller ]\n"
          "Enabled = off   ; switched off\n"
          "device = 3\n"
          "deadzone = 40000\n"
          "[mapping.03000000DE280000]\n"
          "cross = b\n"
          "[mapping.]\n"
          "[other]\n"
          "deadzone = 5\n");
    gamepad_mapping_load(ini);
    EXPECT_EQ(g_gamepad_mapping_enabled, 0);
    EXPECT_EQ(g_gamepad_deadzone, 32767);
    ASSERT_EQ(controller_maps_by_guid.size(), 1u);
    EXPECT_EQ(controller_maps_by_guid.count("03000000de280000"), 1u);
    // Without a plain [mapping] section the rows stay empty; no default sources are filled in.
    for (const PsxButtonMap& row : controller_map) EXPECT_TRUE(row.sources.empty()) << row.key;

    struct Case {
        const char* value;
        // Negative values clamp to 0, while unreadable text leaves 3277.
        int want;
    } cases[] = {{"0", 0}, {"-5", 0}, {"1", 1}, {"1000", 1000}, {"junk", 3277}};
    for (const Case& c : cases) {
        g_gamepad_deadzone = 3277;
        write(std::string("[controller]\nenabled = yes\ndeadzone = ") + c.value + "\n");
        gamepad_mapping_load(ini);
        EXPECT_EQ(g_gamepad_deadzone, c.want) << c.value;
        EXPECT_EQ(g_gamepad_mapping_enabled, 1);
        EXPECT_TRUE(controller_maps_by_guid.empty());  // emptied on every load
    }
}
