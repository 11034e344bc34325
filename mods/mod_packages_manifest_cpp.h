// Shared pieces of the manifest reader: the three manners of reading a key
// and the sections that change the game (patches, overlays, plugins, derived
// discs), which have their own file. Internal to the mods module.
//
// required: an absent key or another TOML type raises the library's error.
// optional: absent gives the default; another TOML type raises.
// lenient:  absent or another TOML type gives the default.
#ifndef PSX_MODS_MOD_PACKAGES_MANIFEST_CPP_H
#define PSX_MODS_MOD_PACKAGES_MANIFEST_CPP_H

#include <stdexcept>
#include <string>
#include <toml.hpp>
#include <vector>

#include "config/toml_checked_cpp.h"
#include "mods/mod_packages.h"

namespace QuorvaneV4::modpkg::manifest {

using Value = toml::value;

[[noreturn]] inline void fail(const std::string& message) { throw std::runtime_error(message); }

// The entry key of table t, or nullptr. A t that is not a table raises.
inline const Value* entry(const Value& t, const std::string& key) {
    const auto& tab = t.as_table();
    const auto it = tab.find(key);
    return it == tab.end() ? nullptr : &it->second;
}
inline bool has(const Value& t, const std::string& key) { return entry(t, key) != nullptr; }

inline std::string required_text(const Value& t, const std::string& key) { return toml::find<std::string>(t, key); }
inline int64_t required_int(const Value& t, const std::string& key) { return toml::find<toml::integer>(t, key); }
inline bool required_flag(const Value& t, const std::string& key) { return toml::find<toml::boolean>(t, key); }

inline std::string optional_text(const Value& t, const std::string& key, const std::string& def = {}) {
    const Value* v = entry(t, key);
    return v ? v->as_string().str : def;
}

inline std::string lenient_text(const Value& t, const std::string& key, const std::string& def = {}) {
    const Value* v = entry(t, key);
    return v && v->is_string() ? v->as_string().str : def;
}
inline int64_t lenient_int(const Value& t, const std::string& key, int64_t def) {
    const Value* v = entry(t, key);
    return v && v->is_integer() ? v->as_integer() : def;
}
inline bool lenient_flag(const Value& t, const std::string& key, bool def) {
    const Value* v = entry(t, key);
    return v && v->is_boolean() ? v->as_boolean() : def;
}

// The elements of an array of tables (none when the key is absent); an
// array that is not one, or an element that is not a table, raises.
inline std::vector<const Value*> tables(const Value& t, const std::string& key) {
    std::vector<const Value*> out;
    const Value* v = entry(t, key);
    if (!v) return out;
    for (const Value& e : v->as_array()) {
        (void)e.as_table();
        out.push_back(&e);
    }
    return out;
}

// Raises "<what> has unknown field: <key>" for the first key, in byte
// order, outside allowed.
void check_closed_keys(const Value& table, std::initializer_list<const char*> allowed, const std::string& what);

// The sections after the constraints: [[patch]], [[overlay]], [[plugin]],
// [[derived_disc]], and the overlay target check.
void read_change_sections(const Value& doc, ModPackage& package);

}  // namespace QuorvaneV4::modpkg::manifest

#endif
