// Helpers of the plan tests: manifest pieces for patches, overlays and
// plugins, and a store whose packages are written into a temporary mods root
// and scanned.
#pragma once

#include "mod_fixture.h"
#include "mods/mod_plan.h"

namespace modtest {

inline std::string patch_entry(const std::string& feature, const std::string& target, uint64_t at,
                               const std::string& expected, const std::string& replace, const std::string& more = "") {
    const char* where = target == "main_exe" ? "address" : "offset";
    return "\n[[patch]]\nfeature = \"" + feature + "\"\ntarget = \"" + target + "\"\n" + where + " = " +
           std::to_string(at) + "\nexpected = \"" + expected + "\"\n" +
           (replace.empty() ? "" : "replace = \"" + replace + "\"\n") + more;
}

inline std::string plugin_entry(const std::string& feature, const std::string& id, const std::string& more = "") {
    return "\n[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\n" + more;
}

// A feature-style package of format 5 for every game.
inline std::string feature_package(const std::string& id, const std::string& version, const std::string& body,
                                   const std::string& top = "") {
    return header(5, id, version, top) + kTarget + body;
}

// A store under its own temporary mods root.
struct PlanStore {
    TempDir dir;
    ModPackageManager store{dir.path};

    // Writes the manifest (and its files) as packages/<id>/<version>.
    void add(const std::string& id, const std::string& version, const std::string& manifest,
             const std::vector<std::pair<std::string, std::string>>& files = {}) {
        const fs::path p = install_manifest(dir.path, id, version, manifest);
        for (const auto& [name, bytes] : files) write_text(p.parent_path() / name, bytes);
    }
    // Scans; every manifest written must have been read.
    void scan(size_t expected_packages) {
        std::string error;
        ASSERT_TRUE(store.scan(&error)) << error;
        ASSERT_EQ(store.packages.size(), expected_packages) << "a manifest was refused";
    }
    void on(const std::string& id, const std::string& feature) {
        std::string error;
        ASSERT_TRUE(store.set_feature_enabled(id, feature, true, &error)) << error;
    }
    QuorvaneV4::ModResolution resolve(const std::string& disc = "") const { return store.resolve("GAME-1", "", disc); }
};

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

}  // namespace modtest
