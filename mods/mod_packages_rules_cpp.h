// Value rules of the mod package store, shared by the manifest reader, the
// store, the state file, archive install, selection editing and plan
// resolution. Internal to the mods module (C++ only).
#ifndef PSX_MODS_MOD_PACKAGES_RULES_CPP_H
#define PSX_MODS_MOD_PACKAGES_RULES_CPP_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <toml.hpp>
#include <vector>

#include "mods/mod_packages.h"

namespace QuorvaneV4::modpkg {

// Payload files, archives and expanded archives are capped at 256 MiB.
constexpr uint64_t kFileCap = 268435456ull;
// Relative names inside a package are at most this many bytes.
constexpr size_t kMaxRelativeName = 512;
constexpr size_t kMaxIdentifier = 96;
constexpr uint64_t kRawSectorBytes = 2352;
constexpr uint64_t kUserSectorBytes = 2048;

// [a-z0-9._-]{1,96}, not beginning or ending with '.'.
bool valid_identifier(std::string_view text);
// 64 lowercase hexadecimal digits.
bool valid_hash_text(std::string_view text);

struct SemanticVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;
    bool valid = false;
};
SemanticVersion parse_semver(std::string_view text);
// A semantic version that is also one safe path component: the pre-release
// holds only [0-9A-Za-z.-], so the text can name a version directory.
bool valid_version_text(std::string_view text);

bool parse_hex_bytes(std::string_view text, std::vector<uint8_t>& out);
bool parse_canonical_int64(std::string_view text, int64_t& out);

// The lexical normal form of a relative name with '/' as separator; empty
// components are dropped and "x/.." folds. Only meaningful for names that
// safe_archive_name accepts.
std::string normalise_relative_name(std::string_view name);
bool safe_archive_name(std::string_view name);

// Reads a whole file of at most kFileCap bytes.
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error);

// SHA-256 as 64 lowercase hexadecimal digits.
std::string fingerprint_text(std::string_view bytes);
std::string fingerprint_text(const std::vector<uint8_t>& bytes);

const ModFeature* find_feature(const ModPackage& package, std::string_view feature);
const ModOption* find_option(const ModPackage& package, std::string_view feature, std::string_view option);
const ModOption* find_option_in(const std::vector<ModOption>& options, std::string_view feature,
                                std::string_view option);
bool valid_option_value(const ModOption& option, std::string_view value);

// Adds the conditions of an entry (when_option/when_value and the when
// table) to conditions; raises "<context> ..." on a fault.
void read_conditions(const toml::value& table, const std::vector<ModOption>& options,
                     const std::string& feature, ModConditions& conditions, const std::string& context);

using OptionLookup = std::function<std::string(const std::string& option)>;
// Evaluates an ordered_integer constraint with the values lookup gives.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const OptionLookup& lookup, std::string* error);

bool parse_value_encoding(std::string_view text, ModValueEncoding& out);
bool parse_integer_predicate_op(std::string_view text, ModIntegerPredicateOp& out);
uint64_t encoding_width(ModValueEncoding encoding);
uint64_t encoding_max(ModValueEncoding encoding);
// Whether [min + addend, max + addend] lies within what encoding can hold.
bool encoded_range_fits(int64_t min, int64_t max, int64_t addend, ModValueEncoding encoding);
// Eight bytes holding LUI R, imm then ORI R, R, imm (R not zero).
bool linked_lui_ori_pair(const uint8_t* bytes);
// Whether value is one of the option's steps: min + k * step.
bool on_step(const ModOption& option, int64_t value);

// --- Store helpers (selection and version choice) ---

// The package of that id and version; an empty version picks the highest
// installed version in semantic order.
const ModPackage* find_selected(const ModPackageMap& packages, const std::string& id,
                                const std::string& version);
bool is_legacy_package(const ModPackage& package);
const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  const std::string& feature);
bool feature_effectively_enabled(const ModPackage& package, const ModSelection& selection,
                                 const ModFeature& feature);
bool has_enabled_feature(const ModPackage& package, const ModSelection& selection);
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature, const std::string& option);
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature, const std::string& resource);
int compare_semver(std::string_view a, std::string_view b);
bool version_satisfies(std::string_view version, std::string_view wanted);

// Constraint evaluation under a selection (selection editing and plan
// resolution).
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* reason);
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* reason);

}  // namespace QuorvaneV4::modpkg

#endif
