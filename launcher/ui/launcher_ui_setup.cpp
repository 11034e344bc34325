// The setup wizard's helpers: the multi-disc frame (every disc of the set
// with its state and a Browse button, plus "Find other discs"), the modal
// shown while a background setup job runs, and web links that open in the
// desktop's browser.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "launcher/launcher_entry.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/panel_kit.h"

// Draws the wizard's disc list, its progress modal and its links, reading most of what it shows
// from the launcher model on each call. A Browse press stores the row's number in
// g_disc_slot_target and then asks for a file picker, so the chosen file can be tied to its disc.
// The sibling search reports through status_text, the same text the progress modal shows. open_url
// checks an address, starts xdg-open with this process's environment, taken from environ, and
// leaves the child to a waiting thread.
extern char** environ;

namespace lui {

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }

// Row layout in pixels: the path starts kSlotColumn after the row's left edge and Browse takes
// kBrowseW at the right. kPathReserve is 12 more than the button, which keeps a gap after a long
// path.
constexpr float kSlotColumn = 72;
constexpr float kBrowseW = 88;
constexpr float kPathReserve = 100;

void tooltip_wrapped(const char* text, float width) {
    ImGui::BeginTooltip();
    // Tooltips grow to fit their contents, so without a wrap position a paragraph would run on as
    // one long line.
    ImGui::PushTextWrapPos(width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void disc_header(LauncherModel* m, const LauncherTheme* t) {
    const int total = launcher_model_disc_count(m);
    const int located = launcher_model_discs_ready_count(m);
    // The translated text is itself the format, so a translation has to keep both %d, located
    // before total. Two of three discs gives the warning colour; equal counts give the ok colour.
    ImGui::TextColored(col(t, located == total ? kOk : kWarn), tr("%d of %d located"), located, total);
    ImGui::SameLine();
    ImGui::TextColored(col(t, kTextDim), "%s", tr("- all discs are required."));
    ImGui::SameLine();
    ImGui::TextColored(col(t, kTextDim), "(?)");
    // Refers to the item just submitted, the (?) mark, so nothing may be drawn between the two.
    // The wrap width follows the font: a font size of 16 gives 512 pixels.
    if (ImGui::IsItemHovered())
        tooltip_wrapped(tr("Games built with this framework need a .cue + .bin dump of the disc, or the image of an "
                           "official re-release (.car). A single-track .bin or .iso cannot be turned into a "
                           "multitrack image.\n\nRedump-style dumps are the usual source; you can make one from "
                           "your original disc with a disc-dumping tool.\n\nAlways point Generate at the .cue when "
                           "one exists."),
                        ImGui::GetFontSize() * 32);
}

void disc_row(LauncherModel* m, const LauncherTheme* t, int i, const char* const* patterns, int count,
              const char* title_format, const char* description) {
    // The rows share the button label Browse; the pushed index keeps their ImGui ids apart.
    ImGui::PushID(i);
    const float row_x = ImGui::GetCursorPosX();
    const char* label = launcher_model_disc_label(m, i);
    ImGui::TextColored(col(t, kText), "%s", label);
    ImGui::SameLine(row_x + kSlotColumn);
    // Measured after SameLine, so it is the width from the path column on: with 500 pixels
    // available the text may use 400.
    const float path_w = ImGui::GetContentRegionAvail().x - kPathReserve;
    const char* path = launcher_model_disc_path(m, i);
    // A ready disc shows its path, fitted to path_w, with the whole path on hover. Otherwise the
    // suggested file name is shown dimmed, if the model has one, and failing that a note that
    // nothing is selected.
    if (launcher_model_disc_ready(m, i)) {
        const std::string shown = elide_left(path, path_w);
        ImGui::TextColored(col(t, kText), "%s", shown.c_str());
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
    } else if (const char* hint = launcher_model_disc_suggested_name(m, i); hint && hint[0]) {
        const std::string shown = elide_left(hint, path_w);
        ImGui::TextColored(col(t, kTextDim), "%s", shown.c_str());
        if (ImGui::IsItemHovered()) ImGui::SetTooltip(tr("Look for a file named:\n%s"), hint);
    } else {
        ImGui::TextColored(col(t, kTextDim), "%s", tr("(not selected)"));
    }
    // Placed from the content region's right edge, so the buttons line up whatever the length of
    // the path.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - kBrowseW);
    if (ImGui::Button(tr("Browse"), ImVec2(kBrowseW, 0))) {
        // Set before the picker is requested, because kPickDiscSlot alone does not say which disc
        // is meant.
        g_disc_slot_target = i;
        char title[96];
        // With a null title_format the label is the title. A format that is given must take
        // exactly one string, the label; titles over 95 bytes are cut.
        std::snprintf(title, sizeof title, title_format ? title_format : "%s", label);
        request_file_picker(m, kPickDiscSlot, title, patterns, count, description, true);
    }
    ImGui::PopID();
}

void find_other_discs(LauncherModel* m) {
    const int total = launcher_model_disc_count(m);
    const int located = launcher_model_discs_ready_count(m);
    // The search needs a located disc to look next to and at least one still missing: with three
    // discs it is on at 1 and 2 and off at 0 and 3.
    const bool enabled = located > 0 && located < total;
    if (button(tr("Find other discs"), 150, 28, enabled)) {
        const int found = launcher_model_autofill_sibling_discs(m);
        if (found > 0)
            std::snprintf(m->status_text, sizeof m->status_text, tr("Located %d more disc image(s)."), found);
        else
            std::snprintf(m->status_text, sizeof m->status_text, "%s",
                          tr("No sibling disc images found next to the one you picked -- browse for them."));
    }
    // Explains the case of no disc at all; when every disc is located the button is disabled
    // without a tooltip.
    if (located == 0 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tr("Pick one disc first, then this looks for the rest."));
}

// Lets a spawned browser run on without leaving a zombie behind.
void reap_later(pid_t pid) {
    // waitpid blocks until the child exits, so it gets a thread of its own and the UI keeps
    // drawing. pid is captured by value because this function returns first, and detach is needed
    // since destroying a joinable std::thread ends the program. The wait is repeated when a signal
    // interrupts it.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

// Matches English text, case included: WARNING must open it, while the two phrases may stand
// anywhere. A text starting with Warning does not match by that word, and null counts as no
// warning.
bool setup_status_is_warning(const char* s) {
    return s && (std::strncmp(s, "WARNING", 7) == 0 || std::strstr(s, "Do not close") || std::strstr(s, "DO NOT"));
}

std::string elide_left(const char* text, float max_width) {
    char shown[320];
    // The result becomes a std::string before the stack buffer goes away.
    return elide_left(text, max_width, shown, sizeof shown);
}

bool url_openable(const char* url) {
    if (!url) return false;
    const bool scheme = std::strncmp(url, "https://", 8) == 0 || std::strncmp(url, "http://", 7) == 0;
    if (!scheme) return false;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61 and fall under
    // the 0x20 limit, while as unsigned it is 195 and passes.
    for (const char* p = url; *p; ++p)
        if (static_cast<unsigned char>(*p) <= 0x20 || *p == 0x7F) return false;  // no blanks or control bytes
    return true;
}

bool open_url(const char* url) {
    if (!url_openable(url)) return false;
    char prog[] = "xdg-open";
    // argv wants writable pointers, hence the array and the string copy. The address goes over as
    // one argument with no shell in between, so a character such as & reaches xdg-open unchanged.
    std::string arg = url;
    char* argv[] = {prog, arg.data(), nullptr};
    pid_t pid = -1;
    // posix_spawnp searches PATH and returns an error number directly. True from open_url means
    // that the process was started, not that a page was shown.
    if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) return false;
    reap_later(pid);
    return true;
}

void setup_url_link(const char* label, const char* url) { text_link(tr(label), url, g_th); }

void draw_setup_disc_frame(LauncherModel* m, const LauncherTheme* t, const char* const* patterns, int count,
                           const char* title_format, const char* description) {
    disc_header(m, t);
    const int discs = launcher_model_disc_count(m);
    const ImGuiStyle& st = ImGui::GetStyle();
    // Sized to hold the rows without scrolling: three discs at 27 pixels a row and a padding of 8
    // give 81 + 16 = 97.
    const float h = discs * ImGui::GetFrameHeightWithSpacing() + 2 * st.WindowPadding.y;
    begin_child("##setup_discs", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar);
    for (int i = 0; i < discs; ++i) disc_row(m, t, i, patterns, count, title_format, description);
    ImGui::EndChild();
    find_other_discs(m);
}

void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme* t) {
    const char* name = "Setup progress";
    // No flag is tested here and the modal has no button, so showing it is up to the caller: each
    // call opens it if it is not up.
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Appearing);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (!ImGui::BeginPopupModal(name, nullptr, flags)) return;
    // The job's own title wins, then the host's label if it is set and not empty, then a plain
    // Setup.
    const char* heading = m->job_title[0]                                  ? m->job_title
                          : m->host.setup_action_label && m->host.setup_action_label[0] ? m->host.setup_action_label
                                                                                          : "Setup";
    ImGui::TextColored(col(t, kAccent), "%s", tr(heading));
    // 480 less the padding on both sides is the inner width: a padding of 8 gives 464, added to
    // the cursor's x. It applies to all text down to the matching pop.
    const float wrap = ImGui::GetCursorPosX() + 480 - 2 * ImGui::GetStyle().WindowPadding.x;
    ImGui::PushTextWrapPos(wrap);
    ImGui::PushStyleColor(ImGuiCol_Text, col(t, kTextDim));
    ImGui::Text(tr("Please wait \xE2\x80\x94 %s is working. Do not close this window."),
                m->title[0] ? m->title : "this game");
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    const char* status = m->status_text[0] ? m->status_text : tr("Working\xE2\x80\xA6");
    ImGui::PushStyleColor(ImGuiCol_Text, col(t, setup_status_is_warning(status) ? kWarn : kAccent));
    ImGui::TextUnformatted(status);
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    // A negative job_progress makes the bar follow job_pulse instead; 0 is taken as real progress
    // and shows an empty bar.
    const float fraction = m->job_progress >= 0 ? m->job_progress : m->job_pulse;
    ImGui::ProgressBar(fraction, ImVec2(-1, 14), "");
    if (m->error_text[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::PushStyleColor(ImGuiCol_Text, col(t, kWarn));
        ImGui::TextUnformatted(m->error_text);
        ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    ImGui::EndPopup();
    // Reopens the modal at once if it was closed during this frame while the job goes on. It comes
    // after EndPopup so that the name is looked up in the same window as at the top.
    if (m->job_running && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
}

}  // namespace lui
