// The setup host: project discovery and apply, the recompiler tool's
// protocol (run against shell scripts standing in for the tool), the
// generate stamp, sidecars, the BIOS choice and the relaunch.
#include <sys/wait.h>

#include <ctime>

#include "codegen_test_support.h"
#include "config/user_settings.h"
#include "launcher/codegen_host_testing_cpp.h"
#include "runtime/core/hash.h"

namespace {

// The help text of a host that can rebuild into dir.
std::string rebuild_help(const std::string& dir) {
    return "Uses your legal disc with the local quorvane SDK to generate BIOS + game C, then cmake --build in " + dir +
           " and restarts.";
}

struct HostTest : ::testing::Test {
    TempDir dir;
    EnvGuard env;
    void SetUp() override { isolate_host_env(env, dir); }
};

TEST_F(HostTest, DiscoveryPrefersTheEnvironmentAndTheExecutablesTree) {
    const std::string env_root = make_project(dir / "envproj");
    const std::string exe_root = make_project(dir / "exeproj");
    write_bytes(dir / "exeproj/build-release/bin/app", "");
    env.set("APPIMAGE", dir / "exeproj/build-release/bin/app");
    env.set("ORRINVALEVESKAR_PROJECT_ROOT", env_root);
    applied_record();
    EXPECT_EQ(qvh::host().root, env_root);

    env.set("ORRINVALEVESKAR_PROJECT_ROOT", dir / "nothing-here");
    applied_record();
    EXPECT_EQ(qvh::host().root, exe_root);
}

// The source tree as a user clones and builds it: no game.toml at its top,
// the recompiler's script, and a build directory holding the program and the
// game.toml the build installed beside it. The tree is the project, and the
// installed file its game.toml, as long as the program lies inside the tree.
TEST_F(HostTest, TheSourceTreeIsFoundByItsToolAndTheGameTomlItsBuildInstalled) {
    const std::string src = dir / "src";
    write_script(src + "/quorvane/quorvane_cli.py", "exit 0\n");
    write_bytes(src + "/build/game.toml", "[game]\nname = \"T\"\n");
    write_bytes(src + "/build/Orrinvale.AppImage", "");
    env.set("APPIMAGE", src + "/build/Orrinvale.AppImage");
    VeskarLauncherCConfig r = applied_record();
    EXPECT_EQ(qvh::host().root, src);
    EXPECT_EQ(qvh::host().game_toml, src + "/build/game.toml");
    EXPECT_EQ(qvh::host().build_dir, src + "/build");
    EXPECT_NE(r.prepare_generate, nullptr);
    EXPECT_NE(r.rebuild, nullptr);
    EXPECT_EQ(r.generation_required, 1);  // nothing generated yet

    // The same tree is no project for a program that lies elsewhere.
    write_bytes(dir / "elsewhere/game.toml", "[game]\nname = \"T\"\n");
    write_bytes(dir / "elsewhere/Orrinvale.AppImage", "");
    env.set("APPIMAGE", dir / "elsewhere/Orrinvale.AppImage");
    env.set("ORRINVALEVESKAR_PROJECT_ROOT", src);
    r = applied_record();
    EXPECT_EQ(qvh::host().root, "");
    EXPECT_EQ(r.prepare_generate, nullptr);
    // With a game.toml of its own at the top, that file is the project's.
    write_bytes(src + "/game.toml", "[game]\nname = \"T\"\n");
    applied_record();
    EXPECT_EQ(qvh::host().root, src);
    EXPECT_EQ(qvh::host().game_toml, src + "/game.toml");
}

TEST_F(HostTest, AProjectPlantedAboveTheWorkingDirectoryIsNotPicked) {
    make_project(dir.path.string());
    fs::create_directories(dir / "work/deeper");
    fs::current_path(dir / "work/deeper");
    VeskarLauncherCConfig r = applied_record();
    EXPECT_EQ(qvh::host().root, "");
    EXPECT_EQ(r.prepare_generate, nullptr);
    EXPECT_EQ(r.codegen_host, 1);
    EXPECT_EQ(r.bios_selectable, 1);
    // The working directory itself is a valid place.
    fs::current_path(dir.path);
    applied_record();
    EXPECT_EQ(qvh::host().root, dir.path.string());
}

TEST_F(HostTest, WalkUpFromTheExecutableStopsAfterTenLevels) {
    const std::string root = make_project(dir / "p");
    std::string nine = root, ten = root;
    for (int i = 0; i < 9; ++i) nine += "/d";
    for (int i = 0; i < 10; ++i) ten += "/d";
    write_bytes(nine + "/app", "");
    write_bytes(ten + "/app", "");
    env.set("APPIMAGE", nine + "/app");  // the project is the tenth directory examined
    applied_record();
    EXPECT_EQ(qvh::host().root, root);
    env.set("APPIMAGE", ten + "/app");
    applied_record();
    EXPECT_EQ(qvh::host().root, "");
}

TEST_F(HostTest, HubLayoutFindsTheProjectInSrcCurrent) {
    const std::string root = make_project(dir / "hub/src/current");
    write_bytes(dir / "hub/releases/1.2/bin/app", "");
    env.set("APPIMAGE", dir / "hub/releases/1.2/bin/app");
    applied_record();
    EXPECT_EQ(qvh::host().root, root);
}

TEST_F(HostTest, SourcesMissingNeedsTheGameMarkerAndABiosBackend) {
    const std::string root = make_project(dir / "p");
    env.set("ORRINVALEVESKAR_PROJECT_ROOT", root);
    EXPECT_EQ(quorvane_codegen_host_sources_missing(g_psx_game_codegen_setup), 1);
    make_generated(root, true, false);
    EXPECT_EQ(quorvane_codegen_host_sources_missing(g_psx_game_codegen_setup), 1);
    write_bytes(root + "/quorvane/generated/SCPH1001_dispatch.c", "");
    EXPECT_EQ(quorvane_codegen_host_sources_missing(g_psx_game_codegen_setup), 0);
    env.set("ORRINVALEVESKAR_PROJECT_ROOT", dir / "none");
    EXPECT_EQ(quorvane_codegen_host_sources_missing(g_psx_game_codegen_setup), 0);
    const char* const no_target[QUORVANE_SETUP_SLOTS] = {};
    EXPECT_EQ(quorvane_codegen_host_sources_missing(no_target), 0);
}

TEST_F(HostTest, DiscListOfGameToml) {
    const std::string root = dir.path.string();
    struct Case {
        const char* toml;
        std::vector<std::string> discs;
    } cases[] = {
        {"[game]\ndiscs = [\"a.cue\", \"/abs/b.cue\"]\n", {root + "/a.cue", "/abs/b.cue"}},
        {"[game]\ndiscs = [\"only.cue\"]\n", {}},
        {"[game] # the game\n  discs\t= [\n  \"one.cue\", # first\n  \"two.cue\"\n]\n", {root + "/one.cue",
                                                                                        root + "/two.cue"}},
        {"[game.discs]\ndiscs = [\"a.cue\", \"b.cue\"]\n", {}},
        {"[other]\ndiscs = [\"a.cue\", \"b.cue\"]\n[game]\nname = \"x\"\n", {}},
        {"[game]\ndiscs = [\"a.cue\", \"open\n\"b.cue\", \"c.cue\"]\n", {root + "/a.cue", root + "/b.cue",
                                                                       root + "/c.cue"}},
        {"[game]\ndiscs = [\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\"]\n",
         {root + "/1", root + "/2", root + "/3", root + "/4", root + "/5", root + "/6", root + "/7", root + "/8"}},
    };
    for (const Case& c : cases) {
        write_bytes(dir / "game.toml", c.toml);
        EXPECT_EQ(qvh::read_disc_list(dir / "game.toml", root), c.discs) << c.toml;
    }
}

TEST_F(HostTest, ApplyFillsBuildModeAndTheRoster) {
    const std::string root = make_project(dir / "p", "exit 0\n", "[game]\ndiscs = [\"d1.cue\", \"d2.cue\"]\n");
    make_generated(root, true, true);
    fs::create_directories(root + "/build-release");
    env.set("ORRINVALEVESKAR_PROJECT_ROOT", root);
    VeskarLauncherCConfig r = applied_record();
    EXPECT_STREQ(r.setup_action_label, "Generate & rebuild\xE2\x80\xA6");
    EXPECT_EQ(r.setup_action_help, rebuild_help("build-release/"));
    EXPECT_EQ(r.rebuild, &host_rebuild_game);
    EXPECT_EQ(r.ensure_toolchain, &host_ensure_toolchain_with_progress);
    EXPECT_EQ(r.offer_toolchain_step, 1);
    EXPECT_EQ(r.setup_required, 0);
    EXPECT_EQ(r.generation_required, 0);
    ASSERT_EQ(r.disc_count, 2);
    EXPECT_EQ(r.disc_roster[1].number, 2);
    EXPECT_EQ(r.disc_roster[1].label, nullptr);
    EXPECT_EQ(std::string(r.disc_roster[1].default_path), root + "/d2.cue");
    EXPECT_EQ(qvh::host().exe_path, root + "/build-release/Orrinvale_Recompiled");

    // The name file of the target names another executable.
    write_bytes(root + "/build-release/quorvane_exe_name-psx-runtime.txt", "Other_Name \t\r\nsecond\n");
    applied_record();
    EXPECT_EQ(qvh::host().exe_path, root + "/build-release/Other_Name");

    // Forced setup with complete sources: the flags are set and the help
    // text stays; "0" does not force.
    env.set("ORRINVALEVESKAR_FORCE_SETUP", "1");
    r = applied_record();
    EXPECT_EQ(r.setup_required, 1);
    EXPECT_EQ(r.generation_required, 1);
    EXPECT_EQ(r.setup_action_help, rebuild_help("build-release/"));
    env.set("ORRINVALEVESKAR_FORCE_SETUP", "0");
    EXPECT_EQ(applied_record().setup_required, 0);
}

// The help text names the build directory that apply resolved, below the
// project root as the README's build makes it or wherever the environment
// puts it, and the restart that follows the build.
TEST_F(HostTest, HelpTextNamesTheResolvedBuildDirectory) {
    const std::string root = make_project(dir / "p");
    make_generated(root, true, true);
    env.set("ORRINVALEVESKAR_PROJECT_ROOT", root);
    const struct {
        const char* what;
        std::string made, from_env, shown;
    } cases[] = {
        {"make's build directory", root + "/build", "", "build/"},
        {"environment, below the root", root + "/out/rel", root + "/out/rel/", "out/rel/"},
        {"environment, elsewhere", dir / "elsewhere", dir / "elsewhere", (dir / "elsewhere") + "/"},
        {"none yet: the fallback", "", "", "build-release/"},
        {"a name like the mark is not expanded again", root + "/{build_dir}", root + "/{build_dir}", "{build_dir}/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root + "/build");
        if (!c.made.empty()) fs::create_directories(c.made);
        if (c.from_env.empty())
            env.unset("ORRINVALEVESKAR_BUILD_DIR");
        else
            env.set("ORRINVALEVESKAR_BUILD_DIR", c.from_env);
        const VeskarLauncherCConfig r = applied_record();
        ASSERT_NE(r.rebuild, nullptr);
        ASSERT_NE(r.setup_action_help, nullptr);
        EXPECT_EQ(r.setup_action_help, rebuild_help(c.shown));
        EXPECT_EQ(std::string(r.setup_action_help).find("forward"), std::string::npos);
    }
}

// A program built in a build tree of any name (make's BUILD=mybuild) is the
// program of that tree when the CMakeCache.txt beside it was configured from
// the project's sources: the rebuild builds that tree, though build/ is
// there too, and the help text says so. A cache of other sources, or none,
// leaves the usual names; the environment comes first still.
TEST_F(HostTest, AProgramInABuildTreeOfTheProjectRebuildsThatTree) {
    const std::string src = dir / "src";
    write_script(src + "/quorvane/quorvane_cli.py", "exit 0\n");
    for (const char* tree : {"/build", "/mybuild"}) {
        write_bytes(src + tree + "/game.toml", "[game]\nname = \"T\"\n");
        write_bytes(src + tree + "/Orrinvale_Recompiled", "");
    }
    env.set("APPIMAGE", src + "/mybuild/Orrinvale_Recompiled");
    const struct {
        const char* what;
        std::string cache, from_env, build;
    } cases[] = {
        {"configured from the project", "CMAKE_HOME_DIRECTORY:INTERNAL=" + src + "\r\n", "", src + "/mybuild"},
        {"the project through another path", "CMAKE_HOME_DIRECTORY:INTERNAL=" + src + "/quorvane/..\n", "",
         src + "/mybuild"},
        {"configured from other sources", "CMAKE_HOME_DIRECTORY:INTERNAL=" + (dir / "other") + "\n", "",
         src + "/build"},
        {"another entry of a longer name", "CMAKE_HOME_DIRECTORY_OLD:INTERNAL=" + src + "\n", "", src + "/build"},
        {"no cache", "", "", src + "/build"},
        {"the environment first", "CMAKE_HOME_DIRECTORY:INTERNAL=" + src + "\n", src + "/build", src + "/build"},
    };
    fs::create_directories(dir / "other");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(src + "/mybuild/CMakeCache.txt");
        if (!c.cache.empty())
            write_bytes(src + "/mybuild/CMakeCache.txt", "# This is the CMakeCache file.\n" + c.cache + "X:BOOL=ON\n");
        if (c.from_env.empty())
            env.unset("ORRINVALEVESKAR_BUILD_DIR");
        else
            env.set("ORRINVALEVESKAR_BUILD_DIR", c.from_env);
        const VeskarLauncherCConfig r = applied_record();
        EXPECT_EQ(qvh::host().root, src);
        EXPECT_EQ(qvh::host().build_dir, c.build);
        EXPECT_EQ(qvh::host().exe_path, c.build + "/Orrinvale_Recompiled");
        EXPECT_EQ(qvh::host().game_toml, c.build + "/game.toml");
        ASSERT_NE(r.setup_action_help, nullptr);
        EXPECT_EQ(r.setup_action_help, rebuild_help(qvh::base_name(c.build) + "/"));
    }
}

TEST_F(HostTest, ApplyWithoutAUsableBuildDirectoryIsManualMode) {
    const std::string root = make_project(dir / "p");
    env.set("ORRINVALEVESKAR_PROJECT_ROOT", root);
    env.set("ORRINVALEVESKAR_BUILD_DIR", std::string(1200, 'b'));
    VeskarLauncherCConfig r = applied_record();
    EXPECT_STREQ(r.setup_action_label, "Generate sources\xE2\x80\xA6");
    EXPECT_EQ(r.setup_action_help, "Uses your legal disc with the local quorvane SDK to generate BIOS + game C. "
                                   "Rebuild into " + std::string(1200, 'b') + "/, then start the program built there.");
    EXPECT_STREQ(r.sources_ready_text, "Sources generated. Rebuild manually, then relaunch.");
    EXPECT_EQ(r.rebuild, nullptr);
    EXPECT_EQ(r.offer_toolchain_step, 0);
    EXPECT_EQ(r.setup_required, 1);  // sources are missing
}

TEST_F(HostTest, LoopBreakerNoteWithinSixHoursOfAGenerate) {
    const std::string root = make_project(dir / "p");
    make_generated(root, false, true);
    env.set("ORRINVALEVESKAR_PROJECT_ROOT", root);
    fs::create_directories(root + "/generated");
    write_bytes(root + "/generated/ABCD_123.45_dispatch.c", "");
    const long long now = (long long)std::time(nullptr);
    write_bytes(root + "/.quorvane_last_generate", std::to_string(now - 21600) + "\n");
    VeskarLauncherCConfig r = applied_record();
    ASSERT_NE(r.setup_action_help, nullptr);
    const std::string note = r.setup_action_help;
    EXPECT_NE(note.find("cannot find generated/QRVX_517.29_dispatch.c. generated/ contains: "
                        "ABCD_123.45_dispatch.c."),
              std::string::npos)
        << note;

    write_bytes(root + "/.quorvane_last_generate", std::to_string(now - 21601) + "\n");
    r = applied_record();
    EXPECT_EQ(r.setup_action_help, rebuild_help("build-release/"));

    // Complete sources clear the stamp.
    write_bytes(root + "/.quorvane_last_generate", std::to_string(now) + "\n");
    make_generated(root, true, true);
    applied_record();
    EXPECT_FALSE(exists(root + "/.quorvane_last_generate"));
}

// ---- the tool's output -------------------------------------------------------

struct ToolRun {
    int ok;
    std::string error;
    ProgressLog log;
};

ToolRun run_tool(const TempDir& dir, const std::string& body) {
    write_script(dir / "tool.sh", body);
    ToolRun r;
    char err[512] = "";
    r.ok = qvh::run_cli_posix({dir / "tool.sh"}, ProgressLog::record, &r.log, err, sizeof err, "quorvane test");
    r.error = err;
    return r;
}

TEST_F(HostTest, ProgressLinesBecomeCallbacks) {
    ToolRun r = run_tool(dir,
                         "echo '{\"event\":\"phase\",\"phase\":\"compile\",\"pct\":0.5}'\n"
                         "echo '{\"event\":\"phase\",\"phase\":\"link\",\"message\":\"Linking\",\"pct\":0.75}'\n"
                         "echo '{\"event\": \"phase\", \"phase\": \"spaced\", \"pct\": 0.25}'\n"
                         "echo '{\"event\":\"phase\"}'\n"
                         "echo '{\"event\":\"log\",\"message\":\"say \\\"hi\\\"\"}'\n"
                         "echo '{\"event\":\"log\",\"message\":\"\"}'\n"
                         "echo '{\"event\":\"other\",\"message\":\"ignored\"}'\n"
                         "exit 0\n");
    EXPECT_EQ(r.ok, 1);
    const std::vector<std::pair<std::string, float>> want{
        {"compile", 0.5f}, {"Linking", 0.75f}, {"spaced", 0.25f}, {"<null>", -1.0f}, {"say \"hi\"", -1.0f}};
    EXPECT_EQ(r.log.calls, want);
}

TEST_F(HostTest, ExitStatusesAndTheRememberedError) {
    struct Case {
        const char* body;
        int ok;
        const char* error;
    } cases[] = {
        {"echo 'Error: bad thing'\necho 'later line'\nexit 2\n", 0, "quorvane test failed (exit 2): Error: bad thing"},
        {"echo 'ERROR alone'\nexit 2\n", 0, "quorvane test failed (exit 2): ERROR alone"},
        {"echo 'fine'\necho '{\"event\":\"error\",\"message\":\"the disc is odd\"}'\necho 'done'\nexit 1\n", 0,
         "quorvane test failed (exit 1): the disc is odd"},
        {"echo 'Error everywhere'\nexit 3\n", 0, "Disc verification failed (wrong dump)."},
        {"exit 4\n", 0, "quorvane test failed (exit 4)."},
        {"kill -9 $$\n", 0, "quorvane test failed (exit 1)."},
        {"echo 'Traceback (most recent call last):'\nexit 0\n", 1, ""},
    };
    for (const Case& c : cases) {
        const ToolRun r = run_tool(dir, c.body);
        EXPECT_EQ(r.ok, c.ok) << c.body;
        EXPECT_EQ(r.error, c.error) << c.body;
    }
    char err[128] = "";
    EXPECT_EQ(qvh::run_cli_posix({dir / "missing-tool"}, nullptr, nullptr, err, sizeof err, "quorvane x"), 0);
    EXPECT_EQ(std::string(err).rfind("Failed to spawn quorvane x: ", 0), 0u) << err;
}

TEST_F(HostTest, ResultLineNamesTheToolchainOnlyWhenItExists) {
    fs::create_directories(dir / "tc/bin");
    ToolRun r = run_tool(dir, "echo '{\"event\":\"result\",\"toolchain_bin\":\"" + (dir / "missing/bin") + "\"}'\n");
    EXPECT_EQ(qvh::host().cli_toolchain_bin, "");
    r = run_tool(dir, "echo '{\"event\":\"result\",\"toolchain_bin\":\"" + (dir / "tc/bin") + "\"}'\n");
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(qvh::host().cli_toolchain_bin, dir / "tc/bin");
    EXPECT_EQ(qvh::env_get("QUORVANE_TOOLCHAIN_DIR"), dir / "tc");
    // Exported to children only.
    EXPECT_EQ(getenv("QUORVANE_TOOLCHAIN_DIR"), nullptr);
    r = run_tool(dir, "[ \"$QUORVANE_TOOLCHAIN_DIR\" = \"" + (dir / "tc") + "\" ]\n");
    EXPECT_EQ(r.ok, 1) << r.error;
}

// ---- generate and rebuild through a stand-in tool -------------------------------

TEST_F(HostTest, GenerateRunsTheToolWithItsArgumentsAndRecordsTheChoice) {
    const std::string root = make_project(dir / "p", "printf '%s\\n' \"$@\" > \"" + (dir / "args.txt") + "\"\n");
    env.set("ORRINVALEVESKAR_PROJECT_ROOT", root);
    env.set("BRINMOOR_PYTHON", "/bin/sh");  // runs the script stand-in
    applied_record();
    write_bytes(dir / "disc one.cue", "");
    char out[512] = "", err[512] = "";
    ProgressLog log;
    ASSERT_EQ(host_prepare_generate((dir / "disc one.cue").c_str(), out, sizeof out, err, sizeof err,
                                    ProgressLog::record, &log),
              1)
        << err;
    EXPECT_EQ(std::string(out), dir / "disc one.cue");
    EXPECT_EQ(read_bytes(dir / "args.txt"),
              "generate\n--project-root\n" + root + "\n--config\n" + root + "/game.toml\n--disc\n" +
                  (dir / "disc one.cue") + "\n--gen-marker\nQRVX_517.29_dispatch.c\n--json-progress\n");
    EXPECT_EQ(log.calls.back(), std::make_pair(std::string("Generate complete"), 1.0f));
    EXPECT_TRUE(exists(root + "/.quorvane_last_generate"));
    EXPECT_EQ(read_bytes(root + "/disc.cfg"), (dir / "disc one.cue") + "\n");

    // A track file chosen (as start-up and the launcher hand discs around):
    // the tool is given the cue sheet that owns it.
    write_bytes(dir / "two/track 1.bin", std::string(2352 * 20, '\0'));
    write_bytes(dir / "two/game.cue", "FILE \"track 1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(host_prepare_generate((dir / "two/track 1.bin").c_str(), out, sizeof out, err, sizeof err, nullptr,
                                    nullptr),
              1)
        << err;
    EXPECT_EQ(std::string(out), dir / "two/game.cue");
    EXPECT_NE(read_bytes(dir / "args.txt").find("--disc\n" + (dir / "two/game.cue") + "\n"), std::string::npos);

    // A staged BIOS that is gone stops Generate; an empty disc too.
    qvh::host().staged_bios = dir / "gone.bin";
    EXPECT_EQ(host_prepare_generate((dir / "disc one.cue").c_str(), out, sizeof out, err, sizeof err, nullptr,
                                    nullptr),
              0);
    EXPECT_EQ(std::string(err), "Staged BIOS not found: " + (dir / "gone.bin"));
    EXPECT_EQ(host_prepare_generate("", out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "No disc selected.");
}

TEST_F(HostTest, RebuildNeedsAProjectAndReportsAMissingBinary) {
    char out[512] = "", err[512] = "";
    qvh::host_reset_for_apply();
    EXPECT_EQ(host_rebuild_game(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "CMake build environment is not available.");
    EXPECT_EQ(host_prepare_generate("x.cue", out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Local codegen tools are not available.");

    const std::string root = make_project(dir / "p");
    env.set("ORRINVALEVESKAR_PROJECT_ROOT", root);
    applied_record();
    EXPECT_EQ(host_pgo_optimize(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Generated game C is missing \xE2\x80\x94 finish Generate & rebuild in the setup wizard first.");
    make_generated(root, true, true);
    EXPECT_EQ(host_pgo_optimize((dir / "none.cue").c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Select a playable disc image before optimizing FMV.");
}

// The rebuild is given the game.toml of the tree it builds, the file the
// rebuilt program reads. A tree that holds no build yet gets a copy of the
// running tree's, with the disc Generate recorded in it; a tree that has one
// keeps it, and Generate is given that file too. A project's own game.toml
// at its top (relative paths of its own) is not copied.
TEST_F(HostTest, RebuildIsGivenTheGameTomlOfTheTreeItBuilds) {
    const std::string src = dir / "src", fresh = dir / "fresh";
    write_script(src + "/quorvane/quorvane_cli.py",
                 "printf '%s\\n' \"$@\" > \"" + (dir / "args.txt") + "\"\n: > \"" + fresh +
                     "/Orrinvale_Recompiled\"\n");
    const std::string running = "[game]\nname = \"T\"\ndisc = \"/discs/generated.cue\"\n";
    write_bytes(src + "/build/game.toml", running);
    write_bytes(src + "/build/Orrinvale_Recompiled", "");
    env.set("APPIMAGE", src + "/build/Orrinvale_Recompiled");
    for (const std::string tool : {"cmake", "clang", "ld.lld"}) write_script(dir / ("pack/bin/" + tool), "exit 0\n");
    env.set("BRINMOOR_TOOLCHAIN_DIR", dir / "pack");
    env.set("BRINMOOR_TOOLCHAIN_MIN_VERSION", "0");
    env.set("BRINMOOR_PYTHON", "/bin/sh");
    fs::create_directories(fresh);
    env.set("ORRINVALEVESKAR_BUILD_DIR", fresh);
    const VeskarLauncherCConfig r = applied_record();
    EXPECT_EQ(qvh::host().game_toml, src + "/build/game.toml");
    EXPECT_EQ(r.setup_action_help, rebuild_help(fresh + "/"));

    char out[512] = "", err[512] = "";
    ASSERT_EQ(host_rebuild_game(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr), 1) << err;
    EXPECT_EQ(std::string(out), fresh + "/Orrinvale_Recompiled");
    const std::string args = read_bytes(dir / "args.txt");
    EXPECT_NE(args.find("--config\n" + fresh + "/game.toml\n--build-dir\n" + fresh + "\n"), std::string::npos)
        << args;
    EXPECT_EQ(read_bytes(fresh + "/game.toml"), running);

    // The tree has a game.toml now: Generate and the rebuild use it, and it
    // is not written over.
    write_bytes(src + "/build/game.toml", "[game]\nname = \"Changed\"\n");
    applied_record();
    EXPECT_EQ(qvh::host().game_toml, fresh + "/game.toml");
    ASSERT_EQ(host_rebuild_game(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr), 1) << err;
    EXPECT_EQ(read_bytes(fresh + "/game.toml"), running);

    // The project's own game.toml stays where it is.
    write_bytes(src + "/game.toml", "[game]\nname = \"Own\"\n");
    fs::remove_all(fresh);
    fs::create_directories(fresh);
    applied_record();
    EXPECT_EQ(qvh::host().game_toml, src + "/game.toml");
    ASSERT_EQ(host_rebuild_game(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr), 1) << err;
    EXPECT_NE(read_bytes(dir / "args.txt").find("--config\n" + fresh + "/game.toml\n"), std::string::npos);
    EXPECT_FALSE(exists(fresh + "/game.toml"));
}

// ---- sidecars, BIOS choice, relaunch ----------------------------------------------

struct SidecarTest : HostTest {
    std::string root;
    void SetUp() override {
        HostTest::SetUp();
        root = make_project(dir / "p");
        fs::create_directories(root + "/build-release");
        env.set("ORRINVALEVESKAR_PROJECT_ROOT", root);
        applied_record();
        qvh::host().staged_bios.clear();
        qvh::host().bios_explicit = false;
    }
};

TEST_F(SidecarTest, ChoicesAreWrittenInEveryPlaceAndAnEmptyBiosDeletesThem) {
    write_bytes(dir / "scph.bin", "bios");
    host_persist_setup(nullptr, "/discs/game.cue", (dir / "scph.bin").c_str());
    for (const std::string& d : {root, dir.path.string(), root + "/build-release"}) {
        EXPECT_EQ(read_bytes(d + "/bios.cfg"), (dir / "scph.bin") + "\n") << d;
        EXPECT_EQ(read_bytes(d + "/disc.cfg"), "/discs/game.cue\n") << d;
    }
    EXPECT_TRUE(qvh::host().bios_explicit);
    host_persist_setup(nullptr, nullptr, "");
    EXPECT_FALSE(exists(root + "/bios.cfg"));
    EXPECT_FALSE(exists(dir / "bios.cfg"));
    EXPECT_TRUE(exists(root + "/disc.cfg"));
    // No temporary files are left beside them.
    for (const auto& e : fs::directory_iterator(root)) EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);
}

TEST_F(SidecarTest, DiscSetKeepsEmptyEntriesInPlace) {
    const char* set[] = {"/d/one.cue", "", "/d/three.cue"};
    host_persist_setup_discs(nullptr, set, 3, nullptr);
    EXPECT_EQ(read_bytes(root + "/disc.cfg"), "/d/one.cue\n\n/d/three.cue\n");
    EXPECT_EQ(qvh::host().staged_count, 3);
    const char* empty[] = {"", ""};
    host_persist_setup_discs(nullptr, empty, 2, nullptr);
    EXPECT_EQ(read_bytes(root + "/disc.cfg"), "/d/one.cue\n\n/d/three.cue\n");  // not written
    EXPECT_EQ(qvh::host().staged_count, 0);
}

TEST_F(SidecarTest, RetailBiosIsAdoptedOnlyWithTheRightSizeAndCrc) {
    std::string image(524288, '\0');
    image[100] = 'X';
    const u32 crc = crc32_compute(image.data(), image.size());
    codegen_host_set_retail_crc_for_test(crc);
    std::string found;

    write_bytes(dir / "system/SCPH1001.BIN", image + "!");  // 524,289 bytes
    EXPECT_EQ(qvh::resolve_bios_arg(&found), 0);
    write_bytes(dir / "bios/scph1001.bin", std::string(524288, 'Y'));  // another checksum
    EXPECT_EQ(qvh::resolve_bios_arg(&found), 0);
    write_bytes(dir / "firmware/SCPH-1001.BIN", image);  // one level above the project root
    ASSERT_EQ(qvh::resolve_bios_arg(&found), 1);
    EXPECT_EQ(found, fs::canonical(dir / "firmware/SCPH-1001.BIN").string());
    EXPECT_EQ(read_bytes(root + "/bios.cfg"), found + "\n");

    // A bios.cfg naming a file that is gone blocks discovery.
    write_bytes(root + "/bios.cfg", "/gone/bios.bin\n");
    fs::remove(dir / "bios.cfg");
    fs::remove(root + "/build-release/bios.cfg");
    qvh::host().staged_bios.clear();
    EXPECT_EQ(qvh::resolve_bios_arg(&found), 0);
    EXPECT_EQ(found, "");
    // A relative path in bios.cfg is tried against the project root.
    write_bytes(root + "/rel/b.bin", "b");
    write_bytes(root + "/bios.cfg", "rel/b.bin\n");
    ASSERT_EQ(qvh::resolve_bios_arg(&found), 1);
    EXPECT_EQ(found, fs::canonical(root + "/rel/b.bin").string());
    codegen_host_set_retail_crc_for_test(0);
}

// Runs the relaunch in a child process, its standard error going to
// err_file when one is named; the dummy executable writes its arguments and
// working directory.
int relaunch_in_child(const char* disc, const std::string& err_file = "") {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!err_file.empty()) freopen(err_file.c_str(), "w", stderr);
        quorvane_codegen_host_relaunch_or_exit(disc);
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// settings.toml as the last PLAY wrote it beside the program: its disc and
// BIOS, and settings of its own.
const std::string kPlayedSettings =
    "# quorvane user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n\n"
    "[video]\nwindow_width      = 960\n\n[audio]\nfrequency = 48000\n\n"
    "[bios]\npath = \"/old/bios.bin\"\n\n"
    "[disc]\npath = \"/discs/old.bin\"\n\n"
    "[memcard]\ncard1   = \"/cards/one.mcd\"\n";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_F(SidecarTest, RelaunchWritesSidecarsAndExecsTheRebuiltProgram) {
    const std::string exe = root + "/build-release/Orrinvale_Recompiled";
    write_script(exe, "printf '%s\\n' \"$0\" \"$@\" \"$(pwd)\" > \"" + (dir / "ran.txt") + "\"\n");
    write_bytes(root + "/build-release/settings.toml", kPlayedSettings);
    host_persist_setup(nullptr, nullptr, "");  // the user chose no BIOS file
    for (const std::string& d : {root, dir.path.string(), root + "/build-release"})
        write_bytes(d + "/bios.cfg", "/old/bios.bin\n");

    launcher_set_relaunch_exe_for_test(exe.c_str());
    EXPECT_EQ(relaunch_in_child("/discs/new.cue"), 0);
    EXPECT_EQ(read_bytes(dir / "ran.txt"), exe + "\n--launcher\n" + root + "\n");
    EXPECT_EQ(read_bytes(root + "/build-release/disc.cfg"), "/discs/new.cue\n");
    EXPECT_EQ(read_bytes(dir / "disc.cfg"), "/discs/new.cue\n");
    for (const std::string& d : {root, dir.path.string(), root + "/build-release"})
        EXPECT_FALSE(exists(d + "/bios.cfg")) << d;
    // settings.toml's paths beat the sidecars: it names the new disc and no
    // BIOS any more, and keeps everything else.
    EXPECT_EQ(read_bytes(root + "/build-release/settings.toml"),
              replaced(replaced(kPlayedSettings, "[bios]\npath = \"/old/bios.bin\"\n\n", ""), "/discs/old.bin",
                       "/discs/new.cue"));

    launcher_set_relaunch_exe_for_test(nullptr);
    EXPECT_EQ(relaunch_in_child("/discs/new.cue"), 1);
    launcher_set_relaunch_exe_for_test((dir / "not-there").c_str());
    qvh::host().exe_path = dir / "not-there";
    EXPECT_EQ(relaunch_in_child(nullptr), 1);
    launcher_set_relaunch_exe_for_test(nullptr);
}

// A BIOS the wizard staged is recorded in settings.toml with the disc; a
// BIOS the relaunch finds nothing for stays as it was.
TEST_F(SidecarTest, RelaunchRecordsTheStagedBiosInTheSettings) {
    const std::string exe = root + "/build-release/Orrinvale_Recompiled";
    write_script(exe, "exit 0\n");
    const std::string settings = root + "/build-release/settings.toml";
    write_bytes(settings, kPlayedSettings);
    write_bytes(dir / "discs/new.cue", "FILE \"new.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    write_bytes(dir / "discs/new.bin", std::string(2352, '\0'));
    launcher_set_relaunch_exe_for_test(exe.c_str());

    EXPECT_EQ(relaunch_in_child((dir / "discs/new.cue").c_str()), 0);
    const std::string with_new_disc = replaced(kPlayedSettings, "/discs/old.bin", dir / "discs/new.bin");
    EXPECT_EQ(read_bytes(settings), with_new_disc) << "the disc is recorded as it is launched: the cue's .bin";

    write_bytes(dir / "bios/scph.bin", "bios");
    host_persist_setup(nullptr, nullptr, (dir / "bios/scph.bin").c_str());
    EXPECT_EQ(relaunch_in_child((dir / "discs/new.cue").c_str()), 0);
    EXPECT_EQ(read_bytes(settings),
              replaced(with_new_disc, "/old/bios.bin", fs::canonical(dir / "bios/scph.bin").string()));
    launcher_set_relaunch_exe_for_test(nullptr);
}

// For a game of several discs [disc] selected follows the relaunch disc,
// found in the game's list by its file stem; a disc not in the list leaves
// no selection, so that start-up goes by the path.
TEST_F(SidecarTest, RelaunchSelectsTheListedDiscOfAMultiDiscGame) {
    make_project(root, "exit 0\n", "[game]\nname = \"T\"\ndiscs = [\"d/one.cue\", \"d/two.cue\"]\n");
    applied_record();
    ASSERT_EQ(qvh::host().discs.size(), 2u);
    const std::string exe = root + "/build-release/Orrinvale_Recompiled";
    write_script(exe, "exit 0\n");
    const std::string settings = root + "/build-release/settings.toml";
    write_bytes(settings, "[disc]\npath = \"/d/one.cue\"\nselected = 1\n");
    launcher_set_relaunch_exe_for_test(exe.c_str());

    EXPECT_EQ(relaunch_in_child("/copies/TWO.cue"), 0);
    QuorvaneV4::UserSettings us = QuorvaneV4::load_user_settings(settings);
    EXPECT_EQ(us.disc_path, fs::path("/copies/TWO.cue"));
    EXPECT_TRUE(us.has_disc_selected);
    EXPECT_EQ(us.disc_selected, 2);

    EXPECT_EQ(relaunch_in_child("/copies/three.cue"), 0);
    us = QuorvaneV4::load_user_settings(settings);
    EXPECT_EQ(us.disc_path, fs::path("/copies/three.cue"));
    EXPECT_FALSE(us.has_disc_selected);
    launcher_set_relaunch_exe_for_test(nullptr);
}

// A settings.toml that cannot be read, or cannot be written, is named in one
// line on standard error; the relaunch goes on (disc.cfg names the disc).
TEST_F(SidecarTest, ASettingsFileTheRelaunchCannotUpdateIsReported) {
    const std::string exe = root + "/build-release/Orrinvale_Recompiled";
    write_script(exe, "exit 0\n");
    launcher_set_relaunch_exe_for_test(exe.c_str());
    const std::string unreadable = root + "/build-release/settings.toml";
    fs::create_directories(unreadable);  // a directory in its place
    const std::string unwritable = dir / "file/settings.toml";
    write_bytes(dir / "file", "");  // the target's directory is a file
    const std::string broken = dir / "broken/settings.toml";
    fs::create_directories(dir / "broken");
    write_bytes(broken, "[video\n");
    struct Case {
        std::string exe_path, message;
    } cases[] = {
        {exe, "quorvane-codegen: the settings file " + unreadable + " cannot be read; it stays as it is\n"},
        {dir / "file/Orrinvale_Recompiled",
         "quorvane-codegen: could not write the settings file " + unwritable + ": cannot write: Not a directory\n"},
        {dir / "broken/Orrinvale_Recompiled",
         "quorvane-codegen: the settings file " + broken + " has a TOML syntax error; it stays as it is\n"},
    };
    for (const Case& c : cases) {
        qvh::host().exe_path = c.exe_path;
        EXPECT_EQ(relaunch_in_child("/discs/new.cue", dir / "err.txt"), 0) << c.message;
        const std::string err = read_bytes(dir / "err.txt");
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("quorvane-codegen: relaunching " + exe), std::string::npos) << err;
    }
    EXPECT_TRUE(fs::is_directory(unreadable));
    EXPECT_EQ(read_bytes(broken), "[video\n");
    launcher_set_relaunch_exe_for_test(nullptr);
}

}  // namespace
