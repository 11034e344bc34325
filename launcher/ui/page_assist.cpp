// Four small screens: the Assist Tools page (the host's convenience mode,
// fast-forward speed and assist shortcuts), the Credits page and the ROM
// patch box at the top of the Mods view, drawn inline; and the Transfer Pak
// dialog, where a cartridge image and its battery save go into a slot.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_file_picker.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/page_assist.h"
#include "launcher/ui/panel_kit.h"

namespace lui {

namespace {

// Draws these screens in ImGui's immediate style: each call reads the launcher model afresh, lays
// out the widgets and acts on a click at once. Simple settings are written straight into the
// model's settings, while captures, resets and file choices go through launcher_model functions.
// Private helpers draw the parts, such as the shortcut table and the dialog's cartridge and save
// rows. The Transfer Pak dialog is the one part with state of its own between frames: it takes a
// request from g_tpak_open_req and remembers the slot until the next request.
const char* tr(const char* s) { return launcher_i18n_text(s); }

// Receives the path from the ROM patch picker. It outlives the call, so it has to be emptied
// before each pick.
char g_pick_buf[512];
// The slot the open Transfer Pak dialog edits.
int g_tpak_modal_slot = -1;

// Writes the name of an SDL scancode into out, cut to fit size. Codes below 1 count as unbound and
// never reach SDL. SDL returns an empty string for a code it has no name for, and that shows as
// unbound too.
void key_label(i32 code, char* out, size_t size) {
    const char* name = code >= 1 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : nullptr;
    std::snprintf(out, size, "%s", name && name[0] ? name : tr("(unbound)"));
}

void draw_shortcuts(LauncherModel* m, const LauncherTheme* t) {
    const VeskarLauncherCConfig& h = m->host;
    // Caps the host's count at the size of the launcher's shortcut arrays, so the loop below stays
    // in range. A zero or negative count leaves the whole section out.
    const int n = h.shortcut_count < VESKAR_LAUNCHER_MAX_SHORTCUTS ? h.shortcut_count : VESKAR_LAUNCHER_MAX_SHORTCUTS;
    if (!h.offer_shortcuts || n < 1 || !h.shortcut_labels) return;
    const bool assist = h.offer_assist_tools != 0;
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextColored(col(t, kHighlight), "%s", tr(assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
    ImGui::TextColored(col(t, kTextDim), "%s",
                       tr(assist ? "Global controls; they only operate while Assist Tools is enabled."
                                 : "Press a controller button or chord."));
    if (ImGui::BeginTable("assist_binds", 3, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
        plain_headers_row();
        for (int i = 0; i < n; ++i) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(h.shortcut_labels[i] ? h.shortcut_labels[i] : "");
            // Capture is one state shared by the whole model, so three things must agree before
            // this row shows a prompt: a capture is running, it is for an assist shortcut, and it
            // is for this row. capture_pad then decides which of the two columns shows it.
            const bool capturing = m->capture_active && m->assist_capture && m->capture_slot == i;
            char label[96];
            ImGui::TableNextColumn();
            if (capturing && !m->capture_pad)
                std::snprintf(label, sizeof label, "%s", tr("[ press a key... ]"));
            else
                key_label(m->settings.shortcut_keys[i], label, sizeof label);
            // ImGui takes the widget ID only from the text after ###, so the button keeps its
            // identity while its label changes from a key name to the prompt. The suffix also
            // separates the key button from the pad button of the same row, and PushID(i)
            // separates the rows. The size passed to strncat leaves room for the terminating zero.
            std::strncat(label, "###key", sizeof label - std::strlen(label) - 1);
            if (pbutton(label, 170, 0)) launcher_model_begin_assist_capture(m, i, 0);
            ImGui::TableNextColumn();
            if (capturing && m->capture_pad)
                std::snprintf(label, sizeof label, "%s", tr("[ press a button... ]"));
            else
                settings_pad_label(m->settings.shortcut_pads[i], label, sizeof label);
            std::strncat(label, "###pad", sizeof label - std::strlen(label) - 1);
            // The last argument picks the device to listen to: 0 for the keyboard column, 1 for
            // the controller column.
            if (pbutton(label, 170, 0)) launcher_model_begin_assist_capture(m, i, 1);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
}

}  // namespace

void draw_assist_tools_view(LauncherModel* m, const LauncherTheme* t) {
    const VeskarLauncherCConfig& h = m->host;
    if (begin_grow_child("assist_tools_page", true)) {
        eyebrow("ASSIST TOOLS / CHEATS");
        // ImGui needs a bool to edit while the setting is an integer, so a copy is edited and
        // written back as 0 or 1 only on a click.
        bool on = m->settings.assist_enabled != 0;
        if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &on)) m->settings.assist_enabled = on ? 1 : 0;
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::PushStyleColor(ImGuiCol_Text, col(t, kTextDim));
        // Text from the host is shown as it stands; only the built-in fallback is translated.
        // Passing it through "%s" keeps any percent sign in it from being read as a format.
        ImGui::TextWrapped("%s", h.assist_tools_text && h.assist_tools_text[0]
                                     ? h.assist_tools_text
                                     : tr("This optional host mode enables game-specific convenience features. The "
                                          "game window should disclose when it is active."));
        ImGui::PopStyleColor();
        // The slider needs a real range. When the minimum and maximum are equal, as when both are
        // 0, the section is left out.
        if (h.fast_forward_min < h.fast_forward_max) {
            ImGui::Dummy(ImVec2(0, 8));
            ImGui::TextColored(col(t, kHighlight), "%s", tr("FAST-FORWARD SPEED"));
            ImGui::TextColored(col(t, kTextDim), "%s", tr("Target emulation speed while Fast-forward is held or latched."));
            ImGui::SetNextItemWidth(360);
            ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.fast_forward_speed, h.fast_forward_min,
                             h.fast_forward_max, "%dx");
        }
        draw_shortcuts(m, t);
        if (ImGui::Button(tr(h.offer_assist_tools ? "Reset Assist Controls" : "Reset Host Shortcuts")))
            launcher_model_reset_assist_bindings(m);
        if (m->capture_active && m->assist_capture)
            ImGui::TextColored(col(t, kWarn), "%s", tr("Listening... (Esc cancels)"));
    }
    // Called whether or not begin_grow_child returned true, so it must stay outside the if.
    end_grow_child();
}

void draw_credits_view(LauncherModel* m, const LauncherTheme* t) {
    if (begin_grow_child("credits_page", true)) {
        eyebrow("CREDITS");
        const char* text = m->host.credits_text;
        ImGui::PushStyleColor(ImGuiCol_Text, col(t, kText));
        // A null or empty credits text falls back to the translated placeholder, so the page is
        // not left blank.
        ImGui::TextWrapped("%s", text && text[0] ? text : tr("Credits have not been supplied for this title."));
        ImGui::PopStyleColor();
    }
    end_grow_child();
}

void draw_rom_patch_box(LauncherModel* m, const LauncherTheme* t) {
    if (!m->host.offer_rom_patch) return;
    if (begin_child("##rom_patch", ImVec2(0, 170), true)) {
        eyebrow("ROM PATCH");
        // The box edits a throwaway copy. The model does the switching, and the next frame reads
        // the result back from the settings.
        bool on = m->settings.rom_patch_enabled != 0;
        if (ImGui::Checkbox(tr("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
        const float right = ImGui::GetWindowContentRegionMax().x;
        // Right-aligns the two buttons by subtracting their widths and the gap from the right
        // edge. With an edge of 600 and a spacing of 8, Browse starts at 427 and ends at 522, and
        // Clear runs from 530 to 600. A change to either button width must be repeated here.
        ImGui::SameLine(right - 95 - 70 - ImGui::GetStyle().ItemSpacing.x);
        if (ImGui::Button(tr("Browse..."), ImVec2(95, 28))) {
            static const char* const kPatterns[] = {"*.ips", "*.ips32", "*.bps"};
            // Drops the path of an earlier pick, so the test after the dialog sees only what this
            // one returned.
            g_pick_buf[0] = '\0';
            if (launcher_pick_file(tr("Select ROM patch"), kPatterns, 3, tr("ROM patches"), g_pick_buf,
                                   sizeof g_pick_buf) &&
                g_pick_buf[0])
                launcher_model_set_rom_patch(m, g_pick_buf);
        }
        ImGui::SameLine();
        if (button(tr("Clear"), 70, 28, m->settings.rom_patch_path[0] != 0)) launcher_model_clear_rom_patch(m);
        const char* path = m->settings.rom_patch_path;
        const std::string shown = elide_left(path[0] ? path : tr("No patch selected"), ImGui::GetContentRegionAvail().x);
        ImGui::TextColored(col(t, kTextDim), "%s", shown.c_str());
        // The path may have been shortened to fit the line, so hovering shows it whole. The
        // placeholder text gets no tooltip.
        if (path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
        if (m->host.rom_patch_note && m->host.rom_patch_note[0]) ImGui::TextWrapped("%s", m->host.rom_patch_note);
        if (m->patch_status[0]) ImGui::TextColored(col(t, kAccent), "%s", m->patch_status);
    }
    ImGui::EndChild();
}

namespace {

// A line of text centred in the dialog's width, reported to the item probe.
void centered_text(const LauncherTheme* t, Color c, const char* text) {
    const float w = ImGui::CalcTextSize(text).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Half of the spare width goes to the left: a 100 wide text in 400 moves right by 150. Text as
    // wide as the dialog or wider stays at the left edge, since the shift would be negative.
    if (w < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) / 2);
    ImGui::TextColored(col(t, c), "%s", text);
    note_item(text, false);
}

// The cartridge picture and the lines under it: its name and the trainer
// the save holds, or that the slot is empty.
void tpak_cartridge(const LauncherModel* m, const LauncherTheme* t, int slot, bool inserted) {
    const VeskarLauncherCTpakInfo& info = m->tpak_info[slot];
    // The details in info are used only when a cartridge is in the slot and the model marks them
    // valid. Otherwise they are treated as unknown.
    const bool described = inserted && m->tpak_valid[slot];
    // Variants 1 to 4 have their own picture. Index 0 serves an empty slot, a cartridge without
    // valid details and any other variant, so a variant of 7 shows picture 0 and does not index
    // past the known ones.
    const int picture = described && info.cart_variant >= 1 && info.cart_variant <= 4 ? info.cart_variant : 0;
    image_fit_centered(g_art.cart[picture], 132, 138, ImGui::GetContentRegionAvail().x);
    if (!inserted) {
        centered_text(t, kTextDim, tr("No cartridge inserted"));
        return;
    }
    centered_text(t, kText, tpak_cart_name(m, slot));
    char trainer[96];
    // An ID is shown only together with a name. With a name alone the ID part is dropped, and
    // without a name the line reads as no save data.
    if (described && info.trainer_name[0] && info.trainer_id[0])
        std::snprintf(trainer, sizeof trainer, tr("Trainer %s  \xC2\xB7  ID %s"), info.trainer_name, info.trainer_id);
    else if (described && info.trainer_name[0])
        std::snprintf(trainer, sizeof trainer, tr("Trainer %s"), info.trainer_name);
    else
        std::snprintf(trainer, sizeof trainer, "%s", tr("No save data"));
    centered_text(t, kTextDim, trainer);
}

// Asks for a cartridge image and hands it to the model. A cancelled dialog or an empty path leaves
// the slot as it was.
void tpak_pick_rom(LauncherModel* m, int slot) {
    static const char* const kPatterns[] = {"*.gb", "*.gbc"};
    char path[512] = "";
    if (launcher_pick_file(tr("Select Game Boy cartridge"), kPatterns, 2, tr("Game Boy cartridge (.gb .gbc)"), path,
                           sizeof path) &&
        path[0])
        launcher_model_set_tpak_rom(m, slot, path);
}

// The battery save: its file, or the runtime's own choice.
void tpak_save_rows(LauncherModel* m, const LauncherTheme* t, int slot) {
    ImGui::Dummy(ImVec2(0, 8));
    dim_text(t, "Battery save");
    // An empty path is the stored form of the default choice, which is why it gets the placeholder
    // and the dim colour.
    const char* save = m->settings.tpak_save[slot];
    char shown[320];
    elide_left(save[0] ? file_name_of(save) : tr("Default (runtime chooses)"), ImGui::GetContentRegionAvail().x,
               shown, sizeof shown);
    ImGui::TextColored(col(t, save[0] ? kText : kTextDim), "%s", shown);
    note_item(shown, false);
    const float gap = metric(t, kSpacingY);
    // Two equal buttons with one gap between them fill the row: 408 wide with a gap of 8 gives 200
    // each. SameLine below must use the same gap.
    const float w = (ImGui::GetContentRegionAvail().x - gap) / 2;
    if (pbutton(tr("Browse save..."), w, 26)) {
        static const char* const kPatterns[] = {"*.sav", "*.srm"};
        char path[512] = "";
        if (launcher_pick_file(tr("Select battery save"), kPatterns, 2, tr("Battery save (.sav)"), path, sizeof path) &&
            path[0])
            launcher_model_set_tpak_save(m, slot, path);
    }
    ImGui::SameLine(0, gap);
    if (pbutton(tr("Use default"), w, 26)) launcher_model_set_tpak_save(m, slot, "");
}

}  // namespace

void draw_tpak_dialog(LauncherModel* m, const LauncherTheme* t) {
    // Keeps the host's count within the slots the model has arrays for. A negative count becomes 0
    // and no dialog is drawn.
    const int slots = std::clamp(m->host.tpak_slots, 0, VESKAR_LAUNCHER_MAX_TPAKS);
    if (slots < 1) return;
    // A request is a slot number, with -1 meaning none. It is cleared as soon as it is taken, so
    // OpenPopup runs once per request and Done can close the dialog for good. The slot is copied
    // first because later frames still need it.
    if (g_tpak_open_req >= 0) {
        g_tpak_modal_slot = g_tpak_open_req;
        g_tpak_open_req = -1;
        ImGui::OpenPopup("Transfer Pak");
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the dialog's own centre on the centre of the viewport. The position is
    // set only when the dialog appears.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    // 440 wide from the frame it opens (not resizable, and a long file name
    // is elided, never widens it); the height follows the rows, which change
    // when a cartridge goes in or comes out while the dialog is open.
    ImGui::SetNextWindowSize(ImVec2(440, 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove;
    // The name must match the one given to OpenPopup. When this returns false EndPopup must not be
    // called; every path after it has to call it.
    if (!ImGui::BeginPopupModal("Transfer Pak", nullptr, flags)) return;
    const int slot = g_tpak_modal_slot;
    // Checked each frame, because slot indexes the model's arrays below and the host's slot count
    // is read anew each time.
    if (slot < 0 || slot >= slots) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    char heading[64];
    std::snprintf(heading, sizeof heading, tr("TRANSFER PAK  \xC2\xB7  PORT %d"), slot + 1);
    ImGui::TextColored(col(t, kHighlight), "%s", heading);
    note_item(heading, false);
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 6));
    // Read once before the buttons, so one frame keeps one layout. After Remove cartridge the save
    // rows are still drawn in this frame, and they disappear in the next.
    const bool inserted = m->settings.tpak_rom[slot][0] != '\0';
    tpak_cartridge(m, t, slot, inserted);
    ImGui::Dummy(ImVec2(0, 10));
    const float full = ImGui::GetContentRegionAvail().x;
    if (pbutton(tr(inserted ? "Change cartridge..." : "Insert cartridge..."), full, 32)) tpak_pick_rom(m, slot);
    if (inserted) {
        if (pbutton(tr("Remove cartridge"), full, 28)) launcher_model_clear_tpak(m, slot);
        tpak_save_rows(m, t, slot);
    }
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    if (pbutton(tr("Done"), full, 30)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace lui
