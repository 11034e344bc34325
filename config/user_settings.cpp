// settings.toml: a tolerant reader (a bad value is skipped, never fatal)
// and a writer that rewrites the whole file atomically.
#include "config/user_settings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "config/config_files_cpp.h"
#include "config/runtime_config.h"
#include "config/toml_read_cpp.h"
#include "runtime/core/file_write.h"

namespace fs = std::filesystem;

namespace QuorvaneV4 {
namespace {

using toml_read::Value;

// Highest pad hotkey code a setting may hold.
constexpr int64_t kMaxPadHotkeyCode = 2098151;

// ---- Reading: each getter stores only a value of its own TOML type. ----------------

const Value* key_of(const Value* table, const char* key) {
    // A null table is let through so that a getter can take the result of section() directly; with
    // the section absent, its keys then read as absent too.
    return table ? toml_read::find(*table, key) : nullptr;
}

// A section that is not a table reads like an absent one.
const Value* section(const Value& doc, const char* name) {
    // Looked up in the document's root; toml_read::find raises a type error when given something
    // other than a table, so doc must be the root table or another table.
    const Value* v = toml_read::find(doc, name);
    // With "video = 3" the entry exists but is not a table, so the result is null and the getters
    // for that section leave their fields alone.
    return v && v->is_table() ? v : nullptr;
}

// On a missing key or another type, has and out keep their earlier values, so the field's default
// survives. The result tells callers that convert the value, such as the pad "analog" key, whether
// there is one to convert.
bool get_bool(const Value* t, const char* key, bool& has, bool& out) {
    const Value* v = key_of(t, key);
    if (!v || !v->is_boolean()) return false;
    out = v->as_boolean();
    return has = true;
}

// Takes no has flag because its callers still have to check, clamp or convert the number before
// they mark a field as set. A TOML float such as 2.0 is not an integer and is skipped.
bool get_int(const Value* t, const char* key, int64_t& out) {
    const Value* v = key_of(t, key);
    if (!v || !v->is_integer()) return false;
    out = v->as_integer();
    return true;
}

// An integer accepted in [lo, hi] (the full 64-bit value is compared).
void get_ranged(const Value* t, const char* key, int64_t lo, int64_t hi, bool& has, int32_t& out) {
    int64_t n = 0;
    // The range test comes before the narrowing. For supersampling (1 to 4), 4294967297 would
    // become 1 if it were cast first and would then pass; compared at full width it is rejected,
    // and out and has stay as they were.
    if (get_int(t, key, n) && n >= lo && n <= hi) out = (int32_t)n, has = true;
}

// Leaves out untouched on failure, so a caller can tell a missing text from an empty one by the
// result alone.
bool get_text(const Value* t, const char* key, std::string& out) {
    const Value* v = key_of(t, key);
    if (!v || !v->is_string()) return false;
    out = toml_read::text(*v);
    return true;
}

// A text that must not be empty.
void get_nonempty(const Value* t, const char* key, bool& has, std::string& out) {
    std::string s;
    // An empty string counts as not given: the flag stays false and the default remains.
    if (get_text(t, key, s) && !s.empty()) out = s, has = true;
}

void get_path(const Value* t, const char* key, bool& has, fs::path& out) {
    std::string s;
    // The path is stored just as written, with no root joined to it here; an empty text is treated
    // as no path.
    if (get_text(t, key, s) && !s.empty()) out = s, has = true;
}

// A text from a fixed list, stored as its code.
void get_choice(const Value* t, const char* key, std::initializer_list<std::pair<const char*, int32_t>> options,
                bool& has, int32_t& out) {
    std::string s;
    // A missing key or a value that is not a string ends here, before the list is consulted.
    if (!get_text(t, key, s)) return;
    // The match is exact, letter case included, so "OpenGL" is not "opengl" and is ignored. When
    // no option matches, both has and out are left alone.
    for (const auto& o : options)
        if (s == o.first) {
            out = o.second;
            has = true;
            return;
        }
}

// The nearest allowed step; a tie goes to the smaller.
int32_t snap(int64_t v, std::initializer_list<int32_t> steps) {
    // Starting from the first step means the list must not be empty, and values below or above all
    // the steps land on the nearest end.
    int32_t best = *steps.begin();
    // The strict comparison lets the earlier step win a tie, which is the smaller one only while
    // the steps are listed in ascending order. With 50 and 100, the value 75 is 25 away from both
    // and stays at 50.
    for (int32_t s : steps)
        if (std::llabs(v - s) < std::llabs(v - best)) best = s;
    return best;
}

void read_video(const Value* v, UserSettings& s) {
    // These names must agree with the ones renderer_name() writes, or a saved choice would be
    // skipped on the next load. The same holds for the other choices and their name functions.
    get_choice(v, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}}, s.has_renderer, s.renderer);
    get_ranged(v, "supersampling", 1, 4, s.has_supersampling, s.supersampling);
    get_ranged(v, "window_width", 640, 3840, s.has_window_width, s.window_width);
    get_bool(v, "antialiasing", s.has_antialiasing, s.antialiasing);
    get_choice(v, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}}, s.has_texture_filtering, s.texture_filtering);
    get_choice(v, "fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}}, s.has_fmv_filter,
               s.fmv_filter);
    get_bool(v, "geometry_correction", s.has_geometry_correction, s.geometry_correction);
    get_bool(v, "perspective_texturing", s.has_perspective_texturing, s.perspective_texturing);
    get_choice(v, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}}, s.has_crt_filter,
               s.crt_filter);
    get_bool(v, "scanlines", s.has_scanlines, s.scanlines);
    // Only a TOML float is taken: "scanline_strength = 1" is an integer and is skipped, which is
    // why float_text() adds ".0" to whole numbers when saving.
    if (const Value* x = key_of(v, "scanline_strength"); x && x->is_floating()) {
        const double d = x->as_floating();
        // Out of range is clamped here, not ignored: 1.7 is stored as 1.0 and -0.2 as 0.0, and the
        // setting still counts as given.
        s.scanline_strength = d < 0.0 ? 0.0 : d > 1.0 ? 1.0 : d;
        s.has_scanline_strength = true;
    }
    get_bool(v, "auto_skip_fmv", s.has_auto_skip_fmv, s.auto_skip_fmv);
    get_bool(v, "turbo_loads", s.has_turbo_loads, s.turbo_loads);
    get_bool(v, "fast_boot", s.has_fast_boot, s.fast_boot);
    get_bool(v, "bios_hle", s.has_bios_hle, s.bios_hle);
    int64_t n = 0;
    bool b = false, has_b = false;
    // The key may be an integer or a boolean. The integer form is tried first, and the boolean
    // form only when the value is not an integer.
    if (get_int(v, "fullscreen", n)) {
        const int32_t f = (int32_t)(uint32_t)n;
        // A number outside 0 to 2 becomes 0 and still sets the flag, so "fullscreen = 7" is an
        // explicit 0, not a missing setting.
        s.fullscreen = f >= 0 && f <= 2 ? f : 0;
        s.has_fullscreen = true;
    } else if (get_bool(v, "fullscreen", has_b, b)) {
        // The boolean form maps onto the same codes, so a file with "true" is saved back as the
        // number 1. has_b is only there to satisfy get_bool; the real flag is set by hand.
        s.fullscreen = b ? 1 : 0;
        s.has_fullscreen = true;
    }
    get_bool(v, "low_latency_input", s.has_low_latency_input, s.low_latency_input);
    // Two spellings share a code for on and for off. The writer knows one name per code, so
    // "vsync" comes back as "on" and "off" as "immediate".
    get_choice(v, "vsync", {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}}, s.has_vsync,
               s.vsync);
    get_bool(v, "frame_interpolation", s.has_frame_interpolation, s.frame_interpolation);
    if (get_int(v, "frame_interpolation_fps", n)) {
        const int32_t fps = (int32_t)(uint32_t)n;
        // Zero or at least 90 is accepted; 60 or a negative number is ignored and leaves the
        // default and the flag as they were.
        if (fps == 0 || fps >= 90) s.frame_interpolation_fps = fps, s.has_frame_interpolation_fps = true;
    }
    std::string aspect;
    // The flag is set only when the text was present and parsed, since it vouches for both numbers
    // at once.
    if (get_text(v, "aspect_ratio", aspect) && parse_aspect_ratio(aspect, s.aspect_num, s.aspect_den))
        s.has_aspect = true;
    get_bool(v, "adaptive_view", s.has_adaptive_view, s.adaptive_view);
    get_bool(v, "rewind", s.has_rewind, s.rewind);
    // Any integer gives a usable step: 130 is 30 from 100 and 20 from 150, so it becomes 150, and
    // a negative value becomes 50.
    if (get_int(v, "rewind_depth", n)) s.rewind_depth = snap((int32_t)(uint32_t)n, {50, 100, 150, 200}), s.has_rewind_depth = true;
    // The steps are uneven, so ties fall between some of them: 10 is 2 away from both 8 and 12 and
    // becomes 8.
    if (get_int(v, "rewind_interval", n))
        s.rewind_interval = snap((int32_t)(uint32_t)n, {1, 4, 8, 12, 15}), s.has_rewind_interval = true;
}

void read_others(const Value& doc, UserSettings& s) {
    const Value* audio = section(doc, "audio");
    int64_t n = 0;
    if (get_int(audio, "frequency", n)) {
        const uint32_t f = (uint32_t)n;
        // Only these four rates are taken. Another rate, such as 22050, is dropped and not rounded
        // to a neighbour.
        if (f == 32000 || f == 32040 || f == 44100 || f == 48000) s.frequency = (int32_t)f, s.has_frequency = true;
    }
    get_bool(audio, "spu_hq", s.has_spu_hq, s.spu_hq);
    const Value* hotkeys = section(doc, "hotkeys");
    get_ranged(hotkeys, "rewind_pad", 0, kMaxPadHotkeyCode, s.has_rewind_pad, s.rewind_pad);
    get_ranged(hotkeys, "save_state_menu_pad", 0, kMaxPadHotkeyCode, s.has_save_state_menu_pad, s.save_state_menu_pad);
    get_bool(section(doc, "launcher"), "skip_launcher", s.has_skip_launcher, s.skip_launcher);
    const Value* netplay = section(doc, "netplay");
    get_nonempty(netplay, "player_name", s.has_player_name, s.player_name);
    get_nonempty(netplay, "lobby_url", s.has_lobby_url, s.lobby_url);
    get_path(section(doc, "bios"), "path", s.has_bios_path, s.bios_path);
    const Value* disc = section(doc, "disc");
    get_path(disc, "path", s.has_disc_path, s.disc_path);
    if (get_int(disc, "selected", n)) {
        const int32_t sel = (int32_t)(uint32_t)n;
        // Values below 2, zero and negatives included, become 1, so the stored selection is at
        // least 1 and counts as given.
        s.disc_selected = sel < 2 ? 1 : sel;
        s.has_disc_selected = true;
    }
    const Value* card = section(doc, "memcard");
    get_path(card, "dir", s.has_memcard_dir, s.memcard_dir);
    get_path(card, "card1", s.has_card1, s.card1);
    get_path(card, "card2", s.has_card2, s.card2);
    get_bool(card, "enable1", s.has_enable1, s.enable1);
    get_bool(card, "enable2", s.has_enable2, s.enable2);
    get_nonempty(section(doc, "localization"), "language", s.has_language, s.language);
    const Value* timing = section(doc, "velmora_timing");
    std::string mode;
    if (get_text(timing, "mode", mode)) {
        // Lowered before the comparison and stored that way, so "Easy" is accepted and later
        // written as "easy". A word outside the list leaves the default mode and an unset flag.
        mode = toml_read::lower_ascii(mode);
        for (const char* m : {"stock", "off", "medium", "permissive", "easy", "custom"})
            if (mode == m) s.timing_mode = mode, s.has_timing_mode = true;
    }
    // The two extra values are read whatever the mode is, so they are kept in the file even while
    // another mode is chosen.
    get_ranged(timing, "extra_early", 0, 60, s.has_extra_early, s.extra_early);
    get_ranged(timing, "extra_late", 0, 60, s.has_extra_late, s.extra_late);
}

void read_controller(const Value* c, UserSettings& s) {
    for (int p = 0; p < kSettingsPlayers; ++p) {
        // Players are counted from 0 in the arrays and from 1 in the file: p = 0 reads
        // "p1_device", "p1_mode" and so on.
        const std::string n = "p" + std::to_string(p + 1) + "_";
        get_nonempty(c, (n + "device").c_str(), s.has_pad_device[p], s.pad_device[p]);
        bool analog = false, has_analog = false;
        // Both this key and "mode" fill pad_mode. This one is read first, so a "mode" text, when
        // present, has the last word.
        if (get_bool(c, (n + "analog").c_str(), has_analog, analog)) s.pad_mode[p] = analog ? 1 : 2, s.has_pad_mode[p] = true;
        std::string mode;
        if (get_text(c, (n + "mode").c_str(), mode))
            s.pad_mode[p] = pad_mode_from_settings_string(mode, 1), s.has_pad_mode[p] = true;
        // Zero is a valid deadzone here, so whether a player has one of their own is told by the
        // flag and not by the value.
        get_ranged(c, (n + "deadzone").c_str(), 0, 32767, s.has_pad_deadzone[p], s.pad_deadzone[p]);
    }
    get_bool(c, "multitap", s.has_multitap, s.multitap);
    get_bool(c, "multitap_analog", s.has_multitap_analog, s.multitap_analog);
    get_ranged(c, "deadzone", 0, 32767, s.has_deadzone, s.deadzone);
    // Has to run after the loop above, which settles who has a value of their own. With "deadzone
    // = 5000" and "p2_deadzone = 0", player 2 keeps 0 and the others get 5000. Their own flags
    // stay false, so the writer does not turn the shared value into separate keys.
    if (s.has_deadzone)
        for (int p = 0; p < kSettingsPlayers; ++p)
            if (!s.has_pad_deadzone[p]) s.pad_deadzone[p] = s.deadzone;
}

// ---- Writing -------------------------------------------------------------------------

struct Writer {
    std::string text;
    // The key argument carries its own " = " and padding, and the value goes in as it is, so a
    // string has to pass through toml_quote() first.
    void line(const char* key, const std::string& value) { text += std::string(key) + value + "\n"; }
    void flag(bool has, const char* key, bool v) {
        if (has) line(key, v ? "true" : "false");
    }
    void number(bool has, const char* key, int64_t v) {
        if (has) line(key, std::to_string(v));
    }
    void quoted(bool has, const char* key, const std::string& v) {
        if (has) line(key, toml_quote(v));
    }
    void path(bool has, const char* key, const fs::path& v) { quoted(has, key, v.generic_string()); }
    // Begins with a newline to leave a blank line between sections. Lines added afterwards belong
    // to this section until the next header.
    void header(const char* name) { text += std::string("\n[") + name + "]\n"; }
};

// Whether a text is written: TOML holds only UTF-8 text, and a file with
// other bytes would be refused whole when read. Such a text is left out
// and named (key as "[section] key"); the running program keeps using it.
bool text_saved(bool has, const char* key, const std::string& v) {
    // An unset field returns quietly; the message below is only for a value that was set and
    // cannot be stored.
    if (!has) return false;
    // The offset is -1 for good text and 0 when the very first byte is bad, so the test has to be
    // "below zero" and not "zero".
    if (toml_read::utf8_error_offset(v) < 0) return true;
    std::fprintf(stderr, "quorvane: %s is not UTF-8 text and is not saved: %s\n", key,
                 toml_read::utf8_shown(v).c_str());
    return false;
}

// Checks the native bytes, and passing them as a std::string relies on a platform whose paths are
// made of char.
bool path_saved(bool has, const char* key, const fs::path& v) { return text_saved(has, key, v.native()); }

// Six significant digits that read back as a TOML float (1 is "1.0").
std::string float_text(double v) {
    char buf[32];
    // 0.5 gives "0.5" and 1 gives "1", which gets ".0" below; without it the text would read back
    // as an integer.
    std::snprintf(buf, sizeof buf, "%.6g", v);
    std::string s = buf;
    // The "n" in the set catches "nan" and "inf", which must not have ".0" appended.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// An unknown code falls to the last name in the chain; the functions below work alike, each with
// its own fallback.
const char* renderer_name(int32_t r) { return r == 2 ? "vulkan" : r == 1 ? "opengl" : "software"; }
const char* fmv_filter_name(int32_t f) {
    return f == 0 ? "nearest" : f == 1 ? "bilinear" : f == 2 ? "sharp" : "bicubic";
}
const char* crt_name(int32_t c) { return c == 1 ? "crt" : c == 2 ? "composite" : c == 3 ? "trinitron" : "raw"; }
const char* vsync_name(int32_t v) { return v > 0 ? "on" : v == 0 ? "immediate" : "adaptive"; }

void write_video(Writer& w, const UserSettings& s) {
    // Written by hand and not through header(), because the text before it already ends in a blank
    // line. The section appears even when no video field is set.
    w.text += "[video]\n";
    if (s.has_renderer) w.line("renderer          = ", toml_quote(renderer_name(s.renderer)));
    w.number(s.has_supersampling, "supersampling     = ", s.supersampling);
    w.number(s.has_window_width, "window_width      = ", s.window_width);
    w.flag(s.has_antialiasing, "antialiasing      = ", s.antialiasing);
    if (s.has_texture_filtering)
        w.line("texture_filtering = ", toml_quote(s.texture_filtering == 0 ? "nearest" : "bilinear"));
    if (s.has_fmv_filter) w.line("fmv_filter        = ", toml_quote(fmv_filter_name(s.fmv_filter)));
    w.flag(s.has_geometry_correction, "geometry_correction   = ", s.geometry_correction);
    w.flag(s.has_perspective_texturing, "perspective_texturing = ", s.perspective_texturing);
    if (s.has_crt_filter) w.line("crt_filter        = ", toml_quote(crt_name(s.crt_filter)));
    w.flag(s.has_scanlines, "scanlines         = ", s.scanlines);
    if (s.has_scanline_strength) w.line("scanline_strength = ", float_text(s.scanline_strength));
    w.flag(s.has_auto_skip_fmv, "auto_skip_fmv     = ", s.auto_skip_fmv);
    w.flag(s.has_fast_boot, "fast_boot         = ", s.fast_boot);
    w.flag(s.has_bios_hle, "bios_hle          = ", s.bios_hle);
    // Stored as the number, since a boolean could not express the value 2.
    w.number(s.has_fullscreen, "fullscreen        = ", s.fullscreen);
    w.flag(s.has_low_latency_input, "low_latency_input = ", s.low_latency_input);
    if (s.has_vsync) w.line("vsync             = ", toml_quote(vsync_name(s.vsync)));
    w.flag(s.has_frame_interpolation, "frame_interpolation = ", s.frame_interpolation);
    w.number(s.has_frame_interpolation_fps, "frame_interpolation_fps = ", s.frame_interpolation_fps);
    if (s.has_aspect)
        w.line("aspect_ratio      = ", toml_quote(std::to_string(s.aspect_num) + ":" + std::to_string(s.aspect_den)));
    w.flag(s.has_adaptive_view, "adaptive_view     = ", s.adaptive_view);
    w.flag(s.has_rewind, "rewind            = ", s.rewind);
    w.number(s.has_rewind_depth, "rewind_depth      = ", s.rewind_depth);
    w.number(s.has_rewind_interval, "rewind_interval   = ", s.rewind_interval);
}

// Covers only the per-player fields; write_controller() tests the shared ones itself.
bool any_pad_field(const UserSettings& s) {
    for (int p = 0; p < kSettingsPlayers; ++p)
        if (s.has_pad_device[p] || s.has_pad_mode[p] || s.has_pad_deadzone[p]) return true;
    return false;
}

void write_controller(Writer& w, const UserSettings& s) {
    // Keeps an empty [controller] header out of the file when nothing in the section was set.
    if (!any_pad_field(s) && !s.has_deadzone && !s.has_multitap && !s.has_multitap_analog) return;
    w.header("controller");
    for (int p = 0; p < kSettingsPlayers; ++p) {
        const std::string n = "p" + std::to_string(p + 1) + "_";
        const std::string device_key = "[controller] " + n + "device";
        // The full key is passed to text_saved() so that its message says which player's device
        // was left out; the line itself is then skipped, while the player's other keys are still
        // written.
        w.quoted(text_saved(s.has_pad_device[p], device_key.c_str(), s.pad_device[p]), (n + "device = ").c_str(),
                 s.pad_device[p]);
        // One key holds the mode whichever way it was read: "p1_analog = false" is saved as
        // "p1_mode" with "digital", and "hybrid" as "analog".
        if (s.has_pad_mode[p]) w.line((n + "mode   = ").c_str(), toml_quote(pad_mode_to_string(s.pad_mode[p])));
        w.number(s.has_pad_deadzone[p], (n + "deadzone = ").c_str(), s.pad_deadzone[p]);
    }
    w.flag(s.has_multitap, "multitap  = ", s.multitap);
    w.flag(s.has_multitap_analog, "multitap_analog = ", s.multitap_analog);
    // Player 1's own value takes precedence for the shared key, which is therefore written even
    // when only "p1_deadzone" was given.
    if (s.has_deadzone || s.has_pad_deadzone[0])
        w.number(true, "deadzone  = ", s.has_pad_deadzone[0] ? s.pad_deadzone[0] : s.deadzone);
}

std::string settings_text(const UserSettings& s) {
    Writer w;
    w.text = "# quorvane user settings - written by the launcher. Safe to hand-edit.\n"
             "# Overrides the bundled game.toml; the command line overrides this file.\n\n";
    write_video(w, s);
    w.header("audio");
    w.number(s.has_frequency, "frequency = ", s.frequency);
    w.flag(s.has_spu_hq, "spu_hq = ", s.spu_hq);
    if (s.has_rewind_pad || s.has_save_state_menu_pad) {
        w.header("hotkeys");
        w.number(s.has_rewind_pad, "rewind_pad = ", s.rewind_pad);
        w.number(s.has_save_state_menu_pad, "save_state_menu_pad = ", s.save_state_menu_pad);
    }
    if (s.has_skip_launcher) {
        w.header("launcher");
        w.flag(true, "skip_launcher = ", s.skip_launcher);
    }
    // Both texts are checked before the header is decided. Calling text_saved() inside the "||"
    // below would skip the second check, and its message, whenever the first text was fine.
    const bool name = text_saved(s.has_player_name && !s.player_name.empty(), "[netplay] player_name", s.player_name);
    const bool lobby = text_saved(s.has_lobby_url && !s.lobby_url.empty(), "[netplay] lobby_url", s.lobby_url);
    if (name || lobby) {
        w.header("netplay");
        w.quoted(name, "player_name = ", s.player_name);
        w.quoted(lobby, "lobby_url = ", s.lobby_url);
    }
    if (path_saved(s.has_bios_path, "[bios] path", s.bios_path)) {
        w.header("bios");
        w.path(true, "path = ", s.bios_path);
    }
    const bool disc = path_saved(s.has_disc_path, "[disc] path", s.disc_path);
    if (disc || s.has_disc_selected) {
        w.header("disc");
        // The header may be there only for "selected"; a false disc then makes this line write
        // nothing.
        w.path(disc, "path = ", s.disc_path);
        w.number(s.has_disc_selected, "selected = ", s.disc_selected);
    }
    // The results are kept in variables because each is used twice, for the header and for the
    // line, and a second call would print the message again.
    const bool dir = path_saved(s.has_memcard_dir, "[memcard] dir", s.memcard_dir);
    const bool card1 = path_saved(s.has_card1, "[memcard] card1", s.card1);
    const bool card2 = path_saved(s.has_card2, "[memcard] card2", s.card2);
    if (dir || card1 || card2 || s.has_enable1 || s.has_enable2) {
        w.header("memcard");
        w.path(dir, "dir     = ", s.memcard_dir);
        w.path(card1, "card1   = ", s.card1);
        w.path(card2, "card2   = ", s.card2);
        w.flag(s.has_enable1, "enable1 = ", s.enable1);
        w.flag(s.has_enable2, "enable2 = ", s.enable2);
    }
    write_controller(w, s);
    if (text_saved(s.has_language, "[localization] language", s.language)) {
        w.header("localization");
        w.quoted(true, "language = ", s.language);
    }
    // If the mode cannot be saved, the extra values still can be, so the header depends on all
    // three.
    const bool mode = text_saved(s.has_timing_mode, "[velmora_timing] mode", s.timing_mode);
    if (mode || s.has_extra_early || s.has_extra_late) {
        w.header("velmora_timing");
        w.quoted(mode, "mode = ", s.timing_mode);
        w.number(s.has_extra_early, "extra_early = ", s.extra_early);
        w.number(s.has_extra_late, "extra_late = ", s.extra_late);
    }
    return w.text;
}

// A settings file that is a link leading nowhere holds no settings, yet it
// is not "no file": the user keeps the settings wherever the link meant to
// lead, and no write will replace the link. It is named as unreadable.
void note_dangling_link(const fs::path& path, UserSettings& s) {
    char text[2 * PATH_MAX + 64];
    // False here means a plain missing file, which is no error: the settings stay at their
    // defaults with no flag set.
    if (!psx_file_dangling_link_text(path.c_str(), text, sizeof text)) return;
    s.syntax_error = s.unreadable = true;
    s.error = text;
}

}  // namespace

UserSettings load_user_settings(const fs::path& path) {
    UserSettings s;
    std::error_code ec;
    if (path.empty()) return s;
    // Follows links, so a link whose target is missing looks the same as a missing file; the
    // branch below tells them apart. The error-code form keeps a failure from throwing.
    const fs::file_status st = fs::status(path, ec);
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) {
        note_dangling_link(path, s);
        return s;
    }
    Value doc;
    try {
        doc = toml_read::read_document(path);
    } catch (const toml_read::TomlReadError& e) {
        // This handler has to stand before the general one, as TomlReadError is itself a
        // std::exception and would otherwise be reported as bad syntax without the unreadable
        // flag.
        s.syntax_error = s.unreadable = true;
        s.error = e.what();
        return s;
    } catch (const std::exception& e) {
        // The file was read but its text was refused, so unreadable stays false. No setting has
        // been stored yet, so the caller gets pure defaults and not a partial mix.
        s.syntax_error = true;
        s.error = e.what();
        return s;
    }
    read_video(section(doc, "video"), s);
    read_others(doc, s);
    read_controller(section(doc, "controller"), s);
    return s;
}

bool save_user_settings(const fs::path& path, const UserSettings& settings, std::string* error) {
    // A settings.toml that could not be read left this run with defaults;
    // writing them would wipe what the user had set.
    if (!file_replaceable(path, error)) return false;
    std::error_code ec;
    // A bare file name has no parent to create. A failure here is not reported on its own; it is
    // left to the write below, which returns false with its reason.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    // The text is built afresh from the fields, so comments and keys that a user added by hand,
    // and which UserSettings does not hold, are not carried over.
    return write_file_atomically(path, settings_text(settings), error);
}

int32_t pad_mode_from_settings_string(const std::string& text, int32_t fallback) {
    const std::string m = toml_read::lower_ascii(text);
    if (m == "analog" || m == "hybrid") return 1;
    if (m == "digital") return 2;
    // The caller decides what an unknown word means; read_controller() passes 1, so a misspelled
    // mode reads as analog.
    return fallback;
}

const char* pad_mode_to_string(int32_t mode) { return mode == 2 ? "digital" : "analog"; }

}  // namespace QuorvaneV4
