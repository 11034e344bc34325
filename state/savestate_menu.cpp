// The save-state menu's panel, drawn on the CPU.
#include "state/savestate_menu.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "hostinput/host_keymap.h"
#include "state/savestate.h"
#include "state/state_draw.h"

namespace {

constexpr int W = SAVESTATE_MENU_W, H = SAVESTATE_MENU_H;
constexpr int kTw = SAVESTATE_THUMB_W, kTh = SAVESTATE_THUMB_H;
constexpr u32 kActionSaveStateMenu = 6;

// Colours (0xAARRGGBB).
constexpr u32 kBackground = 0xFF0F1118, kBand = 0xFF171B25, kTitle = 0xFFFFD24D, kDim = 0xFFB8BDC8;
constexpr u32 kWindowText = 0xFF7F8796, kCardSel = 0xFF2B2830, kCard = 0xFF191D27, kOutline = 0xFF303746;
constexpr u32 kSlotText = 0xFFE2E5EB, kThumbEmpty = 0xFF242A35, kThumbOutline = 0xFF3A4352, kNewText = 0xFF707887;
constexpr u32 kDateSel = 0xFFFFFFFF, kDate = 0xFFB2B8C2;

int s_open = 0;
int s_selected = 0;
// Cleared by a change of state or slots and set at the end of redraw(), so drawing and file reads
// happen only when the next image is asked for.
u8 s_dirty = 0;  // 0: the panel must be redrawn
u32 s_panel[W * H];
u32 s_thumbs[SAVESTATE_SLOTS][kTw * kTh];
// Result of the last savestate_read_thumb for each slot; while it is 0, that slot's s_thumbs
// pixels must not be shown.
int s_have_thumb[SAVESTATE_SLOTS];

void put(u32* img, int w, int h, int x, int y, u32 c) {
    if (x >= 0 && y >= 0 && x < w && y < h) img[y * w + x] = c;
}

void draw_thumb(int slot, int x, int y) {
    constexpr int dw = 136, dh = 102;
    if (!s_have_thumb[slot]) {
        state_fill_rect(s_panel, W, H, x, y, dw, dh, kThumbEmpty);
        state_outline_rect(s_panel, W, H, x, y, dw, dh, kThumbOutline);
        return;
    }
    // Nearest-neighbour enlargement from 128x96 to 136x102. Multiplying before dividing keeps the
    // integer steps even and in range: the last row gives 101 * 96 / 102 = 95, the last column 135
    // * 128 / 136 = 127. Alpha is forced to opaque whatever the thumbnail holds.
    for (int r = 0; r < dh; ++r)
        for (int c = 0; c < dw; ++c)
            put(s_panel, W, H, x + c, y + r, s_thumbs[slot][(r * kTh / dh) * kTw + c * kTw / dw] | 0xFF000000u);
}

// k is the position on screen (0 to 2), slot the zero-based slot shown there. Cards are 108 high
// at a pitch of 114, so the third ends at 394, above the key band at 410.
void draw_card(int k, int slot) {
    const int d = 114 * k;
    const bool sel = slot == s_selected;
    state_fill_rect(s_panel, W, H, 28, 58 + d, 584, 108, sel ? kCardSel : kCard);
    state_outline_rect(s_panel, W, H, 28, 58 + d, 584, 108, sel ? kTitle : kOutline);
    char text[32];
    std::snprintf(text, sizeof text, "SLOT %02d", slot + 1);
    state_draw_text(s_panel, W, H, 46, 76 + d, text, sel ? kTitle : kSlotText, 1);
    draw_thumb(slot, 146, 61 + d);
    if (!s_have_thumb[slot]) state_draw_text(s_panel, W, H, 197, 104 + d, "NEW", kNewText, 1);
    time_t when = 0;
    // The date comes from the slot file and the picture from the thumbnail, so a slot saved
    // without its thumbnail still shows its time.
    if (savestate_slot_mtime(slot, &when)) {
        struct tm local;
        localtime_r(&when, &local);
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    } else {
        std::snprintf(text, sizeof text, "NEW SLOT");
    }
    state_draw_text(s_panel, W, H, 306, 100 + d, text, sel ? kDateSel : kDate, 1);
    if (sel) state_draw_text(s_panel, W, H, 524, 140 + d, "SELECT", kTitle, 1);
}

void redraw() {
    state_fill_rect(s_panel, W, H, 0, 0, W, H, kBackground);
    state_fill_rect(s_panel, W, H, 0, 0, W, 46, kBand);
    state_draw_text(s_panel, W, H, 24, 14, "SAVE STATES", kTitle, 2);
    char label[48], text[64];
    host_keymap_label(kActionSaveStateMenu, label, sizeof label);
    std::snprintf(text, sizeof text, "%s MENU", label[0] ? label : "F7");
    state_draw_text(s_panel, W, H, 432, 18, text, kDim, 1);
    // Must precede the cards, which read these arrays. Every slot is read again, so a caller that
    // changed a slot file only has to clear s_dirty.
    for (int s = 0; s < SAVESTATE_SLOTS; ++s) s_have_thumb[s] = savestate_read_thumb(s, s_thumbs[s], kTw, kTh);
    // One-based number of the first card, keeping the selection in the middle except at the ends.
    // Selected 5 shows slots 4 to 6, labelled 06 in the middle; 0 gives 01-03 and 11 gives 10-12.
    // The limit 10 is SAVESTATE_SLOTS - 2 and must follow that count.
    const int m = s_selected < 1 ? 1 : s_selected > 10 ? 10 : s_selected;
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", m, m + 2, SAVESTATE_SLOTS);
    state_draw_text(s_panel, W, H, 24, 42, text, kWindowText, 1);
    for (int k = 0; k < 3; ++k) draw_card(k, m - 1 + k);
    state_fill_rect(s_panel, W, H, 0, 410, W, 70, kBand);
    constexpr int kGlyphRow = 433;
    state_glyph_dpad(s_panel, W, H, 32, kGlyphRow);
    state_draw_text(s_panel, W, H, 56, 428, "SLOT", kSlotText, 1);
    state_glyph_cross(s_panel, W, H, 132, kGlyphRow);
    state_draw_text(s_panel, W, H, 156, 428, "LOAD", kSlotText, 1);
    state_glyph_square(s_panel, W, H, 230, kGlyphRow);
    state_draw_text(s_panel, W, H, 254, 428, "SAVE", kSlotText, 1);
    state_glyph_circle(s_panel, W, H, 328, kGlyphRow, kBand);
    state_draw_text(s_panel, W, H, 352, 428, "BACK", kSlotText, 1);
    state_draw_text(s_panel, W, H, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", kDim, 1);
    s_dirty = 1;
}

}  // namespace

extern "C" {

void psx_savestate_menu_set_state(int open, int slot) {
    const int o = open ? 1 : 0;
    const int s = slot < 0 ? 0 : slot > SAVESTATE_SLOTS - 1 ? SAVESTATE_SLOTS - 1 : slot;
    // Compared after clamping, so repeating the same state, even with an out-of-range slot, keeps
    // the drawn panel.
    if (o == s_open && s == s_selected) return;
    s_open = o;
    s_selected = s;
    s_dirty = 0;
}

void psx_savestate_menu_note_slots_changed(void) { s_dirty = 0; }

int psx_savestate_menu_needs_present(void) { return s_open; }

// Any output pointer may be null. The pixels stay owned by this module and are overwritten in
// place by a later redraw.
int psx_savestate_menu_overlay_image(const u32** pixels, int* width, int* height) {
    if (!s_open) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (!s_dirty) redraw();
    if (pixels) *pixels = s_panel;
    if (width) *width = W;
    if (height) *height = H;
    return 1;
}

}  // extern "C"
