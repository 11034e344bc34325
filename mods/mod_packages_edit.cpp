// Selection editing: legacy packages on or off with their options, the
// chosen version, features on or off with their options and resource paths.
// A feature edit is tried on a copy of the package's selection (the
// candidate): switching on pulls in the features it requires, switching off
// or changing an option switches off the features whose requirements no
// longer hold, and the candidate is kept only when every constraint of the
// package then holds.
#include <set>
#include <system_error>

#include "config/toml_checked_cpp.h"
#include "mods/mod_packages.h"
#include "mods/mod_packages_rules_cpp.h"

namespace fs = std::filesystem;

namespace QuorvaneV4 {
namespace modpkg {

// Edits the user's selections in memory and checks feature edits against the package's
// constraints. This function judges one constraint against whatever selection it is given, so the
// same test serves the cascade, which looks for features to switch off, and the final check before
// a candidate is stored. A constraint whose owning feature is unknown or off counts as satisfied.
// Feature edits go through copy, change, cascade or requirement pull-in, then commit; legacy
// edits, version choices and resource paths are checked on their own and written straight to the
// store.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* reason) {
    const ModFeature* owner = find_feature(package, constraint.feature);
    if (!owner || !feature_effectively_enabled(package, selection, *owner)) return true;
    auto why = [&](const std::string& text) {
        if (reason) *reason = text;
        return false;
    };
    if (constraint.kind == ModConstraintKind::requires_feature) {
        const ModFeature* req = find_feature(package, constraint.requires_feature);
        const std::string label = req && !req->name.empty() ? req->name : constraint.requires_feature;
        if (!req || !feature_effectively_enabled(package, selection, *req))
            return why("requires " + label + " to be enabled");
        // The option is compared only when the constraint names one, and as text, so "1" and "01"
        // would count as different values.
        if (!constraint.requires_option.empty() &&
            effective_option_value(package, selection, constraint.requires_feature, constraint.requires_option) !=
                constraint.requires_value) {
            const ModOption* o = find_option(package, constraint.requires_feature, constraint.requires_option);
            const std::string option = o && !o->label.empty() ? o->label : constraint.requires_option;
            return why("requires " + label + " " + option + " = " + constraint.requires_value);
        }
        return true;
    }
    if (constraint.kind == ModConstraintKind::ordered_integer) {
        // Reads option values from the selection passed in, not from the store, so an edit is
        // judged by the values it would leave behind.
        const OptionLookup prospective = [&](const std::string& option) {
            return effective_option_value(package, selection, constraint.feature, option);
        };
        return constraint_satisfied(package, constraint, prospective, reason);
    }
    return why("unsupported constraint kind");
}

// Stops at the first failure in the package's constraint order, so failing_feature and reason
// describe the same constraint. Both pointers may be null.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* reason) {
    for (const ModConstraint& c : package.constraints) {
        if (runtime_constraint_satisfied(package, selection, c, reason)) continue;
        if (failing_feature) *failing_feature = c.feature;
        return false;
    }
    return true;
}

namespace {

// Setting enabled_set makes the choice explicit. Without it a feature with default_enabled true
// would still count as on after being switched off here.
void switch_feature(ModSelection& candidate, const std::string& feature, bool enabled) {
    ModFeatureSelection& fs = candidate.features[feature];
    fs.enabled = enabled;
    fs.enabled_set = true;
}

// Switches on every feature that feature requires, recursively; the set of
// features in progress ends cycles of requirements.
bool apply_feature_requirements(const ModPackage& package, ModSelection& candidate, const std::string& feature,
                                std::set<std::string>& in_progress, std::string* error) {
    // A feature already on the current path ends the recursion with success. If A requires B and B
    // requires A, enabling A switches B on, then A, and the second visit to A returns here.
    if (!in_progress.insert(feature).second) return true;
    for (const ModConstraint& c : package.constraints) {
        if (c.kind != ModConstraintKind::requires_feature || c.feature != feature) continue;
        const ModFeature* req = find_feature(package, c.requires_feature);
        // A missing or legacy target cannot be switched on, so the whole edit fails; the caller
        // then discards the partly changed candidate.
        if (!req || req->legacy) {
            if (error) *error = feature + ": has an invalid feature requirement";
            in_progress.erase(feature);
            return false;
        }
        switch_feature(candidate, c.requires_feature, true);
        // Overwrites the value the user had chosen for that option, because the requirement holds
        // only with this exact one.
        if (!c.requires_option.empty()) candidate.features[c.requires_feature].values[c.requires_option] = c.requires_value;
        if (!apply_feature_requirements(package, candidate, c.requires_feature, in_progress, error)) {
            in_progress.erase(feature);
            return false;
        }
    }
    // The set holds only the features on the current path, so one that two others require is
    // processed again when reached by the second route.
    in_progress.erase(feature);
    return true;
}

// Switches off, pass after pass, every enabled feature whose requirement no
// longer holds, so that chains of requirements fall in turn.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& candidate) {
    // Repeats until a pass changes nothing. Suppose C requires B, B requires A, and the
    // constraints are listed in that order: with A off, the first pass finds C satisfied and
    // switches B off, the second switches C off, and the third ends the loop. The loop only ever
    // switches features off, so it cannot run forever.
    for (bool changed = true; changed;) {
        changed = false;
        for (const ModConstraint& c : package.constraints) {
            // Ordering constraints are left alone here; a broken one makes the commit fail instead
            // of switching its feature off.
            if (c.kind != ModConstraintKind::requires_feature) continue;
            const ModFeature* f = find_feature(package, c.feature);
            if (!f || f->legacy || !feature_effectively_enabled(package, candidate, *f)) continue;
            if (runtime_constraint_satisfied(package, candidate, c, nullptr)) continue;
            switch_feature(candidate, c.feature, false);
            changed = true;
        }
    }
}

}  // namespace
}  // namespace modpkg

using namespace modpkg;

namespace {

bool set_error(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// Looks the selection up with find, so asking for the active version adds no entry to the map.
// With no selection the version is empty, which stands for the highest installed one.
const ModPackage* active_of(const ModPackageManager& store, const std::string& id) {
    const auto it = store.selections.find(id);
    return find_selected(store.packages, id, it == store.selections.end() ? std::string() : it->second.version);
}

// The package's active feature of that id, unless it is the legacy one.
const ModFeature* editable_feature(const ModPackage* package, const std::string& feature) {
    const ModFeature* f = package ? find_feature(*package, feature) : nullptr;
    return f && !f->legacy ? f : nullptr;
}

// Keeps candidate when every constraint holds; else reports the first one.
bool commit_candidate(ModPackageManager& store, const ModPackage& package, const std::string& id,
                      const std::string& feature, ModSelection& candidate, std::string* error) {
    std::string failing;
    std::string reason;
    // The message names the feature that owns the broken constraint, which may not be the one
    // being edited, as in "pack/shadows: requires Lighting to be enabled".
    if (!package_constraints_satisfied(package, candidate, &failing, &reason))
        return set_error(error, id + "/" + (failing.empty() ? feature : failing) + ": " + reason);
    // The only write of a feature switch or option edit to the store. It moves from candidate, so
    // the caller must not read it afterwards; on failure the stored selection keeps its earlier
    // contents.
    store.selections[id] = std::move(candidate);
    return true;
}

}  // namespace

bool ModPackageManager::set_enabled(const std::string& id, bool enabled, std::string* error) {
    const auto it = packages.find(id);
    if (it == packages.end() || it->second.empty()) return set_error(error, "package is not installed");
    // The package can be installed while the selected version is not, hence a second check with
    // its own message.
    const ModPackage* active = active_of(*this, id);
    if (!active) return set_error(error, "package/version is not installed");
    if (!is_legacy_package(*active)) return set_error(error, "feature-style packages must be enabled per feature");
    selections[id].enabled = enabled;
    return true;
}

// Works for legacy and feature-style packages alike. Only the version text changes; the switches,
// values and paths already chosen stay in the selection.
bool ModPackageManager::select_version(const std::string& id, const std::string& version, std::string* error) {
    const auto it = packages.find(id);
    if (it == packages.end() || !it->second.count(version)) return set_error(error, "package version is not installed");
    selections[id].version = version;
    return true;
}

bool ModPackageManager::set_option(const std::string& id, const std::string& option, const std::string& value,
                                   std::string* error) {
    const ModPackage* active = active_of(*this, id);
    if (!active) return set_error(error, "package/version is not installed");
    if (!is_legacy_package(*active)) return set_error(error, "feature-style package options must name a feature");
    // Options of a legacy package belong to the synthetic feature "legacy", but their chosen
    // values are kept in the selection's own values map, not under features.
    const ModOption* o = find_option(*active, "legacy", option);
    if (!o) return set_error(error, "unknown package option");
    if (!valid_option_value(*o, value)) return set_error(error, "invalid option value");
    selections[id].values[option] = value;
    return true;
}

bool ModPackageManager::set_feature_enabled(const std::string& id, const std::string& feature, bool enabled,
                                            std::string* error) {
    const ModPackage* active = active_of(*this, id);
    if (!editable_feature(active, feature)) return set_error(error, "unknown package feature");
    // Works on a copy, since several features may change before the constraints are known to hold.
    ModSelection candidate = selections[id];
    if (enabled) {
        std::set<std::string> in_progress;
        if (!apply_feature_requirements(*active, candidate, feature, in_progress, error)) return false;
    }
    // Has to come before the cascade, which finds dependent features by seeing this one already
    // off in the candidate. When switching on there is no cascade: a conflict with another enabled
    // feature refuses the edit and does not turn that feature off.
    switch_feature(candidate, feature, enabled);
    if (!enabled) cascade_unsatisfied_feature_requirements(*active, candidate);
    return commit_candidate(*this, *active, id, feature, candidate, error);
}

bool ModPackageManager::set_feature_option(const std::string& id, const std::string& feature,
                                           const std::string& option, const std::string& value, std::string* error) {
    const ModPackage* active = active_of(*this, id);
    const ModOption* o = editable_feature(active, feature) ? find_option(*active, feature, option) : nullptr;
    if (!o) return set_error(error, "unknown feature option");
    if (!valid_option_value(*o, value)) return set_error(error, "invalid feature option value");
    ModSelection candidate = selections[id];
    candidate.features[feature].values[option] = value;
    // A new value can break another feature's requirement. If A requires B with mode = "high",
    // setting B's mode to "low" switches A off and the edit can still succeed.
    cascade_unsatisfied_feature_requirements(*active, candidate);
    return commit_candidate(*this, *active, id, feature, candidate, error);
}

// Skips the candidate and the constraint check, because constraints speak only of features and
// option values, never of resource paths.
bool ModPackageManager::set_feature_resource_path(const std::string& id, const std::string& feature,
                                                  const std::string& resource, const fs::path& path,
                                                  std::string* error) {
    const ModPackage* active = active_of(*this, id);
    const ModResource* r = nullptr;
    if (editable_feature(active, feature))
        for (const ModResource& x : active->resources)
            if (x.feature == feature && x.id == resource) r = &x;
    if (!r) return set_error(error, "unknown feature resource");
    if (path.empty()) return set_error(error, "resource path is empty");
    // state.toml is TOML, which holds only UTF-8 text: a path with other
    // bytes saved there would make the whole file unreadable.
    if (toml_read::utf8_error_offset(path.native()) >= 0)
        return set_error(error, "selected resource path is not UTF-8 text: " + toml_read::utf8_shown(path.native()));
    // The error_code overload reports a failed lookup through ec and does not throw, so a missing
    // or unreachable path ends in one of the two messages below.
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // Both spellings ask for a directory; any other format, including the default "file", needs a
    // regular file.
    const bool directory = r->format == "directory" || r->format == "folder";
    if (directory && (ec || !fs::is_directory(st))) return set_error(error, "selected resource path is not a directory");
    if (!directory && (ec || !fs::is_regular_file(st))) return set_error(error, "selected resource path is not a file");
    selections[id].features[feature].resources[resource] = path.string();
    return true;
}

}  // namespace QuorvaneV4
