// Fixed patches: labels, messages and separators at fixed guest addresses,
// applied once each when their source bytes show up in RAM, and VRAM
// rectangles, written again every time their source pixels are uploaded.
//
// The RAM passes run on the guest thread from the dispatch hook and the VRAM
// pass from the GPU's upload path: plain arrays only, mutex by hand.
#include <cstring>

#include "runtime/core/code_guard.h"
#include "runtime/gpu/gpu_backend.h"
#include "xlate/text_xlate.h"
#include "xlate/text_xlate_state_cpp.h"

namespace text_xlate {

namespace {

constexpr u32 kRamBytes = 0x200000u;
constexpr u32 kRamWindowEnd = 0x800000u;

// The full-width space as stored low byte first.
constexpr u8 kSpaceLo = 0x40, kSpaceHi = 0x81;

bool ram_equals(const u8* ram, u32 addr, const std::vector<u8>& src) {
    for (size_t i = 0; i < src.size(); ++i)
        if (ram_byte(ram, addr + (u32)i) != src[i]) return false;
    return true;
}

// Writes a pair of bytes at addr + *n when it fits in room; false when not.
bool put_pair(u8* ram, u32 addr, u32 room, u32* n, u8 lo, u8 hi) {
    if (*n + 2 > room) return false;
    ram_store(ram, addr + *n, lo);
    ram_store(ram, addr + *n + 1, hi);
    *n += 2;
    return true;
}

// Writes the label's text at addr as full-width codes, low byte first, cut
// after the last whole character that fits in the even part of room, and
// pads with full-width spaces. Returns the bytes written.
u32 write_label(u8* ram, u32 addr, const std::string& text, u32 room) {
    room &= ~1u;
    u32 n = 0;
    for (size_t i = 0; i < text.size();) {
        const u16 c = fw_code(utf8_next(text.data(), text.size(), &i));
        if (!put_pair(ram, addr, room, &n, (u8)c, (u8)(c >> 8))) break;
    }
    while (put_pair(ram, addr, room, &n, kSpaceLo, kSpaceHi)) {
    }
    return n;
}

// Writes a message's text at addr in the game's message codes, low byte
// first, cut after the last whole code that fits in room. Returns the bytes
// written.
u32 write_message(u8* ram, u32 addr, const std::string& text, u32 room) {
    u32 n = 0;
    for (size_t i = 0; i < text.size();) {
        const u32 cp = utf8_next(text.data(), text.size(), &i);
        u8 lo, hi;
        if (cp == 0x0D) {
            lo = 0x10, hi = 0xFC;
        } else if (cp == 0x0C) {
            lo = 0x30, hi = 0xFC;
        } else if (cp == 0x0A) {
            lo = 0xFE, hi = 0xFF;
        } else {
            const u16 c = fw_code(cp);
            lo = (u8)c, hi = (u8)(c >> 8);
        }
        if (!put_pair(ram, addr, room, &n, lo, hi)) break;
    }
    return n;
}

// One label; true once it is written. A label wider than RAM can never be
// in place (and would take seconds to pad): it waits.
bool patch_label(u8* ram, const GlyphLabel& g) {
    if (g.width > kRamBytes) return false;
    if (!is_ram(g.addr) || !is_ram(g.addr + g.width - 1) || g.src.size() > g.width) return false;
    if (g.width < 2 || !ram_equals(ram, g.addr, g.src)) return false;
    const u32 n = write_label(ram, g.addr, g.text, g.width);
    bless_ram(ram, g.addr, n);
    return true;
}

// One message; true once it is done (written, or not even one code fits).
bool patch_message(u8* ram, const MsgInplace& m) {
    const u32 len = (u32)m.src.size();
    if (!is_ram(m.addr) || !is_ram(m.addr + len - 1) || !ram_equals(ram, m.addr, m.src)) return false;
    if (len < 2) return true;
    u32 n = write_message(ram, m.addr, m.text, len);
    if (m.term != kTermNone)
        while (put_pair(ram, m.addr, len, &n, kSpaceLo, kSpaceHi)) {
        }
    const u32 end = m.addr + n;
    if (m.term == kTermNul) {
        ram_store(ram, end, 0x00);
    } else if (m.term == kTermFfff && is_ram(end + 1)) {
        ram_store(ram, end, 0xFF);
        ram_store(ram, end + 1, 0xFF);
    }
    bless_ram(ram, m.addr, n + 2);
    return true;
}

bool patch_separator(u8* ram, u32 addr) {
    if (!is_ram(addr) || ((addr + 1) & kRamWindowEnd) != 0) return false;
    if (ram_byte(ram, addr) != kSpaceLo || ram_byte(ram, addr + 1) != kSpaceHi) return false;
    ram_store(ram, addr, 0xFF);
    ram_store(ram, addr + 1, 0xFF);
    bless_ram(ram, addr, 2);
    return true;
}

bool vram_matches(const VramPatch& v) {
    for (i32 r = 0; r < v.h; ++r)
        for (i32 c = 0; c < v.w; ++c)
            if (gr_vram_read(v.x + c, v.y + r) != v.src[(size_t)r * v.w + c]) return false;
    return true;
}

}  // namespace

void bless_ram(const u8* ram, u32 addr, u32 len) {
    u32 off = addr & (kRamBytes - 1);
    while (len > 0) {
        const u32 part = len < kRamBytes - off ? len : kRamBytes - off;
        dirty_ram_text_bless(off, ram + off, part);
        len -= part;
        off = 0;
    }
}

void glyph_labels_patch_locked(u8* ram) {
    i32 waiting = 0;
    for (GlyphLabel& g : g_glyph_labels) {
        if (g.patched) continue;
        if (patch_label(ram, g))
            g.patched = true;
        else
            ++waiting;
    }
    g_glyph_pending = waiting;
}

void msg_inplace_patch_locked(u8* ram) {
    i32 waiting = 0;
    for (MsgInplace& m : g_msg_inplace) {
        if (m.patched) continue;
        if (patch_message(ram, m))
            m.patched = true;
        else
            ++waiting;
    }
    g_msg_inplace_pending = waiting;
}

void msg_seps_patch_locked(u8* ram) {
    i32 waiting = 0;
    for (NulSep& s : g_msg_seps) {
        if (s.patched) continue;
        if (patch_separator(ram, s.addr))
            s.patched = true;
        else
            ++waiting;
    }
    g_msg_sep_pending = waiting;
}

i32 vram_patches_apply_locked(i32 x, i32 y, i32 w, i32 h, bool force) {
    i32 written = 0;
    for (VramPatch& v : g_vram_patches) {
        const bool inside = v.x >= x && v.y >= y && (i64)v.x + v.w <= (i64)x + w && (i64)v.y + v.h <= (i64)y + h;
        if (!force && !inside) continue;
        if (!vram_matches(v)) continue;
        for (i32 r = 0; r < v.h; ++r)
            for (i32 c = 0; c < v.w; ++c) gr_vram_write(v.x + c, v.y + r, v.repl[(size_t)r * v.w + c]);
        ++v.applied;
        ++written;
    }
    return written;
}

}  // namespace text_xlate

using namespace text_xlate;

extern "C" void text_xlate_vram_upload(int x, int y, int w, int h) {
    if (g_vram_patch_n <= 0 || !g_apply_armed) return;
    g_mtx.lock();
    vram_patches_apply_locked(x, y, w, h, false);
    g_mtx.unlock();
}
