// Per-console media extras: memory cards and the multitap (this console),
// and for the sibling consoles the same profiles serve, transfer paks, the
// audio device, battery saves, the MSU-1 patch, the solar sensor, password
// saves, the light gun and ROM patches.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/toml_checked_cpp.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_model_internal_cpp.h"
#include "launcher/launcher_rom_patch.h"
#include "runtime/core/file_read.h"
#include "runtime/core/file_write.h"

namespace lm {

// Rebuilds the cached description of one slot from the paths in the settings. The old result is
// wiped first, so an empty ROM path, an absent host callback or a failed call leaves the slot
// marked invalid instead of showing the previous ROM.
void describe_tpak(LauncherModel* m, i32 i) {
    if (i < 0 || i >= VESKAR_LAUNCHER_MAX_TPAKS) return;
    std::memset(&m->tpak_info[i], 0, sizeof m->tpak_info[i]);
    m->tpak_valid[i] = 0;
    const char* rom = m->settings.tpak_rom[i];
    if (!m->host.tpak_describe || !rom[0]) return;
    VeskarLauncherCTpakInfo rec;
    std::memset(&rec, 0, sizeof rec);
    // The callback gets null, not an empty string, when no save is chosen.
    const char* save = m->settings.tpak_save[i][0] ? m->settings.tpak_save[i] : nullptr;
    // The callback fills a local record that is copied only on success, so nothing half filled
    // reaches the model.
    if (m->host.tpak_describe(rom, save, &rec)) {
        m->tpak_info[i] = rec;
        m->tpak_valid[i] = 1;
    }
}

}  // namespace lm

namespace {

using lm::clampi;
using lm::copy_text;
using lm::empty;

// The password record in a save file.
constexpr size_t kPasswordRecordBytes = 22;
// Record layout, shared by the reader and the writer: bytes 0 to 7 hold this magic with its
// closing zero, byte 8 the version, bytes 9 to 20 the digits and byte 21 the check byte, 22 in
// all.
constexpr char kPasswordMagic[8] = {'Q', 'E', 'L', 'P', 'A', 'S', 'S', 0};
constexpr u8 kPasswordVersion = 1;
constexpr u8 kPasswordSeed = 0x5A;
constexpr u8 kPasswordMultiplier = 31;

// Rolling check over the digit values 1 to 8, not their characters, kept modulo 256 by the u8
// casts. Each step multiplies before adding, so swapped digits normally change the result. With
// leading digits 1, 1, 1 it goes 1 ^ 0x5A = 91, then 91 * 31 + 1 = 2822, which is 6 modulo 256,
// then 6 * 31 + 1 = 187. Changing the seed or multiplier would make existing records fail to read.
u8 password_check(const u8 digits[12]) {
    u8 c = (u8)(digits[0] ^ kPasswordSeed);
    for (int i = 1; i < 12; ++i) c = (u8)(c * kPasswordMultiplier + digits[i]);
    return c;
}

bool valid_slot(i32 slot) { return slot >= 0 && slot < 2; }

bool psx_profile(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }

// The limit is the host's own slot count, so a host with zero slots turns every transfer pak call
// into a no-op.
bool tpak_slot_ok(const LauncherModel* m, i32 i) { return i >= 0 && i < m->host.tpak_slots; }

// Forgets the prepared copy in the model only; the cache file on disk stays.
void drop_prepared_copy(LauncherModel* m) {
    m->patched_path[0] = m->patched_path_sha1[0] = m->patch_status[0] = '\0';
}

// Writes data to a new temporary file beside path and renames it over path
// (the core's atomic writer), so a failed write never leaves a partial file
// under the final name.
enum WriteResult { kWritten = 0, kCannotCreate, kShortWrite, kCannotRename };
WriteResult write_file_replacing(const char* path, const u8* data, size_t size) {
    PsxAtomicFile out;
    if (psx_file_atomic_open(&out, path) != 0) return kCannotCreate;
    // fwrite may only fill the buffer, so the flush brings out errors such as a full disk while
    // the temporary file can still be dropped and the old file kept.
    if (std::fwrite(data, 1, size, out.f) != size || std::fflush(out.f) != 0) {
        psx_file_atomic_abort(&out);
        return kShortWrite;
    }
    return psx_file_atomic_commit(&out) == 0 ? kWritten : kCannotRename;
}

// The patch status for a refused patch: the reader's own reason only when
// the image would be too large, which no ordinary patch file causes.
void patch_rejected(LauncherModel* m, const char* why) {
    // The choice depends on the wording of the reason, so changing "larger than" where the reason
    // is produced would send this case to the general message.
    if (std::strstr(why, "larger than")) {
        std::snprintf(m->patch_status, sizeof m->patch_status, "Patch rejected: %s.", why);
    } else {
        copy_text(m->patch_status, "Patch rejected: wrong source, invalid data, or checksum failure.");
    }
}

// Copies the battery save to save + ".bak" when the save exists. False
// when it exists and the copy failed.
bool backup_save(const char* save) {
    // A save that does not open leaves nothing to copy and counts as success, which lets a first
    // import go ahead.
    if (!lm::file_opens(save)) return true;
    char bak[1100];
    // snprintf returns the length it wanted to write, so a cut name is refused here rather than
    // used as a backup under another name.
    if (std::snprintf(bak, sizeof bak, "%s.bak", save) >= (int)sizeof bak) return false;
    return lm_copy_file(save, bak) != 0;
}

// Strips spaces and tabs at both ends, keeps those inside, and takes null as empty: "  ab c " is
// stored as "ab c". Trimming comes before the cut to n - 1 bytes, so leading blanks use up no
// room. n must be at least 1 for the terminator.
void set_trimmed(char* dst, size_t n, const char* text) {
    if (!text) text = "";
    while (*text == ' ' || *text == '\t') ++text;
    size_t len = std::strlen(text);
    while (len && (text[len - 1] == ' ' || text[len - 1] == '\t')) --len;
    if (len >= n) len = n - 1;
    std::memcpy(dst, text, len);
    dst[len] = '\0';
}

// Reads the 22-byte record; true with the shown text when it is valid.
bool read_password_record(const LauncherModel* m, char* out, size_t out_size) {
    FILE* f = psx_file_fopen_regular(m->host.password_save_path);
    if (!f) return false;
    u8 rec[kPasswordRecordBytes];
    // An offset of zero or below reads from the start of the file, matching write_password_record,
    // which clamps a negative offset to 0. A file too short for the whole record fails the read.
    bool ok = (m->host.password_offset <= 0 || std::fseek(f, m->host.password_offset, SEEK_SET) == 0) &&
              std::fread(rec, 1, sizeof rec, f) == sizeof rec;
    std::fclose(f);
    if (!ok || std::memcmp(rec, kPasswordMagic, 8) != 0 || rec[8] != kPasswordVersion) return false;
    const u8* d = rec + 9;
    for (int i = 0; i < 12; ++i) {
        // With every digit held to 1 to 8, each prints as one character, so the shown text is 14
        // characters with its two dashes.
        if (d[i] < 1 || d[i] > 8) return false;
    }
    if (rec[21] != password_check(d)) return false;
    std::snprintf(out, out_size, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8],
                  d[9], d[10], d[11]);
    return true;
}

// Twelve digits 1..8, ignoring spaces, tabs, line ends and dashes.
bool parse_password(const char* text, u8 digits[12]) {
    // Separators may stand anywhere, so "1234-5678 1234" passes, while "1234" fails for its count
    // and any 0 or 9 fails at once. The n >= 12 test also stops a thirteenth digit from being
    // written past the array. On failure digits may be partly filled, so callers must not use it.
    int n = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '-') continue;
        if (*p < '1' || *p > '8' || n >= 12) return false;
        digits[n++] = (u8)(*p - '0');
    }
    return n == 12;
}

// Puts the record into the save file, grown with zeros to its minimum
// size, and replaces the file whole; a link is followed, so the save it
// points to is the one replaced.
bool write_password_record(const LauncherModel* m, const u8 digits[12]) {
    const i32 offset = m->host.password_offset < 0 ? 0 : m->host.password_offset;
    const i64 min_size = m->host.password_save_size <= 0 ? 2048 : m->host.password_save_size;
    // The file must hold both its minimum size and the record. With a minimum of 2048, offset 100
    // gives 2048, but offset 2040 gives 2062. The sum is done in i64 so a large offset cannot
    // overflow.
    const i64 need = min_size > (i64)offset + 22 ? min_size : (i64)offset + 22;
    const char* path = m->host.password_save_path;
    char target[PATH_MAX];
    // Only a path that does not exist yet is taken as given, for the first write; any other
    // failure to resolve it refuses the write.
    if (!::realpath(path, target)) {
        if (errno != ENOENT || std::snprintf(target, sizeof target, "%s", path) >= (int)sizeof target) return false;
    }
    size_t old_size = 0;
    u8* old = lm_read_whole_file(target, &old_size);
    struct stat st;
    // Without this test a failed read would look like a new file, and an image of zeros plus the
    // record would replace the player's save.
    if (!old && ::stat(target, &st) == 0) return false;  // there, but unreadable: never replaced
    // The size never shrinks: an existing file longer than needed keeps its bytes beyond the
    // record.
    const size_t size = old_size > (size_t)need ? old_size : (size_t)need;
    u8* image = (u8*)std::calloc(size, 1);
    if (!image) return std::free(old), false;
    if (old) std::memcpy(image, old, old_size);
    std::free(old);
    std::memcpy(image + offset, kPasswordMagic, 8);
    image[offset + 8] = kPasswordVersion;
    std::memcpy(image + offset + 9, digits, 12);
    image[offset + 21] = password_check(digits);
    const bool ok = write_file_replacing(target, image, size) == kWritten;
    std::free(image);
    return ok;
}

// Why the slot's card choice was refused: on the slot's tile and, as
// before, in the launcher's error line.
void show_card_refusal(LauncherModel* m, i32 slot) { copy_text(m->error_text, m->card_message[slot]); }

// Whether path may become the slot's card. The path is stored in the
// settings block, then in settings.toml at PLAY: one cut to fit the block
// would name another file, and settings.toml holds only UTF-8 text (a card
// left out of it would be replaced by the default card at the next start,
// its saves seemingly gone).
bool card_path_usable(LauncherModel* m, i32 slot, const char* path) {
    // Messages go into the slot's own buffer, which show_card_refusal then copies to the error
    // line, so it must be filled before that call.
    char* message = m->card_message[slot];
    const size_t size = sizeof m->card_message[slot];
    const std::string text = path;
    // A result of zero or more is the position of the first bad byte; a negative one means the
    // text is valid.
    if (QuorvaneV4::toml_read::utf8_error_offset(text) >= 0) {
        std::snprintf(message, size,
                      "Could not use the memory card %s: its path is not UTF-8 text, which settings.toml cannot hold.",
                      QuorvaneV4::toml_read::utf8_shown(text).c_str());
        show_card_refusal(m, slot);
        return false;
    }
    // The comparison is >= because the terminator needs a byte too, which is why the message
    // reports the array size minus one.
    if (text.size() >= sizeof m->settings.memcard_path[slot]) {
        std::snprintf(message, size, "Could not use the memory card %s: its path is longer than %zu bytes.",
                      lm::file_name_of(path), sizeof m->settings.memcard_path[slot] - 1);
        show_card_refusal(m, slot);
        return false;
    }
    // Acceptance removes an earlier refusal from the tile. An empty path gets here as well, which
    // is how a slot is left without a card.
    message[0] = '\0';
    return true;
}

// Formats a new card for slot at path; a file already there stays as it is.
void format_card(LauncherModel* m, i32 slot, const char* path) {
    // On failure the settings are untouched, so the slot keeps its former card. The message reads
    // errno, so no other call may come between the format and the message.
    if (tessui_memcard_format_file(path) != 0) {
        std::snprintf(m->card_message[slot], sizeof m->card_message[slot], "Could not create the memory card %s: %s",
                      path, std::strerror(errno));
        show_card_refusal(m, slot);
        return;
    }
    copy_text(m->settings.memcard_path[slot], sizeof m->settings.memcard_path[slot], path);
    m->card_new[slot] = 0;
    lm_inspect_memcard(m, slot);
    // Marks a card chosen through the "new" action; launcher_model_set_memcard_path leaves the
    // mark at 0 for a card that was picked.
    m->card_new[slot] = 1;
}

}  // namespace

extern "C" {

// ---- Memory cards and the multitap ----

void launcher_model_set_memcard_path(LauncherModel* m, i32 slot, const char* path) {
    // A null path is treated as empty: it passes the check, clears the slot, and the inspection
    // below then resets the slot's results.
    if (!m || !valid_slot(slot) || !card_path_usable(m, slot, path ? path : "")) return;
    copy_text(m->settings.memcard_path[slot], sizeof m->settings.memcard_path[slot], path);
    m->card_new[slot] = 0;
    lm_inspect_memcard(m, slot);
}

void launcher_model_toggle_memcard(LauncherModel* m, i32 slot) {
    // Only the flag flips; the path and the inspection results stay, so switching the slot back on
    // needs no new choice.
    if (m && valid_slot(slot)) m->settings.memcard_enabled[slot] = !m->settings.memcard_enabled[slot];
}

void launcher_model_new_memcard(LauncherModel* m, i32 slot, const char* path) {
    // Unlike launcher_model_set_memcard_path, an empty path is refused, since there would be no
    // file to create.
    if (!m || !valid_slot(slot) || empty(path) || !card_path_usable(m, slot, path)) return;
    format_card(m, slot, path);
}

// Results are reset before anything can fail. card_inspected at 0 means there was no path, no host
// callback or a failed call; card_inspected at 1 with card_valid at 0 means the host answered but
// did not find the card valid. Call this after every change to the slot's path, or the results
// describe the previous card.
void lm_inspect_memcard(LauncherModel* m, i32 slot) {
    if (!m || !valid_slot(slot)) return;
    m->card_inspected[slot] = m->card_valid[slot] = 0;
    m->card_status[slot] = 0;
    const char* path = m->settings.memcard_path[slot];
    if (!m->host.memcard_inspect || !path[0]) return;
    VeskarLauncherCMemcard rec;
    std::memset(&rec, 0, sizeof rec);
    if (!m->host.memcard_inspect(path, &rec)) return;
    u16 mask = 0;
    for (int n = 0; n < VESKAR_LAUNCHER_CARD_BLOCKS; ++n) {
        // Bit n stands for block n: blocks 0 and 3 in use give 0x0009.
        if (rec.block_used[n]) mask = (u16)(mask | (1u << n));
    }
    m->card_status[slot] = mask;
    m->card_valid[slot] = rec.valid ? 1 : 0;
    m->card_inspected[slot] = 1;
}

int launcher_model_multitap_available(const LauncherModel* m) {
    return m && m->max_players > 2 && psx_profile(m) ? 1 : 0;
}

// The saved setting can stay on while the current profile or player limit rules the multitap out,
// so callers should ask here rather than read the setting.
int launcher_model_multitap_enabled(const LauncherModel* m) {
    return launcher_model_multitap_available(m) && m->settings.multitap ? 1 : 0;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
    if (!launcher_model_multitap_available(m)) return;
    m->settings.multitap = !m->settings.multitap;
    const i32 seats = m->settings.multitap ? clampi(m->max_players, 1, 8) : 2;
    // player_focus counts from 0 and must stay on a visible seat. With five players and focus 4,
    // switching the multitap off leaves two seats and moves the focus to 1.
    if (m->player_focus >= seats) m->player_focus = seats - 1;
}

// Only the psx profile drops to two seats without the multitap; other profiles show max_players,
// held to 1 to 8. A null model gives 1, so a caller always has a seat to draw.
i32 launcher_model_visible_player_count(const LauncherModel* m) {
    if (!m) return 1;
    const i32 limit = clampi(m->max_players, 1, 8);
    if (psx_profile(m) && limit > 2 && !m->settings.multitap) return 2;
    return limit;
}

int launcher_model_multitap_analog_available(const LauncherModel* m) {
    if (!launcher_model_multitap_available(m)) return 0;
    // Analog is ruled out only when both hold: the host disallows it and also fixes the pad mode
    // at 2. Either one alone leaves the option available.
    return !m->host.analog_allowed && m->host.fixed_pad_mode == 2 ? 0 : 1;
}

int launcher_model_multitap_analog_enabled(const LauncherModel* m) {
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog ? 1 : 0;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
    if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = !m->settings.multitap_analog;
}

int launcher_model_virtual_stylus_available(const LauncherModel* m) {
    return m && m->host.offer_virtual_stylus ? 1 : 0;
}

// The setting has three states: negative is off, and both zero, the untouched state, and positive
// are on. The toggle writes only -1 or 1, so a first toggle from 0 switches the stylus off.
int launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
    return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0 ? 1 : 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
    if (!launcher_model_virtual_stylus_available(m)) return;
    m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}

// ---- Transfer paks ----

void launcher_model_set_tpak_rom(LauncherModel* m, i32 i, const char* path) {
    if (!m || !tpak_slot_ok(m, i)) return;
    copy_text(m->settings.tpak_rom[i], sizeof m->settings.tpak_rom[i], path);
    // Choosing a ROM switches the slot on, even after an explicit off. An empty path leaves the
    // flag as it was.
    if (m->settings.tpak_rom[i][0]) m->settings.tpak_enabled[i] = 1;
    lm::describe_tpak(m, i);
}

void launcher_model_set_tpak_save(LauncherModel* m, i32 i, const char* path) {
    if (!m || !tpak_slot_ok(m, i)) return;
    copy_text(m->settings.tpak_save[i], sizeof m->settings.tpak_save[i], path);
    // The description is built from the ROM and the save together, so a new save needs a refresh
    // too.
    lm::describe_tpak(m, i);
}

void launcher_model_clear_tpak(LauncherModel* m, i32 i) {
    if (!m || !tpak_slot_ok(m, i)) return;
    m->settings.tpak_rom[i][0] = m->settings.tpak_save[i][0] = '\0';
    // Back to 0, the undecided state, rather than -1, so the slot follows its ROM path again.
    m->settings.tpak_enabled[i] = 0;
    std::memset(&m->tpak_info[i], 0, sizeof m->tpak_info[i]);
    m->tpak_valid[i] = 0;
}

// A positive setting is on and a negative one is off; zero follows the ROM path, so a slot counts
// as enabled once a ROM is set. Read the state through here, not from the raw setting.
int launcher_model_tpak_enabled(const LauncherModel* m, i32 i) {
    if (!m || !tpak_slot_ok(m, i)) return 0;
    const i32 e = m->settings.tpak_enabled[i];
    return e > 0 || (e == 0 && m->settings.tpak_rom[i][0]) ? 1 : 0;
}

void launcher_model_toggle_tpak(LauncherModel* m, i32 i) {
    if (!m || !tpak_slot_ok(m, i)) return;
    // Toggling works on the effective state and always stores an explicit choice: from 0 with a
    // ROM set it stores -1, from 0 without one it stores 1.
    m->settings.tpak_enabled[i] = launcher_model_tpak_enabled(m, i) ? -1 : 1;
}

// ---- Audio device, battery saves, MSU-1 ----

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    if (m) copy_text(m->settings.audio_device, sizeof m->settings.audio_device, name);
}

// An empty name stands for the system default, so the label is for display and must not be stored
// back as a device name.
const char* launcher_model_audio_device_label(const LauncherModel* m) {
    return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

void launcher_model_import_sram(LauncherModel* m, const char* path) {
    if (!m || empty(m->host.save_path) || empty(path)) return;
    const char* save = m->host.save_path;
    // The backup comes before the new data is even read; if it fails, the existing save is not
    // touched.
    if (!backup_save(save)) {
        std::snprintf(m->error_text, sizeof m->error_text, "Could not back up %s; the save was not replaced.", save);
        return;
    }
    size_t size = 0;
    u8* data = lm_read_whole_file(path, &size);
    // An unreadable source skips the write altogether, so the current save stays in place.
    const WriteResult r = data ? write_file_replacing(save, data, size) : kCannotCreate;
    std::free(data);
    if (!data || r != kWritten) {
        std::snprintf(m->error_text, sizeof m->error_text, "Could not import %s as the game's save.", path);
    }
}

void launcher_model_clear_sram(LauncherModel* m) {
    if (!m || empty(m->host.save_path) || !lm::file_opens(m->host.save_path)) return;
    const char* save = m->host.save_path;
    // Without a backup the save would be lost for good.
    if (!backup_save(save)) {
        std::snprintf(m->error_text, sizeof m->error_text, "Could not back up %s; the save was kept.", save);
        return;
    }
    if (std::remove(save) != 0) {
        std::snprintf(m->error_text, sizeof m->error_text, "Could not remove %s: %s", save, std::strerror(errno));
    }
}

void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m && m->host.offer_msu1) m->settings.msu1_enabled = !m->settings.msu1_enabled;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* path) {
    if (m) copy_text(m->settings.msu1_dir, sizeof m->settings.msu1_dir, path);
}

// Patches the ROM in memory, writes the result under a separate target name and then switches the
// launcher to it; the original ROM is not passed to the writer. On any failure the offer stays
// pending, so it can be tried again.
void launcher_model_apply_msu1_patch(LauncherModel* m) {
    if (!m || !m->msu1_offer_pending || !m->has_media || empty(m->host.msu1_patch_path)) return;
    const char* patch_path = m->host.msu1_patch_path;
    size_t rom_len = 0, patch_len = 0;
    u8* rom = lm_read_whole_file(m->media_path, &rom_len);
    u8* patch = lm_read_whole_file(patch_path, &patch_len);
    u8* out = nullptr;
    size_t out_len = 0;
    char target[600];
    lm_msu1_target_path(m->media_path, target, sizeof target);
    if (!rom || !patch) {
        // Nothing to report beyond what the screens show.
    } else if (!ips_apply(rom, rom_len, patch, patch_len, &out, &out_len, nullptr, 0)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", patch_path);
    } else {
        const WriteResult r = write_file_replacing(target, out, out_len);
        if (r == kCannotCreate || r == kCannotRename) {
            std::fprintf(stderr, "launcher: cannot write %s\n", target);
        } else if (r == kShortWrite) {
            std::fprintf(stderr, "launcher: short write to %s\n", target);
        } else {
            std::fprintf(stdout, "launcher: wrote MSU-1 patched ROM: %s\n", target);
            std::fflush(stdout);
            // The offer is settled before launcher_model_set_rom runs, so that call already sees
            // it as answered. These are the same two flags that launcher_model_skip_msu1_patch
            // sets.
            m->msu1_offer_pending = 0;
            m->msu1_patch_skipped = 1;
            launcher_model_set_rom(m, target);
        }
    }
    // All three pointers are either null or owned here, and free accepts null, so every branch
    // above can end at this point.
    std::free(out);
    std::free(rom);
    std::free(patch);
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
    if (!m || !m->msu1_offer_pending) return;
    m->msu1_offer_pending = 0;
    m->msu1_patch_skipped = 1;
}

// ---- Solar sensor ----

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
    // Like the other solar setters, this does nothing unless the host offers the sensor, so stored
    // values survive under a host that does not.
    if (m && m->host.offer_solar) set_trimmed(m->settings.solar_zip, sizeof m->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
    if (m && m->host.offer_solar) set_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel* m, i32 v) {
    if (m && m->host.offer_solar) m->settings.solar_source = v ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, i32 v) {
    if (m && m->host.offer_solar) m->settings.solar_manual_step = clampi(v, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, i32 v) {
    // Values outside the range are pulled to its nearer end: 200 is stored as 300 and 5000 as
    // 1200.
    if (m && m->host.offer_solar) m->settings.solar_full_sun = clampi(v, 300, 1200);
}

// ---- Password saves ----

void launcher_model_password_reload(LauncherModel* m) {
    if (!m) return;
    // Cleared first, so a missing, unreadable or invalid file shows an empty password rather than
    // the last one.
    m->password_text[0] = '\0';
    const VeskarLauncherCConfig& h = m->host;
    // A configured save record takes precedence over the text file, and there is no fallback to
    // the text when the record is invalid.
    if (!empty(h.password_save_path)) {
        read_password_record(m, m->password_text, sizeof m->password_text);
        return;
    }
    if (empty(h.password_text_path)) return;
    FILE* f = psx_file_fopen_regular(h.password_text_path);
    if (!f) return;
    char line[128] = "";
    // Only the first line counts, at most 127 characters of it.
    if (std::fgets(line, sizeof line, f)) {
        size_t len = std::strlen(line);
        while (len && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
        copy_text(m->password_text, line);
    }
    std::fclose(f);
}

// Stores the password in whichever form reload reads. The text file takes the text as it is, while
// the save record accepts only twelve digits from 1 to 8; anything else returns with the file and
// the shown password unchanged.
void launcher_model_password_commit(LauncherModel* m, const char* text) {
    if (!m) return;
    const VeskarLauncherCConfig& h = m->host;
    if (empty(h.password_save_path)) {
        if (empty(h.password_text_path)) return;
        const size_t len = text ? std::strlen(text) : 0;
        // The extra byte is for the newline. The writer is given an explicit length, so no
        // terminator is needed, and a null text yields a file with just the newline.
        u8* line = (u8*)std::malloc(len + 1);
        if (!line) return;
        if (len) std::memcpy(line, text, len);
        line[len] = '\n';
        if (write_file_replacing(h.password_text_path, line, len + 1) != kWritten) {
            std::snprintf(m->error_text, sizeof m->error_text, "Could not write %s.", h.password_text_path);
        }
        std::free(line);
        launcher_model_password_reload(m);
        return;
    }
    u8 digits[12];
    if (!parse_password(text, digits)) return;
    if (!write_password_record(m, digits)) {
        std::snprintf(m->error_text, sizeof m->error_text, "Could not write the password to %s.",
                      h.password_save_path);
    }
    // Reloading even after a failed write keeps the shown password equal to what the file really
    // holds.
    launcher_model_password_reload(m);
}

// ---- Light gun ----

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    if (!m || !m->host.offer_zapper) return;
    m->zapper_mouse = !m->zapper_mouse;
    // The binds take both flags together, so each toggle passes the pair, including the one that
    // did not change.
    launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    if (!m || !m->host.offer_zapper) return;
    m->zapper_crosshair = !m->zapper_crosshair;
    launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

// ---- ROM patches ----

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
    if (!m || !m->host.offer_rom_patch) return;
    copy_text(m->settings.rom_patch_path, sizeof m->settings.rom_patch_path, path);
    // Picking a patch switches patching on and an empty path switches it off. The prepared copy is
    // then dropped because it belonged to the previous choice.
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
    drop_prepared_copy(m);
}

// Unlike the setter and the toggle, this works even when the host does not offer patches, so
// leftover settings can still be removed.
void launcher_model_clear_rom_patch(LauncherModel* m) {
    if (!m) return;
    VeskarLauncherCSettings& s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.patched_source[0] = s.patched_sha1[0] = s.patched_crc32[0] = '\0';
    drop_prepared_copy(m);
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
    if (!m || !m->host.offer_rom_patch) return;
    // Patching cannot be on without a patch file, so the flag is forced off before the hint is
    // shown.
    if (!m->settings.rom_patch_path[0]) {
        m->settings.rom_patch_enabled = 0;
        copy_text(m->patch_status, "Select a patch file first.");
        return;
    }
    m->settings.rom_patch_enabled = !m->settings.rom_patch_enabled;
    // Either direction makes the prepared copy stale; launcher_model_prepare_rom_patch has to run
    // again to set these fields.
    m->patched_path[0] = m->patched_path_sha1[0] = '\0';
}

// Returns 1 when the launch may go ahead, which includes patching being off, and 0 with the reason
// in patch_status. With patching on, it applies the patch in memory, checks the result's hash
// against the host's expected one, writes the cache file and only then records its path.
int launcher_model_prepare_rom_patch(LauncherModel* m) {
    if (!m) return 0;
    VeskarLauncherCSettings& s = m->settings;
    if (!m->host.offer_rom_patch || !s.rom_patch_enabled) {
        m->patched_path[0] = m->patched_path_sha1[0] = '\0';
        copy_text(s.patched_source, sizeof s.patched_source, m->media_path);
        s.patched_sha1[0] = s.patched_crc32[0] = '\0';
        return 1;
    }
    // The media hash is also part of the cache file name, so an unverified ROM or an empty hash
    // must stop here.
    if (!launcher_model_rom_verified(m) || !m->media_sha1[0]) {
        copy_text(m->patch_status, "The source ROM must verify before applying a patch.");
        return 0;
    }
    if (!s.rom_patch_path[0] || empty(m->host.patch_cache_dir)) {
        copy_text(m->patch_status, "Patch file or cache directory is unavailable.");
        return 0;
    }
    // Variables with initialisers are declared ahead of the first goto, because C++ does not let a
    // goto jump past an initialisation into its scope. Keep new ones above that point.
    size_t rom_len = 0, patch_len = 0, out_len = 0;
    u8* rom = lm_read_whole_file(m->media_path, &rom_len);
    u8* patch = lm_read_whole_file(s.rom_patch_path, &patch_len);
    u8* out = nullptr;
    int ready = 0;
    char why[128] = "";
    char cache[600];
    u8 patch_sha1[20], out_sha1[20];
    char patch_hex[41], out_hex[41];
    if (!rom || !patch) {
        copy_text(m->patch_status, "Could not read the source ROM or patch file.");
        goto done;
    }
    if (!rom_patch_apply(rom, rom_len, patch, patch_len, &out, &out_len, why, sizeof why)) {
        patch_rejected(m, why);
        goto done;
    }
    tessui_sha1_compute(patch, patch_len, patch_sha1);
    tessui_sha1_compute(out, out_len, out_sha1);
    tessui_sha1_hex(patch_sha1, patch_hex);
    tessui_sha1_hex(out_sha1, out_hex);
    // An empty expected hash accepts any patch result. The comparison ignores case, so the host
    // may give the hash in upper or lower case hex.
    if (!empty(m->host.patched_sha1) && strcasecmp(m->host.patched_sha1, out_hex) != 0) {
        copy_text(m->patch_status, "This executable was built for a different patch release.");
        goto done;
    }
    std::snprintf(s.patched_crc32, sizeof s.patched_crc32, "%08x", tessui_crc32_compute(out, out_len));
    // Naming the file by both hashes gives each ROM and patch pair its own cache entry, and the
    // ROM's extension is kept. The path is refused from 512 characters on, below the 600-byte
    // buffer: two 40-digit hashes, a slash and a dash take 82, leaving 429 for directory and
    // extension.
    if (std::snprintf(cache, sizeof cache, "%s/%s-%s%s", m->host.patch_cache_dir, m->media_sha1, patch_hex,
                      lm_path_extension(m->media_path)) >= 512) {
        copy_text(m->patch_status, "The patched-ROM cache path is too long.");
        goto done;
    }
    // The cache file is written anew on every call, not reused, so a damaged older copy is
    // replaced.
    switch (write_file_replacing(cache, out, out_len)) {
        case kWritten: break;
        case kCannotRename: copy_text(m->patch_status, "Could not publish the patched-ROM cache."); goto done;
        default: copy_text(m->patch_status, "Could not write the patched-ROM cache."); goto done;
    }
    // Recorded only after the file is in place under its final name, so these fields describe a
    // completed write.
    copy_text(m->patched_path, cache);
    copy_text(m->patched_path_sha1, out_hex);
    copy_text(s.patched_source, sizeof s.patched_source, m->media_path);
    copy_text(s.patched_sha1, sizeof s.patched_sha1, out_hex);
    copy_text(m->patch_status, "Patch prepared and checksum-verified.");
    ready = 1;
// Success and failure both end here; out is still null if the patch was never applied, which free
// accepts.
done:
    std::free(out);
    std::free(rom);
    std::free(patch);
    return ready;
}

}  // extern "C"
