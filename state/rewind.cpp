// Rewind history, its captures and loads at the interrupt check point, and
// the browser strip.
#include "state/rewind.h"
#include "runtime/core/env_switch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostinput/host_keymap.h"
#include "runtime/audio/cd_audio.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/exec/scheduler.h"
#include "runtime/exec/traps.h"
#include "runtime/gpu/gpu.h"
#include "runtime/mdec/mdec.h"
#include "state/boot_state.h"
#include "state/savestate.h"
#include "state/snap_ring.h"
#include "state/state_draw.h"

namespace {

constexpr int kTw = SAVESTATE_THUMB_W, kTh = SAVESTATE_THUMB_H, kThumbPixels = kTw * kTh;
constexpr int W = REWIND_STRIP_W, H = REWIND_STRIP_H;
constexpr u32 kDepths[] = {50, 100, 150, 200};
constexpr u32 kIntervals[] = {1, 4, 8, 12, 15};
constexpr u32 kDefaultDepth = 50, kDefaultInterval = 15, kDefaultFmvInterval = 4;
constexpr int kMdecRecentHundredths = 8;
constexpr u32 kSlideMs = 180;
constexpr u32 kFirstRepeatMs = 280, kRepeatMs = 70;
constexpr u32 kActRewind = 5;
constexpr i32 kDefaultPadHotkey = 1272;  // Select with R3
// Addresses that resume_ok refuses even though they are word aligned and might be dispatchable.
constexpr u32 kBadResume1 = 0xBFC00180u, kBadResume2 = 0x80000000u, kBadResume3 = 0x80000080u;

struct RewindThumb {
    u32 tick;
    // Row by row, kTw pixels to a row. Alpha is 0xFF for a picture and the whole word is 0 when
    // the display was off.
    u32 px[kThumbPixels];
};

// ---- settings ----
int s_enabled = -1, s_enabled_pref = -1;
u32 s_depth = kDefaultDepth;
// -1 means that no preference was given, and rewind_wanted then falls back to the default.
int s_depth_pref = -1;
u32 s_interval = kDefaultInterval;
int s_interval_pref = -1;
u32 s_fmv_interval = kDefaultFmvInterval;
i32 s_pad_hotkey = kDefaultPadHotkey;

// ---- history ----
RbeSnapRing* s_ring = nullptr;
// s_thumbs and s_ticks run in parallel, oldest first, with the first s_count entries in use. The
// tick is also the key of the matching snapshot in s_ring, so the three must be trimmed together.
RewindThumb* s_thumbs = nullptr;
u32* s_ticks = nullptr;
int s_count = 0;
u32 s_bios = 0, s_entry = 0;
u8 s_configured = 0;
u32 s_frame = 0;
// All ones means nothing has been captured yet, which makes the first counted frame due at once.
u32 s_last_capture_frame = 0xFFFFFFFFu;
// Stays set until a capture succeeds or the history is reset or reloaded, so an attempt at an
// unsuitable moment is repeated at the next poll.
u8 s_capture_due = 0;

// ---- browser ----
u8 s_open = 0;
int s_sel = 0;
u8 s_load_pending = 0;
u32 s_load_tick = 0;
// 0 is hidden and 1 fully shown. s_anim_dir is 1 while opening, -1 while closing and 0 at rest.
float s_slide = 0.0f;
int s_anim_dir = 0;
// 0 means the slide has not been timed yet; psx_rewind_present_tick fills it in.
u32 s_anim_t0 = 0;
int s_left_was = 0, s_right_was = 0, s_acc_was = 0, s_can_was = 0;
int s_rep_dir = 0;
u32 s_rep_next = 0;
u32 s_panel[W * H];
// Reads the opposite way to its name: 1 means s_panel already holds the current picture, 0 asks
// the next overlay request to redraw it.
u8 s_panel_dirty = 0;

// Distances are taken larger minus smaller, because an unsigned difference would wrap. With the
// depth table, 75 is 25 away from both 50 and 100 and gives 50. The table needs at least one
// entry.
u32 nearest(u32 v, const u32* table, size_t n) {
    u32 best = table[0];
    for (size_t i = 1; i < n; ++i) {
        const u32 d = v > table[i] ? v - table[i] : table[i] - v;
        const u32 bd = v > best ? v - best : best - v;
        if (d < bd) best = table[i];  // ties keep the smaller, found first
    }
    return best;
}
u32 snap_depth(u32 v) { return nearest(v, kDepths, 4); }
u32 snap_interval(u32 v) { return nearest(v, kIntervals, 5); }

// On false, *out is left unset, so callers may read it only after true.
bool env_set(PsxEnvSwitch id, long* out) {
    if (!psx_env_given(id)) return false;
    *out = (long)psx_env_number(id);
    return true;
}

bool env_rewind_set() { return psx_env_given(ENV_PSX_REWIND) != 0; }

// Resolves the settings on the first call (environment first, then the
// preferences); returns whether rewind is on.
bool rewind_wanted() {
    // -1 is the unresolved state. Once resolved, the environment is not read again until
    // psx_rewind_reset_for_tests.
    if (s_enabled >= 0) return s_enabled == 1;
    s_enabled = psx_env_on_or(ENV_PSX_REWIND, s_enabled_pref == 1);
    long n;
    u32 interval = s_interval_pref >= 0 ? (u32)s_interval_pref : kDefaultInterval;
    // 0 and 1 give 1, 2 to 59 stand, and anything else, negatives included, gives 60. Snapping
    // follows, so 20 and 60 both end as 15.
    if (env_set(ENV_PSX_REWIND_INTERVAL, &n)) interval = n <= 1 && n >= 0 ? 1 : (n >= 2 && n <= 59 ? (u32)n : 60);
    s_interval = snap_interval(interval);
    s_fmv_interval = kDefaultFmvInterval;
    // Unlike the other two settings this one is only limited to 1..16, not snapped to a table.
    if (env_set(ENV_PSX_REWIND_FMV_INTERVAL, &n)) s_fmv_interval = n <= 1 && n >= 0 ? 1 : (n >= 2 && n <= 15 ? (u32)n : 16);
    u32 depth = s_depth_pref >= 0 ? (u32)s_depth_pref : kDefaultDepth;
    // Limited to 4..200 and then snapped: 3 becomes 4 and ends as 50, while 120 ends as 100.
    if (env_set(ENV_PSX_REWIND_DEPTH, &n)) depth = n >= 0 && n <= 4 ? 4 : (n >= 5 && n <= 199 ? (u32)n : 200);
    s_depth = snap_depth(depth);
    return s_enabled == 1;
}

// Pointers are nulled and the count zeroed together, so that no reader indexes freed arrays and a
// second release does not free them twice.
void release_history() {
    rbe_snap_ring_destroy(s_ring);
    s_ring = nullptr;
    std::free(s_thumbs);
    s_thumbs = nullptr;
    std::free(s_ticks);
    s_ticks = nullptr;
    s_count = 0;
}

// Hides the strip at once, without the closing slide, and forgets any load still waiting for a
// poll.
void reset_browser() {
    s_open = 0;
    s_sel = 0;
    s_load_pending = 0;
    s_slide = 0.0f;
    s_anim_dir = 0;
    s_anim_t0 = 0;
    s_rep_dir = 0;
    s_panel_dirty = 0;
}

void toast(const char* text, int ms) { g_savestate_frontend_hooks->osd_push(text, ms); }

// Candidate pcs may be zero or stale, so the plain value tests come first and the dispatcher is
// asked last. MIPS instructions are word aligned, hence the test of the two low bits.
bool resume_ok(u32 pc) {
    return pc != 0 && (pc & 3u) == 0 && pc != kBadResume1 && pc != kBadResume2 && pc != kBadResume3 &&
           psx_is_dispatchable(pc);
}

// The start time is left at 0 because callers have no clock at hand; the slide begins at the next
// present tick.
void slide(int dir) {
    s_anim_dir = dir;
    s_anim_t0 = 0;
}

void close_browser() {
    s_open = 0;
    slide(-1);
}

// Limits the choice to the held entries, so 5 with three entries selects 2, and an empty history
// gives 0. Only a real change asks for a redraw.
void select(int sel) {
    const int clamped = s_count == 0 ? 0 : sel < 0 ? 0 : sel > s_count - 1 ? s_count - 1 : sel;
    if (clamped != s_sel) s_panel_dirty = 0;
    s_sel = clamped;
}

// ---- capture ----

void capture_thumb(u32* px) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // A display that reports no size is read as 320 x 240, and the nearest pixel is taken: at that
    // size thumbnail column 127 reads column 317 and row 95 reads row 237.
    const int w = info.width ? info.width : 320, h = info.height ? info.height : 240;
    for (int r = 0; r < kTh; ++r)
        for (int c = 0; c < kTw; ++c)
            px[r * kTw + c] = info.disabled ? 0u : (gpu_display_pixel_argb(&info, c * w / kTw, r * h / kTh) | 0xFF000000u);
}

void remember_thumb(u32 tick) {
    // A tick already held only gets a new picture, which keeps the ticks unique.
    for (int i = 0; i < s_count; ++i)
        if (s_ticks[i] == tick) {
            capture_thumb(s_thumbs[i].px);
            return;
        }
    // A full history loses its oldest entry by moving the rest down one place, so index 0 stays
    // the oldest and the new entry goes last.
    if (s_count == (int)s_depth) {
        std::memmove(s_thumbs, s_thumbs + 1, sizeof(RewindThumb) * (s_depth - 1));
        std::memmove(s_ticks, s_ticks + 1, sizeof(u32) * (s_depth - 1));
        --s_count;
    }
    s_ticks[s_count] = tick;
    s_thumbs[s_count].tick = tick;
    capture_thumb(s_thumbs[s_count].px);
    ++s_count;
    s_sel = s_count - 1;
}

// Takes a raw snapshot at the first candidate pc that passes resume_ok. If that one is not at a
// safe point no other is tried, and s_capture_due stays set for the next poll.
void capture(CPUState* cpu, u32 hint) {
    const u32 site = psx_irq_resume_context_snapshot_site();
    // Without a recorded site its pc means nothing, so 0 is put in the list and resume_ok rejects
    // it.
    const u32 candidates[] = {site ? psx_irq_resume_context_snapshot_pc() : 0, hint, cpu->pc,
                              psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
                              g_psx_netplay_hooks->psx_netplay_rb_sticky_bb_pc(), cpu->gpr[31]};
    u32 resume = 0;
    for (u32 c : candidates)
        if (resume_ok(c)) {
            resume = c;
            break;
        }
    if (!resume || !psx_irq_resume_context_snapshot_safe_at(resume)) return;  // due again at the next poll
    // The chosen pc goes into a copy, so the running guest's own record is not changed by being
    // captured.
    CPUState copy = *cpu;
    copy.pc = resume;
    u8* buf = nullptr;
    u64 len = 0;
    if (!boot_state_save_buffer_raw(&copy, s_bios, s_entry, &buf, &len)) return;
    if (!rbe_snap_ring_store(s_ring, s_frame, buf, len)) return;  // the ring freed it
    // Only after the ring has accepted the buffer, so that the strip does not offer a tick that
    // was never stored.
    remember_thumb(s_frame);
    s_panel_dirty = 0;
    s_last_capture_frame = s_frame;
    s_capture_due = 0;
}

// ---- load ----

void load(CPUState* cpu) {
    // The request is used up before anything can fail, so a refused load is not tried again at
    // every poll.
    s_load_pending = 0;
    close_browser();
    if (!psx_hle_scheduler_enabled()) {
        std::printf("quorvane: rewind load needs HLE scheduler\n");
        return;
    }
    const u32 tick = s_load_tick;
    u64 len = 0;
    const u8* data = rbe_snap_ring_peek(s_ring, tick, &len);
    // The saved pc is checked before anything is applied: an entry that
    // could not be resumed is abandoned with the machine as it was.
    if (!data || boot_state_load_buffer_resuming(data, len, s_bios, s_entry, cpu, savestate_resume_pc_loadable,
                                                 nullptr) != BOOT_STATE_LOAD_APPLIED)
        return;
    // Entries later than the loaded tick belong to a course of play that is now abandoned. The
    // loaded entry itself is kept and can be loaded again.
    rbe_snap_ring_drop_after(s_ring, tick);
    int kept = 0;
    // Closes the gaps in place. With ticks 15, 30, 45 and 60, loading 30 keeps two entries, and at
    // interval 15 the next capture falls due at frame 45.
    for (int i = 0; i < s_count; ++i)
        if (s_ticks[i] <= tick) {
            if (kept != i) {
                s_ticks[kept] = s_ticks[i];
                std::memcpy(&s_thumbs[kept], &s_thumbs[i], sizeof(RewindThumb));
            }
            ++kept;
        }
    s_count = kept;
    if (s_sel >= s_count) s_sel = s_count > 0 ? s_count - 1 : 0;
    s_panel_dirty = 0;
    // The counter goes back with the machine, so that new ticks carry on from the loaded one.
    s_frame = tick;
    s_last_capture_frame = tick;
    s_capture_due = 0;
    // These run only after the container has been applied, since they bring timing, interrupts, CD
    // audio and the drive into line with the restored state. Resuming comes last, when the history
    // and notices are settled.
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    spu_cd_audio_reset();
    cdrom_accelerate_after_savestate();
    g_savestate_frontend_hooks->on_savestate_loaded();
    toast("Rewind loaded", 1200);
    psx_scheduler_resume_at(cpu->pc);
}

// ---- the strip ----

void draw_thumb(const RewindThumb& t, int x, int y, int w, int h, int border, u32 border_colour) {
    // The border is one larger filled rectangle with the picture laid over it.
    state_fill_rect(s_panel, W, H, x - border, y - border, w + 2 * border, h + 2 * border, border_colour);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int px = x + c;
            // Only columns are clipped, as neighbours slide off either side. Rows must fit the
            // strip, which both callers ensure: 28 + 72 and 20 + 90 are below 176.
            if (px < 0 || px >= W) continue;
            s_panel[(y + r) * W + px] = t.px[(r * kTh / h) * kTw + c * kTw / w];
        }
}

void redraw() {
    constexpr u32 kBack = 0xE0101218u, kGold = 0xFFFFD24Du, kText = 0xFFE8E8E8u, kGrey = 0xFF888888u;
    constexpr u32 kHint = 0xFFE2E5EBu, kThin = 0xFF3A3A3Au, kKey = 0xFFAAAAAAu;
    state_fill_rect(s_panel, W, H, 0, 0, W, H, kBack);
    state_draw_text(s_panel, W, H, 12, 8, "REWIND", kGold, 1);
    char text[64];
    if (s_count == 0) {
        state_draw_text(s_panel, W, H, 120, 8, "NO SNAPSHOTS YET", kGrey, 1);
    } else {
        std::snprintf(text, sizeof text, "%d / %u   F%u", s_sel + 1, (unsigned)s_count, s_ticks[s_sel]);
        state_draw_text(s_panel, W, H, 120, 8, text, kText, 1);
        for (int i = 0; i < s_count; ++i) {
            if (i == s_sel) continue;
            // Entries are 106 apart, 96 of picture and a gap of 10. The selected one covers 260 to
            // 379, so its left neighbour starts at 154 and ends at 249, and its right neighbour
            // starts at 390.
            const int x = (i - s_sel) * 106 + (i < s_sel ? 260 : 284);
            if (x + 96 < 0 || x >= W) continue;
            draw_thumb(s_thumbs[i], x, 28, 96, 72, 1, kThin);
        }
        draw_thumb(s_thumbs[s_sel], 260, 20, 120, 90, 3, kGold);
    }
    constexpr int kGlyphRow = 163;
    state_glyph_dpad(s_panel, W, H, 12, kGlyphRow);
    state_draw_text(s_panel, W, H, 36, 159, "SEEK", kHint, 1);
    state_glyph_cross(s_panel, W, H, 116, kGlyphRow);
    state_draw_text(s_panel, W, H, 140, 159, "LOAD", kHint, 1);
    state_glyph_circle(s_panel, W, H, 216, kGlyphRow, kBack);
    state_draw_text(s_panel, W, H, 240, 159, "CLOSE", kHint, 1);
    char label[48];
    host_keymap_label(kActRewind, label, sizeof label);
    std::snprintf(text, sizeof text, "%s MENU", label[0] ? label : "F8");
    state_draw_text(s_panel, W, H, 512, 159, text, kKey, 1);
    s_panel_dirty = 1;
}

}  // namespace

extern "C" {

// PSX_REWIND outranks this preference. Turning rewind on here allocates nothing;
// psx_rewind_configure must still run before anything is captured.
void psx_rewind_set_enabled(int on) {
    s_enabled_pref = on ? 1 : 0;
    if (s_enabled >= 0 && !env_rewind_set()) s_enabled = s_enabled_pref;
}

void psx_rewind_set_depth(u32 depth) {
    s_depth_pref = (int)snap_depth(depth);
    if (s_enabled >= 0) s_depth = (u32)s_depth_pref;
}

void psx_rewind_set_interval(u32 interval) {
    s_interval_pref = (int)snap_interval(interval);
    if (s_enabled >= 0) s_interval = (u32)s_interval_pref;
}

void psx_rewind_set_pad_hotkey(i32 code) { s_pad_hotkey = code; }

int psx_rewind_configure(u32 bios_checksum, u32 entry_pc) {
    if (!rewind_wanted()) return 0;
    // The old history goes first, since its snapshots were taken under the earlier checksum and
    // entry pc.
    release_history();
    reset_browser();
    s_configured = 0;
    s_bios = bios_checksum;
    s_entry = entry_pc;
    s_ring = rbe_snap_ring_create(s_depth);
    s_thumbs = static_cast<RewindThumb*>(std::calloc(s_depth, sizeof(RewindThumb)));
    s_ticks = static_cast<u32*>(std::calloc(s_depth, sizeof(u32)));
    if (!s_ring || !s_thumbs || !s_ticks) {
        release_history();
        std::fprintf(stderr, "quorvane: rewind alloc failed \xE2\x80\x94 disabled\n");
        // Makes rewind_wanted answer no from here on, so the frame loop stops asking for captures.
        s_enabled = 0;
        return 0;
    }
    s_configured = 1;
    s_frame = 0;
    s_last_capture_frame = 0xFFFFFFFFu;
    s_capture_due = 0;
    s_count = 0;
    s_sel = 0;
    char key[48], pad[48];
    host_keymap_label(kActRewind, key, sizeof key);
    host_keymap_pad_label(s_pad_hotkey, pad, sizeof pad);
    // The seconds assume 60 frames each: 50 entries 15 frames apart show as 12.5.
    std::fprintf(stderr, "quorvane: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) \xE2\x80\x94 %s%s%s\n", s_interval,
                 s_fmv_interval, s_depth, (double)s_depth * s_interval / 60.0, key, pad[0] ? " / " : "", pad);
    return 1;
}

void psx_rewind_shutdown(void) {
    release_history();
    reset_browser();
    s_configured = 0;
    s_capture_due = 0;
}

int psx_rewind_wanted(void) { return rewind_wanted() ? 1 : 0; }
int psx_rewind_enabled(void) { return rewind_wanted() && s_configured && s_ring ? 1 : 0; }
u32 psx_rewind_depth(void) { return (void)rewind_wanted(), s_depth; }
u32 psx_rewind_interval(void) { return (void)rewind_wanted(), s_interval; }
u32 psx_rewind_fmv_interval(void) { return (void)rewind_wanted(), s_fmv_interval; }
int psx_rewind_count(void) { return s_count; }
u32 psx_rewind_tick_at(int i) { return i >= 0 && i < s_count ? s_ticks[i] : 0; }
int psx_rewind_selection(void) { return s_sel; }

void psx_rewind_note_frame(void) {
    // The counter stands still while the browser is open, so browsing neither ages the history nor
    // makes a capture due.
    if (!rewind_wanted() || !s_configured || s_open || psx_netplay_active_if_armed()) return;
    ++s_frame;
    u32 interval = s_interval;
    // While video seems to be playing the shorter interval applies: 4 instead of 15, but a normal
    // interval of 1 stays 1.
    if (gpu_display_is_depth24() || mdec_recently_active(kMdecRecentHundredths) || cdrom_xa_stream_active())
        interval = s_fmv_interval < interval ? s_fmv_interval : interval;
    if (s_last_capture_frame == 0xFFFFFFFFu || s_frame - s_last_capture_frame >= interval) s_capture_due = 1;
}

int psx_rewind_toggle(void) {
    if (!rewind_wanted() || !s_configured) {
        toast("Rewind is off \xE2\x80\x94 enable it in Settings", 1800);
        return 0;
    }
    if (psx_netplay_active_if_armed()) {
        toast("Rewind off during netplay", 1500);
        return 0;
    }
    if (s_open) {
        close_browser();
        return 1;
    }
    s_open = 1;
    slide(1);
    // All four inputs count as already held, so a button still down from opening the strip does
    // nothing until it is released and pressed again.
    s_left_was = s_right_was = s_acc_was = s_can_was = 1;
    s_rep_dir = 0;
    s_sel = s_count > 0 ? s_count - 1 : 0;
    s_panel_dirty = 0;
    toast(s_count ? "Rewind" : "Rewind (no snaps yet)", 1200);
    return 1;
}

int psx_rewind_is_open(void) { return s_open; }
int psx_rewind_needs_present(void) { return s_open || s_anim_dir != 0 || s_slide > 0.01f; }

void psx_rewind_nav_held(int left, int right, int accept, int cancel, u32 now_ms) {
    if (!s_open) return;
    const bool l_new = left && !s_left_was, r_new = right && !s_right_was;
    const bool a_new = accept && !s_acc_was, c_new = cancel && !s_can_was;
    // Stored before acting, because the branches below can return early. When several presses
    // arrive together, cancel wins, then accept, then left.
    s_left_was = left, s_right_was = right, s_acc_was = accept, s_can_was = cancel;
    if (c_new) {
        close_browser();
    } else if (a_new) {
        if (s_count == 0) return;
        s_load_pending = 1;
        // The entry is remembered by tick, the key the ring is searched by; the load itself waits
        // for psx_rewind_poll.
        s_load_tick = s_ticks[s_sel];
        close_browser();
    } else if (l_new) {
        select(s_sel - 1);
        s_rep_dir = -1;
        s_rep_next = now_ms + kFirstRepeatMs;
    } else if (r_new) {
        select(s_sel + 1);
        s_rep_dir = 1;
        s_rep_next = now_ms + kFirstRepeatMs;
    } else if (left || right) {
        const int dir = left ? -1 : 1;
        // The signed difference keeps repeats working when the millisecond clock wraps. A press at
        // 1000 moves at once, then at 1280, 1350 and so on.
        if (dir == s_rep_dir && (i32)(now_ms - s_rep_next) >= 0) {
            select(s_sel + dir);
            s_rep_next = now_ms + kRepeatMs;
        }
    } else {
        s_rep_dir = 0;
    }
}

void psx_rewind_present_tick(u32 now_ms) {
    if (s_anim_dir == 0) return;
    // A clock reading of 0 is stored as 1, since 0 stands for a slide not yet timed.
    if (s_anim_t0 == 0) s_anim_t0 = now_ms ? now_ms : 1;
    float t = (float)(now_ms - s_anim_t0) / (float)kSlideMs;
    if (t > 1.0f) t = 1.0f;
    if (t < 0.0f) t = 0.0f;
    // The slide starts fast and settles slowly: after 90 of 180 ms u is 0.25, giving 0.75 when
    // opening and 0.25 when closing.
    const float u = (1.0f - t) * (1.0f - t);
    s_slide = s_anim_dir > 0 ? 1.0f - u : u;
    if (s_anim_dir > 0 && s_slide >= 0.999f) {
        s_slide = 1.0f;
        s_anim_dir = 0;
        s_anim_t0 = 0;
    } else if (s_anim_dir < 0 && s_slide <= 0.001f) {
        s_slide = 0.0f;
        s_anim_dir = 0;
        s_anim_t0 = 0;
    }
}

float psx_rewind_slide(void) { return s_slide; }

int psx_rewind_overlay_image(const u32** pixels, int* width, int* height) {
    const bool shown = s_slide > 0.01f;
    // Drawing waits until the strip is visible and something changed. The pixels belong to this
    // module and are overwritten by later redraws.
    if (shown && !s_panel_dirty) redraw();
    if (pixels) *pixels = shown ? s_panel : nullptr;
    if (width) *width = shown ? W : 0;
    if (height) *height = shown ? H : 0;
    return shown ? 1 : 0;
}

int psx_rewind_cancel(void) {
    if (!s_open) return 0;
    close_browser();
    return 1;
}

int psx_rewind_accept(void) {
    if (!s_open || s_count == 0) return 0;
    s_load_pending = 1;
    s_load_tick = s_ticks[s_sel];
    close_browser();
    return 1;
}

void psx_rewind_move(int delta) { select(s_sel + delta); }

void psx_rewind_poll(CPUState* cpu, u32 pc) {
    if (!cpu || !s_configured || psx_netplay_active_if_armed()) return;
    // A waiting load goes before a capture, and captures wait while the strip is open so that the
    // list does not shift under the selection.
    if (s_load_pending) {
        load(cpu);
        return;
    }
    if (s_capture_due && !s_open) capture(cpu, pc);
}

void psx_rewind_reset_for_tests(void) {
    psx_rewind_shutdown();
    s_enabled = s_enabled_pref = -1;
    s_depth = kDefaultDepth;
    s_depth_pref = -1;
    s_interval = kDefaultInterval;
    s_interval_pref = -1;
    s_fmv_interval = kDefaultFmvInterval;
    s_pad_hotkey = kDefaultPadHotkey;
    s_frame = 0;
    s_last_capture_frame = 0xFFFFFFFFu;
}

}  // extern "C"
