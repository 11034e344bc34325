// The front end after a state was saved or applied.
#include "present/frontend_state.h"

#include <SDL2/SDL.h>

#include <cstdio>

#include "present/audio_pump.h"
#include "present/frame_pacing.h"
#include "present/frame_work_cpp.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_osd.h"
#include "present/sw_present.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/gpu/gpu.h"
#include "runtime/input/host_pads_cpp.h"
#include "runtime/mdec/mdec.h"
#include "state/savestate_menu.h"

namespace {
// Brings the host side back in line after the machine state has been replaced, and tells the
// player how a save or load went. Both loaded handlers ask for an audio resync and put VRAM back
// on the GPU before they invalidate the last present; a save-state load also zeroes the frame
// pacer and restarts the FPS measurement.
constexpr int kNotifyMs = 2000;
constexpr int kMdecRecentHundredths = 8;
}  // namespace

extern "C" {

void psx_frontend_on_savestate_notify(int is_load, u32 slot, int ok) {
    if (!is_load && ok) psx_savestate_menu_note_slots_changed();
    // Armed on a successful load alone, with the current tick as its start.
    if (is_load && ok) savestate_input_guard_arm(SDL_GetTicks());
    char text[64];
    // Slots count from 0 in code and from 1 on screen: slot 0 reads "Saved slot 1".
    std::snprintf(text, sizeof text, "%s slot %u", is_load ? (ok ? "Loaded" : "Load failed") : (ok ? "Saved" : "Save failed"),
                  slot + 1);
    host_osd_push(text, kNotifyMs);
}

void psx_frontend_on_savestate_loaded(void) {
    host_present_after_state_load();
    s_frame_pacer = 0;
    frame_work_fps_reset();
    g_audio_cycle_resync = 1;
    gpu_depth24_on_savestate_loaded();
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
}

void psx_frontend_on_rb_snap_loaded(void) {
    const bool media = gpu_display_is_depth24() || mdec_recently_active(kMdecRecentHundredths) || cdrom_fmv_stream_pending();
    // Asked just when no media test holds; either result then sets the same flag below.
    const bool xa = !media && cdrom_xa_stream_active();
    g_audio_cycle_resync = 1;
    gpu_depth24_on_savestate_loaded();
    host_present_after_snap_load(media || xa);
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
}

}  // extern "C"
