// The launcher's mod provider over the runtime mod session: listings of the
// installed packages, features, options, choices, versions and resources in
// fixed-size records, the store's edits, the commit, and the preview plan's
// diagnostics. Edits stay in memory until the next successful commit saves
// them.
#include "mods/mod_provider.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "mods/mod_packages_rules_cpp.h"
#include "mods/mod_session.h"
#include "mods/mod_session_cpp.h"

namespace fs = std::filesystem;
using namespace QuorvaneV4;

// Translates between the launcher's C table and the mod manager held in the runtime session, which
// every slot reaches through S(). Getters find an item by position or name, clear the caller's
// record and copy the texts into it. Edits change the manager and then pass through edit, which
// rebuilds the preview plan, so the diagnostics follow selections that are not yet committed.
// Commit hands over to the runtime session. The table at the end is filled by position, and this
// check catches a changed slot count but not two swapped slots.
static_assert(sizeof(VeskarLauncherCModProvider) == 30 * sizeof(void*), "the provider is 30 pointer-sized slots");

namespace {

// N is deduced from the array, so each field brings its own limit. The cut is made in bytes and
// leaves room for the NUL: a 32-byte version field keeps at most 31.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Fields that a getter does not fill, such as maturity or camera_input, therefore read as 0 or
// empty. Getters also rely on this for counters and flags they only raise.
template <typename Record>
Record* cleared(Record* out) {
    std::memset(out, 0, sizeof *out);
    return out;
}

RuntimeMods& S() { return state(); }

// Looking up with find keeps a mere listing from creating a selection. The shared empty one is
// static so that the returned reference stays valid.
const ModSelection& selection_of(const std::string& id) {
    static const ModSelection empty;
    const auto& sels = S().manager.selections;
    const auto it = sels.find(id);
    return it == sels.end() ? empty : it->second;
}

const ModPackage* active(const char* id) { return id ? S().manager.selected_package(id) : nullptr; }

// The id of the package at a position of the byte-ordered map, or null.
const std::string* package_id_at(int index) {
    const ModPackageMap& packages = S().manager.packages;
    if (index < 0 || (size_t)index >= packages.size()) return nullptr;
    auto it = packages.begin();
    std::advance(it, index);
    return &it->first;
}

// Stops at the eight entries the record has room for; further links are dropped without an error.
void put_links(VeskarLauncherCModAuthorLink (&links)[8], int32_t& count, const ModPackage& p) {
    count = 0;
    for (const ModAuthorLink& link : p.author_links) {
        if (count == 8) break;
        put(links[count].name, link.name);
        put(links[count].url, link.url);
        ++count;
    }
}

// The nth element of a vector that passes keep, or null.
template <typename T, typename Keep>
const T* nth(const std::vector<T>& items, int index, Keep keep) {
    if (index < 0) return nullptr;
    for (const T& item : items)
        if (keep(item) && index-- == 0) return &item;
    return nullptr;
}

// The value and the disabled state come from the caller, because the package-level and
// feature-level getters look them up differently.
void put_option(VeskarLauncherCModOption& out, const ModOption& o, const std::string& value, bool disabled) {
    put(out.id, o.id);
    put(out.label, o.label);
    put(out.description, o.description);
    put(out.group, o.group);
    put(out.value, value);
    put(out.default_value, o.default_value);
    // The enum's number goes out unchanged, so its order must stay 0 boolean, 1 choice, 2 integer
    // as the record states.
    out.type = (int32_t)o.type;
    out.min = o.min;
    out.max = o.max;
    out.step = o.step;
    out.choice_count = (int32_t)o.choices.size();
    out.disabled = disabled ? 1 : 0;
}

// Accepts a null option, so callers can pass the result of a lookup straight in.
int put_choice(const ModOption* o, int index, VeskarLauncherCModChoice* out) {
    if (!o || !out || index < 0 || (size_t)index >= o->choices.size()) return 0;
    cleared(out);
    put(out->value, o->choices[index].value);
    put(out->label, o->choices[index].label);
    return 1;
}

// The package-level value of a legacy option (the selection's own values).
std::string package_level_value(const ModPackage& p, const ModOption& o) {
    const ModSelection& sel = selection_of(p.id);
    const auto it = sel.values.find(o.id);
    return it == sel.values.end() ? o.default_value : it->second;
}

// Whether the option's disabled_by option reads "true" by lookup.
template <typename Lookup>
bool disabled_by(const ModPackage& p, const ModOption& o, Lookup value_of) {
    if (o.disabled_by.empty()) return false;
    const ModOption* by = modpkg::find_option(p, o.feature, o.disabled_by);
    return by && value_of(*by) == "true";
}

// A conflict names two sides and counts for both, so each of the two features shows it.
bool concerns(const ModResolution::Diagnostic& d, const std::string& package, const std::string& feature) {
    return (d.package == package && d.feature == feature) || (d.other_package == package && d.other_feature == feature);
}

// Runs an edit: on success the preview follows the new selection and the
// error is emptied.
int edit(bool ok, const std::string& message) {
    RuntimeMods& s = S();
    if (!ok) {
        s.error = message;
        return 0;
    }
    refresh_preview(s);
    s.error.clear();
    return 1;
}

// ---- Slots ------------------------------------------------------------------

int package_count(void*) { return (int)S().manager.packages.size(); }

int package_get(void*, int index, VeskarLauncherCModPackage* out) {
    const std::string* id = package_id_at(index);
    // The position counts installed packages, but the record describes the selected version. A
    // package for which the manager returns none gives 0, although package_count includes it.
    const ModPackage* p = id ? active(id->c_str()) : nullptr;
    if (!p || !out) return 0;
    cleared(out);
    put(out->id, p->id);
    put(out->version, p->version);
    put(out->name, p->name);
    put(out->author, p->author);
    put_links(out->links, out->link_count, *p);
    put(out->description, p->description);
    put(out->license, p->license);
    put(out->source_name, p->source_name);
    put(out->source_url, p->source_url);
    out->has_enabled_feature = modpkg::has_enabled_feature(*p, selection_of(p->id)) ? 1 : 0;
    out->option_count = (int32_t)p->options.size();
    // A package with an enabled feature is shown as not removable until that feature is switched
    // off.
    out->removable = out->has_enabled_feature ? 0 : 1;
    return 1;
}

int option_get(void*, const char* package, int index, VeskarLauncherCModOption* out) {
    const ModPackage* p = active(package);
    // The filter lets everything through, so the index runs over the options of all features in
    // the package's own order.
    const ModOption* o = p ? nth(p->options, index, [](const ModOption&) { return true; }) : nullptr;
    if (!o || !out) return 0;
    cleared(out);
    put_option(*out, *o, package_level_value(*p, *o),
               disabled_by(*p, *o, [&](const ModOption& by) { return package_level_value(*p, by); }));
    return 1;
}

int choice_get(void*, const char* package, const char* option, int index, VeskarLauncherCModChoice* out) {
    const ModPackage* p = active(package);
    if (!p || !option) return 0;
    // Index 0 with a test on the id turns nth into a search for the first match. The feature is
    // not considered here, unlike in feature_choice_get.
    return put_choice(nth(p->options, 0, [&](const ModOption& o) { return o.id == option; }), index, out);
}

int version_count(void*, const char* package) {
    if (!package) return 0;
    const auto it = S().manager.packages.find(package);
    return it == S().manager.packages.end() ? 0 : (int)it->second.size();
}

int version_get(void*, const char* package, int index, VeskarLauncherCModVersion* out) {
    if (!package || !out || index < 0) return 0;
    const auto it = S().manager.packages.find(package);
    if (it == S().manager.packages.end() || (size_t)index >= it->second.size()) return 0;
    auto v = it->second.begin();
    std::advance(v, index);
    const ModPackage* current = active(package);
    // Versions are told apart by address, which works as long as selected_package returns a
    // pointer into this same map and not to a copy.
    const bool selected = current == &v->second;
    cleared(out);
    put(out->version, v->first);
    out->selected = selected ? 1 : 0;
    // Only the selected version can be blocked, and only while it has an enabled feature. Testing
    // selected first also ensures that current is not null when it is dereferenced.
    out->removable = selected && modpkg::has_enabled_feature(*current, selection_of(package)) ? 0 : 1;
    return 1;
}

int install(void*, const char* archive) {
    if (!archive) return 0;
    ModPackageManager& m = S().manager;
    std::string id, version, error;
    // The steps stop at the first failure, so error keeps that step's message. Selection comes
    // last and uses the id and version that install_archive filled in.
    const bool ok = m.install_archive(archive, &id, &version, &error) && m.scan(&error) &&
                    m.select_version(id, version, &error);
    return edit(ok, error);
}

int remove(void*, const char* package, const char* version) {
    if (!package || !version) return 0;
    std::string error;
    return edit(S().manager.remove_version(package, version, &error), error);
}

int enable(void*, const char* package, int enabled) {
    if (!package) return 0;
    std::string error;
    return edit(S().manager.set_enabled(package, enabled != 0, &error), error);
}

int select(void*, const char* package, const char* version) {
    if (!package || !version) return 0;
    std::string error;
    return edit(S().manager.select_version(package, version, &error), error);
}

int set_option(void*, const char* package, const char* option, const char* value) {
    if (!package || !option || !value) return 0;
    std::string error;
    return edit(S().manager.set_option(package, option, value, &error), error);
}

int commit(void*, const char* disc_path) {
    std::string error;
    // A null disc path is passed on as an empty path. Unlike the edits, this does not go through
    // edit, so no preview refresh is requested here.
    if (!mod_runtime_commit(disc_path ? fs::path(disc_path) : fs::path(), &error)) {
        S().error = error;
        return 0;
    }
    S().error.clear();
    return 1;
}

// The pointer refers to the session's own string and may dangle once the error changes, so a
// caller that needs the text longer must copy it.
const char* error(void*) { return S().error.c_str(); }

// The feature at a position over the active versions in id order.
bool feature_at(int index, const ModPackage*& package, const ModFeature*& feature) {
    if (index < 0) return false;
    for (const auto& entry : S().manager.packages) {
        const ModPackage* p = active(entry.first.c_str());
        if (!p) continue;
        if ((size_t)index < p->features.size()) {
            package = p;
            feature = &p->features[index];
            return true;
        }
        // Skips the features of this package. With packages of 2 and 3 features, index 3 becomes 1
        // here and picks the second feature of the second package.
        index -= (int)p->features.size();
    }
    return false;
}

int feature_count(void*) {
    int n = 0;
    // Skips the same packages as feature_at, so every index below the count finds a feature.
    for (const auto& entry : S().manager.packages)
        if (const ModPackage* p = active(entry.first.c_str())) n += (int)p->features.size();
    return n;
}

int feature_get(void*, int index, VeskarLauncherCModFeature* out) {
    const ModPackage* p = nullptr;
    const ModFeature* f = nullptr;
    if (!out || !feature_at(index, p, f)) return 0;
    cleared(out);
    put(out->id, f->id);
    put(out->package_id, p->id);
    put(out->version, p->version);
    put(out->package_name, p->name);
    put(out->name, f->name);
    // A feature without an author of its own shows the package's author.
    put(out->author, f->author.empty() ? p->author : f->author);
    put_links(out->links, out->link_count, *p);
    put(out->description, f->description);
    put(out->source_name, p->source_name);
    put(out->source_url, p->source_url);
    put(out->group, f->group);
    // The record has room for one message, so the first match wins; diagnostic_count and
    // diagnostic_get give the full list.
    for (const ModResolution::Diagnostic& d : S().preview.diagnostics)
        if (concerns(d, p->id, f->id)) {
            put(out->diagnostic, d.message);
            out->has_diagnostic = 1;
            break;
        }
    out->enabled = S().manager.feature_enabled(p->id, f->id) ? 1 : 0;
    // Each match adds 1 to a field that cleared set to 0. The test is the one feature_option_get
    // uses, so the count is also the range of its index.
    for (const ModOption& o : p->options) out->option_count += o.feature == f->id;
    out->hidden = f->hidden ? 1 : 0;
    return 1;
}

int feature_option_get(void*, const char* package, const char* feature, int index, VeskarLauncherCModOption* out) {
    const ModPackage* p = active(package);
    if (!p || !feature || !out) return 0;
    const ModOption* o = nth(p->options, index, [&](const ModOption& x) { return x.feature == feature; });
    if (!o) return 0;
    const ModPackageManager& m = S().manager;
    // One lookup serves both the shown value and the disabled_by test, so the two cannot disagree
    // about where values are read.
    auto value_of = [&](const ModOption& x) { return m.feature_option_value(p->id, x.feature, x.id); };
    cleared(out);
    put_option(*out, *o, value_of(*o), disabled_by(*p, *o, value_of));
    return 1;
}

int feature_choice_get(void*, const char* package, const char* feature, const char* option, int index,
                       VeskarLauncherCModChoice* out) {
    const ModPackage* p = active(package);
    if (!p || !feature || !option) return 0;
    return put_choice(modpkg::find_option(*p, feature, option), index, out);
}

// An unknown feature counts as not legacy, so the edits below send it to the manager's
// feature-level call.
bool legacy_feature(const char* package, const char* feature) {
    const ModFeature* f = S().manager.selected_feature(package, feature);
    return f && f->legacy;
}

int feature_enable(void*, const char* package, const char* feature, int enabled) {
    if (!package || !feature) return 0;
    ModPackageManager& m = S().manager;
    std::string error;
    // A legacy feature has no switch of its own: enabling it sets the whole package, which is also
    // the flag package_lines reads for it.
    const bool ok = legacy_feature(package, feature) ? m.set_enabled(package, enabled != 0, &error)
                                                     : m.set_feature_enabled(package, feature, enabled != 0, &error);
    return edit(ok, error);
}

int feature_set_option(void*, const char* package, const char* feature, const char* option, const char* value) {
    if (!package || !feature || !option || !value) return 0;
    ModPackageManager& m = S().manager;
    std::string error;
    // Takes the same route as feature_enable. The package-level call has no feature argument, so a
    // legacy option is addressed by its id alone.
    const bool ok = legacy_feature(package, feature) ? m.set_option(package, option, value, &error)
                                                     : m.set_feature_option(package, feature, option, value, &error);
    return edit(ok, error);
}

int diagnostic_count(void*, const char* package, const char* feature) {
    if (!package || !feature) return 0;
    int n = 0;
    for (const ModResolution::Diagnostic& d : S().preview.diagnostics) n += concerns(d, package, feature);
    return n;
}

int diagnostic_get(void*, const char* package, const char* feature, int index, VeskarLauncherCModDiagnostic* out) {
    if (!package || !feature || !out) return 0;
    const ModResolution::Diagnostic* d = nth(S().preview.diagnostics, index, [&](const ModResolution::Diagnostic& x) {
        return concerns(x, package, feature);
    });
    if (!d) return 0;
    cleared(out);
    out->severity = 2;
    put(out->resource, d->resource);
    put(out->message, d->message);
    // The record names the opposite side of the conflict. If A conflicts with B, asking for A
    // reports B and asking for B reports A.
    const bool mine = d->package == package && d->feature == feature;
    put(out->related_package, mine ? d->other_package : d->package);
    put(out->related_feature, mine ? d->other_feature : d->feature);
    return 1;
}

int commit_netplay(void*, const char*) {
    // The disc path is ignored and nothing is saved through mod_runtime_commit; the runtime's mods
    // are cleared and the slot reports success.
    mod_runtime_clear_for_netplay(nullptr);
    S().error.clear();
    return 1;
}

int feature_resource_count(void*, const char* package, const char* feature) {
    const ModPackage* p = active(package);
    if (!p || !feature) return 0;
    int n = 0;
    for (const ModResource& r : p->resources) n += r.feature == feature;
    return n;
}

int feature_resource_get(void*, const char* package, const char* feature, int index, VeskarLauncherCModResource* out) {
    const ModPackage* p = active(package);
    if (!p || !feature || !out) return 0;
    const ModResource* r = nth(p->resources, index, [&](const ModResource& x) { return x.feature == feature; });
    if (!r) return 0;
    const fs::path path = S().manager.feature_resource_path(p->id, feature, r->id);
    std::error_code ec;
    const bool want_directory = r->format == "directory" || r->format == "folder";
    // The error_code overloads keep a failed file check from throwing through the C table; it then
    // counts as not valid. The kind must match too, so a plain file does not satisfy a directory
    // resource.
    const bool valid = !path.empty() && (want_directory ? fs::is_directory(path, ec) : fs::is_regular_file(path, ec));
    cleared(out);
    put(out->id, r->id);
    put(out->label, r->label);
    put(out->description, r->description);
    // The record holds at most 1023 bytes of the path, while the check above used the full one.
    put(out->path, path.native());
    // An empty path is tested first, so a resource never chosen is not reported as missing. The
    // last text also covers a path of the wrong kind.
    put(out->status, path.empty() ? "Not selected" : valid ? "Selected" : "Selected path is missing");
    put(out->file_patterns, r->file_patterns);
    put(out->file_description, r->file_description);
    out->required = r->required ? 1 : 0;
    out->path_valid = valid ? 1 : 0;
    put(out->format, r->format);
    return 1;
}

int feature_resource_set_path(void*, const char* package, const char* feature, const char* resource,
                              const char* path) {
    if (!package || !feature || !resource || !path) return 0;
    std::string error;
    return edit(S().manager.set_feature_resource_path(package, feature, resource, path, &error), error);
}

// The order must follow the struct exactly. The first slot is null because the functions ignore
// user and reach the session through S(). The two nulls after diagnostic_get select the default
// package extension and description, and the last two hide the listing of invalid packages.
const VeskarLauncherCModProvider k_provider = {
    nullptr,
    package_count,
    package_get,
    option_get,
    choice_get,
    version_count,
    version_get,
    install,
    remove,
    enable,
    select,
    set_option,
    commit,
    error,
    feature_count,
    feature_get,
    feature_option_get,
    feature_choice_get,
    feature_enable,
    feature_set_option,
    diagnostic_count,
    diagnostic_get,
    nullptr,
    nullptr,
    commit_netplay,
    feature_resource_count,
    feature_resource_get,
    feature_resource_set_path,
    nullptr,
    nullptr,
};

}  // namespace

// The table is constant and carries no state, so each call returns the same pointer and the caller
// has nothing to release.
extern "C" const VeskarLauncherCModProvider* mod_runtime_launcher_provider(void) { return &k_provider; }
