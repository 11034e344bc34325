// Trusted plugins: the registries' rules, a plugin compiled into this test
// program that a package feature names, the four built-in plugins and the
// host settings they request, and the plugin C interface.
#include "mod_session_fixture.h"
#include "mods/mod_plugin_api.h"
#include "mods/mod_registry.h"
#include "runtime/core/code_guard.h"
#include "runtime/gpu/gpu.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/precision/pgxp.h"

using namespace QuorvaneV4;
using namespace modtest;

namespace {

// ---- A plugin of this program ---------------------------------------------------

struct Seen {
    // Results start at -1, a value no check expects, so a callback that never ran can't be
    // mistaken for one that was answered with 0.
    int activations = 0, vblanks = 0;
    std::string option, resource;
    int option_ok = -1, resource_ok = -1, setter = -1;
};
// Plugin callbacks take no user pointer, so what they see goes through this global. It outlives a
// test, which is why the test resets it before activation.
Seen g_seen;

// Runs inside mod_runtime_activate_plugins. It checks nothing itself: each API result is stored in
// g_seen, and the test body compares them once activation has returned.
void test_activate() {
    ++g_seen.activations;
    char text[64];
    g_seen.option_ok = psx_mod_option_value("test.pkg", "f", "speed", text, sizeof text);
    g_seen.option = text;
    char path[256];
    // Only the resource id is passed. Package and feature come from the activation in progress, so
    // the same call made by the test body after activation is refused.
    g_seen.resource_ok = psx_mod_current_resource_path("file", path, sizeof path);
    g_seen.resource = path;
    g_seen.setter = psx_mod_set_disc_speed(2, 0);
    // The test reads this address back with psx_read_word, which proves that a plugin's write
    // lands in guest memory during activation.
    psx_mod_write_word(0x80001000u, 0xC0DE0001u);
}

void test_vblank() { ++g_seen.vblanks; }

// Registration happens while the program's static objects are initialised, so the id exists before
// a test can commit a plan naming it. Both callbacks share one id, and the result is true only if
// both were accepted.
const bool s_registered = psx_mod_register_activation_plugin("test.plugin", test_activate) &&
                          psx_mod_register_vblank_plugin("test.plugin", test_vblank);

// Builds a manifest with one feature, a choice option, a file resource and a plugin entry for the
// given id. The test never sets the option, so the "fast" seen by the callback must be the
// manifest's default.
std::string test_package(const std::string& plugin) {
    return feature_package("test.pkg", "1.0.0",
                           feature("f") +
                               "\n[[option]]\nfeature = \"f\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"choice\"\n"
                               "default = \"fast\"\n[[option.choice]]\nvalue = \"fast\"\nlabel = \"Fast\"\n"
                               "\n[[resource]]\nfeature = \"f\"\nid = \"file\"\nlabel = \"File\"\n" +
                               plugin_entry("f", plugin));
}

}  // namespace

// Follows one session through its required order: edit the selection, start, commit the plan,
// activate, then vblanks. Queries made before the commit or outside a callback must fail without
// leaving stale text.
TEST_F(SessionTest, PluginOfThisProgramRunsThroughAPackageFeature) {
    ASSERT_TRUE(s_registered);
    add("test.pkg", "1.0.0", test_package("test.plugin"));
    write_text(dir / "chosen.dat", "x");
    select([&](ModPackageManager& m) {
        ASSERT_TRUE(m.set_feature_enabled("test.pkg", "f", true));
        ASSERT_TRUE(m.set_feature_resource_path("test.pkg", "f", "file", dir / "chosen.dat"));
    });
    start();
    // Clears the record just before the steps under test, so the counts below belong to this
    // session alone.
    g_seen = Seen{};
    char text[16];
    EXPECT_EQ(psx_mod_option_value("test.pkg", "f", "speed", text, sizeof text), 0);  // no active plan yet
    // commit() returns the error text, so an empty string means that the plan was accepted.
    ASSERT_EQ(commit(), "");
    mod_runtime_activate_plugins();
    // Exactly one call across commit and activation together: neither step may run the callback a
    // second time.
    EXPECT_EQ(g_seen.activations, 1);
    EXPECT_EQ(g_seen.option_ok, 1);
    EXPECT_EQ(g_seen.option, "fast");
    EXPECT_EQ(g_seen.resource_ok, 1);
    EXPECT_EQ(g_seen.resource, (dir / "chosen.dat").native());
    EXPECT_EQ(g_seen.setter, 1);
    // The 2 is the first argument the callback gave psx_mod_set_disc_speed, so an accepted setter
    // call shows up directly in the host global.
    EXPECT_EQ(g_mod_disc_speed_divisor, 2);
    EXPECT_EQ(psx_read_word(0x80001000u), 0xC0DE0001u);
    mod_runtime_on_vblank();
    mod_runtime_on_vblank();
    EXPECT_EQ(g_seen.vblanks, 2);
    // Outside a callback there is no current resource.
    char path[256];
    EXPECT_EQ(psx_mod_current_resource_path("file", path, sizeof path), 0);
    // The buffer was never initialised, so this holds only because a refused call still writes an
    // empty string.
    EXPECT_STREQ(path, "");
    // Four characters need five bytes.
    EXPECT_EQ(psx_mod_option_value("test.pkg", "f", "speed", text, 4), 0);
    // A buffer that is too short yields an empty string, not the cut text "fas", so a plugin can't
    // act on half a value.
    EXPECT_STREQ(text, "");
}

// Enabling the feature is accepted although nobody registered the plugin. The absence is found at
// commit, which refuses the plan and names package, feature and plugin.
TEST_F(SessionTest, UnregisteredPluginRefusesThePlan) {
    add("test.pkg", "1.0.0", test_package("test.absent"));
    select([](ModPackageManager& m) { ASSERT_TRUE(m.set_feature_enabled("test.pkg", "f", true)); });
    start();
    EXPECT_EQ(commit(), "test.pkg/f: trusted plugin is unavailable: test.absent");
}

// The registry is shared by the whole program and keeps its entries, so these tests use ids of
// their own and must not reuse one that another test registers.
TEST(ModRegistry, IdentifierRulesAndSlots) {
    auto cb = [] {};
    const struct {
        // Lower-case letters, digits, dot, hyphen and underscore are accepted. A dot at either
        // end, capitals, a space and the empty id are refused.
        const char* id;
        bool ok;
    } ids[] = {{"reg.pgxp", true}, {"a-b_c.d9", true}, {".reg", false}, {"reg.", false},
               {"REG.pgxp", false}, {"reg pgxp", false}, {"", false}};
    for (const auto& c : ids) EXPECT_EQ(mod_register_vblank_plugin(c.id, cb), c.ok) << c.id;
    // Each of the 97 characters is valid, so length alone causes this refusal.
    EXPECT_FALSE(mod_register_activation_plugin(std::string(97, 'a'), cb));
    EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, cb), 0);
    EXPECT_EQ(psx_mod_register_activation_plugin("reg.null", nullptr), 0);
    EXPECT_FALSE(mod_plugin_registered("reg.null"));  // a refusal creates no entry

    // Static, because the callbacks are plain function pointers: a lambda that captured locals
    // would not convert to one.
    static int first = 0, second = 0;
    EXPECT_TRUE(mod_register_vblank_plugin("reg.both", [] {}));
    EXPECT_TRUE(mod_plugin_registered("reg.both"));  // a vblank callback alone counts
    mod_invoke_activation_plugin("reg.both");        // nothing to call
    // Activation and vblank are separate slots under one id, so this succeeds although "reg.both"
    // already has a vblank callback.
    EXPECT_TRUE(mod_register_activation_plugin("reg.both", [] { ++first; }));
    // An occupied slot is not replaced. The counts below show that the first callback still runs
    // and the refused one never does.
    EXPECT_FALSE(mod_register_activation_plugin("reg.both", [] { ++second; }));
    mod_invoke_activation_plugin("reg.both");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(mod_plugin_registered("reg.unknown"));
}

// Function entry plugins are keyed by id and address together, and are called when the guest
// function at exactly that address is entered.
TEST(ModRegistry, FunctionEntryPlugins) {
    // Static so that the callbacks, which can't capture, are able to append to it.
    static std::vector<std::pair<std::string, u32>> calls;
    auto a = [](CPUState*, u32 address) { calls.push_back({"a", address}); };
    auto b = [](CPUState*, u32 address) { calls.push_back({"b", address}); };
    // Address zero, an empty id and a null callback are each refused, with the other two arguments
    // valid.
    EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0, a), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("", 0x80012340u, a), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0x80012340u, nullptr), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0x80012340u, a), 1);
    // The same id at the same address is a duplicate. The next two lines change only one half of
    // the pair, and both are accepted.
    EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0x80012340u, a), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0x80020000u, a), 1);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("b", 0x80012340u, b), 1);
    // The pointer has to be non-null, since a call with a null CPU reaches no callback. The
    // callbacks ignore it, so any address will do.
    CPUState* cpu = reinterpret_cast<CPUState*>(&calls);  // only passed through
    // This is the same physical location as 0x80012340 without the segment bits, yet it matches
    // nothing: addresses are compared as given.
    psx_mod_function_entry(cpu, 0x00012340u);             // not masked
    psx_mod_function_entry(nullptr, 0x80012340u);
    EXPECT_TRUE(calls.empty());
    // Both plugins at this address run, a before b, and the entry that a holds at 0x80020000 stays
    // silent.
    psx_mod_function_entry(cpu, 0x80012340u);
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, u32>>{{"a", 0x80012340u}, {"b", 0x80012340u}}));
}

// ---- Built-in plugins -----------------------------------------------------------

namespace {

// The value is both the default and the only choice, so the option resolves to it without an edit.
// Using a choice even for numbers lets texts such as "8x" or "-3" reach the plugin, whose own
// parsing is under test.
std::string choice_option(const std::string& feature, const std::string& id, const std::string& value) {
    return "\n[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "\"\ntype = \"choice\"\ndefault = \"" + value + "\"\n[[option.choice]]\nvalue = \"" + value +
           "\"\nlabel = \"v\"\n";
}

// The package of a built-in plugin with its options set to the given texts
// (absent when not listed).
std::string builtin_package(const std::string& id, const std::string& feature_id, const std::string& plugin,
                            const std::vector<std::pair<std::string, std::string>>& options,
                            const std::string& more = "") {
    std::string body = feature(feature_id) + plugin_entry(feature_id, plugin) + more;
    // An option that is not listed does not exist in the manifest at all, which is how the rows
    // with empty lists reach a plugin's fallback values.
    for (const auto& [option, value] : options) body += choice_option(feature_id, option, value);
    return feature_package(id, "1.0.0", body);
}

}  // namespace

// Each row installs one package, activates it and compares four host globals, then disables the
// feature and expects the defaults back. Bad or missing multipliers fall back to 4, while 2000
// parses as a number and is left to the setter to refuse.
TEST_F(SessionTest, BuiltinPluginsSetTheirHostSettings) {
    struct Case {
        const char* name;
        const char* package;
        const char* feature;
        const char* plugin;
        std::vector<std::pair<std::string, std::string>> options;
        // Expected globals after activation, where -1 means that nothing was requested. For
        // example, "instant" without a budget gives divisor 0 and rate 32, and leaves both load
        // values at -1.
        i32 load, release, divisor, instant;
    } cases[] = {
        {"uncapped wins", "psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading",
         {{"uncapped", "true"}, {"multiplier", "8"}}, 0, 0, -1, -1},
        {"multiplier", "psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading", {{"multiplier", "8"}}, 8, 0,
         -1, -1},
        {"multiplier 8x", "psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading", {{"multiplier", "8x"}},
         4, 0, -1, -1},
        {"multiplier 0", "psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading", {{"multiplier", "0"}}, 4,
         0, -1, -1},
        {"multiplier -3", "psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading", {{"multiplier", "-3"}},
         4, 0, -1, -1},
        {"no multiplier", "psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading", {}, 4, 0, -1, -1},
        {"multiplier 2000 refused by the setter", "psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading",
         {{"multiplier", "2000"}}, -1, -1, -1, -1},
        {"instant without budget", "psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed", {{"instant", "true"}}, -1,
         -1, 0, 32},
        {"instant with budget", "psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed",
         {{"instant", "true"}, {"instant_budget", "64"}}, -1, -1, 0, 64},
        {"instant True is not set", "psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed",
         {{"instant", "True"}, {"multiplier", "2"}}, -1, -1, 2, -1},
        {"drive default", "psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed", {}, -1, -1, 4, -1},
    };
    for (const Case& c : cases) {
        // Rows reuse the same package id and version, so the previous row's manifest has to go
        // before the next one is written.
        fs::remove_all(mods);
        add(c.package, "1.0.0", builtin_package(c.package, c.feature, c.plugin, c.options));
        select([&](ModPackageManager& m) { ASSERT_TRUE(m.set_feature_enabled(c.package, c.feature, true)); });
        start();
        ASSERT_EQ(commit(), "") << c.name;
        // The settings are globals that survive a session. Resetting them right before activation
        // makes the values below the work of this row's plugin only.
        psx_mod_host_settings_reset();
        testing::internal::CaptureStderr();
        mod_runtime_activate_plugins();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_mod_load_wall_multiplier, c.load) << c.name;
        EXPECT_EQ(g_mod_load_release_frames, c.release) << c.name;
        EXPECT_EQ(g_mod_disc_speed_divisor, c.divisor) << c.name;
        EXPECT_EQ(g_mod_disc_instant_rate, c.instant) << c.name;
        // The drive speed rows also expect a load of -1, so the plugin is checked too. That leaves
        // the 2000 row, where the setter's refusal must be reported.
        if (c.load == -1 && std::string(c.plugin) == "psx.fast-loading") {
            EXPECT_EQ(err, "quorvane: mod rejected load acceleration (multiplier 2000, release frames 0)\n");
        }

        // Switched off, the defaults come back at the next session start.
        select([&](ModPackageManager& m) { ASSERT_TRUE(m.set_feature_enabled(c.package, c.feature, false)); });
        start();
        ASSERT_EQ(commit(), "") << c.name;
        psx_mod_host_settings_reset();
        mod_runtime_activate_plugins();
        EXPECT_EQ(g_mod_load_wall_multiplier, -1) << c.name;
        EXPECT_EQ(g_mod_disc_speed_divisor, -1) << c.name;
    }
}

// Runs the two packages three times: enabled without an image, enabled with one, and disabled.
TEST_F(SessionTest, PrecisionAndBezelPlugins) {
    add("psx.enhancement.pgxp", "1.0.0",
        builtin_package("psx.enhancement.pgxp", "pgxp", "psx.pgxp", {{"cpu_mode", "true"}}));
    // The resource is not marked as required, so the plan commits without an image and the plugin
    // itself has to handle the gap.
    add("bezel", "1.0.0",
        builtin_package("bezel", "frame", "psx.bezel", {},
                        "\n[[resource]]\nfeature = \"frame\"\nid = \"artwork\"\nlabel = \"Artwork\"\n"));
    write_text(dir / "frame.png", "png");
    // Passing false for with_art does not clear a path chosen earlier, so the run without an image
    // has to come first.
    auto run = [&](bool on, bool with_art) -> std::string {
        select([&](ModPackageManager& m) {
            ASSERT_TRUE(m.set_feature_enabled("psx.enhancement.pgxp", "pgxp", on));
            ASSERT_TRUE(m.set_feature_enabled("bezel", "frame", on));
            if (with_art) {
                ASSERT_TRUE(m.set_feature_resource_path("bezel", "frame", "artwork", dir / "frame.png"));
            }
        });
        start();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // returns a string.
        EXPECT_EQ(commit(), "");
        psx_mod_host_settings_reset();
        testing::internal::CaptureStdout();
        mod_runtime_activate_plugins();
        return testing::internal::GetCapturedStdout();
    };
    std::string out = run(true, false);
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    EXPECT_EQ(gpu_texture_correction_enabled(), 1);
    EXPECT_EQ(pgxp_cpu_mode(), 1);
    EXPECT_EQ(out, "quorvane: bezel artwork enabled with no image selected\n");
    EXPECT_STREQ(g_bezel_path, "");
    EXPECT_EQ(g_mod_renderer_opengl, 0);

    out = run(true, true);
    EXPECT_EQ(out, "quorvane: mod selected bezel artwork " + (dir / "frame.png").native() + "\n");
    EXPECT_EQ(std::string(g_bezel_path), (dir / "frame.png").native());
    // The OpenGL renderer is requested only along with an actual image: the run above had the
    // plugin active but no path, and left this at 0.
    EXPECT_EQ(g_mod_renderer_opengl, 1);

    // The image is still selected here, but with its feature off neither the path nor the renderer
    // request may appear.
    run(false, true);
    EXPECT_EQ(gte_geometry_correction_enabled(), 0);
    EXPECT_EQ(gpu_texture_correction_enabled(), 0);
    EXPECT_EQ(pgxp_cpu_mode(), 0);
    EXPECT_STREQ(g_bezel_path, "");
    EXPECT_EQ(g_mod_renderer_opengl, 0);
}

TEST(ModHostSettings, SetterRanges) {
    psx_mod_host_settings_reset();
    testing::internal::CaptureStderr();
    // Both upper limits are inclusive. The next two calls go one past each limit in turn, with the
    // other argument in range.
    EXPECT_EQ(psx_mod_set_load_acceleration(1024, 60), 1);
    EXPECT_EQ(psx_mod_set_load_acceleration(1025, 0), 0);
    EXPECT_EQ(psx_mod_set_load_acceleration(1, 61), 0);
    // A refused call changes nothing, so the value is still from the accepted call, not 1025 or 1.
    EXPECT_EQ(g_mod_load_wall_multiplier, 1024);
    // The instant budget matters only with divisor 0. Here 999 is beyond its limit of 256, but the
    // call succeeds and the rate stays unset.
    EXPECT_EQ(psx_mod_set_disc_speed(1024, 999), 1);
    EXPECT_EQ(g_mod_disc_instant_rate, -1);
    EXPECT_EQ(psx_mod_set_disc_speed(0, 256), 1);
    EXPECT_EQ(psx_mod_set_disc_speed(0, 0), 0);
    EXPECT_EQ(psx_mod_set_disc_speed(0, 257), 0);
    EXPECT_EQ(psx_mod_set_disc_speed(1025, 1), 0);
    // Three refusals later, both globals still hold the accepted pair 0 and 256.
    EXPECT_EQ(g_mod_disc_speed_divisor, 0);
    EXPECT_EQ(g_mod_disc_instant_rate, 256);
    EXPECT_EQ(psx_mod_set_bezel_artwork(""), 0);
    EXPECT_EQ(psx_mod_set_bezel_artwork(nullptr), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // Searched for, not compared whole, because the capture holds the messages of several
    // refusals.
    EXPECT_NE(err.find("quorvane: mod rejected disc speed (divisor 0, instant budget 257)\n"), std::string::npos);
    EXPECT_NE(err.find("quorvane: mod rejected empty bezel artwork path\n"), std::string::npos);
}

TEST_F(SessionTest, GuestMemoryArenasAndCodeWords) {
    // Zero is the failure result. An alignment of 3, which is no power of two, and a size of 0 are
    // both refused.
    EXPECT_EQ(psx_mod_alloc_guest_memory(16, 3), 0u);
    EXPECT_EQ(psx_mod_alloc_guest_memory(0, 16), 0u);
    // The declarators are evaluated left to right, so a is allocated first. Two blocks of 16 bytes
    // aligned to 16 lie next to each other, hence the difference of 16.
    const u32 a = psx_mod_alloc_guest_memory(16, 16), b = psx_mod_alloc_guest_memory(16, 16);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(b - a, 16u);
    psx_mod_write_half(a, 0xBEEF);
    EXPECT_EQ(psx_mod_read_half(a), 0xBEEF);
    EXPECT_NE(psx_mod_alloc_gpu_dma_memory(64, 4), 0u);
    // A code word written through KSEG0 marks the page of its physical address.
    EXPECT_EQ(dirty_ram_is_dirty(0x00034000u), 0);
    psx_mod_write_code_word(0x80034000u, 0x03E00008u);
    // Read through the physical address: 0x80034000 without its segment bits is 0x00034000, so
    // both name the same word.
    EXPECT_EQ(psx_mod_read_word(0x00034000u), 0x03E00008u);
    EXPECT_NE(dirty_ram_is_dirty(0x00034000u), 0);
}
