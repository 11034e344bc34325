// The program as a user runs it: a fresh directory holding only what the
// test puts there (APPIMAGE points the executable's directory at it) and a
// separate working directory. Each failure ends with its message and status
// 1, and nothing appears where it should not.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

#include "app_fixture.h"
#include "runtime/exec/bios_backend.h"

namespace {

// The text window of the demo's executable as the guard reports it
// ("0x80010000..0x80011000"): load address and size from its PS-X EXE header.
std::string demo_text_window() {
    std::ifstream f(PSX_BINARY_DIR "/guest/demo/demo.exe", std::ios::binary);
    unsigned char h[0x20] = {};
    f.read(reinterpret_cast<char*>(h), sizeof h);
    auto le32 = [&h](int at) {
        return (unsigned)h[at] | (unsigned)h[at + 1] << 8 | (unsigned)h[at + 2] << 16 | (unsigned)h[at + 3] << 24;
    };
    char s[32];
    std::snprintf(s, sizeof s, "0x%08X..0x%08X", le32(0x18), le32(0x18) + le32(0x1C));
    return s;
}

const char* const kProgram = PSX_BINARY_DIR "/Orrinvale_Recompiled";

struct ProgramRun {
    int status = -1;
    std::string out, err;
    int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

struct Program : testing::Test {
    TempDir root;
    fs::path app, work;
    void SetUp() override {
        app = root / "app";
        work = root / "work";
        fs::create_directories(app);
        fs::create_directories(work);
    }
    // Starts the program; when stop_after is given, sends SIGTERM once
    // standard output holds that text.
    ProgramRun run(std::vector<std::string> args, const char* stop_after = nullptr,
                   const char* env = nullptr) {
        const std::string out_path = (root / "stdout.txt").string();
        if (!stop_after) return run_until(std::move(args), nullptr, env);
        return run_until(std::move(args), [&] { return read_file(out_path).find(stop_after) != std::string::npos; },
                         env);
    }
    // Starts the program; when ready is given, sends SIGTERM once it holds.
    // With closed_stdout, standard output is a pipe nobody reads any more.
    ProgramRun run_until(std::vector<std::string> args, const std::function<bool()>& ready, const char* env = nullptr,
                         bool closed_stdout = false) {
        args.insert(args.begin(), kProgram);
        const std::string out_path = (root / "stdout.txt").string();
        const std::string err_path = (root / "stderr.txt").string();
        const std::string appimage = (app / "Orrinvale.AppImage").string();
        // An earlier run's output must not be taken for this one's.
        fs::remove(out_path);
        fs::remove(err_path);
        std::fflush(stdout);
        std::fflush(stderr);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(work.c_str()) != 0) _exit(120);
            int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int pipe_fds[2];
            if (closed_stdout) {
                if (pipe(pipe_fds) != 0) _exit(122);
                close(pipe_fds[0]);
                o = pipe_fds[1];
            }
            dup2(o, 1);
            dup2(e, 2);
            setenv("APPIMAGE", appimage.c_str(), 1);
            unsetenv("PSX_HEADLESS");
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("DISPLAY");
            unsetenv("PSX_LAUNCHER_BOOT_TIMING");
            unsetenv("LNG_BOOT_TIMING");
            if (env) putenv(const_cast<char*>(env));
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(kProgram, argv.data());
            _exit(121);
        }
        ProgramRun r;
        if (ready) {
            for (int i = 0; i < 1000 && !ready(); ++i) {
                if (waitpid(pid, &r.status, WNOHANG) == pid) {
                    r.out = read_file(out_path);
                    r.err = read_file(err_path);
                    return r;
                }
                usleep(10000);
            }
            usleep(200000);
            kill(pid, SIGTERM);
        }
        waitpid(pid, &r.status, 0);
        r.out = read_file(out_path);
        r.err = read_file(err_path);
        return r;
    }
    // The executable's directory and the working directory hold only these.
    void expect_only(const std::vector<std::string>& in_app) {
        EXPECT_EQ(list_tree(app), in_app);
        // The diagnostics' last-run report is the one file of the working directory.
        EXPECT_EQ(list_tree(work), std::vector<std::string>{"psx_last_run_report.json"});
    }
    static bool has_bundled_bios() { return psx_bios_bundled() != nullptr; }
};

const char* const kNoBios = "quorvane: no BIOS selected; exiting.\n";

TEST_F(Program, MissingBiosFile) {
    ProgramRun r = run({"--headless"});
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err.rfind("quorvane: main() entered\n", 0), 0u) << r.err;
    ASSERT_GE(r.err.size(), std::strlen(kNoBios));
    EXPECT_EQ(r.err.substr(r.err.size() - std::strlen(kNoBios)), kNoBios) << r.err;
    if (has_bundled_bios())
        EXPECT_NE(r.err.find("Bundled BIOS Missing: "), std::string::npos) << r.err;
    else
        EXPECT_NE(r.err.find("Setup host \xE2\x80\x94 finish Generate & rebuild: "), std::string::npos) << r.err;
    expect_only({});
}

TEST_F(Program, WrongSizeAndWrongCrcBios) {
    const std::string wrong_crc(512 * 1024, '\x5A');
    struct Case {
        std::string bytes;
        std::string says;
    } cases[] = {
        {std::string(1000, 'x'), "(1000 bytes, CRC32 "},
        {wrong_crc, "(524288 bytes, CRC32 "},
    };
    for (const Case& c : cases) {
        write_file(app / "bios/openbios.bin", c.bytes);
        write_file(root / "mine.bin", c.bytes);
        ProgramRun r = run({"--headless", "--bios", (root / "mine.bin").string()});
        EXPECT_EQ(r.code(), 1);
        EXPECT_NE(r.err.find(kNoBios), std::string::npos) << r.err;
        // The named file is refused with its size and CRC-32; a build with
        // its own BIOS then finds that one unusable too.
        EXPECT_NE(r.err.find("BIOS Mismatch: That BIOS " + c.says), std::string::npos) << r.err;
        if (has_bundled_bios()) {
            EXPECT_NE(r.err.find("Bundled BIOS Missing: "), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.out.find("loading BIOS"), std::string::npos) << r.out;
        expect_only({"bios", "bios/openbios.bin"});
        EXPECT_EQ(read_file(app / "bios/openbios.bin"), c.bytes);
    }
}

TEST_F(Program, UnknownOptionsAreIgnored) {
    ProgramRun r = run({"--frobnicate", "-q", "--headless", "--renderer", "metal", "--debug-port", "99"});
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err.find("frobnicate"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kNoBios), std::string::npos) << r.err;
    expect_only({});
}

TEST_F(Program, MemcardDirectoryIsCreatedBesideTheExecutable) {
    ProgramRun r = run({"--headless", "--memcard-dir", "cards/p1"});
    EXPECT_NE(r.out.find("quorvane: CLI writable-state directory = " + (app / "cards/p1").string() + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::is_directory(app / "cards/p1"));
    // A path that cannot be a directory ends start-up with its own message.
    write_file(root / "file", "x");
    r = run({"--headless", "--memcard-dir", (root / "file/cards").string()});
    EXPECT_EQ(r.code(), 1);
    EXPECT_NE(r.err.find("quorvane: cannot create --memcard-dir " + (root / "file/cards").string() + ": "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(kNoBios), std::string::npos) << r.err;
}

TEST_F(Program, BootTimingMarksInOrder) {
    ProgramRun r = run({}, nullptr, "PSX_LAUNCHER_BOOT_TIMING=1");
    size_t at = 0;
    for (const char* mark : {"host:main_enter", "host:crash_handlers", "host:game_config_done",
                             "host:pre_overlay_worker"}) {
        const size_t p = r.err.find(std::string("ms  ") + mark + "\n", at);
        ASSERT_NE(p, std::string::npos) << mark << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("[boot-timing] +", p), r.err.rfind('\n', p) + 1) << r.err;
        at = p;
    }
    // Without the switch there are none.
    r = run({}, nullptr, "PSX_HEADLESS=1");
    EXPECT_EQ(r.err.find("[boot-timing]"), std::string::npos);
}

TEST_F(Program, GameConfigurationThatCannotBeLoaded) {
    write_file(work / "broken.toml", "[game\n");
    write_file(work / "bad.toml", "[game]\nname = \"G\"\nexe = \"G.EXE\"\nload_address = \"-4\"\n");
    struct Case {
        const char* game;
        std::string says;
    } cases[] = {
        {"nowhere/game.toml", "nowhere/game.toml: game config not found: " + (work / "nowhere/game.toml").string()},
        {"broken.toml", (work / "broken.toml").string() + ": TOML syntax error in " + (work / "broken.toml").string()},
        {"bad.toml", (work / "bad.toml").string() +
                         ": config field 'game.load_address': expected hex string, got '-4' (negative values are "
                         "not addresses)"},
    };
    for (const Case& c : cases) {
        ProgramRun r = run({"--headless", "--game", c.game});
        EXPECT_EQ(r.code(), 1) << c.game;
        EXPECT_NE(r.err.find("quorvane: failed to load --game " + c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("loaded game config"), std::string::npos) << r.out;
    }
    // Found beside the executable without --game, it is loaded all the same.
    fs::rename(work / "bad.toml", app / "game.toml");
    ProgramRun r = run({"--headless"});
    EXPECT_EQ(r.code(), 1);
    EXPECT_NE(r.err.find("quorvane: failed to load --game " + (app / "game.toml").string() + ": "), std::string::npos)
        << r.err;
}

// Files in the directory the program is started from are not the program's:
// a game.toml there is not loaded.
TEST_F(Program, RuntimeFilesOfTheWorkingDirectoryAreNotTaken) {
    write_file(work / "game.toml", "[game\n");
    ProgramRun r = run({"--headless"});
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err.find("failed to load --game"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("loaded game config"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(kNoBios), std::string::npos) << r.err;
    // Named on the command line, a relative path is the working directory's.
    r = run({"--headless", "--game", "game.toml"});
    EXPECT_NE(r.err.find("quorvane: failed to load --game " + (work / "game.toml").string() + ": "),
              std::string::npos)
        << r.err;
}

// Temporary files that killed writes left in the directories the program
// writes are removed at start; anything else there stays.
TEST_F(Program, StaleTemporaryFilesAreRemovedAtStart) {
    const auto old_file = [](const fs::path& p) {
        write_file(p, "partial");
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
    };
    const fs::path stale[] = {app / "settings.toml.tmpA1b2C3", app / "cards/card1.mcd.tmpZ9y8X7",
                              app / "cards/openbios/state_80010000_slot00.pst.tmpQwErTy",
                              app / "mods/state.toml.tmp000000"};
    const fs::path kept[] = {app / "settings.toml.tmp", app / "notes.tmpAbCdEfG", app / "cards/card1.mcd",
                             work / "other.tmpA1b2C3"};
    for (const fs::path& p : stale) old_file(p);
    for (const fs::path& p : kept) old_file(p);
    ProgramRun r = run({"--headless", "--memcard-dir", "cards"});
    EXPECT_NE(r.err.find(kNoBios), std::string::npos) << r.err;
    for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

#ifdef PSX_OPENBIOS_ROM_PATH
// With the project's BIOS beside the program: the disc decides.
struct ProgramWithBios : Program {
    void SetUp() override {
        Program::SetUp();
        fs::create_directories(app / "bios");
        fs::copy_file(PSX_OPENBIOS_ROM_PATH, app / "bios/openbios.bin");
    }
};

TEST_F(ProgramWithBios, UnusableDiscs) {
    fs::create_directories(root / "discs/folder.cue");
    const std::string bin = read_file(fs::path(DEMO_CUE).replace_extension(".bin"));
    ASSERT_GT(bin.size(), 2352u * 20);
    write_file(root / "discs/cut.bin", bin.substr(0, bin.size() - 1000));
    write_file(root / "discs/short.bin", bin.substr(0, 2352 * 10));
    struct Case {
        const char* disc;
        const char* says;
    } cases[] = {
        {"discs/missing.cue", "does not exist"},
        {"discs/folder.cue", "is a directory, not a disc image"},
        {"discs/cut.bin", "looks truncated"},
        {"discs/short.bin", "too short to hold a disc's volume descriptor"},
    };
    for (const Case& c : cases) {
        const std::string disc = (root / c.disc).string();
        ProgramRun r = run({"--headless", "--disc", disc});
        EXPECT_EQ(r.code(), 1) << c.disc;
        EXPECT_NE(r.err.find("Disc Image Not Found: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\n\nSelected path:\n" + disc + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("quorvane: no disc image selected; exiting.\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("loading BIOS"), std::string::npos) << r.out;
        expect_only({"bios", "bios/openbios.bin"});
    }
}

// --bios boots the image it names when the build was translated from it;
// any other image is named with the reason and the built-in BIOS boots.
TEST_F(ProgramWithBios, BiosNamedOnTheCommandLine) {
    fs::create_directories(root / "my roms");
    fs::copy_file(PSX_OPENBIOS_ROM_PATH, root / "my roms/copy of openbios.bin");
    write_file(root / "my roms/retail.bin", std::string(512 * 1024, '\x11'));
    struct Case {
        fs::path named;
        fs::path boots;
        const char* says;  // on standard error; null: nothing about the BIOS
    } cases[] = {
        {root / "my roms/copy of openbios.bin", root / "my roms/copy of openbios.bin", nullptr},
        {root / "my roms/retail.bin", app / "bios/openbios.bin", "BIOS Mismatch: That BIOS (524288 bytes, CRC32 "},
    };
    for (const Case& c : cases) {
        ProgramRun r = run({"--headless", "--bios", c.named.string()}, "quorvane runtime: executing from PC=");
        EXPECT_EQ(r.code(), 0) << r.err;
        EXPECT_NE(r.out.find("quorvane runtime: loading BIOS from " + c.boots.string() + "\n"), std::string::npos)
            << r.out;
        if (c.says) {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("BIOS"), std::string::npos) << r.err;
        }
    }
}

// A disc whose program is not the one the game layer was translated from
// boots all the same, interpreted, and says so once; the count of generated
// entries is told only for the disc they were translated from.
TEST_F(ProgramWithBios, AnotherProgramRunsInterpreted) {
    ProgramRun r = run({"--headless", "--disc", OTHER_CUE}, "quorvane runtime: executing from PC=0xBFC00000");
    EXPECT_EQ(r.code(), 0) << r.err;
    const std::string line =
        "quorvane: the disc's code differs from the translated game code; running it interpreted\n";
    const size_t at = r.out.find(line);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("text image guard"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("quorvane: game code:"), std::string::npos) << r.out;

    ProgramRun own = run({"--headless", "--disc", DEMO_CUE}, "quorvane runtime: executing from PC=0xBFC00000");
    EXPECT_EQ(own.code(), 0) << own.err;
    EXPECT_NE(own.out.find(" generated entries for 0x"), std::string::npos) << own.out;
    EXPECT_EQ(own.out.find(line), std::string::npos) << own.out;
}

// No display server answers at DISPLAY: one line says so and the game runs
// headless, with nothing but its memory cards written beside the executable.
TEST_F(ProgramWithBios, WindowThatCannotBeOpenedFallsBackToHeadless) {
    ProgramRun r = run({"--disc", DEMO_CUE}, "quorvane runtime: executing from PC=0xBFC00000", "DISPLAY=:4242");
    EXPECT_EQ(r.code(), 0) << r.err;
    const std::string line =
        "quorvane: cannot open a window (no display server answered at DISPLAY=:4242); running headless\n";
    const size_t at = r.err.find(line);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("running headless", at + line.size()), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("quorvane: headless frontend enabled\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("present cadence"), std::string::npos) << r.out;
    expect_only({"bios", "bios/openbios.bin", "card1.mcd", "card1.mcd.lock", "card2.mcd", "card2.mcd.lock"});
}

TEST_F(ProgramWithBios, NetplayIsRefusedBeforeTheGuestStarts) {
    struct Case {
        std::vector<std::string> args;
        const char* env;
        const char* says;
    } cases[] = {
        {{"--headless", "--netplay", "--disc", DEMO_CUE}, nullptr,
         "quorvane: netplay start failed (-1) \xE2\x80\x94 built without tessnet, or bind/peer invalid (slot=0 "
         "bind=0.0.0.0:7777 peer=)\n"},
        {{"--headless", "--net-bind", "", "--disc", DEMO_CUE}, nullptr,
         "quorvane: netplay refused \xE2\x80\x94 empty bind"},
        {{"--headless", "--net-slot", "1"}, nullptr,
         "quorvane: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint"},
        // The environment asks for netplay as the command line does.
        {{"--headless", "--disc", DEMO_CUE}, "PSX_NETPLAY=yes",
         "quorvane: netplay start failed (-1) \xE2\x80\x94 built without tessnet"},
    };
    for (const Case& c : cases) {
        ProgramRun r = run(c.args, nullptr, c.env);
        EXPECT_EQ(r.code(), 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("executing from PC"), std::string::npos) << r.out;
    }
}

TEST_F(ProgramWithBios, GoodBiosAndDiscReachTheGuestAndSigtermEndsTheRun) {
    ProgramRun r = run({"--headless", "--disc", DEMO_CUE}, "quorvane runtime: executing from PC=0xBFC00000");
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_NE(r.out.find("quorvane runtime: loading BIOS from " + (app / "bios/openbios.bin").string()),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("quorvane: headless frontend enabled\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("quorvane: audio:"), std::string::npos) << "a headless run opens no audio device\n" << r.out;
    EXPECT_NE(r.out.find("image=OPENBIOS\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("quorvane: text image guard armed (" + demo_text_window() + ", disc slus_900.01)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("quorvane runtime: executing from PC=0xBFC00000\n"), std::string::npos) << r.out;
    // The quit went through the normal exit: the exit handlers wrote the
    // report and name the quit.
    const std::string report = read_file(work / "psx_last_run_report.json");
    EXPECT_NE(report.find("\"exit_origin\": \"quit_signal\""), std::string::npos) << report.substr(0, 300);
    // The session made its two memory cards, with their lock files, in the
    // writable-state directory (the executable's, as nothing names another).
    expect_only({"bios", "bios/openbios.bin", "card1.mcd", "card1.mcd.lock", "card2.mcd", "card2.mcd.lock"});
    EXPECT_EQ(fs::file_size(app / "card1.mcd"), 131072u);
}

// Standard output piped into a program that has exited (`| head`): every
// line then fails to be written, and the game goes on all the same until a
// quit ends it normally.
TEST_F(ProgramWithBios, ClosedStandardOutputDoesNotEndTheGame) {
    ProgramRun r = run_until({"--headless", "--disc", DEMO_CUE},
                             [&] { return fs::exists(app / "card2.mcd.lock"); }, nullptr, true);
    EXPECT_EQ(r.code(), 0) << "status " << r.status << "\n" << r.err;
    const std::string report = read_file(work / "psx_last_run_report.json");
    EXPECT_NE(report.find("\"exit_origin\": \"quit_signal\""), std::string::npos) << report.substr(0, 300);
}

// Editors on other systems begin a cue sheet with a UTF-8 byte-order mark
// and end its lines with CR LF: the disc plays all the same.
TEST_F(ProgramWithBios, ACueSheetThatBeginsWithAByteOrderMarkPlays) {
    const std::string bin = fs::path(DEMO_CUE).replace_extension(".bin").string();
    write_file(root / "marked.cue", "\xEF\xBB\xBF" "FILE \"" + bin +
                                        "\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n");
    ProgramRun r = run({"--headless", "--disc", (root / "marked.cue").string()},
                       "quorvane runtime: executing from PC=0xBFC00000");
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_NE(r.out.find("quorvane: text image guard armed (" + demo_text_window() + ", disc slus_900.01)\n"),
              std::string::npos)
        << r.out << r.err;
}

// Game option values: written from guest RAM at exit, armed again and
// rewritten by the next run; a game without options writes nothing.
TEST_F(ProgramWithBios, GameOptionValuesSurviveARestart) {
    const std::string build = PSX_BINARY_DIR;
    write_file(app / "game.toml", "[game]\nname = \"Demo\"\nid = \"SLUS-90001\"\nexe = \"" + build +
                                      "/guest/demo/disc_root/SLUS_900.01\"\ndisc = \"" + build +
                                      "/guest/demo/demo.cue\"\n[recompiler]\nseeds = \"seeds.txt\"\n");
    // The exception vector the BIOS installs, and a byte nothing writes.
    write_file(app / "game_options.toml", "[[option]]\nname = \"vector\"\naddr = \"80000080\"\nsize = 2\n"
                                            "[[option]]\nname = \"spare\"\naddr = \"801F0000\"\nsize = 1\n");
    const fs::path values = app / "SLUS-90001.options";
    std::string first;
    for (int pass = 0; pass < 2; ++pass) {
        ProgramRun r = run({"--headless"}, "quorvane runtime: executing from PC=0xBFC00000");
        EXPECT_EQ(r.code(), 0) << r.err;
        EXPECT_NE(r.out.find("quorvane: game options persistence armed (2 field(s)) -> " + values.string() + "\n"),
                  std::string::npos)
            << r.out;
        const std::string text = read_file(values);
        EXPECT_EQ(text.rfind("# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\n"
                             "vector=",
                             0),
                  0u)
            << text;
        EXPECT_EQ(text.find("vector=0\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nspare=0\n"), std::string::npos) << text;
        if (pass == 0) first = text;
        else EXPECT_EQ(text, first);
    }
    // With the game's entry known, the save-state directory of the BIOS in
    // use and the marker of the one-time legacy move are made as well.
    expect_only({".pst_bios_isolated", "SLUS-90001.options", "bios", "bios/openbios.bin", "card1.mcd",
                 "card1.mcd.lock", "card2.mcd", "card2.mcd.lock", "game.toml", "game_options.toml", "openbios"});
}

// The demo's own game.toml names the executable, the disc and its serial:
// with it alone the program boots the demo.
TEST_F(ProgramWithBios, TheDemosGameConfigurationBootsTheDemo) {
    const std::string config = PSX_BINARY_DIR "/game.toml";
    ProgramRun r = run({"--headless", "--game", config}, "quorvane runtime: executing from PC=0xBFC00000");
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_NE(r.out.find("quorvane: loaded game config " + config + " (Orrinvale Demo, SLUS-90001)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("quorvane: text image guard armed (" + demo_text_window() + ", local EXE)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err.find("Disc Image Warning"), std::string::npos) << r.err;
    // The disc's serial names its region.
    EXPECT_NE(r.out.find("quorvane: disc region NTSC-U (serial SLUS-90001)\n"), std::string::npos) << r.out;
    // Its translation tables beside it are loaded with it.
    EXPECT_NE(r.err.find("[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s) "
                         "in " PSX_BINARY_DIR "/translations (lang=en apply=on)\n"),
              std::string::npos)
        << r.err;
    expect_only({".pst_bios_isolated", "bios", "bios/openbios.bin", "card1.mcd", "card1.mcd.lock", "card2.mcd",
                 "card2.mcd.lock", "openbios"});
}

// A translation file that cannot be used is named and skipped; the other
// tables load and the game starts.
TEST_F(ProgramWithBios, UnusableTranslationFileDoesNotStopTheGame) {
    std::string config = read_file(PSX_BINARY_DIR "/game.toml");
    const std::string build = PSX_BINARY_DIR "/";
    for (size_t at = 0; (at = config.find("\"guest/", at)) != std::string::npos; at += build.size() + 7)
        config.insert(at + 1, build);  // its relative paths name files of the build tree
    const fs::path game = root / "game";
    write_file(game / "game.toml", config);
    write_file(game / "translations/a.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"x\"\n");
    write_file(game / "translations/b.toml", "[[entry]]\nsrc_hex = \"444546\nen = \"y\"\n");  // unterminated string
    write_file(game / "translations/c.toml", "msg_sep = [{addr = 16}, 2]\n");
    ProgramRun r = run({"--headless", "--game", (game / "game.toml").string()},
                       "quorvane runtime: executing from PC=0xBFC00000");
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_NE(r.err.find("[xlate] skipped " + (game / "translations/b.toml").string() + ": TOML syntax error at line "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("[xlate] skipped " + (game / "translations/c.toml").string() +
                         ": element 2 of \"msg_sep\" (line 1) is not a table\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s) "
                         "in " + (game / "translations").string() + " (lang=en apply=on)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("failed to load"), std::string::npos) << r.err;
}
#endif

}  // namespace
