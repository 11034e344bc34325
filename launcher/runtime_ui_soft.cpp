// The in-game settings menu painted into a 32-bit 0xAARRGGBB frame with a
// built-in 5x7 bitmap font, for hosts that present a software frame and run
// no UI library. Integer arithmetic only; every fill and glyph is clipped to
// the buffer, so any frame size is safe.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_theme.h"
#include "launcher/runtime_ui.h"
#include "launcher/runtime_ui_soft.h"

namespace {

// Glyphs of the characters 32..95: row r (0 = top) is bits 5r..5r+4, bit 4
// of a row its leftmost column. Characters this font does not draw share
// the question mark.
constexpr u64 kGlyphs[64] = {
    0x000000000ull, 0x100421084ull, 0x10041062eull, 0x295f57d4aull,  //  !"#
    0x10041062eull, 0x0e6820b38ull, 0x10041062eull, 0x000002084ull,  // $%&'
    0x088842082ull, 0x208210888ull, 0x10041062eull, 0x0084f9080ull,  // ()*+
    0x208c00000ull, 0x0000f8000ull, 0x318000000ull, 0x020820820ull,  // ,-./
    0x3a39ace2eull, 0x388421184ull, 0x7d041062eull, 0x3a211105full,  // 0123
    0x085f928c2ull, 0x3a210fa1full, 0x3a31f4106ull, 0x21082083full,  // 4567
    0x3a317462eull, 0x30417c62eull, 0x018c03180ull, 0x10041062eull,  // 89:;
    0x088882082ull, 0x001f07c00ull, 0x208208888ull, 0x10041062eull,  // <=>?
    0x10041062eull, 0x4631fc62eull, 0x7a31f463eull, 0x3a308422eull,  // @ABC
    0x72518c65cull, 0x7e10f421full, 0x4210f421full, 0x3e31bc22eull,  // DEFG
    0x4631fc631ull, 0x38842108eull, 0x324210847ull, 0x4654c5251ull,  // HIJK
    0x7e1084210ull, 0x4631ad771ull, 0x4633ae631ull, 0x3a318c62eull,  // LMNO
    0x4210f463eull, 0x36558c62eull, 0x4654f463eull, 0x78217420full,  // PQRS
    0x10842109full, 0x3a318c631ull, 0x11518c631ull, 0x2ab5ac631ull,  // TUVW
    0x462a22a31ull, 0x108422a31ull, 0x7e082083full, 0x39084210eull,  // XYZ[
    0x10041062eull, 0x38421084eull, 0x10041062eull, 0x7c0000000ull,  // \\]^_
};
constexpr u64 kFallback = kGlyphs['?' - 32];

// Theme colour roles used here.
enum { kPanel = 2, kFrameHover = 5, kBorder = 6, kAccent = 7, kText = 11, kTextDim = 12 };

// Small letters are folded to capitals first, since the table ends at 95. That sends 'a' to the
// entry for 'A', while '{' (123) and anything else still outside 32..95 gets the question mark.
u64 glyph_of(unsigned char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c < 32 || c > 95) return kFallback;
    switch (c) {
        case '"': case '$': case '&': case '*': case ';': case '@': case '\\': case '^': return kFallback;
        default: return kGlyphs[c - 32];
    }
}

// Packs a role's three float channels into an opaque 0xAARRGGBB pixel, first channel highest. Each
// is clamped to 0..1 before scaling, so the cast cannot spill into a neighbouring byte. The cast
// truncates: 0.5 becomes 127, not 128.
u32 theme_color(const LauncherTheme& t, int role) {
    u32 rgb = 0;
    for (int c = 0; c < 3; ++c) {
        const float v = std::clamp(t.colors[role][c], 0.0f, 1.0f);
        rgb = (rgb << 8) | static_cast<u32>(v * 255);
    }
    return 0xFF000000u | rgb;
}

// x / 255 for x up to 255 * 255 + 254, by multiply and shift.
inline u32 div255(u32 x) { return (x * 0x8081u) >> 23; }

// A view of the caller's pixels, which it does not own. stride counts bytes, not pixels, so row()
// steps through a byte pointer before going back to u32.
struct Frame {
    u32* px;
    int w, h, stride;
    u32* row(int y) const { return reinterpret_cast<u32*>(reinterpret_cast<unsigned char*>(px) + (size_t)y * stride); }
    void fill(int x0, int y0, int x1, int y1, u32 color) const {
        // The rectangle is half-open: x1 and y1 are not painted. After clipping, a rectangle
        // wholly outside the frame can have x1 below x0; the max() in the loop turns that into an
        // empty range instead of a reversed one.
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w), y1 = std::min(y1, h);
        for (int y = y0; y < y1; ++y) std::fill(row(y) + x0, row(y) + std::max(x0, x1), color);
    }
};

// Width in pixels at scale H, counting 6 columns a character: 5 of glyph and 1 of gap, the last
// gap included. Bytes of 128 and above count nothing because runtime_ui_draw_text skips them too;
// the two must agree or right-aligned text shifts. Null gives 0.
int text_width(const char* s, int H) {
    int n = 0;
    for (; s && *s; ++s) n += static_cast<unsigned char>(*s) < 128;
    return 6 * H * n;
}

}  // namespace

void runtime_ui_draw_text(u32* pixels, int width, int height, int stride, int x, int y, int scale, u32 color,
                          const char* text, int right_limit) {
    if (!text || !pixels) return;
    const Frame f{pixels, width, height, stride};
    color |= 0xFF000000u;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s; ++s) {
        if (*s >= 128) continue;
        // Only the 5 glyph columns must fit, not the gap after them. At scale 1 from x = 0 with a
        // limit of 11, the second character ends exactly at 11 and is drawn; the third would end
        // at 17 and stops the loop.
        if (x + 5 * scale > right_limit) break;
        const u64 g = glyph_of(*s);
        // Every set bit becomes a scale x scale square. Going through fill() clips each square by
        // itself, so a glyph half outside the frame is drawn in part.
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c)
                if (g >> (5 * r + 4 - c) & 1)
                    f.fill(x + c * scale, y + r * scale, x + (c + 1) * scale, y + (r + 1) * scale, color);
        x += 6 * scale;
    }
}

namespace {

// What the drawing helpers share for one render call. H is the whole-pixel scale that all layout
// distances are multiplied by; PX and PW are the panel's left edge and width in pixels.
struct Painter {
    Frame f;
    LauncherTheme theme;
    int H, PX, PW;
    u32 color(int role) const { return theme_color(theme, role); }
    void text(int x, int y, int role, const char* s, int limit) const {
        runtime_ui_draw_text(f.px, f.w, f.h, f.stride, x, y, H, color(role), s, limit);
    }
    // Starts the text one full width left of right. Nothing bounds the left side, so a long string
    // grows leftwards and is cut only at the frame edge.
    void text_right(int right, int y, int role, const char* s) const {
        text(right - text_width(s, H), y, role, s, right);
    }
};

// Darkens the whole frame, then lays the panel and its border over it. The order matters, because
// the panel blend reads the pixels that were just darkened.
void dim_and_panel(const Painter& p) {
    const Frame& f = p.f;
    for (int y = 0; y < f.h; ++y) {
        u32* r = f.row(y);
        for (int x = 0; x < f.w; ++x) {
            const u32 v = r[x];
            // Keeps 125/255 of each channel, a little under half: 255 becomes 125.
            const u32 cr = (v >> 16 & 0xFF) * 125 / 255, cg = (v >> 8 & 0xFF) * 125 / 255, cb = (v & 0xFF) * 125 / 255;
            r[x] = 0xFF000000u | cr << 16 | cg << 8 | cb;
        }
    }
    const u32 panel = p.color(kPanel);
    const int y0 = std::max(6 * p.H, 0), y1 = std::min(f.h - 6 * p.H, f.h);
    const int x0 = std::max(p.PX, 0), x1 = std::min(p.PX + p.PW, f.w);
    for (int y = y0; y < y1; ++y) {
        u32* r = f.row(y);
        for (int x = x0; x < x1; ++x) {
            u32 out = 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                // The weights 238 and 17 add up to 255, so the result stays within a byte and the
                // sum never exceeds 65025, inside the range of div255. A panel channel of 30 over
                // a background of 100 gives 8840, which becomes 34.
                const u32 c = div255(238 * (panel >> shift & 0xFF) + 17 * (r[x] >> shift & 0xFF));
                out |= c << shift;
            }
            r[x] = out;
        }
    }
    const u32 accent = p.color(kAccent);
    const int H = p.H;
    f.fill(p.PX, 6 * H, p.PX + p.PW, 7 * H, accent);
    f.fill(p.PX, f.h - 7 * H, p.PX + p.PW, f.h - 6 * H, accent);
    f.fill(p.PX, 6 * H, p.PX + H, f.h - 6 * H, accent);
    f.fill(p.PX + p.PW - H, 6 * H, p.PX + p.PW, f.h - 6 * H, accent);
}

// The value text of an item row: ">" for actions, the choice label, On/Off
// or the number; "?" when it cannot be read or matches no choice.
void value_text(const VeskarRuntimeUi* ui, const VeskarRuntimeUiItem* it, char* out, size_t size) {
    // Actions are answered before the value is read, since they show a marker and not a value.
    if (it->kind == VESKAR_RUNTIME_UI_ACTION) {
        std::snprintf(out, size, ">");
        return;
    }
    i32 v = 0;
    if (!veskar_runtime_ui_current_value(ui, it, &v)) {
        std::snprintf(out, size, "?");
        return;
    }
    // A choice item without labels falls through to the plain number at the end.
    if (it->kind == VESKAR_RUNTIME_UI_CHOICE && it->choice_labels) {
        const char* label = veskar_runtime_ui_choice_label(it, v);
        std::snprintf(out, size, "%s", label ? label : "?");
        return;
    }
    if (it->kind == VESKAR_RUNTIME_UI_TOGGLE) {
        std::snprintf(out, size, "%s", v ? "On" : "Off");
        return;
    }
    std::snprintf(out, size, "%d", v);
}

// Draws the section list or the open section's items, whichever the menu is showing. D is the
// extra height the header took when its subtitle needed a second line.
void draw_rows(VeskarRuntimeUi* ui, const Painter& p, int D) {
    const int H = p.H, F = p.f.h - 34 * H;
    // Rows are 15 * H high and must end above the footer rule. A 224-pixel frame has H = 1 and F =
    // 190, so 152 / 15 gives 10 rows, or 9 when D is 10. At least one row is kept so that tiny
    // frames still show the selection.
    const int visible = std::max(1, (F - 38 * H - D) / (15 * H));
    const bool items = ui->in_section != 0;
    const size_t count = items ? veskar_runtime_ui_section_item_count(ui, ui->current_section) : ui->section_count;
    const size_t cur = items ? ui->current_item : ui->current_section;
    // Scrolls just far enough to keep the selection on the last visible row: with 10 rows and cur
    // = 12 the list starts at 3. The test comes first because the subtraction is unsigned and
    // would wrap for small cur.
    const size_t first = cur < (size_t)visible ? 0 : cur - visible + 1;
    const int right = p.PX + p.PW - 8 * H;
    for (size_t i = first; i < count && i < first + (size_t)visible; ++i) {
        const int y = 38 * H + D + (int)(i - first) * 15 * H;
        if (i == cur) p.f.fill(p.PX + 4 * H, y - 3 * H, p.PX + p.PW - 4 * H, y + 12 * H, p.color(kFrameHover));
        if (!items) {
            const bool on = i == cur;
            p.text(p.PX + 8 * H, y, on ? kText : kTextDim, ui->sections[i], right - 12 * H);
            p.text(p.PX + p.PW - 13 * H, y, on ? kAccent : kTextDim, ">", p.PX + p.PW);
            continue;
        }
        const VeskarRuntimeUiItem* it = veskar_runtime_ui_section_item(ui, ui->current_section, i);
        if (!it) continue;
        // A disabled item under the cursor keeps the highlight bar but is drawn in the dim
        // colours.
        const bool lit = i == cur && veskar_runtime_ui_item_enabled(ui, it);
        char value[64];
        value_text(ui, it, value, sizeof value);
        p.text_right(right, y, lit ? kAccent : kTextDim, value);
        // The label's limit depends on the width of the value just drawn, leaving 8 * H between
        // them, so a long label loses its end instead of running into the value.
        p.text(p.PX + 8 * H, y, lit ? kText : kTextDim, it->label, right - text_width(value, H) - 8 * H);
    }
}

}  // namespace

extern "C" void veskar_runtime_ui_render_argb8888(VeskarRuntimeUi* ui, u32* pixels, int width, int height,
                                                  int stride) {
    if (!ui || !ui->open || !pixels || width <= 0 || height <= 0 || stride < 4 * width) return;
    // The scale grows by one for each full 224 pixels of height: 448 gives 2 and 720 gives 3.
    // Shorter frames stay at 1, as a scale of 0 would make the row division in draw_rows divide by
    // zero.
    Painter p{{pixels, width, height, stride}, {}, std::max(1, height / 224), 0, 0};
    launcher_theme_for_system(ui->config.system_id, &p.theme);
    const int H = p.H;
    // At most 244 * H wide, with 6 * H left free on either side. A 320x224 frame gets a 244-pixel
    // panel starting at x = 38.
    p.PW = std::min(244 * H, width - 12 * H);
    p.PX = (width - p.PW) / 2;
    dim_and_panel(p);

    const char* title = ui->config.title ? ui->config.title : "Settings";
    const char* subtitle = ui->config.subtitle;
    const int right = p.PX + p.PW - 8 * H;
    p.text(p.PX + 8 * H, 14 * H, kAccent, title, right);
    int D = 0;
    if (subtitle) {
        // Title and subtitle share a line only if they fit with a gap of 4 * H. At H = 1 and full
        // panel width there are 228 pixels: titles of 20 and subtitles of 18 characters need 232,
        // so the subtitle drops 10 pixels and everything down to the rows moves with it.
        if (4 * H + text_width(title, H) + text_width(subtitle, H) > p.PW - 16 * H) D = 10 * H;
        // A subtitle wider than the panel starts at the left padding and loses its end, not its
        // beginning.
        const int x = std::max(right - text_width(subtitle, H), p.PX + 8 * H);
        p.text(x, 14 * H + D, kTextDim, subtitle, right);
    }
    p.f.fill(p.PX + 8 * H, 30 * H + D, p.PX + p.PW - 8 * H, 31 * H + D, p.color(kBorder));
    draw_rows(ui, p, D);

    const int F = height - 34 * H;
    p.f.fill(p.PX + 8 * H, F - 4 * H, p.PX + p.PW - 8 * H, F - 3 * H, p.color(kBorder));
    // Stays null in the section list, which makes the hint below fall back to the key help.
    const VeskarRuntimeUiItem* it =
        ui->in_section ? veskar_runtime_ui_section_item(ui, ui->current_section, ui->current_item) : nullptr;
    const char* hint = it && it->description && it->description[0] ? it->description
                                                                  : "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    p.text(p.PX + 8 * H, F + 3 * H, kTextDim, hint, right);
    if (ui->toast_frames) {
        p.text_right(right, height - 18 * H, kAccent, ui->toast_text);
        // The toast's life is counted in drawn frames, not in time, so it does not run down while
        // the menu is closed.
        --ui->toast_frames;
    }
}
