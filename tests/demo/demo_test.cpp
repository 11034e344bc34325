// The demo program draws a turning, lit cube and a frame counter every frame;
// the D-pad turns the cube and a run counter is kept on the memory card.
#include <gtest/gtest.h>
#include <algorithm>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/disc/disc_identity.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/input/memcard.h"
#include "tests/runtime/disc/disc_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

bool bright(uint32_t argb) {
    return ((argb >> 16) & 0xFF) >= 0xC0 && ((argb >> 8) & 0xFF) >= 0xC0 && (argb & 0xFF) >= 0xC0;
}

#ifdef DEMO_BOOT_NATIVE
// Runs one of the boot runners; returns its output line and the picture.
struct Boot {
    std::string line;
    unsigned long long interpreted = ~0ull;  // guest instructions the interpreter ran
    std::vector<uint32_t> image;
    std::string guard;  // the session's line about the translated game code
};

// The text window of the demo's executable as the guard reports it
// ("0x80010000..0x80011000"): load address and size from its PS-X EXE header.
std::string demo_text_window() {
    std::ifstream f(DEMO_EXE, std::ios::binary);
    unsigned char h[0x20] = {};
    f.read(reinterpret_cast<char*>(h), sizeof h);
    auto le32 = [&h](int at) {
        return (unsigned)h[at] | (unsigned)h[at + 1] << 8 | (unsigned)h[at + 2] << 16 | (unsigned)h[at + 3] << 24;
    };
    char s[32];
    std::snprintf(s, sizeof s, "0x%08X..0x%08X", le32(0x18), le32(0x18) + le32(0x1C));
    return s;
}

Boot boot(const char* runner, int frames, const std::vector<std::string>& options = {},
          const char* disc = DEMO_CUE) {
    Boot b;
    char dir_tmpl[] = "/tmp/demo_test_XXXXXX";
    const std::string dir = mkdtemp(dir_tmpl);
    const std::string out = dir + "/out.txt", raw = dir + "/picture.raw";
    const std::string n = std::to_string(frames);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(out.c_str(), "w", stdout)) _exit(3);
        std::vector<const char*> argv = {runner, n.c_str(), raw.c_str(), disc};
        for (const std::string& o : options) argv.push_back(o.c_str());
        argv.push_back(nullptr);
        execv(runner, const_cast<char* const*>(argv.data()));
        _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << runner << " status " << status;
    std::ifstream o(out);
    std::string line;
    while (std::getline(o, line))
        if (line.rfind("frames=", 0) == 0) b.line = line;
        else if (size_t at = line.find("dirty_insns="); at != std::string::npos)
            b.interpreted = std::stoull(line.substr(at + 12));
        else if (line.find("text image guard") != std::string::npos || line.find("code differs") != std::string::npos)
            b.guard = line;
    std::ifstream r(raw, std::ios::binary);
    b.image.resize(320 * 240);
    r.read(reinterpret_cast<char*>(b.image.data()), (std::streamsize)(b.image.size() * 4));
    if (!r) b.image.clear();
    std::filesystem::remove_all(dir);
    return b;
}

uint32_t at(const Boot& b, uint32_t x, uint32_t y) { return b.image[(size_t)y * 320 + x]; }

// Pixels in the rectangle that differ between two pictures.
int differ(const Boot& a, const Boot& b, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    int n = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) n += at(a, x, y) != at(b, x, y);
    return n;
}

TEST(Demo, DrawsTheCubeAndTheTextLineEveryFrame) {
    const Boot a = boot(DEMO_BOOT_NATIVE, 60);
    ASSERT_EQ(a.image.size(), 320u * 240u);
    const uint32_t bg = at(a, 2, 2);
    // The background frames the picture.
    EXPECT_EQ(at(a, 317, 2), bg);
    EXPECT_EQ(at(a, 2, 237), bg);
    EXPECT_EQ(at(a, 317, 237), bg);
    // The cube covers the middle with several shades of lit faces.
    int cube = 0;
    std::set<uint32_t> shades;
    for (uint32_t y = 40; y < 190; y += 3)
        for (uint32_t x = 80; x < 240; x += 3) shades.insert(at(a, x, y));
    for (uint32_t y = 70; y < 150; ++y)
        for (uint32_t x = 120; x < 200; ++x) cube += at(a, x, y) != bg;
    EXPECT_GT(cube, 5000);
    EXPECT_GT(shades.size(), 20u);
    // The text line is white on the background below the cube.
    int white = 0, other = 0;
    for (uint32_t y = 220; y < 236; ++y)
        for (uint32_t x = 16; x < 300; ++x) {
            const uint32_t c = at(a, x, y);
            if (bright(c)) ++white;
            else if (c != bg) ++other;
        }
    EXPECT_GT(white, 300);
    EXPECT_EQ(other, 0);

    // A frame later: the cube has turned and the counter moved on.
    const Boot b = boot(DEMO_BOOT_NATIVE, 61);
    ASSERT_EQ(b.image.size(), 320u * 240u);
    EXPECT_GT(differ(a, b, 0, 220, 320, 240), 0);
    EXPECT_GT(differ(a, b, 0, 20, 320, 220), 100);
}

// Right held turns the cube away from where it would be; Left held as long
// afterwards turns it back exactly. (The demo draws from about frame 30 on,
// after the BIOS has booted it and it has counted its run on the card.)
TEST(Demo, TheDpadTurnsTheCube) {
    constexpr int kFrames = 80;
    const Boot still = boot(DEMO_BOOT_NATIVE, kFrames);
    const Boot right = boot(DEMO_BOOT_NATIVE, kFrames, {"--pad", "50-79:FFDF"});
    const Boot back = boot(DEMO_BOOT_NATIVE, kFrames, {"--pad", "50-59:FFDF", "--pad", "60-69:FF7F"});
    ASSERT_EQ(still.image.size(), 320u * 240u);
    ASSERT_EQ(right.image.size(), still.image.size());
    ASSERT_EQ(back.image.size(), still.image.size());
    EXPECT_GT(differ(still, right, 0, 20, 320, 220), 500) << "the cube turned with the D-pad";
    EXPECT_EQ(differ(still, right, 0, 220, 320, 240), 0) << "the text line is the same";
    EXPECT_EQ(back.image, still.image) << "turned right, then back left";
}

// The run count the demo saved in card1.mcd of the card directory: 0 when
// it saved nothing, -1 when there is no card, -2 for a damaged save.
int runs_on_card(const std::string& cards) {
    std::ifstream f(cards + "/card1.mcd", std::ios::binary);
    std::vector<uint8_t> c((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (c.size() != MEMCARD_BYTES) return -1;
    for (int block = 0; block < 15; ++block) {
        const uint8_t* e = c.data() + (block + 1) * 128;
        if (e[0] != 0x51 || std::string((const char*)e + 10) != "ORRDEMO") continue;
        const uint8_t* data = c.data() + (block + 1) * 64 * 128;
        if (std::string((const char*)data, 4) != "ORRO") return -2;
        return data[4] | data[5] << 8;
    }
    return 0;
}

// The demo counts its runs in a file on the memory card in port 1; the
// count survives a restart of the program.
TEST(Demo, KeepsARunCounterOnTheMemoryCard) {
    const disc_test::TempDir temp;
    const std::string cards = temp.path.string();
    const Boot first = boot(DEMO_BOOT_NATIVE, 30, {"--cards", cards});
    EXPECT_EQ(runs_on_card(cards), 1);
    const Boot second = boot(DEMO_BOOT_NATIVE, 30, {"--cards", cards});
    EXPECT_EQ(runs_on_card(cards), 2);
    ASSERT_EQ(first.image.size(), second.image.size());
    EXPECT_GT(differ(first, second, 0, 0, 320, 20), 0) << "the run line shows the new count";
}

// The demo's disc as CHD images made by chdman: one of its raw Mode 2
// sectors (a MODE2/2352 cue), and one of its user data as a single
// MODE1/2048 track, which is what converting an .iso gives. Both are padded
// to 2,000 sectors: chdman cannot read back its CHDs of a few hunks. The demo
// plays from each to its save on the card and shows what it shows from its
// cue; the Mode 2 CHD's disc CRC is its cue's, the CRC of its raw sectors.
TEST(Demo, PlaysToItsCardSaveFromChdImages) {
    constexpr size_t kSectors = 2000, kRaw = 2352, kUser = 2048;
    const disc_test::TempDir temp;
    const std::filesystem::path& dir = temp.path;
    PS1::ISOReader cue;
    ASSERT_TRUE(cue.Open(DEMO_CUE));
    ASSERT_LT(cue.GetSectorCount(), kSectors);
    std::string bin, iso;
    uint8_t sector[kRaw];
    for (uint32_t lba = 0; lba < cue.GetSectorCount(); ++lba) {
        ASSERT_TRUE(cue.ReadRawSector(lba, sector));
        bin.append(reinterpret_cast<const char*>(sector), kRaw);
        ASSERT_TRUE(cue.ReadSector(lba, sector));
        iso.append(reinterpret_cast<const char*>(sector), kUser);
    }
    bin.resize(kSectors * kRaw, '\0');
    iso.resize(kSectors * kUser, '\0');
    disc_test::write_file(dir / "demo.bin", bin);
    disc_test::write_file(dir / "demo.iso", iso);
    disc_test::write_file(dir / "mode2.cue", "FILE \"demo.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    disc_test::write_file(dir / "mode1.cue", "FILE \"demo.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    const std::filesystem::path mode1 = dir / "mode1.chd", mode2 = dir / "mode2.chd";
    ASSERT_TRUE(disc_test::make_chd(dir / "mode1.cue", mode1, "cdlz,cdzl,cdfl"));
    ASSERT_TRUE(disc_test::make_chd(dir / "mode2.cue", mode2, "cdlz,cdzl,cdfl"));

    std::string from_cue;
    for (const std::string& disc : {std::string(DEMO_CUE), mode2.string(), mode1.string()}) {
        SCOPED_TRACE(disc);
        const disc_test::TempDir cards;
        const Boot b = boot(DEMO_BOOT_NATIVE, 30, {"--cards", cards.path.string()}, disc.c_str());
        EXPECT_EQ(runs_on_card(cards.path.string()), 1);
        ASSERT_EQ(b.line.rfind("frames=30 size=320x240 hash=", 0), 0u) << b.line;
        if (from_cue.empty()) from_cue = b.line;
        EXPECT_EQ(b.line, from_cue) << "the same picture as from the cue";
    }

    const QuorvaneV4::DiscIdentity cue_id = QuorvaneV4::identify_disc(dir / "mode2.cue", "", 0, false, true, nullptr);
    const QuorvaneV4::DiscIdentity chd_id = QuorvaneV4::identify_disc(mode2, "", 0, false, true, nullptr);
    ASSERT_TRUE(cue_id.crc_computed) << cue_id.message;
    ASSERT_TRUE(chd_id.crc_computed) << chd_id.message;
    EXPECT_EQ(chd_id.crc32, cue_id.crc32);
}

// Booted from reset through our BIOS, the demo shows the same picture as
// generated code and interpreted: its cube and its text line.
TEST(Demo, BootsFromResetAndShowsTheSamePictureNativeAndInterpreted) {
    constexpr int kFrames = 70;
    Boot native = boot(DEMO_BOOT_NATIVE, kFrames);
    Boot interp = boot(DEMO_BOOT_INTERP, kFrames);
    ASSERT_EQ(native.line.rfind("frames=70 size=320x240 hash=", 0), 0u) << native.line;
    EXPECT_EQ(native.line, interp.line);
    ASSERT_EQ(native.image.size(), 320u * 240u);
    EXPECT_EQ(native.image, interp.image);
    // Native means the demo's code ran as generated code, not interpreted.
    ASSERT_NE(interp.interpreted, ~0ull);
    EXPECT_GT(interp.interpreted, 1000000ull);
    EXPECT_LT(native.interpreted, interp.interpreted / 100);
    const uint32_t bg = native.image[2 * 320 + 2];
    int cube = 0, text = 0;
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            const uint32_t c = native.image[y * 320 + x];
            if (y >= 220) text += bright(c);
            else if (x >= 120 && x < 200 && y >= 70 && y < 150) cube += c != bg;
        }
    EXPECT_GT(cube, 5000);
    EXPECT_GT(text, 300);
    EXPECT_EQ(native.guard, "quorvane: text image guard armed (" + demo_text_window() + ", disc slus_900.01)");
}

// Another program at the demo's load address: the program built with the
// demo's generated code says so and runs it interpreted, showing the same
// picture as the build without generated code, its own bands.
TEST(Demo, AnotherProgramAtTheSameAddressRunsInterpreted) {
    constexpr int kFrames = 30;
    Boot native = boot(DEMO_BOOT_NATIVE, kFrames, {}, OTHER_CUE);
    Boot interp = boot(DEMO_BOOT_INTERP, kFrames, {}, OTHER_CUE);
    EXPECT_EQ(native.guard, "quorvane: the disc's code differs from the translated game code; running it interpreted");
    ASSERT_EQ(native.line.rfind("frames=30 size=320x240 hash=", 0), 0u) << native.line;
    EXPECT_EQ(native.line, interp.line);
    ASSERT_EQ(native.image.size(), 320u * 240u);
    EXPECT_EQ(native.image, interp.image);
    EXPECT_GT(native.interpreted, 100000ull);
    // Grey with eight bands of distinct colours across the whole width.
    std::set<uint32_t> colours;
    int grey = 0;
    for (uint32_t y = 0; y < 240; ++y) {
        const uint32_t c = native.image[y * 320];
        EXPECT_EQ(native.image[y * 320 + 319], c) << y;
        colours.insert(c);
        grey += c == 0xFF404040u;
    }
    EXPECT_EQ(colours.size(), 9u);
    EXPECT_GT(grey, 100);
}
// Peak virtual and resident sizes (KiB) of a headless demo run, read from
// /proc while it runs; env is one NAME=VALUE or null.
struct Footprint {
    long peak_kib = 0, hwm_kib = 0;
};
Footprint footprint(const char* env, int frames) {
    char dir_tmpl[] = "/tmp/demo_mem_XXXXXX";
    const std::string dir = mkdtemp(dir_tmpl);
    const std::string n = std::to_string(frames), raw = dir + "/picture.raw";
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(3);
        if (env) putenv(const_cast<char*>(env));
        execl(DEMO_BOOT_NATIVE, DEMO_BOOT_NATIVE, n.c_str(), raw.c_str(), (char*)nullptr);
        _exit(4);
    }
    Footprint f;
    const std::string status_path = "/proc/" + std::to_string(pid) + "/status";
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        std::ifstream in(status_path);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("VmPeak:", 0) == 0) f.peak_kib = std::max(f.peak_kib, std::stol(line.substr(7)));
            if (line.rfind("VmHWM:", 0) == 0) f.hwm_kib = std::max(f.hwm_kib, std::stol(line.substr(6)));
        }
        usleep(5000);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::filesystem::remove_all(dir);
    return f;
}

// The diagnostics' rings cost a run nothing until a switch arms them: a
// default run's footprint lacks the 32 MiB device-trace ring that arming it
// adds.
TEST(Demo, UnarmedDiagnosticRingsTakeNoMemory) {
    const Footprint plain = footprint(nullptr, 240);
    const Footprint armed = footprint("PSX_DEVTRACE=1", 240);
    ASSERT_GT(plain.peak_kib, 0);
    EXPECT_GE(armed.peak_kib - plain.peak_kib, 30 * 1024) << plain.peak_kib << " " << armed.peak_kib;
    // Resident memory: the default run is no larger than the armed one,
    // give or take the allocator's noise.
    EXPECT_LE(plain.hwm_kib, armed.hwm_kib + 4 * 1024) << plain.hwm_kib << " " << armed.hwm_kib;
}
#endif

TEST(Demo, DiscHoldsTheProgramAndItsBootLine) {
    std::ifstream cue(DEMO_CUE);
    ASSERT_TRUE(cue.good()) << DEMO_CUE;
    std::string text((std::istreambuf_iterator<char>(cue)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("FILE \"demo.bin\" BINARY"), std::string::npos) << text;
}

}  // namespace
