// game.toml runtime blocks: [localization], [runtime] and its warm CD
// routes, [velmora_timing], [video], [audio], [controller], and the aspect
// ratio and pad-mode texts.
#include "config_fixture.h"

namespace {

using QuorvaneV4::RuntimeConfig;

// Pins the values a project gets when it leaves these blocks out; changing a default changes every
// such project.
TEST_F(ConfigProject, RuntimeDefaultsWithoutTheBlocks) {
    const RuntimeConfig r = load(minimal()).runtime;
    EXPECT_EQ(r.language, "en");
    EXPECT_TRUE(r.openbios && r.bios_hle && r.hle_scheduler && r.antialiasing && r.low_latency_input &&
                r.offer_frame_interpolation && r.offer_skip_fmv && r.multitap_analog);
    // The has_ flags tell a key that was given from one that merely holds its default.
    EXPECT_FALSE(r.has_window_title || r.has_memcard_dir || r.has_velmora_timing || r.has_pad_modes ||
                 r.has_overlay_region_floor || r.fast_boot || r.idle_skip);
    EXPECT_EQ(r.renderer, 1u);
    EXPECT_EQ(r.aspect_w, 4);
    EXPECT_EQ(r.aspect_h, 3);
    EXPECT_EQ(r.audio_buffer_ms, 180u);
    EXPECT_EQ(r.velmora_mode, "stock");
    EXPECT_EQ(r.fmv_skip_no_xa_hold, 4);
    // Pad mode 1 is analog and 2 is digital, as the cases in AudioAndController show.
    EXPECT_EQ(r.p1_pad_mode, 1);
    EXPECT_EQ(r.multitap_port, 1u);
    EXPECT_DOUBLE_EQ(r.pgxp_tolerance, 0.5);
    EXPECT_DOUBLE_EQ(r.scanline_strength, 0.5);
}

TEST_F(ConfigProject, Localization) {
    // In [localization], default wins over language; the next check shows [runtime] language
    // winning over both.
    EXPECT_EQ(load(minimal("[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n")).runtime.language, "de");
    EXPECT_EQ(load(minimal("[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n[runtime]\nlanguage = \"es\"\n"))
                  .runtime.language,
              "es");
    // Four entries go in and two come out: an entry with an empty or absent code is dropped, and a
    // missing label falls back to the code.
    const RuntimeConfig r =
        load(minimal("[localization]\nlanguages = [{code = \"ja\"}, {code = \"\", label = \"x\"}, {label = \"y\"},"
                     " {code = \"fr\", label = \"Fran\\u00e7ais\"}]\n"))
            .runtime;
    ASSERT_EQ(r.languages.size(), 2u);
    EXPECT_EQ(r.languages[0].code, "ja");
    EXPECT_EQ(r.languages[0].label, "ja");
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "a" of "ais" would be read as part of \xA7.
    EXPECT_EQ(r.languages[1].label, "Fran\xC3\xA7" "ais");
    // A value that is not an array gives an empty list, not an error.
    EXPECT_TRUE(load(minimal("[localization]\nlanguages = \"ja\"\n")).runtime.languages.empty());
}

TEST_F(ConfigProject, RuntimeKeys) {
    // 65535 and 4096 are the highest accepted values; RuntimeMessages tries the numbers one past
    // them.
    const RuntimeConfig r =
        load(minimal("[runtime]\ndebug_port = 65535\nwindow_title = \"T\"\ncontroller = \"DualShock\"\n"
                     "memcard_dir = \"cards\"\ndisc_speed = \"2x\"\ninstant_max_per_frame = 4096\nfast_boot = true\n"
                     "overlay_cache = true\noverlay_capture_persist_dir = \"a//b/\"\nturbo_loads = false\n"
                     "idle_skip = true\noverlay_autocompile_cmd = \"\"\noverlay_autocompile_cmd_tcc = \"tcc x\"\n"
                     "overlay_backend = \"gcc\"\noverlay_native_block = [\"80010000\", \"80010000\"]\n"))
            .runtime;
    EXPECT_TRUE(r.has_debug_port);
    EXPECT_EQ(r.debug_port, 65535);
    EXPECT_EQ(r.window_title, "T");
    // The controller name is matched without regard to case and stored in lower case.
    EXPECT_EQ(r.controller, "dualshock");
    // A relative memcard_dir is resolved against the project directory, while an absolute one,
    // checked at the end of this test, is kept as written.
    EXPECT_EQ(r.memcard_dir, dir / "cards");
    EXPECT_EQ(r.disc_speed, "2x");
    EXPECT_EQ(r.instant_max_per_frame, 4096u);
    EXPECT_TRUE(r.fast_boot && r.overlay_cache && r.idle_skip);
    // Kept exactly as written: neither the double slash nor the trailing one is normalized.
    EXPECT_EQ(r.overlay_capture_persist_dir, "a//b/");
    // An explicit false still counts as given, so the flag is set while the value is false.
    EXPECT_TRUE(r.has_turbo_loads);
    EXPECT_FALSE(r.turbo_loads || r.has_offer_turbo_loads);
    // An empty command counts as not given, unlike the non-empty _tcc one below.
    EXPECT_FALSE(r.has_overlay_autocompile_cmd);
    EXPECT_TRUE(r.has_overlay_autocompile_cmd_tcc);
    // The list keeps its order and its duplicates.
    EXPECT_EQ(r.overlay_native_block, (std::vector<uint32_t>{0x80010000u, 0x80010000u}));
    EXPECT_EQ(load(minimal("[runtime]\nmemcard_dir = \"/abs/cards\"\n")).runtime.memcard_dir, fs::path("/abs/cards"));
}

TEST_F(ConfigProject, RuntimeMessages) {
    // Each row is one line placed under [runtime] and the full message it must produce, so a
    // change of wording in the loader has to be made here too.
    const struct {
        const char* keys;
        const char* message;
    } refused[] = {
        {"debug_port = 65536", "[runtime] debug_port out of range (0..65535): 65536"},
        {"debug_port = -1", "[runtime] debug_port out of range (0..65535): -1"},
        {"controller = \"analog\"", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {"instant_max_per_frame = 0", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {"instant_max_per_frame = 4097", "[runtime] instant_max_per_frame out of range (1..4096): 4097"},
        {"overlay_capture_persist_dir = \"/a\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"overlay_capture_persist_dir = \"\\\\a\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"overlay_capture_persist_dir = \"C:x\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"overlay_capture_persist_dir = \"/:x\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"overlay_capture_persist_dir = \"a/../b\"", "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"overlay_capture_persist_dir = \"a\\u0000b\"", "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        {"overlay_region_floor = \"FFFF\"",
         "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): "
         "0x0000FFFF"},
        {"overlay_region_floor = 0x100000000",
         "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): "
         "4294967296"},
        {"overlay_native_block = [\"z\"]",
         "config field 'runtime.overlay_native_block': expected hex string, got 'z' (stoul)"},
    };
    // Compares the whole message, including the offending value where the message quotes one.
    for (const auto& r : refused) EXPECT_EQ(error(minimal(std::string("[runtime]\n") + r.keys + "\n")), r.message);
    // "1:x" passes where "C:x" is refused, so a colon after a digit is not taken for a drive
    // prefix. The empty text is accepted as well.
    for (const char* ok : {"a/b", "1:x", ""})
        EXPECT_EQ(load(minimal(std::string("[runtime]\noverlay_capture_persist_dir = \"") + ok + "\"\n"))
                      .runtime.overlay_capture_persist_dir,
                  ok);
    // The library words this error itself, so only the word "integer" is looked for.
    EXPECT_NE(library_error(minimal("[runtime]\noverlay_region_floor = true\n")).find("integer"), std::string::npos);
}

// The floor may be a TOML integer or a hex string. The range applies to the physical address, but
// the prefix is kept in the stored value: A01FFFFF is physical 0x1FFFFF, the upper limit, and is
// stored as 0xA01FFFFF.
TEST_F(ConfigProject, OverlayRegionFloor) {
    const struct {
        const char* value;
        uint32_t floor;
    } cases[] = {{"0x98000", 0x98000u}, {"\"80098000\"", 0x80098000u}, {"\"A01FFFFF\"", 0xA01FFFFFu}};
    for (const auto& c : cases) {
        const RuntimeConfig r = load(minimal(std::string("[runtime]\noverlay_region_floor = ") + c.value + "\n")).runtime;
        EXPECT_TRUE(r.has_overlay_region_floor);
        EXPECT_EQ(r.overlay_region_floor, c.floor) << c.value;
    }
}

// Each call yields a complete array-of-tables entry, so joined results make a list of routes.
// extra comes last and therefore belongs to the same entry; it has to bring its own newline.
std::string route(int arm, const std::string& lbas, const std::string& extra = "") {
    return "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(arm) + "\nlbas = [" + lbas + "]\n" + extra;
}

TEST_F(ConfigProject, WarmCdRoutes) {
    // Capturing standard error lets the test check the deprecation warning word for word.
    testing::internal::CaptureStderr();
    // The deprecated single table becomes route 0, ahead of the array entries. The arm and first
    // LBA pairs are 10/20, 10/30 and 11/20, so sharing only one half of the pair is no duplicate.
    RuntimeConfig r = load(minimal("[runtime.warm_cd_route]\narm_lba = 10\nlbas = [20, 21]\n" + route(10, "30") +
                                   route(11, "20", "instant_max_per_frame = 4096\n")))
                          .runtime;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quorvane: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
    ASSERT_EQ(r.warm_cd_routes.size(), 3u);
    EXPECT_EQ(r.warm_cd_routes[0].lbas, (std::vector<uint32_t>{20, 21}));
    // 32 is the default when a route does not set its own limit.
    EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 32u);
    EXPECT_EQ(r.warm_cd_routes[2].instant_max_per_frame, 4096u);

    std::string seventeen, many_lbas;
    // Seventeen routes are one past the limit; their arms run from 0 to 16, so none is a duplicate
    // that could be refused first.
    for (int i = 0; i < 17; ++i) seventeen += route(i, "0");
    // 65 LBAs, one past the limit of 64.
    for (int i = 0; i < 65; ++i) many_lbas += (i ? ", " : "") + std::to_string(i);
    // Entry numbers in the messages count from 0 within the array and leave out the deprecated
    // table: in the last row the clash is with that table, yet the array route is entry 0. Its
    // lists differ, [6] against [6, 7], but only the arm and the first LBA are compared.
    // 2147483648 is one more than a signed 32-bit integer holds.
    const struct {
        std::string routes;
        std::string message;
    } refused[] = {
        {seventeen, "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = []\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = [1]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
        {route(1, many_lbas), "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {route(1, "") , "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {route(1, "2") + route(-1, "2"), "[[runtime.warm_cd_routes]] entry 1 arm_lba out of range: -1"},
        {route(1, "2, 2147483648"), "[[runtime.warm_cd_routes]] entry 0 LBA out of range: 2147483648"},
        {route(1, "2", "instant_max_per_frame = 0\n"),
         "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 0"},
        {"[[runtime.warm_cd_routes]]\nlbas = [1]\n", "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
        {"[runtime.warm_cd_route]\narm_lba = 5\nlbas = [6]\n" + route(5, "6, 7"),
         "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 5 / first LBA 6"},
    };
    for (const auto& f : refused) {
        // The row with the deprecated table may also print its warning; capturing keeps that out
        // of the test output, and the text is discarded below.
        testing::internal::CaptureStderr();
        EXPECT_EQ(error(minimal(f.routes)), f.message) << f.routes;
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(ConfigProject, VelmoraTiming) {
    // The bare header is enough to set has_velmora_timing, and the mode stays at its default.
    RuntimeConfig r = load(minimal("[velmora_timing]\n")).runtime;
    EXPECT_TRUE(r.has_velmora_timing);
    EXPECT_EQ(r.velmora_mode, "stock");
    // The mode is stored in lower case, and 60 and 0 are the two ends of the accepted range; the
    // refusals below use 61 and -1.
    r = load(minimal("[velmora_timing]\nmode = \"EASY\"\nextra_early = 60\nextra_late = 0\n")).runtime;
    EXPECT_EQ(r.velmora_mode, "easy");
    EXPECT_EQ(r.velmora_extra_early, 60);
    EXPECT_EQ(error(minimal("[velmora_timing]\nextra_late = 61\n")), "[velmora_timing] extra_late out of range (0..60): 61");
    EXPECT_EQ(error(minimal("[velmora_timing]\nextra_early = -1\n")),
              "[velmora_timing] extra_early out of range (0..60): -1");
}

TEST_F(ConfigProject, VideoKeys) {
    // Several values sit on a limit: 4 and 7680 are the largest accepted, 90 is the lowest
    // non-zero frame rate, and 32:9 is the widest ratio.
    const RuntimeConfig r =
        load(minimal("[video]\nsupersampling = 4\nwindow_width = 7680\nantialiasing = false\n"
                     "texture_filtering = \"bilinear\"\nfmv_filter = \"bicubic\"\nrenderer = \"vulkan\"\n"
                     "offer_vulkan = true\npgxp_tolerance = 1.5\ncrt_filter = \"trinitron\"\n"
                     "scanline_strength = 1.5\nfmv_skip_total_table = 4294967297\nfmv_skip_no_xa_hold = 3600\n"
                     "vsync = \"immediate\"\nframe_interpolation_fps = 90\naspect_ratio = \"32:9\"\n"))
            .runtime;
    EXPECT_EQ(r.supersampling, 4u);
    EXPECT_EQ(r.window_width, 7680u);
    EXPECT_FALSE(r.antialiasing);
    // Names are stored as numbers that belong to their own key: "bilinear" is 1 as a texture
    // filter, while 3 means "bicubic" for fmv_filter and "trinitron" for crt_filter.
    EXPECT_EQ(r.texture_filtering, 1u);
    EXPECT_EQ(r.fmv_filter, 3u);
    EXPECT_EQ(r.renderer, 2u);
    EXPECT_TRUE(r.offer_vulkan);
    EXPECT_DOUBLE_EQ(r.pgxp_tolerance, 1.5);
    EXPECT_EQ(r.crt_filter, 3u);
    // Out-of-range strengths are clamped, not refused: 1.5 becomes 1.0, and further down -0.2
    // becomes 0.0.
    EXPECT_DOUBLE_EQ(r.scanline_strength, 1.0);
    // The value is cut to its low 32 bits: 4294967297 is 2^32 + 1, which leaves 1.
    EXPECT_EQ(r.fmv_skip_total_table, 1u);
    EXPECT_EQ(r.fmv_skip_no_xa_hold, 3600);
    EXPECT_EQ(r.vsync, 0);
    EXPECT_EQ(r.frame_interpolation_fps, 90);
    EXPECT_EQ(r.aspect_w, 32);
    EXPECT_EQ(r.aspect_h, 9);
    // Covers the other two vsync numbers, -1 for adaptive and 1 for on. The text "vsync" is
    // accepted as on, although the refusal message does not list it.
    const struct {
        const char* keys;
        int32_t vsync;
        double strength;
    } more[] = {{"vsync = \"adaptive\"\nscanline_strength = -0.2", -1, 0.0},
                {"vsync = \"vsync\"\nscanline_strength = 0.25", 1, 0.25}};
    for (const auto& m : more) {
        const RuntimeConfig v = load(minimal(std::string("[video]\n") + m.keys + "\n")).runtime;
        EXPECT_EQ(v.vsync, m.vsync);
        EXPECT_DOUBLE_EQ(v.scanline_strength, m.strength);
    }
}

TEST_F(ConfigProject, VideoMessages) {
    // Numbers are tried just outside their limits. "Bilinear" and "On" show that these names are
    // case-sensitive, unlike the controller names and the timing mode.
    const struct {
        const char* keys;
        const char* message;
    } refused[] = {
        {"supersampling = 0", "[video] supersampling out of range (1..4): 0"},
        {"supersampling = 5", "[video] supersampling out of range (1..4): 5"},
        {"window_width = 639", "[video] window_width out of range (640..7680): 639"},
        {"window_width = 7681", "[video] window_width out of range (640..7680): 7681"},
        {"texture_filtering = \"Bilinear\"", "[video] texture_filtering must be \"nearest\" or \"bilinear\": Bilinear"},
        {"fmv_filter = \"x\"", "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": x"},
        {"renderer = \"metal\"", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": metal"},
        {"crt_filter = \"lcd\"", "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": lcd"},
        {"vsync = \"On\"", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": On"},
        {"fmv_skip_no_xa_hold = 3", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"fmv_skip_no_xa_hold = 3601", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"frame_interpolation_fps = 89", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"frame_interpolation_fps = -1", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"aspect_ratio = \"5:4\"",
         "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", "
         "\"16:9\"): 5:4"},
    };
    for (const auto& r : refused) EXPECT_EQ(error(minimal(std::string("[video]\n") + r.keys + "\n")), r.message);
    // In TOML a bare 1 is an integer, not a float or a boolean, so a float key needs 1.0. The
    // check is only that the resulting text does not contain "loader error".
    for (const char* k : {"pgxp_tolerance = 1", "scanline_strength = 1", "antialiasing = 1"})
        EXPECT_EQ(library_error(minimal(std::string("[video]\n") + k + "\n")).find("loader error"), std::string::npos);
}

TEST_F(ConfigProject, AspectRatioTexts) {
    // The limits 4:3 and 32:9 are themselves accepted. 100:75 equals 4:3 yet is refused, so the
    // ratio is not the only test. Spaces may come before a number but not after the last one, and
    // 99999999999 does not fit in 32 bits.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"4:3", true},   {"16:9", true},  {"21:9", true},  {"32:9", true},   {" 16: 9", true},
                 {"5:4", false},  {"33:9", false}, {"0:1", false},  {"100:75", false}, {"16/9", false},
                 {"16:9 ", false}, {":9", false},  {"16:", false},  {"x:9", false},   {"99999999999:9", false}};
    for (const auto& c : cases) {
        // -7 stands for "untouched": a refused text must leave the caller's width as it was.
        int32_t w = -7, h = -7;
        EXPECT_EQ(QuorvaneV4::parse_aspect_ratio(c.text, w, h), c.ok) << c.text;
        if (!c.ok) EXPECT_EQ(w, -7) << c.text;
    }
}

TEST_F(ConfigProject, AudioAndController) {
    // 30 and 500 are the two ends of the accepted buffer range.
    EXPECT_EQ(load(minimal("[audio]\nbuffer_ms = 30\nspu_hq = true\n")).runtime.audio_buffer_ms, 30u);
    EXPECT_EQ(load(minimal("[audio]\nbuffer_ms = 500\n")).runtime.audio_buffer_ms, 500u);
    EXPECT_EQ(error(minimal("[audio]\nbuffer_ms = 29\n")), "[audio] buffer_ms out of range (30..500): 29");

    // Shows which key wins, with 1 for analog and 2 for digital. default_analog = false sets both
    // pads to 2. p1_mode beats p1_analog, giving 2 for pad one while pad two keeps its default 1.
    // p2_mode beats default_mode. An unknown text such as "sideways" leaves the default 1 without
    // an error, but the block still counts as having pad modes.
    const struct {
        const char* keys;
        int32_t p1, p2;
    } modes[] = {
        {"default_analog = false", 2, 2},
        {"p1_analog = true\np1_mode = \"digital\"", 2, 1},
        {"default_mode = \"Digital\"\np1_analog = true", 2, 2},  // default_mode is read after the analog keys
        {"default_mode = \"digital\"\np2_mode = \"analog\"", 2, 1},
        {"p1_mode = \"sideways\"", 1, 1},
    };
    for (const auto& m : modes) {
        const RuntimeConfig r = load(minimal(std::string("[controller]\n") + m.keys + "\n")).runtime;
        EXPECT_TRUE(r.has_pad_modes) << m.keys;
        EXPECT_EQ(r.p1_pad_mode, m.p1) << m.keys;
        EXPECT_EQ(r.p2_pad_mode, m.p2) << m.keys;
    }
    const RuntimeConfig r =
        load(minimal("[controller]\np1_device = \"\"\np2_device = \"pad\"\nlock_mode = true\ndeadzone = 32767\n"
                     "multitap_port = 2\nmultitap_analog = false\nlegacy_pad_config = true\nanti_deadzone = 0\n"))
            .runtime;
    // An empty device name counts as not given.
    EXPECT_FALSE(r.has_p1_device);
    EXPECT_TRUE(r.has_p2_device);
    EXPECT_EQ(r.p2_device, "pad");
    // multitap_analog = false and anti_deadzone = 0 still set their has_ flags, so presence does
    // not depend on the value.
    EXPECT_TRUE(r.lock_mode && r.has_deadzone && r.has_multitap_port && r.has_multitap_analog && r.legacy_pad_config &&
                r.has_anti_deadzone);
    EXPECT_EQ(r.deadzone, 32767u);
    EXPECT_EQ(r.multitap_port, 2u);
    EXPECT_FALSE(r.multitap_analog);

    // "hybrid" is refused in any letter case with a message of its own, whereas other unknown pad
    // modes are ignored.
    const std::string hybrid =
        "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml value. "
        "Use \"analog\" or \"digital\" here.";
    // message is a std::string here, not a pointer, because one row takes the hybrid text built
    // above.
    const struct {
        const char* keys;
        std::string message;
    } refused[] = {
        {"p1_mode = \"HYBRID\"", hybrid},
        {"deadzone = 32768", "[controller] deadzone out of range (0..32767): 32768"},
        {"anti_deadzone = -1", "[controller] anti_deadzone out of range (0..32767): -1"},
        {"multitap_port = 0", "[controller] multitap_port must be 1 or 2, got 0"},
        {"multitap_port = 3", "[controller] multitap_port must be 1 or 2, got 3"},
    };
    for (const auto& f : refused) EXPECT_EQ(error(minimal(std::string("[controller]\n") + f.keys + "\n")), f.message);
}

// [video] offer_vulkan lands in both copies.
TEST_F(ConfigProject, OfferVulkanInBothRecords) {
    // Both fields come from a single load, so a loader that filled only one record would fail
    // here.
    const GameConfig c = load(minimal("[video]\noffer_vulkan = true\n"));
    EXPECT_TRUE(c.offer_vulkan);
    EXPECT_TRUE(c.runtime.offer_vulkan);
}

}  // namespace
