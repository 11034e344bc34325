// "Generate & rebuild" end to end through the setup host's operations: a
// toolchain pack (wrapper scripts over the machine's cmake, clang, ld.lld
// and python3) installed from a zip, the recompiler generating the demo
// disc's game layer, and a rebuild in the project's existing build tree.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "launcher/codegen_host_cpp.h"
#include "launcher/quorvane_codegen_host.h"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& p, const std::string& text, bool executable = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (executable) chmod(p.c_str(), 0755);
}

std::string on_path(const char* name) { return qvh::find_program(name); }

struct Progress {
    std::vector<std::string> texts;
    static void record(void* user, const char* text, float) {
        if (text) static_cast<Progress*>(user)->texts.push_back(text);
    }
};

struct E2E : ::testing::Test {
    fs::path tmp, old_cwd;
    std::map<std::string, std::optional<std::string>> saved_env;

    void set_env(const char* name, const char* value) {
        if (!saved_env.count(name)) {
            const char* v = getenv(name);
            saved_env[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    void SetUp() override {
        char tmpl[] = "/tmp/psx_codegen_e2e_XXXXXX";
        tmp = mkdtemp(tmpl);
        old_cwd = fs::current_path();
        fs::current_path(tmp);
    }
    void TearDown() override {
        for (const auto& [k, v] : saved_env) {
            if (v)
                setenv(k.c_str(), v->c_str(), 1);
            else
                unsetenv(k.c_str());
        }
        fs::current_path(old_cwd);
        std::error_code ec;
        fs::remove_all(tmp, ec);
    }

    // The project: game.toml for the demo disc, the recompiler, the BIOS
    // image it translates, and a CMake project whose program links this
    // build's libraries and BIOS layer around the generated game layer.
    fs::path make_project() {
        const fs::path root = tmp / "proj";
        write_file(root / "game.toml", "[game]\nname = \"Orrinvale Demo\"\nexe = \"SLUS_900.01\"\n"
                                       "[recompiler]\nseeds = \"" DEMO_SEEDS "\"\nstrict = true\n"
                                       "discovery = \"whole-image\"\n");
        fs::create_directories(root / "quorvane/qv");
        fs::copy_file(PSX_SOURCE_DIR "/quorvane/quorvane_cli.py", root / "quorvane/quorvane_cli.py");
        for (const auto& e : fs::directory_iterator(PSX_SOURCE_DIR "/quorvane/qv"))
            if (e.path().extension() == ".py") fs::copy_file(e.path(), root / "quorvane/qv" / e.path().filename());
        fs::create_directories(root / "bios");
        fs::create_symlink(OPENBIOS_DIR "/openbios.bin", root / "bios/openbios.bin");
        fs::create_symlink(OPENBIOS_DIR "/openbios_layout.json", root / "bios/openbios_layout.json");
        write_file(root / "CMakeLists.txt",
                   "cmake_minimum_required(VERSION 3.25)\n"
                   "project(CodegenFixture C CXX)\n"
                   "set(CMAKE_CXX_STANDARD 20)\n"
                   "include(\"" FIXTURE_LINK_FILE "\")\n"
                   "file(GLOB game_layer CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/generated/*.c)\n"
                   "set_source_files_properties(${game_layer} PROPERTIES COMPILE_OPTIONS \"-O1;-g0;-w\")\n"
                   "add_executable(psx-runtime ${PSX_FIXTURE_SOURCE_DIR}/app/main.cpp ${game_layer}\n"
                   "               ${PSX_FIXTURE_BIOS_OBJECTS})\n"
                   "set_target_properties(psx-runtime PROPERTIES OUTPUT_NAME Orrinvale_Recompiled)\n"
                   "target_include_directories(psx-runtime PRIVATE ${PSX_FIXTURE_SOURCE_DIR})\n"
                   "target_link_libraries(psx-runtime PRIVATE ${PSX_FIXTURE_LINK})\n");
        return root;
    }

    // A pack one directory deep in a zip of mode-0 install.
    fs::path make_pack_zip() {
        const fs::path pack = tmp / "src/cmake-clang-v1";
        write_file(pack / "bin/cmake", "#!/bin/sh\nexec \"" + on_path("cmake") + "\" \"$@\"\n", true);
        write_file(pack / "bin/clang", "#!/bin/sh\nexec \"" + on_path("clang") + "\" \"$@\"\n", true);
        write_file(pack / "bin/ld.lld", "#!/bin/sh\nexec \"" + on_path("ld.lld") + "\" \"$@\"\n", true);
        write_file(pack / "python/bin/python3", "#!/bin/sh\nexec \"" + on_path("python3") + "\" \"$@\"\n", true);
        write_file(pack / "brinmoor-toolchain.json", "{\"version\": \"1.0.14\"}\n");
        const fs::path zip = tmp / "cmake-clang-v1-linux-x64.zip";
        const std::string cmd = "cd '" + (tmp / "src").string() + "' && python3 -c \"import os, zipfile\n"
                                "with zipfile.ZipFile('" + zip.string() + "', 'w') as z:\n"
                                "    for b, _, fs in os.walk('cmake-clang-v1'):\n"
                                "        for f in fs:\n"
                                "            p = os.path.join(b, f)\n"
                                "            i = zipfile.ZipInfo(p)\n"
                                "            i.external_attr = (os.stat(p).st_mode & 0xFFFF) << 16\n"
                                "            z.writestr(i, open(p, 'rb').read())\n\"";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return zip;
    }
};

TEST_F(E2E, GenerateAndRebuildThroughTheHost) {
    const fs::path root = make_project();
    const fs::path zip = make_pack_zip();
    const fs::path build = root / "build-release";
    for (const char* v : {"ORRINVALEVESKAR_BUILD_DIR", "ORRINVALEVESKAR_FORCE_SETUP", "APPIMAGE", "XDG_DATA_HOME",
                          "BRINMOOR_DATA_HOME", "BRINMOOR_TOOLCHAIN_DIR", "QUORVANE_TOOLCHAIN_DIR", "TOOLCHAIN_DIR",
                          "ZEV_TOOLCHAIN_DIR", "BRINMOOR_PYTHON", "PYTHON", "CMAKE", "BRINMOOR_TOOLCHAIN_MIN_VERSION"})
        set_env(v, nullptr);
    set_env("ORRINVALEVESKAR_PROJECT_ROOT", root.c_str());
    set_env("BRINMOOR_TOOLCHAIN_CACHE", (tmp / "cache/brinmoor").c_str());
    set_env("HOME", (tmp / "home").c_str());
    set_env("PYTHONDONTWRITEBYTECODE", "1");

    // The project's existing build tree.
    const std::string configure = "cmake -S '" + root.string() + "' -B '" + build.string() +
                                  "' -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > '" + (tmp / "configure.log").string() +
                                  "' 2>&1 && cmake --build '" + build.string() + "' >> '" +
                                  (tmp / "configure.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(configure.c_str()), 0) << std::ifstream(tmp / "configure.log").rdbuf();
    fs::path main_o;
    for (const auto& e : fs::recursive_directory_iterator(build / "CMakeFiles/psx-runtime.dir"))
        if (e.path().filename() == "main.cpp.o") main_o = e.path();
    ASSERT_FALSE(main_o.empty());
    const auto main_time = fs::last_write_time(main_o);

    VeskarLauncherCConfig r{};
    psx_game_codegen_setup_apply(&r);
    ASSERT_NE(r.prepare_generate, nullptr);
    ASSERT_NE(r.rebuild, nullptr);
    EXPECT_EQ(r.setup_required, 1);  // no generated sources yet

    char out[512] = "", err[512] = "";
    Progress progress;
    ASSERT_EQ(r.ensure_toolchain(0, zip.c_str(), err, sizeof err, Progress::record, &progress), 1) << err;
    EXPECT_EQ(r.toolchain_ready(), 1);

    ASSERT_EQ(r.prepare_generate(DEMO_DISC, out, sizeof out, err, sizeof err, Progress::record, &progress), 1) << err;
    EXPECT_STREQ(out, DEMO_DISC);
    EXPECT_TRUE(fs::is_regular_file(root / "generated/QRVX_517.29_dispatch.c"));
    EXPECT_TRUE(fs::is_regular_file(root / "quorvane/generated/OpenBIOS_dispatch.c"));
    EXPECT_EQ(quorvane_codegen_host_sources_missing(g_psx_game_codegen_setup), 0);

    ASSERT_EQ(r.rebuild(DEMO_DISC, out, sizeof out, err, sizeof err, Progress::record, &progress), 1) << err;
    EXPECT_EQ(std::string(out), (build / "Orrinvale_Recompiled").string());
    EXPECT_EQ(access(out, X_OK), 0);
    EXPECT_EQ(fs::last_write_time(main_o), main_time);  // only the game layer compiled
    EXPECT_EQ(progress.texts.back(), "Build complete");
    // The tool built with the pack and said so on its result line.
    EXPECT_EQ(fs::canonical(qvh::host().cli_toolchain_bin), fs::canonical(tmp / "cache/brinmoor/1.0.14/bin"));

    EXPECT_EQ(r.prepare_generate(WRONG_DISC, out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Disc verification failed (wrong dump).");
}

}  // namespace
