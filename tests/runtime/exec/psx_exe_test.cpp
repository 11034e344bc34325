/*
 * Checks how PS-X EXE files are parsed, validated and trimmed. The fixture loads a built guest
 * program once per test. Its variant() decodes the header, lets a caller edit header and payload,
 * and writes the result as a new temp file, which then goes through PS1ExeParser and is judged by
 * the returned header or the exact error text. The last two tests use no file: they fill a
 * PS1Executable by hand and call validate() or apply_static_analysis_bound() on it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "runtime/exec/psx_exe.h"

namespace {

namespace fs = std::filesystem;
using Quorvane::PS1Executable;
using Quorvane::PS1ExeHeader;
using Quorvane::PS1ExeParser;

const char* kHelloExe = PSX_BINARY_DIR "/guest/hello/guest_hello.exe";

// A file that can't be opened gives an empty vector rather than an error, because the iterator of
// a failed stream is at once equal to the end iterator. The size check in SetUp catches that.
std::vector<u8> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

class PsxExeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        hello_ = read_all(kHelloExe);
        // The comparison is strict, so there is at least one payload byte after the header. A
        // fatal failure here makes gtest skip the test body, which would otherwise slice an empty
        // vector.
        ASSERT_GT(hello_.size(), PSX_EXE_HEADER_SIZE) << "guest program missing: " << kHelloExe;
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/psx_exe_test_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A copy of the built EXE, changed by edit, written to the temp dir.
    fs::path variant(const std::function<void(PS1ExeHeader&, std::vector<u8>&)>& edit) {
        PS1ExeHeader h = PS1ExeHeader::from_bytes(hello_.data());
        std::vector<u8> payload(hello_.begin() + PSX_EXE_HEADER_SIZE, hello_.end());
        // Nothing ties the two arguments together afterwards: an edit that resizes the payload
        // must also set t_size, unless the mismatch is what the test wants.
        edit(h, payload);
        std::vector<u8> bytes(PSX_EXE_HEADER_SIZE);
        h.to_bytes(bytes.data());
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        fs::path p = dir_ / ("v" + std::to_string(count_++) + ".exe");
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the caller gets the path and parses it.
        std::ofstream(p, std::ios::binary).write((const char*)bytes.data(), bytes.size());
        return p;
    }

    std::vector<u8> hello_;
    fs::path dir_;
    int count_ = 0;
};

TEST_F(PsxExeFiles, BuiltProgramParses) {
    std::string err;
    auto exe = PS1ExeParser::parse_file(kHelloExe, err);
    ASSERT_TRUE(exe) << err;
    EXPECT_EQ(err, "");
    const PS1ExeHeader& h = exe->header;
    EXPECT_EQ(std::memcmp(h.magic, "PS-X EXE", 8), 0);
    EXPECT_EQ(h.t_addr, 0x80010000u);
    EXPECT_EQ(h.pc0, 0x80010000u);
    EXPECT_EQ(h.t_size % 2048, 0u);
    EXPECT_EQ(exe->payload.size(), h.t_size);
    EXPECT_EQ(h.s_addr, 0x801FFF00u);
    EXPECT_NE(h.gp0, 0u);
    // The BSS starts inside the zero padding of the payload.
    EXPECT_GT(h.b_size, 0u);
    EXPECT_GT(h.b_addr, h.t_addr);
    // The BSS may end exactly where the payload ends, but not beyond it.
    EXPECT_LE(h.b_addr + h.b_size, h.t_addr + h.t_size);
    EXPECT_EQ(std::string((const char*)h.rest + 0x10), "Sony Computer Entertainment Inc. for North America area");
    // The first instruction is crt0's "move s0, ra".
    EXPECT_EQ(exe->payload[0] | exe->payload[1] << 8 | exe->payload[2] << 16 | exe->payload[3] << 24,
              0x03E08025);
}

TEST_F(PsxExeFiles, AcceptAndRejectCases) {
    struct Case {
        const char* what;
        std::function<void(PS1ExeHeader&, std::vector<u8>&)> edit;
        bool accept;
        std::string error;  // exact text (empty: none)
    };
    // Some rows break several rules, so their texts also fix the order of the checks. A t_size of
    // 0x200004 is larger than RAM and also longer than the file, and the RAM limit must be the one
    // reported.
    const std::vector<Case> cases = {
        {"smallest file: t_size 4",
         [](PS1ExeHeader& h, std::vector<u8>& p) { h.t_size = 4; h.b_size = 0; p.resize(4); },
         true, ""},
        {"bare RAM offsets become KSEG0 addresses",
         [](PS1ExeHeader& h, std::vector<u8>&) { h.t_addr = 0x00010000; h.pc0 = 0x00010000; },
         true, ""},
        {"load region ending exactly at the end of RAM",
         [](PS1ExeHeader& h, std::vector<u8>& p) {
             // With the 2048-byte payload this is 0x801FF800, so the region ends at 0x80200000,
             // which is an exclusive bound. b_size goes to 0 because the BSS address is not moved
             // along and would now lie before the code, which is refused.
             h.t_addr = 0x80200000 - (u32)p.size(); h.pc0 = h.t_addr; h.b_size = 0; },
         true, ""},
        {"entry point outside the payload",
         [](PS1ExeHeader& h, std::vector<u8>&) { h.pc0 = 0x80100000; },
         true,
         "Warning: Entry point 0x80100000 is outside loaded range [0x80010000, 0x80010800). "
         "This may indicate overlay-based loading."},
        {"load address 0 stays 0",
         [](PS1ExeHeader& h, std::vector<u8>&) { h.t_addr = 0; },
         false, "Invalid load address 0x00000000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
        {"load region one byte past RAM",
         [](PS1ExeHeader& h, std::vector<u8>& p) {
             // One higher than the accepted case above: 0x80200001 - 0x800 = 0x801FF801. The BSS
             // is left below the code here, yet the RAM overflow is the error expected, so that
             // check has to come first.
             h.t_addr = 0x80200001 - (u32)p.size(); h.pc0 = h.t_addr; },
         false, "Load region overflows RAM: 0x801FF801-0x80200001 (beyond 0x80200000)"},
        {"bad magic",
         [](PS1ExeHeader& h, std::vector<u8>&) { std::memcpy(h.magic, "PS-X\x01XE\0", 8); },
         false, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X?XE'"},
        {"zero payload size",
         [](PS1ExeHeader& h, std::vector<u8>&) { h.t_size = 0; },
         false, "Invalid file size: 0 bytes"},
        {"payload larger than RAM",
         [](PS1ExeHeader& h, std::vector<u8>&) { h.t_size = 0x200004; },
         false, "Suspicious file size: 2097156 bytes (> 2MB). PS1 only has 2MB RAM"},
        {"entry point outside KSEG0",
         [](PS1ExeHeader& h, std::vector<u8>&) { h.pc0 = 0xBFC00000; },
         false, "Invalid entry point 0xBFC00000. Must be in KSEG0"},
        {"file shorter than the header says",
         [](PS1ExeHeader& h, std::vector<u8>&) { h.t_size = 0x1000; },
         false, "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 4096"},
        {"BSS before the code",
         [](PS1ExeHeader& h, std::vector<u8>&) { h.b_addr = 0x8000F000; h.b_size = 0x100; },
         false,
         "BSS section [0x8000F000, 0x8000F100) begins before code [0x80010000, 0x80010800)"},
        {"BSS over a non-zero byte of the payload",
         [](PS1ExeHeader& h, std::vector<u8>& p) { p.back() = 1; (void)h; },
         false, ""},  // message checked below
    };
    for (const Case& c : cases) {
        std::string err;
        auto exe = PS1ExeParser::parse_file(variant(c.edit).string(), err);
        EXPECT_EQ((bool)exe, c.accept) << c.what << ": " << err;
        // An accepted file can have a text too, since warnings also arrive through err. An empty
        // text skips the comparison.
        if (!c.error.empty()) {
            EXPECT_EQ(err, c.error) << c.what;
        }
        if (c.accept && exe) {
            // The mask keeps the top three address bits, which select the segment. A bare
            // 0x00010000 passes only if the parser turned it into 0x80010000.
            EXPECT_EQ(exe->header.t_addr & 0xE0000000u, 0x80000000u) << c.what;
        }
    }

    std::string err;
    // This message holds the BSS range of the built program, so it is put together at run time.
    // The case must stay last in the table for back() to find it. It edits only the payload, so
    // the header of the unedited program has the right addresses.
    auto exe = PS1ExeParser::parse_file(variant(cases.back().edit).string(), err);
    PS1ExeHeader h = PS1ExeHeader::from_bytes(hello_.data());
    char expect[200];
    std::snprintf(expect, sizeof expect,
                  "BSS section [0x%08X, 0x%08X) overlaps non-zero code/data [0x80010000, 0x80010800)",
                  h.b_addr, h.b_addr + h.b_size);
    EXPECT_EQ(err, expect);
}

TEST_F(PsxExeFiles, NormalisationKeepsSizesAndTheBiosWord) {
    std::string err;
    auto exe = PS1ExeParser::parse_file(variant([](PS1ExeHeader& h, std::vector<u8>&) {
                                            h.gp0 = 0x00018000;
                                            h.s_addr = 0x001FFF00;
                                            // A value this small looks like a RAM offset, so it
                                            // shows that the size isn't given a KSEG0 base as gp0
                                            // and s_addr are.
                                            h.s_size = 0x00000100;
                                            h.saved_sp = 0x00001234;
                                            h.b_addr |= 0x80000000u;
                                            // Keeps the low 21 bits, the offset within 2 MB of
                                            // RAM: 0x80010400 would become 0x00010400.
                                            h.b_addr &= 0x1FFFFFu;
                                        }).string(),
                                        err);
    ASSERT_TRUE(exe) << err;
    EXPECT_EQ(exe->header.gp0, 0x80018000u);
    EXPECT_EQ(exe->header.s_addr, 0x801FFF00u);
    EXPECT_EQ(exe->header.s_size, 0x100u);       // a size stays a size
    EXPECT_EQ(exe->header.saved_sp, 0x1234u);    // the BIOS's word is kept
    EXPECT_GE(exe->header.b_addr, 0x80010000u);  // bare BSS offset normalised
}

TEST_F(PsxExeFiles, FileAndBufferSizeErrors) {
    std::string err;
    EXPECT_FALSE(PS1ExeParser::parse_file((dir_ / "none.exe").string(), err));
    EXPECT_EQ(err, "Failed to open file: " + (dir_ / "none.exe").string());
    EXPECT_FALSE(PS1ExeParser::parse_file(dir_.string(), err));
    EXPECT_EQ(err, "Failed to open file: " + dir_.string());

    // 2048 header bytes and 3 payload bytes make 2051, one short of the smallest file, which has
    // one 4-byte instruction.
    fs::path small = variant([](PS1ExeHeader& h, std::vector<u8>& p) { h.t_size = 3; p.resize(3); });
    EXPECT_FALSE(PS1ExeParser::parse_file(small.string(), err));
    EXPECT_EQ(err, "File too small: 2051 bytes (minimum 2052 bytes)");

    std::vector<u8> buf(hello_.begin(), hello_.begin() + 2051);
    EXPECT_FALSE(PS1ExeParser::parse_buffer(buf, err));
    EXPECT_EQ(err, "Buffer too small: 2051 bytes (minimum 2052 bytes)");
    EXPECT_TRUE(PS1ExeParser::parse_buffer(hello_, err)) << err;
}

TEST(PsxExe, PayloadMustMatchTheHeader) {
    // The braces zero every field not set below, so there is no BSS and the size mismatch is the
    // only error.
    PS1Executable exe{};
    std::memcpy(exe.header.magic, "PS-X EXE", 8);
    exe.header.t_addr = exe.header.pc0 = 0x80010000;
    exe.header.t_size = 8;
    exe.payload.resize(4);
    std::string err;
    EXPECT_FALSE(exe.validate(err));
    EXPECT_EQ(err, "Code data size mismatch: header specifies 8 bytes, got 4");
}

TEST(PsxExe, StaticAnalysisBound) {
    auto make = [] {
        PS1Executable exe{};
        std::memcpy(exe.header.magic, "PS-X EXE", 8);
        exe.header.t_addr = 0x80010000;
        // The entry lies 0x10 bytes into the code, so a bound of 0x10 would cut it off.
        exe.header.pc0 = 0x80010010;
        exe.header.t_size = 0x1234;
        exe.payload.resize(0x1234);
        return exe;
    };
    // A bound above t_size is accepted only if it equals t_size rounded up to 4 KiB: 0x1234 gives
    // 0x2000, so 0x2000 passes with the size unchanged and 0x1800 fails. A smaller bound must be
    // page-aligned and really shortens the program, as 0x1000 does.
    struct Case {
        u32 text_size;
        size_t payload;
        bool ok;
        const char* error;
        u32 t_size_after;
    } cases[] = {
        {0x2000, 0x1234, true, "", 0x1234},
        {0x1234, 0x1234, true, "", 0x1234},
        {0x1000, 0x1234, true, "", 0x1000},
        {0x1800, 0x1234, false,
         "game.text_size 0x1800 exceeds PS-X EXE size 0x1234 and is not its canonical "
         "page-rounded reservation", 0x1234},
        {0x1000, 0x1200, false, "cannot apply analysis bound: EXE payload is 4608 bytes, header is 4660",
         0x1234},
        {0x0800, 0x1234, false, "truncated game.text_size 0x800 must be 4 KiB page-aligned", 0x1234},
        {0, 0x1234, false, "game.text_size must be nonzero", 0x1234},
        {0x1002, 0x1234, false, "game.text_size 0x1002 is not instruction-aligned", 0x1234},
        {0x200000, 0x1234, false, "game.text_size 0x200000 extends past PS1 RAM", 0x1234},
        {0x10, 0x1234, false, "game.text_size 0x10 excludes entry_pc 0x80010010", 0x1234},
    };
    for (const Case& c : cases) {
        PS1Executable exe = make();
        exe.payload.resize(c.payload);
        std::string err;
        EXPECT_EQ(Quorvane::apply_static_analysis_bound(exe, c.text_size, err), c.ok)
            << std::hex << c.text_size << " " << err;
        EXPECT_EQ(err, c.error) << std::hex << c.text_size;
        // A refused bound must leave the header as it was.
        EXPECT_EQ(exe.header.t_size, c.t_size_after) << std::hex << c.text_size;
        if (c.ok) {
            EXPECT_EQ(exe.payload.size(), std::min<size_t>(c.payload, c.t_size_after));
        }
    }
}

}  // namespace
