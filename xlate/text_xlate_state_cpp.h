// The translation module's shared state and its inner operations, for the
// module's own files and its tests.
//
// Everything below except the atomics is guarded by g_mtx. The dispatch
// hook and the VRAM hook run on the guest thread, where the dispatcher may
// longjmp: they lock and unlock g_mtx by hand and keep no object with a
// destructor in their frames.
#ifndef PSX_XLATE_TEXT_XLATE_STATE_CPP_H
#define PSX_XLATE_TEXT_XLATE_STATE_CPP_H

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/core/psx_types.h"
#include "runtime/core/xlate_hooks.h"

namespace text_xlate {

// What ends a string in guest RAM.
enum TermKind : i32 { kTermNone = 0, kTermNul = 1, kTermFfff = 2 };

// A string the game passes to a function, by the hash of its source bytes.
struct TableEntry {
    std::string text;  // UTF-8, never empty
    i32 term;
};

// A label of 16-bit character codes at a fixed address.
struct GlyphLabel {
    u32 addr;
    u32 width;  // bytes available
    std::vector<u8> src;
    std::string text;
    bool patched;
};

// A rectangle of VRAM pixels replaced while its source pixels are in place.
struct VramPatch {
    i32 x, y, w, h;
    std::vector<u16> src;   // w * h, row by row
    std::vector<u16> repl;  // w * h, same order
    u64 applied;
};

// A message patched in place at a fixed address.
struct MsgInplace {
    u32 addr;
    std::vector<u8> src;
    std::string text;
    i32 term;
    bool patched;
};

// A full-width space that separates messages, turned into a terminator.
struct NulSep {
    u32 addr;
    bool patched;
};

// One captured candidate string.
constexpr u32 kCapKeep = 96;
struct CapRec {
    u8 bytes[kCapKeep];
    u8 kept;
    u16 len;
    u32 addr;
    u32 pc;
    u32 ra;
    u64 count;
    i32 term;
    bool xl;  // the table holds its hash
};
constexpr size_t kCapMax = 60000;

constexpr u32 kRingSlots = 32;

extern std::mutex g_mtx;
extern std::string g_lang;
extern std::filesystem::path g_dir;
extern std::unordered_map<u64, TableEntry> g_table;
extern std::vector<GlyphLabel> g_glyph_labels;
extern std::vector<VramPatch> g_vram_patches;
extern std::vector<MsgInplace> g_msg_inplace;
extern std::vector<NulSep> g_msg_seps;
// Read without the mutex as fast tests, hence atomic.
extern std::atomic<i32> g_glyph_pending, g_msg_inplace_pending, g_msg_sep_pending;
extern std::atomic<i32> g_vram_patch_n;
extern std::atomic<bool> g_apply_armed;
extern std::atomic<bool> g_capture_on;

extern std::atomic<u64> g_calls;
extern std::atomic<u64> g_hits;
extern u32 g_scratch_ring[kRingSlots];
extern std::atomic<u32> g_scratch_pos;
extern std::unordered_map<u64, CapRec> g_inv;

// ---- Tables (text_xlate_tables.cpp) ----

// 64-bit FNV-1a with this module's own offset basis.
constexpr u64 kHashBasis = 0x14650FB0739D0383ull;
constexpr u64 kHashPrime = 0x100000001B3ull;
u64 xlate_hash(const u8* bytes, size_t n);

// Hex digit pairs to bytes: a last unpaired character is ignored; any other
// character that is not a hex digit makes the whole value empty.
std::vector<u8> hex_to_bytes(const std::string& text);
// Hex bytes as little-endian halfwords; an odd number of bytes gives none.
std::vector<u16> hex_to_halfwords(const std::string& text);

// Empties the tables and loads every translation file of g_dir again. The
// caller holds g_mtx. Never throws for a bad file: that file is skipped
// with a message and the others load.
void load_tables_locked();

// ---- Dispatch (text_xlate_dispatch.cpp) ----

// UTF-8 decoding as the tables are read: one code point from text[*i],
// advancing *i. Malformed lead bytes give a space.
u32 utf8_next(const char* text, size_t len, size_t* i);
// A code point folded to ASCII and given its full-width Shift-JIS code.
u16 fw_code(u32 cp);
// The text as Shift-JIS bytes for a string of terminator kind term:
// full-width codes (high byte first, low first when le), line breaks
// 0xFE 0xFF under kind ffff and dropped otherwise, 0x10 0xFC for U+000D,
// 0x30 0xFC for U+000C. Returns the number of bytes, or cap + 1 when the
// result does not fit in cap bytes.
size_t sj_transcode(const char* text, size_t len, bool le, i32 term, u8* out, size_t cap);

// ---- Patches (text_xlate_patches.cpp) ----

void glyph_labels_patch_locked(u8* ram);
void msg_inplace_patch_locked(u8* ram);
void msg_seps_patch_locked(u8* ram);
i32 vram_patches_apply_locked(i32 x, i32 y, i32 w, i32 h, bool force);

// ---- Guest RAM as the translation layer sees it ----

// A guest address whose bits 0x1F800000 are clear reaches RAM (mirrors
// included); its byte is element addr & 0x1FFFFF.
inline bool is_ram(u32 addr) { return (addr & 0x1F800000u) == 0; }
inline u8 ram_byte(const u8* ram, u32 addr) { return is_ram(addr) ? ram[addr & 0x1FFFFFu] : 0; }
inline void ram_store(u8* ram, u32 addr, u8 v) {
    if (is_ram(addr)) ram[addr & 0x1FFFFFu] = v;
}
// Reports bytes this module wrote into RAM to the code-image guard (split
// where the range wraps past the end of the 2 MiB array).
void bless_ram(const u8* ram, u32 addr, u32 len);

// ---- Tests ----

// Back to the state at process start (tables, inventory, counters, ring and
// the read-once switches).
void reset_for_test();

}  // namespace text_xlate

#endif
