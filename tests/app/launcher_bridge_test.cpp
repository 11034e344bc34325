// The launcher's host callbacks: BIOS checks and their texts, disc verdicts,
// memory-card summaries, the disc-preparation script run by argv, and the
// device-name normaliser.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "app/launcher_bridge_cpp.h"
#include "app/startup_defaults_cpp.h"
#include "app_fixture.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/input/memcard.h"

namespace {

constexpr size_t kSector = 2048;

// A cooked ISO image with a volume descriptor and a SYSTEM.CNF-like boot
// line naming the serial.
std::string disc_image(bool header, const char* boot_serial) {
    // 24 zeroed sectors leave room for the descriptor in sector 16 and the boot line in sector 20.
    std::string img(24 * kSector, '\0');
    if (header) {
        std::string pvd(kSector, '\0');
        pvd[0] = 1;
        std::memcpy(&pvd[1], "CD001", 5);
        pvd[6] = 1;
        // The root directory's sector, 18, goes in low byte first from 158 and high byte first up
        // to 165, as a volume descriptor requires.
        for (int i = 0; i < 4; ++i) pvd[158 + i] = pvd[165 - i] = (char)(18 >> (8 * i));
        img.replace(16 * kSector, kSector, pvd);
    }
    // No directory entry leads to this line, because sector 18 stays zero. A serial read back from
    // the image therefore has to come from the text itself.
    const std::string boot = std::string("BOOT = cdrom:\\") + boot_serial + ";1\r\n";
    img.replace(20 * kSector, boot.size(), boot);
    return img;
}

// Sets the launcher's process-wide inputs to a known state before each test and drops them
// afterwards, so that a serial, a CRC-32 or a refused OpenBIOS from one test does not reach the
// next.
struct Bridge : testing::Test {
    TempDir dir;
    std::string argv0;
    Bridge() {
        // The program's directory is dir/exe, while the tests put the script in dir/tools. The
        // lookup therefore has to climb one level from the executable to find it.
        argv0 = (dir / "exe" / "game").string();
        fs::create_directories(dir / "exe");
        g_lnch_argv0 = argv0.c_str();
        g_lnch_expected_serial.clear();
        g_lnch_has_crc = false;
        g_lnch_openbios_allowed = true;
        g_disc_serials.clear();  // no game configuration's per-disc serials
    }
    ~Bridge() override {
        // The global points into the argv0 member, which is destroyed right after this body.
        g_lnch_argv0 = nullptr;
        g_lnch_expected_serial.clear();
        g_lnch_has_crc = false;
    }
};

TEST_F(Bridge, BiosChecksGiveTheirTexts) {
    VeskarLauncherCBiosVerify r;
    EXPECT_EQ(zb_bios_verify("", nullptr), 0);
    // The return value says whether r was filled in; the verdict is in r.ok. A refused BIOS
    // further down still returns 1.
    ASSERT_EQ(zb_bios_verify(nullptr, &r), 1);
    // Whether OpenBIOS is bundled depends on the build, so its text is checked only where it is
    // present.
    if (psx_bios_bundled()) {
        EXPECT_EQ(r.ok, 1);
        EXPECT_STREQ(r.message, "Using bundled OpenBIOS.");
    }
    g_lnch_openbios_allowed = false;
    ASSERT_EQ(zb_bios_verify("", &r), 1);
    EXPECT_EQ(r.ok, 0);
    EXPECT_STREQ(r.message, "PlayStation BIOS required (SCPH1001.BIN).");

    ASSERT_EQ(zb_bios_verify((dir / "none.bin").c_str(), &r), 1);
    EXPECT_STREQ(r.message, "BIOS file not found.");

    // 1048576 bytes is twice 512 KiB. The size alone refuses it, and the text repeats the count
    // that was found.
    write_file(dir / "big.bin", std::string(1048576, 'x'));
    ASSERT_EQ(zb_bios_verify((dir / "big.bin").c_str(), &r), 1);
    EXPECT_STREQ(r.message, "BIOS must be exactly 512 KiB (got 1048576). Use SCPH1001.BIN.");

    // A 512 KiB image no backend of this build knows: another CRC-32 warns,
    // then the rebuild text replaces the CRC text.
    write_file(dir / "retail.bin", std::string(524288, '\x5a'));
    ASSERT_EQ(zb_bios_verify((dir / "retail.bin").c_str(), &r), 1);
    // The flags do not exclude one another: ok stays 0 while warn and needs_rebuild are both set,
    // but there is room for one message.
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.warn, 1);
    EXPECT_EQ(r.needs_rebuild, 1);
    EXPECT_STREQ(r.message,
                 "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS).");
}

TEST_F(Bridge, DiscVerdicts) {
    write_file(dir / "good.iso", disc_image(true, "SLUS_123.45"));
    write_file(dir / "bare.iso", disc_image(false, "SLUS_123.45"));
    const struct {
        const char* file;
        const char* expected_serial;
        bool crc;
        int verdict;
    } cases[] = {
        {"good.iso", "", false, 1},
        {"good.iso", "SLUS-12345", false, 1},
        {"good.iso", "SCES-99999", false, 3},  // opens, but not the expected game
        {"good.iso", "", true, 2},             // the expected CRC-32 differs
        {"bare.iso", "", false, 3},            // no ISO header
        {"missing.iso", "", false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.expected_serial);
        // The expected CRC-32 has a value in every row but counts only with its flag: the first
        // two rows get verdict 1 although the same number makes the fourth row a 2.
        g_lnch_expected_serial = c.expected_serial;
        g_lnch_has_crc = c.crc;
        g_lnch_expected_crc = 0x12345678;
        VeskarLauncherCDiscVerify r;
        // Filling the result with 0x7f makes a field the call leaves alone show up: an int would
        // read 2139062143 and the texts would not be empty.
        std::memset(&r, 0x7f, sizeof r);
        ASSERT_EQ(zb_disc_verify((dir / c.file).c_str(), &r), 1);
        EXPECT_EQ(r.verdict, c.verdict);
        EXPECT_EQ(r.netplay_ok, 1);
        EXPECT_STREQ(r.title, "");
        EXPECT_STREQ(r.message, "");
    }
    VeskarLauncherCDiscVerify r;
    g_lnch_expected_serial.clear();
    g_lnch_has_crc = false;
    ASSERT_EQ(zb_disc_verify((dir / "good.iso").c_str(), &r), 1);
    // The boot line's SLUS_123.45 comes back in the usual form of a serial: the underscore becomes
    // a hyphen and the dot is dropped.
    EXPECT_STREQ(r.serial, "SLUS-12345");
    EXPECT_EQ(r.recognised, 1);
    EXPECT_EQ(zb_disc_verify("", &r), 0);
    EXPECT_EQ(zb_disc_verify((dir / "good.iso").c_str(), nullptr), 0);
}

// A cue sheet whose track files are missing says which ones: a missing data
// track fails the disc, missing audio tracks leave it playable without them.
TEST_F(Bridge, MissingTrackFilesAreNamed) {
    write_file(dir / "data.bin", disc_image(true, "SLUS_123.45"));
    write_file(dir / "track02.bin", std::string(2352, '\0'));
    const std::string data = "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    // The leading zero is fixed text, so n has to be a single digit.
    auto audio = [](const char* file, int n) {
        return std::string("FILE \"") + file + "\" BINARY\n  TRACK 0" + std::to_string(n) +
               " AUDIO\n    INDEX 01 00:00:00\n";
    };
    // Files are named in the order of the sheet and in its spelling, and the wording follows their
    // number: "Track file" for one, "Track files" for several. track02.bin exists, so audio.cue's
    // message leaves it out.
    const struct {
        const char* cue;
        std::string sheet;
        int verdict;
        const char* message;
    } cases[] = {
        {"lost.cue", "FILE \"Game (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n", 3,
         "Track file not found: \"Game (Track 1).bin\" (named by lost.cue)."},
        {"audio.cue", data + audio("track02.bin", 2) + audio("track03.bin", 3) + audio("Track04.bin", 4), 1,
         "Track files not found: \"track03.bin\", \"Track04.bin\" (named by audio.cue)."},
        {"whole.cue", data + audio("track02.bin", 2), 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cue);
        write_file(dir / c.cue, c.sheet);
        VeskarLauncherCDiscVerify r;
        ASSERT_EQ(zb_disc_verify((dir / c.cue).c_str(), &r), 1);
        EXPECT_EQ(r.verdict, c.verdict);
        EXPECT_STREQ(r.message, c.message);
    }
}

TEST_F(Bridge, MemoryCardSummary) {
    VeskarLauncherCMemcard r;
    // A missing card still returns 1, and the zeros checked below have to be written by the call,
    // since the block starts out full of 0x7f.
    std::memset(&r, 0x7f, sizeof r);
    ASSERT_EQ(zb_memcard_inspect((dir / "none.mcd").c_str(), &r), 1);
    EXPECT_EQ(r.valid, 0);
    EXPECT_EQ(r.used_blocks, 0);
    // Formatting reports success as 0, the reverse of the bridge's own calls.
    ASSERT_EQ(memcard_format_file((dir / "card.mcd").c_str()), 0);
    ASSERT_EQ(zb_memcard_inspect((dir / "card.mcd").c_str(), &r), 1);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.used_blocks, 0);
    EXPECT_EQ(zb_memcard_inspect("", &r), 0);
    EXPECT_EQ(zb_memcard_inspect((dir / "card.mcd").c_str(), nullptr), 0);
}

// A fake interpreter on PATH: records its arguments and acts as the script.
void fake_program(const fs::path& bin, const char* name, int status) {
    // The second argument is the dump and the fourth the output directory. The body uses shell
    // built-ins alone, because PATH may hold nothing but the fake's own directory. With status 3
    // it records its argument and exits before making prepared.cue and prepared.bin.
    const std::string body = "#!/bin/sh\n"
                             "printf '%s\\n' \"$2\" > \"$4/argv.txt\"\n"
                             "[ " + std::to_string(status) + " -eq 0 ] || exit " + std::to_string(status) + "\n"
                             "printf 'FILE \"prepared.bin\" BINARY\\n' > \"$4/prepared.cue\"\n"
                             ": > \"$4/prepared.bin\"\n";
    write_file(bin / name, body);
    ::chmod((bin / name).c_str(), 0755);
}

// Replaces PATH for the length of a block. The old value is copied into a string first, because
// setenv may invalidate the pointer getenv returned.
struct PathVar {
    std::string old;
    explicit PathVar(const std::string& value) {
        old = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", value.c_str(), 1);
    }
    ~PathVar() { setenv("PATH", old.c_str(), 1); }
};

TEST_F(Bridge, PrepareDiscRunsTheScriptByArgv) {
    char out[512], err[160];
    // A shell would expand the quotes, the $( ) and the backquotes in this name. argv.txt shows
    // later that they arrive unchanged as a single argument.
    const std::string odd = (dir / "my \"dump\" $(touch pwned) `x`.bin").string();
    write_file(odd, "raw");
    EXPECT_EQ(zb_prepare_disc(odd.c_str(), out, sizeof out, err, sizeof err), 0);
    EXPECT_STREQ(err, "tools/prepare_disc.py not found near the executable.");

    // The content does not matter, as the fake interpreters do not read the script. With the
    // script found, the next refusal can be about the dump.
    write_file(dir / "tools" / "prepare_disc.py", "# stand-in\n");
    EXPECT_EQ(zb_prepare_disc((dir / "none.bin").c_str(), out, sizeof out, err, sizeof err), 0);
    EXPECT_STREQ(err, "Source dump not found.");

    {  // python3 missing, python present: the second command does it
        fake_program(dir / "bin", "python", 0);
        PathVar path((dir / "bin").string());
        ASSERT_EQ(zb_prepare_disc(odd.c_str(), out, sizeof out, nullptr, 0), 1);
        // The script leaves a cue sheet and a .bin; the path handed back is the .bin. The output
        // directory lies beside tools, not beside the executable.
        EXPECT_EQ(fs::path(out), dir / kPreparedDiscDir / "prepared.bin");
        EXPECT_EQ(read_file(dir / kPreparedDiscDir / "argv.txt"), odd + "\n") << "the path arrives as it is";
        EXPECT_FALSE(fs::exists(dir / "pwned"));
    }
    {  // the first interpreter fails: its status stands, the second is not tried
        fake_program(dir / "bin2", "python3", 3);
        // This python would succeed, so a result of 0 shows that it was not tried.
        fake_program(dir / "bin2", "python", 0);
        PathVar path((dir / "bin2").string());
        EXPECT_EQ(zb_prepare_disc(odd.c_str(), out, sizeof out, err, sizeof err), 0);
        EXPECT_STREQ(err, "prepare_disc.py failed (exit 3). Check the dump is 2448 bytes/sector.");
        EXPECT_STREQ(out, "");
    }
    {  // neither interpreter is there
        fs::create_directories(dir / "empty");
        PathVar path((dir / "empty").string());
        EXPECT_EQ(zb_prepare_disc(odd.c_str(), out, sizeof out, err, sizeof err), 0);
        EXPECT_EQ(std::string(err).rfind("prepare_disc.py could not be run: no python3 or python", 0), 0u) << err;
    }
    {  // a dump whose name starts with "-" reaches the script as a path, not an option
        fake_program(dir / "bin3", "python3", 0);
        PathVar path((dir / "bin3").string());
        const fs::path cwd = fs::current_path();
        // The bare name "-o.bin" can be found only from the directory it lies in. The old
        // directory comes back before the ASSERT, which would otherwise leave the test at once
        // with the process inside a folder about to be deleted.
        fs::current_path(dir.path);
        write_file(dir / "-o.bin", "raw");
        const int ok = zb_prepare_disc("-o.bin", out, sizeof out, err, sizeof err);
        fs::current_path(cwd);
        ASSERT_EQ(ok, 1) << err;
        // The "./" in front keeps an argument parser from reading the name as an option while it
        // still names the same file.
        EXPECT_EQ(read_file(dir / kPreparedDiscDir / "argv.txt"), "./-o.bin\n");
    }
    EXPECT_EQ(zb_prepare_disc(nullptr, out, sizeof out, err, sizeof err), 0);
    EXPECT_EQ(zb_prepare_disc(odd.c_str(), nullptr, 0, err, sizeof err), 0);
}

// A script that does not finish is stopped at the time limit with everything
// it started.
TEST_F(Bridge, PrepareDiscIsStoppedAtItsTimeLimit) {
    write_file(dir / "tools" / "prepare_disc.py", "# stand-in\n");
    write_file(dir / "dump.bin", "raw");
    const fs::path marker = dir / "child_still_ran";
    // The limit of 1 s falls before the background child's mark at 2 s, and the script itself
    // would run for 60 s. If the script alone were stopped, its child would live on and write the
    // marker.
    write_file(dir / "bin" / "python3", "#!/bin/sh\n"
                                        "(sleep 2; : > '" + marker.string() + "') &\n"
                                        "sleep 60\n");
    ::chmod((dir / "bin" / "python3").c_str(), 0755);
    // Unlike the other fakes this one needs the system directories, because sleep is a program and
    // not a shell built-in.
    PathVar path((dir / "bin").string() + ":/usr/bin:/bin");
    // The limit belongs to the process, so the old value is kept and put back for later tests.
    const int old = zb_prepare_disc_set_time_limit(1);
    char out[512], err[200];
    EXPECT_EQ(zb_prepare_disc((dir / "dump.bin").c_str(), out, sizeof out, err, sizeof err), 0);
    zb_prepare_disc_set_time_limit(old);
    EXPECT_STREQ(err, "prepare_disc.py did not finish in time (1 s) and was stopped.");
    // The script's own child went with it: it never gets to leave its mark.
    ::sleep(3);
    EXPECT_FALSE(fs::exists(marker));
}

TEST(LauncherDevice, Normalised) {
    // White space goes from both ends, including \r, \v and \f, and letters become lower case; the
    // space inside "Xbox Pad" stays.
    const struct {
        const char* in;
        const char* want;
    } cases[] = {{"  Keyboard\t", "keyboard"}, {"\n\r\v\f ", ""}, {"", ""}, {"Xbox Pad", "xbox pad"}};
    for (const auto& c : cases) EXPECT_EQ(QuorvaneV4::normalize_launcher_device(c.in), c.want) << c.in;
}

}  // namespace
