// The package store: discovery of installed versions under the mods root,
// the semantic version order and version requirements, the choice of the active
// version, and the effective state (enablement, option values, resource
// paths) that a selection gives.
#include <cstdio>
#include <system_error>

#include "mods/mod_packages.h"
#include "mods/mod_packages_rules_cpp.h"

namespace fs = std::filesystem;

namespace QuorvaneV4 {
namespace modpkg {

// The sign of a string_view compare can come with any size, so it is cut to -1, 0 or 1 here, the
// values compare_semver returns on its other paths too.
static int compare_bytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// If either text fails to parse, both whole texts are compared as bytes, so there is a result for
// any input. Otherwise the numbers decide first, as integers: 1.10.0 sorts above 1.9.0, which a
// byte compare would reverse.
int compare_semver(std::string_view a, std::string_view b) {
    const SemanticVersion va = parse_semver(a);
    const SemanticVersion vb = parse_semver(b);
    if (!va.valid || !vb.valid) return compare_bytes(a, b);
    const int64_t x[3] = {va.major, va.minor, va.patch};
    const int64_t y[3] = {vb.major, vb.minor, vb.patch};
    for (int i = 0; i < 3; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    // A release sorts above its pre-releases; pre-releases compare as bytes.
    if (va.prerelease.empty() != vb.prerelease.empty()) return va.prerelease.empty() ? 1 : -1;
    // Reached with both pre-releases empty or both present; two releases with equal numbers give
    // 0.
    return compare_bytes(va.prerelease, vb.prerelease);
}

bool version_satisfies(std::string_view version, std::string_view wanted) {
    // The two-character operators must be tested before the one-character ones: tried first, ">"
    // would also match ">=1.2.0" and leave "=1.2.0" as the version.
    auto starts = [&](std::string_view op) { return wanted.substr(0, op.size()) == op; };
    if (wanted.empty() || wanted == "*") return true;
    if (starts(">=")) return compare_semver(version, wanted.substr(2)) >= 0;
    if (starts("<=")) return compare_semver(version, wanted.substr(2)) <= 0;
    if (starts(">")) return compare_semver(version, wanted.substr(1)) > 0;
    if (starts("<")) return compare_semver(version, wanted.substr(1)) < 0;
    // The same major number and at least the given version: ^1.2.0 takes 1.5.0 but neither 1.1.9
    // nor 2.0.0. Both sides must parse, since without that check compare_semver would fall back to
    // byte order.
    if (starts("^")) {
        const std::string_view rest = wanted.substr(1);
        const SemanticVersion v = parse_semver(version);
        const SemanticVersion r = parse_semver(rest);
        return v.valid && r.valid && v.major == r.major && compare_semver(version, rest) >= 0;
    }
    // Without an operator the requirement is an exact text match, not a semantic comparison.
    return version == wanted;
}

// The result points into packages, so it lasts only as long as that map entry. Null means an
// unknown id, an id without versions, or a named version that is not installed.
const ModPackage* find_selected(const ModPackageMap& packages, const std::string& id, const std::string& version) {
    const auto it = packages.find(id);
    // Ruling out an empty version map here is what makes kept non-null after the loop below.
    if (it == packages.end() || it->second.empty()) return nullptr;
    if (!version.empty()) {
        const auto v = it->second.find(version);
        // A named version that is absent does not fall back to the highest one; only an empty
        // version does.
        return v == it->second.end() ? nullptr : &v->second;
    }
    const std::pair<const std::string, ModPackage>* kept = nullptr;
    for (const auto& entry : it->second)
        if (!kept || compare_semver(entry.first, kept->first) > 0) kept = &entry;
    return &kept->second;
}

// A package counts as legacy only when its single feature is marked so. state_text relies on this
// to choose whether the package block carries enabled and values.
bool is_legacy_package(const ModPackage& package) {
    return package.features.size() == 1 && package.features[0].legacy;
}

const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  const std::string& feature) {
    const ModFeature* f = find_feature(package, feature);
    // A legacy feature keeps its state in the selection's own enabled and values, so it has no
    // feature entry to return.
    if (!f || f->legacy) return nullptr;
    const auto it = selection.features.find(feature);
    return it == selection.features.end() ? nullptr : &it->second;
}

bool feature_effectively_enabled(const ModPackage& package, const ModSelection& selection, const ModFeature& feature) {
    if (feature.legacy) return selection.enabled;
    const ModFeatureSelection* fs = find_feature_selection(package, selection, feature.id);
    // An entry may exist without an explicit on/off choice, so enabled counts only when
    // enabled_set is true; otherwise the manifest default applies.
    if (fs && fs->enabled_set) return fs->enabled;
    return feature.default_enabled;
}

bool has_enabled_feature(const ModPackage& package, const ModSelection& selection) {
    for (const ModFeature& f : package.features)
        if (feature_effectively_enabled(package, selection, f)) return true;
    return false;
}

// The stored value wins, taken from the selection itself for a legacy feature and from the
// feature's entry otherwise. Failing that, the option's default is used, and an unknown option
// gives an empty string.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature, const std::string& option) {
    const ModFeature* f = find_feature(package, feature);
    if (f && f->legacy) {
        const auto it = selection.values.find(option);
        if (it != selection.values.end()) return it->second;
    } else if (f) {
        const auto fs = selection.features.find(feature);
        if (fs != selection.features.end()) {
            const auto it = fs->second.values.find(option);
            if (it != fs->second.values.end()) return it->second;
        }
    }
    const ModOption* o = find_option(package, feature, option);
    return o ? o->default_value : std::string();
}

// An empty path means that no file is chosen, which includes every legacy feature, as
// find_feature_selection returns null for those.
fs::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                 const std::string& feature, const std::string& resource) {
    const ModFeatureSelection* fs = find_feature_selection(package, selection, feature);
    if (!fs) return {};
    const auto it = fs->resources.find(resource);
    return it == fs->resources.end() ? fs::path() : fs::path(it->second);
}

}  // namespace modpkg

using namespace modpkg;

namespace {

const ModSelection& selection_or_empty(const ModPackageManager& store, const std::string& id) {
    // Static, so that the returned reference outlives the call. Its empty version makes
    // active_version pick the highest installed one for an id without a selection.
    static const ModSelection kEmpty;
    const auto it = store.selections.find(id);
    return it == store.selections.end() ? kEmpty : it->second;
}

const ModPackage* active_version(const ModPackageManager& store, const std::string& id) {
    return find_selected(store.packages, id, selection_or_empty(store, id).version);
}

bool set_error(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// Reads the versions of one id directory into the store. A version whose
// directory names disagree with its manifest is skipped with a message.
void scan_id_directory(ModPackageManager& store, const fs::path& id_dir) {
    std::error_code ec;
    fs::directory_iterator it(id_dir, ec);
    if (ec) {
        std::fprintf(stderr, "quorvane: skipping mod package directory %s: %s\n", id_dir.c_str(),
                     ec.message().c_str());
        return;
    }
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Kept apart from ec, so that an entry whose type cannot be read is passed over without
        // ending the loop.
        std::error_code type_ec;
        if (!it->is_directory(type_ec) || type_ec) continue;
        const fs::path manifest = it->path() / "manifest.toml";
        if (!fs::exists(manifest, type_ec) || type_ec) continue;
        ModPackage package;
        if (!ModPackageManager::read_manifest(manifest, package, nullptr)) continue;
        // The store is keyed by the manifest's id and version, so this match ties each key to
        // exactly one directory.
        if (id_dir.filename() != package.id || it->path().filename() != package.version) {
            std::fprintf(stderr,
                         "quorvane: skipping mod package: package path does not match manifest id/version: %s\n",
                         manifest.c_str());
            continue;
        }
        store.packages[package.id][package.version] = std::move(package);
    }
}

}  // namespace

// Nothing is read from disk here: scan fills packages and load_state fills selections for the new
// root.
void ModPackageManager::set_root(const fs::path& mods_root) {
    root = mods_root;
    packages.clear();
    selections.clear();
}

// Clearing packages invalidates every pointer got from find_selected or selected_package. The
// selections are left alone, so the user's choices survive a rescan. A missing packages directory
// is a success with an empty store.
bool ModPackageManager::scan(std::string* error) {
    packages.clear();
    const fs::path dir = root / "packages";
    std::error_code ec;
    if (!fs::exists(dir, ec) || ec) return true;
    fs::directory_iterator it(dir, ec);
    if (ec) return set_error(error, "cannot scan packages: " + ec.message());
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec) && !type_ec) scan_id_directory(*this, it->path());
    }
    // A failed increment also ends the loop, and only ec tells it from a normal end. Packages read
    // before the failure stay in the map.
    if (ec) return set_error(error, "cannot scan packages: " + ec.message());
    return true;
}

const ModPackage* ModPackageManager::selected_package(const std::string& id) const { return active_version(*this, id); }

const ModFeature* ModPackageManager::selected_feature(const std::string& id, const std::string& feature) const {
    const ModPackage* p = active_version(*this, id);
    return p ? find_feature(*p, feature) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string& id, const std::string& feature) const {
    const ModPackage* p = active_version(*this, id);
    const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
    // A non-null f implies a non-null p, so the test of f also guards the use of *p.
    return f && feature_effectively_enabled(*p, selection_or_empty(*this, id), *f);
}

std::string ModPackageManager::feature_option_value(const std::string& id, const std::string& feature,
                                                    const std::string& option) const {
    const ModPackage* p = active_version(*this, id);
    return p ? effective_option_value(*p, selection_or_empty(*this, id), feature, option) : std::string();
}

fs::path ModPackageManager::feature_resource_path(const std::string& id, const std::string& feature,
                                                  const std::string& resource) const {
    const ModPackage* p = active_version(*this, id);
    return p ? effective_resource_path(*p, selection_or_empty(*this, id), feature, resource) : fs::path();
}

}  // namespace QuorvaneV4
