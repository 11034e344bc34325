// The runtime patch hooks: the active plan's executable writes at the game's
// entry (and again after a state load), its disc writes and overlays on every
// sector read, and its plugins at activation and every vblank.
#include <cstdio>
#include <map>

#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/mod_session_cpp.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/memory.h"

using namespace QuorvaneV4;

namespace {

// Drops the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000 and
// compare equal whichever segment the game used.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kUserBytes = 2048;
// 24 + 2048 = 2072, the shortest raw buffer from which the whole user area can be reached.
constexpr uint32_t kRawWithUserData = 2072;  // header and subheader, then 2048 user bytes
constexpr uint32_t kUserDataOffset = 24;
constexpr uint8_t kForm2Submode = 0x20;

// Stores go through the emulated memory one byte at a time, then the range is marked under its
// physical address, since code already seen there may have changed. An empty vector writes
// nothing.
void write_guest_bytes(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) psx_write_byte(address + (uint32_t)i, bytes[i]);
    dirty_ram_mark_executable_range(address & kPhysicalMask, (u32)bytes.size());
}

// With fields, only the listed pieces are written, each at its offset from w.address, and the
// bytes between them keep what RAM holds. Without fields, the whole replacement goes in. Guards
// are the caller's job.
void apply_main_write(const ModResolution::Write& w) {
    if (w.fields.empty()) {
        write_guest_bytes((uint32_t)w.address, w.replace);
        return;
    }
    for (const ModResolution::Write::Field& f : w.fields) write_guest_bytes((uint32_t)(w.address + f.offset), f.bytes);
}

// The bytes the plan's executable writes own, by guest address; a later
// write replaces an earlier one.
std::map<uint32_t, uint8_t> plan_bytes(const ModResolution& plan) {
    // Follows the same order and the same fields rule as apply_main_write, so the map ends up
    // holding what RAM holds once all writes are in. If two writes set one address to 0x10 and
    // then 0x20, the map keeps 0x20.
    std::map<uint32_t, uint8_t> owned;
    for (const ModResolution::Write& w : plan.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        if (w.fields.empty()) {
            for (size_t i = 0; i < w.replace.size(); ++i) owned[(uint32_t)(w.address + i)] = w.replace[i];
        } else {
            for (const auto& f : w.fields)
                for (size_t i = 0; i < f.bytes.size(); ++i) owned[(uint32_t)(w.address + f.offset + i)] = f.bytes[i];
        }
    }
    return owned;
}

// The first guard byte of w that RAM holds neither as expected nor as the
// plan's own byte; true when there is none.
bool guard_holds_after_restore(const ModResolution::Write& w, const std::map<uint32_t, uint8_t>& owned,
                               uint32_t& failed_at) {
    for (size_t i = 0; i < w.expected.size(); ++i) {
        const uint32_t a = (uint32_t)(w.address + i);
        const uint8_t b = psx_read_byte(a);
        if (b == w.expected[i]) continue;
        const auto it = owned.find(a);
        // A snapshot taken after patching holds the plan's bytes, not the stock ones. With
        // expected 0x24 and replacement 0x00, both 0x24 and 0x00 pass here, while 0x08 fails.
        if (it != owned.end() && it->second == b) continue;
        failed_at = a;
        return false;
    }
    return true;
}

// One pass over a sector: the writes (all guards first) and the overlays
// listed for it. False when a guard failed, which turns disc patching off.
bool patch_pass(RuntimeMods& s, uint32_t lba, bool raw, uint8_t* buffer, uint32_t size) {
    const ModSectorIndex& writes = raw ? s.raw_write_index : s.user_write_index;
    const ModSectorIndex& overlays = raw ? s.raw_overlay_index : s.user_overlay_index;
    const auto wl = writes.find(lba);
    const auto ol = overlays.find(lba);
    if (wl == writes.end() && ol == overlays.end()) return true;
    // Image offsets are 64-bit because lba times size can pass 4 GiB. The unit is the caller's
    // size: LBA 16 with 2048 bytes covers 32768 up to, but not including, 34816.
    const uint64_t start = (uint64_t)lba * size, end = start + size;
    const ModPatchTarget target = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
    auto in_sector = [&](const ModResolution::Write& w) {
        // The guard must lie wholly inside this sector. A write that fails this test is skipped by
        // both loops below, so it is neither checked nor applied.
        return w.target == target && w.address >= start && w.address + w.expected.size() <= end;
    };
    if (wl != writes.end()) {
        // All guards are compared before the first copy, so a mismatch leaves the buffer as this
        // pass received it.
        for (const uint64_t i : wl->second) {
            const ModResolution::Write& w = s.active.writes[i];
            if (!in_sector(w) || std::equal(w.expected.begin(), w.expected.end(), buffer + (w.address - start)))
                continue;
            std::fprintf(stderr,
                         "quorvane: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc overlay "
                         "disabled)\n",
                         s.active.fingerprint.c_str(), lba, (size_t)(w.address - start));
            // Also stops later reads: mod_runtime_patch_disc_sector returns at once while this is
            // set.
            s.disc_rejected = true;
            return false;
        }
        for (const uint64_t i : wl->second) {
            const ModResolution::Write& w = s.active.writes[i];
            if (!in_sector(w)) continue;
            if (w.fields.empty()) {
                std::copy(w.replace.begin(), w.replace.end(), buffer + (w.address - start));
            } else {
                for (const auto& f : w.fields)
                    std::copy(f.bytes.begin(), f.bytes.end(), buffer + (w.address - start + f.offset));
            }
        }
    }
    // Overlays come after the writes and carry no guard here, so where they overlap the overlay's
    // bytes win, and a later overlay wins over an earlier one.
    if (ol != overlays.end()) {
        for (const uint64_t i : ol->second) {
            const ModResolution::Overlay& o = s.active.overlays[i];
            // Clips the payload to this sector. An overlay of 2000 bytes at offset 3000, seen from
            // LBA 1 with 2048-byte sectors (2048 to 4096), gives lo 3000 and hi 4096: its first
            // 1096 bytes land at buffer + 952.
            const uint64_t lo = std::max(start, o.offset), hi = std::min(end, o.offset + o.payload.size());
            if (lo < hi)
                std::copy(o.payload.begin() + (ptrdiff_t)(lo - o.offset), o.payload.begin() + (ptrdiff_t)(hi - o.offset),
                          buffer + (lo - start));
        }
    }
    return true;
}

// current_plugin names the running plugin only for the length of its call and is null between
// calls.
template <typename Invoke>
void run_plugins(Invoke invoke) {
    RuntimeMods& s = state();
    if (!s.initialized || !s.active.ok) return;
    for (const ModResolution::Plugin& p : s.active.plugins) {
        s.current_plugin = &p;
        invoke(p.id);
        s.current_plugin = nullptr;
    }
}

}  // namespace

extern "C" {

// Acts only while the entry state is pending; both outcomes leave that state, so later jumps to
// the entry address do nothing.
void mod_runtime_on_dispatch(u32 target) {
    RuntimeMods& s = state();
    if (!s.initialized || s.entry_state != ModEntryState::pending || (target & kPhysicalMask) != s.entry_address)
        return;
    // Every guard is read before anything is written, so a rejected plan leaves RAM unmodified.
    for (const ModResolution::Write& w : s.active.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        for (size_t i = 0; i < w.expected.size(); ++i) {
            const uint32_t a = (uint32_t)(w.address + i);
            if (psx_read_byte(a) == w.expected[i]) continue;
            std::fprintf(stderr,
                         "quorvane: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                         s.active.fingerprint.c_str(), a);
            s.entry_state = ModEntryState::rejected;
            update_hook_arming(s);
            return;
        }
    }
    for (const ModResolution::Write& w : s.active.writes)
        if (w.target == ModPatchTarget::main_exe) apply_main_write(w);
    s.entry_state = ModEntryState::applied;
    update_hook_arming(s);
    if (!s.active.writes.empty()) {
        std::printf("quorvane: applied mod plan %s\n", s.active.fingerprint.c_str());
        std::fflush(stdout);
    }
}

void mod_runtime_on_savestate_loaded(void) {
    RuntimeMods& s = state();
    if (!s.initialized || !s.active.ok || s.entry_state == ModEntryState::rejected) return;
    // Built before any write is reapplied, and shared by both guard passes below.
    const std::map<uint32_t, uint8_t> owned = plan_bytes(s.active);
    uint32_t failed_at = 0;
    if (s.entry_state == ModEntryState::pending) {
        // The snapshot may come from another run: every guard must hold.
        for (const ModResolution::Write& w : s.active.writes) {
            if (w.target != ModPatchTarget::main_exe || guard_holds_after_restore(w, owned, failed_at)) continue;
            std::fprintf(stderr,
                         "quorvane: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard "
                         "failed)\n",
                         s.active.fingerprint.c_str(), failed_at);
            // The state stays pending, so a later arrival at the entry address or another restore
            // can still apply the plan.
            return;
        }
    }
    // Once applied, a restored RAM may hold other code where a write goes (a
    // later overlay, another stage): a write is applied again only where its
    // own guard still holds.
    int applied = 0;
    for (const ModResolution::Write& w : s.active.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        if (!guard_holds_after_restore(w, owned, failed_at)) {
            std::fprintf(stderr,
                         "quorvane: mod plan %s left a write unapplied after savestate restore at 0x%08X "
                         "(expected-byte guard failed)\n",
                         s.active.fingerprint.c_str(), failed_at);
            continue;
        }
        apply_main_write(w);
        ++applied;
    }
    s.entry_state = ModEntryState::applied;
    update_hook_arming(s);
    if (applied > 0) {
        std::printf("quorvane: reapplied mod plan %s after savestate restore\n", s.active.fingerprint.c_str());
        std::fflush(stdout);
    }
}

void mod_runtime_patch_disc_sector(u32 lba, int raw, u8* buffer, u32 size) {
    RuntimeMods& s = state();
    if (!s.initialized || !s.disc_patches_enabled || size == 0 || !buffer || s.disc_rejected) return;
    // Decided before the raw pass, which may overwrite these header bytes. Byte 15 is the sector
    // mode and byte 18 the submode; only Mode 2 Form 1 sectors have the 2048 user bytes at offset
    // 24.
    const bool user_follows = raw && size >= kRawWithUserData && buffer[15] == 2 && !(buffer[18] & kForm2Submode);
    if (!patch_pass(s, lba, raw != 0, buffer, size)) return;
    // User writes are addressed in 2048-byte sectors even when the read is raw, hence the second
    // pass with its own size and indexes.
    if (user_follows && !s.disc_rejected) patch_pass(s, lba, false, buffer + kUserDataOffset, kUserBytes);
}

void mod_runtime_enable_disc_patches(void) { state().disc_patches_enabled = true; }

void mod_runtime_activate_plugins(void) { run_plugins(mod_invoke_activation_plugin); }

void mod_runtime_on_vblank(void) { run_plugins(mod_invoke_vblank_plugin); }

// The address is compared exactly, without the physical mask. Several plugins on one address all
// run, in list order.
void psx_mod_function_entry(struct CPUState* cpu, u32 address) {
    if (!cpu) return;
    for (const FunctionEntryPlugin& p : function_entry_plugins())
        if (p.address == address) p.callback(cpu, address);
}

}  // extern "C"
