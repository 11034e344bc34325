// The dialogs drawn after the body: the confirmation prompts, and the
// built-in file browser when it runs in a window of its own. Each prompt
// opens while its model flag is set and closes once the model cleared it.
#include <cstdio>

#include "launcher/launcher_entry.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/launcher_ui_panels.h"
#include "launcher/ui/panel_kit.h"

namespace lui {

namespace {

// Draws the launcher's modal prompts straight from model flags, so nothing here remembers whether
// a dialog is up. begin_prompt brings an ImGui popup in line with its flag and tells the caller
// whether to draw contents; the caller lays out its text and turns button presses into
// launcher_model calls. A popup goes away once begin_prompt finds its flag cleared. draw_dialogs
// runs the prompts in a fixed order inside whatever ImGui window is current, since popup ids are
// made from that window's id stack.
const char* tr(const char* s) { return launcher_i18n_text(s); }

// Wrap width of the skip-launcher and restore-defaults texts, the one
// "BIOS not ready to Play" uses.
constexpr float kPlainPromptWrap = 440;

// Opens the popup while flag is set and begins it; false when it is not
// showing. The caller ends it with ImGui::EndPopup when true.
bool begin_prompt(const char* name, bool flag, ImGuiWindowFlags extra = 0) {
    // A popup that was closed while its flag is still set is opened again here on the next frame,
    // so it takes a cleared flag to dismiss a prompt for good.
    if (flag && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5, 0.5 puts the window's own centre on the viewport's: a 1280 by 720 viewport
    // at the origin gives 640, 360 whatever size the text needs.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    // No EndPopup on this path, as ImGui wants one only after a begin that returned true.
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | extra)) return false;
    // The flag was cleared while the popup is still up. CloseCurrentPopup works between begin and
    // end, so the popup is begun once more, closed and ended here; the caller gets false and must
    // not end it again.
    if (!flag) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

void wrapped(const char* text, float width) {
    // The wrap position is an x coordinate in the window, not a width, so the cursor's x is added:
    // a cursor at 8 and a width of 440 break lines at 448.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(tr(text));
    ImGui::PopTextWrapPos();
}

void colored_wrapped(const LauncherTheme* t, Color c, const char* text, float width) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(t, c));
    wrapped(text, width);
    ImGui::PopStyleColor();
}

// "Generate & rebuild…" of the two BIOS prompts.
bool generate_button(const LauncherModel* m) {
    ImGui::Dummy(ImVec2(0, 12));
    const bool callbacks = m->host.prepare_generate || m->host.prepare_disc;
    // Either host callback is enough, but a disc must be selected as well. The path is tested by
    // its first character, so the model has to return a string and not null.
    const bool enabled = launcher_model_rom_path(m)[0] && callbacks;
    const bool pressed = pbutton(tr("Generate & rebuild\xE2\x80\xA6"), 0, 32, enabled);
    // A disabled item does not count as hovered without AllowWhenDisabled. Missing callbacks are
    // named before a missing disc: with neither in place the tooltip says that Generate is
    // unavailable.
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tr(callbacks ? "Select a disc image first"
                                             : "Generate is unavailable (project/SDK not found).\nLaunch from "
                                               "Brinmoor, or run the game from its source tree (src/current)."));
    return pressed;
}

// Status block shared by the BIOS prompts: an empty path is shown as OpenBIOS, and an empty
// message takes up no room. Neither may be null, since their first characters are read.
void bios_lines(const LauncherTheme* t, const char* label, const char* path, const char* message, float width) {
    ImGui::Dummy(ImVec2(0, 8));
    char line[640];
    // snprintf cuts a label and path that exceed 639 bytes together and still terminates the line.
    std::snprintf(line, sizeof line, "%s %s", tr(label), path[0] ? path : "OpenBIOS");
    colored_wrapped(t, kTextDim, line, width);
    if (message[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        colored_wrapped(t, kWarn, message, width);
    }
}

}  // namespace

// Has external linkage, unlike the other prompts, so it can be drawn from outside this file too.
// The path it shows is the pending one, not the one in settings.
void draw_switch_bios_prompt(LauncherModel* m, const LauncherTheme* t) {
    if (!begin_prompt("Switch BIOS?", m->bios_confirm_open)) return;
    wrapped("This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C "
            "and rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this "
            "\xE2\x80\x94 use Use OpenBIOS instead.",
            420);
    bios_lines(t, "Selected:", m->bios_pending_path, m->bios_message, 420);
    if (generate_button(m)) launcher_model_bios_confirm_accept(m);
    ImGui::SameLine();
    if (pbutton(tr("Use OpenBIOS"), 130, 32)) {
        // The pending choice is cancelled before the new request is made; the other way round, the
        // cancel would come on top of the request.
        launcher_model_bios_confirm_cancel(m);
        launcher_model_request_bios_path(m, "");
    }
    ImGui::SameLine();
    if (pbutton(tr("Cancel"), 100, 32)) launcher_model_bios_confirm_cancel(m);
    ImGui::EndPopup();
}

namespace {

// Works on the path already stored in settings, and its OpenBIOS button needs one model call where
// the switch prompt makes two.
void bios_not_ready(LauncherModel* m, const LauncherTheme* t) {
    if (!begin_prompt("BIOS not ready to Play", m->bios_play_prompt_open)) return;
    wrapped("The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
            "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.",
            440);
    bios_lines(t, "Current selection:", m->settings.bios_path, m->bios_message, 440);
    if (generate_button(m)) launcher_model_bios_play_generate(m);
    ImGui::SameLine();
    if (pbutton(tr("Use OpenBIOS"), 130, 32)) launcher_model_bios_play_use_openbios(m);
    ImGui::SameLine();
    if (pbutton(tr("Cancel"), 100, 32)) launcher_model_bios_play_cancel(m);
    ImGui::EndPopup();
}

// No job is started in this function: accepting hands over to the model, and the prompt stays up
// until pgo_confirm_open is cleared.
void optimize_fmv(LauncherModel* m, const LauncherTheme* t) {
    if (!begin_prompt("Optimize FMV Playback?", m->pgo_confirm_open)) return;
    wrapped("This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
            "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing "
            "generated C is reused; the setup wizard is not run.",
            460);
    colored_wrapped(t, kWarn,
                    "Expect several minutes. Keep this launcher open until training finishes, then the optimized "
                    "binary relaunches.",
                    460);
    colored_wrapped(t, kTextDim, "Each peer may run this independently for rollback netplay. Digests must still match.",
                    460);
    if (pbutton(tr("Start training"), 160, 32)) launcher_model_pgo_confirm_accept(m);
    ImGui::SameLine();
    if (pbutton(tr("Cancel"), 100, 32)) launcher_model_pgo_confirm_cancel(m);
    ImGui::EndPopup();
}

// Laid out like optimize_fmv, but with a flag and a pair of model calls of its own, so the two
// prompts open and close independently.
void fmv_timing(LauncherModel* m, const LauncherTheme* t) {
    if (!begin_prompt("Apply FMV Timing Opt?", m->fmv_timing_confirm_open)) return;
    wrapped("This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It "
            "does not disable load-delay and does not run PGO training.",
            460);
    colored_wrapped(t, kWarn,
                    "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
                    460);
    colored_wrapped(t, kTextDim, "Both peers need the same load_charge_batch setting for matching rollback digests.",
                    460);
    if (pbutton(tr("Generate & rebuild"), 180, 32)) launcher_model_fmv_timing_confirm_accept(m);
    ImGui::SameLine();
    if (pbutton(tr("Cancel"), 100, 32)) launcher_model_fmv_timing_confirm_cancel(m);
    ImGui::EndPopup();
}

// The text after ## belongs to the popup's id but is not shown. Since the name depends on the
// kind, a picker for another kind is a different popup to ImGui. Kinds other than BIOS and
// toolchain get the game file title.
const char* picker_popup_name(int kind) {
    if (kind == kPickBios) return "Select BIOS file##builtin";
    if (kind == kPickToolchain) return "Select toolchain zip##builtin";
    return "Select game file##builtin";
}

void picker_dialog(LauncherModel* m, const LauncherTheme* t) {
    // An embedded picker counts as not showing, so a browser that becomes embedded while this
    // popup is up has the popup closed by begin_prompt.
    const bool showing = g_rom_picker.open && !g_rom_picker.embedded;
    const char* name = picker_popup_name(g_rom_picker.kind);
    // Has to precede begin_prompt, as it applies to the next window begun. The width of 720 holds
    // in spite of auto-resize, while a height of 0 leaves the height to the contents.
    ImGui::SetNextWindowSize(ImVec2(720, 0));
    if (!begin_prompt(name, showing, ImGuiWindowFlags_NoMove)) return;
    draw_builtin_rom_picker_contents(m, t, true);
    ImGui::EndPopup();
}

// The prompt names the setting that brings the launcher back as this
// program stores it.
void skip_launcher(LauncherModel* m) {
    if (!begin_prompt("Skip the launcher on boot?", m->skip_confirm_open)) return;
    wrapped("The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
            "\"skip_launcher = false\" under [launcher] in settings.toml to bring it back.",
            kPlainPromptWrap);
    if (pbutton(tr("Cancel"), 120, 0)) {
        // The model is told first, then the popup is closed without waiting for begin_prompt to
        // see the cleared flag. Closing alone would not do: with skip_confirm_open still set, the
        // prompt would reopen on the next frame.
        launcher_model_skip_cancel(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (pbutton(tr("Skip on Boot"), 140, 0)) {
        launcher_model_skip_confirm(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Follows the button pattern of skip_launcher: the model call settles the flag, and the explicit
// close takes the popup down in the same frame.
void restore_defaults(LauncherModel* m) {
    if (!begin_prompt("Restore default settings?", m->restore_defaults_open)) return;
    wrapped("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states "
            "are not changed.",
            kPlainPromptWrap);
    if (pbutton(tr("Cancel"), 120, 0)) {
        launcher_model_cancel_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (pbutton(tr("Restore Defaults"), 150, 0)) {
        launcher_model_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

void draw_dialogs(LauncherModel* m, const LauncherTheme* t) {
    // Left out when wizard_hosts_dialogs returns true. The calls after it need no test here,
    // because each prompt returns early while its flag is clear.
    if (!wizard_hosts_dialogs(m)) draw_switch_bios_prompt(m, t);
    bios_not_ready(m, t);
    optimize_fmv(m, t);
    fmv_timing(m, t);
    picker_dialog(m, t);
    skip_launcher(m);
    restore_defaults(m);
}

}  // namespace lui
