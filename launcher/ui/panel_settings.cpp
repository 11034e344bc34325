// The Settings view's panels: display (with the shader presets), audio,
// input, system, hotkeys and the solar sensor. Every control only calls a
// launcher-model operation; the values, cycles and labels are the model's.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "hostinput/host_keymap.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_file_picker.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/panel_kit.h"

namespace lui {

// Holds the presets offered by the shader combo, in label order. refresh_shader_presets empties
// and refills it, so a reference or c_str() taken from an entry is good only until the next
// refresh.
std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

namespace fs = std::filesystem;

const char* tr(const char* s) { return launcher_i18n_text(s); }

// A relative path, resolved against the process's working directory. Preset paths keep this
// prefix, as in "assets/shaders/crt/foo.glsl", and the same text is handed to the model when a
// preset is chosen.
constexpr char kShaderDir[] = "assets/shaders";

// A label in text_dim, then the control one spacing_x on (or at column x).
void row_label(const LauncherTheme* t, const char* label, float column = 0) {
    // Lowers the text to the baseline of a framed widget, since the control that follows on this
    // line has frame padding and the label has none.
    ImGui::AlignTextToFramePadding();
    dim_text(t, label);
    // Zero stands for "no column" here. Any positive value is an x position in the window, which
    // lets several rows line up their controls whatever the length of their labels.
    if (column > 0)
        ImGui::SameLine(column);
    else
        ImGui::SameLine(0, metric(t, kSpacingX));
}

// A labelled button row: pressing it calls op. The button's ID is its
// scope alone, not the value it shows, so that the focus stays on it when a
// press changes the value.
void button_row(LauncherModel* m, const LauncherTheme* t, const char* label, const char* scope, float w,
                const char* value, void (*op)(LauncherModel*), float column = 0, bool enabled = true) {
    row_label(t, label, column);
    ImGui::PushID(scope);
    char id[192];
    // ImGui hashes only what follows "###", so "2x###window_scale" and "3x###window_scale" draw
    // different text under one ID. The value and the scope must fit in 191 characters together, or
    // the suffix that fixes the ID is cut off.
    std::snprintf(id, sizeof id, "%s###%s", value, scope);
    if (pbutton(id, w, 30, enabled)) op(m);
    ImGui::PopID();
}

// The checkbox never changes the value itself: the caller passes in the model's current state, and
// a click only runs op. The box shows whatever the model holds the next time the row is drawn.
void check_row(LauncherModel* m, const LauncherTheme* t, const char* label, const char* id, bool value,
               void (*op)(LauncherModel*), float column = 0, bool enabled = true) {
    row_label(t, label, column);
    if (pcheck(id, value, enabled)) op(m);
}

// Chooses between the full list and draw_compact. Integer scaling, the scaling and affine filters,
// shaders and the HD pack are left out on purpose, because the compact layout has rows for them.
// An option without a compact row has to be listed here, or a host that offers nothing else would
// never show it.
bool any_advanced(const VeskarLauncherCConfig& h) {
    return h.offer_renderer || h.offer_supersampling || h.offer_antialiasing || h.offer_texture_filter ||
           h.offer_fmv_filter || h.offer_screen_model || h.offer_frame_interp || h.offer_skip_fmv ||
           h.offer_perspective || h.offer_rewind || h.offer_vsync;
}

// Returns a pointer into path, not a copy. A separator starts a new name only if something follows
// it, so "/packs/hd" gives "hd" and "/packs/hd/" gives "hd/" rather than an empty string. A path
// without separators comes back whole.
const char* last_component(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if ((*p == '/' || *p == '\\') && p[1]) name = p + 1;
    return name;
}

// Runs the picker and passes its result to op only if it reports success and the path is not
// empty, so a cancelled dialog leaves the setting as it was. The path lives in a local buffer, so
// op must not keep the pointer after it returns.
void pick_into(LauncherModel* m, const char* title, const char* const* patterns, int count, const char* desc,
               void (*op)(LauncherModel*, const char*)) {
    char path[512] = "";
    if (launcher_pick_file(title, patterns, count, desc, path, sizeof path) && path[0]) op(m, path);
}

void pick_folder_into(LauncherModel* m, const char* title, void (*op)(LauncherModel*, const char*)) {
    char path[512] = "";
    if (launcher_pick_folder(title, path, sizeof path) && path[0]) op(m, path);
}

void hdpack_compact_row(LauncherModel* m, const LauncherTheme* t, float column) {
    row_label(t, "HD texture pack", column);
    if (pcheck("##hdpack", m->settings.hd_pack != 0)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, 14);
    char shown[192];
    // Leaves space for the 78-wide Browse button and one gap: with 400 available and a gap of 8,
    // the path gets 314. The floor of 50 keeps the width positive in a very narrow window. The 78
    // has to match align_right and the button below.
    const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - metric(t, kSpacingY));
    elide_left(m->settings.hd_pack_dir[0] ? m->settings.hd_pack_dir : tr("(not set)"), room, shown, sizeof shown);
    dim_text(t, shown);
    ImGui::SameLine();
    align_right(78);
    if (pbutton("Browse##hdpack", 78, 30))
        pick_folder_into(m, "Select HD pack folder (contains hires.txt)", launcher_model_set_hdpack_dir);
}

// Rows of a host that offers only the window scale and the simple options.
void draw_compact(LauncherModel* m, const LauncherTheme* t) {
    const VeskarLauncherCConfig& h = m->host;
    // The control column is measured on the translated labels, so it moves with the language. It
    // starts from "Linear filtering" and grows only for rows the host offers. With the cursor at
    // 10 and a widest label of 150, the controls start at 178.
    float col_w = ImGui::CalcTextSize(tr("Linear filtering")).x;
    auto widen = [&](bool offered, const char* s) {
        if (offered) col_w = std::max(col_w, ImGui::CalcTextSize(tr(s)).x);
    };
    widen(h.offer_scaling_filter, "Scaling filter");
    widen(h.offer_affine_filter, "Affine background smoothing");
    widen(h.offer_shaders, "Shader");
    widen(h.offer_integer_scale, "Integer scaling");
    const float column = ImGui::GetCursorPosX() + col_w + 18;
    button_row(m, t, "Window scale", "window_scale", 120, launcher_model_scale_label(m), launcher_model_cycle_scale,
               column);
    button_row(m, t, "Fullscreen", "fullscreen", 120, launcher_model_fullscreen_label(m),
               launcher_model_cycle_fullscreen, column);
    if (h.display_layout_count > 0)
        button_row(m, t, "Screen layout", "screen_layout", 180, launcher_model_display_layout_label(m),
                   launcher_model_cycle_display_layout, column);
    if (h.offer_integer_scale)
        check_row(m, t, "Integer scaling", "##intscale", m->settings.integer_scale != 0,
                  launcher_model_toggle_integer_scale, column);
    // The two filter rows exclude each other: a host with its own scaling filters gets the cycle
    // button, any other gets the plain on/off box.
    if (h.offer_scaling_filter)
        button_row(m, t, "Scaling filter", "scaling_filter", 180, launcher_model_scaling_filter_label(m),
                   launcher_model_cycle_scaling_filter, column);
    else
        check_row(m, t, "Linear filtering", "##filter", m->settings.linear_filter != 0, launcher_model_toggle_filter,
                  column);
    if (h.offer_affine_filter)
        check_row(m, t, "Affine background smoothing", "##affine_filter", m->settings.affine_filter != 0,
                  launcher_model_toggle_affine_filter, column);
    // Called without a test because draw_shader_row returns at once when the host offers no
    // shaders.
    draw_shader_row(m, t, column);
    if (h.offer_hd_pack) hdpack_compact_row(m, t, column);
}

// The key and gamepad chord bound to Rewind now ("F9, or Select+R3"). A
// keyboard binding left empty is F8 all the same: the running program keeps
// an action's default key when config.ini gives it none.
const char* rewind_bindings_text(const LauncherModel* m, char* out, size_t size) {
    const char* key = m->hotkey_labels[LAUNCHER_HOTKEY_REWIND];
    // The label can say "no key" in two ways, as an empty string or as the text "(unbound)", and
    // both have to be caught before the default is put in.
    if (!key[0] || std::strcmp(key, "(unbound)") == 0) key = "F8";
    char pad[48] = "";
    // The count is capped at the size of the shortcut table, so a host that reports more cannot
    // cause a read past it. The loop does not stop at a match: if several shortcuts are set to
    // Rewind, the last one supplies the text.
    for (int r = 0; r < std::min(m->host.shortcut_count, VESKAR_LAUNCHER_MAX_SHORTCUTS); ++r)
        if (launcher_model_shortcut_hotkey(m, r) == LAUNCHER_HOTKEY_REWIND)
            host_keymap_pad_label(m->settings.shortcut_pads[r], pad, sizeof pad);
    // The joining ", or " is written only when a pad label was found, so a lone key reads "F9"
    // with nothing trailing. The result goes to the caller's buffer and is also returned, which
    // lets rewind_rows use the call as a format argument.
    std::snprintf(out, size, "%s%s%s", key, pad[0] ? ", or " : "", pad);
    return out;
}

void rewind_rows(LauncherModel* m, const LauncherTheme* t) {
    check_row(m, t, "Rewind", "##rewind_enabled", m->settings.rewind_enabled != 0,
              launcher_model_toggle_rewind_enabled);
    // Two buffers are needed because bindings is an input while text is being written; snprintf
    // must not read from the buffer it fills.
    char bindings[128], text[512];
    std::snprintf(text, sizeof text,
                  "Rewind the last few seconds of play (%s).\nOff by default: it keeps whole-machine snapshots in "
                  "memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that "
                  "immediately.",
                  rewind_bindings_text(m, bindings, sizeof bindings));
    tip(text, true);
    // Depth and interval stay visible while rewind is off but cannot be pressed, so the user can
    // see what they would be set to.
    const bool on = m->settings.rewind_enabled != 0;
    button_row(m, t, "Rewind buffer", "rewind_depth", 100, launcher_model_rewind_depth_label(m),
               launcher_model_cycle_rewind_depth, 0, on);
    tip("How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
        "state.\nTakes effect on the next launch.",
        true);
    button_row(m, t, "Rewind interval", "rewind_interval", 100, launcher_model_rewind_interval_label(m),
               launcher_model_cycle_rewind_interval, 0, on);
    tip("Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is "
        "sparser.\nTakes effect on the next launch.",
        true);
}

// The form of the HD pack row used in the full list: it has no Browse button and shows only the
// folder's own name. The whole path is in the tooltip, which is added only when a folder is set.
void hdpack_row(LauncherModel* m, const LauncherTheme* t) {
    if (pcheck("HD textures", m->settings.hd_pack != 0)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, 14);
    const char* dir = m->settings.hd_pack_dir;
    char shown[192];
    elide_left(dir[0] ? last_component(dir) : tr("(none selected)"), ImGui::GetContentRegionAvail().x, shown,
               sizeof shown);
    dim_text(t, shown);
    if (dir[0]) tip(dir);
}

// Draws exactly one filter control. The scaling filter comes first, then the texture filter, and
// the linear checkbox is the fallback. A host that offers both of the first two shows only the
// scaling filter.
void filter_row(LauncherModel* m, const LauncherTheme* t) {
    const VeskarLauncherCConfig& h = m->host;
    if (h.offer_scaling_filter)
        button_row(m, t, "Scaling filter", "scaling_filter", 180, launcher_model_scaling_filter_label(m),
                   launcher_model_cycle_scaling_filter);
    else if (h.offer_texture_filter)
        button_row(m, t, "Texture filtering", "texture_filter", 120, launcher_model_texture_filter_label(m),
                   launcher_model_toggle_texture_filter);
    else
        check_row(m, t, "Linear filtering", "##filter", m->settings.linear_filter != 0, launcher_model_toggle_filter);
}

void fmv_filter_row(LauncherModel* m, const LauncherTheme* t) {
    // An antialiasing value of 0 counts only if the host offers that setting. Otherwise the user
    // would have no control on this panel that could unlock the FMV row again.
    const bool aa_off = m->host.offer_antialiasing && m->settings.antialiasing == 0;
    // While antialiasing is off the row reads "Nearest" and is disabled, but the stored FMV filter
    // is not touched. Its own label comes back as soon as antialiasing is turned on.
    button_row(m, t, "FMV filtering", "fmv_filter", 120, aa_off ? tr("Nearest") : launcher_model_fmv_filter_label(m),
               launcher_model_cycle_fmv_filter, 0, !aa_off);
    if (aa_off) tip("Antialiasing is off, so video is presented with hard pixels.");
}

}  // namespace

void draw_display_controls(LauncherModel* m, const LauncherTheme* t) {
    const VeskarLauncherCConfig& h = m->host;
    const VeskarLauncherCSettings& s = m->settings;
    eyebrow("DISPLAY");
    // A window size setting replaces the window scale and also leads to the full list, even if the
    // host offers nothing advanced. Without it, a host with no advanced option gets the compact
    // rows and the function ends there.
    if (h.offer_window_size) {
        button_row(m, t, "Window size", "window_size", 150, launcher_model_window_size_label(m),
                   launcher_model_cycle_window_size);
    } else if (!any_advanced(h)) {
        draw_compact(m, t);
        return;
    } else {
        button_row(m, t, "Window scale", "window_scale", 120, launcher_model_scale_label(m),
                   launcher_model_cycle_scale);
    }
    if (h.offer_integer_scale)
        check_row(m, t, "Integer scaling", "##intscale", s.integer_scale != 0, launcher_model_toggle_integer_scale);
    if (h.offer_renderer)
        button_row(m, t, "Renderer", "renderer", 220, launcher_model_renderer_label(m), launcher_model_toggle_renderer);
    if (h.offer_supersampling) {
        button_row(m, t, "Supersampling", "supersampling", 120, launcher_model_supersampling_label(m),
                   launcher_model_cycle_supersampling);
        tip("Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality "
            "via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.",
            true);
    }
    button_row(m, t, "Fullscreen", "fullscreen", 120, launcher_model_fullscreen_label(m),
               launcher_model_cycle_fullscreen);
    if (h.display_layout_count > 0)
        button_row(m, t, "Screen layout", "screen_layout", 180, launcher_model_display_layout_label(m),
                   launcher_model_cycle_display_layout);
    filter_row(m, t);
    if (h.offer_antialiasing)
        button_row(m, t, "Antialiasing", "antialiasing", 90, launcher_model_aa_label(m), launcher_model_cycle_aa);
    if (h.offer_fmv_filter) fmv_filter_row(m, t);
    if (h.offer_affine_filter)
        check_row(m, t, "Affine background smoothing", "##affine_filter", s.affine_filter != 0,
                  launcher_model_toggle_affine_filter);
    // The zero means no column: in the full list each control follows its own label.
    draw_shader_row(m, t, 0);
    if (h.offer_perspective) {
        check_row(m, t, "Perspective textures", "##persptex", s.perspective_texturing != 0,
                  launcher_model_toggle_perspective_texturing);
        tip("Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
            "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus "
            "are left alone.");
    }
    if (h.offer_screen_model)
        button_row(m, t, "Screen model", "screen_model", 220, launcher_model_screen_kind_label(m),
                   launcher_model_cycle_screen_kind);
    // The interpolation rows are hidden, not reset, while the renderer setting is 0. The target
    // rate appears only once interpolation itself is on.
    if (h.offer_frame_interp && s.renderer != 0) {
        check_row(m, t, "Frame interpolation", "##fi", s.frame_interp != 0, launcher_model_toggle_frame_interp);
        if (s.frame_interp)
            button_row(m, t, "Presentation target", "interp_fps", 150, launcher_model_interp_fps_label(m),
                       launcher_model_cycle_interp_fps);
    }
    if (h.offer_vsync) {
        button_row(m, t, "VSync", "vsync", 120, launcher_model_vsync_label(m), launcher_model_cycle_vsync);
        tip("On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest "
            "display latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the "
            "refresh rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not "
            "run the game fast.",
            true);
    }
    if (h.offer_skip_fmv)
        check_row(m, t, "Skip FMVs", "##skipfmv", s.skip_fmv != 0, launcher_model_toggle_skip_fmv);
    if (h.offer_rewind) rewind_rows(m, t);
    if (h.offer_hd_pack) hdpack_row(m, t);
}

void panel_video_draw(LauncherModel* m, const LauncherTheme* t) {
    const VeskarLauncherCConfig& h = m->host;
    // True when the host adds any row beyond the basic ones. If it is false, draw_display_controls
    // ends up in the compact layout with just window scale, fullscreen and linear filtering, which
    // is why the fixed child below can do without scrolling. A new optional row needs its flag
    // here too.
    const bool grows = h.offer_window_size || any_advanced(h) || h.offer_integer_scale || h.offer_hd_pack ||
                       h.offer_scaling_filter || h.offer_affine_filter || h.offer_shaders ||
                       h.display_layout_count > 0;
    if (grows) {
        begin_grow_child("disp", true);
        draw_display_controls(m, t);
        // Each kind of child has its own closing call: end_grow_child for the growing one,
        // ImGui::EndChild for the fixed one. They must not be swapped.
        end_grow_child();
        return;
    }
    begin_child("disp", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    draw_display_controls(m, t);
    ImGui::EndChild();
}

// ---- Shader presets ----

std::string shader_preset_label(const std::string& relative) {
    // Drops only the last extension and uses "/" as the separator on every platform, so the loop
    // below has one folder separator to replace. "crt/my-shader_v2.glslp" becomes
    // "crt/my-shader_v2", then "crt my shader v2", and finally "Crt My Shader V2".
    std::string s = fs::path(relative).replace_extension().generic_string();
    for (char& c : s)
        if (c == '_' || c == '-' || c == '/') c = ' ';
    bool word_start = true;
    for (char& c : s) {
        // The cast to unsigned char is required: a byte above 127, as in a UTF-8 file name, may be
        // negative as a plain char, and passing that to isspace or toupper is undefined.
        if (std::isspace(static_cast<unsigned char>(c))) {
            word_start = true;
        } else {
            // Only the first character of a word is raised and the rest is left alone, so "CRT"
            // stays "CRT".
            if (word_start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            word_start = false;
        }
    }
    return s;
}

void refresh_shader_presets() {
    // Cleared before the directory is checked, so a missing shader folder gives an empty list and
    // not the entries of an earlier scan.
    g_shader_presets.clear();
    std::error_code ec;
    const fs::path root(kShaderDir);
    if (!fs::is_directory(root, ec)) return;
    // The error_code forms are used so that an unreadable directory does not throw. An error ends
    // the walk, and whatever was found up to then is kept.
    fs::recursive_directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // A separate error code from the loop's: one entry that cannot be examined is skipped
        // without ending the whole scan.
        std::error_code fe;
        if (!fs::is_regular_file(it->path(), fe)) continue;
        std::string ext = it->path().extension().string();
        // Lower-cased for the comparison only, so "CRT.GLSL" is accepted while its stored path
        // keeps the original spelling.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".glsl" && ext != ".glslp") continue;
        // Works on the text of the paths alone, without touching the disk.
        // "assets/shaders/crt/foo.glsl" becomes "crt/foo.glsl", which keeps the shader folder out
        // of the label and out of the hidden test below.
        const fs::path rel = it->path().lexically_relative(root);
        if (rel.empty()) continue;
        bool hidden = false;
        // One part that starts with "." or "_" hides the entry, be it a folder or the file.
        // "_common/blur.glsl" and "crt/_pass1.glsl" are left out, while "crt/pass_1.glsl" is kept.
        // This lets helper sources sit beside the presets without being offered.
        for (const fs::path& part : rel) {
            const std::string p = part.string();
            hidden |= !p.empty() && (p[0] == '.' || p[0] == '_');
        }
        if (hidden) continue;
        // The label comes from the relative path, but the stored path still has the shader folder
        // in front, because that is the form the model receives.
        g_shader_presets.push_back({shader_preset_label(rel.generic_string()), it->path().generic_string()});
    }
    // Directory iteration has no defined order, so without the sort the entries could change
    // places from one refresh to the next.
    std::sort(g_shader_presets.begin(), g_shader_presets.end(),
              [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.label < b.label; });
}

// Draws the preset combo followed by Browse, Folder and Clear. It checks the host flag itself, so
// callers need not. A label_width of 0 places the combo right after the label; a positive one is
// the column shared with the compact rows.
void draw_shader_row(LauncherModel* m, const LauncherTheme* t, float label_width) {
    if (!m->host.offer_shaders) return;
    const char* path = m->settings.shader_path;
    ImGui::AlignTextToFramePadding();
    dim_text(t, "Shader");
    if (label_width > 0)
        ImGui::SameLine(label_width);
    else
        ImGui::SameLine(0, metric(t, kSpacingX));
    refresh_shader_presets();
    // Starts from the answer for a path that is not in the list, and the loop replaces it on an
    // exact match. The comparison is on text, so the same file written as an absolute path still
    // shows as "Custom". The string is a copy, so it does not depend on the list surviving a
    // refresh.
    std::string preview = path[0] ? tr("Custom") : tr("None");
    for (const ShaderPresetEntry& p : g_shader_presets)
        if (p.path == path) preview = p.label;
    const float sp = metric(t, kSpacingY);
    // Takes off the widths of the three buttons below and the three gaps between the items: with
    // 600 available and a gap of 8, the combo gets 362. If a button's width changes, the number
    // here has to change with it.
    const float w = std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * sp);
    if (pbegin_combo("##shader_preset", preview.c_str(), w)) {
        refresh_shader_presets();
        if (pselectable(tr("None"), !path[0])) launcher_model_clear_shader_path(m);
        bool matched = false;
        for (size_t i = 0; i < g_shader_presets.size(); ++i) {
            const ShaderPresetEntry& p = g_shader_presets[i];
            const bool sel = p.path == path;
            matched |= sel;
            // Labels are not unique: "foo.glsl" and "foo.glslp" both read "Foo". The index gives
            // each entry its own ID, and the tooltip with the path tells them apart.
            ImGui::PushID(static_cast<int>(i));
            if (pselectable(p.label.c_str(), sel)) launcher_model_set_shader_path(m, p.path.c_str());
            tip(p.path.c_str());
            ImGui::PopID();
        }
        // Shows that the shader in use is none of the listed ones. The entry only marks the
        // current state, so its result is ignored.
        if (path[0] && !matched) pselectable(tr("Custom"), true, false);
        // ImGui wants EndCombo only when the combo was opened, so it belongs inside this branch.
        // With the list closed, the branch below shows the full path as a tooltip instead.
        ImGui::EndCombo();
    } else if (path[0]) {
        tip(path);
    }
    ImGui::SameLine(0, sp);
    // The part after "##" is not drawn but counts for the ID, which keeps this button apart from
    // the HD pack's Browse button in the same panel.
    if (pbutton("Browse##shader", 78, 30)) {
        static const char* const kPatterns[] = {"*.glsl", "*.glslp"};
        pick_into(m, "Select GLSL shader", kPatterns, 2, "GLSL shader (.glsl .glslp)", launcher_model_set_shader_path);
    }
    ImGui::SameLine(0, sp);
    if (pbutton("Folder##shader", 72, 30)) {
        std::error_code ec;
        fs::create_directories(kShaderDir, ec);
    }
    tip("Open assets/shaders to add presets.");
    ImGui::SameLine(0, sp);
    if (pbutton("Clear##shader", 64, 30, path[0] != '\0')) launcher_model_clear_shader_path(m);
}

// ---- Audio ----

void draw_audio_controls(LauncherModel* m, const LauncherTheme* t) {
    const VeskarLauncherCConfig& h = m->host;
    const VeskarLauncherCSettings& s = m->settings;
    eyebrow("AUDIO");
    float lw = ImGui::CalcTextSize(tr("Sample rate")).x;
    if (h.offer_hq_spu) lw = std::max(lw, ImGui::CalcTextSize(tr("High-quality SPU")).x);
    const float column = ImGui::GetCursorPosX() + lw + 18;
    // The profile switch that hides the sample-rate row (no profile of this
    // system sets it).
    constexpr int kFeatureHideSampleRate = 0;
    // Without a profile the sample-rate row is shown.
    const bool hide_rate = m->profile && m->profile->features[kFeatureHideSampleRate];
    if (!hide_rate)
        button_row(m, t, "Sample rate", "freq", 120, launcher_model_freq_label(m), launcher_model_cycle_freq, column);
    row_label(t, "Volume", column);
    // Stays 0 unless the stepper was pressed in this frame. The model is given the change and not
    // a new volume, so the arithmetic is done in one place.
    int delta = 0;
    stepper("vol", s.volume, "%", &delta);
    if (delta) launcher_model_volume_delta(m, delta);
    if (h.audio_device_names && h.audio_device_count > 0) {
        row_label(t, "Output device", column);
        if (pbegin_combo("##audiodev", launcher_model_audio_device_label(m), ImGui::GetContentRegionAvail().x)) {
            // A null name asks for the system default, and an empty stored name is what marks that
            // entry as selected.
            if (pselectable(tr("(system default)"), !s.audio_device[0])) launcher_model_set_audio_device(m, nullptr);
            for (int i = 0; i < h.audio_device_count; ++i) {
                const char* name = h.audio_device_names[i];
                // Nameless devices are skipped: an empty name could not be told from the stored
                // value that stands for the system default.
                if (!name || !name[0]) continue;
                // Two devices may report the same name, so the index keeps their IDs apart.
                ImGui::PushID(i);
                if (pselectable(name, std::strcmp(name, s.audio_device) == 0)) launcher_model_set_audio_device(m, name);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    if (h.offer_hq_spu)
        check_row(m, t, "High-quality SPU", "##spuhq", s.hq_spu != 0, launcher_model_toggle_spu_hq, column);
    if (h.offer_msu1) {
        if (pcheck("Enable MSU-1 music", s.msu1_enabled != 0)) launcher_model_toggle_msu1(m);
        if (h.msu1_note && h.msu1_note[0]) {
            ImGui::SameLine();
            ImGui::TextColored(col(t, kAccent), "(?)");
            tip(h.msu1_note, false, 360);
        }
        ImGui::SameLine(0, 14);
        char shown[192];
        // Same reckoning as in the compact HD pack row: the folder text gets what is left after
        // the 78-wide button and one gap.
        const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - metric(t, kSpacingY));
        elide_left(s.msu1_dir[0] ? s.msu1_dir : tr("(not set)"), room, shown, sizeof shown);
        dim_text(t, shown);
        ImGui::SameLine();
        align_right(78);
        if (pbutton("Browse##msu1", 78, 30))
            pick_folder_into(m, "Select MSU-1 music folder", launcher_model_set_msu1_dir);
    }
    if (h.language_names && h.language_count > 0) {
        ImGui::Dummy(ImVec2(0, 8));
        eyebrow("LOCALIZATION");
        button_row(m, t, "Language", "language", 140, launcher_model_language_label(m), launcher_model_cycle_language,
                   column);
    }
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme* t) {
    const VeskarLauncherCConfig& h = m->host;
    if (h.offer_hq_spu || h.language_count > 0 || h.audio_device_count > 0) {
        begin_grow_child("audio", true);
        draw_audio_controls(m, t);
        end_grow_child();
        return;
    }
    // Both branches draw the same controls; only the container differs. This one has a fixed area
    // and no scrolling, for hosts that add neither the SPU option nor a language or device list.
    begin_child("audio", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    draw_audio_controls(m, t);
    ImGui::EndChild();
}

// ---- Input ----

void panel_input_draw(LauncherModel* m, const LauncherTheme* t) {
    (void)t;
    // Each control appears only if the model reports it as available, so on a system with none of
    // them the panel is just its heading. Availability and state are asked for through model
    // calls, not read from the settings.
    begin_grow_child("input", true);
    eyebrow("INPUT");
    if (launcher_model_multitap_available(m)) {
        if (pcheck("Multitap", launcher_model_multitap_enabled(m) != 0)) launcher_model_toggle_multitap(m);
        tip("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. "
            "Netplay lobbies with 3 or more players always use multitap.",
            true, 320);
    }
    if (launcher_model_multitap_analog_available(m)) {
        if (pcheck("Multitap analog (hack)", launcher_model_multitap_analog_enabled(m) != 0))
            launcher_model_toggle_multitap_analog(m);
        tip("Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital "
            "taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.",
            true, 320);
    }
    if (launcher_model_virtual_stylus_available(m)) {
        if (pcheck("Virtual Stylus", launcher_model_virtual_stylus_enabled(m) != 0))
            launcher_model_toggle_virtual_stylus(m);
    }
    end_grow_child();
}

// ---- System ----

namespace {

void wrapped_colored(const LauncherTheme* t, Color colour, const char* text) {
    // The colour push and pop must enclose the text exactly, or the colour would carry over to the
    // widgets after it.
    ImGui::PushStyleColor(ImGuiCol_Text, col(t, colour));
    // Passed through "%s" because the text may come from a job's messages, where a percent sign
    // must not be read as a format.
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
    note_item(text, false);
}

// What the last job said once it ended, under the button that starts the
// FMV optimisation: the progress dialog that showed it while it ran is gone
// then, and the wizard, which shows the setup jobs' outcome, is closed.
void job_outcome(const LauncherModel* m, const LauncherTheme* t) {
    // Success and error text are independent, so both can appear, one under the other.
    if (m->job_running || m->wizard_open) return;
    if (m->status_text[0]) wrapped_colored(t, kOk, m->status_text);
    if (m->error_text[0]) wrapped_colored(t, kWarn, m->error_text);
}

void pgo_button(LauncherModel* m, const LauncherTheme* t) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleColor(ImGuiCol_Text, col(t, kTextDim));
    ImGui::TextWrapped("%s", tr("Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe "
                                "for rollback netplay \xE2\x80\x94 each peer may optimize independently."));
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 4));
    // A path alone is not enough: the size text must also differ from "--", which is treated here
    // as no usable disc. This depends on the model using exactly that text, so the two have to
    // change together.
    const bool disc = m->has_media && m->media_path[0] && std::strcmp(m->media_size_text, "--") != 0;
    const bool enabled = disc && !m->job_running;
    const char* label = tr("Optimize FMV Playback");
    if (pbutton(label, ImGui::CalcTextSize(label).x + 2 * 14, 34, enabled)) launcher_model_request_pgo_optimize(m);
    // The tooltip explains why the button is disabled. A running job is named first, so with no
    // disc and a job in progress the user is told about the job.
    if (enabled)
        tip("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing generated C (no "
            "setup wizard).");
    else
        tip(m->job_running ? "A build job is already running." : "Select a disc image first.");
    job_outcome(m, t);
}

}  // namespace

void panel_system_draw(LauncherModel* m, const LauncherTheme* t) {
    begin_grow_child("system", true);
    eyebrow("SYSTEM");
    // Applies to the whole panel, including the optimisation button, and must be popped before the
    // child is closed.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    // With no profile both flags are false, and the panel falls through to the texts and buttons
    // of the general case.
    const bool gba = m->profile && std::strcmp(m->profile->id, "gba") == 0;
    const bool psx = m->profile && std::strcmp(m->profile->id, "psx") == 0;
    const char* bios = m->settings.bios_path;
    ImGui::AlignTextToFramePadding();
    dim_text(t, "BIOS");
    ImGui::SameLine(0, metric(t, kSpacingX));
    // Remembers where the BIOS value starts, so that the button row below can be indented to the
    // same x.
    const float value_x = ImGui::GetCursorPosX();
    char shown[192];
    const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - metric(t, kSpacingY));
    // An empty path means different things by system: on "gba" it is a missing requirement,
    // elsewhere it stands for OpenBIOS.
    elide_left(bios[0] ? bios : tr(gba ? "Retail GBA BIOS required" : "OpenBIOS"), room, shown, sizeof shown);
    ImGui::TextColored(col(t, bios[0] ? kText : kTextDim), "%s", shown);
    ImGui::SameLine();
    align_right(96);
    if (pbutton("Browse##bios", 96, 34)) {
        // Static, so the pattern pointers stay valid after this function returns. Unlike
        // pick_into, the request gives no path back here; it carries kPickBios to say what the
        // file is for.
        static const char* const kPatterns[] = {"*.bin", "*.rom"};
        request_file_picker(m, kPickBios, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file",
                            kPatterns, 2, "BIOS image (.bin .rom)", false);
    }
    // On "psx" the second row is always there, with its button disabled while no BIOS path is set.
    // Elsewhere it appears only when there is a selection to clear. Both buttons clear by
    // requesting an empty path.
    if (psx || bios[0]) {
        ImGui::SetCursorPosX(value_x);
        if (psx) {
            const char* label = tr("Use OpenBIOS");
            if (pbutton(label, ImGui::CalcTextSize(label).x + 28, 34, bios[0] != '\0'))
                launcher_model_request_bios_path(m, "");
            tip(bios[0] ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
            if (m->host.pgo_optimize) pgo_button(m, t);
        } else {
            const char* label = tr("Clear");
            if (pbutton(label, ImGui::CalcTextSize(label).x + 28, 34)) launcher_model_request_bios_path(m, "");
            tip(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                    : "Stop using this BIOS and go back to the one included with this build.");
        }
    }
    ImGui::PopStyleVar();
    end_grow_child();
}

// ---- Hotkeys ----

unsigned hotkey_mask(const LauncherModel* m) {
    // Bit i stands for hotkey i. Without a profile the default 0x7FF turns on bits 0 to 10, and
    // the solar option adds 11 to 13, which together make 0x3FFF. The last step keeps the low 16
    // bits, so a hotkey with a higher index would never be listed.
    unsigned mask = m->profile ? static_cast<unsigned>(m->profile->hotkey_mask) : 0x7FFu;
    if (m->host.offer_solar) mask |= 0x3800u;  // bits 11..13
    return mask & 0xFFFFu;
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* t) {
    begin_grow_child("hotkeys", true);
    eyebrow("HOTKEYS");
    const unsigned mask = hotkey_mask(m);
    // Only the hotkeys that will be listed are measured, so a long name that is masked out does
    // not push the buttons to the right.
    float name_w = 0;
    for (int i = 0; i < LAUNCHER_HOTKEYS; ++i)
        if (mask & (1u << i)) name_w = std::max(name_w, ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x);
    // One column for each 280 of width, held between 1 and 3: 200 gives 0 and is raised to 1, 600
    // gives 2, and 1200 gives 4 and is cut to 3.
    const int cols = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / 280), 1, 3);
    if (ImGui::BeginTable("hk", cols)) {
        for (int i = 0; i < LAUNCHER_HOTKEYS; ++i) {
            // Tested before TableNextColumn, so a hidden hotkey leaves no empty cell behind.
            if (!(mask & (1u << i))) continue;
            ImGui::TableNextColumn();
            const float x = ImGui::GetCursorPosX();
            ImGui::AlignTextToFramePadding();
            dim_text(t, launcher_hotkey_name(i));
            // Table cells offset SameLine positions by the column start:
            // place the button from the cell's own x instead.
            ImGui::SameLine();
            ImGui::SetCursorPosX(x + name_w + 16);
            // Read once before the button is drawn. A press starts a capture in the middle of the
            // frame, and testing the model again afterwards would pop a colour that was never
            // pushed.
            const bool capturing = m->hotkey_capture && m->hotkey_index == i;
            const char* key = m->hotkey_labels[i][0] ? m->hotkey_labels[i] : tr("(unbound)");
            char id[64];  // one ID whatever the key (or the capture) shows
            std::snprintf(id, sizeof id, "%s###hk%d", capturing ? tr("[ press... ]") : key, i);
            if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, col(t, kAccent));
            if (pbutton(id, 130, 0)) launcher_model_begin_hk_capture(m, i);
            if (capturing) ImGui::PopStyleColor();
        }
        ImGui::EndTable();
    }
    end_grow_child();
}

// ---- Solar sensor ----

namespace {
// Editing state lives here between frames and reaches the model only on Save. Because it is not
// tied to the rows being drawn, an edit in progress is still open after a switch to Fixed and back
// to Live.
bool s_zip_editing = false, s_cc_editing = false;
// The sizes limit what can be typed: 15 bytes for the postal code and 7 for the country, plus the
// terminator.
char s_zip_buf[16] = "", s_cc_buf[8] = "";

// One editable text row: the field with Save and Cancel while editing, else
// the stored value and Edit.
void solar_text_row(LauncherModel* m, const LauncherTheme* t, const char* label, bool* editing, char* buf,
                    size_t size, const char* stored, const char* empty_text, float min_w, const char* suffix,
                    void (*op)(LauncherModel*, const char*)) {
    ImGui::AlignTextToFramePadding();
    dim_text(t, label);
    ImGui::SameLine();
    const float sp = metric(t, kSpacingY);
    char id[32];
    if (*editing) {
        // 156 is the Save and Cancel buttons at 78 each, with a gap before each of them. The field
        // takes the rest but never less than min_w, and the group as a whole is aligned to the
        // right.
        const float w = std::max(min_w, ImGui::GetContentRegionAvail().x - 156 - 2 * sp);
        align_right(w + 156 + 2 * sp);
        ImGui::SetNextItemWidth(w);
        // The suffix tells the two rows apart: it is empty for the postal code and "##cc" for the
        // country. The same suffix gives "Save##cc", which still reads "Save" but has its own ID.
        std::snprintf(id, sizeof id, "##solar%s", suffix[0] ? "cc" : "zip");
        const bool enter = ImGui::InputText(id, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
        note_item(id);
        ImGui::SameLine(0, sp);
        std::snprintf(id, sizeof id, "Save%s", suffix);
        // The button call has to come first. With the operands swapped, pressing Enter would skip
        // pbutton, and Save would not be drawn in that frame.
        if (pbutton(id, 78, 28) || enter) {
            op(m, buf);
            *editing = false;
        }
        ImGui::SameLine(0, sp);
        std::snprintf(id, sizeof id, "Cancel%s", suffix);
        // Cancel only leaves the editing state. The typed text stays in the buffer, but the next
        // Edit overwrites it with the stored value.
        if (pbutton(id, 78, 28)) *editing = false;
        return;
    }
    const char* shown = stored[0] ? stored : tr(empty_text);
    align_right(ImGui::CalcTextSize(shown).x + sp + 78);
    ImGui::TextColored(col(t, stored[0] ? kText : kTextDim), "%s", shown);
    ImGui::SameLine(0, sp);
    std::snprintf(id, sizeof id, "Edit%s", suffix);
    if (pbutton(id, 78, 28)) {
        // Editing starts from the stored value, cut to the buffer's size if it is longer.
        std::snprintf(buf, size, "%s", stored);
        *editing = true;
    }
}

}  // namespace

void draw_solar_controls(LauncherModel* m, const LauncherTheme* t) {
    const VeskarLauncherCSettings& s = m->settings;
    eyebrow("SOLAR SENSOR");
    ImGui::AlignTextToFramePadding();
    dim_text(t, "Light source");
    ImGui::SameLine();
    align_right(96 * 2 + metric(t, kSpacingY));
    // Only the value 1 means fixed; anything else is shown as live. The flag is taken before the
    // buttons run, so a press changes the rows below from the next frame on.
    const bool fixed = s.solar_source == 1;
    // The tick moves between the buttons; their IDs stay.
    if (pbutton(fixed ? "Live###solar_live" : "Live \xE2\x9C\x93###solar_live", 96, 28))
        launcher_model_set_solar_source(m, 0);
    tip("Read the current sunlight where you are.");
    ImGui::SameLine(0, metric(t, kSpacingY));
    if (pbutton(fixed ? "Fixed \xE2\x9C\x93###solar_fixed" : "Fixed###solar_fixed", 96, 28))
        launcher_model_set_solar_source(m, 1);
    tip("Hold a chosen level. Makes no network request.");
    // Fixed mode needs nothing but the level, so the function ends here and the location and
    // full-sun rows belong to live mode alone.
    if (fixed) {
        ImGui::AlignTextToFramePadding();
        dim_text(t, "Level");
        ImGui::SameLine();
        align_right(200);
        ImGui::SetNextItemWidth(200);
        // The slider works on a copy, and the model hears of it only when SliderInt reports a
        // change, with a step from 0 to 8.
        int step = s.solar_manual_step;
        if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, step);
        note_item("##solarlevel");
        return;
    }
    solar_text_row(m, t, "Postal code", &s_zip_editing, s_zip_buf, sizeof s_zip_buf, s.solar_zip,
                   "(not set \xE2\x80\x94 sensor stays dark)", 80, "", launcher_model_set_solar_zip);
    solar_text_row(m, t, "Country", &s_cc_editing, s_cc_buf, sizeof s_cc_buf, s.solar_country, "us", 60, "##cc",
                   launcher_model_set_solar_country);
    ImGui::AlignTextToFramePadding();
    dim_text(t, "Full sun");
    ImGui::SameLine();
    align_right(200);
    ImGui::SetNextItemWidth(200);
    // A stored value below 1 counts as not set and is shown as 900. That default is only
    // displayed: the model keeps its own value until the slider is moved.
    int full = s.solar_full_sun < 1 ? 900 : s.solar_full_sun;
    if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, full);
    note_item("##solarfullsun");
    tip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.", true);
}

void panel_solar_draw(LauncherModel* m, const LauncherTheme* t) {
    begin_grow_child("solar", true);
    draw_solar_controls(m, t);
    end_grow_child();
}

}  // namespace lui
