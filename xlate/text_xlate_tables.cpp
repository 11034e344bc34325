// Translation tables: the files of the translations directory, the indexes
// built from them, the translation hash and the language.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "config/toml_checked_cpp.h"
#include "runtime/core/xlate_hooks.h"
#include "runtime/core/env_switch.h"
#include "xlate/text_xlate.h"
#include "xlate/text_xlate_state_cpp.h"

namespace fs = std::filesystem;

namespace text_xlate {

// text_xlate_init and text_xlate_set_language hold this over a whole reload, file reading
// included, so a hook that locks it meets either the old tables or the complete new ones. It is
// not recursive: load_tables_locked and the other _locked functions must not lock it again.
std::mutex g_mtx;
std::string g_lang = "en";
fs::path g_dir;
std::unordered_map<u64, TableEntry> g_table;
std::vector<GlyphLabel> g_glyph_labels;
std::vector<VramPatch> g_vram_patches;
std::vector<MsgInplace> g_msg_inplace;
std::vector<NulSep> g_msg_seps;
// A load sets each counter to the size of its list, and each patch pass sets it to the number
// still waiting. At zero the dispatch hook skips both the lock and the pass.
std::atomic<i32> g_glyph_pending{0}, g_msg_inplace_pending{0}, g_msg_sep_pending{0};
std::atomic<i32> g_vram_patch_n{0};
std::atomic<bool> g_apply_armed{false};
std::atomic<bool> g_capture_on{false};

namespace {

// Bounds checked when a patch is read, because the VRAM pass walks the rectangle without a range
// check of its own.
constexpr int kVramW = 1024, kVramH = 512;

// What one file contributes; merged into the tables only when the whole
// file was read, so a file with a bad element adds nothing.
struct FileTables {
    // Kept in file order, so when one file translates a string twice, the later entry wins in
    // merge().
    std::vector<std::pair<u64, TableEntry>> entries;
    std::vector<MsgInplace> inplace;
    std::vector<GlyphLabel> glyphs;
    std::vector<VramPatch> vram;
    std::vector<NulSep> seps;
};

// A file that cannot be used; the text says why.
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Languages under which only the dispatch-time entries load and nothing is
// applied: none, the game's own, or translation switched off.
bool translation_off(const std::string& lang) { return lang.empty() || lang == "jp" || lang == "off"; }

// t must be a table: elements() ensures that for array items. The pointer leads into t and is
// valid no longer than t is.
const toml::value* member(const toml::value& t, const std::string& key) {
    const auto& tab = t.as_table();
    const auto it = tab.find(key);
    return it == tab.end() ? nullptr : &it->second;
}

// A key of the wrong type counts as holding its default.
std::string text_or(const toml::value& t, const std::string& key, const std::string& def) {
    const toml::value* v = member(t, key);
    return v && v->is_string() ? v->as_string().str : def;
}

// Callers narrow the result to 32 bits, so a guest address such as 0x80010000, positive as a
// 64-bit TOML integer, keeps its bits.
i64 integer_or(const toml::value& t, const std::string& key, i64 def) {
    const toml::value* v = member(t, key);
    return v && v->is_integer() ? v->as_integer() : def;
}

bool has_integer(const toml::value& t, const char* key) {
    const toml::value* v = member(t, key);
    return v && v->is_integer();
}

bool has_text(const toml::value& t, const char* key) {
    const toml::value* v = member(t, key);
    return v && v->is_string();
}

// The element's text in the language: its own key when present (even
// empty or not a text), else "en".
std::string chosen_text(const toml::value& e, const std::string& lang) {
    // Presence decides, not content: an empty text under the language's own key makes read_entries
    // drop the element, which leaves the game's string in place instead of showing the English
    // one.
    if (const toml::value* v = member(e, lang)) return v->is_string() ? v->as_string().str : std::string();
    return text_or(e, "en", "");
}

// Any unknown word means nul. For a table entry, replace() then uses the terminator the string had
// in RAM, so nul there does not force a zero byte.
i32 term_kind(const std::string& t) {
    if (t == "ffff" || t == "FFFF") return kTermFfff;
    if (t == "none") return kTermNone;
    return kTermNul;
}

// The elements of array `key` of the document (null when the key is absent
// or not an array); an element that is not a table makes the file unusable.
const toml::array* elements(const toml::value& doc, const char* key) {
    const toml::value* v = member(doc, key);
    if (!v || !v->is_array()) return nullptr;
    const toml::array& a = v->as_array();
    // All items are checked before the caller reads the first one, so the readers can look up keys
    // in each without testing its type.
    for (size_t i = 0; i < a.size(); ++i)
        if (!a[i].is_table()) {
            char why[160];
            std::snprintf(why, sizeof why, "element %zu of \"%s\" (line %u) is not a table", i + 1, key,
                          (unsigned)a[i].location().line());
            // The exception keeps its own copy of the text, so the local buffer may go out of
            // scope. load_tables_locked catches it and skips the file.
            throw FileError(why);
        }
    return &a;
}

void read_entries(const toml::value& doc, const std::string& lang, FileTables& ft) {
    const toml::array* a = elements(doc, "entry");
    if (!a) return;
    for (const toml::value& e : *a) {
        if (!has_text(e, "src_hex")) continue;
        std::vector<u8> src = hex_to_bytes(text_or(e, "src_hex", ""));
        // Bad hex arrives here as an empty vector too. An empty source must not get through:
        // patch_message computes its last address as addr + len - 1.
        if (src.empty()) continue;
        std::string text = chosen_text(e, lang);
        if (text.empty()) continue;
        const i32 term = term_kind(text_or(e, "term", "nul"));
        const u32 ram_addr = (u32)integer_or(e, "ram_addr", 0);
        // An entry with an address goes into both lists: it is patched in place there and still
        // replaced by hash when passed as an argument. src and text are copied because the next
        // statement uses them again.
        if (ram_addr != 0) ft.inplace.push_back(MsgInplace{ram_addr, src, text, term, false});
        // scan_string leaves the terminator out of the bytes it hashes, so src_hex has to leave it
        // out as well. It also gives up beyond 511 bytes, so a longer source is never matched at
        // dispatch.
        ft.entries.emplace_back(xlate_hash(src.data(), src.size()), TableEntry{std::move(text), term});
    }
}

void read_glyph_labels(const toml::value& doc, const std::string& lang, FileTables& ft) {
    const toml::array* a = elements(doc, "glyph_label");
    if (!a) return;
    for (const toml::value& e : *a) {
        if (!has_integer(e, "addr") || !has_text(e, "src_hex")) continue;
        std::vector<u8> src = hex_to_bytes(text_or(e, "src_hex", ""));
        std::string text = chosen_text(e, lang);
        if (src.empty() || text.empty()) continue;
        const u32 addr = (u32)integer_or(e, "addr", 0);
        // A width above the source length gives the translation more room: 12 source bytes with
        // width 16 hold eight full-width characters instead of six.
        const u32 width = (u32)integer_or(e, "width", (i64)src.size());
        // Address 0 counts as not given. patch_label refuses a width below the source length, so
        // such a label would wait forever.
        if (addr == 0 || width < src.size()) continue;
        ft.glyphs.push_back(GlyphLabel{addr, width, std::move(src), std::move(text), false});
    }
}

void read_vram_patches(const toml::value& doc, const std::string& lang, FileTables& ft) {
    const toml::array* a = elements(doc, "vram_patch");
    if (!a) return;
    for (const toml::value& e : *a) {
        if (!has_text(e, "src_hex")) continue;
        // The defaults make a missing key fail the range test below; for x and y that takes -1,
        // since 0 is a valid coordinate.
        const i32 x = (i32)(u32)integer_or(e, "x", -1), y = (i32)(u32)integer_or(e, "y", -1);
        const i32 w = (i32)(u32)integer_or(e, "w", 0), h = (i32)(u32)integer_or(e, "h", 0);
        // The sums are 64-bit so that a huge x or w cannot overflow past the test. With x = 1000,
        // w = 24 just fits and w = 25 is refused.
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || (i64)x + w > kVramW || (i64)y + h > kVramH) continue;
        std::vector<u16> src = hex_to_halfwords(text_or(e, "src_hex", ""));
        // Pixels sit under a key such as "fr_hex". When that key exists but is malformed, repl
        // stays empty and the patch is dropped below, without falling back to "en_hex".
        const std::string lang_key = lang + "_hex";
        std::vector<u16> repl;
        if (member(e, lang_key))
            repl = hex_to_halfwords(text_or(e, lang_key, ""));
        else if (member(e, "en_hex"))
            repl = hex_to_halfwords(text_or(e, "en_hex", ""));
        const size_t n = (size_t)w * (size_t)h;
        // The VRAM pass indexes both vectors by r * w + c unchecked, so each must hold exactly w *
        // h pixels: a 4 by 2 patch needs 8 halfwords, or 32 hex digits.
        if (src.size() != n || repl.size() != n) continue;
        ft.vram.push_back(VramPatch{x, y, w, h, std::move(src), std::move(repl), 0});
    }
}

void read_msg_seps(const toml::value& doc, FileTables& ft) {
    const toml::array* a = elements(doc, "msg_sep");
    if (!a) return;
    for (const toml::value& e : *a) {
        if (!has_integer(e, "addr")) continue;
        const u32 addr = (u32)integer_or(e, "addr", 0);
        if (addr != 0) ft.seps.push_back(NulSep{addr, false});
    }
}

// The first line of a TOML library message, without its "[error] " tag.
std::string first_line(const char* what) {
    std::string s(what ? what : "");
    // Searching backwards from position 0 tests the prefix alone, so a tag further into the
    // message stays.
    if (s.rfind("[error] ", 0) == 0) s.erase(0, 8);
    const size_t nl = s.find('\n');
    if (nl != std::string::npos) s.erase(nl);
    return s;
}

// Reads one translation file; throws FileError when it cannot be used.
FileTables read_file(const fs::path& path, const std::string& lang, bool off) {
    // The readers hold pointers into doc only while they run; what they store in ft is their own
    // copy, so doc can end with this function.
    toml::value doc;
    try {
        doc = QuorvaneV4::toml_read::read_document(path);
    } catch (const QuorvaneV4::toml_read::TomlReadError& e) {
        throw FileError("cannot be read (" + e.reason + ")");
    } catch (const toml::syntax_error& e) {
        throw FileError("TOML syntax error at line " + std::to_string(e.location().line()) + ": " +
                        first_line(e.what()));
    }
    FileTables ft;
    read_entries(doc, lang, ft);
    // Entries are read even when translation is off, so that capture can mark the strings the
    // table already holds.
    if (!off) {
        read_glyph_labels(doc, lang, ft);
        read_vram_patches(doc, lang, ft);
        read_msg_seps(doc, ft);
    }
    return ft;
}

// The ".toml" regular files of dir (symbolic links to one count), sorted by
// name so that the file read last, which decides between files that
// translate one string differently, does not depend on the file system.
std::vector<fs::path> table_files(const fs::path& dir) {
    std::vector<fs::path> files;
    // With an error code nothing is thrown: a directory that cannot be opened gives an empty list,
    // and an error during the walk ends it with the files found so far.
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so an entry whose type cannot be read is passed over without ending
        // the walk.
        std::error_code kind_ec;
        if (it->path().extension() == ".toml" && fs::is_regular_file(it->path(), kind_ec))
            files.push_back(it->path());
    }
    // The order is by character, not by number: "10.toml" comes before "2.toml", so the latter
    // wins where both translate a string.
    std::sort(files.begin(), files.end());
    return files;
}

void clear_tables_locked() {
    g_table.clear();
    g_glyph_labels.clear();
    g_vram_patches.clear();
    g_msg_inplace.clear();
    g_msg_seps.clear();
    g_glyph_pending = 0;
    g_msg_inplace_pending = 0;
    g_msg_sep_pending = 0;
    g_vram_patch_n = 0;
    // Captured strings outlive a reload; just their mark is cleared, and load_tables_locked sets
    // it again from the new table.
    for (auto& [hash, rec] : g_inv) rec.xl = false;
}

template <typename T>
void append(std::vector<T>& to, std::vector<T>& from) {
    for (T& x : from) to.push_back(std::move(x));
}

void merge(FileTables& ft) {
    // Assignment lets a later file replace an earlier translation of the same source. The lists
    // below keep duplicates, and the passes try them in load order.
    for (auto& [hash, entry] : ft.entries) g_table[hash] = std::move(entry);
    append(g_msg_inplace, ft.inplace);
    append(g_glyph_labels, ft.glyphs);
    append(g_vram_patches, ft.vram);
    append(g_msg_seps, ft.seps);
}

}  // namespace

// File sources and strings scanned from RAM both go through here, which is what makes them
// comparable. The product wraps modulo 2^64 by design of FNV, and no bytes give the basis itself.
u64 xlate_hash(const u8* bytes, size_t n) {
    u64 h = kHashBasis;
    for (size_t i = 0; i < n; ++i) {
        h ^= bytes[i];
        h *= kHashPrime;
    }
    return h;
}

std::vector<u8> hex_to_bytes(const std::string& text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<u8> out;
    out.reserve(text.size() / 2);
    // Written as i + 1 < size because size - 1 would wrap around for an empty text.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        // Separators are refused as well: "81 40" fails at its second pair, a space and a 4.
        if (hi < 0 || lo < 0) return {};
        out.push_back((u8)(hi << 4 | lo));
    }
    return out;
}

std::vector<u16> hex_to_halfwords(const std::string& text) {
    const std::vector<u8> b = hex_to_bytes(text);
    if (b.size() % 2 != 0) return {};
    std::vector<u16> out(b.size() / 2);
    // The first byte is the low one: "4081" gives 0x8140.
    for (size_t i = 0; i < out.size(); ++i) out[i] = (u16)(b[2 * i] | b[2 * i + 1] << 8);
    return out;
}

// The machine calls the dispatch hook only while translation or capture is on.
void publish_armed() { g_psx_xlate_armed = g_apply_armed || g_capture_on ? 1 : 0; }

// Clears everything, merges the files in name order, then derives the counters, the armed flag and
// the capture marks from the result. Both ways out call publish_armed(), since the machine's flag
// must follow g_apply_armed.
void load_tables_locked() {
    clear_tables_locked();
    std::error_code ec;
    // Capture can still be on without a directory, so the flag is recomputed here rather than set
    // to 0.
    if (g_dir.empty() || !fs::exists(g_dir, ec)) {
        g_apply_armed = false;
        publish_armed();
        return;
    }
    const bool off = translation_off(g_lang);
    size_t entries = 0, glyphs = 0, vram = 0, files = 0;
    for (const fs::path& file : table_files(g_dir)) {
        FileTables ft;
        try {
            ft = read_file(file, g_lang, off);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[xlate] skipped %s: %s\n", file.c_str(), e.what());
            continue;
        }
        // Counts what the files contribute, so a string translated in two files counts twice
        // although g_table keeps one.
        entries += ft.entries.size();
        glyphs += ft.glyphs.size();
        vram += ft.vram.size();
        merge(ft);
        ++files;
    }
    // Every record starts unpatched. After a reload in a running game, its pass waits until the
    // source bytes are in RAM.
    g_glyph_pending = (i32)g_glyph_labels.size();
    g_msg_inplace_pending = (i32)g_msg_inplace.size();
    g_msg_sep_pending = (i32)g_msg_seps.size();
    g_vram_patch_n = (i32)g_vram_patches.size();
    const bool any = !g_table.empty() || !g_glyph_labels.empty() || !g_vram_patches.empty() ||
                     !g_msg_inplace.empty() || !g_msg_seps.empty();
    g_apply_armed = !off && any;
    for (auto& [hash, rec] : g_inv) rec.xl = g_table.count(hash) != 0;
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu "
                 "file(s) in %s (lang=%s apply=%s)\n",
                 entries, glyphs, vram, g_msg_inplace.size(), files, g_dir.c_str(), g_lang.c_str(),
                 g_apply_armed ? "on" : "off");
    publish_armed();
}

}  // namespace text_xlate

using namespace text_xlate;

extern "C" {

// The language variable wins over the argument, and with both empty g_lang keeps its value.
// Capture has to be settled before the load, whose last step publishes it.
void text_xlate_init(const char* base_dir, const char* lang) {
    std::lock_guard<std::mutex> lock(g_mtx);
    const char* env = psx_env_text(ENV_PSX_LANG);
    if (env && *env)
        g_lang = env;
    else if (lang && *lang)
        g_lang = lang;
    if (base_dir && *base_dir) g_dir = fs::path(base_dir) / "translations";
    if (const char* cap = psx_env_text(ENV_PSX_XLATE_CAPTURE)) {
        // The first character decides; a value starting with anything but 0 or 1 leaves capture as
        // it was.
        if (cap[0] == '0') g_capture_on = false;
        if (cap[0] == '1') g_capture_on = true;
    }
    load_tables_locked();
}

void text_xlate_set_language(const char* lang) {
    const char* env = psx_env_text(ENV_PSX_LANG);
    // Unlike in text_xlate_init, a null or empty lang is taken as a choice: it becomes the empty
    // language, which switches translation off.
    const std::string wanted = env && *env ? env : lang ? lang : "";
    std::lock_guard<std::mutex> lock(g_mtx);
    // Returning here keeps the patched flags and counters; a reload would start them over.
    if (wanted == g_lang) return;
    g_lang = wanted;
    load_tables_locked();
}

}  // extern "C"
