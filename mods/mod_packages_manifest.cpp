// manifest.toml reader: the header, author links, targets, dependencies,
// conflicts, features, options, resources and constraints. The sections that
// change the game continue in mod_packages_manifest_patches.cpp. Reading
// stops at the first rule that fails; keys are read in a fixed order so a
// file with several faults always reports the same one.
#include <algorithm>
#include <map>
#include <set>

#include "mods/mod_packages.h"
#include "mods/mod_packages_manifest_cpp.h"
#include "mods/mod_packages_rules_cpp.h"

namespace fs = std::filesystem;

namespace QuorvaneV4::modpkg::manifest {

// The keys are copied into a sorted set so that the report does not depend on the table's own
// order. With unknown fields zeta and alpha, alpha is the one named.
void check_closed_keys(const Value& table, std::initializer_list<const char*> allowed, const std::string& what) {
    std::set<std::string> keys;
    for (const auto& kv : table.as_table()) keys.insert(kv.first);
    for (const std::string& key : keys)
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; }))
            fail(what + " has unknown field: " + key);
}

namespace {

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
// It is case-sensitive, so a scheme in capitals is refused.
bool is_web_url(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

// The fields are read first and most of the rules applied afterwards, so a missing name is
// reported before an unsupported format_version. The link and source URL checks are the exception:
// they run during the reading.
void read_header(const Value& doc, const fs::path& path, ModPackage& p, int64_t& format_version) {
    format_version = required_int(doc, "format_version");
    p.id = required_text(doc, "id");
    p.version = required_text(doc, "version");
    p.name = required_text(doc, "name");
    p.author = optional_text(doc, "author");

    std::set<std::string> link_names;
    for (const Value* e : tables(doc, "author_link")) {
        ModAuthorLink link;
        link.name = required_text(*e, "name");
        link.url = required_text(*e, "url");
        // insert reports whether the name was new, so one statement both records it and detects a
        // repeat.
        if (link.name.empty() || !link_names.insert(link.name).second) fail("empty or duplicate author link name");
        if (!is_web_url(link.url)) fail("author link URL must use http or https");
        p.author_links.push_back(link);
    }

    p.description = optional_text(doc, "description");
    p.license = optional_text(doc, "license");
    p.source_name = optional_text(doc, "source_name");
    p.source_url = optional_text(doc, "source_url");
    if (!p.source_url.empty() && !is_web_url(p.source_url)) fail("source URL must use http or https");
    // A URL without a name gets this label. The reverse is left alone: a name without a URL is
    // accepted.
    if (!p.source_url.empty() && p.source_name.empty()) p.source_name = "Project page";
    p.resolver = optional_text(doc, "resolver", "declarative");
    p.save_compatibility = optional_text(doc, "save_compatibility", "shared");
    // Paths in the package hang off the manifest's directory. During an install that is the
    // staging directory, and move_package_root later corrects it.
    p.root = path.parent_path();

    // The range is checked on the 64-bit value before narrowing. The number 4294967297 would
    // become 1 as a 32-bit integer and pass for a supported format.
    if (format_version < 1 || format_version > 5) fail("unsupported format_version");
    p.format_version = (int32_t)format_version;
    if (!valid_identifier(p.id)) fail("invalid package id");
    if (!valid_version_text(p.version)) fail("invalid semantic version");
    if (p.name.empty()) fail("package name is empty");
    // For a builtin resolver only the prefix is tested here; the id after the colon is not looked
    // at.
    if (p.resolver != "declarative" && p.resolver.rfind("builtin:", 0) != 0)
        fail("resolver must be declarative or builtin:<id>");
    if (p.save_compatibility != "shared" && p.save_compatibility != "isolated")
        fail("save_compatibility must be shared or isolated");
}

void read_targets_and_links(const Value& doc, ModPackage& p) {
    for (const Value* e : tables(doc, "target")) {
        ModTarget t;
        t.game_id = required_text(*e, "game_id");
        t.exe_sha256 = optional_text(*e, "exe_sha256");
        t.disc_sha256 = optional_text(*e, "disc_sha256");
        if (t.game_id.empty()) fail("target game_id is empty");
        p.targets.push_back(t);
    }
    if (p.targets.empty()) fail("package has no [[target]] entries");

    for (const Value* e : tables(doc, "dependency")) {
        ModRequirement r;
        r.id = required_text(*e, "id");
        // A dependency without a version gets "*", which is later given to version_satisfies like
        // any written requirement.
        r.version = optional_text(*e, "version", "*");
        if (!valid_identifier(r.id)) fail("invalid dependency id");
        p.dependencies.push_back(r);
    }

    // Unlike targets and dependencies, conflicts are a plain array of id strings. Leaving the key
    // out gives an empty list.
    if (const Value* v = entry(doc, "conflicts")) {
        for (const Value& e : v->as_array()) {
            const std::string id = e.as_string().str;
            if (!valid_identifier(id)) fail("invalid conflict id");
            p.conflicts.push_back(id);
        }
    }
}

void read_features(const Value& doc, ModPackage& p) {
    // Without declared features the package gets one built from its header, under the id that
    // owner_feature hands out. Options and resources can then be checked against a feature in
    // either case.
    if (!has(doc, "feature")) {
        ModFeature legacy;
        legacy.id = "legacy";
        legacy.name = p.name;
        legacy.author = p.author;
        legacy.description = p.description;
        legacy.legacy = true;
        p.features.push_back(legacy);
        return;
    }
    for (const Value* e : tables(doc, "feature")) {
        ModFeature f;
        f.id = required_text(*e, "id");
        f.name = required_text(*e, "name");
        f.author = optional_text(*e, "author");
        f.description = optional_text(*e, "description");
        f.group = optional_text(*e, "group", "General");
        f.default_enabled = lenient_flag(*e, "default_enabled", false);
        f.hidden = lenient_flag(*e, "hidden", false);
        // The lookup runs before the feature is added, so a hit means an earlier feature has the
        // same id.
        if (!valid_identifier(f.id) || find_feature(p, f.id)) fail("invalid or duplicate feature id");
        if (f.name.empty()) fail("feature name is empty");
        p.features.push_back(f);
    }
    // Reached with an empty list when the key exists but holds no entries. That is refused instead
    // of falling back to the synthetic feature.
    if (p.features.empty()) fail("package has no [[feature]] entries");
}

// The owning feature of an option, resource or patch: required when the
// manifest declares features, else the synthetic "legacy".
std::string owner_feature(const Value& doc, const Value& e) {
    return has(doc, "feature") ? required_text(e, "feature") : std::string("legacy");
}

void read_option_kind(const Value& e, const std::string& type, ModOption& o) {
    if (type == "integer") {
        o.type = ModOptionType::integer;
        o.min = required_int(e, "min");
        o.max = required_int(e, "max");
        o.step = lenient_int(e, "step", 1);
        const int64_t def = required_int(e, "default");
        // The tests run left to right and stop at the first failure, so on_step is not called with
        // a step below 1 or with bounds the wrong way round. For min 0, max 10 and default 12 the
        // upper bound already refuses.
        if (!(o.min <= o.max && o.step >= 1 && def >= o.min && def <= o.max && on_step(o, def)))
            fail("invalid integer bounds/default");
        // Defaults are kept as text for all three types, so an integer is stored in decimal.
        o.default_value = std::to_string(def);
    } else if (type == "choice") {
        o.type = ModOptionType::choice;
        o.default_value = required_text(e, "default");
        for (const Value& c : toml::find(e, "choice").as_array()) {
            ModChoice choice;
            choice.value = required_text(c, "value");
            choice.label = required_text(c, "label");
            o.choices.push_back(choice);
        }
        // The default is checked after the loop because the declared choices must be in place
        // before it can be matched against them.
        if (!valid_option_value(o, o.default_value)) fail("choice default is not declared");
    } else if (type == "boolean") {
        o.type = ModOptionType::boolean;
        o.default_value = lenient_text(e, "default", "false");
        if (!valid_option_value(o, o.default_value)) fail("boolean default must be true or false");
    } else {
        fail("unknown option type");
    }
}

// Features must already be read, since an option is refused when its owner is unknown. Option ids
// need to be unique only within one feature.
void read_options(const Value& doc, ModPackage& p) {
    for (const Value* e : tables(doc, "option")) {
        ModOption o;
        o.feature = owner_feature(doc, *e);
        o.id = required_text(*e, "id");
        o.label = required_text(*e, "label");
        o.description = optional_text(*e, "description");
        o.group = optional_text(*e, "group", "General");
        o.disabled_by = optional_text(*e, "disabled_by");
        const std::string type = required_text(*e, "type");
        if (!find_feature(p, o.feature)) fail("option references unknown feature");
        if (!valid_identifier(o.id) || find_option(p, o.feature, o.id)) fail("invalid or duplicate option id");
        read_option_kind(*e, type, o);
        p.options.push_back(o);
    }
    // The disabled_by names are resolved in a second pass, so an option may refer to one declared
    // further down in the file.
    for (const ModOption& o : p.options) {
        if (o.disabled_by.empty()) continue;
        if (o.disabled_by == o.id) fail("option disabled_by references itself");
        // The lookup uses the option's own feature, so a boolean of the same id in another feature
        // does not count.
        const ModOption* by = find_option(p, o.feature, o.disabled_by);
        if (!by || by->type != ModOptionType::boolean)
            fail("option disabled_by must name a boolean option in the same feature");
    }
}

void read_resources(const Value& doc, ModPackage& p) {
    // A manifest without resources passes at any supported format; the version rule applies once
    // the key is present.
    if (!has(doc, "resource")) return;
    if (p.format_version < 5) fail("resources require format_version 5");
    for (const Value* e : tables(doc, "resource")) {
        ModResource r;
        r.feature = owner_feature(doc, *e);
        r.id = required_text(*e, "id");
        r.label = required_text(*e, "label");
        r.description = lenient_text(*e, "description");
        r.file_patterns = lenient_text(*e, "file_patterns");
        r.file_description = lenient_text(*e, "file_description");
        r.format = lenient_text(*e, "format", "file");
        r.required = lenient_flag(*e, "required", false);
        if (!find_feature(p, r.feature)) fail("resource references unknown feature");
        // Feature and id together identify a resource, so two features may each have one with the
        // same id.
        const bool repeat = std::any_of(p.resources.begin(), p.resources.end(), [&](const ModResource& x) {
            return x.feature == r.feature && x.id == r.id;
        });
        if (!valid_identifier(r.id) || repeat) fail("invalid or duplicate resource id");
        if (r.label.empty()) fail("resource label is empty");
        // The word folder is accepted too and stored as written, so code that reads the format has
        // to expect both spellings of a directory.
        if (r.format != "file" && r.format != "directory" && r.format != "folder")
            fail("resource format must be file or directory");
        p.resources.push_back(r);
    }
}

// The caller has already set and checked c.feature; the options are looked up in that feature.
void read_ordered_integer(const Value& e, const ModPackage& p, ModConstraint& c) {
    c.kind = ModConstraintKind::ordered_integer;
    const std::string direction = required_text(e, "direction");
    const Value& list = toml::find(e, "options");
    for (const Value& v : list.as_array()) c.options.push_back(v.as_string().str);
    if (direction == "nondecreasing")
        c.direction = ModOrderDirection::nondecreasing;
    else if (direction == "nonincreasing")
        c.direction = ModOrderDirection::nonincreasing;
    else
        fail("ordered_integer direction must be nondecreasing or nonincreasing");
    if (c.options.size() < 2) fail("ordered_integer requires at least two options");
    std::set<std::string> seen;
    for (const std::string& id : c.options) {
        const ModOption* o = find_option(p, c.feature, id);
        if (!o || o->type != ModOptionType::integer) fail("ordered_integer must reference same-feature integer options");
        // A repeated id is refused even when it names a valid integer option, so the list a, b, a
        // fails at its third element.
        if (!seen.insert(id).second) fail("ordered_integer contains a duplicate option");
    }
    std::string why;
    // The defaults go through constraint_satisfied by way of a lookup that returns default values.
    // A package whose own defaults break its rule is refused while being read.
    const OptionLookup defaults = [&](const std::string& id) {
        const ModOption* o = find_option(p, c.feature, id);
        return o ? o->default_value : std::string();
    };
    if (!constraint_satisfied(p, c, defaults, &why)) fail("constraint defaults are invalid: " + why);
}

void read_requires_feature(const Value& e, const ModPackage& p, ModConstraint& c) {
    c.kind = ModConstraintKind::requires_feature;
    // This kind needs a newer format than constraints as a whole: a format 3 manifest may use
    // ordered_integer but not requires_feature.
    if (p.format_version < 4) fail("requires_feature constraints require format_version 4");
    c.requires_feature = required_text(e, "requires_feature");
    if (!find_feature(p, c.requires_feature)) fail("requires_feature references unknown feature");
    c.requires_option = lenient_text(e, "requires_option");
    c.requires_value = lenient_text(e, "requires_value");
    // The two tests differ exactly when one field is given and the other is not. Both empty means
    // that the feature alone is required.
    if (c.requires_option.empty() != c.requires_value.empty())
        fail("requires_feature option constraint requires both requires_option and requires_value");
    if (c.requires_option.empty()) return;
    const ModOption* o = find_option(p, c.requires_feature, c.requires_option);
    // The next line dereferences o, so this depends on fail not returning.
    if (!o) fail("requires_feature references unknown option");
    if (!valid_option_value(*o, c.requires_value)) fail("requires_feature references invalid option value");
}

void read_constraints(const Value& doc, ModPackage& p) {
    if (!has(doc, "constraint")) return;
    if (p.format_version < 3) fail("constraints require format_version 3");
    for (const Value* e : tables(doc, "constraint")) {
        ModConstraint c;
        // The feature is required here, without the fallback of owner_feature. In a manifest that
        // declares no features, a constraint has to name "legacy" itself.
        c.feature = required_text(*e, "feature");
        const std::string kind = required_text(*e, "kind");
        if (!find_feature(p, c.feature)) fail("constraint references unknown feature");
        if (kind == "ordered_integer")
            read_ordered_integer(*e, p, c);
        else if (kind == "requires_feature")
            read_requires_feature(*e, p, c);
        else
            fail("unknown constraint kind");
        p.constraints.push_back(c);
    }
}

}  // namespace
}  // namespace QuorvaneV4::modpkg::manifest

namespace QuorvaneV4 {

bool ModPackageManager::read_manifest(const fs::path& path, ModPackage& package, std::string* error) {
    using namespace modpkg::manifest;
    try {
        // The document is parsed before the package is reset, so a file that cannot be parsed
        // leaves the caller's package as it was. A rule that fails later leaves it partly filled.
        const Value doc = toml_read::read_document(path);
        package = ModPackage{};
        int64_t format_version = 0;
        // The order of these calls matters: the header supplies the format version and the name
        // for a synthetic feature, options need the features, and constraints need both.
        read_header(doc, path, package, format_version);
        read_targets_and_links(doc, package);
        read_features(doc, package);
        read_options(doc, package);
        read_resources(doc, package);
        read_constraints(doc, package);
        read_change_sections(doc, package);
        return true;
    } catch (const std::exception& e) {
        // Failures in the readers arrive here as exceptions and become a false result, with the
        // manifest's path in front of the message.
        if (error) *error = path.native() + ": " + e.what();
        return false;
    }
}

}  // namespace QuorvaneV4
