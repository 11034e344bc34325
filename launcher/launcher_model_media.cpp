// The setup wizard's media and BIOS: choosing and checking the game medium,
// the disc roster of a multi-disc game, the BIOS choice with its switch to a
// Generate-and-rebuild run, the gates of the wizard and of Play, and the
// sidecar files that remember the choices for the next start.
#include <limits.h>
#include <stdlib.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher_files.h"
#include "launcher/launcher_model_internal_cpp.h"
#include "runtime/core/file_read.h"

namespace lm {

// A path that is set but could not be opened, or whose file is empty, also counts as missing:
// launcher_model_set_rom then leaves "--" as the size text. has_media on its own only says that
// the path is not empty.
bool media_missing(const LauncherModel* m) {
    return !m->has_media || std::strcmp(m->media_size_text, "--") == 0;
}

bool disc_based(const LauncherModel* m) { return m->profile && m->profile->disc_media; }

// Only the checks the host has configured can fail. With no CRC and no hash lists this returns
// true, so an unknown image passes here; launcher_model_rom_verified adds the demand that at least
// one check exists.
bool cartridge_checks_matched(const LauncherModel* m) {
    const VeskarLauncherCConfig& h = m->host;
    if (h.has_expected_crc32 && !m->crc_matched) return false;
    if (h.sha256_list && h.sha256_count && !m->sha256_matched) return false;
    if (h.sha1_list && h.sha1_count && !m->sha1_matched) return false;
    return true;
}

// Verdict 0 is the cleared state that check_disc leaves when there is no medium or the host's
// verify hook fails, so an unjudged disc is refused just like verdict 3. Other values pass, not
// just 1.
bool verdict_accepted(const LauncherModel* m) {
    return m->disc_check.verdict != 0 && m->disc_check.verdict != 3;
}

// The user's own path wins over the roster default, and clearing it brings the default back. The
// result points into the model or the host's roster, so it is borrowed and its text changes when
// disc_user_path is rewritten. An index out of range, such as the -1 of a game without a roster,
// gives an empty text.
const char* disc_effective_path(const LauncherModel* m, i32 i) {
    if (i < 0 || i >= m->disc_count) return "";
    if (m->disc_user_path[i][0]) return m->disc_user_path[i];
    const char* def = m->host.disc_roster[i].default_path;
    return def ? def : "";
}

}  // namespace lm

namespace {

using lm::copy_text;
using lm::empty;

constexpr char kPlaceholderSerial[] = "UNKN-00000";
constexpr char kRebuildBiosText[] =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";
constexpr size_t kDiscListMax = 4159;

bool has_roster(const LauncherModel* m) { return m->disc_count > 0; }

// A roster entry without a positive number is numbered by its position: the entry at index 1 with
// number 0 becomes disc 2.
i32 roster_number(const LauncherModel* m, i32 i) {
    const i32 n = m->host.disc_roster[i].number;
    return n <= 0 ? i + 1 : n;
}

// The file name without its extension, at most 127 characters.
std::string stem_of(const char* path) {
    std::string name = lm::file_name_of(path);
    // Only the last dot counts, so "Game.v1.bin" becomes "Game.v1".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    if (name.size() > 127) name.resize(127);
    return name;
}

// The canonical form of a path (realpath), else the path as given.
void canonical_path(const char* path, char* out, size_t out_size) {
    if (empty(path)) {
        copy_text(out, out_size, "");
        return;
    }
    // With a null buffer realpath allocates the result, which is why it is freed below. It fails
    // for a file that does not exist; the path is then kept as given and free gets a null pointer,
    // which is harmless.
    char* real = ::realpath(path, nullptr);
    copy_text(out, out_size, real ? real : path);
    std::free(real);
}

bool any_listed_sha256(const LauncherModel* m, const u8 digest[32]) {
    const VeskarLauncherCConfig& h = m->host;
    for (u64 i = 0; h.sha256_list && i < h.sha256_count; ++i) {
        if (std::memcmp(h.sha256_list[i], digest, 32) == 0) return true;
    }
    return false;
}

// A listed SHA-1 text matches when its first 40 characters, lowered, equal
// the digest's hex and the text ends there.
bool any_listed_sha1(const LauncherModel* m, const char* hex) {
    const VeskarLauncherCConfig& h = m->host;
    for (u64 i = 0; h.sha1_list && i < h.sha1_count; ++i) {
        const char* t = h.sha1_list[i];
        if (!t) continue;
        int k = 0;
        while (k < 40 && t[k] && std::tolower((unsigned char)t[k]) == hex[k]) ++k;
        // A shorter listed text stops the loop at its terminator with k below 40, so t[40] is read
        // only when 40 characters were there. Only the listed text is lowered, so hex has to be in
        // lower case already.
        if (k == 40 && t[40] == '\0') return true;
    }
    return false;
}

// Hashes a cartridge image: CRC-32, SHA-256 and, when SHA-1 values are
// listed, SHA-1, after skipping a copier or iNES header.
void hash_cartridge(LauncherModel* m, const char* path) {
    size_t size = 0;
    u8* data = lm_read_whole_file(path, &size);
    // When the read fails the match flags stay 0, as launcher_model_set_rom cleared them just
    // before.
    if (!data) return;
    size_t skip = 0;
    // The size test comes first so that memcmp stays within the data and at least one byte remains
    // after the 16-byte header.
    if (size > 16 && std::memcmp(data, "NES\x1A", 4) == 0) {
        skip = 16;
    } else if (size % 1024 == 512) {
        // A size that is 512 bytes over a whole number of KiB points to a copier header. For
        // example 524800 bytes is 512 * 1024 + 512, so 512 are skipped and 524288 are hashed.
        // Without the skip, the hashes of a headered copy would differ from those of the bare
        // image.
        skip = 512;
    }
    const u8* body = data + skip;
    const size_t len = size - skip;
    const VeskarLauncherCConfig& h = m->host;
    // The flag stays 0 when the host expects no CRC. It therefore means "compared and equal",
    // which the MSU-1 offer in launcher_model_set_rom relies on.
    m->crc_matched = h.has_expected_crc32 && tessui_crc32_compute(body, len) == h.expected_crc32 ? 1 : 0;
    u8 sha256[32];
    tessui_sha256_compute(body, len, sha256);
    m->sha256_matched = any_listed_sha256(m, sha256) ? 1 : 0;
    if (h.sha1_list && h.sha1_count) {
        u8 sha1[20];
        tessui_sha1_compute(body, len, sha1);
        // media_sha1 is filled only on this branch; without listed SHA-1 values it stays empty.
        tessui_sha1_hex(sha1, m->media_sha1);
        m->sha1_matched = any_listed_sha1(m, m->media_sha1) ? 1 : 0;
    }
    std::free(data);
}

// Size text and hashes of the selected medium.
void inspect_media_file(LauncherModel* m) {
    FILE* f = psx_file_fopen_regular(m->media_path);
    if (!f) return;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fclose(f);
    // Returning here leaves the size text empty, which launcher_model_set_rom turns into "--" and
    // media_missing then reads as no medium.
    if (size <= 0) return;
    // One Mbit is 131072 bytes and the division drops the remainder: 1572864 bytes shows as "1.50
    // MB (12 Mbit)".
    std::snprintf(m->media_size_text, sizeof m->media_size_text, "%.2f MB (%ld Mbit)", (double)size / 1048576.0,
                  size / 131072);
    // Disc images are not hashed; check_disc judges them through the host's hook instead.
    if (!lm::disc_based(m)) hash_cartridge(m, m->media_path);
}

// set_rom step 5: the roster follows the newly selected medium.
void follow_roster(LauncherModel* m) {
    if (!has_roster(m)) {
        m->disc_selected = -1;
        return;
    }
    // The index is brought into range first because the last branch below may use it to write into
    // disc_user_path.
    if (m->disc_selected >= m->disc_count || m->disc_selected < 0) m->disc_selected = 0;
    i32 match = -1;
    for (i32 i = 0; i < m->disc_count && match < 0; ++i) {
        if (std::strcmp(lm::disc_effective_path(m, i), m->media_path) == 0) match = i;
    }
    // The second pass compares file names without directory and extension, ignoring case. A medium
    // "/games/GAME (Disc 2).bin" thus finds the roster entry "Game (Disc 2).cue". The first match
    // wins in both passes.
    if (match < 0 && m->has_media) {
        const std::string stem = stem_of(m->media_path);
        for (i32 i = 0; i < m->disc_count && match < 0; ++i) {
            if (strcasecmp(stem_of(lm::disc_effective_path(m, i)).c_str(), stem.c_str()) == 0) match = i;
        }
    }
    if (match >= 0) {
        m->disc_selected = match;
    } else if (m->has_media) {
        // A medium the roster does not know is taken as the user's file for the disc that is
        // selected now.
        copy_text(m->disc_user_path[m->disc_selected], m->media_path);
    }
    // The setting holds the disc's number, not its index, and is brought up to date on each change
    // of medium.
    m->settings.selected_disc_number = roster_number(m, m->disc_selected);
}

// set_rom step 6: the disc verdict of a disc-based console.
void check_disc(LauncherModel* m) {
    // Clearing first means that every early way out leaves verdict 0, which verdict_accepted
    // refuses.
    std::memset(&m->disc_check, 0, sizeof m->disc_check);
    if (!m->has_media) return;
    if (m->host.disc_verify) {
        VeskarLauncherCDiscVerify rec;
        std::memset(&rec, 0, sizeof rec);
        // The hook fills a local record that is copied over only on success, so a failed check
        // leaves nothing half written in the model.
        if (m->host.disc_verify(m->media_path, &rec)) {
            VeskarLauncherCDiscVerify& d = m->disc_check;
            copy_text(d.serial, sizeof d.serial, rec.serial);
            copy_text(d.region, sizeof d.region, rec.region);
            d.recognised = rec.recognised;
            d.verdict = rec.verdict;
            d.netplay_ok = rec.netplay_ok;
            copy_text(d.title, sizeof d.title, rec.title);
            copy_text(d.message, sizeof d.message, rec.message);
        }
        return;
    }
    // Without a verify hook a selected disc is accepted with verdict 1 under a placeholder serial.
    // netplay_ok and the title stay zero, so launcher_model_netplay_disc_ok still says no.
    copy_text(m->disc_check.serial, kPlaceholderSerial);
    copy_text(m->disc_check.region, m->region[0] ? m->region : "NTSC-U");
    m->disc_check.recognised = 1;
    m->disc_check.verdict = 1;
}

// Replaces, left to right, every "<word><sep><from>" in path (the word
// ignoring case, not followed by a digit) with the same word and sep and
// then to. Empty when nothing was replaced or the result is too long.
std::string replace_disc_number(const char* path, const char* word, const char* sep, i32 from, i32 to) {
    char from_text[16], to_text[16];
    std::snprintf(from_text, sizeof from_text, "%d", from);
    std::snprintf(to_text, sizeof to_text, "%d", to);
    const size_t wl = std::strlen(word), sl = std::strlen(sep), fl = std::strlen(from_text);
    const size_t len = std::strlen(path);
    std::string out;
    bool replaced = false;
    size_t i = 0;
    while (i < len) {
        // The length test keeps the comparisons inside the path; the character after the number
        // may be the terminator, which is not a digit. With "disc", " ", 1 and 2, "Game (Disc
        // 1).cue" becomes "Game (Disc 2).cue", while "Disc 12" is left alone because a 2 follows
        // the 1.
        const bool hit = i + wl + sl + fl <= len && strncasecmp(path + i, word, wl) == 0 &&
                         std::strncmp(path + i + wl, sep, sl) == 0 &&
                         std::strncmp(path + i + wl + sl, from_text, fl) == 0 &&
                         !std::isdigit((unsigned char)path[i + wl + sl + fl]);
        if (hit) {
            // The word is copied from the path rather than from the argument, which keeps its
            // upper and lower case. Directory names are changed too, so a set laid out as "Disc
            // 1/Game Disc 1.bin" is followed into "Disc 2".
            out.append(path + i, wl + sl);
            out += to_text;
            i += wl + sl + fl;
            replaced = true;
        } else {
            out += path[i++];
        }
    }
    if (!replaced || out.size() > 511) return {};
    return out;
}

// BIOS: store a path as current, dropping any pending switch.
void store_bios(LauncherModel* m, const char* canonical) {
    // The path has to be stored first, because both the status refresh and the sidecars read it
    // from the settings. Disarming the revert makes this choice final: a later
    // revert_uncommitted_bios does nothing.
    copy_text(m->settings.bios_path, canonical);
    m->bios_pending_path[0] = m->bios_revert_path[0] = '\0';
    m->bios_revert_armed = 0;
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

bool has_generator(const LauncherModel* m) { return m->host.prepare_generate || m->host.prepare_disc; }

bool every_disc_ready(const LauncherModel* m) {
    // A game with fewer than two discs passes without a look at the file; its medium is covered by
    // the callers' other tests.
    if (m->disc_count < 2) return true;
    for (i32 i = 0; i < m->disc_count; ++i) {
        if (!lm::file_opens(lm::disc_effective_path(m, i))) return false;
    }
    return true;
}

// The three sidecar contents.
void sidecar_contents(const LauncherModel* m, std::string& rom, std::string& disc, std::string& bios) {
    rom = m->media_path;
    disc = m->media_path;
    // With two or more discs and at least one that opens, disc.cfg holds one path per line in
    // roster order. A disc without a path still takes an empty line, so the line position keeps
    // telling which disc it is.
    if (m->disc_count >= 2 && launcher_model_discs_ready_count(m) > 0) {
        std::string list;
        for (i32 i = 0; i < m->disc_count; ++i) {
            if (i) list += '\n';
            list += lm::disc_effective_path(m, i);
        }
        // A list that is too long is dropped whole and the selected medium alone is written,
        // rather than a list cut in the middle of a path.
        if (list.size() <= kDiscListMax) disc = list;
    }
    bios = m->host.bios_selectable ? m->settings.bios_path : "";
}

}  // namespace

extern "C" {

// Selecting a medium clears everything derived from the previous one, then fills size and hashes,
// moves the roster and judges the disc. The result tells whether the MSU-1 offer is now pending;
// it is not a success flag, and 0 is the normal answer for a game without that offer.
int launcher_model_set_rom(LauncherModel* m, const char* path) {
    if (!m) return 0;
    copy_text(m->media_path, path);
    m->has_media = m->media_path[0] ? 1 : 0;
    // Dropping the patched path matters: launcher_model_effective_rom_path prefers it and would
    // otherwise go on returning the patched copy of the old medium.
    m->patched_path[0] = m->patched_path_sha1[0] = m->media_sha1[0] = m->media_size_text[0] = '\0';
    m->crc_matched = m->sha256_matched = m->sha1_matched = 0;
    copy_text(m->media_display_name, m->has_media ? lm::file_name_of(m->media_path) : "(none)");
    if (m->has_media) inspect_media_file(m);
    if (!m->media_size_text[0]) copy_text(m->media_size_text, "--");
    follow_roster(m);
    if (lm::disc_based(m)) check_disc(m);
    const VeskarLauncherCConfig& h = m->host;
    // This has to come after inspect_media_file, which sets crc_matched. The offer is made only
    // for an image whose CRC equals the expected one.
    m->msu1_offer_pending =
        h.offer_msu1 && !empty(h.msu1_patch_path) && m->has_media && m->crc_matched && !m->msu1_patch_skipped ? 1
                                                                                                             : 0;
    return m->msu1_offer_pending;
}

const char* launcher_model_rom_path(const LauncherModel* m) { return m ? m->media_path : ""; }

const char* launcher_model_effective_rom_path(const LauncherModel* m) {
    if (!m) return "";
    return m->patched_path[0] ? m->patched_path : m->media_path;
}

int launcher_model_rom_verified(const LauncherModel* m) {
    if (!m || !m->has_media) return 0;
    const VeskarLauncherCConfig& h = m->host;
    // At least one check must be configured, so an image that nothing was compared with is not
    // reported as verified, although launcher_model_can_launch accepts it.
    const bool any = h.has_expected_crc32 || (h.sha256_list && h.sha256_count) || (h.sha1_list && h.sha1_count);
    return any && lm::cartridge_checks_matched(m) ? 1 : 0;
}

// ---- Disc roster ----

i32 launcher_model_disc_count(const LauncherModel* m) { return m ? m->disc_count : 0; }

i32 launcher_model_disc_selected(const LauncherModel* m) {
    if (!m || !has_roster(m)) return -1;
    return lm::clampi(m->disc_selected, 0, m->disc_count - 1);
}

i32 launcher_model_disc_number(const LauncherModel* m, i32 i) {
    if (!m || i < 0 || i >= m->disc_count) return 0;
    return roster_number(m, i);
}

// The text is built in the model's own buffer for that disc, so the pointer stays usable as long
// as the model does. An entry without a label gets one from its number, such as "Disc 2".
const char* launcher_model_disc_label(LauncherModel* m, i32 i) {
    if (!m || i < 0 || i >= m->disc_count) return "";
    const char* label = m->host.disc_roster[i].label;
    if (!empty(label)) {
        copy_text(m->disc_label[i], label);
    } else {
        std::snprintf(m->disc_label[i], sizeof m->disc_label[i], "Disc %d", roster_number(m, i));
    }
    return m->disc_label[i];
}

const char* launcher_model_disc_path(const LauncherModel* m, i32 i) {
    return m ? lm::disc_effective_path(m, i) : "";
}

// This is the file name of the roster default, whatever path the user has chosen.
const char* launcher_model_disc_suggested_name(const LauncherModel* m, i32 i) {
    if (!m || i < 0 || i >= m->disc_count) return "";
    return lm::file_name_of(m->host.disc_roster[i].default_path);
}

// The file is tried anew on each call and nothing is cached, so the answer follows files that
// appear or vanish, at the cost of a disk access.
int launcher_model_disc_ready(const LauncherModel* m, i32 i) {
    return m && lm::file_opens(lm::disc_effective_path(m, i)) ? 1 : 0;
}

i32 launcher_model_discs_ready_count(const LauncherModel* m) {
    i32 n = 0;
    for (i32 i = 0; m && i < m->disc_count; ++i) n += launcher_model_disc_ready(m, i);
    return n;
}

void launcher_model_select_disc(LauncherModel* m, i32 i) {
    if (!m || i < 0 || i >= m->disc_count || i == m->disc_selected) return;
    m->disc_selected = i;
    // Going through launcher_model_set_rom recomputes size, verdict and the saved disc number for
    // the new disc.
    launcher_model_set_rom(m, lm::disc_effective_path(m, i));
}

void launcher_model_set_disc_path(LauncherModel* m, i32 i, const char* path) {
    if (!m || i < 0 || i >= m->disc_count) return;
    // An empty path removes the user's choice, and the roster default takes effect again.
    copy_text(m->disc_user_path[i], path);
    // Only the selected disc is mirrored in media_path, so a change to another disc needs no new
    // inspection.
    if (i == m->disc_selected) launcher_model_set_rom(m, lm::disc_effective_path(m, i));
}

// The first disc that opens serves as the anchor, and the missing ones are guessed by swapping its
// number in the path for theirs. Four spellings are tried in order, for disc 1 "disc 1", "disc1",
// "cd 1" and "cd1", and a guess is kept only if that file opens. Returns how many discs were
// filled in.
i32 launcher_model_autofill_sibling_discs(LauncherModel* m) {
    if (!m || m->disc_count < 2) return 0;
    i32 anchor = -1;
    for (i32 i = 0; i < m->disc_count && anchor < 0; ++i) {
        if (launcher_model_disc_ready(m, i)) anchor = i;
    }
    if (anchor < 0) return 0;
    const std::string anchor_path = lm::disc_effective_path(m, anchor);
    const i32 anchor_number = roster_number(m, anchor);
    static const char* const kWords[] = {"disc", "cd"};
    static const char* const kSeps[] = {" ", ""};
    i32 filled = 0;
    for (i32 i = 0; i < m->disc_count; ++i) {
        // A disc with the anchor's own number is skipped because the swap would only give back the
        // anchor's file.
        if (i == anchor || launcher_model_disc_ready(m, i) || roster_number(m, i) == anchor_number) continue;
        bool done = false;
        for (const char* word : kWords) {
            for (const char* sep : kSeps) {
                // This break leaves only the inner loop; the flag makes the round for the next
                // word end at once as well.
                if (done) break;
                const std::string guess =
                    replace_disc_number(anchor_path.c_str(), word, sep, anchor_number, roster_number(m, i));
                if (guess.empty() || !lm::file_opens(guess.c_str())) continue;
                copy_text(m->disc_user_path[i], guess.c_str());
                if (i == m->disc_selected) launcher_model_set_rom(m, guess.c_str());
                ++filled;
                done = true;
            }
        }
    }
    return filled;
}

// ---- BIOS ----

void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    char canonical[512];
    // The path is stored whatever the verification says; launcher_model_request_bios_path is the
    // entry that checks before it switches.
    canonical_path(path, canonical, sizeof canonical);
    store_bios(m, canonical);
}

// The status is worked out from settings.bios_path alone, so it has to be called after each change
// of that path. A pending path has no influence on it.
void launcher_model_refresh_bios_status(LauncherModel* m) {
    if (!m) return;
    m->bios_ok = m->bios_warn = m->bios_needs_rebuild = 0;
    m->bios_message[0] = '\0';
    const VeskarLauncherCConfig& h = m->host;
    if (!h.bios_selectable) {
        // Where the BIOS cannot be chosen it counts as fine, so that the gates testing bios_ok do
        // not stop the user.
        m->bios_ok = 1;
        return;
    }
    const char* path = m->settings.bios_path;
    VeskarLauncherCBiosVerify rec;
    std::memset(&rec, 0, sizeof rec);
    if (path[0]) {
        if (!h.bios_verify) {
            // Without a verify hook the only test is whether the file opens.
            m->bios_ok = lm::file_opens(path) ? 1 : 0;
            if (!m->bios_ok) copy_text(m->bios_message, "BIOS file not found.");
        } else if (h.bios_verify(path, &rec)) {
            m->bios_ok = rec.ok ? 1 : 0;
            m->bios_warn = rec.warn ? 1 : 0;
            m->bios_needs_rebuild = rec.needs_rebuild ? 1 : 0;
            copy_text(m->bios_message, sizeof m->bios_message, rec.message);
        } else {
            copy_text(m->bios_message, "BIOS verification failed.");
        }
        return;
    }
    // An empty path stands for OpenBIOS, which is accepted outright when there is no hook.
    if (!h.bios_verify) {
        m->bios_ok = 1;
        copy_text(m->bios_message, "Using OpenBIOS.");
    } else if (h.bios_verify("", &rec)) {
        // needs_rebuild is not taken from the record here, so the OpenBIOS choice does not ask for
        // a rebuild.
        m->bios_ok = rec.ok ? 1 : 0;
        m->bios_warn = rec.warn ? 1 : 0;
        copy_text(m->bios_message, sizeof m->bios_message, rec.message);
        if (!m->bios_message[0] && m->bios_ok) copy_text(m->bios_message, "Using OpenBIOS.");
    } else {
        copy_text(m->bios_message, "BIOS verification failed.");
    }
}

void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    char wanted[512];
    canonical_path(path, wanted, sizeof wanted);
    // Both sides are compared after canonical_path, so choosing the current file again through a
    // link or a relative path changes nothing.
    if (std::strcmp(wanted, m->settings.bios_path) == 0) return;
    const VeskarLauncherCConfig& h = m->host;
    if (!h.bios_verify) {
        store_bios(m, wanted);
        return;
    }
    VeskarLauncherCBiosVerify rec;
    std::memset(&rec, 0, sizeof rec);
    if (!h.bios_verify(wanted, &rec)) {
        // The hook may have filled part of the record before failing, so it is cleared again. A
        // real path is then sent down the rebuild route; a failed OpenBIOS check only shows the
        // message.
        std::memset(&rec, 0, sizeof rec);
        copy_text(rec.message, sizeof rec.message, "BIOS verification failed.");
        rec.needs_rebuild = wanted[0] ? 1 : 0;
    }
    // The hook writes this text, so it is terminated here before it is read as a string.
    rec.message[sizeof rec.message - 1] = '\0';
    if (!wanted[0]) {  // OpenBIOS
        if (rec.ok) {
            store_bios(m, wanted);
        } else if (rec.message[0]) {
            copy_text(m->bios_message, sizeof m->bios_message, rec.message);
        }
        return;
    }
    if (rec.ok && !rec.needs_rebuild) {
        store_bios(m, wanted);
        return;
    }
    // A rebuild would not help with this BIOS, so the current one stays selected and only the
    // message changes.
    if (!rec.needs_rebuild) {
        copy_text(m->bios_message, sizeof m->bios_message, rec.message);
        return;
    }
    // A retail BIOS this build was not generated for.
    copy_text(m->bios_pending_path, wanted);
    const char* why = rec.message[0] ? rec.message : kRebuildBiosText;
    copy_text(m->bios_message, why);
    // Outside the wizard the user is asked first. settings.bios_path stays as it is until
    // launcher_model_bios_confirm_accept.
    if (!m->wizard_open) {
        m->bios_confirm_open = 1;
        return;
    }
    // In the wizard the switch takes effect at once but can be undone. The old path is saved only
    // for the first switch: going from A to B and then to C still reverts to A.
    if (!m->bios_revert_armed) copy_text(m->bios_revert_path, m->settings.bios_path);
    copy_text(m->settings.bios_path, m->bios_pending_path);
    m->bios_revert_armed = 1;
    // The refresh below empties bios_message, so the reason is kept aside and put back if the new
    // status brings no text of its own.
    char kept[256];
    copy_text(kept, why);
    launcher_model_refresh_bios_status(m);
    if (!m->bios_message[0]) copy_text(m->bios_message, kept);
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_confirm_open = 0;
    // The old path must be saved before it is overwritten. Arming the revert lets
    // start_bios_generation restore it when the job cannot be started.
    copy_text(m->bios_revert_path, m->settings.bios_path);
    copy_text(m->settings.bios_path, m->bios_pending_path);
    m->bios_revert_armed = 1;
    launcher_model_refresh_bios_status(m);
    lm::start_bios_generation(m);
}

void launcher_model_bios_confirm_cancel(LauncherModel* m) {
    if (!m) return;
    m->bios_confirm_open = 0;
    m->bios_pending_path[0] = '\0';
    if (m->wizard_resume_after_prompt) {
        m->wizard_open = 1;
        m->wizard_resume_after_prompt = 0;
    }
    // The request had put its reason into bios_message; the refresh brings back the status of the
    // BIOS that is still selected.
    launcher_model_refresh_bios_status(m);
}

int launcher_model_bios_blocks_play(const LauncherModel* m) {
    // A missing medium, a refused disc or a running job gives 0 as well, because the BIOS is not
    // what stops Play then. So 0 does not mean that the game can start; launcher_model_can_launch
    // decides that.
    if (!m || !m->host.bios_selectable || m->job_running || lm::media_missing(m)) return 0;
    if (lm::disc_based(m) && !lm::verdict_accepted(m)) return 0;
    if (!m->settings.bios_path[0]) return 0;
    return m->bios_needs_rebuild || !m->bios_ok ? 1 : 0;
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
    if (m) m->bios_play_prompt_open = 1;
}

void launcher_model_bios_play_use_openbios(LauncherModel* m) {
    if (!m) return;
    m->bios_play_prompt_open = 0;
    // This is a normal request, so OpenBIOS can still be refused, in which case the present BIOS
    // stays.
    launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_play_prompt_open = 0;
    lm::start_bios_generation(m);
}

void launcher_model_bios_play_cancel(LauncherModel* m) {
    if (m) m->bios_play_prompt_open = 0;
}

// ---- Gates ----

int launcher_model_setup_media_confirm_only(const LauncherModel* m) {
    return m && m->host.codegen_host && !m->host.generation_required && has_generator(m) ? 1 : 0;
}

int launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
    return m && m->host.codegen_host && m->host.bios_selectable && m->settings.bios_path[0] &&
                   m->bios_needs_rebuild
               ? 1
               : 0;
}

// Names the first obstacle in the order tested. Null means either that nothing is in the way or
// that no rebuild is needed, so launcher_model_can_start_bios_regen asks both questions.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
    if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
    if (m->job_running) return "Wait for the current job to finish";
    if (!has_generator(m)) return "Generate is unavailable (project/SDK not found)";
    if (lm::media_missing(m)) return "Select a disc image first";
    if (launcher_model_discs_ready_count(m) < m->disc_count) return "Locate every disc of the set first";
    if (lm::disc_based(m) && !lm::verdict_accepted(m)) return "Disc image not accepted";
    return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel* m) {
    return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m) ? 1 : 0;
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
    if (!launcher_model_can_start_bios_regen(m)) return;
    // start_bios_generation closes the wizard; this flag makes it open again if the toolchain
    // turns out not to be ready.
    if (m->wizard_open) m->wizard_resume_after_prompt = 1;
    lm::start_bios_generation(m);
}

// Cartridge hashes are not asked for here; a mismatch is held back later by
// launcher_model_can_launch. Every disc of a set must open, and where netplay is available the
// disc must also be fit for it.
int launcher_model_can_finish_setup(const LauncherModel* m) {
    if (!m || m->job_running || !m->has_media) return 0;
    if (m->host.bios_selectable && !m->bios_ok) return 0;
    if (!every_disc_ready(m)) return 0;
    if (m->host.generation_required && !m->generated_ok) return 0;
    if (!lm::disc_based(m)) return 1;
    if (!lm::verdict_accepted(m)) return 0;
    return !m->netplay_available || m->disc_check.netplay_ok ? 1 : 0;
}

void launcher_model_finish_setup(LauncherModel* m) {
    if (!launcher_model_can_finish_setup(m)) return;
    m->wizard_open = 0;
    m->status_text[0] = m->error_text[0] = '\0';
}

int launcher_model_can_launch(const LauncherModel* m) {
    if (!m || lm::media_missing(m)) return 0;
    const VeskarLauncherCSettings& s = m->settings;
    // A patch that is switched on without a file blocks the start, instead of the game running
    // unpatched.
    if (m->host.offer_rom_patch && s.rom_patch_enabled && !s.rom_patch_path[0]) return 0;
    if (lm::disc_based(m) ? !lm::verdict_accepted(m) : !lm::cartridge_checks_matched(m)) return 0;
    if (m->host.bios_selectable && !m->bios_ok) return 0;
    return m->job_running ? 0 : 1;
}

// Stricter than verdict_accepted: only verdict 1 will do, and the disc needs a title. A cartridge
// game passes as soon as netplay is available.
int launcher_model_netplay_disc_ok(const LauncherModel* m) {
    if (!m || !m->netplay_available) return 0;
    if (!lm::disc_based(m)) return 1;
    return m->has_media && m->disc_check.verdict == 1 && m->disc_check.netplay_ok && m->disc_check.title[0] ? 1 : 0;
}

// ---- Sidecars ----

int lm_persist_setup_sidecars(LauncherModel* m) {
    if (!m) return 0;
    std::string rom, disc, bios;
    sidecar_contents(m, rom, disc, bios);
    char exe_dir[1024] = "";
    const bool have_exe_dir = lm_executable_dir(exe_dir, sizeof exe_dir);
    // The same three files go to the working directory (the empty text), the program's directory
    // and the result directory of a job, if there is one. A null entry is skipped.
    const char* dirs[3] = {"", have_exe_dir ? exe_dir : nullptr, m->job_result_dir[0] ? m->job_result_dir : nullptr};
    const char* failed_dir = nullptr;
    for (const char* dir : dirs) {
        if (!dir) continue;
        bool ok = lm_write_sidecar_in_dir(dir, "rom.cfg", rom.c_str());
        // The call stands before "&& ok" so that the remaining files are still written after one
        // has failed.
        ok = lm_write_sidecar_in_dir(dir, "disc.cfg", disc.c_str()) && ok;
        ok = lm_write_sidecar_in_dir(dir, "bios.cfg", bios.c_str()) && ok;
        if (!ok && !failed_dir) failed_dir = dir[0] ? dir : "the working directory";
    }
    if (failed_dir) {
        // A failed write shows only in error_text. The host hook below is still called, and the
        // return value is the hook's, or 0 without one.
        std::snprintf(m->error_text, sizeof m->error_text,
                      "Could not save the disc and BIOS choice (rom.cfg, disc.cfg, bios.cfg) in %s.", failed_dir);
    }
    const VeskarLauncherCConfig& h = m->host;
    if (m->disc_count >= 2 && h.persist_discs) {
        // The pointers are borrowed from the model and the roster, and the array relies on
        // disc_count not exceeding VESKAR_LAUNCHER_MAX_DISCS.
        const char* paths[VESKAR_LAUNCHER_MAX_DISCS];
        for (i32 i = 0; i < m->disc_count; ++i) paths[i] = lm::disc_effective_path(m, i);
        return h.persist_discs(h.setup_user, paths, m->disc_count, m->settings.bios_path);
    }
    if (h.persist_setup) return h.persist_setup(h.setup_user, m->media_path, m->settings.bios_path);
    return 0;
}

}  // extern "C"

namespace lm {

// Does nothing unless a switch is armed, so it can be called on any failure path. The sidecars are
// written again because start_bios_generation may already have saved the new path.
void revert_uncommitted_bios(LauncherModel* m) {
    if (!m->bios_revert_armed) return;
    copy_text(m->settings.bios_path, m->bios_revert_path);
    m->bios_pending_path[0] = m->bios_revert_path[0] = '\0';
    m->bios_revert_armed = 0;
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// The new path is already in the settings; committing only forgets the way back, after which
// revert_uncommitted_bios has no effect.
void commit_bios_switch(LauncherModel* m) {
    if (!m->bios_revert_armed && !m->bios_pending_path[0]) return;
    m->bios_revert_armed = 0;
    m->bios_revert_path[0] = m->bios_pending_path[0] = '\0';
    lm_persist_setup_sidecars(m);
}

// Either starts the prepare job or leaves the model in a state the user can go on from. Where
// neither the job nor the wizard's toolchain step follows, an armed BIOS switch is undone, so the
// settings do not keep a BIOS the build lacks.
void start_bios_generation(LauncherModel* m) {
    if (m->job_running) return;
    const VeskarLauncherCConfig& h = m->host;
    if (!h.codegen_host) {
        revert_uncommitted_bios(m);
        m->wizard_resume_after_prompt = 0;
        return;
    }
    m->wizard_open = 0;
    m->bios_confirm_open = 0;
    m->bios_play_prompt_open = 0;
    if (h.offer_toolchain_step) {
        // A missing hook counts as not ready.
        const bool ready = h.toolchain_ready && h.toolchain_ready();
        if (ready) m->toolchain_ready = 1;
        if (!ready) {
            if (m->wizard_resume_after_prompt || h.generation_required) {
                // The wizard returns with the toolchain step open. The BIOS switch stays armed
                // here, so the choice survives until the tools are in place.
                m->wizard_open = 1;
                m->toolchain_done = 0;
                m->wizard_resume_after_prompt = 0;
            } else {
                m->wizard_resume_after_prompt = 0;
                revert_uncommitted_bios(m);
            }
            return;
        }
    }
    if (m->has_media && has_generator(m)) {
        // The choice is saved before the job starts, so the files already name the new BIOS while
        // it runs.
        lm_persist_setup_sidecars(m);
        launcher_model_start_prepare_disc(m, m->media_path);
        return;
    }
    // Without a medium or a generator no job can run, so the switch is undone and the wizard opens
    // with the toolchain step marked done.
    revert_uncommitted_bios(m);
    m->wizard_resume_after_prompt = 0;
    m->wizard_open = 1;
    m->toolchain_done = 1;
}

}  // namespace lm
