// The demo disc as the demo benches play it: the machine and the renderers
// attached as start-up wires them, OpenBIOS, the demo's cue sheet, the cards
// in dir and on_vblank called at every vblank. The caller sets the rest
// (renderer, headless) and runs it with run_session.
#pragma once

#include <filesystem>

#include "app/attach.h"
#include "app/runtime_paths_cpp.h"
#include "app/startup_cpp.h"

inline SessionPlan demo_session_plan(const std::filesystem::path& dir, void (*on_vblank)(void)) {
    psx_attach_all();
    SessionPlan plan;
    plan.bios = OPENBIOS_ROM;
    plan.disc = plan.mounted = normalize_disc_path_for_launch(DEMO_CUE);
    plan.memcard_dir = dir;
    plan.vblank_callback = on_vblank;
    return plan;
}
