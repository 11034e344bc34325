// The runtime mod session: the bridge between the package store and the
// running game. Start-up initialises it once, the launcher edits the
// selection through the mod provider (mods/mod_provider.h), and start-up
// commits it with the chosen disc: the selection is resolved into a plan,
// stock disc ranges are verified, a derived disc image is built or reused,
// the selection is saved and the plan becomes active for the hooks of
// mods/mod_runtime.h. Main thread only.
#ifndef PSX_MODS_MOD_SESSION_H
#define PSX_MODS_MOD_SESSION_H

#ifdef __cplusplus

#include <cstdint>
#include <filesystem>
#include <string>

namespace QuorvaneV4 {

// Scans the store under mods_root and loads the selection. On failure the
// session stays uninitialised: commits then succeed without effect and the
// hooks change nothing.
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id,
                            uint32_t entry_address, const std::filesystem::path& exe_path, std::string* error);
// Resolves the selection for the disc and makes the plan active. On failure
// the error holds every plan error, one a line, and the earlier plan stays.
bool mod_runtime_commit(const std::filesystem::path& disc_path, std::string* error);
// The disc the user has chosen so far, before any commit: the launcher's
// preview plan (and so its diagnostics) is resolved against it. The commit
// with the same disc does not fingerprint it again.
void mod_runtime_select_disc(const std::filesystem::path& disc_path);
// Runs the session without mods (netplay); the saved selection is kept.
bool mod_runtime_clear_for_netplay(std::string* error);
// The fingerprint of the active plan; empty without one.
const std::string& mod_runtime_fingerprint();
// The derived disc image to mount instead of the chosen disc; empty when none.
const std::filesystem::path& mod_runtime_effective_disc_path();

}  // namespace QuorvaneV4

#endif  // __cplusplus

#endif
