// The back-end choice, the host library layer's directory listing and paths,
// and the autocompile module's probe, status and code provider.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "overlay/autocompile.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_host.h"
#include "overlay/overlay_testing_cpp.h"
#include "overlay_fixture.h"

namespace {

// Holds one environment variable at a value for a scope. The destructor unsets the variable and
// does not bring back a value it had before. Only the name's pointer is kept, so the string must
// outlive the guard, as a literal does.
struct EnvGuard {
    const char* name;
    explicit EnvGuard(const char* n, const char* value) : name(n) {
        // Null removes the variable, while an empty string sets it to empty; the table below has
        // rows for both.
        if (value) setenv(n, value, 1);
        else unsetenv(n);
    }
    ~EnvGuard() { unsetenv(name); }
};

// Each row gives the wanted name, whether gcc is there, the override and the expected back-end. An
// unknown wanted name counts as auto: "clang" with gcc present gives GCC. A known override wins
// over the wanted name and is itself resolved against the toolchain: "gcc" overridden by "auto"
// without gcc gives TCC.
TEST(OverlayBackend, Resolution) {
    struct Case {
        const char* wanted;
        int gcc;
        const char* env;
        u32 want;
    } cases[] = {
        {"gcc", 0, nullptr, OVERLAY_BACKEND_GCC},  // a gcc choice stands without a toolchain
        {"auto", 0, nullptr, OVERLAY_BACKEND_TCC},
        {"auto", 1, nullptr, OVERLAY_BACKEND_GCC},
        {nullptr, 1, nullptr, OVERLAY_BACKEND_GCC},
        {"", 0, nullptr, OVERLAY_BACKEND_TCC},
        {"tcc", 1, nullptr, OVERLAY_BACKEND_TCC},
        {"auto-no-gcc", 1, nullptr, OVERLAY_BACKEND_TCC},
        {"clang", 1, nullptr, OVERLAY_BACKEND_GCC},
        {"gcc", 1, "auto-no-gcc", OVERLAY_BACKEND_TCC},
        {"tcc", 0, "gcc", OVERLAY_BACKEND_GCC},
        {"gcc", 0, "auto", OVERLAY_BACKEND_TCC},
        {"tcc", 1, "clang", OVERLAY_BACKEND_TCC},  // an unknown override is ignored
        {"tcc", 1, "", OVERLAY_BACKEND_TCC},
    };
    for (const Case& c : cases) {
        // Built inside the loop so that a row's override is gone before the next row sets its own.
        EnvGuard env("PSX_OVERLAY_BACKEND", c.env);
        EXPECT_EQ(overlay_backend_resolve(c.wanted, c.gcc), c.want)
            << (c.wanted ? c.wanted : "(null)") << " gcc=" << c.gcc << " env=" << (c.env ? c.env : "-");
        // Resolving also records the result, so this is read after the call above and must follow
        // it from row to row.
        EXPECT_EQ(overlay_backend_active(), c.want);
    }
    EXPECT_STREQ(overlay_backend_name(1), "gcc");
    EXPECT_STREQ(overlay_backend_name(2), "auto");
    EXPECT_STREQ(overlay_backend_name(3), "tcc");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    // A number without a name of its own reads as "auto".
    EXPECT_STREQ(overlay_backend_name(9), "auto");
}

// Scan callback: ctx is the caller's vector of strings. Returning 0 lets the scan go on, and the
// region is written in decimal.
int collect(const OverlayDirEntry* e, void* ctx) {
    static_cast<std::vector<std::string>*>(ctx)->push_back(std::string(e->name) + "@" + std::to_string(e->region));
    return 0;
}

// Library files count, also through a link; a directory with a library name,
// other names and a dangling link do not.
TEST(OverlayHostLayer, ListsLibraryFiles) {
    TempDir t;
    write_file(t.path + "/00001000_00000002.so", "x");
    write_file(t.path + "/target.bin", "x");
    symlink((t.path + "/target.bin").c_str(), (t.path + "/00002000_00000003.so").c_str());
    symlink((t.path + "/missing").c_str(), (t.path + "/00003000_00000003.so").c_str());
    std::filesystem::create_directories(t.path + "/00004000_00000004.so");
    write_file(t.path + "/notes.txt", "x");
    std::vector<std::string> seen;
    EXPECT_EQ(psx_overlay_posix_scan_cache_dir(t.path.c_str(), collect, &seen), 2);
    // Directory order is unspecified, so the names are sorted before they are compared by
    // position.
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 2u);
    // The region is the hexadecimal number before the underscore: 00001000 is 4096. In the next
    // check the link is listed under its own name, not that of target.bin.
    EXPECT_EQ(seen[0], "00001000_00000002.so@4096");
    EXPECT_EQ(seen[1], "00002000_00000003.so@8192");
    // A missing directory counts as an empty one, and with nothing to report the null callback is
    // not needed.
    EXPECT_EQ(psx_overlay_posix_scan_cache_dir((t.path + "/none").c_str(), nullptr, nullptr), 0);
}

TEST(OverlayHostLayer, PathsAndLibraries) {
    TempDir t;
    char out[4096];
    EXPECT_EQ(overlay_path_canonicalize((t.path + "/missing").c_str(), out, sizeof out), 0);
    EXPECT_EQ(overlay_path_canonicalize("", out, sizeof out), 0);
    EXPECT_EQ(overlay_path_canonicalize(t.path.c_str(), out, 1), 0);
    EXPECT_EQ(overlay_path_canonicalize(t.path.c_str(), out, 4), 0);  // does not fit
    // An assertion, because the next line reads out, which is meaningful only after a success.
    ASSERT_EQ(overlay_path_canonicalize((t.path + "/./").c_str(), out, sizeof out), 1);
    // Compared with the canonical form and not with t.path, since the temporary directory may
    // itself be reached through a link.
    EXPECT_EQ(std::string(out), std::filesystem::canonical(t.path).string());

    // Starts empty, so any text found after the failed open was written by that call.
    char err[256] = "";
    EXPECT_EQ(psx_overlay_posix_library_open((t.path + "/none.so").c_str(), err, sizeof err), nullptr);
    EXPECT_NE(std::string(err), "");
    EXPECT_EQ(psx_overlay_posix_library_close(nullptr), 0);
    EXPECT_EQ(psx_overlay_posix_library_symbol(nullptr, "x"), nullptr);

    const std::string so = t.path + "/lib.so";
    ASSERT_EQ(build_library(so, "void func_80012340(void* c) { (void)c; }\n"), "");
    void* h = psx_overlay_posix_library_open(so.c_str(), err, sizeof err);
    ASSERT_NE(h, nullptr);
    // An entry is looked up by guest address through the exported name: 0x80012340 finds
    // func_80012340, while an address four bytes on has no export and gives null.
    EXPECT_NE(psx_overlay_posix_library_entry(h, 0x80012340u), nullptr);
    EXPECT_EQ(psx_overlay_posix_library_entry(h, 0x80012344u), nullptr);
    psx_overlay_posix_library_close(h);
}

// Opens a library in two steps: the check yields a descriptor, and the library is then loaded
// through that descriptor. A negative descriptor ends it before any load. Both steps write to the
// same text, so why receives the message of whichever one failed.
void* open_checked(const std::string& root, const std::string& path, std::string* why = nullptr) {
    char text[256] = "";
    const int fd = psx_overlay_posix_library_check_open(root.c_str(), path.c_str(), text, sizeof text);
    void* h = fd >= 0 ? psx_overlay_posix_library_open_fd(fd, text, sizeof text) : nullptr;
    if (why) *why = text;
    return h;
}

// The loader knows a library by the descriptor name it was opened under:
// a library opened twice and closed once keeps both names, so another
// library opened next is that library, not the first one again.
TEST(OverlayHostLayer, EachLibraryIsLoadedThroughItsOwnDescriptor) {
    TempDir t;
    const std::string a = t.path + "/00001000_00000001.so", b = t.path + "/00002000_00000002.so";
    ASSERT_EQ(build_library(a, "void func_80012340(void* c) { (void)c; }\n"), "");
    ASSERT_EQ(build_library(b, "void func_80056780(void* c) { (void)c; }\n"), "");
    std::string why;
    void* ha = open_checked(t.path, a, &why);
    ASSERT_NE(ha, nullptr) << why;
    // Opening the same file again yields the same handle with one more reference, so the close
    // below must leave the library usable through ha.
    void* again = open_checked(t.path, a, &why);
    ASSERT_EQ(again, ha) << why;
    psx_overlay_posix_library_close(again);
    EXPECT_NE(psx_overlay_posix_library_entry(ha, 0x80012340u), nullptr) << "still loaded";
    // The second round opens b again after a close, with a loaded throughout. The exports tell the
    // two libraries apart: b has func_80056780 and lacks func_80012340, so getting a in its place
    // fails both lookups.
    for (int round = 0; round < 2; ++round) {
        void* hb = open_checked(t.path, b, &why);
        ASSERT_NE(hb, nullptr) << why;
        EXPECT_NE(hb, ha);
        EXPECT_NE(psx_overlay_posix_library_entry(hb, 0x80056780u), nullptr);
        EXPECT_EQ(psx_overlay_posix_library_entry(hb, 0x80012340u), nullptr);
        psx_overlay_posix_library_close(hb);
    }
    psx_overlay_posix_library_close(ha);
}

// What the check refuses, before anything is loaded.
TEST(OverlayHostLayer, CheckedOpeningRefusals) {
    TempDir t, outside;
    // A well-formed library with a proper name, so that its location is the only ground for
    // refusal.
    const std::string lib = outside.path + "/00001000_00000001.so";
    ASSERT_EQ(build_library(lib, "void func_80012340(void* c) { (void)c; }\n"), "");
    const std::string fifo = t.path + "/00003000_00000003.so";
    // Opening a pipe for reading normally blocks until a writer comes; a check that did so would
    // hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path, why;
    } cases[] = {
        {lib, "lies outside the overlay cache"},
        {fifo, "is not a regular file"},  // opened without waiting for a writer
        {t.path + "/missing.so", "cannot be resolved"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(open_checked(t.path, c.path, &why), nullptr) << c.path;
        // The whole message is compared, which also shows that the refusal came from the check and
        // not from the library loading step.
        EXPECT_EQ(why, c.why) << c.path;
    }
}

// A tag is reported only if its directory differs from the given one and holds a library. Asked
// from aaaaaaaa, the sole other directory is the empty bbbbbbbb, so the answer is 0; asked from
// cccccccc, which has no directory, it is aaaaaaaa.
TEST(OverlayHostLayer, FindsAnotherBuildsCache) {
    TempDir t;
    std::filesystem::create_directories(t.path + "/cg10_aaaaaaaa_gc00000000_f0");
    write_file(t.path + "/cg10_aaaaaaaa_gc00000000_f0/00001000_00000002.so", "x");
    std::filesystem::create_directories(t.path + "/cg10_bbbbbbbb_gc00000000_f0");  // empty
    char out[64] = "";
    EXPECT_EQ(psx_overlay_posix_find_other_cache_tag(t.path.c_str(), "cg10_aaaaaaaa_gc00000000_f0", out, sizeof out), 0);
    EXPECT_EQ(psx_overlay_posix_find_other_cache_tag(t.path.c_str(), "cg10_cccccccc_gc00000000_f0", out, sizeof out), 1);
    EXPECT_STREQ(out, "cg10_aaaaaaaa_gc00000000_f0");
}

// The module's state is global and the steps build on each other: the full status text is compared
// while nothing has run, and the command configured afterwards is what makes the provider report
// itself configured at the end.
TEST(Autocompile, ConfiguredStatusAndProvider) {
    autocompile_configure("", nullptr);
    EXPECT_EQ(autocompile_configured(), 0);
    char json[2048];
    autocompile_status_json(json, sizeof json);
    EXPECT_STREQ(json,
                 "{\"degraded\":0,\"degraded_reason\":\"\",\"configured\":0,\"state\":\"idle\",\"runs\":0,"
                 "\"fails\":0,\"rescans\":0,\"last_exit\":-1,\"consecutive_fails\":0,\"retry_ms\":0,"
                 "\"shard_ok\":0,\"shard_fail\":0,\"shard_skipped\":0,\"shard_fail_total\":0,"
                 "\"shard_result_seen\":0,\"publish_ready\":0,\"publish_ready_highwater\":0,"
                 "\"publish_preparing\":0,\"publish_prepare_count\":0,\"publish_prepare_fail\":0,"
                 "\"publish_prepare_retry\":0,\"publish_prepare_giveup\":0,\"publish_prepare_total_us\":0,"
                 "\"publish_prepare_max_us\":0,\"publish_prepare_last_us\":0,\"output_tail\":\"\"}");
    autocompile_configure("python3 tool.py", "/work");
    autocompile_status_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"configured\":1"), std::string::npos);
    // Twelve bytes hold eleven characters and the terminator, so the text is cut right after the
    // first key and is still terminated.
    autocompile_status_json(json, 12);
    EXPECT_EQ(std::string(json), "{\"degraded\"");
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);

    // The back-end choice and the provider are separate: "tcc" is resolved although gcc is
    // present, yet the active provider is still the one named "gcc".
    EXPECT_EQ(code_provider_init("tcc", 1), (int)OVERLAY_BACKEND_TCC);
    const CodeProvider* p = code_provider_active();
    EXPECT_STREQ(p->name, "gcc");
    EXPECT_EQ(p->configured(), 1);
    EXPECT_EQ(p->request(), 0);
    EXPECT_EQ(p->busy(), 0);
}

// The probe in a child process: it reads PATH once per run (the child starts
// from a probe not run yet, whatever an earlier test ran).
TEST(Autocompile, ToolchainProbe) {
    TempDir t;
    // An empty file without execute permission is enough, so the probe goes by the file's presence
    // and does not run it. The name cc counts as well as gcc.
    write_file(t.path + "/cc_only/cc", "");
    std::filesystem::create_directories(t.path + "/empty");
    // Longer than the usual 255-character limit for a name, so no such directory can exist; the
    // probe has to pass over it and go on to the next entry.
    const std::string long_dir(480, 'x');
    struct Case {
        std::string path;
        int want;
    } cases[] = {
        {"", 0},
        {"::", 0},
        {"/" + long_dir + ":" + t.path + "/empty", 0},
        {t.path + "/empty:" + t.path + "/cc_only", 1},
    };
    for (const Case& c : cases) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Forgets any answer inherited from the parent through fork, which would otherwise be
            // returned without looking at this row's PATH.
            autocompile_reset_for_test();
            setenv("PATH", c.path.c_str(), 1);
            const int first = autocompile_toolchain_available();
            // Now PATH does have a compiler, so a second look would change a first answer of 0.
            setenv("PATH", (t.path + "/cc_only").c_str(), 1);
            // Both answers travel in the exit status: 0 and 0 give 0, 1 and 1 give 11, while a
            // probe that read PATH again would give 1. Leaving through _exit skips the destructors
            // and exit handlers, so the child neither removes the parent's directory nor flushes
            // its buffered output a second time.
            _exit(first * 10 + autocompile_toolchain_available());
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), c.want * 11) << c.path;
    }
}

}  // namespace
