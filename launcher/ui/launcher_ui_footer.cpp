// The footer under the body: the view's own control at the left (skip
// checkbox, Restore Defaults) and NETPLAY and PLAY at the right, with the
// rules that decide whether PLAY can start the game and what it says when
// it cannot.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "launcher/launcher_entry.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/page_mods.h"
#include "launcher/ui/page_netplay.h"
#include "launcher/ui/launcher_ui_panels.h"
#include "launcher/ui/panel_kit.h"

namespace lui {

namespace {

constexpr float kRowH = 46, kPlayW = 210, kNetplayW = 170, kNetplayGap = 12;
constexpr float kLineToRow = 23.75f;

const char* tr(const char* s) { return launcher_i18n_text(s); }

// Gamepad East and Start as pressed this frame on any listed pad.
bool pad_focus_pressed() {
    static u32 s_prev = 0;
    u32 now = 0;
    for (int i = 0; i < g_pad_count; ++i) now |= launcher_input_gamepad_button_mask(g_pads[i].instance_id);
    const u32 keys = (1u << SDL_CONTROLLER_BUTTON_B) | (1u << SDL_CONTROLLER_BUTTON_START);
    const bool pressed = (now & ~s_prev & keys) != 0;
    s_prev = now;
    return pressed;
}

const char* disabled_reason(const LauncherModel* m, char* buf, size_t size) {
    const char* noun = m->media_noun[0] ? m->media_noun : "ROM";
    const char* media = launcher_model_rom_path(m);
    const bool disc_checked = m->profile && m->profile->disc_media;
    const char* fmt;
    if (m->host.bios_selectable && !m->bios_ok)
        return tr("Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    if (!media[0] || std::string(m->media_size_text) == "--")
        fmt = "Select a valid %s first";
    else if (disc_checked && (m->disc_check.verdict < 1 || m->disc_check.verdict > 2))
        fmt = "Select a verified %s first";
    else if (m->job_running)
        return tr("Wait for the current setup job to finish");
    else
        fmt = "Select a valid %s first";
    std::snprintf(buf, size, tr(fmt), noun);
    return buf;
}

void play_pressed(LauncherModel* m) {
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    if (!launcher_model_prepare_rom_patch(m)) {
        if (m->host.offer_rom_patch && m->settings.rom_patch_enabled) launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
        return;
    }
    if (!mod_commit_for_play(m, launcher_model_effective_rom_path(m))) return;
    m->exit_code = LAUNCHER_EXIT_PLAY;
}

// PLAY, drawn by hand; returns whether it was clicked (also when disabled).
bool play_button(const LauncherTheme* t, bool enabled, bool* focused) {
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("PLAY", ImVec2(kPlayW, kRowH));
    note_item("PLAY", enabled);
    const bool hovered = ImGui::IsItemHovered();
    *focused = ImGui::IsItemFocused();
    const ImVec2 p1(p0.x + kPlayW, p0.y + kRowH);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = metric(t, kFrameRounding);
    const float alpha = enabled ? 0.9f : 0.5f;
    const float glow = (hovered ? 0.16f : 0.1f) / 6;
    for (int i = 1; i <= 6; ++i) {
        const float g = 2.0f * i;
        dl->AddRectFilled(ImVec2(p0.x - g, p0.y - g), ImVec2(p1.x + g, p1.y + g), col32(t, kAccent, glow), r + g);
    }
    dl->AddRectFilledMultiColor(p0, p1, col32(t, kAccent, alpha), col32(t, kAccent, alpha),
                                col32(t, kAccentPressed, alpha), col32(t, kAccentPressed, alpha));
    dl->AddRect(p0, p1, col32(t, kBorder, alpha), r);
    if (*focused) {
        const float f = 2;
        dl->AddRect(ImVec2(p0.x - f, p0.y - f), ImVec2(p1.x + f, p1.y + f), col32(t, kFocus), r + f,
                    0, metric(t, kFocusWidth));
    }
    const char* label = "PLAY";
    const ImVec2 ts = ImGui::CalcTextSize(label);
    const float tri = 11, gap = 8;
    const float x = p0.x + (kPlayW - (tri + gap + ts.x)) / 2, cy = p0.y + kRowH / 2;
    const ImU32 tc = col32(t, kAccentText, alpha);
    dl->AddTriangleFilled(ImVec2(x, cy - tri / 2), ImVec2(x, cy + tri / 2), ImVec2(x + tri, cy), tc);
    dl->AddText(ImVec2(x + tri + gap, cy - ts.y / 2), tc, label);
    return clicked;
}

}  // namespace

void draw_footer(LauncherModel* m, const LauncherTheme* t) {
    const ImVec2 line = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(
        line, ImVec2(line.x + w, line.y + 1.5f), col32(t, kBorder, 0.2f), col32(t, kHighlight, 0.7f),
        col32(t, kHighlight, 0.7f), col32(t, kBorder, 0.2f));
    const float row_y = line.y + kLineToRow;
    ImGui::SetCursorScreenPos(ImVec2(line.x, row_y));
    if (m->view == LAUNCHER_VIEW_SETTINGS && launcher_model_can_restore_defaults(m)) {
        if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
    } else if (m->view == LAUNCHER_VIEW_DASHBOARD) {
        const float fh = ImGui::GetFrameHeight();
        ImGui::SetCursorScreenPos(ImVec2(line.x, row_y + (kRowH - fh) / 2));
        bool skip = m->settings.skip_launcher != 0;
        const bool clicked = ImGui::Checkbox(tr("Skip launcher on boot"), &skip);
        note_item("Skip launcher on boot");
        if (clicked) launcher_model_request_skip_toggle(m);
    }
    if (m->view == LAUNCHER_VIEW_NETPLAY) {
        draw_netplay_footer(m, t, w);
        return;
    }
    // Backspace belongs to a text field while one has the keyboard (it would
    // delete a character and then hand the next Return to PLAY); the pad's
    // focus buttons always work. The pad is read every frame: it keeps the
    // buttons' previous state.
    const bool pad_focus = pad_focus_pressed();
    const bool key_focus = !ImGui::GetIO().WantTextInput &&
                           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false);
    const bool focus_next = pad_focus || key_focus;
    const float play_x = line.x + w - kPlayW;
    const bool netplay = m->netplay_available && m->view >= 0 && m->view <= 2;
    if (netplay) {
        ImGui::SetCursorScreenPos(ImVec2(play_x - kNetplayGap - kNetplayW, row_y));
        if (focus_next) ImGui::SetKeyboardFocusHere();
        if (pbutton("NETPLAY", kNetplayW, kRowH)) np_enter_view(m);
    }
    ImGui::SetCursorScreenPos(ImVec2(play_x, row_y));
    const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
    if (focus_next && !netplay) ImGui::SetKeyboardFocusHere();
    if (m->view == LAUNCHER_VIEW_DASHBOARD) keys_refocus_here();  // PLAY, the window's default focus item
    bool focused = false;
    const bool clicked = play_button(t, enabled, &focused);
    ImGui::SetItemDefaultFocus();
    if (!enabled && ImGui::IsItemHovered()) {
        char buf[160];
        ImGui::SetTooltip("%s", disabled_reason(m, buf, sizeof buf));
    }
    if (clicked && enabled) play_pressed(m);
    // A disabled PLAY opens the wizard again, where the host offers one (the
    // wizard's own rule, so that a click never sets a flag nothing shows).
    if (clicked && !enabled && launcher_model_offers_setup_wizard(m)) m->wizard_open = 1;
}

}  // namespace lui
