// The first-run setup wizard: a modal on top of the screens until the user
// has a usable BIOS and disc (and, where the build generates its own code,
// a toolchain). It keeps no state of its own: it reads the model and calls
// its operations; long jobs run on the model's job thread, and while one
// runs the progress modal stands in for the wizard.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_file_picker.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/panel_kit.h"
#include "runtime/disc/disc_path.h"

namespace lui {

// Draws the setup steps afresh each frame from LauncherModel and writes the user's choices back to
// it. Control enters at draw_setup_wizard, which closes popups that no longer apply, then shows
// either the progress modal or one wizard window holding the embedded file picker, the build-tools
// step or the media step. The media step stacks a heading, the BIOS, disc and generation sections
// and the closing buttons, all taking their wording from the WizardFamily that wizard_family
// derives from the system name. A step that starts a job closes the wizard popup, so that the
// progress modal can take its place in the same frame. With g_wizard_auto_finish set, the media
// step finishes setup without a Continue button.
bool g_wizard_auto_finish = false;

namespace {

// Serves as both window title and ImGui popup ID, so opening, drawing, testing and closing must
// all pass this same string.
const char* kPopup = "First-run setup";
const char* kToolchainRepoUrl = "https://github.com/veskar-project/toolchain-packs";
const char* kToolchainReleasesUrl = "https://github.com/veskar-project/toolchain-packs/releases";
const char* kDiscDumpToolUrl = "https://www.redump.org/";
// The pickers receive the length of these pattern arrays as a literal (5 here, then 2, 1, 3 and
// 7), so adding or removing a pattern means changing the number at the call too.
const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car"};
const char* const kBiosPatterns[] = {"*.bin", "*.rom"};
const char* const kZipPatterns[] = {"*.zip"};
const char* const kPrepPsxPatterns[] = {"*.cue", "*.bin", "*.car"};
const char* const kPrepOtherPatterns[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
// The first eight hex digits of the SHA-1 of the Game Boy Advance BIOS dump
// (gba_bios.bin) that a host of that console expects; such a host's build
// would set it, this one names the console's well-known digest.
const char* const kGbaBiosSha1Prefix = "300c20df";

// Labels go through here whole, including any "##" suffix. ImGui hides that suffix but hashes the
// full string into the widget's ID, so a translation should keep it.
const char* tr(const char* s) { return launcher_i18n_text(s); }
const char* noun(const LauncherModel* m) { return m->media_noun[0] ? m->media_noun : "ROM"; }
const char* game_title(const LauncherModel* m) { return m->title[0] ? m->title : "this game"; }
// A null profile counts as a system without disc verdicts; media_ok then accepts an image on its
// path and size alone, and no verdict block is drawn.
bool checks_verdicts(const LauncherModel* m) { return m->profile && m->profile->disc_media == 1; }
bool generation_available(const LauncherModel* m) { return m->host.prepare_generate || m->host.prepare_disc; }

// Whether a cue sheet beside the track image owns it. Start-up records the
// data track's .bin for a one-file sheet, and the disc layer finds that
// sheet again when it mounts, so only a track image without one needs the
// warning. The answer is kept for the path, which the wizard draws each
// frame.
bool track_has_owning_cue(const char* path) {
    // A cache of one entry: asking for a different path replaces it, and asking again for the same
    // path costs only a string comparison. The statics have no lock, so calls belong on the
    // drawing thread.
    static std::string s_path;
    static bool s_owned = false;
    if (s_path != path) {
        s_path = path;
        s_owned = !QuorvaneV4::find_owning_cue(path).empty();
    }
    return s_owned;
}
// Changes the wording and adds the Skip button in toolchain_step; it doesn't choose the step,
// which depends on toolchain_done. Skipping turns the offer off until Back in the media step
// clears the skip flag.
bool update_offer(const LauncherModel* m) {
    return m->toolchain_ready && m->toolchain_update_available && !m->toolchain_update_skipped;
}

// Uses TextUnformatted because the text may hold a path or a translation, where a "%" must not be
// read as a format directive.
void text_in(const LauncherTheme* t, Color c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(t, c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// A wrap position of 0 makes ImGui wrap at the right edge of the window's content, so the text
// follows the wizard's width, whether 640 or 720.
void wrapped_in(const LauncherTheme* t, Color c, const char* text) {
    ImGui::PushTextWrapPos(0.0f);
    text_in(t, c, text);
    ImGui::PopTextWrapPos();
}

// Must directly follow the widget it explains, since the hover test looks at the last item
// submitted. Disabled items normally report no hover, hence the flag. Null text shows nothing, so
// callers can pass on a missing reason unchecked.
void disabled_tip(const char* text) {
    if (text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Both messages can show at once, status first. The two steps share these model fields, which is
// why Back clears them before the other step is drawn.
void results(const LauncherModel* m, const LauncherTheme* t) {
    if (m->status_text[0]) wrapped_in(t, kOk, m->status_text);
    if (m->error_text[0]) wrapped_in(t, kWarn, m->error_text);
}

// The OK / Needed mark, then a path elided to width or the empty text.
void status_row(const LauncherTheme* t, bool ok, const char* path, float width, const char* empty_text) {
    text_in(t, ok ? kOk : kWarn, tr(ok ? "OK" : "Needed"));
    ImGui::SameLine();
    if (path && path[0]) {
        const std::string shown = elide_left(path, width);
        text_in(t, kText, shown.c_str());
    } else {
        text_in(t, kTextDim, tr(empty_text));
    }
    ImGui::SameLine();
}

// Searches for the dot only after the last slash, so a dot in a folder name isn't taken for an
// extension: "/games.v2/track" gives "", "/games/a.b.bin" gives ".bin". The result points into
// path, or to a literal when there is no dot, so it is valid only as long as path is.
const char* file_extension(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* dot = std::strrchr(slash ? slash : path, '.');
    return dot ? dot : "";
}

// The loop stops at the end of the shorter string, and the last comparison is true only if both
// ended together: ".BIN" equals ".bin", while ".bi" against ".bin" compares the terminator with
// 'n' and fails. The unsigned casts matter because tolower is undefined for negative char values.
bool ci_equal(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// ---- Build-tools step --------------------------------------------------------

void toolchain_step(LauncherModel* m, const LauncherTheme* t) {
    const bool update = update_offer(m);
    char buf[512];
    text_in(t, kAccent, tr(update ? "Toolchain update" : "Build tools"));
    // Both formats take exactly one string, the game title, and translations of them must do the
    // same. Longer text is cut at the buffer's size.
    std::snprintf(buf, sizeof buf,
                  tr(update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your "
                              "current install for this session, or install from an offline zip."
                            : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                              "(cmake-clang-v1), or provide a matching zip for offline setup."),
                  game_title(m));
    wrapped_in(t, kTextDim, buf);
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::TextUnformatted(tr("1. Portable toolchain"));
    wrapped_in(t, kTextDim,
               tr("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles "
                  "(no per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a "
                  "release asset from the repo below)."));
    // During an update the line appears even if both version strings are empty, with a dash
    // standing in for each one.
    if (update || m->toolchain_version[0] || m->toolchain_detail[0]) {
        const char* none = "\xE2\x80\x94";
        std::snprintf(buf, sizeof buf, tr("Installed: %s   Latest: %s"),
                      m->toolchain_version[0] ? m->toolchain_version : none,
                      m->toolchain_detail[0] ? m->toolchain_detail : none);
        text_in(t, update ? kWarn : kOk, buf);
    }
    text_in(t, kTextDim, tr("Source / manual download:"));
    ImGui::SameLine();
    setup_url_link("toolchain-packs repository", kToolchainRepoUrl);
    // The model keeps this flag as an int and ImGui edits a bool, so a local copy is drawn and
    // written back only when the box is clicked.
    bool download = m->toolchain_use_download != 0;
    if (ImGui::Checkbox(tr(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
                        &download)) {
        m->toolchain_use_download = download ? 1 : 0;
        // Going back to the download drops an earlier error, which would otherwise stay on show
        // under a choice it may no longer concern.
        if (download) m->error_text[0] = '\0';
    }
    if (!download) {
        ImGui::TextUnformatted(tr("Toolchain zip"));
        wrapped_in(t, kTextDim, tr("Select a cmake-clang-v1-*.zip downloaded from the toolchain packs' releases."));
        setup_url_link("toolchain-packs releases", kToolchainReleasesUrl);
        status_row(t, m->toolchain_zip_path[0] != 0, m->toolchain_zip_path, 320, "(none selected)");
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        if (ImGui::Button(tr("Browse zip\xE2\x80\xA6##tc"), ImVec2(128, 32)))
            request_file_picker(m, kPickToolchain, "Select cmake-clang-v1 toolchain zip", kZipPatterns, 1,
                                "Toolchain zip archives", true);
        ImGui::PopStyleVar();
    }
    results(m, t);
    ImGui::Dummy(ImVec2(0, 14));
    const bool can = launcher_model_can_advance_toolchain(m) != 0;
    if (button(tr(update ? "Update##tc_next" : "Next##tc_next"), 140, 34, can)) {
        launcher_model_start_ensure_toolchain(m);
        // Closes the wizard only if a job really began. Otherwise it stays open, and results can
        // show whatever message the model holds.
        if (m->job_running) ImGui::CloseCurrentPopup();
    }
    // Has to come before the next button, or the tooltip would attach to that one.
    if (!can) disabled_tip(tr("Enable automatic download or select a toolchain zip"));
    if (update) {
        ImGui::SameLine();
        if (button(tr("Skip for now##tc_skip"), 140, 34)) launcher_model_skip_toolchain_update(m);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Keep the installed toolchain for this session."));
    }
    ImGui::SameLine();
    // Only records the exit code; the rest of the frame is still drawn and the popup's Begin/End
    // pairs stay balanced.
    if (button(tr("Quit"), 100, 34)) m->exit_code = LAUNCHER_EXIT_QUIT;
}

// ---- Media step --------------------------------------------------------------

void media_heading(const LauncherModel* m, const LauncherTheme* t, WizardFamily fam) {
    const bool confirm = launcher_model_setup_media_confirm_only(m) != 0;
    const bool selectable = m->host.bios_selectable != 0;
    // When media is only being confirmed, the model's regeneration check decides; otherwise the
    // plain bios_needs_rebuild flag does. A required rebuild is tested first below, so its heading
    // wins over the confirm text.
    const bool regen = confirm ? launcher_model_setup_needs_bios_regen(m) != 0 : m->bios_needs_rebuild != 0;
    char buf[768];
    const char* heading;
    if (regen) {
        heading = "Rebuild required for this BIOS";
        std::snprintf(buf, sizeof buf,
                      tr("%s was built against a different BIOS. Keep your selection below and choose Generate & "
                         "rebuild to compile this one in (you need a disc image for that), or switch back to "
                         "OpenBIOS to play now."),
                      game_title(m));
    } else if (confirm) {
        heading = selectable ? "Confirm BIOS and disc" : "Confirm disc";
        if (selectable && fam == kFamilyPlayStation)
            std::snprintf(buf, sizeof buf,
                          tr("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                             "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
                             "picks were cleared from settings."),
                          game_title(m));
        else if (selectable)
            std::snprintf(buf, sizeof buf,
                          tr("This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                             "previous picks were cleared from settings."),
                          noun(m));
        else
            std::snprintf(buf, sizeof buf,
                          tr("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous "
                             "pick was cleared from settings."),
                          noun(m));
    } else {
        heading = "Setup required";
        // Each fmt takes the game title and then the media noun, in that order, because a single
        // snprintf serves them all. The default also covers PlayStation and Game Boy Advance
        // builds without a selectable BIOS. With title and noun both empty, the default begins
        // "this game needs a playable ROM".
        const char* fmt = "%s needs a playable %s before you can launch. Pick your file below (you must legally own "
                          "this dump).";
        if (selectable && fam == kFamilyPlayStation)
            fmt = "%s needs a %s to launch. You must legally own the dumps.";
        else if (selectable && fam == kFamilyGba)
            fmt = "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below "
                  "(you must legally own these dumps).";
        else if (fam == kFamilySnes)
            fmt = "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                  "legally own this dump).";
        else if (selectable && fam == kFamilyGeneric)
            fmt = "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally "
                  "own these dumps).";
        std::snprintf(buf, sizeof buf, tr(fmt), game_title(m), noun(m));
    }
    text_in(t, kAccent, tr(heading));
    wrapped_in(t, kTextDim, buf);
}

// Drawn only when the host lets the user choose a BIOS, and always as step 1. The disc and
// generation sections test the same host flag to number themselves 2 and 3, or 1 and 2 without
// this section.
void bios_section(LauncherModel* m, const LauncherTheme* t, WizardFamily fam) {
    ImGui::Dummy(ImVec2(0, 10));
    const bool psx = fam == kFamilyPlayStation, gba = fam == kFamilyGba;
    ImGui::TextUnformatted(tr(psx ? "1. PlayStation BIOS (optional)" : gba ? "1. GBA BIOS (required)" : "1. BIOS"));
    char note[256];
    if (gba)
        std::snprintf(note, sizeof note,
                      tr("Select your own 16 KB gba_bios.bin dump taken from a Game Boy Advance (its SHA-1 begins "
                         "%s). Setup packages do not ship a redistributable GBA BIOS."),
                      kGbaBiosSha1Prefix);
    else
        std::snprintf(note, sizeof note, "%s",
                      tr(psx ? "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly "
                               "512 KB)."
                             : "Browse for a BIOS image required by this console."));
    wrapped_in(t, kTextDim, note);
    note_item(note, false);
    const char* path = m->settings.bios_path;
    status_row(t, m->bios_ok != 0, path, 300, psx ? "OpenBIOS" : "(none selected)");
    if (button(tr("Browse BIOS##setup"), 120, 32))
        request_file_picker(m, kPickBios,
                            psx   ? "Select PlayStation BIOS (SCPH1001.BIN)"
                            : gba ? "Select GBA BIOS (gba_bios.bin)"
                                  : "Select BIOS file",
                            kBiosPatterns, 2, "BIOS image (.bin .rom)", true);
    if (psx) {
        ImGui::SameLine();
        // With no path set the button stays visible but disabled, and the tooltip explains that
        // nothing needs switching; this is why the hover test allows disabled items.
        const bool set = path[0] != 0;
        if (button(tr("Use OpenBIOS##setup"), 128, 32, set)) launcher_model_request_bios_path(m, "");
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", tr(set ? "Switch to bundled OpenBIOS (no rebuild)."
                                           : "OpenBIOS is already selected."));
    }
    if (m->bios_message[0]) wrapped_in(t, m->bios_warn || m->bios_needs_rebuild ? kWarn : kTextDim, m->bios_message);
    ImGui::Dummy(ImVec2(0, 12));
}

// Decides only the OK / Needed mark of the disc row; whether Continue is enabled is the model's
// own answer. A size text of "--" counts as no usable image even with a path set. On systems with
// verdicts, only 1 and 2 pass.
bool media_ok(const LauncherModel* m) {
    if (launcher_model_rom_path(m)[0] == 0 || !m->has_media || std::strcmp(m->media_size_text, "--") == 0)
        return false;
    if (!checks_verdicts(m)) return true;
    return m->disc_check.verdict == 1 || m->disc_check.verdict == 2;
}

void disc_section(LauncherModel* m, const LauncherTheme* t, WizardFamily fam) {
    const char* step = m->host.bios_selectable ? "2" : "1";
    char buf[256];
    const int discs = launcher_model_disc_count(m);
    // From two discs on, the disc frame replaces the rest of this section: the single path row,
    // the verdict block and the track image warning below are then not drawn.
    if (discs >= 2) {
        std::snprintf(buf, sizeof buf, tr("%s. Disc images (%d)"), step, discs);
        ImGui::TextUnformatted(buf);
        draw_setup_disc_frame(m, t, kDiscPatterns, 5, "Select %s (.cue/.bin/.car)",
                              "Disc image (.cue .bin .img .iso .car)");
        return;
    }
    std::snprintf(buf, sizeof buf, tr("%s. %s image"), step, noun(m));
    ImGui::TextUnformatted(buf);
    if (fam == kFamilyPlayStation) {
        wrapped_in(t, kTextDim,
                   tr("This game needs a .cue + .bin dump of its disc, or the image of an official re-release "
                      "(.car). The number of tracks matters: multitrack discs are usually Redump-format dumps. You "
                      "can make your own dump from the original disc with a disc-dumping tool. A single-track .bin "
                      "or .iso cannot be converted to multitrack."));
        setup_url_link("Redump (disc dumping guide)", kDiscDumpToolUrl);
    } else {
        wrapped_in(t, kTextDim,
                   tr(fam == kFamilyGba    ? "Select your verified Game Boy Advance ROM (.gba)."
                      : fam == kFamilySnes ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                           : "Select your game ROM file."));
    }
    const char* path = launcher_model_rom_path(m);
    status_row(t, media_ok(m), path, 360, "(none selected)");
    std::snprintf(buf, sizeof buf, tr("Browse %s##setup"), noun(m));
    if (button(buf, 128, 32)) {
        char title[96];
        std::snprintf(title, sizeof title, fam == kFamilyPlayStation ? "Select %s (.cue/.bin/.car)" : "Select %s",
                      noun(m));
        const LauncherSystemProfile* p = m->profile;
        // Without a profile the picker gets null patterns with a count of 0 and a null
        // description, so the pointer and its count stay in agreement.
        request_file_picker(m, kPickGame, title, p ? p->file_patterns : nullptr, p ? p->file_pattern_count : 0,
                            p ? p->file_description : nullptr, true);
    }
    if (checks_verdicts(m)) draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x);
    const char* ext = file_extension(path);
    // The cheap tests come first, so the cue search runs only for a non-empty .bin or .img path on
    // PlayStation. "GAME.BIN" with no owning sheet gets the warning; "game.cue", "game.iso" and
    // "game.car" never reach the search.
    if (fam == kFamilyPlayStation && path[0] && (ci_equal(ext, ".bin") || ci_equal(ext, ".img")) &&
        !track_has_owning_cue(path)) {
        std::snprintf(buf, sizeof buf,
                      tr("You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                         "discs are handled correctly."),
                      ext);
        wrapped_in(t, kWarn, buf);
        note_item(buf, false);
    }
}

// Returns true when a job started (the wizard then gives way at once).
bool generation_section(LauncherModel* m, const LauncherTheme* t, WizardFamily fam) {
    ImGui::Dummy(ImVec2(0, 12));
    const VeskarLauncherCConfig& h = m->host;
    const bool psx = fam == kFamilyPlayStation;
    const char* step = h.bios_selectable ? "3" : "2";
    char buf[256];
    if (h.generate_step_title && h.generate_step_title[0])
        std::snprintf(buf, sizeof buf, "%s. %s", step, tr(h.generate_step_title));
    else
        std::snprintf(buf, sizeof buf, "%s. %s", step, tr(psx ? "Generate from disc" : "Convert raw dump (optional)"));
    ImGui::TextUnformatted(buf);
    wrapped_in(t, kTextDim,
               h.setup_action_help && h.setup_action_help[0] ? tr(h.setup_action_help)
               : psx ? tr("Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the "
                          "local SDK, then verifies digests against the game identity. Always point Generate at the "
                          ".cue when one exists.")
                     : tr("If your disc image is a raw dump that this game cannot boot directly, convert it here. "
                          "Output is written next to the game."));
    // The first match wins: the host's label, then the rebuild wording if the host both chains a
    // rebuild and supplies the hook, then the family's wording. A PlayStation host with a chained
    // rebuild thus shows "Generate & rebuild", not "Prepare disc".
    const char* label = h.setup_action_label && h.setup_action_label[0] ? h.setup_action_label
                        : h.chain_rebuild && h.rebuild                  ? "Generate & rebuild\xE2\x80\xA6"
                        : psx                                           ? "Prepare disc\xE2\x80\xA6"
                                                                        : "Convert raw dump\xE2\x80\xA6";
    if (!h.setup_uses_selected_disc) {
        if (button(tr(label), 240, 32)) {
            // The dialog's answer is used right after the call, so this frame waits for it. A
            // cancelled dialog leaves chosen empty, and no job is started.
            char chosen[1024] = "";
            const bool picked =
                psx ? launcher_pick_file("Select disc (.cue/.bin/.car)", kPrepPsxPatterns, 3,
                                         "PlayStation disc (.cue/.bin/.car)", chosen, sizeof chosen)
                    : launcher_pick_file("Select raw disc dump to convert", kPrepOtherPatterns, 7, "Disc dump", chosen,
                                         sizeof chosen);
            if (picked && chosen[0]) launcher_model_start_prepare_disc(m, chosen);
        }
    } else {
        // Looser than media_ok on purpose of use: the verdict isn't consulted, so an image whose
        // verdict is neither 1 nor 2 can still be given to the preparation job.
        const bool readable =
            m->has_media && launcher_model_rom_path(m)[0] && std::strcmp(m->media_size_text, "--") != 0;
        if (button(tr(label), 240, 32, readable))
            launcher_model_start_prepare_disc(m, launcher_model_rom_path(m));
        if (!readable) {
            std::snprintf(buf, sizeof buf, tr("Select a verified %s first"), noun(m));
            disabled_tip(buf);
        }
    }
    // Asks the model instead of remembering the click, so a press that left no job running keeps
    // the wizard open.
    return m->job_running != 0;
}

// Why "Continue" cannot act yet; null when it can.
const char* finish_blocker(const LauncherModel* m, char* buf, size_t size) {
    const char* path = launcher_model_rom_path(m);
    if (!m->has_media || !path[0]) {
        std::snprintf(buf, size, tr("Select a %s first"), noun(m));
        return buf;
    }
    if (m->job_running) return tr("Wait for the current job to finish");
    if (m->host.bios_selectable && m->bios_needs_rebuild)
        return tr("Generate & rebuild with this BIOS first, or switch to OpenBIOS");
    if (m->host.bios_selectable && !m->bios_ok) return tr("BIOS check required");
    if (m->netplay_available && checks_verdicts(m) && !m->disc_check.netplay_ok)
        return tr("Disc mount / track layout not accepted");
    return nullptr;
}

// Draws one row: Back on hosts with a build-tools step, then the rebuild pair, the automatic
// finish or the Continue button, and last Quit. The branches that draw a button end with SameLine
// to keep Quit on the row.
void finish_buttons(LauncherModel* m, bool confirm, bool regen_here) {
    if (m->host.codegen_host) {
        if (button(tr("Back"), 100, 34)) {
            // Clearing toolchain_done is what brings toolchain_step back on the next frame.
            // Clearing the skip flag as well lets a skipped update be offered again there.
            m->toolchain_done = 0;
            m->toolchain_update_skipped = 0;
            m->status_text[0] = m->error_text[0] = '\0';
        }
        ImGui::SameLine();
    }
    if (regen_here) {
        // A null blocker means the rebuild can start; otherwise its text both disables the button
        // and becomes the tooltip.
        const char* blocker = launcher_model_setup_bios_regen_blocker(m);
        if (button(tr("Generate & rebuild"), 220, 34, blocker == nullptr)) launcher_model_setup_start_bios_regen(m);
        disabled_tip(blocker ? tr(blocker) : nullptr);
        ImGui::SameLine();
        if (button(tr("Use OpenBIOS"), 130, 34)) launcher_model_request_bios_path(m, "");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Play now with the bundled OpenBIOS (no rebuild)."));
        ImGui::SameLine();
    } else if (g_wizard_auto_finish) {
        // Runs on every frame until the model accepts the setup. A relaunch already recorded in
        // exit_code holds it back, so setup isn't finished while that restart is pending.
        if (launcher_model_can_finish_setup(m) && m->exit_code != LAUNCHER_EXIT_RELAUNCH) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
    } else {
        const char* label = confirm ? (m->host.bios_selectable ? "Confirm BIOS and disc" : "Confirm disc")
                                    : "Continue to launcher";
        const bool can = launcher_model_can_finish_setup(m) != 0;
        if (button(tr(label), 220, 34, can)) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
        if (!can) {
            char buf[128];
            disabled_tip(finish_blocker(m, buf, sizeof buf));
        }
        ImGui::SameLine();
    }
    if (button(tr("Quit"), 100, 34)) m->exit_code = LAUNCHER_EXIT_QUIT;
}

// Returns true when a job started in this frame.
bool media_step(LauncherModel* m, const LauncherTheme* t) {
    const WizardFamily fam = wizard_family(m->system_name);
    const bool confirm = launcher_model_setup_media_confirm_only(m) != 0;
    media_heading(m, t, fam);
    if (m->host.bios_selectable) bios_section(m, t, fam);
    disc_section(m, t, fam);
    // Confirm-only setup hides the generation section even if the host has a prepare hook.
    const bool generation = !confirm && generation_available(m);
    // Returning here skips the results and closing buttons for this frame: the popup is already
    // closed, and the caller draws the progress modal once the window has ended.
    if (generation && generation_section(m, t, fam)) {
        ImGui::CloseCurrentPopup();
        return true;
    }
    results(m, t);
    ImGui::Dummy(ImVec2(0, 14));
    const bool needs_regen = launcher_model_setup_needs_bios_regen(m) != 0;
    // The rebuild buttons replace Continue only if the generation section isn't on show, since
    // that section has its own button. With a rebuild needed, confirm gives true; no confirm but a
    // visible generation section gives false, and Continue is drawn.
    finish_buttons(m, confirm, needs_regen && (confirm || !generation));
    return false;
}

// CloseCurrentPopup acts on the popup being drawn, so the popup is begun once just to be closed.
// EndPopup may be called only when Begin returned true. ImGui resolves the name against the
// current ID stack, so call this at the level where the popup was opened.
void close_popup_if_open(const char* name) {
    if (!ImGui::IsPopupOpen(name)) return;
    if (ImGui::BeginPopupModal(name)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

}  // namespace

// Upper-cases the name and looks for known words anywhere in it, so "Super Nintendo" and "snes"
// both give kFamilySnes. The tests run in order and the first hit wins. A null, empty or unknown
// name gives kFamilyGeneric.
WizardFamily wizard_family(const char* system_name) {
    std::string s = system_name ? system_name : "";
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto has = [&](const char* w) { return s.find(w) != std::string::npos; };
    if (has("PLAYSTATION") || has("PSX") || has("PS1")) return kFamilyPlayStation;
    if (has("GAME BOY ADVANCE") || has("GBA")) return kFamilyGba;
    if (has("SUPER NINTENDO") || has("SNES")) return kFamilySnes;
    return kFamilyGeneric;
}

// A running job keeps this true even after wizard_open is cleared, so the progress modal stays up
// until the job ends.
bool wizard_visible(const LauncherModel* m) {
    return launcher_model_offers_setup_wizard(m) && (m->wizard_open || m->job_running);
}

// True only while the wizard window itself is up. With the wizard open and a job running,
// wizard_visible is true but this is false, because the progress modal has taken over.
bool wizard_hosts_dialogs(const LauncherModel* m) {
    return wizard_visible(m) && !m->job_running && m->wizard_open;
}

void draw_setup_wizard(LauncherModel* m, const LauncherTheme* t) {
    const bool visible = wizard_visible(m);
    // A popup nobody draws any more still holds the modal place: close it.
    if (!(visible && m->job_running)) close_popup_if_open("Setup progress");
    const bool wizard = wizard_hosts_dialogs(m);
    if (!wizard) close_popup_if_open(kPopup);
    if (visible && m->job_running) {
        draw_setup_progress_modal(m, t);
        return;
    }
    if (!wizard) return;
    // Opened only if not open yet, because ImGui expects OpenPopup once and not on each frame.
    if (!ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const bool picker = g_rom_picker.open && g_rom_picker.embedded;
    // Adding the viewport's own position matters when it doesn't start at zero: a 1280x720
    // viewport at (100, 50) gives (740, 410), and the 0.5 pivot puts the window's middle there.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(picker ? 720.0f : 640.0f, 0));
    // Caps the fitted height at 92% of the viewport, about 662 of 720 pixels; longer content
    // scrolls inside the window.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(vp->Size.x, vp->Size.y * 0.92f));
    // Width fixed, height fitted to the content (a 0 size on an axis).
    if (ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_NoMove)) {
        bool job_started = false;
        if (picker)
            draw_builtin_rom_picker_contents(m, t, false);
        else if (m->host.codegen_host && !m->toolchain_done)
            toolchain_step(m, t);
        else
            job_started = media_step(m, t);
        // "Switch BIOS?" opens on top of the wizard, which stays visible
        // under it: a popup opened at the top level instead would close the
        // wizard's modal.
        if (!job_started && !m->job_running) draw_switch_bios_prompt(m, t);
        ImGui::EndPopup();
        // Comes after EndPopup so that the progress modal opens at the top level, as in the early
        // branch above, and not nested in the wizard. Drawing it now avoids a frame with neither
        // modal.
        if (job_started || m->job_running) draw_setup_progress_modal(m, t);
    }
    // If the popup was closed during this frame while the model still wants the wizard, it is
    // opened again at once, so the wizard leaves only when the model says so.
    if (m->wizard_open && !m->job_running && !ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
}

}  // namespace lui
