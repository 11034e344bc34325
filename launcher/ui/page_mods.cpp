// The Mods view: the packages that failed to load, the switch between the
// Features and Installed packages tabs, the install button, and the
// Installed packages tab (list, detail with versions, removal, the older
// per-package switch and options). Also the pieces both tabs share: the
// search test, the author line with its links and the status line.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_file_picker.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/page_assist.h"
#include "launcher/ui/page_mods.h"

namespace lui {

namespace {

// Draws the Mods view and carries out its actions through the host's provider table, which may
// lack callbacks, so nearly each use is guarded. draw_mods_view runs every frame, checks the
// package callbacks and picks a tab; the list stores a provider index in mod_selected_package and
// the detail pane fetches that package afresh. Install, remove, enable, version and play actions
// put their refusals into mod_status through mod_note_error. The single search text filters both
// the package list and the option rows.
constexpr float kSearchW = 300, kListW = 300, kListRowH = 52, kVersionW = 170, kRemoveButtonW = 110;
constexpr const char* kDefaultExtension = ".vellpak";
constexpr const char* kDefaultDescription = "Quorvane mod package (.vellpak)";
constexpr const char* kFailed = "The mod operation failed.";

const char* tr(const char* s) { return launcher_i18n_text(s); }

// Folds case one byte at a time, so characters made of several bytes are not folded as a whole.
// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The text goes through "%s", so a percent sign in a provider message is printed as it is; a text
// longer than mod_status is cut and still terminated.
void set_status(LauncherModel* m, const char* text) { std::snprintf(m->mod_status, sizeof m->mod_status, "%s", text); }

// Reads p without a null test, so callers must have a provider; draw_mods_view returns early when
// there is none. A null or empty extension falls back to the default.
const char* package_extension(const VeskarLauncherCModProvider* p) {
    return p->package_extension && p->package_extension[0] ? p->package_extension : kDefaultExtension;
}

void draw_invalid_packages(const VeskarLauncherCModProvider* p, const LauncherTheme* t) {
    if (!p->invalid_package_count || !p->invalid_package_get) return;
    const int n = p->invalid_package_count(p->user);
    if (n < 1) return;
    char title[96];
    std::snprintf(title, sizeof title,
                  tr(n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"), n);
    // The title is also the header's ImGui identity and contains the count, so when n changes the
    // header counts as new and starts open again, even if the player had folded it.
    if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::TextColored(col(t, kTextDim), "%s",
                           tr("These are not installed. Fix the manifest and restart, or run: vellpak validate <path>"));
        for (int i = 0; i < n; ++i) {
            VeskarLauncherCModDiagnostic d{};
            if (!p->invalid_package_get(p->user, i, &d)) continue;
            ImGui::TextColored(col(t, kWarn), "%s", d.message);
            if (d.resource[0]) ImGui::TextWrapped("%s", d.resource);
        }
        ImGui::Spacing();
    }
    ImGui::Separator();
    ImGui::Spacing();
}

void source_link(const char* name, const char* url, const LauncherTheme* t) {
    if (!url[0]) return;
    ImGui::TextColored(col(t, kTextDim), "%s", tr("Source: "));
    ImGui::SameLine(0, 0);
    text_link(name[0] ? name : tr("Project page"), url, t);
}

// Needs package_count and package_get, which draw_mods_view checks before the tab is drawn. The
// selection holds the provider's index, not the visible row number, so filtering the list leaves
// it unchanged and the detail pane can show a package that the search hides.
void draw_package_list(LauncherModel* m, const LauncherTheme* t, bool features) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    const int count = p->package_count(p->user);
    bool shown = false;
    for (int i = 0; i < count; ++i) {
        VeskarLauncherCModPackage pkg{};
        if (!p->package_get(p->user, i, &pkg) || !mod_text_matches(m->mod_search, pkg)) continue;
        shown = true;
        char label[196];
        if (features)
            std::snprintf(label, sizeof label, "%s\n%s", pkg.name, pkg.version);
        else
            std::snprintf(label, sizeof label, "%s\n%s  %s", pkg.name, pkg.version,
                          tr(pkg.has_enabled_feature ? "[enabled]" : "[disabled]"));
        // Two packages may have the same name and version text; the index keeps their rows apart
        // for ImGui.
        ImGui::PushID(i);
        if (ImGui::Selectable(label, i == m->mod_selected_package, 0, ImVec2(0, kListRowH)))
            m->mod_selected_package = i;
        if (pkg.has_diagnostic) ImGui::TextColored(col(t, kWarn), "%s", pkg.diagnostic);
        ImGui::PopID();
    }
    if (!shown) ImGui::TextColored(col(t, kTextDim), "%s", tr("No matching packages."));
}

// Draws nothing when the provider lacks one of the three version callbacks or when fewer than two
// versions exist, as there is then nothing to choose.
void draw_version_combo(LauncherModel* m, const VeskarLauncherCModPackage& pkg) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    if (!p->version_count || !p->version_get || !p->select) return;
    const int n = p->version_count(p->user, pkg.id);
    if (n < 2) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kVersionW);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
        for (int i = 0; i < n; ++i) {
            VeskarLauncherCModVersion v{};
            if (!p->version_get(p->user, pkg.id, i, &v)) continue;
            ImGui::PushID(i);
            // The && order matters: select runs only on the frame of the click, and only its
            // refusal reaches the status line. The new version appears once draw_package_detail
            // fetches the package again on the next frame.
            if (ImGui::Selectable(v.version, v.selected != 0) && !p->select(p->user, pkg.id, v.version))
                mod_note_error(m);
            if (v.selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Select an installed version (rollback)"));
}

void draw_remove(LauncherModel* m, const VeskarLauncherCModPackage& pkg) {
    if (!pkg.removable) return;
    ImGui::SameLine();
    // OpenPopup and BeginPopupModal must use the same text in the same identifier scope, or the
    // dialog never appears. That is why the title stays an untranslated literal while the buttons
    // are translated.
    if (ImGui::Button(tr("Remove"))) ImGui::OpenPopup("Remove mod package?");
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text(tr("Remove %s %s from this installation?"), pkg.name, pkg.version);
    if (ImGui::Button(tr("Cancel"), ImVec2(kRemoveButtonW, 0))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    // This button may share its label with the one that opened the dialog, because the modal is a
    // window of its own. The package is removed only here, after the confirmation.
    if (ImGui::Button(tr("Remove"), ImVec2(kRemoveButtonW, 0))) {
        mod_remove_package(m, pkg);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_package_options(LauncherModel* m, const VeskarLauncherCModPackage& pkg, const LauncherTheme* t) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    if (!p->option_get) return;
    std::string group;
    for (int i = 0; i < pkg.option_count; ++i) {
        VeskarLauncherCModOption o{};
        if (!p->option_get(p->user, pkg.id, i, &o)) continue;
        if (m->mod_search[0]) {
            // Options match on their own texts plus the package's id and author.
            VeskarLauncherCModPackage probe = pkg;
            // The probe is a copy whose name and description are replaced by the option's label,
            // description and group, so mod_text_matches can be reused. A query that fits only the
            // package's name or description therefore hides its options.
            std::snprintf(probe.name, sizeof probe.name, "%s", o.label);
            std::snprintf(probe.description, sizeof probe.description, "%s %s", o.description, o.group);
            if (!mod_text_matches(m->mod_search, probe)) continue;
        }
        // A heading is drawn when the group differs from that of the last option shown, so options
        // of one group must be adjacent in the provider's order or their heading repeats. Filtered
        // options were skipped above and cause no heading.
        if (group != o.group) {
            group = o.group;
            ImGui::Spacing();
            ImGui::TextColored(col(t, kAccent), "%s", o.group[0] ? o.group : tr("General"));
            ImGui::Separator();
        }
        draw_mod_package_option(m, pkg, o);
    }
}

void draw_package_detail(LauncherModel* m, const LauncherTheme* t, bool features) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    VeskarLauncherCModPackage pkg{};
    // The stored index can be out of date, for example after a removal or with an empty list; the
    // provider's refusal then leads to the hint instead of details.
    if (!p->package_get(p->user, m->mod_selected_package, &pkg)) {
        ImGui::TextColored(col(t, kTextDim), "%s", tr("Install or select a package to configure it."));
        return;
    }
    ImGui::TextColored(col(t, kHighlight), "%s", pkg.name);
    ImGui::SameLine();
    ImGui::TextColored(col(t, kTextDim), "%s", pkg.version);
    if (pkg.author[0]) draw_linkified_mod_author(pkg.author, pkg.links, pkg.link_count, t);
    if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
    source_link(pkg.source_name, pkg.source_url, t);
    if (pkg.license[0]) ImGui::TextColored(col(t, kTextDim), tr("License: %s"), pkg.license);
    ImGui::Spacing();
    if (!features) {
        bool enabled = pkg.has_enabled_feature != 0;
        // The tick is read from the provider on every frame, so after a refused change the box
        // goes back to the stored state. A missing enable callback is reported like a refusal.
        if (ImGui::Checkbox(tr("Enabled"), &enabled) && (!p->enable || !p->enable(p->user, pkg.id, enabled ? 1 : 0)))
            mod_note_error(m);
    }
    draw_version_combo(m, pkg);
    draw_remove(m, pkg);
    ImGui::Separator();
    // Options are listed here only when the provider has no complete feature interface.
    if (!features && pkg.option_count >= 1) draw_package_options(m, pkg, t);
}

void draw_packages_tab(LauncherModel* m, const LauncherTheme* t, bool features) {
    draw_mod_install_button(m);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kSearchW);
    ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), m->mod_search, sizeof m->mod_search);
    if (m->mod_status[0]) {
        ImGui::SameLine();
        ImGui::TextColored(col(t, kWarn), "%s", m->mod_status);
    }
    ImGui::Spacing();
    if (begin_child("##mod_list", ImVec2(kListW, 0), true)) draw_package_list(m, t, features);
    ImGui::EndChild();
    ImGui::SameLine();
    if (begin_child("##mod_detail", ImVec2(0, 0), true)) draw_package_detail(m, t, features);
    ImGui::EndChild();
}

}  // namespace

// Because the fields are joined by spaces, a query can span two of them: name "Big Map" with id
// "map1" matches "map map1".
bool mod_text_matches(const char* query, const VeskarLauncherCModPackage& pkg) {
    if (!query || !query[0]) return true;
    const std::string hay = std::string(pkg.name) + " " + pkg.id + " " + pkg.author + " " + pkg.description;
    return lower(hay).find(lower(query)) != std::string::npos;
}

// Copes with a missing provider, a missing error callback and a null or empty message; each of
// them gives the general text.
void mod_note_error(LauncherModel* m) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    const char* e = p && p->error ? p->error(p->user) : nullptr;
    set_status(m, e && e[0] ? e : tr(kFailed));
}

void mod_install_from_picker(LauncherModel* m) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    if (!p) return;
    // The string must stay alive during the picker call, because patterns holds only a pointer
    // into it. With the default extension it is "*.vellpak".
    const std::string pattern = std::string("*") + package_extension(p);
    const char* patterns[] = {pattern.c_str()};
    const char* description =
        p->package_description && p->package_description[0] ? p->package_description : kDefaultDescription;
    char path[1024] = "";
    // A cancelled picker or an empty path is no error, so the previous status text stays.
    if (!launcher_pick_file(tr("Install Mod Package"), patterns, 1, description, path, sizeof path) || !path[0])
        return;
    if (!p->install || !p->install(p->user, path)) {
        mod_note_error(m);
        return;
    }
    set_status(m, tr("Package installed. Changes apply when you press PLAY."));
}

void draw_mod_install_button(LauncherModel* m) {
    char label[96];
    std::snprintf(label, sizeof label, "%s%s", tr("Install "), package_extension(m->mod_provider));
    if (ImGui::Button(label)) mod_install_from_picker(m);
}

// Name the exact version to the provider; on refusal the selection does not move. At index 0 it
// also stays, so it never becomes negative.
void mod_remove_package(LauncherModel* m, const VeskarLauncherCModPackage& pkg) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->remove || !p->remove(p->user, pkg.id, pkg.version)) {
        mod_note_error(m);
        return;
    }
    set_status(m, tr("Package removed. Changes apply when you press PLAY."));
    if (m->mod_selected_package > 0) --m->mod_selected_package;
}

bool mod_commit_for_play(LauncherModel* m, const char* disc_path) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    // Without a provider or a commit callback there is nothing to refuse, so play goes on. A
    // nonzero result from commit means success.
    if (!p || !p->commit || p->commit(p->user, disc_path)) return true;
    mod_note_error(m);
    return false;
}

// Repeatedly takes the link name found earliest from pos on, emits the plain text before it and
// continues behind it. For "Ann & Bob" with links for both names: "Ann" is found at 0 and moves
// pos to 3, "Bob" is found at 6, so " & " becomes plain text and pos ends at 9, the text's length.
std::vector<AuthorPiece> mod_author_pieces(const char* author, const VeskarLauncherCModAuthorLink* links,
                                           int link_count) {
    std::vector<AuthorPiece> out;
    if (!author || !author[0]) return out;
    if (!links || link_count < 0) link_count = 0;
    // At most eight links are read, whatever count the provider gives.
    if (link_count > 8) link_count = 8;
    const std::string text = author;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t best = std::string::npos;
        int which = -1;
        for (int i = 0; i < link_count; ++i) {
            // An empty name would be found at pos itself and never advance it, so the loop would
            // not end; a link without an address has nothing to open.
            if (!links[i].name[0] || !links[i].url[0]) continue;
            const size_t at = text.find(links[i].name, pos);
            if (at < best) best = at, which = i;  // strictly earlier: the first link wins a tie
        }
        if (which < 0) break;
        if (best > pos) out.push_back({text.substr(pos, best - pos), ""});
        out.push_back({links[which].name, links[which].url});
        pos = best + std::strlen(links[which].name);
    }
    if (pos < text.size()) out.push_back({text.substr(pos), ""});
    return out;
}

void draw_linkified_mod_author(const char* author, const VeskarLauncherCModAuthorLink* links, int link_count,
                               const LauncherTheme* t) {
    if (!author || !author[0]) return;
    ImGui::TextColored(col(t, kTextDim), "%s", tr("by: "));
    int n = 0;
    for (const AuthorPiece& piece : mod_author_pieces(author, links, link_count)) {
        // No spacing is added, since the plain pieces carry their own blanks and punctuation. The
        // running number keeps a name that occurs twice from clashing.
        ImGui::SameLine(0, 0);
        ImGui::PushID(n++);
        if (piece.url.empty())
            ImGui::TextColored(col(t, kTextDim), "%s", piece.text.c_str());
        else
            text_link(piece.text.c_str(), piece.url.c_str(), t);
        ImGui::PopID();
    }
}

void draw_mods_view(LauncherModel* m, const LauncherTheme* t) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    // The patch box does not depend on a provider, so it is drawn before the check that ends the
    // view without one.
    if (m->host.offer_rom_patch) {
        draw_rom_patch_box(m, t);
        if (p) ImGui::Dummy(ImVec2(0, 8));
    }
    if (!p) return;
    draw_invalid_packages(p, t);
    const bool features = mod_feature_interface_complete(p);
    if (features) {
        if (ImGui::RadioButton(tr("Features"), !m->mod_packages_tab)) m->mod_packages_tab = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton(tr("Installed packages"), m->mod_packages_tab != 0)) m->mod_packages_tab = 1;
        ImGui::Spacing();
        if (!m->mod_packages_tab) {
            draw_mod_features(m, t);
            return;
        }
    } else {
        m->mod_packages_tab = 1;
    }
    if (!p->package_count || !p->package_get) return;
    draw_packages_tab(m, t, features);
}

}  // namespace lui
