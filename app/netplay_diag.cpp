// Start-button diagnostics of the netplay front.
#include "app/netplay_diag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "present/frame_pacing.h"
#include "runtime/core/env_switch.h"

namespace {

// A switch read once: -1 unread, then 0 or 1.
struct Switch {
    PsxEnvSwitch variable;
    const char* announcement;  // null: silent
    int state;
};

Switch s_bisect = {ENV_PSX_START_BISECT,
                   "quorvane: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start sample; "
                   "hold Start 1s offline + online; compare streams)\n",
                   -1};
Switch s_no_gc_update = {ENV_PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT,
                         "quorvane: start-bisect NO GameControllerUpdate in admit spin\n", -1};
Switch s_no_tiphold = {ENV_PSX_START_BISECT_NO_TIPHOLD_CAPTURE, "quorvane: start-bisect NO TipHold capture refresh\n",
                       -1};
Switch s_no_catchup = {ENV_PSX_START_BISECT_NO_CATCHUP, "quorvane: start-bisect NO catch-up budget\n", -1};
Switch s_no_replay = {ENV_PSX_START_BISECT_NO_REPLAY_PRODUCE, "quorvane: start-bisect NO Replay tip produce\n", -1};
Switch s_spin = {ENV_PSX_START_BISECT_SPIN, nullptr, -1};
Switch s_consumer = {ENV_PSX_START_CONSUMER,
                     "quorvane: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO apply; "
                     "hold Start offline + online; compare game-visible timelines)\n",
                     -1};

int read_switch(Switch& s) {
    // The environment is consulted only while the state is negative, so a variable changed later
    // has no effect until psx_start_diag_reset puts -1 back.
    if (s.state < 0) {
        s.state = psx_env_on(s.variable);
        if (s.state && s.announcement) {
            std::fputs(s.announcement, stderr);
            std::fflush(stderr);
        }
    }
    return s.state;
}

u32 s_bisect_lines = 0;
u32 s_consumer_lines = 0;
u32 s_offline_frame = 0;

// Per pad slot: whether a note was made, its tick and Start state.
struct ConsumerSlot {
    // Tells an untouched slot from one whose last note really was tick 0 with Start up; without it
    // the first note could be taken for a repeat.
    bool seen;
    u32 tick;
    bool start;
};
ConsumerSlot s_slots[2];

constexpr u16 kStartBit = 0x0008;  // active low
const char* const kPressed = "\xE2\x86\x93";   // down arrow
const char* const kReleased = "\xE2\x86\x91";  // up arrow

// Samples other than negative ones collapse to 0 or 1, so 5 prints as "1".
void sample_text(char (&out)[16], int v) {
    if (v < 0) std::snprintf(out, sizeof out, "na");
    else std::snprintf(out, sizeof out, "%d", v != 0);
}

}  // namespace

extern "C" {

int psx_start_bisect_enabled(void) { return read_switch(s_bisect); }
int psx_start_bisect_no_gc_update_in_admit(void) { return read_switch(s_no_gc_update); }
int psx_start_bisect_no_tiphold_capture(void) { return read_switch(s_no_tiphold); }
int psx_start_bisect_no_catchup(void) { return read_switch(s_no_catchup); }
int psx_start_bisect_no_replay_produce(void) { return read_switch(s_no_replay); }
int psx_start_bisect_spin_log(void) { return read_switch(s_spin); }

void psx_start_bisect_log(const char* path, u32 tick, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim) {
    // Leaving before the counter moves keeps n equal to the number of lines printed.
    if (!psx_start_bisect_enabled()) return;
    // One buffer per sample, because a single fprintf call reads all four texts.
    char s[16], c[16], d[16], o[16];
    sample_text(s, sdl), sample_text(c, cap), sample_text(d, deb), sample_text(o, sio);
    std::fprintf(stderr,
                 "quorvane: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
                 "tip_hold=%d resim=%d\n",
                 ++s_bisect_lines, "offline", path ? path : "?", (unsigned)psx_host_mono_ms(), tick, s, c, d, o,
                 latch != 0, tip_hold != 0, resim != 0);
    std::fflush(stderr);
}

int psx_start_consumer_enabled(void) { return read_switch(s_consumer); }

// The call itself advances the counter while the switch is on, so a second call in the same frame
// would number it twice.
u32 psx_start_consumer_offline_frame(void) { return psx_start_consumer_enabled() ? ++s_offline_frame : 0; }

void psx_start_consumer_note(int slot, u32 tick, u16 buttons) {
    if (!psx_start_consumer_enabled() || slot < 0 || slot > 1) return;
    ConsumerSlot& last = s_slots[slot];
    // A clear bit means pressed: 0xFFF7 gives start = true, 0xFFFF gives false.
    const bool start = (buttons & kStartBit) == 0;
    const char* edge = "-";
    if (last.seen) {
        const bool changed = start != last.start;
        // Repeats within a tick are dropped unless Start changed. If tick 10 is noted as held
        // twice and then released, the second note is silent and the third prints the up arrow;
        // tick 11, still released, prints again with edge "-".
        if (tick == last.tick && !changed) return;
        if (changed) edge = start ? kPressed : kReleased;
    }
    std::fprintf(stderr,
                 "quorvane: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
                 "resim=%d\n",
                 ++s_consumer_lines, "offline", tick, slot, start ? 1 : 0, edge, (unsigned)buttons,
                 (unsigned)psx_host_mono_ms(), 0);
    std::fflush(stderr);
    // Notes dropped above need no update here, since their tick and Start state equal the stored
    // ones.
    last = ConsumerSlot{true, tick, start};
}

void psx_start_diag_reset(void) {
    // The list holds pointers so that the static switches themselves are reset; one that is still
    // on announces itself again at its next read.
    for (Switch* s : {&s_bisect, &s_no_gc_update, &s_no_tiphold, &s_no_catchup, &s_no_replay, &s_spin, &s_consumer})
        s->state = -1;
    s_bisect_lines = s_consumer_lines = s_offline_frame = 0;
    std::memset(s_slots, 0, sizeof s_slots);
}

}  // extern "C"
