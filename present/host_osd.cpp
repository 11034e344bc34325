// On-screen display and host volume.
#include "present/host_osd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "present/sdl_host.h"
#include "state/rewind.h"
#include "state/savestate_menu.h"

namespace {

constexpr int kDefaultMs = 2000;
// 63 bytes plus the terminating zero fill the 64-byte message buffers; copy_text cuts longer text
// at this byte count.
constexpr int kMaxText = 63;
// Room for 64 characters at 16 pixels each plus a 4-pixel margin on both sides: 16 * 64 + 8 =
// 1032.
constexpr int kImgMaxW = 1032;
constexpr int kImgH = 24;
constexpr int kVolW = 32, kVolH = 240;
constexpr int kVolInner = 232;
constexpr u32 kTextBg = 0xFF202020u, kTextFg = 0xFFFFFFFFu;
constexpr u32 kVolFrame = 0xFFE0E0E0u;

char s_msg[64];
u32 s_expire_ms = 0;
u8 s_active = 0;

char s_status_msg[64];
// s_status_dirty is 1 while s_img holds the current status text, and 0 when that text must be
// rasterised again.
u8 s_status_active = 0, s_status_dirty = 0;

// One buffer serves both the toast and the status line, so whichever is drawn overwrites the
// other.
u32 s_img[kImgMaxW * kImgH];
int s_img_w = 0;
u8 s_img_h = 0;
// 1 means s_img is up to date, 0 that it must be rebuilt before use; s_vol_dirty works the same
// way for the bar.
u8 s_img_dirty = 0;

int s_volume = 100;
// The percentage the bar shows, kept apart from s_volume because host_osd_show_volume can show a
// value without setting the volume.
int s_vol_pct = 100;
u32 s_vol_expire_ms = 0;
u8 s_vol_active = 0, s_vol_dirty = 0;
u32 s_vol_img[kVolW * kVolH];

// Set when an overlay goes away, so that one more present is asked for to wipe it off the picture.
u8 s_needs_clear = 0;

u32 sdl_ticks32() { return (u32)SDL_GetTicks64(); }
u32 (*s_ticks)() = sdl_ticks32;

struct BlitSlot {
    SDL_Texture* tex = nullptr;
    int w = 0, h = 0;
};
BlitSlot s_slot_text, s_slot_vol, s_slot_rewind, s_slot_menu;
SDL_Renderer* s_slot_owner = nullptr;

// The signed difference keeps the test right when the 32-bit tick count wraps, for deadlines less
// than 2^31 ms away: now 0xFFFFFFF0 against expire 0x10 gives -32, not yet expired.
bool expired(u32 now, u32 expire) { return (i32)(now - expire) >= 0; }

u32 expiry_after(int ms) { return s_ticks() + (u32)(ms <= 0 ? kDefaultMs : ms); }

void copy_text(char* dst, const char* src) {
    size_t n = std::strlen(src);
    if (n > (size_t)kMaxText) n = kMaxText;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// True while the toast is live; an expired toast is taken down here.
bool toast_live() {
    if (!s_active) return false;
    if (!expired(s_ticks(), s_expire_ms)) return true;
    s_active = 0;
    s_msg[0] = 0;
    s_needs_clear = 1;
    s_img_dirty = 0;
    return false;
}

// True while the bar is live; *just_expired is set when this call took it down.
bool bar_live(bool* just_expired = nullptr) {
    if (!s_vol_active) return false;
    if (!expired(s_ticks(), s_vol_expire_ms)) return true;
    s_vol_active = 0;
    s_needs_clear = 1;
    s_vol_dirty = 0;
    if (just_expired) *just_expired = true;
    return false;
}

// Draws each 8 x 8 glyph at double size into s_img, 4 pixels in from the edges. Bytes outside
// printable ASCII become '?', since the font is indexed from character 32.
void rasterize_text(const char* text) {
    int n = (int)std::strlen(text);
    if (n > 64) n = 64;
    s_img_w = std::min(16 * n + 8, kImgMaxW);
    const int w = s_img_w;
    std::fill(s_img, s_img + w * kImgH, kTextBg);
    for (int j = 0; j < n; j++) {
        unsigned char c = (unsigned char)text[j];
        if (c < 32 || c > 126) c = '?';
        const u8* glyph = FONT8X8[c - 32];
        for (int k = 0; k < 8; k++)
            for (int i = 0; i < 8; i++) {
                if (!(glyph[k] & (1u << i))) continue;
                // Bit 0 is the leftmost column. Character 1, column 3, row 2 lands at x = 4 + 16 +
                // 6 = 26, y = 8, and fills the 2 x 2 block from there.
                const int x = 4 + 16 * j + 2 * i, y = 4 + 2 * k;
                if (x + 1 >= w) continue;
                s_img[y * w + x] = s_img[y * w + x + 1] = kTextFg;
                s_img[(y + 1) * w + x] = s_img[(y + 1) * w + x + 1] = kTextFg;
            }
    }
    s_img_h = 1;
    s_img_dirty = 1;
}

void build_volume_image() {
    for (int y = 0; y < kVolH; y++)
        for (int x = 0; x < kVolW; x++) {
            const bool frame = x < 4 || x >= kVolW - 4 || y < 4 || y >= kVolH - 4;
            s_vol_img[y * kVolW + x] = frame ? kVolFrame : kTextBg;
        }
    // Rounded to the nearest row, filling upwards from row 235: 50 % gives 11650 / 100 = 116 rows,
    // 120 to 235; 100 % gives 232, from row 4; 0 % gives none.
    const int fill = (s_vol_pct * kVolInner + 50) / 100;
    for (int y = 236 - fill; y <= 235; y++)
        for (int x = 4; x <= 27; x++) s_vol_img[y * kVolW + x] = kTextFg;
    s_vol_dirty = 1;
}

// Uploads the image on each call but keeps the slot's texture while the size stays the same. A dw
// or dh of 0 or less draws at the image's own size.
void sdl_blit_argb(SDL_Renderer* r, BlitSlot* slot, const u32* px, int w, int h, int x, int y, int dw, int dh) {
    if (!slot->tex || slot->w != w || slot->h != h) {
        if (slot->tex) SDL_DestroyTexture(slot->tex);
        slot->tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        // A failed creation leaves the size at 0 and the texture null, so the next call tries
        // again.
        slot->w = slot->tex ? w : 0;
        slot->h = slot->tex ? h : 0;
        if (!slot->tex) return;
        SDL_SetTextureBlendMode(slot->tex, SDL_BLENDMODE_BLEND);
    }
    void* dst = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(slot->tex, nullptr, &dst, &pitch) != 0) return;
    // Copied row by row because the texture's pitch may be larger than w * 4 bytes.
    for (int row = 0; row < h; row++)
        std::memcpy(static_cast<u8*>(dst) + (size_t)row * pitch, px + (size_t)row * w, (size_t)w * 4);
    SDL_UnlockTexture(slot->tex);
    const SDL_FRect d{(float)x, (float)y, (float)(dw > 0 ? dw : w), (float)(dh > 0 ? dh : h)};
    sdlh_render_texture(r, slot->tex, nullptr, &d);
}

void forget_slots() {
    for (BlitSlot* s : {&s_slot_text, &s_slot_vol, &s_slot_rewind, &s_slot_menu}) {
        if (s->tex) SDL_DestroyTexture(s->tex);
        *s = BlitSlot{};
    }
}

}  // namespace

extern "C" {

// Null restores the SDL clock. Deadlines already set are absolute ticks of the earlier source and
// are not converted.
void host_osd_set_tick_source(u32 (*ticks)(void)) { s_ticks = ticks ? ticks : sdl_ticks32; }

// Replaces any toast still showing and restarts its time; null or empty text changes nothing.
// Rasterising waits until host_osd_image asks for the picture.
void host_osd_push(const char* text, int ms) {
    if (!text || !text[0]) return;
    copy_text(s_msg, text);
    s_expire_ms = expiry_after(ms);
    s_active = 1;
    s_needs_clear = 0;
    s_img_dirty = 0;
}

// The status line has no deadline: it stays until null or empty text takes it down, and is hidden
// while a toast is live.
void host_osd_set_status(const char* text) {
    if (text && text[0]) {
        copy_text(s_status_msg, text);
        s_status_active = 1;
        s_status_dirty = 0;
        s_needs_clear = 0;
        return;
    }
    if (s_status_active) s_needs_clear = 1;
    s_status_active = 0;
    s_status_dirty = 0;
    s_status_msg[0] = 0;
}

u32 host_osd_show_volume(int percent, int ms) {
    s_vol_pct = std::clamp(percent, 0, 100);
    s_vol_expire_ms = expiry_after(ms);
    s_vol_active = 1;
    s_vol_dirty = 0;
    s_needs_clear = 0;
    return s_vol_expire_ms;
}

int host_volume_get(void) { return s_volume; }
void host_volume_set(int v) { s_volume = std::clamp(v, 0, 100); }
int host_volume_adjust(int delta) {
    s_volume = std::clamp(s_volume + delta, 0, 100);
    host_osd_show_volume(s_volume, kDefaultMs);
    return s_volume;
}

// The toast wins over the status line. The returned pixels belong to s_img and change with the
// next rasterised text; with nothing to show the outputs are null and 0. Each output pointer may
// be null.
int host_osd_image(const u32** pixels, int* width, int* height) {
    const u32* p = nullptr;
    int w = 0, h = 0, r = 0;
    if (toast_live()) {
        if (!s_img_dirty) {
            rasterize_text(s_msg);
            // The toast has just overwritten the shared buffer, so the status line must be drawn
            // anew when it returns.
            s_status_dirty = 0;
        }
        p = s_img, w = s_img_w, h = kImgH, r = 1;
    } else if (s_status_active) {
        // The second test catches a toast that expired or was replaced, which marks the shared
        // buffer stale.
        if (!s_status_dirty || !s_img_dirty) {
            rasterize_text(s_status_msg);
            s_status_dirty = 1;
        }
        p = s_img, w = s_img_w, h = kImgH, r = 1;
    }
    if (pixels) *pixels = p;
    if (width) *width = w;
    if (height) *height = h;
    return r;
}

int host_osd_volume_image(const u32** pixels, int* width, int* height) {
    const bool live = bar_live();
    if (live && !s_vol_dirty) build_volume_image();
    if (pixels) *pixels = live ? s_vol_img : nullptr;
    if (width) *width = live ? kVolW : 0;
    if (height) *height = live ? kVolH : 0;
    return live ? 1 : 0;
}

int host_osd_needs_present(void) {
    bool just_expired = false;
    // Both checks run before any return because they also take down expired overlays and set
    // s_needs_clear.
    const bool toast = toast_live();
    const bool bar = bar_live(&just_expired);
    if (psx_rewind_needs_present() || psx_savestate_menu_needs_present()) return 1;
    if (toast || bar || s_status_active || just_expired) return 1;
    return s_needs_clear;
}

void host_osd_present_done(void) {
    // A wipe still owed stays owed while another overlay is up, for example when the bar has
    // expired under a status line.
    if (!toast_live() && !s_status_active && !bar_live()) s_needs_clear = 0;
}

void host_osd_draw_sdl(void* renderer) {
    SDL_Renderer* r = static_cast<SDL_Renderer*>(renderer);
    if (!r) return;
    if (r != s_slot_owner) {
        // Textures of a destroyed renderer must not be touched again.
        s_slot_text = BlitSlot{};
        s_slot_vol = BlitSlot{};
        s_slot_rewind = BlitSlot{};
        s_slot_menu = BlitSlot{};
        s_slot_owner = r;
    }
    int width = 0, height = 0;
    if (!sdlh_get_render_logical_presentation(r, &width, &height)) SDL_GetRendererOutputSize(r, &width, &height);
    if (width <= 0 || height <= 0) width = 640, height = 480;
    // Whole-number scale from the height: 960 rows give scale 2, a 16-pixel margin and a bar 480
    // rows tall. Heights under 480 still use 1.
    const int scale = std::clamp(height / 480, 1, 8);
    const int margin = 8 * scale;

    const u32* px = nullptr;
    int w = 0, h = 0;
    if (host_osd_image(&px, &w, &h))
        sdl_blit_argb(r, &s_slot_text, px, w, h, margin, margin, w * scale, h * scale);
    if (host_osd_volume_image(&px, &w, &h)) {
        int x = width - margin - kVolW * scale;
        // On a target too narrow or too low for the bar, it starts at the margin instead of off
        // the picture.
        if (x <= 0) x = margin;
        int y = (height - kVolH * scale) / 2;
        if (kVolH * scale > height) y = margin;
        sdl_blit_argb(r, &s_slot_vol, px, w, h, x, y, kVolW * scale, kVolH * scale);
    }
    // Comes before the rewind strip and the save-state menu, which ask for presents through their
    // own queries and not through s_needs_clear.
    host_osd_present_done();
    if (psx_rewind_overlay_image(&px, &w, &h)) {
        // The strip's height scales against 480 rows, but a result below 8 rows (3840 / 480) falls
        // back to the image's own height.
        const int t = height * h < 3840 ? h : height * h / 480;
        // The slide moves the strip up from the bottom edge: at 0 it lies wholly below the
        // picture, at 1 it is fully in view.
        const int y = height - (int)std::lround(t * psx_rewind_slide());
        sdl_blit_argb(r, &s_slot_rewind, px, w, h, 0, y, width, t);
    }
    if (psx_savestate_menu_overlay_image(&px, &w, &h)) sdl_blit_argb(r, &s_slot_menu, px, w, h, 0, 0, width, height);
}

// Called when the renderer goes away (front-end release).
void host_osd_forget_renderer(void) {
    // Must run while the renderer still exists, as release_front_end does, because destroying a
    // renderer also frees its textures.
    if (s_slot_owner) forget_slots();
    s_slot_owner = nullptr;
}

}  // extern "C"
