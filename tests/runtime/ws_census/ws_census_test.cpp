// The primitive census written out as CSV: nothing before the first
// primitive, the documented columns and values, frame ranges, the ring's
// oldest record dropped after 2,097,152 more, and the file confined to the
// diagnostics directory and written whole or not at all. Each test starts
// from the census as the program starts with it: no ring, nothing counted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/diag_files.h"
#include "runtime/core/memory.h"
#include "runtime/core/run_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_census_cpp.h"
#include "runtime/gpu/ws_diag.h"

namespace fs = std::filesystem;

namespace {

const char kHeader[] = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged";

u32 V(int x, int y) { return ((u32)x & 0x7FF) | (((u32)y & 0x7FF) << 16); }

class Census : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ws_census_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(psx_diag_dir_set(dir_.c_str()), 1);
        ws_census_reset();
    }
    void TearDown() override {
        psx_diag_dir_set(nullptr);
        fs::remove_all(dir_);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) out.push_back(fs::relative(e.path(), dir_));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::vector<std::string>> read_csv(const std::string& name) const {
        std::ifstream in(dir_ + "/" + name);
        std::vector<std::vector<std::string>> rows;
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> cells;
            std::stringstream ss(line);
            std::string cell;
            while (std::getline(ss, cell, ',')) cells.push_back(cell);
            rows.push_back(cells);
        }
        return rows;
    }
    std::string dir_;
};

TEST_F(Census, NothingIsWrittenBeforeTheFirstPrimitive) {
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, "census.csv"), 0);
    EXPECT_TRUE(files().empty());
}

TEST_F(Census, TheDumpHoldsTheDocumentedColumns) {
    gpu_init();
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x03000000u);
    for (u32 w : {0xE3000000u | 64u, 0xE4000000u | 1023u | (511u << 10)}) gpu_write_gp0(w);
    psx_write_half(0x1F800176u, (u16)-5);  // the game's camera
    psx_write_half(0x1F800186u, 12);
    auto packet = [](i32 src, std::vector<u32> words) {
        gpu_set_gp0_source(src);
        for (u32 w : words) gpu_write_gp0(w);
    };
    s_frame_count = 10;
    packet(-1, {0x20FFFFFFu, V(1, 1), V(5, 1), V(1, 5)});
    s_frame_count = 11;
    packet(0x00070010, {0x2C808080u, V(30, 40), 0, V(-20, 40), 0, V(30, 60), 0, V(-20, 60), 0});
    packet(0x00070034, {0x30FF0000u, V(7, 8), 0x0000FF00u, V(90, 8), 0x000000FFu, V(7, 30)});
    s_frame_count = 12;
    packet(0x00070050, {0x60FFFFFFu, V(3, 4), (2u << 16) | 2u});
    gpu_set_gp0_source(-1);

    EXPECT_EQ(gpu_ws_census_dump(11, 11, "census.csv"), 2);
    const auto rows = read_csv("census.csv");
    ASSERT_EQ(rows.size(), 3u);
    std::string header;
    for (size_t i = 0; i < rows[0].size(); i++) header += (i ? "," : "") + rows[0][i];
    EXPECT_EQ(header, kHeader);
    for (const auto& r : rows) EXPECT_EQ(r.size(), 11u);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"11", "0x00070010", "-5", "12", "30", "40", "-20", "30", "64", "0x2C", "0"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"11", "0x00070034", "-5", "12", "7", "8", "7", "90", "64", "0x30", "0"}));

    // All frames; then a range the wrong way round gives the header alone.
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, "all.csv"), 4);
    EXPECT_EQ(read_csv("all.csv")[1][1], "0xFFFFFFFF");  // a packet without an address
    EXPECT_EQ(read_csv("all.csv")[4][9], "0x60");
    EXPECT_EQ(gpu_ws_census_dump(12, 11, "none.csv"), 0);
    EXPECT_EQ(read_csv("none.csv").size(), 1u);
}

TEST_F(Census, OnlyRelativeNamesInsideTheDirectoryAreWritten) {
    std::vector<u32> words = {0x60000000u, V(0, 0), 0x00010001u};
    ws_census_note(words.data(), 0x60);  // the census exists
    const std::string outside = dir_ + "/outside.csv";
    for (const std::string& name : {outside, std::string("../escape.csv"), std::string("a/../../escape.csv"),
                                    std::string(""), std::string("sub/"), std::string("missing/census.csv")}) {
        EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, name.c_str()), -1) << name;
        EXPECT_TRUE(files().empty()) << name;
    }
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, nullptr), -1);
    EXPECT_FALSE(fs::exists(fs::path(dir_).parent_path() / "escape.csv"));
    // A subdirectory that exists is fine; a file of that name is replaced whole.
    fs::create_directory(dir_ + "/sub");
    std::ofstream(dir_ + "/sub/census.csv") << "old";
    EXPECT_GE(gpu_ws_census_dump(0, 0xFFFFFFFFu, "sub/census.csv"), 1);
    EXPECT_EQ(files(), (std::vector<std::string>{"sub", "sub/census.csv"}));
    EXPECT_EQ(read_csv("sub/census.csv")[0].size(), 11u);
}

TEST_F(Census, TheOldestRecordGoesAfterTheRingIsFull) {
    std::vector<u32> words = {0x60000000u, V(0, 0), 0x00010001u};
    s_frame_count = 7;
    ws_census_note(words.data(), 0x60);
    s_frame_count = 8;
    ws_census_note(words.data(), 0x60);
    s_frame_count = 9;
    for (u64 i = 2; i < kWsCensusRecords + 1; i++) ws_census_note(words.data(), 0x60);
    // Of the frame 7 and 8 records only the later one is left.
    EXPECT_EQ(gpu_ws_census_dump(7, 8, "oldest.csv"), 1);
    const auto rows = read_csv("oldest.csv");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "8");
}

}  // namespace
