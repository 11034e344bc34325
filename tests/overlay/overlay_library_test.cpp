// The overlay loader against tiny libraries compiled at test time: which
// libraries it agrees to load (owner and permissions, ABI, pair id, exports),
// that it loads them only when their code is in RAM, which one it prefers,
// and the publication path of a code provider.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "overlay/overlay_cache.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_testing_cpp.h"
#include "overlay_fixture.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/hash.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/interp/dirty_ram_interp.h"

namespace {

constexpr u32 kEntry = 0x80100000u;
constexpr u32 kHash = 0x1234ABCDu;
constexpr const char* kGame = "TEST-00001";

// Three words of guest code at the overlay address: v0 = mark; return.
std::vector<u32> guest_code(u32 mark) { return {0x24020000u | (mark & 0x7FFF), 0x03E00008u, 0u}; }

u32 code_crc(const std::vector<u32>& words) {
    return ~crc32_update(0xFFFFFFFFu, words.data(), words.size() * 4);
}

void put_code(const std::vector<u32>& words) {
    for (size_t i = 0; i < words.size(); ++i) psx_write_word(kEntry + 4 * (u32)i, words[i]);
}

struct LibSpec {
    u32 mark = 1;          // what the native function leaves in v0 (guest code uses the same)
    u32 abi = 21;
    bool init = true, flush = true;
    bool pair_export = true;
    unsigned long long pair = 0xABCDEF01ull;
    bool manifest_pair = true;
    u32 extra_manifest_entry = 0;  // a manifest function the library does not export
};

std::string lib_source(const LibSpec& s) {
    char buf[2048];
    std::string src = "typedef struct { unsigned gpr[32]; unsigned pc; } Cpu;\n";
    snprintf(buf, sizeof buf, "unsigned overlay_abi(void) { return %uu; }\n", s.abi);
    src += buf;
    if (s.pair_export) {
        snprintf(buf, sizeof buf, "unsigned long long overlay_pair_id(void) { return %lluull; }\n", s.pair);
        src += buf;
    }
    src += "static void* const* callbacks;\n";
    if (s.init) src += "void overlay_init(const void* t) { callbacks = (void* const*)t; }\n";
    if (s.flush) src += "void overlay_flush_cycles(void) {}\n";
    // Native v0 is mark + native_delta (0x10000 unless a test changes it) so
    // a test can tell a native run from an interpreted one; native_cycles are
    // charged through the cycle slot (3) of the callbacks.
    // store_word, when set, is called with store_address while the function
    // runs; irq_checks interrupt check points are met through slot 1.
    src += "unsigned native_delta = 0x10000u, native_cycles = 0, store_address = 0, irq_checks = 0;\n"
           "void (*store_word)(unsigned, unsigned) = 0;\n";
    snprintf(buf, sizeof buf,
             "void func_%08X(Cpu* c) {\n"
             "  c->gpr[2] = %uu + native_delta;\n"
             "  if (native_cycles && callbacks) ((void (*)(unsigned))callbacks[3])(native_cycles);\n"
             "  if (store_word) store_word(store_address, 0);\n"
             "  for (unsigned i = 0; i < irq_checks && callbacks; ++i) ((void (*)(Cpu*))callbacks[1])(c);\n"
             "  c->pc = c->gpr[31];\n}\n",
             kEntry, s.mark);
    return src + buf;
}

std::string manifest(const LibSpec& s) {
    char buf[256];
    std::string m;
    if (s.manifest_pair) {
        snprintf(buf, sizeof buf, "P %llX\n", s.pair);
        m += buf;
    }
    snprintf(buf, sizeof buf, "F %08X %08X\nR %08X C\n", kEntry, code_crc(guest_code(s.mark)), kEntry);
    m += buf;
    if (s.extra_manifest_entry) {
        snprintf(buf, sizeof buf, "F %08X 0\nR %08X 4\n", s.extra_manifest_entry, s.extra_manifest_entry);
        m += buf;
    }
    return m;
}

class OverlayLibraries : public ::testing::Test {
protected:
    TempDir tmp;
    CPUState cpu{};

    void SetUp() override {
        overlay_loader_reset_for_test();
        psx_overlay_attach();
        put_code({0, 0, 0});
        cpu.read_fudge = cpu.ld_which = 32;  // no pending load, as at reset
    }
    void TearDown() override { overlay_loader_reset_for_test(); }

    std::string tier_dir(const char* tier) {
        char dir[1024];
        overlay_cache_dir(tmp.path.c_str(), kGame, tier, kHash, dir, sizeof dir);
        return dir;
    }

    // Builds a library and its manifest; returns the library's path.
    std::string add(const LibSpec& s, const char* tier = "gcc", const char* name = nullptr) {
        char file[64];
        snprintf(file, sizeof file, "%08X_%08X.so", kEntry & 0x1FFFFFFFu, code_crc(guest_code(s.mark)));
        const std::string dir = tier_dir(tier);
        const std::string so = dir + "/" + (name ? name : file);
        std::filesystem::create_directories(dir);
        chmod(dir.c_str(), 0755);
        const std::string err = build_library(so, lib_source(s));
        EXPECT_EQ(err, "");
        write_file(so.substr(0, so.size() - 3) + ".ranges", manifest(s));
        return so;
    }

    void init() { overlay_loader_init(tmp.path.c_str(), kGame, kHash); }

    // Dispatches the overlay entry: 1 and v0 when it ran natively.
    int call(u32* v0 = nullptr) {
        cpu.gpr[31] = 0x80010000u;
        cpu.gpr[2] = 0;
        const int ran = overlay_loader_dispatch(&cpu, kEntry);
        if (v0) *v0 = cpu.gpr[2];
        return ran;
    }

    u32 loads() {
        u32 n = 0;
        overlay_loader_get_counters(&n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
        return n;
    }
};

TEST_F(OverlayLibraries, ChecksBeforeUse) {
    struct Case {
        const char* what;
        LibSpec spec;
        mode_t mode;
        const char* message;  // empty: loads and runs
    };
    auto spec = [](auto change) {
        LibSpec s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"a sound library", LibSpec{}, 0755, ""},
        {"wrong ABI", spec([](LibSpec& s) { s.abi = 20; }), 0755, "ABI/flavor mismatch in"},
        {"pair id differs", spec([](LibSpec& s) { s.pair = 5; s.manifest_pair = false; }), 0755,
         "DLL/manifest pair mismatch"},
        {"manifest pair, no export", spec([](LibSpec& s) { s.pair_export = false; }), 0755,
         "DLL/manifest pair mismatch"},
        {"export, no manifest pair", spec([](LibSpec& s) { s.manifest_pair = false; }), 0755,
         "DLL/manifest pair mismatch"},
        {"missing export", spec([](LibSpec& s) { s.extra_manifest_entry = 0x80100100u; }), 0755,
         "missing func_80100100 -- rejecting whole DLL"},
        {"no overlay_init", spec([](LibSpec& s) { s.init = false; }), 0755, "no overlay_init in"},
        {"no cycle flush", spec([](LibSpec& s) { s.flush = false; }), 0755, "no ABI-v11 cycle flush export"},
        {"world-writable file", LibSpec{}, 0757, "is writable by group or others"},
        {"group-writable file", LibSpec{}, 0775, "is writable by group or others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        overlay_loader_reset_for_test();
        TempDir own;
        tmp.path.swap(own.path);  // a fresh cache per case
        const std::string so = add(c.spec);
        chmod(so.c_str(), c.mode);
        init();
        put_code(guest_code(c.spec.mark));
        u32 v0 = 0;
        const int ran = call(&v0);
        if (!*c.message) {
            EXPECT_EQ(ran, 1);
            EXPECT_EQ(v0, c.spec.mark + 0x10000u);
            EXPECT_EQ(cpu.pc, 0x80010000u);
            EXPECT_EQ(overlay_loader_registered_count(), 1);
        } else {
            EXPECT_EQ(ran, 0);
            EXPECT_NE(std::string(overlay_loader_last_msg()).find(c.message), std::string::npos)
                << overlay_loader_last_msg();
            EXPECT_EQ(overlay_loader_registered_count(), 0);
        }
        tmp.path.swap(own.path);
    }
}

// A directory writable by others is refused too, whatever the file's mode.
TEST_F(OverlayLibraries, UntrustedDirectoryRefused) {
    add(LibSpec{});
    chmod(tier_dir("gcc").c_str(), 0777);
    init();
    put_code(guest_code(1));
    EXPECT_EQ(call(), 0);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("directory"), std::string::npos);
}

// Every directory from the cache root down is checked, not only the one
// holding the library: one writable by others lets a directory be swapped
// under the loader, unless the sticky bit keeps others' hands off ours.
TEST_F(OverlayLibraries, EveryDirectoryUpToTheCacheRootIsChecked) {
    struct Case {
        const char* what;
        std::string dir;  // relative to the cache root; "" is the root itself
        mode_t mode;
        bool loads;
    } cases[] = {
        {"game directory writable by all", kGame, 0777, false},
        {"game directory writable by the group", kGame, 0775, false},
        {"game directory writable by all, sticky", kGame, 01777, true},
        {"tier directory writable by all", std::string(kGame) + "/gcc", 0777, false},
        {"cache root writable by all", "", 0777, false},
        {"cache root writable by all, sticky", "", 01777, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        overlay_loader_reset_for_test();
        TempDir own;
        tmp.path.swap(own.path);  // a fresh cache per case
        add(LibSpec{});
        ASSERT_EQ(chmod((tmp.path + "/" + c.dir).c_str(), c.mode), 0);
        init();
        put_code(guest_code(1));
        EXPECT_EQ(call(), c.loads ? 1 : 0);
        if (!c.loads) {
            EXPECT_NE(std::string(overlay_loader_last_msg()).find("writable by group or others"), std::string::npos)
                << overlay_loader_last_msg();
        }
        tmp.path.swap(own.path);
    }
}

// A directory of the cache replaced by a link to one elsewhere (what a
// writable parent allows) does not bring its library in, though that
// library and its directory look like ours.
TEST_F(OverlayLibraries, LibraryReachedThroughALinkOutOfTheCacheRefused) {
    add(LibSpec{});
    TempDir elsewhere;
    const std::string game_dir = tmp.path + "/" + kGame;
    std::filesystem::rename(game_dir, elsewhere.path + "/" + kGame);
    std::filesystem::create_directory_symlink(elsewhere.path + "/" + kGame, game_dir);
    init();
    put_code(guest_code(1));
    EXPECT_EQ(call(), 0);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("lies outside the overlay cache"), std::string::npos)
        << overlay_loader_last_msg();
    EXPECT_EQ(loads(), 0u);
}

// Nothing is opened at start; the library is loaded at the first dispatch
// that finds its code in RAM, and not while RAM holds other code.
TEST_F(OverlayLibraries, LoadedLazilyOnlyWhenRamMatches) {
    add(LibSpec{});
    init();
    EXPECT_EQ(overlay_loader_lazy_manifest_count(), 1);
    EXPECT_EQ(overlay_loader_is_candidate(kEntry & 0x1FFFFFFFu), 1);
    EXPECT_EQ(loads(), 0u);
    put_code(guest_code(2));  // other code at the same address
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(loads(), 0u);
    put_code(guest_code(1));
    u32 v0 = 0;
    EXPECT_EQ(call(&v0), 1);
    EXPECT_EQ(v0, 0x10001u);
    EXPECT_EQ(loads(), 1u);
}

// Two libraries for the same address: the one whose code is in RAM runs, and
// after the code is replaced the other one does; the first is never run on
// the second's code.
TEST_F(OverlayLibraries, SwappedCodeRunsItsOwnLibrary) {
    LibSpec a, b;
    a.mark = 1;
    b.mark = 2;
    b.pair = 0x22;
    add(a);
    add(b);
    init();
    u32 v0 = 0;
    put_code(guest_code(1));
    EXPECT_EQ(call(&v0), 1);
    EXPECT_EQ(v0, 0x10001u);
    put_code(guest_code(2));
    EXPECT_EQ(call(&v0), 1);
    EXPECT_EQ(v0, 0x10002u);
    EXPECT_EQ(loads(), 2u);
    put_code(guest_code(3));  // neither
    EXPECT_EQ(call(), 0);
    put_code(guest_code(1));  // written back: the first library runs again
    EXPECT_EQ(call(&v0), 1);
    EXPECT_EQ(v0, 0x10001u);
}

// The gcc tier is preferred; when its library is refused the same dispatch
// goes on to the tcc one.
TEST_F(OverlayLibraries, TierPreferenceAndFallback) {
    LibSpec good;
    good.mark = 1;
    LibSpec bad = good;
    bad.abi = 20;
    add(good, "tcc");
    add(bad, "gcc");
    init();
    put_code(guest_code(1));
    u32 v0 = 0;
    EXPECT_EQ(call(&v0), 1);
    EXPECT_EQ(v0, 0x10001u);
    EXPECT_EQ(loads(), 1u);
}

// An address inside a library's range but not an entry: the lazy load of
// its region registers the library and the call is interpreted, without
// leaving a lazy-miss entry behind; the next dispatch, which loads nothing,
// leaves one.
TEST_F(OverlayLibraries, ALazyLoadLeavesNoMissEntry) {
    add(LibSpec{});
    init();
    put_code(guest_code(1));
    const u32 inside = kEntry + 4;
    cpu.gpr[31] = 0x80010000u;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, inside), 0);
    EXPECT_EQ(loads(), 1u) << "the region's library was loaded";
    EXPECT_FALSE(overlay_loader_lazy_miss_holds(inside));
    EXPECT_EQ(overlay_loader_dispatch(&cpu, inside), 0);
    EXPECT_TRUE(overlay_loader_lazy_miss_holds(inside));
}

// A library whose manifest does not fit the candidate table is refused
// whole; the drop is counted by the overflow counter, and the counters'
// third word stays 0.
TEST_F(OverlayLibraries, TheCountersThirdWordIsAlwaysZero) {
    const std::string so = add(LibSpec{});
    std::string m = manifest(LibSpec{});
    char line[64];
    for (u32 i = 0; i < 32768; ++i) {
        const u32 at = 0x80110000u + 4 * i;
        std::snprintf(line, sizeof line, "F %08X 0\nR %08X 4\n", at, at);
        m += line;
    }
    write_file(so.substr(0, so.size() - 3) + ".ranges", m);
    init();
    put_code(guest_code(1));
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(loads(), 0u);
    EXPECT_GT(overlay_loader_candidate_overflow(), 0u);
    u32 third = 0xFFFFFFFFu;
    overlay_loader_get_counters(nullptr, nullptr, &third, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    EXPECT_EQ(third, 0u);
}

TEST_F(OverlayLibraries, FrozenLoaderOpensNothing) {
    add(LibSpec{});
    init();
    overlay_loader_set_load_freeze(1);
    put_code(guest_code(1));
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(loads(), 0u);
    overlay_loader_set_load_freeze(0);
    overlay_loader_clear_lazy_miss();
    EXPECT_EQ(call(), 1);
}

TEST_F(OverlayLibraries, OtherBuildsCacheIsReported) {
    const std::string other = tmp.path + "/" + kGame + "/gcc/linux-x64/cg10_00000000_gc00000000_f0";
    std::filesystem::create_directories(other);
    write_file(other + "/00100000_00000001.so", "");
    init();
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("OVERLAY CACHE HASH MISMATCH"), std::string::npos);
}

TEST_F(OverlayLibraries, Publication) {
    const std::string so = add(LibSpec{});
    init();
    put_code(guest_code(1));
    TempDir outside;
    const std::string stray = outside.path + "/00100000_00000001.so";
    build_library(stray, lib_source(LibSpec{}));
    EXPECT_EQ(overlay_loader_prepare_published(stray.c_str()), nullptr);
    const std::string misnamed = tier_dir("gcc") + "/library.so";
    build_library(misnamed, lib_source(LibSpec{}));
    EXPECT_EQ(overlay_loader_prepare_published(misnamed.c_str()), nullptr);

    OverlayPublication* p = overlay_loader_prepare_published(so.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(p), 1);
    p = overlay_loader_prepare_published(so.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(p), 0);  // already loaded
    overlay_loader_set_load_freeze(1);
    p = overlay_loader_prepare_published(so.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(p), 0);
    overlay_loader_discard_prepared(nullptr);
}

// A pair already loaded under another file name is an alias: no new
// candidates, and the path is not tried again.
TEST_F(OverlayLibraries, DuplicatePairIsAnAlias) {
    add(LibSpec{});
    const std::string dup = add(LibSpec{}, "gcc", "00100000_0000FFFF.so");
    // Older, so that the lazy load takes the other file.
    std::filesystem::last_write_time(dup, std::filesystem::last_write_time(dup) - std::chrono::hours(1));
    init();
    put_code(guest_code(1));
    EXPECT_EQ(call(), 1);
    OverlayPublication* p = overlay_loader_prepare_published(dup.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(p), -1);
    EXPECT_EQ(overlay_loader_pair_aliases(), 1u);
    EXPECT_EQ(overlay_loader_registered_count(), 1);
}

// A knob of the loaded test library (the handle the loader opened).
unsigned* library_knob(const std::string& so, const char* name) {
    void* h = dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD);
    return h ? static_cast<unsigned*>(dlsym(h, name)) : nullptr;
}

std::string shadow_dump() {
    char buf[8192];
    overlay_loader_dump_shadow(buf, sizeof buf);
    return buf;
}

u64 native_dispatches() {
    u64 n = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    return n;
}

u64 shadow_calls(u64* divergences = nullptr, u32* first = nullptr) {
    u64 n = 0;
    overlay_loader_get_shadow_summary(&n, divergences, first);
    return n;
}

// Diff mode runs the interpreter first and the library against a replay of
// that run: a library that leaves another v0 is caught as a register
// divergence, the interpreted result stands, and the candidate is
// interpret-only from then on.
TEST_F(OverlayLibraries, ShadowDiffCatchesAWrongLibrary) {
    add(LibSpec{});  // native v0 = 0x10001, the guest's own code leaves 1
    init();
    put_code(guest_code(1));
    overlay_loader_set_diff_mode(1);
    u32 v0 = 0;
    EXPECT_EQ(call(&v0), 1);
    EXPECT_EQ(v0, 1u) << "the interpreted run is the one that counts";
    u64 divergences = 0;
    u32 first = 0;
    EXPECT_EQ(shadow_calls(&divergences, &first), 1u);
    EXPECT_EQ(divergences, 1u);
    EXPECT_EQ(first, kEntry & 0x1FFFFFFFu);
    const std::string dump = shadow_dump();
    EXPECT_NE(dump.find("\"kind\":2,\"index\":2,\"reg\":2,\"reg_native\":\"0x00010001\",\"reg_interp\":"
                        "\"0x00000001\""),
              std::string::npos)
        << dump;
    char detail[1024];
    overlay_loader_dump_shadow_detail(detail, sizeof detail);
    EXPECT_NE(std::string(detail).find("\"regs\":[{\"r\":2,\"name\":\"v0\",\"native\":\"0x00010001\","
                                       "\"interp\":\"0x00000001\"}]"),
              std::string::npos)
        << detail;
    // Falls back: interpreted without another shadow run, and never native.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(call(), 0);
    EXPECT_EQ(shadow_calls(), 1u);
    EXPECT_EQ(native_dispatches(), 0u);
    // A buffer too small for the record still gets a closed text.
    char small[300];
    overlay_loader_dump_shadow(small, sizeof small);
    const std::string head = small;
    EXPECT_EQ(head.substr(head.size() - 13), "\"records\":[]}") << head;
}

// A library that agrees with the interpreter (same registers, same cycles)
// is shadowed on its first 32 calls and runs natively from then on; a call
// made inside a guest exception handler is not shadowed.
TEST_F(OverlayLibraries, ShadowDiffTrustsAfterCleanPasses) {
    const std::string so = add(LibSpec{});
    init();
    put_code(guest_code(1));
    // The interpreter's own cycles for the three words, measured on a warm
    // instruction cache as every shadow run after it sees it.
    cpu.gpr[31] = 0x80010000u;
    overlay_loader_set_native_enabled(0);
    dirty_ram_dispatch(&cpu, kEntry, cpu.gpr[31]);
    const u64 before = psx_get_cycle_count();
    dirty_ram_dispatch(&cpu, kEntry, cpu.gpr[31]);
    const u64 cycles = psx_get_cycle_count() - before;
    ASSERT_GT(cycles, 0u);
    overlay_loader_set_native_enabled(1);

    u32 v0 = 0;
    ASSERT_EQ(call(&v0), 1);  // loads the library (not yet shadowed)
    unsigned* delta = library_knob(so, "native_delta");
    unsigned* charge = library_knob(so, "native_cycles");
    ASSERT_TRUE(delta && charge);
    *delta = 0;
    *charge = (unsigned)cycles;
    const u64 native_before = native_dispatches();

    overlay_loader_set_diff_mode(1);
    in_exception = 1;
    EXPECT_EQ(call(), 0) << "inside an exception handler the call is interpreted";
    in_exception = 0;
    EXPECT_EQ(shadow_calls(), 0u);
    EXPECT_NE(shadow_dump().find("\"interior_gated\":1"), std::string::npos) << shadow_dump();

    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(call(&v0), 1) << i;
        EXPECT_EQ(v0, 1u);
    }
    u64 divergences = 0;
    EXPECT_EQ(shadow_calls(&divergences), 32u);
    ASSERT_EQ(divergences, 0u) << shadow_dump();
    EXPECT_EQ(native_dispatches(), native_before);
    EXPECT_EQ(call(&v0), 1);
    EXPECT_EQ(v0, 1u);
    EXPECT_EQ(shadow_calls(), 32u) << "trusted after 32 clean passes";
    EXPECT_EQ(native_dispatches(), native_before + 1);
}

// With a cycle charge that differs from the interpreter's the library is
// caught on the cycles alone.
TEST_F(OverlayLibraries, ShadowDiffComparesCycles) {
    const std::string so = add(LibSpec{});
    init();
    put_code(guest_code(1));
    ASSERT_EQ(call(), 1);
    *library_knob(so, "native_delta") = 0;
    overlay_loader_set_diff_mode(1);
    EXPECT_EQ(call(), 1);
    const std::string dump = shadow_dump();
    EXPECT_NE(dump.find("\"kind\":15,"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"cycle_native\":0,"), std::string::npos) << dump;
    EXPECT_EQ(call(), 0);
}

// A store into the code of the function that is running natively
// blacklists it for good (the running call finishes); a store elsewhere in
// the watched page does not.
TEST_F(OverlayLibraries, SelfModifyingCodeIsBlacklisted) {
    const std::string so = add(LibSpec{});
    init();
    put_code(guest_code(1));
    ASSERT_EQ(call(), 1);
    void (**store)(u32, u32) = reinterpret_cast<void (**)(u32, u32)>(library_knob(so, "store_word"));
    unsigned* where = library_knob(so, "store_address");
    ASSERT_TRUE(store && where);
    *store = psx_write_word;
    *where = kEntry + 0x100;  // same page, outside the function
    EXPECT_EQ(call(), 1);
    EXPECT_EQ(call(), 1);
    *where = kEntry + 8;  // its delay slot, rewritten with the same word
    g_debug_last_store_pc = 0x80100004u;
    u32 v0 = 0;
    EXPECT_EQ(call(&v0), 1) << "the running call finishes";
    EXPECT_EQ(v0, 0x10001u);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("blacklist self-mod entry 0x00100000 (write 0x00100008)"),
              std::string::npos)
        << overlay_loader_last_msg();
    u32 pc = 0, addr = 0, size = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &pc, &addr, &size, nullptr,
                                nullptr);
    EXPECT_EQ(pc, 0x80100004u);
    EXPECT_EQ(addr, 0x00100008u);
    EXPECT_EQ(size, 4u);
    const u64 native = native_dispatches();
    EXPECT_EQ(call(), 0);
    put_code(guest_code(1));  // even with its own code written back
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(native_dispatches(), native);
}

// With the rate limit at 3 two of every three interrupt check points met
// in native code are skipped; the blocklist refuses a listed function.
TEST_F(OverlayLibraries, InterruptRateLimitAndBlocklist) {
    const std::string so = add(LibSpec{});
    setenv("PSX_OVERLAY_IRQ_RATELIMIT", "3", 1);
    init();
    unsetenv("PSX_OVERLAY_IRQ_RATELIMIT");
    EXPECT_STREQ(overlay_loader_last_msg(), "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 3 call(s)");
    put_code(guest_code(1));
    ASSERT_EQ(call(), 1);
    *library_knob(so, "irq_checks") = 9;
    EXPECT_EQ(call(), 1);
    u64 calls = 0, suppressed = 0, entered = 0;
    overlay_loader_get_irq_counters(&calls, &suppressed, &entered);
    EXPECT_EQ(calls, 9u);
    EXPECT_EQ(suppressed, 6u);
    EXPECT_EQ(entered, 0u) << "nothing is pending";

    const u64 native = native_dispatches();
    EXPECT_EQ(overlay_loader_native_block_add(kEntry), 1);
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(native_dispatches(), native);
}

// The diagnostics of native calls: the recent-call ring newest first, the
// candidates with the checksum of their code in RAM now, and the register
// fingerprint file.
TEST_F(OverlayLibraries, DiagnosticDumps) {
    add(LibSpec{});
    init();
    put_code(guest_code(1));
    ASSERT_EQ(call(), 1);
    ASSERT_EQ(call(), 1);
    char buf[4096];
    overlay_loader_dump_native_ring(buf, sizeof buf);
    const auto ring = nlohmann::json::parse(buf);
    EXPECT_EQ(ring["calls_total"], 2);
    ASSERT_EQ(ring["recent"].size(), 2u) << buf;
    EXPECT_EQ(ring["recent"][0]["seq"], 2);
    EXPECT_EQ(ring["recent"][1]["seq"], 1);
    EXPECT_EQ(ring["recent"][0]["addr"], "0x00100000");
    EXPECT_EQ(ring["recent"][0]["returned"], 1);

    overlay_loader_dump_candidates(buf, sizeof buf);
    auto cands = nlohmann::json::parse(buf);
    ASSERT_EQ(cands.size(), 1u) << buf;
    EXPECT_EQ(cands[0]["match"], 1);
    EXPECT_EQ(cands[0]["live"], cands[0]["crc"]);
    put_code(guest_code(2));
    overlay_loader_dump_candidates_at(kEntry, buf, sizeof buf);
    cands = nlohmann::json::parse(buf);
    ASSERT_EQ(cands.size(), 1u) << buf;
    EXPECT_EQ(cands[0]["index"], 0);
    EXPECT_EQ(cands[0]["match"], 0);
    EXPECT_NE(cands[0]["live"], cands[0]["crc"]);
    EXPECT_EQ(cands[0]["device_touch"], 0);
    overlay_loader_dump_candidates_at(kEntry + 4, buf, sizeof buf);
    EXPECT_STREQ(buf, "[]");
    overlay_loader_dump_lazy_at(kEntry, buf, sizeof buf);
    const auto lazy = nlohmann::json::parse(buf);
    ASSERT_EQ(lazy["entries"].size(), 1u) << buf;
    EXPECT_EQ(lazy["entries"][0]["loaded"], 1);
    EXPECT_EQ(lazy["entries"][0]["match"], 0) << "other code is in RAM now";
    EXPECT_EQ(lazy["entries"][0]["file"].get<std::string>().find('/'), std::string::npos);

    u32 before[OVERLAY_REGS_SNAP_WORDS] = {};
    cpu.gpr[2] = 7;
    for (int i = 0; i < 3; ++i) overlay_fp_log(kEntry, before, &cpu, i & 1);
    const std::string fp = tmp.path + "/fp.json";
    EXPECT_EQ(overlay_loader_write_fp_file(fp.c_str()), 3);
    const std::string text = read_file(fp);
    EXPECT_EQ(text.rfind("[{\"seq\":0,\"cycle\":", 0), 0u) << text.substr(0, 80);
    const auto records = nlohmann::json::parse(text);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1]["native"], 1);
    EXPECT_EQ(records[2]["addr"], "0x00100000");
    EXPECT_EQ(records[2]["out_regs"][2], "0x00000007");
    EXPECT_EQ(records[2]["in_regs"].size(), 34u);
    EXPECT_EQ(overlay_loader_write_fp_file((tmp.path + "/no/such/dir/fp.json").c_str()), -1);
}

TEST(OverlayBlocklist, AddsDistinctAddressesUpTo64) {
    overlay_loader_reset_for_test();
    EXPECT_EQ(overlay_loader_native_block_add(0x80100000u), 1);
    EXPECT_EQ(overlay_loader_native_block_add(0x00100000u), 1);  // same physical address
    for (u32 i = 1; i < 64; ++i) EXPECT_EQ(overlay_loader_native_block_add(0x100000u + 4 * i), (int)i + 1);
    EXPECT_EQ(overlay_loader_native_block_add(0x200000u), -1);
    overlay_loader_reset_for_test();
}

}  // namespace
