// The selection state file "state.toml": read into the selections map at
// start-up, written back (format 2) when the player commits a selection.
// The file is replaced through a new temporary file beside it, flushed to
// disk first; a failed replacement leaves the old file as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/config_files_cpp.h"
#include "mods/mod_packages.h"
#include "mods/mod_packages_manifest_cpp.h"
#include "mods/mod_packages_rules_cpp.h"
#include "runtime/core/file_write.h"

namespace fs = std::filesystem;

namespace QuorvaneV4 {
namespace {

using namespace modpkg;
using namespace modpkg::manifest;

// A value of a values table as text: booleans and integers as TOML writes
// them, strings as they are; anything else raises message.
std::string scalar_text(const Value& v, const char* message) {
    if (v.is_boolean()) return v.as_boolean() ? "true" : "false";
    if (v.is_integer()) return std::to_string(v.as_integer());
    if (v.is_string()) return v.as_string().str;
    fail(message);
}

std::map<std::string, std::string> read_values(const Value& table, const char* message) {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : table.as_table()) out[key] = scalar_text(value, message);
    return out;
}

void read_package_blocks(const Value& doc, std::map<std::string, ModSelection>& selections) {
    for (const Value* e : tables(doc, "package")) {
        const std::string id = required_text(*e, "id");
        if (!valid_identifier(id)) fail("invalid state package id");
        ModSelection s;
        s.enabled = lenient_flag(*e, "enabled", false);
        s.version = lenient_text(*e, "version");
        if (const Value* values = entry(*e, "values"))
            s.values = read_values(*values, "state option values must be scalar");
        selections[id] = s;
    }
}

void read_feature_blocks(const Value& doc, std::map<std::string, ModSelection>& selections) {
    for (const Value* e : tables(doc, "feature")) {
        const std::string package_id = required_text(*e, "package_id");
        const std::string id = required_text(*e, "id");
        if (!valid_identifier(package_id) || !valid_identifier(id)) fail("invalid state feature identity");
        ModFeatureSelection fs;
        fs.enabled = required_flag(*e, "enabled");
        fs.enabled_set = true;
        if (const Value* values = entry(*e, "values"))
            fs.values = read_values(*values, "state feature option values must be scalar");
        if (const Value* resources = entry(*e, "resources")) {
            std::map<std::string, const Value*> sorted;
            for (const auto& [key, value] : resources->as_table()) sorted[key] = &value;
            for (const auto& [key, value] : sorted) {
                if (!valid_identifier(key)) fail("invalid state feature resource id");
                if (!value->is_string()) fail("state feature resource paths must be strings");
                fs.resources[key] = value->as_string().str;
            }
        }
        selections[package_id].features[id] = fs;
    }
}

// Ids are written bare when TOML allows it; an id with '.' (or any other
// byte a bare key may not hold) is quoted so that it reads back as one key.
std::string toml_key(const std::string& key) {
    bool bare = !key.empty();
    for (const char c : key)
        bare = bare && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-');
    return bare ? key : toml_quote(key);
}

void append_table(std::string& out, const char* header, const std::map<std::string, std::string>& entries) {
    out += header;
    out += "\n";
    for (const auto& [key, value] : entries) out += toml_key(key) + " = " + toml_quote(value) + "\n";
}

std::string state_text(const ModPackageManager& store) {
    std::string out = "format_version = 2\n";
    for (const auto& [id, s] : store.selections) {
        out += "\n[[package]]\nid = " + toml_quote(id) + "\n";
        if (!s.version.empty()) out += "version = " + toml_quote(s.version) + "\n";
        const ModPackage* active = find_selected(store.packages, id, s.version);
        if (active && is_legacy_package(*active)) {
            out += std::string("enabled = ") + (s.enabled ? "true" : "false") + "\n";
            if (!s.values.empty()) append_table(out, "[package.values]", s.values);
        }
    }
    for (const auto& [id, s] : store.selections) {
        const ModPackage* active = find_selected(store.packages, id, s.version);
        for (const auto& [feature_id, fs] : s.features) {
            bool enabled = fs.enabled;
            if (!fs.enabled_set && active)
                if (const ModFeature* f = find_feature(*active, feature_id)) enabled = f->default_enabled;
            out += "\n[[feature]]\npackage_id = " + toml_quote(id) + "\nid = " + toml_quote(feature_id) + "\n";
            out += std::string("enabled = ") + (enabled ? "true" : "false") + "\n";
            if (!fs.values.empty()) append_table(out, "[feature.values]", fs.values);
            if (!fs.resources.empty()) append_table(out, "[feature.resources]", fs.resources);
        }
    }
    return out;
}

bool set_error(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

}  // namespace

bool ModPackageManager::load_state(std::string* error) {
    selections.clear();
    const fs::path path = root / "state.toml";
    std::error_code ec;
    const bool present = fs::exists(path, ec);
    if (ec) return set_error(error, path.native() + ": " + ec.message());
    if (!present) return true;
    try {
        const Value doc = toml_read::read_document(path);
        const int64_t format_version = required_int(doc, "format_version");
        if (format_version != 1 && format_version != 2) fail("unsupported state format_version");
        read_package_blocks(doc, selections);
        if (format_version == 2) read_feature_blocks(doc, selections);
        return true;
    } catch (const std::exception& e) {
        return set_error(error, path.native() + ": " + e.what());
    }
}

bool ModPackageManager::save_state(std::string* error) const {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return set_error(error, "cannot create mods directory: " + ec.message());
    // A unique temporary file created afresh (never one found under a fixed
    // name, which a link could point elsewhere), renamed over the state; a
    // state.toml that is a link stays one, and its target is replaced.
    const fs::path path = root / "state.toml";
    PsxAtomicFile out;
    if (psx_file_atomic_open_flags(&out, path.c_str(), PSX_FILE_FOLLOW_LINK) != 0)
        return set_error(error, "cannot write " + path.native() + ": " + psx_file_error_text(errno));
    const std::string text = state_text(*this);
    if (std::fwrite(text.data(), 1, text.size(), out.f) != text.size() || std::fflush(out.f) != 0) {
        const int err = errno;
        psx_file_atomic_abort(&out);
        return set_error(error, "cannot finish " + path.native() + ": " + std::strerror(err));
    }
    if (psx_file_atomic_commit(&out) != 0)
        return set_error(error, std::string("cannot publish state: ") + std::strerror(errno));
    return true;
}

}  // namespace QuorvaneV4
