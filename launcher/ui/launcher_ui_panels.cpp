// The panel registry: every panel the views can show, with its size class
// and availability.
#include "launcher/ui/launcher_ui_panels.h"

#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/page_assist.h"
#include "launcher/ui/page_mods.h"
#include "launcher/ui/page_netplay.h"
#include "launcher/ui/panel_kit.h"

namespace {

using namespace lui;

// Ties each panel id to a draw function and an optional availability test, and sends the views
// that are not made of panels to their own draw functions. Callers look a row up by id or walk the
// table to its null id, ask launcher_panel_available whether the model allows it, and then call
// its draw pointer. The tests read the model afresh on each call and keep no state, so a panel can
// appear or vanish as the model changes.
int avail_identity(const LauncherModel* m) { return m->host.offer_identity != 0; }
// Kind 2 needs nothing more, kind 1 also needs a non-empty save path from the host, and any other
// kind, or a missing profile, hides the panel.
int avail_save(const LauncherModel* m) {
    const i32 kind = m->profile ? m->profile->save_kind : 0;
    return kind == 2 || (kind == 1 && m->host.save_path && m->host.save_path[0]);
}
int avail_tpak(const LauncherModel* m) { return m->host.tpak_slots > 0; }
// One usable row is enough to show the panel.
int avail_input(const LauncherModel* m) {
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}
int avail_system(const LauncherModel* m) { return m->host.bios_selectable != 0; }
int avail_solar(const LauncherModel* m) { return m->host.offer_solar != 0; }

// Columns are id, view, size class, availability test and draw function. Ids must stay unique,
// because the lookup returns the first match, and the row of nulls must stay last, because the
// lookup stops there.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 2, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

namespace lui {

// The id is compared without a null check, so the closing row must not be passed in. Ids other
// than "video" and "audio" give false.
bool panel_has_optional_rows(const LauncherPanel* p, const LauncherModel* m) {
    const VeskarLauncherCConfig& h = m->host;
    if (!std::strcmp(p->id, "video"))
        return h.offer_window_size || h.offer_renderer || h.offer_supersampling || h.offer_antialiasing ||
               h.offer_texture_filter || h.offer_screen_model || h.offer_frame_interp || h.offer_widescreen ||
               h.offer_scaling_filter || h.offer_affine_filter || h.offer_integer_scale || h.offer_perspective ||
               h.offer_vsync || h.offer_shaders || h.offer_fmv_filter || h.offer_skip_fmv;
    if (!std::strcmp(p->id, "audio")) return h.offer_hq_spu || h.language_count > 0 || h.audio_device_count > 0;
    return false;
}

void draw_other_view(LauncherModel* m, const LauncherTheme* t) {
    // A view without a case here draws nothing.
    switch (m->view) {
        case LAUNCHER_VIEW_CREDITS: draw_credits_view(m, t); break;
        case LAUNCHER_VIEW_ASSIST_TOOLS: draw_assist_tools_view(m, t); break;
        case LAUNCHER_VIEW_MODS: draw_mods_view(m, t); break;
        case LAUNCHER_VIEW_NETPLAY: draw_netplay_view(m, t); break;
        default: break;
    }
}

}  // namespace lui

extern "C" {

const LauncherPanel* launcher_panels_all(void) { return kPanelRegistry; }

// The match is exact and case-sensitive: "Video" finds nothing.
const LauncherPanel* launcher_panel_find(const char* name) {
    if (!name) return nullptr;
    for (const LauncherPanel* p = kPanelRegistry; p->id; ++p)
        if (std::strcmp(p->id, name) == 0) return p;
    return nullptr;
}

// A row without a test counts as available, and any nonzero answer from a test becomes 1. The
// closing row has no test either, so it would also give 1: loops have to stop on the null id, not
// on this result.
int launcher_panel_available(const LauncherPanel* row, const LauncherModel* m) {
    if (!row) return 0;
    return !row->available || row->available(m) ? 1 : 0;
}

}  // extern "C"
