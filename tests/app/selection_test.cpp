// Which BIOS and which disc a session starts with, and what stops start-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "../support/fifo_guard.h"
#include "app/runtime_paths_cpp.h"
#include "app/startup_defaults_cpp.h"
#include "app/startup_cpp.h"
#include "app_fixture.h"

namespace {

struct Selection : testing::Test {
    TempDir dir;
    std::string rom = spinning_rom();
    std::string exe;
    void SetUp() override {
        unsetenv("APPIMAGE");
        exe = (dir / "app/prog").string();
        fs::create_directories(dir / "app");
    }
    void TearDown() override { psx_bios_activate(&OpenBIOS_psx_bios_backend); }

    fs::path bios(const StartupValues& v, const BiosFacts& f, std::string* err) {
        testing::internal::CaptureStderr();
        fs::path p = select_session_bios(v, exe.c_str(), f);
        *err = testing::internal::GetCapturedStderr();
        return p;
    }
    DiscSelection disc(const StartupValues& v, bool has_config, const std::string& configured,
                       std::string* err) {
        testing::internal::CaptureStderr();
        DiscSelection s = select_session_disc(v, exe.c_str(), has_config, configured, "");
        *err = testing::internal::GetCapturedStderr();
        return s;
    }
    std::string good_iso() {
        std::string img(20 * 2048, '\0');
        img[16 * 2048] = 1;
        std::memcpy(&img[16 * 2048 + 1], "CD001", 5);
        img[16 * 2048 + 6] = 1;
        img[16 * 2048 + 158] = 18;
        img[16 * 2048 + 165] = 18;
        return img;
    }
};

// A build that ships its own BIOS: a BIOS named on the command line is
// booted when it is that image, and otherwise named with the reason before
// the built-in image takes its place; bios.cfg is not consulted.
TEST_F(Selection, NamedBiosInABuildThatShipsItsOwn) {
    FixtureRegistry reg(rom, "OPENBIOS", true);
    BiosFacts facts{reg.list, 1, true};
    write_file(dir / "app/bios/openbios.bin", rom);
    write_file(dir / "mine/copy.bin", rom);
    write_file(dir / "other.bin", "x");
    write_cached_path(exe.c_str(), "bios.cfg", dir / "other.bin");
    const fs::path builtin = dir / "app/bios/openbios.bin";
    struct Case {
        std::string named;  // empty: no --bios
        fs::path chosen;
        std::string says;   // start of standard error
    } cases[] = {
        {"", builtin, ""},
        {(dir / "mine/copy.bin").string(), dir / "mine/copy.bin", ""},
        {(dir / "other.bin").string(), builtin, "BIOS Mismatch: That BIOS (1 bytes, CRC32 "},
        {(dir / "gone.bin").string(), builtin, "quorvane: BIOS file not found: " + (dir / "gone.bin").string() + "\n"},
    };
    for (const Case& c : cases) {
        StartupValues v;
        if (!c.named.empty()) {
            v.bios_path = c.named;
            v.bios_path_given = v.bios_from_cli = true;
        }
        std::string err;
        psx_bios_activate(&OpenBIOS_psx_bios_backend);
        EXPECT_EQ(bios(v, facts, &err), c.chosen) << c.named;
        EXPECT_EQ(err.substr(0, c.says.size()), c.says) << c.named;
        if (c.says.empty()) {
            EXPECT_EQ(err, "") << c.named;
        }
        EXPECT_EQ(err.find("Bundled BIOS Missing"), std::string::npos) << err;
        EXPECT_EQ(psx_bios_active, &reg.backend) << c.named;
    }
}

TEST_F(Selection, MissingOrWrongBuiltInBiosStops) {
    FixtureRegistry reg(rom, "OPENBIOS", true);
    BiosFacts facts{reg.list, 1, true};
    StartupValues v;
    std::string err;
    EXPECT_EQ(bios(v, facts, &err), fs::path());
    EXPECT_EQ(err.rfind("Bundled BIOS Missing: This build ships its own BIOS (OPENBIOS)", 0), 0u) << err;
    EXPECT_NE(err.find("Expected next to the executable:\nbios/openbios.bin\n"), std::string::npos);
    std::string wrong = rom;
    wrong[7] = 9;
    write_file(dir / "app/bios/openbios.bin", wrong);
    EXPECT_EQ(bios(v, facts, &err), fs::path());
    EXPECT_EQ(err.rfind("Bundled BIOS Missing: ", 0), 0u) << err;
}

TEST_F(Selection, RetailBiosFromCommandLineOrSidecar) {
    FixtureRegistry reg(rom, "SCPH1001", false);
    BiosFacts facts{reg.list, 1, true};
    write_file(dir / "roms/SCPH1001.BIN", rom);
    std::string err;
    // From the sidecar when the command line names none.
    write_cached_path(exe.c_str(), "bios.cfg", dir / "roms/SCPH1001.BIN");
    StartupValues v;
    EXPECT_EQ(bios(v, facts, &err), dir / "roms/SCPH1001.BIN");
    EXPECT_EQ(err, "");
    // A sidecar naming a file that is gone: the user is asked on the command line.
    write_cached_path(exe.c_str(), "bios.cfg", dir / "roms/gone.bin");
    EXPECT_EQ(bios(v, facts, &err), fs::path());
    EXPECT_NE(err.find("Quorvane \xE2\x80\x94 PlayStation BIOS needed: "), std::string::npos) << err;
    EXPECT_NE(err.find("SCPH1001 (512 KB)"), std::string::npos);
    EXPECT_NE(err.find("--bios <path>"), std::string::npos);
    // A command-line BIOS that fails validation is not replaced by the sidecar.
    write_cached_path(exe.c_str(), "bios.cfg", dir / "roms/SCPH1001.BIN");
    write_file(dir / "bad.bin", "short");
    v.bios_path = (dir / "bad.bin").string();
    v.bios_path_given = v.bios_from_cli = true;
    EXPECT_EQ(bios(v, facts, &err), fs::path());
    EXPECT_EQ(err.rfind("BIOS Mismatch: That BIOS (5 bytes", 0), 0u) << err;
}

TEST_F(Selection, NoBiosCodeLinkedAtAll) {
    PsxBiosImage empty{};
    PsxBiosBackend none{};
    none.image = &empty;
    const PsxBiosBackend* list[1] = {&none};
    BiosFacts facts{list, 1, true};
    StartupValues v;
    std::string err;
    EXPECT_EQ(bios(v, facts, &err), fs::path());
    EXPECT_EQ(err.rfind("Setup host \xE2\x80\x94 finish Generate & rebuild: ", 0), 0u) << err;
}

TEST_F(Selection, DiscSources) {
    write_file(dir / "d/game.iso", good_iso());
    std::string err;
    StartupValues v;
    // No disc anywhere and no configuration: empty drive, nothing printed.
    DiscSelection s = disc(v, false, "", &err);
    EXPECT_FALSE(s.stop);
    EXPECT_TRUE(s.chosen.empty());
    EXPECT_EQ(err, "");
    // The command line's disc.
    v.disc_cli = (dir / "d/game.iso").string();
    v.has_disc_cli = true;
    s = disc(v, false, "", &err);
    EXPECT_FALSE(s.stop);
    EXPECT_EQ(s.chosen, dir / "d/game.iso");
    // A configured disc, then disc.cfg when the configured one is missing.
    StartupValues none;
    s = disc(none, true, (dir / "d/game.iso").string(), &err);
    EXPECT_EQ(s.chosen, dir / "d/game.iso");
    write_cached_path(exe.c_str(), "disc.cfg", dir / "d/game.iso");
    s = disc(none, true, (dir / "d/gone.iso").string(), &err);
    EXPECT_EQ(s.chosen, dir / "d/game.iso");
    EXPECT_FALSE(s.stop);
}

TEST_F(Selection, UnusableCommandLineDiscStopsEvenWithAGoodSidecar) {
    write_file(dir / "d/game.iso", good_iso());
    write_cached_path(exe.c_str(), "disc.cfg", dir / "d/game.iso");
    StartupValues v;
    v.disc_cli = (dir / "d/missing.cue").string();
    v.has_disc_cli = true;
    for (bool has_config : {true, false}) {
        std::string err;
        DiscSelection s = disc(v, has_config, "", &err);
        EXPECT_TRUE(s.stop);
        EXPECT_TRUE(s.chosen.empty());
        EXPECT_EQ(err.rfind("Disc Image Not Found: ", 0), 0u) << err;
        EXPECT_NE(err.find("quorvane: no disc image selected; exiting.\n"), std::string::npos) << err;
    }
}

TEST_F(Selection, ConfigurationWithoutAnyDiscAsksAndStops) {
    StartupValues v;
    std::string err;
    DiscSelection s = disc(v, true, "", &err);
    EXPECT_TRUE(s.stop);
    EXPECT_NE(err.find("Quorvane \xE2\x80\x94 game disc image needed: Step 2 of 2"), std::string::npos) << err;
    EXPECT_NE(err.find("--disc <path>"), std::string::npos);
    EXPECT_NE(err.find("quorvane: no disc image selected; exiting.\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(BrokenSettings, FileIsMovedAsideBesideOlderCopies) {
    TempDir dir;
    write_file(dir / "settings.toml.bad", "oldest");
    write_file(dir / "settings.toml.bad.1", "older");
    for (const char* copy : {"settings.toml.bad.2", "settings.toml.bad.3"}) {
        write_file(dir / "settings.toml", std::string("[video\n# ") + copy + "\n");
        testing::internal::CaptureStderr();
        handle_broken_settings(dir / "settings.toml");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fs::exists(dir / "settings.toml"));
        EXPECT_EQ(read_file(dir / copy), std::string("[video\n# ") + copy + "\n");
        EXPECT_EQ(err.rfind("Settings file ignored: settings.toml has a TOML syntax error", 0), 0u) << err;
        EXPECT_NE(err.find("The broken file was preserved as:\n" + (dir / copy).string()), std::string::npos) << err;
    }
    EXPECT_EQ(read_file(dir / "settings.toml.bad"), "oldest");
    EXPECT_EQ(read_file(dir / "settings.toml.bad.1"), "older");
}

TEST(BrokenSettings, FileThatCannotBeMovedIsNamedWhereItIs) {
    TempDir dir;
    write_file(dir / "settings.toml", "[video\n");
    // Every name it could go to is taken.
    write_file(dir / "settings.toml.bad", "x");
    for (int n = 1; n < 100; ++n) write_file(dir / ("settings.toml.bad." + std::to_string(n)), "x");
    testing::internal::CaptureStderr();
    handle_broken_settings(dir / "settings.toml");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(dir / "settings.toml"), "[video\n");
    EXPECT_NE(err.find("The broken file was left at:\n" + (dir / "settings.toml").string()), std::string::npos)
        << err;
}

// A settings.toml that cannot be read at all is named by its read error
// alone and stays where it is (it may be good text); the session runs on
// the defaults. A regular file with a syntax error is still moved aside.
TEST(BrokenSettings, UnreadableFileStaysInPlace) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> in_place;
    } cases[] = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         [](const fs::path& p) { return fs::is_fifo(p); }},
        {"directory", [](const fs::path& p) { fs::create_directory(p); },
         [](const fs::path& p) { return fs::is_directory(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path path = dir / "settings.toml";
        c.make(path);
        QuorvaneV4::UserSettings s;
        std::string err;
        ASSERT_TRUE(finishes_despite_fifo(path, [&] {
            testing::internal::CaptureStderr();
            s = load_session_settings(path);
            err = testing::internal::GetCapturedStderr();
        }));
        // One line: the file and why it cannot be read.
        EXPECT_EQ(err.rfind("quorvane: " + path.string() + ": cannot read: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(c.in_place(path));
        EXPECT_FALSE(fs::exists(dir / "settings.toml.bad"));
        EXPECT_TRUE(s.unreadable);
        EXPECT_FALSE(s.has_renderer || s.has_bios_path || s.has_disc_path);
        EXPECT_EQ(s.window_width, 1280);
    }

    TempDir dir;
    const fs::path path = dir / "settings.toml";
    write_file(path, "[video\n");
    testing::internal::CaptureStderr();
    const QuorvaneV4::UserSettings s = load_session_settings(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(s.unreadable);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(read_file(dir / "settings.toml.bad"), "[video\n");
    EXPECT_EQ(err.rfind("quorvane: ", 0), 0u) << err;
    EXPECT_NE(err.find(path.string()), std::string::npos) << err;
    EXPECT_NE(err.find("Settings file ignored: settings.toml has a TOML syntax error"), std::string::npos) << err;
}

}  // namespace

namespace {

// The default controller map drives each of the 16 pad buttons from exactly
// one row, in the console's bit order; the left-stick rows fall back to the
// d-pad and no row has a host input before input.ini is read.
TEST(StartupDefaults, ControllerMap) {
    uint32_t seen = 0;
    for (const PsxButtonMap& row : controller_map) {
        EXPECT_TRUE(row.sources.empty()) << row.key;
        if (!row.mask) continue;
        EXPECT_EQ(seen & row.mask, 0u) << row.key;
        seen |= row.mask;
    }
    EXPECT_EQ(seen, 0xFFFFu);
    EXPECT_STREQ(controller_map[0].key, "up");
    EXPECT_EQ(controller_map[14].mask, 0x0008u);  // start
    EXPECT_EQ(controller_map[18].dpad_fallback, controller_map[2].mask);  // ls_left -> left
    EXPECT_EQ(controller_map[22].dpad_fallback, 0u);
    EXPECT_EQ(s_picker_game_name, "Quorvane");
}

}  // namespace
