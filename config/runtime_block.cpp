// game.toml runtime blocks: [localization], [runtime] with its warm CD
// routes, [velmora_timing], [video], [audio] and [controller], read into
// RuntimeConfig. Keys are read in a fixed order (a later key filling the
// same field wins) and the first failing check throws.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/config_sections_cpp.h"
#include "config/toml_read_cpp.h"

namespace QuorvaneV4 {
namespace {

using toml_read::fail;
using toml_read::find;
using toml_read::Value;

// The refusal text in read_routes spells this limit out as 1..16, so change both together. It
// bounds the [[runtime.warm_cd_routes]] list; a route from the older single-table key is not
// counted.
constexpr size_t kMaxWarmRoutes = 16;
// Repeated as 1..64 in the message read_route gives, which has to follow any change here.
constexpr size_t kMaxRouteLbas = 64;
// Compared while the number is still 64 bits wide, so an accepted LBA fits the uint32_t it is
// stored in.
constexpr int64_t kMaxLba = 0x7FFFFFFF;
// Matches the initial value of WarmCdRoute::instant_max_per_frame. A route without its own budget
// gets this number, not the [runtime] instant_max_per_frame value.
constexpr uint32_t kDefaultRouteBudget = 32;

// An integer key in [lo, hi]; the message shows the value as written.
template <typename T>
bool ranged(const Value& t, const char* key, int64_t lo, int64_t hi, T& field, const char* message) {
    const Value* v = find(t, key);
    if (!v) return false;
    const int64_t n = v->as_integer();
    // Tested before the narrowing cast: a debug_port of 65536 is refused here, where a cast done
    // first would have turned it into 0.
    if (n < lo || n > hi) fail(fmt::runtime(message), n);
    field = (T)n;
    return true;
}

// An absent key keeps the default, so a flag that starts as true, such as openbios, is turned off
// only by an explicit false. A value that is not a boolean throws from as_boolean.
void flag(const Value& t, const char* key, bool& field) {
    if (const Value* v = find(t, key)) field = v->as_boolean();
}

// One of several texts, stored as its code; the message shows the text.
bool choice(const Value& t, const char* key, std::initializer_list<std::pair<const char*, int32_t>> options,
            int32_t& code, const char* message) {
    const Value* v = find(t, key);
    if (!v) return false;
    const std::string s = toml_read::text(*v);
    for (const auto& o : options)
        if (s == o.first) {
            code = o.second;
            return true;
        }
    // fail ends the call by throwing, which is why no return follows it.
    fail(fmt::runtime(message), s);
}

// ---- [localization] -----------------------------------------------------------------

void read_localization(const Value& loc, RuntimeConfig& r) {
    if (const Value* v = find(loc, "language")) r.language = toml_read::text(*v);
    if (const Value* v = find(loc, "default")) r.language = toml_read::text(*v);
    const Value* langs = find(loc, "languages");
    // A languages key that is not an array is passed over without an error, unlike the warm route
    // list, which is refused.
    if (!langs || !langs->is_array()) return;
    for (const Value& e : langs->as_array()) {
        const Value* code = find(e, "code");
        // An entry with no code, or with an empty one further down, is dropped and the rest of the
        // list is still read. Repeated codes are kept as they come.
        if (!code) continue;
        RuntimeConfig::LanguageOption o;
        o.code = toml_read::text(*code);
        o.label = toml_read::text_or(e, "label", o.code);
        if (!o.code.empty()) r.languages.push_back(std::move(o));
    }
}

// ---- [runtime] ----------------------------------------------------------------------

void read_route(const Value& t, const std::string& label, RuntimeConfig& r) {
    const Value* arm = find(t, "arm_lba");
    const Value* lbas = find(t, "lbas");
    if (!arm || !lbas) fail("{} arm_lba and lbas are required", label);
    RuntimeConfig::WarmCdRoute route;
    const int64_t a = arm->as_integer();
    if (a < 0 || a > kMaxLba) fail("{} arm_lba out of range: {}", label, a);
    route.arm_lba = (uint32_t)a;
    const auto& list = lbas->as_array();
    // The non-empty rule also protects the duplicate test below, which calls front() on this route
    // and on each stored one.
    if (list.empty() || list.size() > kMaxRouteLbas) fail("{} lbas must contain 1..64 entries", label);
    for (const Value& e : list) {
        const int64_t lba = e.as_integer();
        if (lba < 0 || lba > kMaxLba) fail("{} LBA out of range: {}", label, lba);
        route.lbas.push_back((uint32_t)lba);
    }
    const int64_t budget = toml_read::integer_or(t, "instant_max_per_frame", kDefaultRouteBudget);
    if (budget < 1 || budget > 4096) fail("{} instant_max_per_frame out of range (1..4096): {}", label, budget);
    route.instant_max_per_frame = (uint32_t)budget;
    // Two routes clash only when both the arming LBA and the first covered LBA agree. With arm
    // 100, lists starting at 200 and 300 can coexist, while a second list starting at 200 is
    // refused whatever follows it.
    for (const auto& earlier : r.warm_cd_routes)
        if (earlier.arm_lba == route.arm_lba && earlier.lbas.front() == route.lbas.front())
            fail("{} duplicates route arm {} / first LBA {}", label, route.arm_lba, route.lbas.front());
    r.warm_cd_routes.push_back(std::move(route));
}

// The deprecated single table still works and is read first, so its route precedes the listed
// ones. Repeating that same route in the list then fails as a duplicate.
void read_routes(const Value& rt, RuntimeConfig& r) {
    if (const Value* one = find(rt, "warm_cd_route")) {
        std::fputs("quorvane: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n",
                   stderr);
        read_route(*one, "[runtime.warm_cd_route]", r);
    }
    const Value* many = find(rt, "warm_cd_routes");
    if (!many) return;
    // The array test must come first because as_array throws on any other type. An empty list is
    // an error; leaving the key out is the way to have no routes.
    if (!many->is_array() || many->as_array().empty() || many->as_array().size() > kMaxWarmRoutes)
        fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
    size_t i = 0;
    for (const Value& e : many->as_array()) {
        if (!e.is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
        // Entries are numbered from 0 in messages, so the second table of the list is reported as
        // entry 1.
        read_route(e, fmt::format("[[runtime.warm_cd_routes]] entry {}", i++), r);
    }
}

// A directory below the project root: no NUL, not absolute, no "..".
void check_project_relative(const std::string& text) {
    const char* key = "runtime.overlay_capture_persist_dir";
    if (text.find('\0') != std::string::npos) fail("{} must not contain a NUL byte", key);
    if (!text.empty()) {
        const char c0 = text[0];
        const bool slash0 = c0 == '/' || c0 == '\\';
        // A letter and colon are refused even without a slash after them, since on Windows
        // "C:dump" refers to a place on that drive and not below the project.
        const bool drive = text.size() > 1 && text[1] == ':' &&
                           (slash0 || (c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z'));
        const bool rooted = !(text.size() > 1 && text[1] == ':') && slash0;
        if (drive || rooted) fail("{} must be project-relative", key);
    }
    size_t start = 0;
    // Runs one step past the last character so that the final component is tested too. In "a/../b"
    // the component from 2 to 4 is ".." and fails; "a..b" is a single component and passes. Both
    // slash kinds separate components on every platform.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '/' && text[i] != '\\') continue;
        if (text.compare(start, i - start, "..") == 0 && i - start == 2) fail("{} must stay inside the project", key);
        start = i + 1;
    }
}

// Accepts either a hexadecimal string or a TOML integer. The range is checked on a masked copy,
// while the value is stored unmasked.
void read_region_floor(const Value& v, RuntimeConfig& r) {
    const char* message = "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 "
                          "prefix allowed): {}";
    uint32_t floor = 0;
    if (v.is_string()) {
        floor = parse_hex(toml_read::text(v), "runtime.overlay_region_floor");
    } else {
        const int64_t n = v.as_integer();
        if (n < 0 || n > 0xFFFFFFFFll) fail(fmt::runtime(message), n);
        floor = (uint32_t)n;
    }
    // Drops the top three address bits and the low 16, leaving the physical 64 KiB page.
    // 0x80012345 gives 0x10000 and is accepted; 0x80200000 gives 0x200000 and is refused.
    const uint32_t page = floor & 0x1FFF0000u;
    // The value is formatted as hex before it reaches the shared message, so the user sees the
    // whole address including its segment bits.
    if (page < 0x10000u || page > 0x1F0000u) fail(fmt::runtime(message), fmt::format("0x{:08X}", floor));
    r.has_overlay_region_floor = true;
    r.overlay_region_floor = floor;
}

void read_runtime(const Value& rt, const std::filesystem::path& project_root, RuntimeConfig& r) {
    if (const Value* v = find(rt, "language")) r.language = toml_read::text(*v);
    // The |= works because r starts with its has_ flags false and ranged returns true only for a
    // stored value.
    r.has_debug_port |= ranged(rt, "debug_port", 0, 65535, r.debug_port, "[runtime] debug_port out of range (0..65535): {}");
    if (const Value* v = find(rt, "window_title")) {
        r.window_title = toml_read::text(*v);
        r.has_window_title = true;
    }
    if (const Value* v = find(rt, "controller")) {
        // Lower-cased before the comparison, so "DualShock" is accepted and stored as "dualshock".
        r.controller = toml_read::lower_ascii(toml_read::text(*v));
        if (r.controller != "digital" && r.controller != "dualshock")
            fail("[runtime] controller must be 'digital' or 'dualshock', got '{}'", r.controller);
        r.has_controller = true;
    }
    if (const Value* v = find(rt, "memcard_dir")) {
        // Resolved against the project root passed in by the caller, whereas
        // overlay_capture_persist_dir below keeps its text as written.
        r.memcard_dir = toml_read::resolve_path(project_root, toml_read::text(*v));
        r.has_memcard_dir = true;
    }
    if (const Value* v = find(rt, "disc_speed")) {
        // Stored without a check of its content, so an unknown speed does not fail here.
        r.disc_speed = toml_read::text(*v);
        r.has_disc_speed = true;
    }
    r.has_instant_max_per_frame |= ranged(rt, "instant_max_per_frame", 1, 4096, r.instant_max_per_frame,
                                          "[runtime] instant_max_per_frame out of range (1..4096): {}");
    read_routes(rt, r);
    flag(rt, "fast_boot", r.fast_boot);
    flag(rt, "openbios", r.openbios);
    flag(rt, "bios_hle", r.bios_hle);
    flag(rt, "bios_hle_keep_intro", r.bios_hle_keep_intro);
    flag(rt, "hle_scheduler", r.hle_scheduler);
    flag(rt, "overlay_cache", r.overlay_cache);
    flag(rt, "overlay_capture_history", r.overlay_capture_history);
    if (const Value* v = find(rt, "overlay_capture_persist_dir")) {
        r.overlay_capture_persist_dir = toml_read::text(*v);
        // Checking after the assignment does no harm: a throw abandons the whole record, which
        // parse_runtime_block has not yet returned.
        check_project_relative(r.overlay_capture_persist_dir);
    }
    if (const Value* v = find(rt, "turbo_loads")) r.turbo_loads = v->as_boolean(), r.has_turbo_loads = true;
    if (const Value* v = find(rt, "offer_turbo_loads"))
        r.offer_turbo_loads = v->as_boolean(), r.has_offer_turbo_loads = true;
    flag(rt, "turbo_audio_sink", r.turbo_audio_sink);
    flag(rt, "idle_skip", r.idle_skip);
    if (const Value* v = find(rt, "overlay_autocompile_cmd")) {
        r.overlay_autocompile_cmd = toml_read::text(*v);
        // An empty command counts as not given, so the has_ flag follows the text and not the mere
        // presence of the key.
        r.has_overlay_autocompile_cmd = !r.overlay_autocompile_cmd.empty();
    }
    if (const Value* v = find(rt, "overlay_autocompile_cmd_tcc")) {
        r.overlay_autocompile_cmd_tcc = toml_read::text(*v);
        r.has_overlay_autocompile_cmd_tcc = !r.overlay_autocompile_cmd_tcc.empty();
    }
    if (const Value* v = find(rt, "overlay_backend")) r.overlay_backend = toml_read::text(*v);
    if (const Value* v = find(rt, "overlay_region_floor")) read_region_floor(*v, r);
    if (const Value* v = find(rt, "overlay_native_block"))
        toml_read::append_hex(*v, "runtime.overlay_native_block", r.overlay_native_block);
}

// ---- [velmora_timing], [video], [audio] -----------------------------------------------

void read_velmora(const Value& vt, RuntimeConfig& r) {
    r.has_velmora_timing = true;
    if (const Value* v = find(vt, "mode")) r.velmora_mode = toml_read::lower_ascii(toml_read::text(*v));
    // Pairs each key with its field so that both share one range check, and the message can name
    // the key that failed.
    for (auto [key, field] : {std::pair{"extra_early", &r.velmora_extra_early}, {"extra_late", &r.velmora_extra_late}}) {
        const Value* v = find(vt, key);
        if (!v) continue;
        const int64_t n = v->as_integer();
        if (n < 0 || n > 60) fail("[velmora_timing] {} out of range (0..60): {}", key, n);
        *field = (int32_t)n;
    }
}

// A 32-bit integer key (low bits of the TOML integer).
bool low32(const Value& t, const char* key, uint32_t& field) {
    const Value* v = find(t, key);
    if (v) field = toml_read::low32u(v->as_integer());
    return v != nullptr;
}

void read_video_choices(const Value& vd, RuntimeConfig& r) {
    // choice writes an int32_t while these fields are unsigned, so the code passes through this
    // local. It is copied only when choice returns true; otherwise it could still hold the
    // previous key's code.
    int32_t code = 0;
    if (choice(vd, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}}, code,
               "[video] texture_filtering must be \"nearest\" or \"bilinear\": {}"))
        r.texture_filtering = (uint32_t)code;
    if (choice(vd, "fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}}, code,
               "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}"))
        r.fmv_filter = (uint32_t)code;
    if (choice(vd, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}}, code,
               "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}"))
        r.renderer = (uint32_t)code;
}

void read_video(const Value& vd, RuntimeConfig& r) {
    // The results of ranged are dropped because these fields have no has_ flag. An omitted
    // window_width stays 0, a value the file itself cannot set.
    ranged(vd, "supersampling", 1, 4, r.supersampling, "[video] supersampling out of range (1..4): {}");
    // game.toml allows up to 7680; settings.toml keeps its own narrower limit.
    ranged(vd, "window_width", 640, 7680, r.window_width, "[video] window_width out of range (640..7680): {}");
    flag(vd, "antialiasing", r.antialiasing);
    read_video_choices(vd, r);
    flag(vd, "offer_vulkan", r.offer_vulkan);
    flag(vd, "geometry_correction", r.geometry_correction);
    flag(vd, "perspective_texturing", r.perspective_texturing);
    flag(vd, "pgxp_cpu_mode", r.pgxp_cpu_mode);
    // as_floating does not convert integers, so the file has to say 1.0 and not 1. The same holds
    // for scanline_strength.
    if (const Value* v = find(vd, "pgxp_tolerance")) r.pgxp_tolerance = v->as_floating();
    int32_t code = 0;
    if (choice(vd, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}}, code,
               "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}"))
        r.crt_filter = (uint32_t)code;
    flag(vd, "scanlines", r.scanlines);
    if (const Value* v = find(vd, "scanline_strength")) {
        const double s = v->as_floating();
        // Out-of-range strengths are clamped instead of refused: 1.5 becomes 1.0 and -0.2 becomes
        // 0.0.
        r.scanline_strength = s < 0.0 ? 0.0 : s > 1.0 ? 1.0 : s;
    }
    flag(vd, "auto_skip_fmv", r.auto_skip_fmv);
    flag(vd, "offer_skip_fmv", r.offer_skip_fmv);
    low32(vd, "fmv_skip_total_table", r.fmv_skip_total_table);
    low32(vd, "fmv_skip_movie_id", r.fmv_skip_movie_id);
    low32(vd, "fmv_skip_end_total", r.fmv_skip_end_total);
    flag(vd, "fmv_skip_no_xa", r.fmv_skip_no_xa);
    uint32_t hold = 0;
    if (low32(vd, "fmv_skip_no_xa_hold", hold)) {
        // The signed casts make a negative setting fail: -1 arrives as 0xFFFFFFFF, reads as -1
        // again and is below 4. Unsigned, it would only be caught by the upper limit.
        if ((int32_t)hold < 4 || (int32_t)hold > 3600) fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        r.fmv_skip_no_xa_hold = (int32_t)hold;
    }
    flag(vd, "low_latency_input", r.low_latency_input);
    // Writes straight into r.vsync, whose type is already int32_t because adaptive is stored as
    // -1.
    choice(vd, "vsync", {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}}, r.vsync,
           "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": {}");
    flag(vd, "frame_interpolation", r.frame_interpolation);
    uint32_t fps = 0;
    if (low32(vd, "frame_interpolation_fps", fps)) {
        // Zero is let through as the display setting; 1 to 89 and negative numbers are refused.
        if ((int32_t)fps != 0 && (int32_t)fps < 90) fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        r.frame_interpolation_fps = (int32_t)fps;
    }
    flag(vd, "offer_frame_interpolation", r.offer_frame_interpolation);
    if (const Value* v = find(vd, "aspect_ratio")) {
        const std::string s = toml_read::text(*v);
        if (!parse_aspect_ratio(s, r.aspect_w, r.aspect_h))
            fail("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", "
                 "\"16:9\"): {}",
                 s);
    }
}

void read_audio(const Value& au, RuntimeConfig& r) {
    ranged(au, "buffer_ms", 30, 500, r.audio_buffer_ms, "[audio] buffer_ms out of range (30..500): {}");
    flag(au, "spu_hq", r.spu_hq);
}

// ---- [controller] ---------------------------------------------------------------------

void read_controller(const Value& ct, RuntimeConfig& r) {
    const auto analog = [&](const char* key, std::initializer_list<int32_t*> modes) {
        if (const Value* v = find(ct, key)) {
            for (int32_t* m : modes) *m = v->as_boolean() ? 1 : 2;
            r.has_pad_modes = true;
        }
    };
    const auto mode = [&](const char* key, std::initializer_list<int32_t*> modes) {
        if (const Value* v = find(ct, key)) {
            // The fallback of 1 means a misspelt mode becomes analog, and has_pad_modes is still
            // set; only "hybrid" throws.
            const int32_t m = pad_mode_from_string(toml_read::text(*v), 1);
            for (int32_t* p : modes) *p = m;
            r.has_pad_modes = true;
        }
    };
    analog("default_analog", {&r.p1_pad_mode, &r.p2_pad_mode});
    analog("p1_analog", {&r.p1_pad_mode});
    analog("p2_analog", {&r.p2_pad_mode});
    mode("default_mode", {&r.p1_pad_mode, &r.p2_pad_mode});
    mode("p1_mode", {&r.p1_pad_mode});
    mode("p2_mode", {&r.p2_pad_mode});
    // An empty device text is stored but leaves has_p1_device false, the same as a missing key.
    if (const Value* v = find(ct, "p1_device")) r.p1_device = toml_read::text(*v), r.has_p1_device = !r.p1_device.empty();
    if (const Value* v = find(ct, "p2_device")) r.p2_device = toml_read::text(*v), r.has_p2_device = !r.p2_device.empty();
    flag(ct, "lock_mode", r.lock_mode);
    flag(ct, "lock_device", r.lock_device);
    r.has_deadzone |= ranged(ct, "deadzone", 0, 32767, r.deadzone, "[controller] deadzone out of range (0..32767): {}");
    r.has_multitap_port |=
        ranged(ct, "multitap_port", 1, 2, r.multitap_port, "[controller] multitap_port must be 1 or 2, got {}");
    if (const Value* v = find(ct, "multitap_analog")) r.multitap_analog = v->as_boolean(), r.has_multitap_analog = true;
    flag(ct, "legacy_pad_config", r.legacy_pad_config);
    r.has_anti_deadzone |= ranged(ct, "anti_deadzone", 0, 32767, r.anti_deadzone,
                                  "[controller] anti_deadzone out of range (0..32767): {}");
}

bool parse_int_part(const std::string& s, int32_t& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would otherwise make a
    // good number fail.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    // The whole text has to be consumed, so "16x" is refused. The explicit 32-bit limits matter
    // where long is 64 bits, since strtol reports no overflow there for a number such as
    // 3000000000.
    if (end == s.c_str() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    out = (int32_t)v;
    return true;
}

}  // namespace

bool parse_aspect_ratio(const std::string& text, int32_t& width, int32_t& height) {
    const size_t colon = text.find(':');
    // Both sides of the first colon must be non-empty. A second colon ends up in the height part,
    // so "16:9:1" fails when "9:1" is parsed.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
    int32_t w = 0, h = 0;
    if (!parse_int_part(text.substr(0, colon), w) || !parse_int_part(text.substr(colon + 1), h)) return false;
    if (w < 1 || w > 99 || h < 1 || h > 99) return false;
    // Cross-multiplying avoids division and rounding, and both limits are themselves accepted.
    // 16:9 gives 48 against 36 and 144 against 288, so it passes; 5:4 gives 15 against 16 and is
    // too narrow. The earlier 1..99 limit keeps the products small.
    if (w * 3 < h * 4 || w * 9 > h * 32) return false;  // narrower than 4:3 or wider than 32:9
    width = w;
    height = h;
    return true;
}

int32_t pad_mode_from_string(const std::string& text, int32_t fallback) {
    const std::string m = toml_read::lower_ascii(text);
    if (m == "hybrid")
        fail("[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
             "value. Use \"analog\" or \"digital\" here.");
    if (m == "analog") return 1;
    if (m == "digital") return 2;
    return fallback;
}

// Missing blocks are skipped, so an empty document gives the plain defaults. Nothing is returned
// after a failed check, and a caller never sees a half-filled record. [localization] must stay
// ahead of [runtime], because both can set language and the later one wins.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root) {
    RuntimeConfig r;
    if (const Value* b = find(root, "localization")) read_localization(*b, r);
    if (const Value* b = find(root, "runtime")) read_runtime(*b, project_root, r);
    if (const Value* b = find(root, "velmora_timing")) read_velmora(*b, r);
    if (const Value* b = find(root, "video")) read_video(*b, r);
    if (const Value* b = find(root, "audio")) read_audio(*b, r);
    if (const Value* b = find(root, "controller")) read_controller(*b, r);
    return r;
}

}  // namespace QuorvaneV4
