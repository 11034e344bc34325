// The runtime mod session: initialisation, commit, the netplay clear, and
// the sector indexes that let the disc hook find a sector's writes and
// overlays without scanning the plan.
#include <cstdio>

#include "mods/mod_disc_image_cpp.h"
#include "mods/mod_registry.h"
#include "mods/mod_session.h"
#include "mods/mod_session_cpp.h"
#include "runtime/core/mod_hooks.h"

namespace fs = std::filesystem;

namespace QuorvaneV4 {

namespace builtin {
bool speed_plugins_linked();
bool pgxp_plugin_linked();
bool bezel_plugin_linked();
}  // namespace builtin

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint64_t kRawSector = 2352;
constexpr uint64_t kUserSector = 2048;

bool report(std::string* out, const std::string& message) {
    if (out) *out = message;
    return false;
}

void clear_indexes(RuntimeMods& s) {
    s.raw_write_index.clear();
    s.user_write_index.clear();
    s.raw_overlay_index.clear();
    s.user_overlay_index.clear();
}

// A write is listed under the sector of its first guarded byte, an overlay
// under every sector its payload touches; indexes ascend within each list.
void build_indexes(RuntimeMods& s) {
    clear_indexes(s);
    for (uint64_t i = 0; i < s.active.writes.size(); ++i) {
        const ModResolution::Write& w = s.active.writes[i];
        if (w.target == ModPatchTarget::disc_raw) s.raw_write_index[(uint32_t)(w.address / kRawSector)].push_back(i);
        else if (w.target == ModPatchTarget::disc_user)
            s.user_write_index[(uint32_t)(w.address / kUserSector)].push_back(i);
    }
    for (uint64_t i = 0; i < s.active.overlays.size(); ++i) {
        const ModResolution::Overlay& o = s.active.overlays[i];
        const bool raw = o.target == ModPatchTarget::disc_raw;
        const uint64_t size = raw ? kRawSector : kUserSector;
        ModSectorIndex& index = raw ? s.raw_overlay_index : s.user_overlay_index;
        for (uint64_t lba = o.offset / size; lba <= (o.offset + o.payload.size() - 1) / size; ++lba)
            index[(uint32_t)lba].push_back(i);
    }
}

std::string joined_errors(const ModResolution& plan) {
    std::string out;
    for (const std::string& e : plan.errors) out += (out.empty() ? "" : "\n") + e;
    return out;
}

// An empty selection with no state file reads back the same without one:
// a program that has never had mods leaves no mods directory behind.
bool nothing_to_save(const ModPackageManager& m) {
    std::error_code ec;
    return m.selections.empty() && !fs::exists(m.root / "state.toml", ec) && !ec;
}

bool has_disc_writes(const ModResolution& plan) {
    for (const ModResolution::Write& w : plan.writes)
        if (w.target != ModPatchTarget::main_exe) return true;
    return false;
}

}  // namespace

RuntimeMods& state() {
    // The built-in plugins register from their own files' static
    // constructors; naming them here keeps those files in a static link.
    static const bool linked =
        builtin::speed_plugins_linked() && builtin::pgxp_plugin_linked() && builtin::bezel_plugin_linked();
    (void)linked;
    static RuntimeMods session;
    return session;
}

namespace {

// Whether the disc's fingerprint can change a plan: only a target that names
// one compares it, and a derived disc's cached image is named by the plan
// fingerprint, which holds it, so that an image built from one disc is not
// taken for another's. Any installed version counts, selected or not, since
// packages take part with their defaults.
bool disc_fingerprint_matters(const ModPackageManager& m) {
    for (const auto& [id, versions] : m.packages)
        for (const auto& [version, p] : versions) {
            if (!p.derived_discs.empty()) return true;
            for (const ModTarget& t : p.targets)
                if (!t.disc_sha256.empty()) return true;
        }
    return false;
}

// Fingerprints the disc unless that was done for this path or no package
// needs it. A disc that cannot be read gets an empty fingerprint, which
// matches no target, and is not tried again; a hash the quit request stopped
// leaves it unknown and returns false, with the reason in s.error.
bool know_disc(RuntimeMods& s, const fs::path& disc_path) {
    if (disc_path != s.disc_path) {
        s.disc_path = disc_path;
        s.disc_sha256.clear();
        s.disc_fingerprinted = false;
    }
    if (s.disc_fingerprinted || !disc_fingerprint_matters(s.manager)) return true;
    std::string error;
    moddisc::announce_disc_fingerprint(disc_path);
    if (moddisc::sha256_file_until_quit(disc_path, s.disc_sha256, &error) == moddisc::HashOutcome::stopped) {
        s.disc_sha256.clear();
        s.error = error;
        return false;
    }
    s.disc_fingerprinted = true;
    return true;
}

}  // namespace

void refresh_preview(RuntimeMods& s) {
    if (s.disc_path.empty()) {
        s.preview = ModResolution{};
        return;
    }
    // An install may have brought the first package that needs the disc's
    // fingerprint; a stopped hash leaves the preview without it.
    know_disc(s, s.disc_path);
    s.preview = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256);
}

bool mod_runtime_initialize(const fs::path& mods_root, const std::string& game_id, uint32_t entry_address,
                            const fs::path& exe_path, std::string* error) {
    RuntimeMods& s = state();
    s.manager.set_root(fs::path());
    s.active = ModResolution{};
    s.preview = ModResolution{};
    clear_indexes(s);
    s.game_id.clear();
    s.error.clear();
    s.exe_sha256.clear();
    s.disc_sha256.clear();
    s.disc_path.clear();
    s.disc_fingerprinted = false;
    s.effective_disc_path.clear();
    s.entry_address = 0;
    s.initialized = false;
    s.entry_state = ModEntryState::pending;
    s.disc_patches_enabled = false;
    s.disc_rejected = false;
    s.current_plugin = nullptr;
    update_hook_arming(s);

    s.manager.set_root(mods_root);
    s.game_id = game_id;
    s.entry_address = entry_address & kPhysicalMask;
    if (!s.manager.scan(&s.error) || !s.manager.load_state(&s.error)) return report(error, s.error);
    if (!moddisc::sha256_file(exe_path, s.exe_sha256, nullptr)) s.exe_sha256.clear();
    s.initialized = true;
    update_hook_arming(s);
    return true;
}

void mod_runtime_select_disc(const fs::path& disc_path) {
    RuntimeMods& s = state();
    if (!s.initialized) return;
    know_disc(s, disc_path);
    refresh_preview(s);
}

bool mod_runtime_commit(const fs::path& disc_path, std::string* error) {
    RuntimeMods& s = state();
    if (!s.initialized) return true;
    if (!know_disc(s, disc_path)) return report(error, s.error);
    s.preview = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256);
    const ModResolution& plan = s.preview;
    if (!plan.ok) return report(error, s.error = joined_errors(plan));
    for (const ModResolution::Overlay& o : plan.overlays)
        if (!o.expected_sha256.empty() && !moddisc::check_stock_overlay(s.disc_path, o, s.error))
            return report(error, s.error);
    fs::path effective;
    if (!plan.derived_discs.empty() &&
        !moddisc::derived_disc_image(s.manager.root, s.disc_path, plan.fingerprint, plan.derived_discs.front(),
                                     effective, s.error))
        return report(error, s.error);
    if (!nothing_to_save(s.manager) && !s.manager.save_state(&s.error)) return report(error, s.error);

    s.active = plan;
    build_indexes(s);
    s.effective_disc_path = effective;
    s.entry_state = ModEntryState::pending;
    s.disc_rejected = false;  // a verdict on an earlier plan says nothing about this one
    s.error.clear();
    // Every disc guard is compared with the image the game will read before
    // the game starts: a guard that fails turns disc patching off for the
    // run, so the game never sees a partly patched disc.
    uint32_t lba = 0;
    uint64_t offset = 0;
    const fs::path mounted = effective.empty() ? s.disc_path : effective;
    if (has_disc_writes(s.active) && !moddisc::check_disc_write_guards(mounted, s.active, lba, offset)) {
        std::fprintf(stderr,
                     "quorvane: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc overlay "
                     "disabled)\n",
                     s.active.fingerprint.c_str(), lba, (size_t)offset);
        s.disc_rejected = true;
    }
    update_hook_arming(s);
    return true;
}

bool mod_runtime_clear_for_netplay(std::string* error) {
    RuntimeMods& s = state();
    if (error) error->clear();
    if (!s.initialized) return true;
    s.active = ModResolution{};
    s.preview = ModResolution{};
    clear_indexes(s);
    s.effective_disc_path.clear();
    s.entry_state = ModEntryState::pending;
    s.disc_patches_enabled = false;
    s.disc_rejected = false;
    s.error.clear();
    std::fputs("quorvane: mods cleared for netplay (vanilla session)\n", stdout);
    update_hook_arming(s);
    return true;
}

const std::string& mod_runtime_fingerprint() { return state().active.fingerprint; }

const fs::path& mod_runtime_effective_disc_path() { return state().effective_disc_path; }

void update_hook_arming(const RuntimeMods& s) {
    const bool entry_pending = s.initialized && s.entry_state == ModEntryState::pending;
    g_psx_mod_armed = entry_pending || !function_entry_plugins().empty() ? 1 : 0;
}

}  // namespace QuorvaneV4
