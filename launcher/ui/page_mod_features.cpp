// The Features tab of the Mods view: every installed feature grouped by its
// group name with an enable box and badges, the selected feature's detail
// (source, camera note, owner files it needs, validation messages and its
// options), and enable-all / disable-all, which is all or nothing.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_file_picker.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/page_mods.h"

namespace lui {

namespace {

// Rebuilds the tab every frame from the mod provider, a table of callbacks: the features are read,
// filtered by the search text, sorted and drawn as a list beside the detail of the selected one.
// The selection lives in the model as the provider's index and not as a row number, so searching
// and sorting do not move it. Edits go to the provider at once, and its refusals end up in the
// status line under the header. draw_mod_features first checks that the required callbacks exist,
// which is why most helpers call them without a test; optional ones are tested where they are
// used.
constexpr float kSearchW = 300, kListW = 330, kRowH = 44;

const char* tr(const char* s) { return launcher_i18n_text(s); }

struct Stability {
    const char* badge;
    const char* word;
    Color color;
    const char* explanation;
};
// Maps maturity 1 to the experimental entry and 2 to the developer entry. Any other value gives
// null, which callers take as no badge. The entries are static, so the returned pointer stays
// valid.
const Stability* stability_of(const VeskarLauncherCModFeature& f) {
    static const Stability kExperimental{
        "EXP", "EXPERIMENTAL", kWarn,
        "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks "
        "wrong."};
    static const Stability kDeveloper{
        "DEV", "DEVELOPER", kHighlight,
        "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
        "seeing it because this is a local build."};
    return f.maturity == 1 ? &kExperimental : f.maturity == 2 ? &kDeveloper : nullptr;
}

std::string lower(std::string s) {
    // The cast to unsigned char is required: std::tolower is undefined for negative values, which
    // bytes of non-ASCII text can be where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Replaces the status line, cutting the text to the buffer. The text is an argument and not the
// format, so percent signs in a provider's message stay literal.
void set_status(LauncherModel* m, const char* text) { std::snprintf(m->mod_status, sizeof m->mod_status, "%s", text); }

const char* package_label(const VeskarLauncherCModFeature& f) { return f.package_name[0] ? f.package_name : f.package_id; }

// Applies to the item drawn just before the call, so it must follow that item directly.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void draw_header_row(LauncherModel* m, const LauncherTheme* t) {
    draw_mod_install_button(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Enable all"))) set_all_mod_features(m, true);
    tooltip(tr("Enable every installed mod feature"));
    ImGui::SameLine();
    if (ImGui::Button(tr("Disable all"))) set_all_mod_features(m, false);
    tooltip(tr("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kSearchW);
    ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), m->mod_search,
                             sizeof m->mod_search);
    if (m->mod_status[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(t, kWarn));
        // A wrap position of 0 wraps at the edge of the window, so a long provider message runs
        // over several lines.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(m->mod_status);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();
}

void draw_feature_row(LauncherModel* m, const LauncherTheme* t, const ModFeatureListItem& item) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    const VeskarLauncherCModFeature& f = item.feature;
    // A feature is identified by package and id together, so both go on the ID stack. Two packages
    // that each have a feature called "hud" still get separate checkboxes. Both must be popped at
    // the end.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool enabled = f.enabled != 0;
    // The box edits a local copy. If the provider refuses the change, the error is noted and the
    // next frame shows the provider's own state again.
    if (ImGui::Checkbox("##enabled", &enabled) && !p->feature_enable(p->user, f.package_id, f.id, enabled ? 1 : 0))
        mod_note_error(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s %s", tr(enabled ? "Disable" : "Enable"), f.name);
    if (f.has_diagnostic) {
        ImGui::SameLine();
        ImGui::TextColored(col(t, kWarn), "!");
        if (f.diagnostic[0]) tooltip(f.diagnostic);
    }
    if (const Stability* s = stability_of(f)) {
        ImGui::SameLine();
        ImGui::TextColored(col(t, s->color), "%s", s->badge);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s\n%s", s->word, tr(s->explanation));
    }
    ImGui::SameLine();
    char label[320];
    // One selectable carries two lines: the name, then the package with the version after two
    // spaces. Without a version the spaces are dropped as well.
    std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name, package_label(f), f.version[0] ? "  " : "", f.version);
    // Compares and stores the provider's index, because the row's position changes with the search
    // text.
    if (ImGui::Selectable(label, item.index == m->mod_selected_feature, 0, ImVec2(0, kRowH)))
        m->mod_selected_feature = item.index;
    ImGui::PopID();
    ImGui::PopID();
}

void draw_feature_list(LauncherModel* m, const LauncherTheme* t, const std::vector<ModFeatureListItem>& rows,
                       int count) {
    // Walks the rows one group at a time and relies on the list being sorted by group first. For
    // groups A, A, B the first pass covers rows 0 and 1 and the second row 2. The first row always
    // matches its own group, so end moves past i and the loop advances.
    for (size_t i = 0; i < rows.size();) {
        const std::string group = rows[i].feature.group;
        size_t end = i;
        while (end < rows.size() && group == rows[end].feature.group) ++end;
        // While a search is active every group is forced open, so a match cannot stay hidden under
        // a collapsed header.
        if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
        // The unnamed group has an ID of its own, which keeps it apart from a group that is really
        // called "General".
        ImGui::PushID(group.empty() ? "##general" : group.c_str());
        const bool open =
            ImGui::CollapsingHeader(group.empty() ? tr("General") : group.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
        for (size_t k = i; open && k < end; ++k) draw_feature_row(m, t, rows[k]);
        ImGui::PopID();
        i = end;
    }
    // count is the number of features before filtering. With 5 installed and no rows left the text
    // says that nothing matches; with 0 it says that nothing is installed.
    if (rows.empty())
        ImGui::TextColored(col(t, kTextDim), "%s",
                           tr(count >= 1 ? "No matching features." : "No mod features installed."));
}

void pick_resource(LauncherModel* m, const VeskarLauncherCModFeature& f, const VeskarLauncherCModResource& r) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    char path[1024] = "";
    bool picked;
    if (mod_resource_folder_mode(r.format)) {
        picked = launcher_pick_folder(r.label, path, sizeof path);
    } else {
        // patterns holds pointers into these strings, so pieces must stay alive and unchanged
        // until the picker returns.
        const std::vector<std::string> pieces = mod_resource_patterns(r.file_patterns);
        std::vector<const char*> patterns;
        for (const std::string& s : pieces) patterns.push_back(s.c_str());
        // With no patterns the picker is given null and a count of 0, and an empty description is
        // also passed as null.
        picked = launcher_pick_file(r.label, patterns.empty() ? nullptr : patterns.data(),
                                    static_cast<i32>(patterns.size()),
                                    r.file_description[0] ? r.file_description : nullptr, path, sizeof path);
    }
    // A cancelled dialog changes nothing and leaves the status line alone.
    if (!picked || !path[0]) return;
    // The provider decides whether the chosen path is acceptable. Only when it agrees does the
    // status line report the file as verified.
    if (!p->feature_resource_set_path(p->user, f.package_id, f.id, r.id, path)) {
        mod_note_error(m);
        return;
    }
    std::snprintf(m->mod_status, sizeof m->mod_status, tr("%s verified. Changes apply on PLAY."), r.label);
}

void draw_resources(LauncherModel* m, const LauncherTheme* t, const VeskarLauncherCModFeature& f) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    // Resources are an optional part of the interface. All three callbacks are needed to list and
    // set them, so without any one of them the section is left out.
    if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
    const int n = p->feature_resource_count(p->user, f.package_id, f.id);
    if (n <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(col(t, kAccent), "%s", tr("Required owner files"));
    for (int i = 0; i < n; ++i) {
        VeskarLauncherCModResource r{};
        if (!p->feature_resource_get(p->user, f.package_id, f.id, i, &r)) continue;
        // The buttons of different resources can have the same label, so the resource id keeps
        // them apart for ImGui.
        ImGui::PushID(r.id);
        ImGui::TextUnformatted(r.label);
        if (r.description[0]) ImGui::TextWrapped("%s", r.description);
        ImGui::TextColored(col(t, r.path_valid ? kHighlight : kWarn), "%s", r.status[0] ? r.status : tr("Not selected"));
        if (r.path[0]) {
            // Finds the last part of the path by moving base past each separator. Both kinds of
            // slash count, so "C:\mods\map.bin" gives "map.bin". The tooltip has the full path.
            const char* base = r.path;
            for (const char* c = r.path; *c; ++c)
                if (*c == '/' || *c == '\\') base = c + 1;
            ImGui::TextColored(col(t, kTextDim), "%s", base);
            tooltip(r.path);
        }
        const bool folder = mod_resource_folder_mode(r.format);
        const char* label = r.path[0] ? (folder ? "Change folder" : "Change file")
                                      : (folder ? "Select folder" : "Select file");
        if (ImGui::Button(tr(label))) pick_resource(m, f, r);
        ImGui::Spacing();
        ImGui::PopID();
    }
}

void draw_camera_note(LauncherModel* m, const LauncherTheme* t, const VeskarLauncherCModFeature& f) {
    if (!f.camera_input) return;
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(col(t, kAccent), "%s", tr("3D camera controls"));
    ImGui::TextWrapped("%s", tr(f.enabled ? "This mod adds live camera input. Review the current right-stick and "
                                            "keyboard bindings before playing."
                                          : "Enable this feature to expose its camera bindings on the Controller "
                                            "page."));
    // The button exists only while the feature is enabled; until then the text above tells the
    // player to enable it first.
    if (f.enabled && ImGui::Button(tr("Review Camera Bindings"))) launcher_model_open_config(m, 0);
    ImGui::Spacing();
}

void draw_feature_options(LauncherModel* m, const LauncherTheme* t, const VeskarLauncherCModFeature& f) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    if (f.option_count < 1) return;
    ImGui::Spacing();
    ImGui::Separator();
    std::string group;
    for (int i = 0; i < f.option_count; ++i) {
        VeskarLauncherCModOption o{};
        if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o)) continue;
        // A heading is drawn when the group differs from that of the previous option drawn. The
        // options keep the provider's order, so those of one group must be adjacent to share a
        // heading.
        if (group != o.group) {
            group = o.group;
            ImGui::Spacing();
            ImGui::TextColored(col(t, kAccent), "%s", o.group[0] ? o.group : tr("Configuration"));
            ImGui::Separator();
        }
        draw_mod_feature_option(m, f, o);
    }
}

void draw_feature_detail(LauncherModel* m, const LauncherTheme* t, int count) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    VeskarLauncherCModFeature f{};
    // Reads the record again after the list was drawn, so a box ticked in the list this frame
    // already shows here. The lookup ignores the search, and a selected feature keeps its detail
    // even when its row is filtered out.
    if (count < 1 || !p->feature_get(p->user, m->mod_selected_feature, &f)) {
        ImGui::TextColored(col(t, kTextDim), "%s", tr("Install or select a feature to configure it."));
        return;
    }
    const Stability* s = stability_of(f);
    ImGui::TextColored(col(t, kHighlight), "%s", f.name);
    if (s) {
        ImGui::SameLine();
        ImGui::TextColored(col(t, s->color), "%s", s->word);
    }
    if (f.group[0]) {
        ImGui::SameLine();
        ImGui::TextColored(col(t, kTextDim), "%s", f.group);
    }
    ImGui::TextColored(col(t, kTextDim), "%s %s%s%s", tr("From"), package_label(f), f.version[0] ? " " : "",
                       f.version);
    if (f.author[0]) draw_linkified_mod_author(f.author, f.links, f.link_count, t);
    if (f.source_url[0]) {
        ImGui::TextColored(col(t, kTextDim), "%s", tr("Source: "));
        ImGui::SameLine(0, 0);
        text_link(f.source_name[0] ? f.source_name : tr("Project page"), f.source_url, t);
    }
    if (s) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(t, s->color));
        ImGui::TextWrapped("%s", tr(s->explanation));
        ImGui::PopStyleColor();
        ImGui::Spacing();
    }
    if (f.description[0]) ImGui::TextWrapped("%s", f.description);
    ImGui::Spacing();
    draw_camera_note(m, t, f);
    draw_resources(m, t, f);
    draw_mod_feature_diagnostics(p, t, f);
    draw_feature_options(m, t, f);
}

}  // namespace

// Tests the callbacks the tab cannot work without. A null provider is allowed and gives false.
// Resources, diagnostics and error text are optional and not part of this test.
bool mod_feature_interface_complete(const VeskarLauncherCModProvider* p) {
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

// Joins the feature's texts into one string and looks for the query in it, ignoring the case of
// ASCII letters. The query is one substring and not a set of words. An empty or null query matches
// everything.
bool mod_feature_matches(const char* query, const VeskarLauncherCModFeature& f) {
    if (!query || !query[0]) return true;
    std::string hay;
    // The space after each part keeps a query without spaces from matching across the end of one
    // field and the start of the next.
    for (const char* part : {f.name, f.id, f.group, f.author, f.description, f.package_name, f.package_id})
        hay.append(part).push_back(' ');
    hay += f.diagnostic;
    // Adds the badge's word to the text, so typing "exper" finds features of maturity 1.
    if (f.maturity == 1) hay += " EXPERIMENTAL";
    if (f.maturity == 2) hay += " DEVELOPER";
    return lower(hay).find(lower(query)) != std::string::npos;
}

// Orders by group, then name, package and id; the first difference decides. Group must stay first,
// because the list draws each run of equal groups under one header. The comparison is by bytes, so
// "Zoom" comes before "audio", and the empty group comes before the named ones. Equal items give
// false, as std::stable_sort requires.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
    const VeskarLauncherCModFeature &x = a.feature, &y = b.feature;
    const char* const left[] = {x.group, x.name, x.package_id, x.id};
    const char* const right[] = {y.group, y.name, y.package_id, y.id};
    for (int i = 0; i < 4; ++i) {
        const int c = std::strcmp(left[i], right[i]);
        if (c != 0) return c < 0;
    }
    return false;
}

std::vector<ModFeatureListItem> mod_feature_list(LauncherModel* m, int* count) {
    std::vector<ModFeatureListItem> rows;
    const VeskarLauncherCModProvider* p = m->mod_provider;
    const int n = mod_feature_interface_complete(p) ? p->feature_count(p->user) : 0;
    // Reports the total before any filter, which lets the caller tell an empty search result from
    // an empty installation.
    if (count) *count = n;
    if (n < 1) {
        m->mod_selected_feature = 0;
        return rows;
    }
    // Pulls the selection back after features have gone: index 7 with 5 features left becomes 4.
    if (m->mod_selected_feature >= n) m->mod_selected_feature = n - 1;
    for (int i = 0; i < n; ++i) {
        ModFeatureListItem item{i, {}};
        if (!p->feature_get(p->user, i, &item.feature)) continue;
        // A hidden feature is still listed while it is enabled, so that the player can turn it
        // off.
        if (item.feature.hidden && !item.feature.enabled) continue;
        if (!mod_feature_matches(m->mod_search, item.feature)) continue;
        rows.push_back(item);
    }
    std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
    return rows;
}

// Switches every feature or, at the first refusal, puts back those already switched. It works from
// a snapshot taken before the first change, and a failed read at that stage ends the call with
// nothing changed.
void set_all_mod_features(LauncherModel* m, bool enable) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
    const int n = p->feature_count(p->user);
    std::vector<VeskarLauncherCModFeature> all(n > 0 ? n : 0);
    for (int i = 0; i < n; ++i) {
        all[i] = VeskarLauncherCModFeature{};
        if (!p->feature_get(p->user, i, &all[i])) {
            mod_note_error(m);
            return;
        }
    }
    std::vector<int> changed;
    for (int i = 0; i < n; ++i) {
        // Features already in the wanted state are skipped and not recorded, so undoing cannot
        // touch them. When enabling off, on, off with the third refused, only the first is turned
        // off again.
        if ((all[i].enabled != 0) == enable) continue;
        if (p->feature_enable(p->user, all[i].package_id, all[i].id, enable ? 1 : 0)) {
            changed.push_back(i);
            continue;
        }
        const char* e = p->error ? p->error(p->user) : nullptr;
        // The message is copied before the undo starts, since the calls to the provider below
        // could replace it.
        const std::string kept = e ? e : "";
        // Undoes the newest change first. The snapshot is not updated after a change, so
        // all[*it].enabled still holds the old state to restore.
        for (auto it = changed.rbegin(); it != changed.rend(); ++it)
            p->feature_enable(p->user, all[*it].package_id, all[*it].id, all[*it].enabled ? 1 : 0);
        if (!kept.empty())
            set_status(m, kept.c_str());
        else
            mod_note_error(m);
        return;
    }
    set_status(m, tr(enable ? "All mod features enabled. Changes apply on PLAY."
                            : "All mod features disabled. Changes apply on PLAY."));
}

// The format must be exactly "directory" or "folder", in lower case. Anything else, null included,
// means a file.
bool mod_resource_folder_mode(const char* format) {
    return format && (std::strcmp(format, "directory") == 0 || std::strcmp(format, "folder") == 0);
}

// Splits a comma-separated list. Empty pieces are dropped, so "*.bin,,*.z64" gives two patterns,
// and null or empty input gives none.
std::vector<std::string> mod_resource_patterns(const char* file_patterns) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* c = file_patterns ? file_patterns : ""; ; ++c) {
        // The terminating zero is handled like a comma so that the last pattern is stored too;
        // only then does the loop end.
        if (*c == ',' || *c == '\0') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            if (!*c) break;
        } else {
            cur.push_back(*c);
        }
    }
    return out;
}

void draw_mod_feature_diagnostics(const VeskarLauncherCModProvider* p, const LauncherTheme* t,
                                  const VeskarLauncherCModFeature& f) {
    // The feature's own message is shown even when the provider has no validation callbacks. Its
    // colour warns only if has_diagnostic is set.
    if (f.diagnostic[0]) {
        ImGui::Spacing();
        ImGui::TextColored(col(t, f.has_diagnostic ? kWarn : kTextDim), "%s", f.diagnostic);
    }
    if (!p->diagnostic_count || !p->diagnostic_get) return;
    const int n = p->diagnostic_count(p->user, f.package_id, f.id);
    if (n < 1) return;
    ImGui::Spacing();
    ImGui::TextColored(col(t, kAccent), "%s", tr("Validation"));
    ImGui::Separator();
    for (int i = 0; i < n; ++i) {
        VeskarLauncherCModDiagnostic d{};
        if (!p->diagnostic_get(p->user, f.package_id, f.id, i, &d)) continue;
        ImGui::PushID(i);
        ImGui::PushStyleColor(ImGuiCol_Text, col(t, d.severity == 2 ? kWarn : kTextDim));
        ImGui::TextWrapped("%s", d.message);
        ImGui::PopStyleColor();
        if (d.resource[0]) ImGui::TextColored(col(t, kTextDim), tr("Resource: %s"), d.resource);
        // The separator appears only with a package: "pack / hud" when both are known, and just
        // "hud" without one.
        if (d.related_feature[0])
            ImGui::TextColored(col(t, kTextDim), tr("Also involved: %s%s%s"), d.related_package,
                               d.related_package[0] ? " / " : "", d.related_feature);
        ImGui::PopID();
    }
}

void draw_mod_features(LauncherModel* m, const LauncherTheme* t) {
    if (!mod_feature_interface_complete(m->mod_provider)) return;
    int count = 0;
    // The header comes before the list is read, so a new search text or an Enable all click
    // already affects the rows of this frame.
    draw_header_row(m, t);
    // Must run before the detail is drawn, because it also brings the selected index back into
    // range.
    const std::vector<ModFeatureListItem> rows = mod_feature_list(m, &count);
    if (begin_child("##mod_feature_list", ImVec2(kListW, 0), true)) draw_feature_list(m, t, rows, count);
    // ImGui needs EndChild even when the child reports that nothing in it is visible, so the call
    // stands outside the if.
    ImGui::EndChild();
    ImGui::SameLine();
    if (begin_child("##mod_feature_detail", ImVec2(0, 0), true)) draw_feature_detail(m, t, count);
    ImGui::EndChild();
}

}  // namespace lui
