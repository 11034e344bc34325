// The picture commands the presenter installs: the screenshot of the next
// present is only queued under a name inside the diagnostics directory, and
// the presenter writes it through a temporary file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../support/debug_exec.h"
#include "diag/debug_server.h"
#include "present/host_frontend.h"
#include "present/host_present.h"
#include "present/present_shot.h"
#include "runtime/core/diag_files.h"

namespace {

namespace fs = std::filesystem;

nlohmann::json J(const std::string& line) { return nlohmann::json::parse(debug_reply(line), nullptr, false); }

struct PictureCommands : ::testing::Test {
    fs::path dir, cwd;
    int headless = 0;
    void SetUp() override {
        psx_present_attach();
        headless = g_headless;
        char tmpl[] = "/tmp/psx_picture_cmd_XXXXXX";
        dir = mkdtemp(tmpl);
        cwd = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        g_headless = headless;
        fs::current_path(cwd);
        fs::remove_all(dir);
    }
};

TEST_F(PictureCommands, PresentShotQueuesACheckedName) {
    g_headless = 1;
    EXPECT_EQ(J(R"({"id":1,"cmd":"present_shot"})"),
              nlohmann::json::parse(
                  R"J({"id":1,"ok":false,"error":"present_shot unavailable (headless, or the Vulkan backend which has no present readback)"})J"));
    g_headless = 0;
    const int seq = present_shot_seq();
    EXPECT_EQ(J(R"({"id":2,"cmd":"present_shot"})"),
              nlohmann::json::parse("{\"id\":2,\"ok\":true,\"path\":\"psx_present_shot.png\",\"staged\":true,\"seq\":" +
                                    std::to_string(seq) + "}"));
    for (const char* bad : {"../up.png", "/tmp/abs.png"})
        EXPECT_EQ(J(std::string(R"({"cmd":"present_shot","path":")") + bad + "\"}")["ok"], false) << bad;

    // The presenter takes the request, placed in the diagnostics directory,
    // and writes the picture.
    char path[PRESENT_SHOT_PATH_MAX];
    ASSERT_EQ(present_shot_take(path, sizeof path), 1);
    EXPECT_EQ(std::string(path), std::string(psx_diag_dir()) + "/psx_present_shot.png");
    const std::vector<u8> rgb(4 * 2 * 3, 0x80);
    EXPECT_EQ(present_shot_save(path, rgb.data(), 4, 2, 12, 1), 1);
    EXPECT_EQ(J(R"({"id":3,"cmd":"present_shot_seq"})"),
              nlohmann::json::parse("{\"id\":3,\"ok\":true,\"seq\":" + std::to_string(seq + 1) + ",\"wrote\":1}"));
    EXPECT_GT(fs::file_size(dir / "psx_present_shot.png"), 0u);
    // Nothing else is left beside it (the temporary file was renamed).
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A picture that cannot be written leaves no file and reports it.
    EXPECT_EQ(present_shot_save("missing_dir/shot.png", rgb.data(), 4, 2, 12, 1), 0);
    EXPECT_EQ(J(R"({"cmd":"present_shot_seq"})")["wrote"], 0);
}

}  // namespace
