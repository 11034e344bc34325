// Settings editing: cycles through fixed lists, toggles, clamped setters and
// the labels shown beside the buttons. Each operation changes only its own
// fields and does nothing when its offer is absent.
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model_internal_cpp.h"

namespace {

using lm::clampi;
using lm::copy_text;

// The value after v in a cycle list (wrapping), or other when v is not in it.
template <size_t N>
i32 next_in(const i32 (&list)[N], i32 v, i32 other) {
    for (size_t i = 0; i < N; ++i) {
        // The modulo wraps the last entry to the first: in the window widths, 1920 sits at i = 3
        // and gives list[0], 960. The first match wins, so a list must not hold a value twice, or
        // the entries after the second copy could not be reached.
        if (list[i] == v) return list[(i + 1) % N];
    }
    return other;
}

// Tells whether a stored value is one of the listed choices; the rewind code puts a fixed value in
// its place when it is not.
template <size_t N>
bool one_of(i32 v, const i32 (&list)[N]) {
    for (i32 x : list) {
        if (x == v) return true;
    }
    return false;
}

// Step modulo count; a negative index goes to 1 modulo the count.
i32 step_index(i32 v, i32 count) { return v < 0 ? 1 % count : (v + 1) % count; }

// Null means there is no list at all, and callers take it as the signal to try their next source
// of names. A null entry inside a list gives "" instead, so it does not start that fallback.
const char* host_list_label(const char* const* list, i32 count, i32 index) {
    if (!list || count <= 0) return nullptr;
    // A stored index may not fit the current list, so it is clamped: with 3 entries, index 7 shows
    // entry 2 and -1 shows entry 0.
    const char* s = list[lm::clampi(index, 0, count - 1)];
    return s ? s : "";
}

// When this holds, settings.aspect is an index into the host's labels; otherwise it is a ratio
// number, 0 for 4:3, 1 for 16:9 and 2 for 21:9.
bool has_view_modes(const LauncherModel* m) {
    return m->host.view_mode_labels && m->host.view_mode_label_count > 0;
}

// The stored flag counts only while the host offers the feature, so a value left over from another
// setup has no effect here.
bool adaptive_on(const LauncherModel* m) { return m->host.offer_adaptive_view && m->settings.adaptive_view; }

// The next ratio after r that the aspect mask offers; -1 after the last.
i32 next_offered_ratio(const LauncherModel* m, i32 r) {
    // With only 21:9 in the mask, r = 0 skips 1 and returns 2; from r = 2 the loop does not run
    // and the result is -1.
    for (i32 n = r + 1; n <= 2; ++n) {
        if (launcher_model_aspect_offered(m, n)) return n;
    }
    return -1;
}

void restore_rewind_values(VeskarLauncherCSettings& s) {
    static constexpr i32 kDepths[] = {50, 100, 150, 200};
    static constexpr i32 kIntervals[] = {1, 4, 8, 12, 15};
    if (!one_of(s.rewind_depth, kDepths)) s.rewind_depth = 50;
    if (!one_of(s.rewind_interval, kIntervals)) s.rewind_interval = 15;
}

}  // namespace

extern "C" {

// ---- Video ----

void launcher_model_cycle_scale(LauncherModel* m) {
    if (!m) return;
    const i32 v = m->settings.scale;
    // The steps run from 1 to 6: 5 goes to 6, while 6 and anything outside the range go to 1.
    m->settings.scale = v >= 1 && v <= 5 ? v + 1 : 1;
}

const char* launcher_model_scale_label(const LauncherModel* m) {
    // The text lives in a buffer owned by this function and is overwritten by its next call, so a
    // caller that needs it longer must copy it. The other labels built with snprintf work the same
    // way.
    static char buf[16];
    const i32 v = m ? m->settings.scale : 1;
    std::snprintf(buf, sizeof buf, "%dx", v < 2 ? 1 : v);
    return buf;
}

void launcher_model_cycle_window_size(LauncherModel* m) {
    static constexpr i32 kWidths[] = {960, 1280, 1600, 1920};
    // An unlisted width goes to 1280, not to the first entry: an unset width of 0 is labelled as
    // 960, so the first press moves on to the size after the one shown.
    if (m) m->settings.window_width = next_in(kWidths, m->settings.window_width, 1280);
}

const char* launcher_model_window_size_label(const LauncherModel* m) {
    static char buf[32];
    i32 w = m ? m->settings.window_width : 0;
    const i32 aspect = m ? m->settings.aspect : 0;
    if (w <= 0) w = 960;
    // Multiplying before dividing keeps the integer result close: 960 gives 720 at 4:3, 540 at
    // 16:9 and 411 at 21:9, rounded down.
    const i32 h = aspect <= 0 ? w * 3 / 4 : aspect == 1 ? w * 9 / 16 : w * 9 / 21;
    std::snprintf(buf, sizeof buf, "%d \u00d7 %d", w, h);
    return buf;
}

void launcher_model_cycle_fullscreen(LauncherModel* m) {
    // Clamping first makes the step agree with the label: a stored 7 reads as Exclusive and goes
    // to 0, and -1 reads as Off and goes to 1.
    if (m) m->settings.fullscreen = (clampi(m->settings.fullscreen, 0, 2) + 1) % 3;
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
    static const char* const kNames[] = {"Off", "Borderless", "Exclusive"};
    return kNames[clampi(m ? m->settings.fullscreen : 0, 0, 2)];
}

void launcher_model_toggle_fullscreen(LauncherModel* m) {
    // Both fullscreen modes switch to off, and off switches to borderless; exclusive is reached
    // only through the cycle, so toggling twice from it ends in borderless.
    if (m) m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
}

void launcher_model_toggle_filter(LauncherModel* m) {
    if (!m) return;
    m->settings.linear_filter = m->settings.linear_filter ? 0 : 1;
    // Sharp fractional takes precedence over linear in the label and the cycle, so it has to be
    // cleared here or turning linear on would still show as Sharp fractional.
    if (m->settings.linear_filter && m->host.offer_scaling_filter) m->settings.sharp_fractional = 0;
}

// Three choices are kept in two flags, with both clear meaning Nearest. Sharp fractional is tested
// first, as in the label, so if both flags are set the step starts from the choice that is shown.
void launcher_model_cycle_scaling_filter(LauncherModel* m) {
    if (!m || !m->host.offer_scaling_filter) return;
    VeskarLauncherCSettings& s = m->settings;
    if (s.sharp_fractional) {  // Sharp fractional -> Nearest
        s.sharp_fractional = 0;
        s.linear_filter = 0;
    } else if (s.linear_filter) {  // Linear -> Sharp fractional
        s.linear_filter = 0;
        s.sharp_fractional = 1;
    } else {  // Nearest -> Linear
        s.linear_filter = 1;
    }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
    if (m && m->settings.sharp_fractional) return "Sharp fractional";
    if (m && m->settings.linear_filter) return "Linear";
    return "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
    if (m && m->host.offer_affine_filter) m->settings.affine_filter = !m->settings.affine_filter;
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
    if (m && m->host.offer_integer_scale) m->settings.integer_scale = !m->settings.integer_scale;
}

void launcher_model_toggle_widescreen(LauncherModel* m) {
    if (m && m->host.offer_widescreen) m->settings.widescreen = !m->settings.widescreen;
}

void launcher_model_toggle_adaptive_view(LauncherModel* m) {
    if (m && m->host.offer_adaptive_view) m->settings.adaptive_view = !m->settings.adaptive_view;
}

// One button walks through all the view choices, with adaptive view, where offered, as the last
// stop. The position is held in widescreen for the simple case, and in aspect when there are host
// labels or an aspect mask.
void launcher_model_cycle_view_mode(LauncherModel* m) {
    if (!m) return;
    VeskarLauncherCSettings& s = m->settings;
    const VeskarLauncherCConfig& h = m->host;
    // With neither host labels nor an aspect mask, the choices are Native, 16:9 fixed and
    // Adaptive.
    const bool simple = !has_view_modes(m) && h.aspect_mask == 0;
    if (adaptive_on(m)) {
        s.adaptive_view = 0;
        // Leaving adaptive view restarts the cycle. The field that holds the position kept its
        // last value while adaptive was on, so it is reset to the first choice.
        if (simple) {
            s.widescreen = 0;
        } else {
            s.aspect = 0;
        }
        return;
    }
    if (simple) {
        // If widescreen is not offered, this goes straight to adaptive view; if that is missing
        // too, the choice stays Native.
        if (h.offer_widescreen && !s.widescreen) {
            s.widescreen = 1;
        } else {
            s.widescreen = 0;
            if (h.offer_adaptive_view) s.adaptive_view = 1;
        }
        return;
    }
    if (has_view_modes(m)) {
        // With 3 labels the steps are 0, 1, 2, then adaptive if offered, then 0. A stored -1 moves
        // to entry 0, while lower values are handled like the end of the list.
        if (s.aspect + 1 >= 0 && s.aspect + 1 < h.view_mode_label_count) {
            s.aspect = s.aspect + 1;
        } else if (h.offer_adaptive_view) {
            s.adaptive_view = 1;
        } else {
            s.aspect = 0;
        }
        return;
    }
    // The label shows a negative value as 4:3. Without this, -1 would step to 0, which is also
    // 4:3, and the press would appear to do nothing.
    if (s.aspect < 0) s.aspect = 0;
    const i32 next = next_offered_ratio(m, s.aspect);
    if (next >= 0) {
        s.aspect = next;
    } else if (h.offer_adaptive_view) {
        s.adaptive_view = 1;
    } else {
        s.aspect = 0;
    }
}

// The checks follow the order used by the cycle, adaptive view first, because aspect and
// widescreen may still hold an earlier choice while it is on.
const char* launcher_model_view_mode_label(const LauncherModel* m) {
    if (!m) return "Native";
    if (adaptive_on(m)) return "Adaptive";
    const VeskarLauncherCConfig& h = m->host;
    if (has_view_modes(m)) return host_list_label(h.view_mode_labels, h.view_mode_label_count, m->settings.aspect);
    if (h.aspect_mask == 0) return m->settings.widescreen ? "16:9 fixed" : "Native";
    return launcher_model_aspect_label(m);
}

void launcher_model_cycle_aspect(LauncherModel* m) {
    if (!m) return;
    VeskarLauncherCSettings& s = m->settings;
    const VeskarLauncherCConfig& h = m->host;
    // In either fullscreen mode adaptive view locks the aspect. In a window it can still be
    // changed, and the window size label takes its height from it.
    if (adaptive_on(m) && s.fullscreen != 0) return;
    if (has_view_modes(m)) {
        // Unlike the view mode cycle, this wraps within the labels and does not switch adaptive
        // view on or off.
        s.aspect = step_index(s.aspect, h.view_mode_label_count);
        return;
    }
    const u32 mask = h.aspect_mask;
    // An empty mask leaves the stored value untouched, whereas a mask without the two wide bits,
    // such as 1, sets it to 4:3.
    if (mask == 0) return;
    const bool b169 = mask & 2u, b219 = mask & 4u;
    if (b169 && b219) {
        // With both wide ratios the order is 0, 1, 2, 0, and an unexpected value returns to 0.
        // With only 21:9 the choice alternates between 0 and 2.
        s.aspect = s.aspect == 0 ? 1 : s.aspect == 1 ? 2 : 0;
    } else if (b219) {
        s.aspect = s.aspect == 0 ? 2 : 0;
    } else if (b169) {
        s.aspect = s.aspect == 0 ? 1 : 0;
    } else {
        s.aspect = 0;
    }
}

const char* launcher_model_aspect_label(const LauncherModel* m) {
    static const char* const kNames[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
    const i32 a = m ? m->settings.aspect : 0;
    if (m && has_view_modes(m)) return host_list_label(m->host.view_mode_labels, m->host.view_mode_label_count, a);
    return kNames[clampi(a, 0, 2)];
}

// Bit n of the mask stands for ratio n, but bit 0 is not consulted: 4:3 is available even with an
// empty mask or a null model.
int launcher_model_aspect_offered(const LauncherModel* m, i32 ratio) {
    if (ratio == 0) return 1;
    const u32 mask = m ? m->host.aspect_mask : 0;
    if (ratio == 1) return (mask & 2u) ? 1 : 0;
    if (ratio == 2) return (mask & 4u) ? 1 : 0;
    return 0;
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
    if (!m || !m->host.display_layout_names || m->host.display_layout_count <= 0) return;
    // A negative index shows as entry 0, so step_index sends it to 1, the entry after the one
    // shown; with a single layout it stays at 0.
    m->settings.display_layout = step_index(m->settings.display_layout, m->host.display_layout_count);
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
    const char* s =
        m ? host_list_label(m->host.display_layout_names, m->host.display_layout_count, m->settings.display_layout)
          : nullptr;
    return s ? s : "Default";
}

void launcher_model_ws_cells_delta(LauncherModel* m, i32 delta) {
    if (!m || !m->profile || !m->profile->wide_cells) return;
    // Zero means not chosen yet and counts as 8, so a delta of 1 stores 9. The clamp keeps the
    // result in 1 to 16, so a change never stores zero again.
    const i32 cells = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
    m->settings.ws_cells = clampi(cells + delta, 1, 16);
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
    static char buf[16];
    const i32 cells = !m || m->settings.ws_cells == 0 ? 8 : clampi(m->settings.ws_cells, 1, 16);
    std::snprintf(buf, sizeof buf, "%d cells", cells);
    return buf;
}

void launcher_model_toggle_renderer(LauncherModel* m) {
    if (!m) return;
    const VeskarLauncherCConfig& h = m->host;
    if (h.renderer_labels && h.renderer_label_count > 0) {
        m->settings.renderer = step_index(m->settings.renderer, h.renderer_label_count);
    } else {
        m->settings.renderer = m->settings.renderer ? 0 : 1;
    }
}

const char* launcher_model_renderer_label(const LauncherModel* m) {
    if (!m) return "Software";
    const i32 r = m->settings.renderer;
    // Names come from the host's list first, then the system profile, then the two built-in names.
    // Only a missing list moves on to the next source.
    const char* s = host_list_label(m->host.renderer_labels, m->host.renderer_label_count, r);
    if (s) return s;
    const LauncherSystemProfile* p = m->profile;
    s = p ? host_list_label(p->renderer_names, p->renderer_name_count, r) : nullptr;
    if (s) return s;
    return r ? "OpenGL" : "Software";
}

void launcher_model_cycle_supersampling(LauncherModel* m) {
    if (!m) return;
    // Zero is an unset value that counts as 1x, so the first press gives 2; 4 wraps to 1.
    i32 v = m->settings.supersampling == 0 ? 1 : m->settings.supersampling;
    m->settings.supersampling = v >= 1 && v < 4 ? v + 1 : 1;
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
    static char buf[24];
    const i32 v = m ? m->settings.supersampling : 1;
    if (v >= 2) {
        std::snprintf(buf, sizeof buf, "%dx", v > 4 ? 4 : v);
        return buf;
    }
    return "1x";
}

void launcher_model_cycle_aa(LauncherModel* m) {
    static constexpr i32 kSamples[] = {0, 2, 4, 8};
    if (m) m->settings.antialiasing = next_in(kSamples, m->settings.antialiasing, 0);
}

const char* launcher_model_aa_label(const LauncherModel* m) {
    switch (m ? m->settings.antialiasing : 0) {
        case 0: return "Off";
        case 2: return "2x";
        case 4: return "4x";
        case 8: return "8x";
        // A stored count outside the list, such as 3, reads as On, and the next press sets it to
        // 0.
        default: return "On";
    }
}

void launcher_model_toggle_texture_filter(LauncherModel* m) {
    if (m) m->settings.texture_filter = !m->settings.texture_filter;
}

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
    return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
    static constexpr i32 kFilters[] = {1, 2, 3, 4};
    // An unset 0 is labelled Bicubic, the same as 4, and the fallback of 1 makes both continue
    // with Nearest.
    if (m && m->host.offer_fmv_filter) m->settings.fmv_filter = next_in(kFilters, m->settings.fmv_filter, 1);
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
    switch (m ? m->settings.fmv_filter : 0) {
        case 1: return "Nearest";
        case 2: return "Bilinear";
        case 3: return "Sharp";
        default: return "Bicubic";
    }
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
    if (!m || !m->host.offer_shaders) return;
    copy_text(m->settings.shader_path, path);
    // A non-empty path also selects video mode 2 and renderer 1, overriding the user's earlier
    // choices for both. An empty path leaves them as they are.
    if (m->settings.shader_path[0]) {
        m->settings.video_mode = 2;
        m->settings.renderer = 1;
    }
}

void launcher_model_clear_shader_path(LauncherModel* m) {
    // Only the path is cleared; the video mode and renderer that setting a shader changed are not
    // put back.
    if (m && m->host.offer_shaders) m->settings.shader_path[0] = '\0';
}

void launcher_model_toggle_geometry_correction(LauncherModel* m) {
    if (m) m->settings.geometry_correction = !m->settings.geometry_correction;
}

// Reports that geometry correction is switched on but has no effect, which is the case below 2x
// supersampling. It only reads the settings and leaves the switch on.
int launcher_model_geometry_correction_inert(const LauncherModel* m) {
    return m && m->settings.geometry_correction && m->settings.supersampling < 2 ? 1 : 0;
}

void launcher_model_toggle_perspective_texturing(LauncherModel* m) {
    if (m) m->settings.perspective_texturing = !m->settings.perspective_texturing;
}

void launcher_model_cycle_screen_kind(LauncherModel* m) {
    if (!m) return;
    const LauncherSystemProfile* p = m->profile;
    // The fallback count of 4 must match the built-in names in the label function, which are used
    // when the profile has no list.
    const i32 count = p && p->screen_kind_names && p->screen_kind_count > 0 ? p->screen_kind_count : 4;
    m->settings.screen_kind = step_index(m->settings.screen_kind, count);
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
    static const char* const kKinds[] = {"Raw", "CRT", "Composite", "Trinitron"};
    const i32 k = m ? m->settings.screen_kind : 0;
    const LauncherSystemProfile* p = m ? m->profile : nullptr;
    const char* s = p ? host_list_label(p->screen_kind_names, p->screen_kind_count, k) : nullptr;
    return s ? s : kKinds[clampi(k, 0, 3)];
}

void launcher_model_toggle_frame_interp(LauncherModel* m) {
    if (m) m->settings.frame_interp = !m->settings.frame_interp;
}

void launcher_model_cycle_interp_fps(LauncherModel* m) {
    static constexpr i32 kTargets[] = {0, 90, 120, 144, 165, 240};
    // Zero is a listed choice meaning the display's own refresh rate, so 240 wraps to it; an
    // unlisted value such as 60 goes to 90.
    if (m) m->settings.interp_fps = next_in(kTargets, m->settings.interp_fps, 90);
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
    static char buf[24];
    const i32 v = m ? m->settings.interp_fps : 0;
    if (v == 0) return "Display refresh";
    std::snprintf(buf, sizeof buf, "%d fps", v);
    return buf;
}

void launcher_model_cycle_vsync(LauncherModel* m) {
    static constexpr i32 kModes[] = {1, 2, 3};
    // An unset 0 is labelled On like 1, so the fallback of 2 moves both to Off.
    if (m && m->host.offer_vsync) m->settings.vsync = next_in(kModes, m->settings.vsync, 2);
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
    const i32 v = m ? m->settings.vsync : 1;
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

void launcher_model_toggle_skip_fmv(LauncherModel* m) {
    if (m) m->settings.skip_fmv = !m->settings.skip_fmv;
}

void launcher_model_toggle_turbo_loads(LauncherModel* m) {
    if (m) m->settings.turbo_loads = !m->settings.turbo_loads;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
    if (m && m->host.offer_hd_pack) m->settings.hd_pack = !m->settings.hd_pack;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* path) {
    if (m) copy_text(m->settings.hd_pack_dir, path);
}

// ---- Audio, language, rewind ----

void launcher_model_cycle_freq(LauncherModel* m) {
    static constexpr i32 kRates[] = {32040, 32000, 44100, 48000};
    if (m) m->settings.audio_rate = next_in(kRates, m->settings.audio_rate, 32000);
}

const char* launcher_model_freq_label(const LauncherModel* m) {
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%d Hz", m ? m->settings.audio_rate : 0);
    return buf;
}

void launcher_model_volume_delta(LauncherModel* m, i32 delta) {
    // The sum is clamped, so 95 plus 10 stops at 100, and a large negative delta stops at 0.
    if (m) m->settings.volume = clampi(m->settings.volume + delta, 0, 100);
}

void launcher_model_toggle_spu_hq(LauncherModel* m) {
    if (m) m->settings.hq_spu = !m->settings.hq_spu;
}

void launcher_model_cycle_language(LauncherModel* m) {
    if (!m || !m->host.language_names || m->host.language_count <= 0) return;
    m->settings.language = step_index(m->settings.language, m->host.language_count);
}

const char* launcher_model_language_label(const LauncherModel* m) {
    const char* s =
        m ? host_list_label(m->host.language_names, m->host.language_count, m->settings.language) : nullptr;
    return s ? s : "";
}

void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
    if (m && m->host.offer_rewind) m->settings.rewind_enabled = !m->settings.rewind_enabled;
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
    static constexpr i32 kDepths[] = {50, 100, 150, 200};
    // An unlisted depth is labelled 50, so the fallback is 100, the step after it.
    if (m && m->host.offer_rewind) m->settings.rewind_depth = next_in(kDepths, m->settings.rewind_depth, 100);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
    static constexpr i32 kDepths[] = {50, 100, 150, 200};
    static char buf[16];
    const i32 v = m ? m->settings.rewind_depth : 50;
    std::snprintf(buf, sizeof buf, "%d", one_of(v, kDepths) ? v : 50);
    return buf;
}

// Only the intervals that start-up and Restore Defaults keep are offered,
// so the value shown is the one the next launch uses.
void launcher_model_cycle_rewind_interval(LauncherModel* m) {
    static constexpr i32 kIntervals[] = {1, 4, 8, 12, 15};
    if (m && m->host.offer_rewind) {
        m->settings.rewind_interval = next_in(kIntervals, m->settings.rewind_interval, 15);
    }
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
    static constexpr i32 kIntervals[] = {1, 4, 8, 12, 15};
    static char buf[16];
    const i32 v = m ? m->settings.rewind_interval : 15;
    // An unlisted interval such as 10 is shown as 15, the value that restoring the defaults would
    // also put in its place; the stored setting is not changed here.
    std::snprintf(buf, sizeof buf, "%d", one_of(v, kIntervals) ? v : 15);
    return buf;
}

// ---- Restore defaults ----

int launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->has_defaults ? 1 : 0; }

// Only opens the confirmation; the settings stay as they are until launcher_model_restore_defaults
// runs. Without defaults there is nothing to confirm, and the request is ignored.
void launcher_model_request_restore_defaults(LauncherModel* m) {
    if (m && m->has_defaults) m->restore_defaults_open = 1;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
    if (m) m->restore_defaults_open = 0;
}

void launcher_model_restore_defaults(LauncherModel* m) {
    if (!m || !m->has_defaults) return;
    // The whole block is replaced, so bindings, file paths and the player name go back to the
    // defaults along with the video and audio choices.
    m->settings = m->defaults;
    // This has to follow the copy, which would overwrite it: the defaults themselves may hold
    // rewind values outside the lists.
    restore_rewind_values(m->settings);
    m->restore_defaults_open = 0;
}

}  // extern "C"
