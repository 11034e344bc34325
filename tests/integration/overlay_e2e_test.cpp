// Runtime code overlays end to end on our overlay program: a first run under
// the interpreter captures the overlays it loads from its disc (the second
// overlay replaces the first at the same address, and the first comes back),
// the overlay compile command builds libraries from the captures into the
// overlay cache, and a second run loads them lazily, only where the code in
// RAM matches, and runs them natively.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bios_boot.h"
#include "config/config_loader.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_host.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_testing_cpp.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/call_entry.h"

namespace fs = std::filesystem;

namespace {

const std::string kToolchain = OVERLAY_TOOLCHAIN;

struct Exe {
    uint32_t pc0 = 0, t_addr = 0, t_size = 0;
};

Exe read_exe(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> h(0x800);
    in.read(h.data(), (std::streamsize)h.size());
    auto word = [&](size_t off) {
        uint32_t v;
        std::memcpy(&v, h.data() + off, 4);
        return v;
    };
    return Exe{word(0x10), word(0x18), word(0x1C)};
}

int run(const std::vector<std::string>& argv, std::string& out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        std::vector<char*> a;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OverlayEndToEnd : public ::testing::TestWithParam<const char*> {
protected:
    std::string work;
    std::string toml, cache, captures;
    std::string game_id = "OVLT-00001";
    uint32_t hash = 0;
    Exe exe;
    bool diff = false;

    void SetUp() override {
        char tmpl[] = "/tmp/psx_overlay_e2e_XXXXXX";
        work = mkdtemp(tmpl);
        toml = work + "/game.toml";
        std::ofstream(work + "/seeds.txt") << "";
        std::ofstream(toml) << "[game]\nname = \"Overlay test\"\nid = \"" << game_id << "\"\nexe = \""
                            << OVERLAY_EXE << "\"\n[recompiler]\nseeds = \"" << work << "/seeds.txt\"\n";
        cache = work + "/cache";
        captures = work + "/captures/overlay_captures.json";
        fs::create_directories(work + "/captures");
        hash = QuorvaneV4::overlay_codegen_config_hash(QuorvaneV4::load_game_config(toml));
        exe = read_exe(OVERLAY_EXE);
        overlay_capture_reset_for_test();
    }
    void TearDown() override {
        overlay_loader_reset_for_test();
        std::error_code ec;
        if (!getenv("PSX_KEEP_TEST_DIR")) fs::remove_all(work, ec);
    }

    // One boot of the overlay disc with the loader over the cache and,
    // when asked, capture into the capture file.
    BiosBootRun boot(bool capture, std::function<void(BiosBootRun&)> on_vblank = {}) {
        BiosBootRun r;
        r.on_vblank = on_vblank;
        r.setup = [&, capture] {
            psx_overlay_attach();
            g_overlay_region_floor = (exe.t_addr + exe.t_size + 0xFFFu) & 0x1FF000u;
            fntrace_set_game_range(exe.pc0, exe.t_size);
            overlay_loader_reset_for_test();
            overlay_capture_set_path(captures.c_str());
            overlay_capture_set_enabled(capture);
            overlay_autocapture_set_enabled(capture);
            overlay_loader_init(cache.c_str(), game_id.c_str(), hash);
            overlay_loader_set_diff_mode(diff);
        };
        bios_boot(OPENBIOS_ROM, OVERLAY_DISC, 900, r);
        return r;
    }
};

TEST_P(OverlayEndToEnd, CaptureCompileAndRunNatively) {
    const std::string compiler = GetParam();
    // Run 1: everything interpreted; the overlays' code is captured.
    // Autocapture ticks at every vblank as the frame loop does; the code
    // provider of this build declines every request.
    std::vector<std::string> gates;
    BiosBootRun first = boot(true, [&](BiosBootRun&) {
        ++s_frame_count;
        overlay_autocapture_tick();
        const std::string gate = overlay_autocapture_gate_name();
        if (gates.empty() || gates.back() != gate) gates.push_back(gate);
    });
    ASSERT_TRUE(first.exited) << first.text;
    EXPECT_NE(first.text.find("ok phase2"), std::string::npos) << first.text;
    ASSERT_EQ(first.status, 0) << first.text;
    EXPECT_NE(overlay_capture_write_json(), 0u);
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_autocapture_set_enabled(0);
    // Held back until the first CD-ROM DMA after the game started; samples
    // at most every 120 frames or 2 s; a sample under pressure captures, and
    // the digest of the written capture stays pending with the provider.
    std::string seen;
    for (const std::string& gate : gates) seen += gate + " ";
    ASSERT_FALSE(gates.empty());
    EXPECT_EQ(gates.front(), "disabled") << seen;
    // (a tick while the writer still runs reports its job: "write-retry").
    EXPECT_NE(seen.find(" none "), std::string::npos) << seen;
    // Whether a sample falls under pressure depends on the host's speed
    // (the interval is 120 frames or 2 s); a capture that was written leaves
    // its digest pending, which holds every further capture back.
    // On a slow host the run can end at the very tick that joins the writer.
    const size_t join = seen.find("write-join");
    if (join != std::string::npos) {
        EXPECT_EQ(seen.find("write-join", join + 1), std::string::npos) << seen;
        if (gates.back() != "write-join") {
            EXPECT_EQ(seen.find("write-join provider-pending"), join) << seen;
            EXPECT_EQ(gates.back(), "provider-pending") << seen;
        }
    }
    u64 native = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &native, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
    EXPECT_EQ(native, 0u);
    ASSERT_TRUE(fs::exists(captures));
    size_t content = 0;
    for (const auto& e : fs::directory_iterator(captures + ".d")) {
        // Content-addressed: the name is the digest of the bytes.
        const std::string name = e.path().filename().string();
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        u64 h = 0x14650FB0739D0383ull;
        for (unsigned char c : bytes) h = (h ^ c) * 0x100000001B3ull;
        char want[32];
        snprintf(want, sizeof want, "%016llX.json", (unsigned long long)h);
        EXPECT_EQ(name, want);
        ++content;
    }
    EXPECT_GE(content, 3u) << "both overlays preserved at their replacement, an autocapture and the final capture";

    // The compile command as the overlay worker builds it (the generated code
    // here is continuation-passing).
    std::string out;
    std::vector<std::string> argv = {kToolchain + "/python/python.exe", kToolchain + "/compile_overlays.py",
                                     "--captures", captures, "--game-toml", toml, "--recompiler",
                                     kToolchain + "/quorvane-game.exe", "--runtime-include",
                                     kToolchain + "/include", "--out-dir", cache, "--cps", "--compiler", compiler};
    if (compiler == "tcc") argv.insert(argv.end(), {"--tcc", "tcc"});
    const int rc = run(argv, out);
    ASSERT_EQ(rc, 0) << out;
    char dir[1024];
    overlay_cache_dir(cache.c_str(), game_id.c_str(), compiler.c_str(), hash, dir, sizeof dir);
    int libs = 0, overlay_libs = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".so") continue;
        ++libs;
        EXPECT_TRUE(fs::exists(e.path().parent_path() / (e.path().stem().string() + ".ranges"))) << name;
        u32 region = 0;
        ASSERT_EQ(psx_overlay_cache_name_parse(name.c_str(), &region, nullptr), 1) << name;
        overlay_libs += region == 0x100000u;
    }
    EXPECT_GE(overlay_libs, 2) << out << "\none library for each overlay at the overlay address";

    // Run 2: the libraries are loaded as their code shows up in RAM.
    BiosBootRun second = boot(false);
    ASSERT_TRUE(second.exited) << second.text;
    ASSERT_EQ(second.status, 0) << second.text << "\n" << overlay_loader_last_msg();
    u32 loads = 0, invalidations = 0, revalidations = 0;
    u64 disp_native = 0;
    overlay_loader_get_counters(&loads, &invalidations, nullptr, &disp_native, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, &revalidations);
    EXPECT_GT(disp_native, 0u) << overlay_loader_last_msg();
    EXPECT_GE(loads, 2u) << "the second overlay needs a library of its own";
    EXPECT_GE(invalidations, 1u) << "the first overlay's code was replaced under its candidate";
    EXPECT_GE(revalidations, 1u) << "and came back in phase 3";

    // Run 3: diff mode runs each library against a replay of the
    // interpreter's run of the same call. The interpreted results stand (the
    // program checks them); the replays see the same loads and stores and end
    // in the same registers; a library that passes 32 times runs natively.
    diff = true;
    BiosBootRun third = boot(false);
    ASSERT_TRUE(third.exited) << third.text;
    ASSERT_EQ(third.status, 0) << third.text;
    u64 shadow = 0, divergences = 0;
    overlay_loader_get_shadow_summary(&shadow, &divergences, nullptr);
    std::vector<char> dump(1 << 16);
    overlay_loader_dump_shadow(dump.data(), (int)dump.size());
    const std::string records = dump.data();
    EXPECT_GE(shadow, 32u + divergences) << records;
    for (size_t at = records.find("\"kind\":"); at != std::string::npos; at = records.find("\"kind\":", at + 1)) {
        const int kind = std::atoi(records.c_str() + at + 7);
        EXPECT_TRUE(kind == 8 || kind == 9 || kind == 15) << "only timing may differ: " << records;
    }
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &disp_native, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
    EXPECT_GT(disp_native, 0u) << records;
}

// Both compiler tiers build libraries the loader accepts.
INSTANTIATE_TEST_SUITE_P(Tiers, OverlayEndToEnd, ::testing::Values("gcc", "tcc"));

}  // namespace
