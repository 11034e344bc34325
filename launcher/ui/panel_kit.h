// What the launcher's panels share beyond the frame loop's widgets: labelled
// rows, tooltips with or without the hover delay, the volume and dead-zone
// stepper, left-shortening of paths, and the item probe through which tests
// find a control's place on screen by its label.
#pragma once

#include <string>
#include <vector>

#include <imgui.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

namespace lui {

// Called, when set, after every control a panel draws: its ImGui label,
// its rectangle on screen and whether it takes input; headings and the
// texts a dialog states report themselves too, as not taking input. Null in
// the program.
using ItemProbe = void (*)(const char* label, ImVec2 min, ImVec2 max, bool enabled);
extern ItemProbe g_item_probe;
void note_item(const char* label, bool enabled = true);

// Controls that report themselves to the probe. pbutton is false while
// disabled; pcheck returns true when clicked (the caller flips the value
// through its model operation); a selected pselectable has the focus when
// its list opens.
bool pbutton(const char* label, float w, float h, bool enabled = true);
bool pcheck(const char* label, bool value, bool enabled = true);
bool pselectable(const char* label, bool selected, bool enabled = true);
bool pbegin_combo(const char* label, const char* preview, float width);

// The open table's header row: its column names as plain text. The
// library's own headers are items that Tab stops on, and the launcher's
// headers do nothing when pressed.
void plain_headers_row();

// A tooltip for the last item; delayed ones wait for the normal hover delay.
// wrap > 0 wraps at that width.
void tip(const char* text, bool delayed = false, float wrap = 0);
void dim_text(const LauncherTheme* t, const char* text);
// Moves the cursor so that an item of width w ends at the row's right edge.
void align_right(float w);

// "-", the value with its suffix in a 58-pixel cell, "+": out becomes -5 or
// +5 when a button is pressed and is left alone otherwise.
void stepper(const char* name, int value, const char* suffix, int* out);

// The text, or "…" and its tail, shortened from the left to fit width.
const char* elide_left(const char* text, float width, char* out, size_t size);

// Shader presets under assets/shaders of the working directory.
struct ShaderPresetEntry {
    std::string label;
    std::string path;
};
extern std::vector<ShaderPresetEntry> g_shader_presets;
void refresh_shader_presets();
// The list label of a preset's path relative to the folder.
std::string shader_preset_label(const std::string& relative);

// Panels of the Settings view.
void panel_video_draw(LauncherModel* m, const LauncherTheme* t);
void draw_display_controls(LauncherModel* m, const LauncherTheme* t);
void draw_shader_row(LauncherModel* m, const LauncherTheme* t, float label_width);
void panel_audio_draw(LauncherModel* m, const LauncherTheme* t);
void draw_audio_controls(LauncherModel* m, const LauncherTheme* t);
void panel_input_draw(LauncherModel* m, const LauncherTheme* t);
void panel_system_draw(LauncherModel* m, const LauncherTheme* t);
void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* t);
void panel_solar_draw(LauncherModel* m, const LauncherTheme* t);
void draw_solar_controls(LauncherModel* m, const LauncherTheme* t);
// The hotkey bits the panel lists for the model's profile and host.
unsigned hotkey_mask(const LauncherModel* m);

// Panels of the Dashboard: memory cards or battery save, cartridges, name.
void panel_save_draw(LauncherModel* m, const LauncherTheme* t);
void draw_save_row(LauncherModel* m, const LauncherTheme* t);
// What the save row shows: a battery save the host offers, a password
// source (text or save file) it names.
bool battery_save_offered(const LauncherModel* m);
bool password_source_set(const LauncherModel* m);
void panel_tpak_draw(LauncherModel* m, const LauncherTheme* t);
void draw_tpak_tile(LauncherModel* m, const LauncherTheme* t, int slot);
void panel_identity_draw(LauncherModel* m, const LauncherTheme* t);
// What follows a path's last '/' or '\\'.
const char* file_name_of(const char* path);
// The slot whose Transfer Pak dialog opens next (-1 none); the tiles set it.
extern int g_tpak_open_req;
// A cartridge's shown name: its title when the host described it, else the
// ROM's file name; "" for an empty slot.
const char* tpak_cart_name(const LauncherModel* m, int slot);
// The used-block mask a card tile shows for slot u.
unsigned memcard_shown_mask(const LauncherModel* m, int u);

// The controller panel, its source list and the configuration view.
void panel_controller_draw(LauncherModel* m, const LauncherTheme* t);
void draw_source_selectables(LauncherModel* m, int seat);
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* t);
void draw_controller_config_view(LauncherModel* m, const LauncherTheme* t);

}  // namespace lui

extern "C" {
// The text of a gamepad code (button, axis direction, chord); at most 47
// characters.
void settings_pad_label(int code, char* out, size_t size);
const char* settings_pad_button_label(int button);
}
