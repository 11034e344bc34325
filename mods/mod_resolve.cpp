// Plan resolution, first half: which installed packages take part for a game
// image, the checks on them (dependencies, conflicts, constraints, stored
// option values, built-in resolvers) and their dependency order. Every
// problem becomes an error text and resolution goes on, so the user sees all
// of them at once; the plan fails as a whole when any was found. The second
// half (entries and their cross-checks) is in mod_resolve_entries.cpp.
#include <algorithm>

#include "mods/mod_packages_rules_cpp.h"
#include "mods/mod_plan.h"
#include "mods/mod_registry.h"
#include "mods/mod_resolve_cpp.h"

namespace QuorvaneV4 {

namespace modplan {

// Turns the installed packages and stored selections into a ModResolution for one game image.
// resolve() picks the participants, checks each against the others and orders them depth first,
// and goes on to build_entries only while plan.errors is empty. It then either empties the entry
// lists or fingerprints the plan text and sets ok. plan.packages holds plain pointers, so the
// packages have to outlive the plan.
const ModSelection& empty_selection() {
    // Static because callers keep a reference to it after the return.
    static const ModSelection empty;
    return empty;
}

const ModSelection& stored_or_empty(const std::map<std::string, ModSelection>& selections, const std::string& id) {
    const auto it = selections.find(id);
    return it == selections.end() ? empty_selection() : it->second;
}

namespace {

bool target_matches(const ModTarget& t, const std::string& game_id, const std::string& exe_sha256,
                    const std::string& disc_sha256) {
    // Every field the target fills in has to agree. A target with game id "*" and an executable
    // hash accepts any game id, but only with that executable.
    return (t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe_sha256) &&
           (t.disc_sha256.empty() || t.disc_sha256 == disc_sha256);
}

// Stored option values of the enabled features must still be values their
// options can hold (defaults and disabled features are not looked at).
void check_stored_values(const ModPackage& p, const ModSelection& sel, std::vector<std::string>& errors) {
    for (const ModOption& o : p.options) {
        const ModFeature* f = modpkg::find_feature(p, o.feature);
        if (!f || !modpkg::feature_effectively_enabled(p, sel, *f)) continue;
        // Null stands for nothing stored. A legacy feature keeps its values directly in the
        // selection, the others in their own feature entry.
        const std::map<std::string, std::string>* values = nullptr;
        if (f->legacy) {
            values = &sel.values;
        } else {
            const auto it = sel.features.find(f->id);
            if (it != sel.features.end()) values = &it->second.values;
        }
        if (!values) continue;
        const auto v = values->find(o.id);
        if (v != values->end() && !modpkg::valid_option_value(o, v->second))
            errors.push_back(p.id + "/" + f->id + ": invalid value for " + o.id);
    }
}

void check_participant(const std::string& id, const ModPackage& p, const Participants& participants,
                       const std::map<std::string, ModSelection>& selections, std::vector<std::string>& errors) {
    const ModSelection& sel = stored_or_empty(selections, id);
    for (const ModRequirement& dep : p.dependencies) {
        // Searches the participants, not the installed packages, so a dependency that is installed
        // but has no enabled feature counts as missing.
        const auto it = participants.find(dep.id);
        if (it == participants.end())
            errors.push_back(id + " requires enabled package " + dep.id);
        else if (!modpkg::version_satisfies(it->second->version, dep.version))
            errors.push_back(id + " requires " + dep.id + " " + dep.version);
    }
    // One side naming the conflict is enough; when both name each other, each adds its own error.
    for (const std::string& other : p.conflicts)
        if (participants.count(other)) errors.push_back(id + " conflicts with " + other);
    std::string feature, reason;
    if (!modpkg::package_constraints_satisfied(p, sel, &feature, &reason))
        errors.push_back(id + "/" + feature + ": " + reason);
    if (selections.count(id)) check_stored_values(p, sel, errors);
    static const std::string kBuiltin = "builtin:";
    // rfind from position 0 can match only at the start, so this is a prefix test: "builtin:foo"
    // gives the id "foo".
    if (p.resolver.rfind(kBuiltin, 0) == 0) {
        const std::string rid = p.resolver.substr(kBuiltin.size());
        if (!mod_find_builtin_resolver(rid)) errors.push_back(id + ": built-in resolver is unavailable: " + rid);
    }
}

// Depth-first: every package after the participants it depends on; among
// independent packages the smaller id first.
void visit(const std::string& id, const Participants& participants, std::map<std::string, bool>& done,
           ModResolution& plan) {
    // No entry means not visited, false means still in progress, true means already placed.
    const auto state = done.find(id);
    if (state != done.end()) {
        // With a needing b and b needing a, visit(a) enters b, which meets a again while it is
        // still false. Returning ends the recursion; both packages are still appended, but the
        // error makes resolve() drop the plan.
        if (!state->second) plan.errors.push_back("dependency cycle includes " + id);
        return;
    }
    // Must be set before the recursion, or a cycle would never end.
    done[id] = false;
    const ModPackage* p = participants.at(id);
    std::vector<std::string> deps;
    // Missing dependencies were already reported by check_participant; leaving them out here keeps
    // participants.at from throwing.
    for (const ModRequirement& dep : p->dependencies)
        if (participants.count(dep.id)) deps.push_back(dep.id);
    std::sort(deps.begin(), deps.end());
    for (const std::string& dep : deps) visit(dep, participants, done, plan);
    done[id] = true;
    // Appended after the recursion: a package needing c and b gives b, c and then itself.
    plan.packages.push_back(p);
}

}  // namespace

Participants choose_participants(const ModPackageManager& store, const std::string& game_id,
                                 const std::string& exe_sha256, const std::string& disc_sha256,
                                 std::vector<std::string>& errors) {
    Participants participants;
    for (const auto& [id, versions] : store.packages) {
        const auto stored = store.selections.find(id);
        const ModSelection& sel = stored == store.selections.end() ? empty_selection() : stored->second;
        const ModPackage* p = modpkg::find_selected(store.packages, id, sel.version);
        if (!p) {
            // Without a stored selection nobody asked for the package, so it is passed over
            // without an error.
            if (stored != store.selections.end()) errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        // Comes before the target test, so a package with nothing enabled is not reported for the
        // wrong image.
        if (!modpkg::has_enabled_feature(*p, sel)) continue;
        // One matching target is enough; a package that lists no targets never matches.
        const bool match = std::any_of(p->targets.begin(), p->targets.end(), [&](const ModTarget& t) {
            return target_matches(t, game_id, exe_sha256, disc_sha256);
        });
        if (match) participants[id] = p;
        else errors.push_back("package does not target this game/image: " + id);
    }
    return participants;
}

void check_and_order(const ModPackageManager& store, const Participants& participants, ModResolution& plan) {
    for (const auto& [id, p] : participants) check_participant(id, *p, participants, store.selections, plan.errors);
    std::map<std::string, bool> done;  // false while in progress
    for (const auto& entry : participants) visit(entry.first, participants, done, plan);
}

}  // namespace modplan

ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256) const {
    ModResolution plan;
    // Errors found here do not stop check_and_order, which still runs on the participants that
    // were accepted.
    const modplan::Participants participants =
        modplan::choose_participants(*this, game_id, exe_sha256, disc_sha256, plan.errors);
    modplan::check_and_order(*this, participants, plan);
    if (plan.errors.empty()) modplan::build_entries(*this, participants, plan);
    // Errors and diagnostics are kept for the caller; only the lists that could be applied are
    // emptied.
    if (!plan.errors.empty()) {
        plan.packages.clear();
        plan.writes.clear();
        plan.overlays.clear();
        plan.derived_discs.clear();
        plan.plugins.clear();
        plan.resources.clear();
        return plan;
    }
    // Taken last, once duplicates have been merged and the entries are final.
    plan.fingerprint = modpkg::fingerprint_text(plan_text(plan, selections, disc_sha256));
    plan.ok = true;
    return plan;
}

}  // namespace QuorvaneV4
