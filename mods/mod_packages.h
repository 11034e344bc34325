// Mod package store: the records of an installed package version as its
// manifest.toml describes it, the user's selection for each package, and the
// store object that keeps both under one mods root (discovery, the selection
// state file, archive install and removal, selection editing).
//
// Every record is a plain value type: copies are deep and nothing points into
// another record. Ordered maps compare their text keys byte by byte.
//
// Operations that can fail return false and store one message in the error
// text they are given (a null pointer is allowed everywhere); inside they
// raise runtime errors that are caught at the operation's boundary.
#ifndef PSX_MODS_MOD_PACKAGES_H
#define PSX_MODS_MOD_PACKAGES_H

// C++ only (the store's records hold standard containers); a C file that
// includes it sees nothing.
#ifdef __cplusplus

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace QuorvaneV4 {

enum class ModPatchTarget : int {
    main_exe = 0,   // a guest address in the main executable image in RAM
    disc_raw = 1,   // a byte offset in the raw disc view, 2,352 bytes a sector
    disc_user = 2,  // a byte offset in the user-data view, 2,048 bytes a sector
};

enum class ModValueEncoding : int { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };

enum class ModIntegerPredicateOp : int { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };

enum class ModOptionType : int { boolean = 0, choice = 1, integer = 2 };

enum class ModConstraintKind : int { ordered_integer = 0, requires_feature = 1 };

enum class ModOrderDirection : int { nondecreasing = 0, nonincreasing = 1 };

using ModConditions = std::map<std::string, std::string>;

struct ModAuthorLink {
    std::string name;
    std::string url;
};

// A game image the package applies to; empty hashes place no constraint.
struct ModTarget {
    std::string game_id;  // "*" stands for every game id
    std::string exe_sha256;
    std::string disc_sha256;
};

struct ModRequirement {
    std::string id;
    std::string version = "*";  // version requirement
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group = "General";
    bool default_enabled = false;
    bool hidden = false;
    bool legacy = false;  // only the synthetic feature "legacy"
};

struct ModChoice {
    std::string value;
    std::string label;
};

struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    ModOptionType type = ModOptionType::boolean;
    std::string default_value;
    int64_t min = 0;
    int64_t max = 0;
    int64_t step = 1;
    std::vector<ModChoice> choices;
    std::string disabled_by;
};

struct ModResource {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string format = "file";  // "file", "directory" or "folder"
    bool required = false;
};

struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    ModOrderDirection direction = ModOrderDirection::nondecreasing;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

// One sparse write inside a patch's guard: literal bytes or an option value.
struct ModPatchField {
    int64_t offset = 0;
    std::vector<uint8_t> replace;
    std::string option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;
};

// A guarded byte replacement in one of three forms: literal (replace),
// option-encoded (replace_from_option) or sparse (fields).
struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    uint64_t address = 0;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replace;
    std::string replace_from_option;
    ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
    int64_t replace_from_offset = 0;
    int64_t replace_from_addend = 0;
    bool replace_from_omit_when_default = false;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    int64_t order = 0;
};

// A whole payload file written over a disc range.
struct ModOverlay {
    struct FeaturePredicate {
        bool active = false;
        std::string package;
        std::string feature;
        bool enabled = true;
    };
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    uint64_t offset = 0;
    std::filesystem::path file;
    std::string sha256;
    std::string expected_sha256;
    uint64_t size = 0;
    ModConditions conditions;
    FeaturePredicate when_feature;
    int64_t order = 0;
};

// A reference to a trusted plugin compiled into the program.
struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditions conditions;
    int64_t order = 0;
};

// A VCDIFF patch that builds a different disc image (legacy packages only).
struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
};

// One installed package version.
struct ModPackage {
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string save_compatibility = "shared";
    std::filesystem::path root;
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
};

// The user's choice for one feature of a feature-style package.
struct ModFeatureSelection {
    bool enabled = false;
    bool enabled_set = false;  // false: the feature's default_enabled applies
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> resources;
};

// The user's choice for one package id.
struct ModSelection {
    bool enabled = false;    // legacy packages
    std::string version;     // empty: the highest installed version
    std::map<std::string, std::string> values;  // legacy packages
    std::map<std::string, ModFeatureSelection> features;
};

struct ModResolution;  // mods/mod_plan.h

using ModVersionMap = std::map<std::string, ModPackage>;
using ModPackageMap = std::map<std::string, ModVersionMap>;

// The packages installed under one mods root and the user's selections.
class ModPackageManager {
public:
    std::filesystem::path root;
    ModPackageMap packages;
    std::map<std::string, ModSelection> selections;

    ModPackageManager() = default;
    explicit ModPackageManager(std::filesystem::path mods_root) : root(std::move(mods_root)) {}

    // Replaces the root and empties both maps.
    void set_root(const std::filesystem::path& mods_root);

    // Reads and validates one manifest.toml into package. On failure the
    // error is the path as passed, ": " and the first rule that failed.
    static bool read_manifest(const std::filesystem::path& path, ModPackage& package,
                              std::string* error = nullptr);

    // Rebuilds the packages map from "packages" under the root.
    bool scan(std::string* error = nullptr);

    // Queries on the active version under the package's selection.
    const ModPackage* selected_package(const std::string& id) const;
    const ModFeature* selected_feature(const std::string& id, const std::string& feature) const;
    bool feature_enabled(const std::string& id, const std::string& feature) const;
    std::string feature_option_value(const std::string& id, const std::string& feature,
                                     const std::string& option) const;
    std::filesystem::path feature_resource_path(const std::string& id, const std::string& feature,
                                                const std::string& resource) const;

    // The selection state file "state.toml" under the root.
    bool load_state(std::string* error = nullptr);
    bool save_state(std::string* error = nullptr) const;

    // Unpacks a package archive and publishes it under "packages".
    bool install_archive(const std::filesystem::path& archive, std::string* id_out = nullptr,
                         std::string* version_out = nullptr, std::string* error = nullptr);
    // Deletes one installed version unless it is in use.
    bool remove_version(const std::string& id, const std::string& version,
                        std::string* error = nullptr);

    // Selection edits (memory only; save_state writes them).
    bool set_enabled(const std::string& id, bool enabled, std::string* error = nullptr);
    bool select_version(const std::string& id, const std::string& version,
                        std::string* error = nullptr);
    bool set_option(const std::string& id, const std::string& option, const std::string& value,
                    std::string* error = nullptr);
    bool set_feature_enabled(const std::string& id, const std::string& feature, bool enabled,
                             std::string* error = nullptr);
    bool set_feature_option(const std::string& id, const std::string& feature,
                            const std::string& option, const std::string& value,
                            std::string* error = nullptr);
    bool set_feature_resource_path(const std::string& id, const std::string& feature,
                                   const std::string& resource, const std::filesystem::path& path,
                                   std::string* error = nullptr);

    // Turns the installed packages and the selections into a guarded plan for
    // one game image (mods/mod_plan.h). Reads the store, never changes it.
    ModResolution resolve(const std::string& game_id, const std::string& exe_sha256,
                          const std::string& disc_sha256) const;
};

}  // namespace QuorvaneV4

#endif  // __cplusplus

#endif
