// C++-only parts of the per-vblank frame work.
#pragma once

#include <SDL2/SDL.h>

#include <vector>

#include "runtime/core/psx_types.h"

// The mod frame hooks, called in registration order on every frame that
// reaches the present (skipped frames do not run them).
std::vector<void (*)()>& mod_frame_hooks();

// One frame of host work; bit 32 of the result is set when the frame ended
// without a present.
u64 sdl_vblank_present_body();

// Ends the process the way a window close does: names the exit origin,
// runs the runtime teardown and exits with status 0.
[[noreturn]] void host_quit(const char* origin);
// Ends the process through host_quit once a quit signal (SIGINT, SIGTERM,
// SIGUSR1) has arrived; returns at once otherwise. Every loop that holds the
// guest at its vblank calls it, so that one signal ends the run from there.
void host_quit_if_signalled();

// Load acceleration for this frame, given whether a load is in progress.
bool load_accel_decide(bool loading);
// Whether the movie skip is forced this frame, given the MDEC's decode count
// and whether XA audio is streaming.
bool fmv_skip_decide(u32 decode_count, bool xa_active);
// Starts the FPS readout's measurement over (after a state load).
extern "C" void frame_work_fps_reset(void);
// The frame loop's hotkeys for one key press, as a window's key-down event
// gives it.
void frame_work_key_down(const SDL_KeyboardEvent& key);
// The scanline hotkey: flips the effect and says so on screen.
void frame_work_toggle_scanlines();
// Clears the frame work's counters (pacer dividers, load and skip runs).
void frame_work_reset_counters();
// Forgets the switches the frame work read once (FPS readout, fast-forward
// speed, netplay movie divider): the next frame reads them again (tests).
void frame_work_forget_switches();
// Follows the window's shape with the display aspect (up to the widest
// adaptive aspect), resizing the software renderer's logical view.
void adaptive_widescreen_view();

// Pads: a gamepad added or removed (any other event is ignored), the
// offline pad step (host pads when a window is up, else the self-check's
// input or both pads released) and each player's gamepad rumble.
void frame_gamepad_event(const SDL_Event& ev);
// Empties SDL's event queue for a loop that owns the window: closing the
// window ends the program, gamepads come and go, and key presses and
// releases go to the handlers given (either may be null).
using FrameKeyHandler = void (*)(const SDL_KeyboardEvent& key);
void frame_drain_events(FrameKeyHandler on_key_down, FrameKeyHandler on_key_up);
// One event as frame_drain_events handles it.
void frame_handle_event(const SDL_Event& ev, FrameKeyHandler on_key_down, FrameKeyHandler on_key_up);
void frame_pads_offline();
void frame_rumble();
