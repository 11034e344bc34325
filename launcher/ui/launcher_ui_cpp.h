// What the launcher's screens share: the theme's colour and size roles, the
// artwork loaded for a run, the gamepads listed this frame, and the drawing
// entry of one frame.
#pragma once

#include <string>
#include <vector>

#include <imgui.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/launcher_ui_keys.h"

namespace lui {

// Colour roles of LauncherTheme::colors.
enum Color {
    kBg, kBgMid, kPanel, kPanelHover, kFrame, kFrameHover, kBorder, kAccent, kAccentPressed, kAccentText,
    kHighlight, kText, kTextDim, kOk, kWarn, kFocus, kScanline
};
// Size roles of LauncherTheme::metrics.
enum Metric { kSpacingY = 1, kSpacingX = 2, kWindowPadding = 3, kFrameRounding = 4, kWindowRounding = 5,
              kRowHeight = 6, kFontSize = 7, kFocusWidth = 10 };

inline ImVec4 col(const LauncherTheme* t, Color c, float alpha_scale = 1.0f) {
    const float* v = t->colors[c];
    return ImVec4(v[0], v[1], v[2], v[3] * alpha_scale);
}
inline ImU32 col32(const LauncherTheme* t, Color c, float alpha_scale = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(col(t, c, alpha_scale));
}
inline float metric(const LauncherTheme* t, Metric m) { return t->metrics[m]; }

// Artwork of the running launcher; an id of 0 means nothing is loaded.
struct Art {
    LauncherTexture boxart, pad, pad_analog, pad_digital, brand, wordmark;
    LauncherTexture verdict_ok, verdict_warn, verdict_bad, verdict_none, memcard;
    LauncherTexture cart[5];
};
extern Art g_art;
extern LauncherGamepadInfo g_pads[LAUNCHER_MAX_GAMEPADS];
extern int g_pad_count;
extern const LauncherTheme* g_th;

inline bool usable(const LauncherTexture& t) { return t.id != 0 && t.width >= 1 && t.height >= 1; }
inline ImTextureID tex_id(const LauncherTexture& t) {
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id));
}

// The path of a launcher asset: absolute paths (also drive-letter ones) as
// they are with '/' for '\\', relative ones under the executable's
// directory base_dir.
std::string asset_path(const char* rel, const char* base_dir);
std::string asset(const char* rel);

void draw_ui(LauncherModel* m, const LauncherTheme* t, float window_width);

}  // namespace lui

namespace lui {

// Small drawing pieces every panel uses.
void eyebrow(const char* text);
void state_mark(bool ok, const LauncherTheme* t);
// A text link opening url (http and https only) when clicked or pressed
// from the keyboard; t null draws it in the text colour.
void text_link(const char* label, const char* url, const LauncherTheme* t);
void image_fit_centered(const LauncherTexture& tex, float max_w, float max_h, float avail_w);
// A button with a fixed size; false while disabled.
bool button(const char* label, float w, float h, bool enabled = true);
// A child window whose height follows its contents (measured on the frame
// before); width 0 fills the row. Always pair with end_grow_child.
bool begin_grow_child(const char* id, bool border, float width = 0);
void end_grow_child();

// Game panel and the disc verdict block (the wizard shows the block too).
extern bool g_game_fill_h;
extern bool g_save_fill_h;
void panel_game_draw(LauncherModel* m, const LauncherTheme* t);
void draw_verdict_block(LauncherModel* m, const LauncherTheme* t, float width);
// The verdict's text and colour role for a disc verdict (disc_set false: no
// disc chosen). Colour kWarn + 100 stands for the fixed failure red.
struct VerdictLook {
    const char* text;
    ImVec4 color;
    int icon;  // 0 ok, 1 warn, 2 bad, 3 none
};
VerdictLook verdict_look(bool disc_set, int verdict, const LauncherTheme* t);

// File pickers: the desktop's dialog, else the launcher's own browser.
enum PickerKind { kPickGame = 0, kPickBios = 1, kPickToolchain = 2, kPickDiscSlot = 3 };
struct BuiltinRomPicker {
    bool open = false;
    bool embedded = false;
    bool focus_request = false;
    int kind = kPickGame;
    char title[96] = "Select game file";
    char directory[1024] = "";
    char selected[1024] = "";
    char error[256] = "";
    std::vector<std::string> patterns;
    std::string description;
};
extern BuiltinRomPicker g_rom_picker;
extern int g_disc_slot_target;
void request_file_picker(LauncherModel* m, int kind, const char* title, const char* const* patterns, int count,
                         const char* description, bool embedded);
void draw_builtin_rom_picker_contents(LauncherModel* m, const LauncherTheme* t, bool close_popup);
bool builtin_picker_matches(const char* path);
// The start folder's candidate list as the request walks it (exposed for
// the browser's own use and its tests).
void picker_choose_start(const LauncherModel* m, int kind);
struct PickerEntry {
    std::string path;
    bool folder;
};
std::vector<PickerEntry> picker_list(const char* directory, bool* opened);
void picker_deliver(LauncherModel* m, int kind, const char* path);

// The first-run setup wizard and its helpers.
// Console family of the wizard's wording, from the system's display name.
enum WizardFamily { kFamilyPlayStation, kFamilyGba, kFamilySnes, kFamilyGeneric };
WizardFamily wizard_family(const char* system_name);
// Whether the wizard (or, while a job runs, the progress modal) is drawn.
bool wizard_visible(const LauncherModel* m);
// Whether the wizard itself shows this frame; it then hosts the "Switch
// BIOS?" prompt, which the other dialogs leave to it.
bool wizard_hosts_dialogs(const LauncherModel* m);
void draw_setup_wizard(LauncherModel* m, const LauncherTheme* t);
// "Switch BIOS?" (drawn by the dialogs, or inside the wizard).
void draw_switch_bios_prompt(LauncherModel* m, const LauncherTheme* t);
// The wizard closes by itself once setup can finish (no Continue button).
extern bool g_wizard_auto_finish;
void draw_setup_disc_frame(LauncherModel* m, const LauncherTheme* t, const char* const* patterns, int count,
                           const char* title_format, const char* description);
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme* t);
// A job status that warns the user not to interrupt it (shown in warn).
bool setup_status_is_warning(const char* status);
void setup_url_link(const char* label, const char* url);
// The text cut from the left with a leading "…" until it fits the width (the
// panels' rule, elide_left of panel_kit.h, into a std::string).
std::string elide_left(const char* text, float max_width);
// Links open only for http and https addresses without blanks or control
// bytes, through an argv spawn of xdg-open.
bool url_openable(const char* url);
bool open_url(const char* url);

}  // namespace lui
