// The Controller view of one player: the source card (with the gamepad
// profile's rename, delete and dead zone), the mouse, motion and 3D camera
// cards, the binding table of the 24 pad buttons with Map All (or the plain
// binding table of the other consoles), and the host shortcuts. Every stored
// value lives in the model and the binding stores; the window loop takes the
// inputs that the captures started here wait for.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_entry.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/panel_kit.h"
#include "mods/mod_provider.h"

namespace lui {

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }

// The binding grid's 3 columns of 8 rows and the label lookup both depend on this count.
constexpr int kPsxButtons = 24;
constexpr float kBindButtonW = 140;
// Seconds on ImGui's clock, added to the time of the Save Profile press.
constexpr double kSavedShownFor = 2.5;

bool s_rename_open = false;  // Rename was pressed: open the dialog on this frame
// Keeps the typed name from frame to frame while the dialog is open; the Rename button fills it
// with the current name first.
char s_rename_buf[64] = "";
// "Input Profile Saved!" is shown until these times (UI seconds).
double s_saved_until_keys = 0, s_saved_until_pad = 0;

// "(unbound)" for a code that names no key.
const char* scancode_text(i32 code) {
    // The range is checked before the cast, and SDL answers an unnamed scancode with an empty
    // string, not null, so reading the first character is valid.
    const char* name = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
    return name[0] ? name : tr("(unbound)");
}

bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }

// Decides whether the "psx" cards treat the seat as a gamepad. It enables Rename and Delete and
// picks the pad table over the keyboard table, so a gamepad source with an empty guid still gets
// the keyboard table.
bool seat_has_pad_profile(const LauncherModel* m, int seat) {
    return m->settings.seat_source[seat] == 2 && m->settings.seat_guid[seat][0];
}

// The index may come from the order table or a running capture, so it is checked against the
// profile's count and the 24 buttons; anything outside gives "?".
const char* button_label(const LauncherModel* m, int index) {
    if (!m->profile || index < 0 || index >= m->profile->pad_button_count || index > kPsxButtons - 1) return "?";
    return m->profile->pad_buttons[index].name;
}

void card_begin(const char* id) { begin_grow_child(id, true); }
void card_end() { end_grow_child(); }

// ---- Source card ----

void rename_dialog(LauncherModel* m, int player) {
    // The translated title is also the popup's ID, so opening and beginning must use the same
    // string at the same ID level.
    const char* title = tr("Rename Gamepad");
    if (s_rename_open) {
        s_rename_open = false;
        ImGui::OpenPopup(title);
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        // Applies to the next window begun, which is the dialog below. The pivot of one half puts
        // its middle on the viewport's centre, and only on the frame that opens it.
        ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                                ImVec2(0.5f, 0.5f));
    }
    bool open = true;
    // EndPopup may be called only when this returned true, hence the early return. The title bar's
    // close button clears the flag passed in, which is read further down.
    if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(tr("Display name for this gamepad:"));
    ImGui::SetNextItemWidth(320);
    const bool enter =
        ImGui::InputText("##rename_pad", s_rename_buf, sizeof s_rename_buf, ImGuiInputTextFlags_EnterReturnsTrue);
    note_item("##rename_pad");
    bool close = !open;
    if (pbutton(tr("Cancel"), 120, 0)) close = true;
    ImGui::SameLine();
    // An empty name is refused both ways: the button is disabled, and Enter leaves the dialog
    // open.
    if (pbutton("OK##rename", 120, 0, s_rename_buf[0] != '\0') || (enter && s_rename_buf[0])) {
        // The store counts players from one here, while the model's seat arrays count from zero.
        launcher_binds_rename_psx_gamepad(m, player + 1, s_rename_buf);
        close = true;
    }
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void source_card(LauncherModel* m, const LauncherTheme* t, int player) {
    const bool psx = is_psx(m);
    // A gamepad seat can have a guid but no name yet. The names are filled in before the card
    // draws them, and while the name stays empty this is tried on every frame.
    if (psx && seat_has_pad_profile(m, player) && !m->seat_pad_name[player][0])
        launcher_binds_hydrate_psx_pad_names(m);
    card_begin("cfg_src");
    ImGui::TextColored(col(t, kHighlight), "%s %d", tr("CONTROLLER - PLAYER"), player + 1);
    ImGui::AlignTextToFramePadding();
    dim_text(t, "Input source");
    ImGui::SameLine();
    if (pbegin_combo("##csrc", tr(launcher_model_player_src_label(m, player)), 200)) {
        draw_source_selectables(m, player);
        ImGui::EndCombo();
    }
    if (psx) {
        const bool pad = seat_has_pad_profile(m, player);
        ImGui::SameLine();
        if (pbutton(tr("Rename Gamepad"), 0, 0, pad)) {
            // The buffer is filled before the flag is read by the dialog call below, so the dialog
            // opens in this same frame with the current name in it.
            std::snprintf(s_rename_buf, sizeof s_rename_buf, "%s", m->seat_pad_name[player]);
            s_rename_open = true;
        }
        ImGui::SameLine();
        align_right(130);
        if (pbutton(tr("Delete Gamepad"), 130, 0, pad)) launcher_binds_delete_psx_gamepad(m, player + 1);
        // Called on every frame, pressed or not, because an ImGui popup has to be submitted each
        // frame to stay open.
        rename_dialog(m, player);
    }
    ImGui::AlignTextToFramePadding();
    dim_text(t, "Deadzone");
    ImGui::SameLine();
    int delta = 0;
    stepper("dz", m->settings.seat_deadzone[player], "%", &delta);
    // The stepper only reports the change asked for; the model applies it to the seat.
    if (delta) launcher_model_deadzone_delta(m, player, delta);
    card_end();
}

// ---- Mouse card ----

void mouse_card(LauncherModel* m, const LauncherTheme* t) {
    VeskarLauncherCSettings& s = m->settings;
    card_begin("cfg_mouse");
    eyebrow("MOUSE");
    ImGui::AlignTextToFramePadding();
    dim_text(t, "Sensitivity");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    // The slider edits a local copy, and the model's setter is the only way the new value gets
    // into the settings.
    float sens = s.mouse_sensitivity;
    if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
    note_item("##msens");
    if (pcheck("Invert X", s.mouse_invert_x != 0)) launcher_model_toggle_mouse_invert_x(m);
    ImGui::SameLine();
    if (pcheck("Invert Y", s.mouse_invert_y != 0)) launcher_model_toggle_mouse_invert_y(m);
    static const char* const kRows[] = {"Left click", "Right click", "Middle click"};
    // Without a profile this is 0, which makes every range test below fail and keeps the null
    // profile from being read.
    const int n = m->profile ? m->profile->pad_button_count : 0;
    for (int r = 0; r < 3; ++r) {
        // All three combos share the ID "##mbtn", so the row number on the ID stack is what tells
        // them apart.
        ImGui::PushID(r);
        ImGui::AlignTextToFramePadding();
        dim_text(t, kRows[r]);
        ImGui::SameLine(120);
        const i32 cur = s.mouse_bind[r];
        // A bind outside the profile's buttons, such as the -1 that "None" stores, is shown as
        // "None" and selects that row in the list.
        const char* shown = cur >= 0 && cur < n ? m->profile->pad_buttons[cur].name : "None";
        if (pbegin_combo("##mbtn", tr(shown), 200)) {
            if (pselectable(tr("None"), cur < 0 || cur >= n)) launcher_model_set_mouse_bind(m, r, -1);
            for (int b = 0; b < n; ++b) {
                // Keeps the rows distinct even if two buttons have the same name.
                ImGui::PushID(b);
                if (pselectable(tr(m->profile->pad_buttons[b].name), cur == b)) launcher_model_set_mouse_bind(m, r, b);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    card_end();
}

// ---- Motion card ----

const LauncherGamepadInfo* seat_gyro_pad(const LauncherModel* m) {
    // The motion card belongs to the first player, so only seat 0 is looked at, and only while its
    // source is a gamepad.
    if (m->settings.seat_source[0] != 2) return nullptr;
    for (int i = 0; i < std::min(g_pad_count, LAUNCHER_MAX_GAMEPADS); ++i) {
        const LauncherGamepadInfo& p = g_pads[i];
        // Either the instance or the guid is enough, and the first pad in the list that meets one
        // of them is taken. A zero instance and an empty guid mean unset and are not compared.
        if ((m->seat_pad_id[0] && p.instance_id == m->seat_pad_id[0]) ||
            (m->settings.seat_guid[0][0] && std::strcmp(p.guid, m->settings.seat_guid[0]) == 0))
            return &p;
    }
    return nullptr;
}

// The gyro output as a bar from the centre, with ticks at 0, ±20 % and ±40 %.
void gyro_meter(const LauncherTheme* t, float output) {
    const float w = std::min(360.0f, ImGui::GetContentRegionAvail().x), h = 26;
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + w, a.y + h);
    // Takes up the meter's place in the layout, since the shapes below are only painted over it.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(w, h));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, col32(t, kFrame), 3);
    const float mid = a.x + w / 2;
    // Full output reaches the edge of the bar: in a width of 360, an output of 768 is half of 1536
    // and ends 90 from the middle.
    const float end = mid + (w / 2) * (output / 1536);
    // Minimum and maximum keep the rectangle's corners in order when the output is negative and
    // the bar runs to the left.
    dl->AddRectFilled(ImVec2(std::min(mid, end), a.y + 4), ImVec2(std::max(mid, end), b.y - 4), col32(t, kAccent));
    // The fractions are of the whole width, not of one half. The 0.4 tick in a width of 360 lies
    // 144 from the middle, which is 0.8 of the half and an output of about 1229.
    for (float f : {0.0f, 0.2f, -0.2f, 0.4f, -0.4f})
        dl->AddLine(ImVec2(mid + f * w, a.y), ImVec2(mid + f * w, a.y + 6), col32(t, kTextDim));
}

void motion_card(LauncherModel* m, const LauncherTheme* t) {
    card_begin("cfg_motion");
    eyebrow("MOTION");
    ImGui::AlignTextToFramePadding();
    dim_text(t, "Gyro sensitivity");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    float sens = m->settings.gyro_sensitivity;
    if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
    note_item("##gyrosens");
    // Stays 0 without a gamepad source, a matching pad or a valid sensor, so the meter then rests
    // at its middle.
    float rate = 0;
    if (m->settings.seat_source[0] == 2) {
        const LauncherGamepadInfo* pad = seat_gyro_pad(m);
        if (!pad)
            dim_text(t, "No gyro controller detected");
        else if (pad->gyro_valid)
            ImGui::TextUnformatted(pad->name);
        else
            dim_text(t, "Selected controller has no gyro sensor");
        if (pad && pad->gyro_valid) rate = pad->gyro_rate;
    }
    // The sign is turned round and the result limited. A rate of 2 rad/s at sensitivity 1 gives
    // -256, and the limit is reached when rate times sensitivity is 12 in either direction.
    const float output = std::clamp(-128.0f * rate * m->settings.gyro_sensitivity, -1536.0f, 1536.0f);
    gyro_meter(t, output);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, rate);
    dim_text(t, "A compatible controller motion sensor is used automatically. Mouse drag remains available as a "
                "fallback.");
    card_end();
}

// ---- 3D camera card ----

const char* const kCameraActions[LAUNCHER_CAMERA_ACTIONS] = {
    "Look up",  "Look down", "Look left",       "Look right",     "Roll left",  "Roll right",
    "Zoom in",  "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// The first four actions follow the right stick by default; the others have
// no gamepad input.
const char* const kCameraPadDefaults[LAUNCHER_CAMERA_ACTIONS] = {
    "Right stick up", "Right stick down", "Right stick left", "Right stick right", "-", "-", "-", "-", "-", "-",
    "-", "-"};

// One enabled mod feature takes live camera input (a provider that cannot
// list its features has none).
bool camera_feature_enabled(const LauncherModel* m) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->feature_count || !p->feature_get) return false;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; ++i) {
        // Cleared for each feature, so nothing carries over from the one before. The first match
        // ends the search, and a failed read just moves on.
        VeskarLauncherCModFeature f{};
        if (p->feature_get(p->user, i, &f) && f.enabled && f.camera_input) return true;
    }
    return false;
}

void camera_card(LauncherModel* m, const LauncherTheme* t) {
    // Brings the camera labels up to date before the table reads them in this frame.
    launcher_binds_refresh_camera(m);
    card_begin("cfg_camera");
    eyebrow("3D CAMERA");
    ImGui::PushStyleColor(ImGuiCol_Text, col(t, kTextDim));
    ImGui::TextWrapped("%s", tr("Active while the enabled Voxel mod is running. Right-stick look is the gamepad "
                                "default; keyboard actions use the numpad."));
    ImGui::PopStyleColor();
    if (ImGui::BeginTable("camera_binds", 3)) {
        ImGui::TableSetupColumn(tr("Action"));
        ImGui::TableSetupColumn(tr("Keyboard"));
        ImGui::TableSetupColumn(tr("Gamepad default"));
        plain_headers_row();
        for (int a = 0; a < LAUNCHER_CAMERA_ACTIONS; ++a) {
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(tr(kCameraActions[a]));
            ImGui::TableNextColumn();
            // Read once before the button is drawn. A press starts the capture in mid-row, and
            // testing the model again would pop a colour that was never pushed.
            const bool waiting = m->camera_capture && m->camera_index == a;
            const char* name = m->camera_labels[a];
            char id[96];
            // The shown text changes between label, prompt and "(unbound)", but ImGui takes the ID
            // from ### onwards, so the button keeps its identity.
            std::snprintf(id, sizeof id, "%s###cam%d",
                          waiting ? tr("[ press a key... ]") : name[0] ? name : tr("(unbound)"), a);
            if (waiting) ImGui::PushStyleColor(ImGuiCol_Button, col(t, kAccent));
            if (pbutton(id, -1, 0)) launcher_model_begin_camera_capture(m, a);
            if (waiting) ImGui::PopStyleColor();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            dim_text(t, kCameraPadDefaults[a]);
        }
        ImGui::EndTable();
    }
    if (pbutton(tr("Reset Camera Bindings"), 0, 0)) launcher_binds_reset_camera(m);
    if (m->camera_capture) ImGui::TextColored(col(t, kWarn), "%s", tr("Listening... (Esc cancels)"));
    card_end();
}

// ---- Bindings card ----

struct CellLook {
    // Borrowed, not owned: it points to a model label, a translated text or the caller's buffer,
    // so it is to be used at once and not kept.
    const char* text;
    bool waiting;
};

// A pad cell's text: the gamepad input, or what its capture waits for.
CellLook pad_cell(const LauncherModel* m, int player, int button) {
    // The same capture fields serve binding rows, shortcut rows, keys and pads. Without the assist
    // and pad tests, capturing shortcut 3 would also light up button 3 here.
    const bool captured = m->capture_active && !m->assist_capture && m->capture_pad && m->capture_slot == button;
    if (captured) return {tr(m->capture_wait_release ? "[ release button... ]" : "[ press a button... ]"), true};
    const char* text = m->pad_labels[player][button];
    return {text[0] ? text : tr("(unbound)"), false};
}

// The alternate key has no cell of its own in the "psx" table, so this one cell shows the prompt
// for either capture and otherwise the primary key.
CellLook key_cell(const LauncherModel* m, int player, int button) {
    const bool captured = m->capture_active && !m->assist_capture && !m->capture_pad && m->capture_slot == button;
    if (captured) return {tr(m->capture_alternate ? "[ press an alt... ]" : "[ press a key... ]"), true};
    const char* text = m->key_labels[player][button];
    return {text[0] ? text : tr("(unbound)"), false};
}

// A capture by pad waits for the seat's pad to rest when it is held now.
void arm_wait_release(LauncherModel* m, int player) {
    const u32 pad = m->seat_pad_id[player];
    // Has to run after the capture has begun, because it does nothing unless one is active. A zero
    // instance means the seat has no pad to ask.
    if (m->capture_active && pad != 0 && !launcher_input_gamepad_at_rest(pad)) m->capture_wait_release = 1;
}

// The cell's ID leaves its text out: the focus stays on the cell while its
// capture runs and after it stored the new input.
bool cell_button(const LauncherTheme* t, const CellLook& look, int button, const char* table) {
    char id[96];
    std::snprintf(id, sizeof id, "%s###%s%d", look.text, table, button);
    if (look.waiting) ImGui::PushStyleColor(ImGuiCol_Button, col(t, kAccent));
    const bool pressed = pbutton(id, kBindButtonW, 0);
    if (look.waiting) ImGui::PopStyleColor();
    return pressed;
}

// Works on the last item drawn, so it has to follow the key cell directly. It marks a bound
// alternate with a dot and names it in the tooltip; the dot is left out while the cell waits for
// input.
void alternate_mark(const LauncherModel* m, const LauncherTheme* t, int player, int button, bool captured) {
    const char* alt = m->alt_key_labels[player][button];
    // An empty label and the literal "(unbound)" both mean that no alternate is set.
    const bool bound = alt[0] && std::strcmp(alt, "(unbound)") != 0;
    if (!captured && bound) {
        const ImVec2 r(ImGui::GetItemRectMax().x - 5, ImGui::GetItemRectMin().y + 5);
        ImGui::GetWindowDrawList()->AddCircleFilled(r, 3, col32(t, kHighlight));
    }
    if (ImGui::IsItemHovered()) {
        if (bound)
            ImGui::SetTooltip("Alternate: %s\nRight-click to rebind it (key or mouse button)", alt);
        else
            ImGui::SetTooltip("%s", tr("No alternate bound\nRight-click to set one (key or mouse button)"));
    }
}

// Draws the 24 buttons for either pad or keyboard. A press ends Map All and starts a capture for
// that one button; storing the result is the window loop's part.
void binding_grid(LauncherModel* m, const LauncherTheme* t, int player, bool pad) {
    float label_w = 0;
    for (int b = 0; b < kPsxButtons; ++b) label_w = std::max(label_w, ImGui::CalcTextSize(tr(button_label(m, b))).x);
    // Room for the widest label plus 20, but at least 90: a widest label of 50 gives 90, one of
    // 100 gives 120.
    label_w = std::max(90.0f, label_w + 20);
    const char* table = pad ? "psx_pad_binds" : "psx_key_binds";
    if (!ImGui::BeginTable(table, 3, ImGuiTableFlags_SizingFixedFit)) return;
    // 140 of the added 156 is the bind button, which leaves 16 for the space around it.
    for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, label_w + 156);
    for (int row = 0; row < 8; ++row) {
        for (int c = 0; c < 3; ++c) {
            ImGui::TableNextColumn();
            // ImGui fills the table row by row while the order list runs down the columns. The
            // cell in column 1, row 2 therefore takes entry 1 * 8 + 2 = 10.
            const int button = kPsxGamepadBindOrder[c * 8 + row];
            const float x = ImGui::GetCursorPosX();
            ImGui::AlignTextToFramePadding();
            dim_text(t, button_label(m, button));
            ImGui::SameLine();
            ImGui::SetCursorPosX(x + label_w);  // from the cell's own x (see the hotkeys table)
            if (pad) {
                if (cell_button(t, pad_cell(m, player, button), button, "pad")) {
                    // Map All and a leftover wait are cleared before the new capture begins; the
                    // wait is then set again only if the seat's pad is being held.
                    m->map_all_active = 0;
                    m->capture_wait_release = 0;
                    launcher_model_begin_pad_capture(m, button);
                    arm_wait_release(m, player);
                }
            } else {
                const CellLook look = key_cell(m, player, button);
                if (cell_button(t, look, button, "key")) {
                    m->map_all_active = 0;
                    launcher_model_begin_capture_slot(m, button, 0);
                }
                // Tests the cell button just drawn, so nothing may be drawn in between. A
                // right-click captures the alternate, where the normal press captures the primary
                // key.
                if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
                    m->map_all_active = 0;
                    launcher_model_begin_capture_slot(m, button, 1);
                }
                alternate_mark(m, t, player, button, look.waiting);
            }
        }
    }
    ImGui::EndTable();
}

void capture_status(const LauncherModel* m, const LauncherTheme* t, bool pad) {
    // Silent for shortcut captures and for a capture of the other kind, so the pad table never
    // describes a key capture, nor the key table a pad capture.
    if (!m->capture_active || m->assist_capture || (m->capture_pad != 0) != pad) return;
    const char* suffix = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
    const char* what = button_label(m, m->capture_slot);
    // The wait comes first, as no input can be mapped until the pad has been let go.
    if (pad && m->capture_wait_release)
        ImGui::TextColored(col(t, kWarn), "Release Button (Esc cancels)%s", suffix);
    else if (pad)
        ImGui::TextColored(col(t, kWarn), "Map an input to %s (Esc cancels)%s", what, suffix);
    else
        ImGui::TextColored(col(t, kWarn), "Map %s to %s (Esc cancels)%s",
                           m->capture_alternate ? "an alternate key / mouse button" : "a key", what, suffix);
}

// A seat without a pad profile gets the keyboard table, whether its source is the keyboard or
// none. The same choice decides which store Save Profile writes and which message time is used.
void psx_bindings_card(LauncherModel* m, const LauncherTheme* t, int player) {
    const bool pad = seat_has_pad_profile(m, player);
    card_begin("cfg_binds");
    if (pad) {
        ImGui::TextColored(col(t, kHighlight), "GAMEPAD BINDINGS - PLAYER %d", player + 1);
    } else {
        ImGui::TextColored(col(t, kHighlight), "KEYBOARD BINDINGS - PLAYER %d", player + 1);
        ImGui::SameLine(0, 0);
        dim_text(t, "  (right-click a bind for an alternate)");
    }
    binding_grid(m, t, player, pad);
    if (pbutton("Map All Bindings", 0, 0)) {
        // Starts the run first; for a pad the wait is armed afterwards, since it needs an active
        // capture.
        launcher_model_begin_map_all(m);
        if (pad) arm_wait_release(m, player);
    }
    ImGui::SameLine();
    if (pbutton("Reset to Defaults", 0, 0)) launcher_binds_reset_player(m, player + 1);
    ImGui::SameLine();
    align_right(120);
    if (pbutton("Save Profile", 120, 0)) {
        if (pad)
            launcher_binds_save_psx_gamepad(m, player + 1);
        else
            launcher_binds_save_psx_keyboard(m, player + 1);
        (pad ? s_saved_until_pad : s_saved_until_keys) = ImGui::GetTime() + kSavedShownFor;
    }
    capture_status(m, t, pad);
    // Pad and keyboard have separate times, so saving one does not show the message under the
    // other. A press at 10.0 keeps it up until 12.5.
    if (ImGui::GetTime() < (pad ? s_saved_until_pad : s_saved_until_keys))
        ImGui::TextColored(col(t, kHighlight), "%s", tr("Input Profile Saved!"));
    card_end();
}

// ---- Bindings card of the other consoles ----

// How the card of a profile other than "psx" shows its rows. In own-codes
// mode (the host offers shortcuts) the launcher keeps the key and pad codes
// in the settings copy itself; otherwise the binding store fills the model's
// rows.
struct OtherCard {
    bool own;         // codes kept in the settings copy
    bool alternates;  // a primary and one alternate key per row
    bool pad_column;  // a pad button per row
    bool pad_capture; // the seat's key cells take pad inputs
};

// Works out the card's layout afresh on each draw. Own-codes mode rules out alternates and always
// has the pad column; otherwise the profile decides both.
OtherCard other_card_of(const LauncherModel* m, int player) {
    OtherCard c{};
    c.own = m->host.offer_shortcuts != 0;
    c.alternates = !c.own && m->profile && m->profile->binding_columns >= 2;
    c.pad_column = c.own || (m->profile && m->profile->pad_column_flag);
    c.pad_capture = launcher_binds_wants_pad_capture(m, player + 1) != 0;
    return c;
}

// Unlike the "psx" lookup this has no limit of 24, only the profile's own button count.
const char* profile_label(const LauncherModel* m, int row) {
    if (!m->profile || row < 0 || row >= m->profile->pad_button_count) return "?";
    return m->profile->pad_buttons[row].name;
}

// Tells whether the running capture belongs to exactly this cell. Shortcut captures are excluded
// because they use the same slot numbers.
bool row_captured(const LauncherModel* m, int row, bool pad, int alternate) {
    if (!m->capture_active || m->assist_capture || m->capture_slot != row || (m->capture_pad != 0) != pad) return false;
    // A row has a single pad cell, so primary and alternate matter only for keys.
    return pad || m->capture_alternate == alternate;
}

CellLook other_key_cell(const LauncherModel* m, const OtherCard& c, int player, int row, int alternate) {
    if (row_captured(m, row, false, alternate))
        return {tr(c.pad_capture ? "[ press a key / pad... ]" : "[ press a key... ]"), true};
    // The alternate argument plays no part here, because own-codes mode has no alternate cells.
    if (c.own) return {scancode_text(m->settings.key_binds[player][row]), false};
    const char* text = (alternate ? m->alt_key_labels : m->key_labels)[player][row];
    return {text[0] ? text : tr("(unbound)"), false};
}

// In own-codes mode the text is written to the caller's buffer and the result points into it, so
// the buffer must outlive the use of the result. Otherwise the model's label is returned and the
// buffer stays untouched.
CellLook other_pad_cell(const LauncherModel* m, const OtherCard& c, int player, int row, char* buf, size_t size) {
    if (row_captured(m, row, true, 0)) return {tr("[ press a button... ]"), true};
    if (c.own) {
        settings_pad_label(m->settings.pad_binds[player][row], buf, size);
        return {buf, false};
    }
    const char* text = m->pad_labels[player][row];
    return {text[0] ? text : tr("(unbound)"), false};
}

void other_binding_row(LauncherModel* m, const LauncherTheme* t, const OtherCard& c, int player, int row,
                       float label_w) {
    // Taken before the label is drawn, so the buttons of all rows line up whatever their label's
    // width.
    const float x = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    dim_text(t, profile_label(m, row));
    ImGui::SameLine();
    ImGui::SetCursorPosX(x + label_w);
    // Each cell of a row passes its own table name, so the IDs stay distinct although the row
    // number is the same.
    if (cell_button(t, other_key_cell(m, c, player, row, 0), row, "bind_key")) {
        if (c.alternates)
            launcher_model_begin_capture_slot(m, row, 0);
        else
            launcher_model_begin_capture(m, row);
    }
    if (c.alternates) {
        ImGui::SameLine();
        if (cell_button(t, other_key_cell(m, c, player, row, 1), row, "bind_alt"))
            launcher_model_begin_capture_slot(m, row, 1);
    }
    if (c.pad_column) {
        ImGui::SameLine();
        // Declared next to the button that uses it, since the cell's text points into this array.
        char text[48];
        if (cell_button(t, other_pad_cell(m, c, player, row, text, sizeof text), row, "bind_pad"))
            launcher_model_begin_pad_capture(m, row);
    }
}

// Serves every profile other than "psx". The layout flags are fixed first; they then decide the
// heading, the cell width and which reset is called.
void other_bindings_card(LauncherModel* m, const LauncherTheme* t, int player) {
    const OtherCard c = other_card_of(m, player);
    // Only the layout with alternates refreshes the model's labels on each draw.
    if (c.alternates) launcher_binds_refresh(m);
    card_begin("cfg_binds");
    if (c.pad_column)
        ImGui::TextColored(col(t, kHighlight), "INPUT BINDINGS - PLAYER %d", player + 1);
    else if (c.pad_capture)
        ImGui::TextColored(col(t, kHighlight), "%s", "CONTROLLER BINDINGS");
    else
        ImGui::TextColored(col(t, kHighlight), "KEYBOARD BINDINGS - PLAYER %d", player + 1);
    const int rows = launcher_model_active_button_count(m, player);
    float label_w = 0;
    for (int r = 0; r < rows; ++r) label_w = std::max(label_w, ImGui::CalcTextSize(tr(profile_label(m, r))).x);
    label_w = std::max(90.0f, label_w + 20);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const int buttons = 1 + (c.alternates ? 1 : 0) + (c.pad_column ? 1 : 0);
    // One button with a spacing of 8 and a label of 90 takes 90 + 148 + 8 = 246, so a width of
    // 1000 fits four columns. With two buttons it is 394, and two columns fit.
    const float cell_w = label_w + buttons * (kBindButtonW + spacing) + spacing;
    const int columns = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / cell_w), 1, 4);
    // With no rows the table is skipped altogether, and EndTable is reached only when BeginTable
    // succeeded.
    if (rows > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int k = 0; k < columns; ++k) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_w);
        // Rows fill the columns from left to right, where the "psx" grid runs downwards.
        for (int r = 0; r < rows; ++r) {
            ImGui::TableNextColumn();
            other_binding_row(m, t, c, player, r, label_w);
        }
        ImGui::EndTable();
    }
    if (pbutton("Reset to Defaults", 0, 0)) {
        // The reset must go to whichever side holds the codes: the model counts the player from
        // zero here, the binding store from one.
        if (c.own)
            launcher_model_reset_player_bindings(m, player);
        else
            launcher_binds_reset_player(m, player + 1);
    }
    if (m->capture_active && !m->assist_capture)
        ImGui::TextColored(col(t, kWarn), "%s", tr("Listening... (Esc cancels)"));
    card_end();
}

// ---- Host shortcuts ----

bool hotkey_capture_of(const LauncherModel* m, int hotkey) {
    // A negative number means the shortcut stands for no hotkey, so it never counts as captured.
    return hotkey >= 0 && m->hotkey_capture && m->hotkey_index == hotkey;
}

// What a shortcut's keyboard cell shows: the label of the hotkey row it
// stands for (modifiers included), else the key code the settings copy
// keeps for it.
const char* shortcut_key_text(const LauncherModel* m, int row, int hotkey) {
    // The row number picks the settings entry, the hotkey number the hotkey label; the two are
    // separate indexes and must not be swapped.
    if (hotkey >= 0) {
        if (hotkey_capture_of(m, hotkey)) return tr("[ key... ]");
        return m->hotkey_labels[hotkey][0] ? m->hotkey_labels[hotkey] : tr("(unbound)");
    }
    // A controller capture of the same row is left out, because its prompt belongs in the next
    // column.
    if (m->capture_active && m->assist_capture && !m->capture_pad && m->capture_slot == row) return tr("[ key... ]");
    return scancode_text(m->settings.shortcut_keys[row]);
}

// A shortcut's keyboard cell. Where it stands for a hotkey row, pressing it
// captures that hotkey, which the window loop stores in config.ini.
void shortcut_key_cell(LauncherModel* m, int row) {
    const int hotkey = launcher_model_shortcut_hotkey(m, row);
    char id[96];
    // The text is copied into the ID before the press is handled, so a capture started here shows
    // its prompt from the next frame.
    std::snprintf(id, sizeof id, "%s###sk%d", shortcut_key_text(m, row, hotkey), row);
    if (!pbutton(id, -1, 0)) return;
    if (hotkey >= 0)
        launcher_model_begin_hk_capture(m, hotkey);
    else
        launcher_model_begin_assist_capture(m, row, 0);
}

void shortcut_card(LauncherModel* m, const LauncherTheme* t) {
    const VeskarLauncherCConfig& h = m->host;
    // Limits the host's count to the shortcut maximum, which keeps a larger count from running
    // past the settings arrays. A count of zero or no label list leaves the whole card out.
    const int rows = std::clamp(h.shortcut_count, 0, VESKAR_LAUNCHER_MAX_SHORTCUTS);
    if (!h.shortcut_labels || rows == 0) return;
    bool listening = m->capture_active && m->assist_capture;
    card_begin("cfg_assist_binds");
    ImGui::TextColored(col(t, kHighlight), "%s", tr(h.offer_assist_tools ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
    ImGui::SameLine();
    dim_text(t, h.offer_assist_tools ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    if (ImGui::BeginTable("controller_assist_binds", 3)) {
        ImGui::TableSetupColumn(tr("Action"));
        ImGui::TableSetupColumn(tr("Keyboard"));
        ImGui::TableSetupColumn(tr("Controller"));
        plain_headers_row();
        for (int r = 0; r < rows; ++r) {
            const bool this_row = m->capture_active && m->assist_capture && m->capture_slot == r;
            // A hotkey capture does not set the assist flags, so each row adds its own check for
            // the hint under the table.
            listening = listening || hotkey_capture_of(m, launcher_model_shortcut_hotkey(m, r));
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(tr(h.shortcut_labels[r] ? h.shortcut_labels[r] : ""));
            ImGui::TableNextColumn();
            shortcut_key_cell(m, r);
            ImGui::TableNextColumn();
            char text[64], id[96];
            // Only a controller capture replaces the text here; during a key capture the cell
            // keeps its stored button.
            if (this_row && m->capture_pad)
                std::snprintf(text, sizeof text, "%s", tr("[ button... ]"));
            else
                settings_pad_label(m->settings.shortcut_pads[r], text, sizeof text);
            std::snprintf(id, sizeof id, "%s###sp%d", text, r);
            if (pbutton(id, -1, 0)) launcher_model_begin_assist_capture(m, r, 1);
        }
        ImGui::EndTable();
    }
    if (listening) ImGui::TextColored(col(t, kWarn), "%s", tr("Listening... (Esc cancels)"));
    card_end();
}

// The checkboxes read the model on each frame and a click only calls its toggle, so no state is
// held here.
void zapper_card(LauncherModel* m, const LauncherTheme* t) {
    card_begin("cfg_zapper");
    ImGui::TextColored(col(t, kAccent), "%s", tr("ZAPPER (LIGHT GUN)"));
    ImGui::TextUnformatted(tr("The mouse is the Zapper: move to aim, left-click to fire."));
    if (pcheck("Mouse acts as the Zapper", m->zapper_mouse != 0)) launcher_model_toggle_zapper_mouse(m);
    if (pcheck("Show crosshair (hides the OS cursor)", m->zapper_crosshair != 0))
        launcher_model_toggle_zapper_crosshair(m);
    card_end();
}

}  // namespace

// Stacks the cards for the focused player. Source comes first, then the cards that depend on the
// seat or the host, then the bindings and shortcuts.
void draw_controller_config_view(LauncherModel* m, const LauncherTheme* t) {
    // The focus is used as an index into the seat arrays, so it is limited here once for all the
    // cards.
    const int player = std::clamp(m->player_focus, 0, VESKAR_LAUNCHER_MAX_SEATS - 1);
    const VeskarLauncherCConfig& h = m->host;
    source_card(m, t, player);
    // Slots belong to the first players in order: with two slots, players 0 and 1 get the tile.
    if (player < std::clamp(h.tpak_slots, 0, VESKAR_LAUNCHER_MAX_TPAKS)) {
        card_begin("cfg_tpak");
        draw_tpak_tile(m, t, player);
        card_end();
    }
    if (h.offer_mouse && m->settings.seat_source[player] == 1) mouse_card(m, t);
    // The motion card reads seat 0 whatever the focus is, so it is shown only for the first
    // player.
    if (player == 0 && h.offer_gyro) motion_card(m, t);
    if (player == 0 && camera_feature_enabled(m)) camera_card(m, t);
    // This ends the whole view, so hiding the binding panel also leaves out the Zapper and
    // shortcut cards below.
    if (h.hide_binding_panel) return;
    if (is_psx(m))
        psx_bindings_card(m, t, player);
    else
        other_bindings_card(m, t, player);
    if (h.offer_zapper) zapper_card(m, t);
    if (h.offer_shortcuts) shortcut_card(m, t);
}

}  // namespace lui
