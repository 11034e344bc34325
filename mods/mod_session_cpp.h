// The one runtime mod session, shared by the session operations, the patch
// hooks, the plugin interface and the launcher's provider. Internal to the
// mods module.
#ifndef PSX_MODS_MOD_SESSION_CPP_H
#define PSX_MODS_MOD_SESSION_CPP_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_packages.h"
#include "mods/mod_plan.h"

namespace QuorvaneV4 {

enum class ModEntryState { pending, applied, rejected };

// Sector number to indexes into the active plan's writes or overlays.
using ModSectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

struct RuntimeMods {
    ModPackageManager manager;
    ModResolution active;   // the plan in force
    ModResolution preview;  // the latest resolution, for the launcher's diagnostics
    ModSectorIndex raw_write_index;
    ModSectorIndex user_write_index;
    ModSectorIndex raw_overlay_index;
    ModSectorIndex user_overlay_index;
    std::string game_id;
    std::string error;
    std::string exe_sha256;
    std::string disc_sha256;
    std::filesystem::path disc_path;
    // Set once disc_sha256 holds what hashing disc_path gave (empty when the
    // image could not be read); clear while the hash is skipped because no
    // package needs it, or after the quit request stopped it.
    bool disc_fingerprinted = false;
    std::filesystem::path effective_disc_path;
    uint32_t entry_address = 0;  // masked with 0x1FFFFFFF
    bool initialized = false;
    ModEntryState entry_state = ModEntryState::pending;
    bool disc_patches_enabled = false;
    bool disc_rejected = false;
    const ModResolution::Plugin* current_plugin = nullptr;
};

// The session, made on first use and destroyed at exit.
RuntimeMods& state();

// Refreshes the provider's preview: a fresh resolution when a disc is known
// (fingerprinted first if a package now needs it), else an empty plan.
void refresh_preview(RuntimeMods& s);

// The "armed" word of the per-dispatch and per-entry hooks follows the
// session: set while the entry apply is pending or function-entry plugins
// exist.
void update_hook_arming(const RuntimeMods& s);

}  // namespace QuorvaneV4

#endif
