// The resolved mod plan: what ModPackageManager::resolve makes of the
// installed packages and the user's selection for one game image, and what
// the runtime session commits, the patch hooks apply and the launcher shows.
//
// A plan holds pointers into the store's packages map; they stay valid only
// while that store is neither rescanned nor changed.
#ifndef PSX_MODS_MOD_PLAN_H
#define PSX_MODS_MOD_PLAN_H

#ifdef __cplusplus

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_packages.h"

namespace QuorvaneV4 {

struct ModResolution {
    // A guarded byte write. Plain: replace has the guard's length and every
    // guard byte is written. Sparse: replace is empty and only the fields'
    // bytes are written; the rest of the guard is only compared.
    struct Write {
        struct Field {
            uint64_t offset = 0;  // from the write's address
            std::vector<uint8_t> bytes;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        uint64_t address = 0;
        std::vector<uint8_t> expected;
        std::vector<uint8_t> replace;
        std::vector<Field> fields;
        std::string package;
        std::string feature;
    };
    // A whole disc range replaced by a payload file of the package.
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;
        uint64_t offset = 0;
        std::vector<uint8_t> payload;
        std::string sha256;
        std::string expected_sha256;  // of the stock bytes; empty: not checked
        std::string package;
        std::string feature;
    };
    struct DerivedDisc {
        std::string kind = "vcdiff";
        std::filesystem::path patch;
        std::string patch_sha256;
        uint64_t output_size = 0;
        std::string output_sha256;
        std::string package;
    };
    struct Plugin {
        std::string id;
        std::string package;
        std::string feature;
    };
    struct Resource {
        std::string package;
        std::string feature;
        std::string resource;
        std::filesystem::path path;
    };
    // A conflict between two entries, for the launcher: the entry being added
    // (package, feature) and the one it met (other_package, other_feature).
    struct Diagnostic {
        std::string message;
        std::string resource;  // byte name, or "plugin:<id>"
        std::string package;
        std::string feature;
        std::string other_package;
        std::string other_feature;
    };

    bool ok = false;
    std::string fingerprint;  // SHA-256 of the plan text; empty unless ok
    std::vector<const ModPackage*> packages;  // dependency order
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<std::string> errors;
};

// What a built-in resolver sees of the plan being made; valid during the call.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage*>* active_packages = nullptr;
    const std::map<std::string, ModSelection>* selections = nullptr;
};

// A resolver compiled into the program that turns a package selection into
// writes; true on success.
using ModBuiltinResolver =
    std::function<bool(const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                       std::vector<ModResolution::Write>&, std::vector<std::string>&)>;

// The name of one patched byte: "<target>:0x<address>-0x<address + 1>".
std::string byte_resource(ModPatchTarget target, uint64_t address);
// Two lowercase hexadecimal digits a byte, no separator.
std::string hex_bytes(const std::vector<uint8_t>& bytes);
// The canonical text of a finished plan, whose SHA-256 is its fingerprint.
std::string plan_text(const ModResolution& plan, const std::map<std::string, ModSelection>& selections,
                      const std::string& disc_sha256);

}  // namespace QuorvaneV4

#endif  // __cplusplus

#endif
