// Dispatch-time text replacement: at every dispatched call, a string
// argument (a0 to a3) whose translation the tables hold is pointed at a
// translated copy; candidate strings are recorded in capture mode; the fixed
// RAM patches run on the first call and every 512th after it.
//
// This runs on the guest thread inside the dispatcher, which may longjmp:
// the mutex is locked and unlocked by hand and every buffer is a plain array.
#include <cstdio>
#include <cstring>

#include "runtime/core/env_switch.h"
#include "runtime/core/memory.h"
#include "runtime/core/cpu_state.h"
#include "xlate/text_xlate.h"
#include "xlate/text_xlate_state_cpp.h"

namespace text_xlate {

std::atomic<u64> g_calls{0};
std::atomic<u64> g_hits{0};
u32 g_scratch_ring[kRingSlots];
std::atomic<u32> g_scratch_pos{0};
std::unordered_map<u64, CapRec> g_inv;

namespace {

constexpr u32 kRegA0 = 4, kRegA3 = 7, kRegSp = 29, kRegRa = 31;
constexpr u64 kPassEvery = 512;  // calls between two runs of the RAM patch passes
constexpr u32 kMaxString = 512;  // scan buffer; a string holds at most 511 bytes
constexpr u32 kMaxCopy = 512;    // translated bytes, terminator not counted
constexpr u32 kRingWindow = 516; // a pointer this close after a copy points into it
constexpr u32 kRamWindowEnd = 0x800000u;
constexpr u32 kMinStack = 0x80001000u;  // below it the game has no stack of its own yet
constexpr u32 kMinCaptureBytes = 4;

// Where the translated copies go: areas in the mod arena, host memory that
// the bus shows in expansion region 1. The game never uses that memory, so
// nothing it does -- its own stack frames in particular -- overwrites a copy
// while its routine still reads it, and no RAM changes behind the back of
// the code-image guard, which only watches RAM. One area per ring slot:
// every replaced register gets its own, and a copy stays until 32 later
// replacements have passed. Allocated on the first replacement.
constexpr u32 kAreaBytes = 520;  // 512 bytes of text and a 2-byte terminator, 8-aligned
u32 s_areas = 0;
bool s_areas_refused = false;

i32 s_le = -1;         // PSX_XLATE_LE, read once
i32 s_allow_nul = -1;  // PSX_XLATE_ALLOW_NUL, read once

bool le_codes() {
    if (s_le < 0) s_le = psx_env_on(ENV_PSX_XLATE_LE);
    return s_le == 1;
}

bool allow_nul() {
    if (s_allow_nul < 0) s_allow_nul = psx_env_on(ENV_PSX_XLATE_ALLOW_NUL);
    return s_allow_nul == 1;
}

u32 area_base() {
    if (s_areas == 0 && !s_areas_refused) {
        s_areas = psx_mod_memory_alloc(kRingSlots * kAreaBytes, 8);
        if (s_areas == 0) {
            s_areas_refused = true;
            std::fprintf(stderr,
                         "[xlate] the mod arena has no room for %u bytes of translated strings; strings stay "
                         "untranslated\n",
                         kRingSlots * kAreaBytes);
        }
    }
    return s_areas;
}

inline bool is_lead(u8 b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool is_trail(u8 b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
inline bool is_kana_half(u8 b) { return b >= 0xA1 && b <= 0xDF; }
inline bool is_print(u8 b) { return b >= 0x20 && b <= 0x7E; }

// A string found in guest RAM (its terminator not included).
struct Found {
    u8 bytes[kMaxString];
    u32 len;
    i32 term;  // kTermNul or kTermFfff
};

// The byte at addr inside the RAM window, 0 beyond its end.
inline u8 window_byte(const u8* ram, u32 addr) {
    return (addr & kRamWindowEnd) ? 0 : ram[addr & 0x1FFFFFu];
}

bool in_own_copy(u32 p) {
    for (u32 r : g_scratch_ring)
        if (r != 0 && p - r < kRingWindow) return true;
    return false;
}

// Reads the string at p; false when p does not hold one worth looking up.
bool scan_string(const u8* ram, u32 p, Found& f) {
    u32 chars = 0, wide = 0, i = 0;
    for (;; ) {
        const u32 a = p + i;
        if (a & kRamWindowEnd) {
            f.term = kTermNul;
            break;
        }
        const u8 b = ram[a & 0x1FFFFFu];
        if (b == 0x00) {
            f.term = kTermNul;
            break;
        }
        const u8 next = window_byte(ram, a + 1);
        if (b == 0xFF && next == 0xFF) {
            f.term = kTermFfff;
            break;
        }
        const u32 n = is_lead(b) && is_trail(next) ? 2 : 1;
        if (i + n > kMaxString - 1) return false;  // longer than 511 bytes
        f.bytes[i] = b;
        if (n == 2) {
            f.bytes[i + 1] = next;
            ++chars;
            ++wide;
        } else if (is_kana_half(b) || is_print(b)) {
            ++chars;
        }
        i += n;
    }
    f.len = i;
    return wide >= 2 || chars >= 3;
}

// The string looks like Japanese text worth listing for translators.
bool looks_japanese(const Found& f, const u8* ram, u32 p) {
    if (is_ram(p - 1)) {
        const u8 before = ram_byte(ram, p - 1);
        const bool ffff = before == 0xFF && is_ram(p - 2) && ram_byte(ram, p - 2) == 0xFF;
        if (before != 0x00 && !ffff) return false;
    }
    if (f.len < kMinCaptureBytes) return false;
    u32 wide = 0, japanese = 0, kana = 0;
    for (u32 i = 0; i + 1 < f.len;) {
        const u8 lead = f.bytes[i], trail = f.bytes[i + 1];
        if (!(is_lead(lead) && is_trail(trail))) {
            ++i;
            continue;
        }
        ++wide;
        if ((lead >= 0x81 && lead <= 0x83) || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA))
            ++japanese;
        if (lead == 0x83 || (lead == 0x82 && trail >= 0x4F)) ++kana;
        i += 2;
    }
    return kana >= 2 && wide >= 1 && 5 * japanese >= 4 * wide && 4 * japanese >= f.len;
}

void capture(const Found& f, u64 hash, const u8* ram, u32 p, u32 target, u32 ra) {
    if (!looks_japanese(f, ram, p)) return;
    g_mtx.lock();
    auto it = g_inv.find(hash);
    if (it != g_inv.end()) {
        CapRec& r = it->second;
        ++r.count;
        r.addr = p;
        r.pc = target;
        r.ra = ra;
    } else if (g_inv.size() < kCapMax) {
        CapRec r{};
        r.kept = (u8)(f.len < kCapKeep ? f.len : kCapKeep);
        std::memcpy(r.bytes, f.bytes, r.kept);
        r.len = (u16)f.len;
        r.addr = p;
        r.pc = target;
        r.ra = ra;
        r.count = 1;
        r.term = f.term;
        r.xl = g_table.count(hash) != 0;
        g_inv.emplace(hash, r);
    }
    g_mtx.unlock();
}

// A NUL-terminated source with control bytes other than line feed and 0x10
// is binary data that happens to hash like a table entry.
bool source_is_text(const Found& f) {
    if (f.term == kTermFfff || allow_nul()) return true;
    for (u32 i = 0; i < f.len; ++i) {
        if (is_lead(f.bytes[i]) && i + 1 < f.len && is_trail(f.bytes[i + 1])) {
            ++i;
            continue;
        }
        const u8 b = f.bytes[i];
        if (b < 0x20 && b != 0x0A && b != 0x10) return false;
    }
    return true;
}

// Points register reg at a translated copy when the table holds the string.
void replace(CPUState* cpu, u32 reg, const Found& f, u64 hash) {
    if (!source_is_text(f)) return;
    u8 copy[kMaxCopy + 2];
    size_t n = 0;
    i32 term = kTermNul;
    g_mtx.lock();
    auto it = g_table.find(hash);
    if (it != g_table.end()) {
        term = it->second.term == kTermNul ? f.term : it->second.term;
        const std::string& t = it->second.text;
        n = sj_transcode(t.data(), t.size(), le_codes(), term, copy, kMaxCopy);
    }
    g_mtx.unlock();
    if (n == 0 || n > kMaxCopy || cpu->gpr[kRegSp] < kMinStack) return;
    const u32 base = area_base();
    if (base == 0) return;
    const u32 slot = g_scratch_pos.fetch_add(1) % kRingSlots;
    const u32 area = base + slot * kAreaBytes;
    u8* dst = psx_mod_memory_ptr(area, kAreaBytes);
    if (!dst) return;
    if (term == kTermFfff) {
        copy[n++] = 0xFF;
        copy[n++] = 0xFF;
    } else {
        copy[n++] = 0x00;
    }
    std::memcpy(dst, copy, n);
    g_scratch_ring[slot] = area;
    cpu->gpr[reg] = area;
    ++g_hits;
}

void run_patch_passes(u8* ram) {
    if (g_glyph_pending > 0) {
        g_mtx.lock();
        glyph_labels_patch_locked(ram);
        g_mtx.unlock();
    }
    if (g_msg_inplace_pending > 0) {
        g_mtx.lock();
        msg_inplace_patch_locked(ram);
        g_mtx.unlock();
    }
    if (g_msg_sep_pending > 0) {
        g_mtx.lock();
        msg_seps_patch_locked(ram);
        g_mtx.unlock();
    }
}

}  // namespace

u32 utf8_next(const char* text, size_t len, size_t* i) {
    const u8 b = (u8)text[*i];
    if (b < 0x80) {
        *i += 1;
        return b;
    }
    if ((b & 0xE0) == 0xC0 && *i + 1 < len) {
        const u32 cp = (u32)(b & 0x1F) << 6 | ((u8)text[*i + 1] & 0x3F);
        *i += 2;
        return cp;
    }
    if ((b & 0xF0) == 0xE0 && *i + 2 < len) {
        const u32 cp = (u32)(b & 0x0F) << 12 | (u32)((u8)text[*i + 1] & 0x3F) << 6 | ((u8)text[*i + 2] & 0x3F);
        *i += 3;
        return cp;
    }
    *i += 1;
    return 0x20;
}

u16 fw_code(u32 cp) {
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
    if (cp == 0x3000 || cp >= 0x7F) cp = 0x20;
    return fw_sjis_for_ascii(cp);
}

size_t sj_transcode(const char* text, size_t len, bool le, i32 term, u8* out, size_t cap) {
    size_t n = 0;
    auto put = [&](u8 b) {
        if (n < cap) out[n] = b;
        ++n;
    };
    for (size_t i = 0; i < len && n <= cap;) {
        const u32 cp = utf8_next(text, len, &i);
        if (cp == 0x0A) {
            if (term == kTermFfff) {
                put(0xFE);
                put(0xFF);
            }
        } else if (cp == 0x0D) {
            put(0x10);
            put(0xFC);
        } else if (cp == 0x0C) {
            put(0x30);
            put(0xFC);
        } else {
            const u16 c = fw_code(cp);
            put((u8)(le ? c : c >> 8));
            put((u8)(le ? c >> 8 : c));
        }
    }
    return n <= cap ? n : cap + 1;
}

void reset_for_test() {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_lang = "en";
    g_dir.clear();
    g_table.clear();
    g_glyph_labels.clear();
    g_vram_patches.clear();
    g_msg_inplace.clear();
    g_msg_seps.clear();
    g_glyph_pending = g_msg_inplace_pending = g_msg_sep_pending = g_vram_patch_n = 0;
    g_apply_armed = false;
    g_capture_on = false;
    g_psx_xlate_armed = 0;
    g_calls = 0;
    g_hits = 0;
    std::memset(g_scratch_ring, 0, sizeof g_scratch_ring);
    g_scratch_pos = 0;
    g_inv.clear();
    s_le = -1;
    s_allow_nul = -1;
}

}  // namespace text_xlate

using namespace text_xlate;

extern "C" {

u16 fw_sjis_for_ascii(u32 c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return (u16)(c + 0x821F);
    if (c >= 'a' && c <= 'z') return (u16)(c + 0x8220);
    switch (c) {
    case '!': return 0x8149;
    case '"': return 0x8168;
    case '$': return 0x8190;
    case '%': return 0x8193;
    case '&': return 0x8195;
    case '\'': return 0x8166;
    case '(': return 0x8169;
    case ')': return 0x816A;
    case '*': return 0x8196;
    case '+': return 0x817B;
    case ',': return 0x8143;
    case '-': return 0x817C;
    case '.': return 0x8144;
    case '/': return 0x815E;
    case ':': return 0x8146;
    case ';': return 0x8147;
    case '<': return 0x8183;
    case '=': return 0x8181;
    case '>': return 0x8184;
    case '?': return 0x8148;
    case '@': return 0x8197;
    case '[': return 0x816D;
    case ']': return 0x816E;
    case '_': return 0x8151;
    default: return 0x8140;  // the full-width space
    }
}

void text_xlate_on_dispatch(CPUState* cpu, u32 target) {
    const bool capture_on = g_capture_on, apply = g_apply_armed;
    if (!capture_on && !apply) return;
    u8* ram = memory_get_ram_ptr();
    if (!ram) return;
    const u64 call = g_calls.fetch_add(1);
    if (apply && call % kPassEvery == 0) run_patch_passes(ram);
    Found f;
    for (u32 reg = kRegA0; reg <= kRegA3; ++reg) {
        const u32 p = cpu->gpr[reg];
        if (!is_ram(p)) continue;
        const u8 first = ram[p & 0x1FFFFFu];
        if (!is_print(first) && !is_kana_half(first) && !is_lead(first)) continue;
        if (in_own_copy(p) || !scan_string(ram, p, f)) continue;
        const u64 hash = xlate_hash(f.bytes, f.len);
        if (capture_on) capture(f, hash, ram, p, target, cpu->gpr[kRegRa]);
        if (apply) replace(cpu, reg, f, hash);
    }
}

}  // extern "C"
