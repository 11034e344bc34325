// Code-image guard and dirty-RAM tracking: dirty pages, the text-image
// reference, the kernel bless and the overlay page watch.
#include "runtime/core/code_guard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/bios_image.h"
#include "runtime/core/fatal.h"
#include "runtime/core/core_testing_cpp.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_internal_cpp.h"
#include "runtime/core/overlay_hooks.h"

extern "C" {
// One bit for each 4 KiB page: 16 words of 32 bits cover the 512 pages of 2 MiB RAM. Address
// 0x12345 lies in page 18, which is bit 18 of word 0.
u32 dirty_ram_bitmap[16];
// Rises when a kernel page first turns dirty, when a range is marked executable, and when the
// bitmap is replaced or reset. Clearing the image baseline leaves it alone.
u32 g_dirty_ram_code_gen = 0;
// RAM from here up always counts as dirty, whatever its page bit says.
u32 g_overlay_region_floor = 0x98000u;
// RAM from 0x10000 up to this address counts as dirty too; with the initial value that range is
// empty.
u32 g_text_image_lo = 0x10000u;
// One bit for each 32-bit word of RAM, so a page owns 32 consecutive entries starting at page *
// 32.
u32 g_dirty_ram_dispatch_pc_bitmap[16384];
u32 g_dirty_ram_exec_pc_bitmap[16384];
u32 g_dirty_ram_exec_page_bitmap[16];

PsxBiosImage psx_bios_image = {};
const KernelBody* psx_bios_kernel_bodies = nullptr;
u32 psx_bios_kernel_body_count = 0;

u64 g_text_native_blocked = 0;
u32 g_text_diverged_pages = 0;
u64 g_text_exact_mismatches = 0;
// Details of the latest failed range check: the range, the address of its first differing byte,
// and that byte in RAM and in the reference.
u32 g_text_exact_last_range_lo = 0, g_text_exact_last_range_len = 0, g_text_exact_last_mismatch = 0,
    g_text_exact_last_live = 0, g_text_exact_last_ref = 0;
}

namespace {
constexpr u32 kRamTop = 0x1FFFFFu;
constexpr u32 kKernelAreaEnd = 0xFFFFu;
constexpr u32 kTextWindowFloor = 0x10000u;
constexpr u32 kShellWinLo = 0x30000u;
constexpr u32 kShellWinHi = 0x5AFFFu;
// Size of the verdict table. If a BIOS layer has more rows than this, configure_bless turns the
// bless off altogether instead of covering a part of them.
constexpr u32 kMaxBodies = 4096;
constexpr u32 kCompareWindow = 256;

// The registered reference is copied here, so the guard never depends on the
// lifetime or writability of the caller's buffer (text bless updates it).
u8 text_ref_copy[PSX_RAM_SIZE];
// Null means that no reference is registered, and the text checks test this first. Otherwise it
// points at text_ref_copy, which holds RAM [text_ref_lo, text_ref_hi).
const u8 *text_ref_image = nullptr;
u32 text_ref_lo = 0, text_ref_hi = 0;
// A modified page has received a store that differed from the reference and must be compared
// before native code runs. A diverged page has failed such a comparison and is refused by
// dirty_ram_text_native_ok without another one.
u32 text_modified_bitmap[16];
u32 text_diverged_bitmap[16];

// -1 = not configured yet, 0 = off, 1 = on. Code that tests for 1 therefore does nothing before
// the first dispatch query, when no verdict exists anyway.
i32 kbless_enabled = -1;
u32 s_kb_lo = 0, s_kb_span = 0, s_kb_rom_off = 0;
// Verdict for the row with the same index in psx_bios_kernel_bodies: 0 = not compared, 1 = equal
// to the ROM, 2 = different.
u8 kbless_state[kMaxBodies];
u64 kbless_native_hits = 0, kbless_verifies = 0, kbless_mismatches = 0, kbless_invalidations = 0;

u32 overlay_watch_bitmap[16];
// Counts the noted stores to each watched page; a RAM restore raises the count of every page.
u32 overlay_page_gen[PSX_RAM_PAGES];

int s_force_interp = -1;
int s_shellwin_interp = -1;

inline bool bit(const u32 *bm, u32 page) { return (bm[page >> 5] >> (page & 31)) & 1u; }
inline void set_bit(u32 *bm, u32 page) { bm[page >> 5] |= 1u << (page & 31); }
inline void clr_bit(u32 *bm, u32 page) { bm[page >> 5] &= ~(1u << (page & 31)); }

// Last page of [offset, offset + length), clamped to RAM (page 511 on wrap).
u32 last_page(u32 offset, u32 length) {
    // Inclusive end, so length must not be 0; the callers return early on that. Offset 0x1FF0 with
    // length 0x20 ends at 0x200F, which is page 2.
    const u32 end = offset + length - 1;
    if (end < offset) return PSX_RAM_PAGES - 1;
    return (end < kRamTop ? end : kRamTop) >> 12;
}

u32 body_count() { return psx_bios_kernel_body_count; }

// Resets every non-zero verdict, counting each as an invalidation.
void forget_all_verdicts() {
    const u32 n = body_count() < kMaxBodies ? body_count() : kMaxBodies;
    for (u32 i = 0; i < n; ++i)
        if (kbless_state[i]) {
            kbless_state[i] = 0;
            ++kbless_invalidations;
        }
}

// [offset, offset + length) with the end saturated, against the kernel window.
bool overlaps_window(u32 offset, u32 length) {
    u64 end = (u64)offset + length;
    if (end > 0xFFFFFFFFull) end = 0xFFFFFFFFull;
    return offset < (u64)s_kb_lo + s_kb_span && end > s_kb_lo;
}

// Runs on the first dispatch query, not at reset, because the image descriptor is zero until a
// BIOS backend is activated. The result is kept until bless_reset, so a change of the descriptor
// needs that reset to take effect.
void configure_bless() {
    kbless_enabled = psx_env_on(ENV_PSX_KERNEL_BLESS);
    if (body_count() > kMaxBodies) kbless_enabled = 0;
    s_kb_lo = psx_bios_image.kbless_ram_lo;
    s_kb_rom_off = psx_bios_image.kbless_rom_off;
    // An empty or reversed window becomes span 0, which turns the bless off below; a plain
    // subtraction would wrap to a huge span.
    s_kb_span = psx_bios_image.kbless_ram_hi > psx_bios_image.kbless_ram_lo
                    ? psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo
                    : 0;
    if (s_kb_span == 0) {
        kbless_enabled = 0;
        return;
    }
    // Summed in 64 bits so that a large offset cannot wrap past the check.
    if ((u64)s_kb_span + s_kb_rom_off > PSX_BIOS_ROM_SIZE) {
        char msg[160];
        std::snprintf(msg, sizeof msg, "psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM",
                      s_kb_rom_off, s_kb_span, PSX_BIOS_ROM_SIZE);
        std::fprintf(stderr, "FATAL: %s\n", msg);
        psx_fatal_halt(msg);
    }
}

void bless_reset() {
    kbless_enabled = -1;
    s_kb_lo = s_kb_span = s_kb_rom_off = 0;
    std::memset(kbless_state, 0, sizeof kbless_state);
}

// The three go together: a page bit says that the PC bitmaps may hold records for that page, so
// clearing the page bits alone would leave records that no store removes.
void clear_interp_bitmaps() {
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
}

// Whether a store to RAM page p has a note for the guard to take (see
// dirty_ram_note_store): the kernel area, a page of the text reference not
// yet seen modified, a page with interpreter records, an overlay-watched
// page. Every other store may skip the note, which would change nothing.
bool page_has_store_note(u32 p) {
    const u32 base = p << 12;
    // Kernel pages keep their note even when already dirty, since each later store may still have
    // to cancel a verdict.
    if (base <= kKernelAreaEnd) return true;
    // The page only has to overlap the reference, not lie inside it. Once its modified bit is set,
    // further comparisons could add nothing, so this reason for a note ends.
    if (text_ref_image && base < text_ref_hi && base + 0x1000u > text_ref_lo && !bit(text_modified_bitmap, p))
        return true;
    return bit(g_dirty_ram_exec_page_bitmap, p) || bit(overlay_watch_bitmap, p);
}

// Brings the guard's bit of the bus's store page table up to date; called
// after every change to the bitmaps and the reference that decide it.
void refresh_store_page(u32 p) {
    u8 &flags = g_psx_store_page_slow[p];
    // Only the guard's own bit is replaced; the other flags in this byte are kept.
    flags = (u8)((flags & ~PSX_STORE_PAGE_GUARD) | (page_has_store_note(p) ? PSX_STORE_PAGE_GUARD : 0u));
}

void refresh_store_pages() {
    for (u32 p = 0; p < PSX_RAM_PAGES; ++p) refresh_store_page(p);
}

// The guard's bits hold from the start, before the first reset.
struct StorePagesInit {
    StorePagesInit() { refresh_store_pages(); }
} s_store_pages_init;

// Boot reset of every bitmap (the kernel bless is reset separately).
void reset_bitmaps() {
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
    std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    clear_interp_bitmaps();
    // Raised, not zeroed, so that a generation remembered from before the reset no longer matches.
    ++g_dirty_ram_code_gen;
    // Has to come after the bitmaps are cleared, because the page flags are worked out from them.
    refresh_store_pages();
}
}  // namespace

extern "C" {

int dirty_ram_force_interp(void) {
    if (s_force_interp < 0) s_force_interp = psx_env_on(ENV_PSX_FORCE_INTERP);
    return s_force_interp;
}

// Passing 0 does not force the switch off; it goes back to what the environment says.
void dirty_ram_set_force_interp(int on) { s_force_interp = on ? 1 : psx_env_on(ENV_PSX_FORCE_INTERP); }

int dirty_ram_shellwin_interp(void) {
    if (s_shellwin_interp < 0) s_shellwin_interp = psx_env_on(ENV_PSX_SHELLWIN_INTERP);
    return s_shellwin_interp;
}

// Brings each guard record up to date for one store: kernel dirty bit and verdicts, text
// reference, interpreter records, overlay watch. d is an offset into RAM, used unchecked as a page
// index, and width is at most 4 bytes. The store path may skip this call for pages without
// PSX_STORE_PAGE_GUARD.
void dirty_ram_note_store(u32 d, u32 value, u32 width) {
    const u32 p = d >> 12;
    if (d <= kKernelAreaEnd) {
        // The generation rises only when the page turns dirty, so repeated kernel stores do not
        // keep changing it.
        if (!bit(dirty_ram_bitmap, p)) ++g_dirty_ram_code_gen;
        set_bit(dirty_ram_bitmap, p);
        const u32 n = body_count();
        // The unsigned subtraction checks both ends at once: with the window at 0x500, d = 0x4FC
        // wraps to 0xFFFFFFFC and fails the comparison.
        if (kbless_enabled == 1 && d - s_kb_lo < s_kb_span && n >= 1 && n <= kMaxBodies &&
            psx_bios_kernel_bodies) {
            // Rows are sorted by dispatch key, not by body range, and several bodies may contain
            // the address, so every row is looked at.
            for (u32 i = 0; i < n; ++i) {
                const KernelBody &b = psx_bios_kernel_bodies[i];
                if (d >= b.body_start && d < b.body_end && kbless_state[i]) {
                    kbless_state[i] = 0;
                    ++kbless_invalidations;
                }
            }
        }
    }
    if (text_ref_image && d >= text_ref_lo && (u64)d + width <= text_ref_hi) {
        u8 bytes[4];
        // Lays the value out as it sits in RAM, low byte first: 0x11223344 becomes 44 33 22 11.
        for (u32 i = 0; i < width; ++i) bytes[i] = (u8)(value >> (8 * i));
        // A store of the bytes the reference already holds leaves the page unmodified, so loading
        // the same image again costs no native code.
        if (std::memcmp(bytes, text_ref_image + (d - text_ref_lo), width) != 0) {
            set_bit(text_modified_bitmap, p);
            refresh_store_page(p);
        }
    }
    // Any store to the page drops its interpreter records, even one that changes nothing, since
    // the recorded addresses may now hold other code.
    if (bit(g_dirty_ram_exec_page_bitmap, p)) {
        std::memset(&g_dirty_ram_exec_pc_bitmap[p * 32], 0, 32 * sizeof(u32));
        std::memset(&g_dirty_ram_dispatch_pc_bitmap[p * 32], 0, 32 * sizeof(u32));
        clr_bit(g_dirty_ram_exec_page_bitmap, p);
        refresh_store_page(p);
    }
    if (bit(overlay_watch_bitmap, p)) {
        // Raised before the hooks run, so both of them already find the new count.
        ++overlay_page_gen[p];
        g_psx_overlay_hooks->overlay_loader_note_code_write();
        g_psx_overlay_hooks->overlay_loader_active_write_check(d, width);
    }
}

void dirty_ram_reset_for_memory_init(void) {
    reset_bitmaps();
    bless_reset();
}

// The address rules come first and need no bitmap. With the initial bounds and both switches off,
// the page bit decides only below 0x98000. Addresses past the end of RAM are never dirty.
int dirty_ram_is_dirty(u32 a) {
    if (a > kRamTop) return 0;
    if (dirty_ram_force_interp() && a >= kTextWindowFloor) return 1;
    if (dirty_ram_shellwin_interp() && a >= kShellWinLo && a <= kShellWinHi) return 1;
    if (a >= g_overlay_region_floor) return 1;
    if (a >= kTextWindowFloor && a < g_text_image_lo) return 1;
    return bit(dirty_ram_bitmap, a >> 12) ? 1 : 0;
}

// Says whether translated code may run at RAM address a. Outside the reference the dirty state
// alone decides; inside it, a touched page gets a comparison with the reference, so a dirty page
// can still pass.
int dirty_ram_text_native_ok(u32 a) {
    if (!text_ref_image || a < text_ref_lo || a >= text_ref_hi) return 1 - dirty_ram_is_dirty(a);
    const u32 p = a >> 12;
    if (bit(text_diverged_bitmap, p)) {
        ++g_text_native_blocked;
        return 0;
    }
    if (!bit(text_modified_bitmap, p) && !dirty_ram_is_dirty(a)) return 1;
    // Compares ahead from a, not the whole page, and stops at the end of the reference: 0x40 bytes
    // before text_ref_hi, only 64 bytes are compared.
    const u32 left = text_ref_hi - a;
    const u32 n = left < kCompareWindow ? left : kCompareWindow;
    if (std::memcmp(memory_get_ram_ptr() + a, text_ref_image + (a - text_ref_lo), n) == 0) return 1;
    // One failed window blocks the whole page, including entries whose own bytes still match,
    // until a text bless, a new reference, a restore or a reset clears the bit.
    set_bit(text_diverged_bitmap, p);
    ++g_text_diverged_pages;
    ++g_text_native_blocked;
    return 0;
}

// Stricter and finer than the single-address check: pairs holds (start, length), and every range
// must lie in the reference and match it over its full length. Diverged bits are neither read nor
// set, so a changed neighbour on the same page does not block a function. The first failure ends
// the check.
int dirty_ram_text_native_ok_ranges_from(const u32 *pairs, u32 count, u32 address) {
    (void)address;
    if (count == 0 || !pairs || !text_ref_image) return 0;
    const u8 *ram = memory_get_ram_ptr();
    for (u32 i = 0; i < count; ++i) {
        // Strips the segment bits, so 0x80010000 becomes 0x00010000.
        const u32 lo = pairs[2 * i] & 0x1FFFFFFFu;
        const u32 len = pairs[2 * i + 1];
        // The last test subtracts instead of adding lo + len, which could overflow; it is valid
        // because lo < text_ref_hi has been established just before.
        if (len == 0 || lo < text_ref_lo || lo >= text_ref_hi || text_ref_hi - lo < len) {
            ++g_text_native_blocked;
            return 0;
        }
        bool check = false;
        for (u32 p = lo >> 12; p <= (lo + len - 1) >> 12; ++p) {
            if (bit(text_modified_bitmap, p) || dirty_ram_is_dirty(p << 12)) {
                check = true;
                break;
            }
        }
        if (!check) continue;
        const u8 *live = ram + lo;
        const u8 *ref = text_ref_image + (lo - text_ref_lo);
        if (std::memcmp(live, ref, len) == 0) continue;
        // Needs no bound, since memcmp has just found a difference inside the range.
        u32 k = 0;
        while (live[k] == ref[k]) ++k;
        ++g_text_exact_mismatches;
        g_text_exact_last_range_lo = lo;
        g_text_exact_last_range_len = len;
        g_text_exact_last_mismatch = lo + k;
        g_text_exact_last_live = live[k];
        g_text_exact_last_ref = ref[k];
        ++g_text_native_blocked;
        return 0;
    }
    return 1;
}

int dirty_ram_text_native_ok_ranges(const u32 *pairs, u32 count) {
    return dirty_ram_text_native_ok_ranges_from(pairs, count, 0);
}

// Takes over the reference, clipped at the end of RAM. RAM is not compared here: both bitmaps
// start clear, so until a store or a dirty mark says otherwise it is taken to hold these bytes.
void dirty_ram_register_text_image(u32 ram_lo, const u8 *bytes, u32 size) {
    if (ram_lo > kRamTop || !bytes || size == 0) return;
    const u32 room = PSX_RAM_SIZE - ram_lo;
    const u32 n = size < room ? size : room;
    // memmove, because the caller's buffer may overlap the copy.
    std::memmove(text_ref_copy, bytes, n);
    text_ref_image = text_ref_copy;
    text_ref_lo = ram_lo;
    text_ref_hi = ram_lo + n;
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_native_blocked = 0;
    g_text_diverged_pages = 0;
    g_text_exact_mismatches = 0;
    g_text_exact_last_range_lo = g_text_exact_last_range_len = g_text_exact_last_mismatch = 0;
    g_text_exact_last_live = g_text_exact_last_ref = 0;
    refresh_store_pages();
}

int dirty_ram_text_image_registered(void) { return text_ref_image ? 1 : 0; }

// Makes the given bytes the new reference for their range, so that code changed on purpose can run
// natively again. The range is cut to the registered text, and the source pointer moves along when
// the front is cut off.
void dirty_ram_text_bless(u32 address, const u8 *bytes, u32 length) {
    if (length == 0 || !bytes || !text_ref_image) return;
    u64 lo = address, hi = (u64)address + length;
    if (lo < text_ref_lo) {
        bytes += text_ref_lo - lo;
        lo = text_ref_lo;
    }
    if (hi > text_ref_hi) hi = text_ref_hi;
    if (lo >= hi) return;
    u8 *ref = text_ref_copy + (lo - text_ref_lo);
    const size_t n = (size_t)(hi - lo);
    if (std::memcmp(ref, bytes, n) == 0) return;
    std::memcpy(ref, bytes, n);
    // Modified bits stay set, so the next query compares these pages afresh. No store flags need a
    // refresh, since diverged bits play no part in them.
    for (u64 p = lo >> 12; p <= (hi - 1) >> 12; ++p) clr_bit(text_diverged_bitmap, (u32)p);
}

void dirty_ram_mark_executable_range(u32 offset, u32 length) {
    if (offset > kRamTop || length == 0) return;
    // Drops every verdict, not just those of bodies in the range; the cost is one new comparison
    // per body when it is next dispatched.
    if (kbless_enabled == 1 && overlaps_window(offset, length)) forget_all_verdicts();
    for (u32 p = offset >> 12; p <= last_page(offset, length); ++p) set_bit(dirty_ram_bitmap, p);
    ++g_dirty_ram_code_gen;
}

// Clears the dirty bits between the start of the text image and the overlay floor. With the
// initial bounds that is 0x10000 to 0x97FFF, pages 0x10 to 0x97; kernel pages keep theirs.
void dirty_ram_clear_image_baseline(void) {
    if (g_overlay_region_floor <= kTextWindowFloor) return;
    const u32 lo = g_text_image_lo > kTextWindowFloor ? g_text_image_lo : kTextWindowFloor;
    const u32 hi = (g_overlay_region_floor < PSX_RAM_SIZE ? g_overlay_region_floor : PSX_RAM_SIZE) - 1;
    if (lo > hi) return;
    for (u32 p = lo >> 12; p <= hi >> 12; ++p) clr_bit(dirty_ram_bitmap, p);
}

u32 dirty_ram_get_bitmap(void) { return dirty_ram_bitmap[0]; }
u32 dirty_ram_get_bitmap_word(u32 i) { return i < 16 ? dirty_ram_bitmap[i] : 0; }
u32 dirty_ram_get_bitmap_word_count(void) { return PSX_PAGE_BITMAP_WORDS; }

void dirty_ram_set_bitmap_words(const u32 *words, u32 n) {
    if (n > 0 && words) std::memcpy(dirty_ram_bitmap, words, (n < 16 ? n : 16) * sizeof(u32));
    ++g_dirty_ram_code_gen;
}

u64 dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }
u32 dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }
u32 dirty_ram_text_modified_bitmap_word(u32 i) { return i < 16 ? text_modified_bitmap[i] : 0; }
u32 dirty_ram_text_diverged_bitmap_word(u32 i) { return i < 16 ? text_diverged_bitmap[i] : 0; }

void dirty_ram_text_exact_mismatch_stats(u64 *count_out, u32 last_out[5]) {
    if (count_out) *count_out = g_text_exact_mismatches;
    if (last_out) {
        last_out[0] = g_text_exact_last_range_lo;
        last_out[1] = g_text_exact_last_range_len;
        last_out[2] = g_text_exact_last_mismatch;
        last_out[3] = g_text_exact_last_live;
        last_out[4] = g_text_exact_last_ref;
    }
}

// Says whether the translated kernel function with dispatch key a may run. It finds the row by
// binary search, then compares the body in RAM with its ROM source once and keeps the verdict
// until a store or a reset cancels it.
int psx_kernel_bless_dispatchable(u32 a) {
    if (kbless_enabled < 0) configure_bless();
    if (kbless_enabled != 1 || a - s_kb_lo >= s_kb_span || !psx_bios_kernel_bodies) return 0;
    u32 lo = 0, hi = body_count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        const u32 key = psx_bios_kernel_bodies[mid].dispatch_key;
        if (key == a) {
            // A hit narrows the range to this one row, while a miss leaves it empty; the test
            // after the loop relies on that.
            lo = mid;
            hi = mid + 1;
            break;
        }
        if (key < a)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= hi || psx_bios_kernel_bodies[lo].dispatch_key != a) return 0;
    const u32 i = lo;
    // A mismatch is remembered as well, so a patched body is not compared again on every dispatch.
    if (kbless_state[i] == 2) return 0;
    if (kbless_state[i] == 1) {
        ++kbless_native_hits;
        return 1;
    }
    ++kbless_verifies;
    const KernelBody &b = psx_bios_kernel_bodies[i];
    // Stays false for a row with an empty body or one outside RAM, the window's start or the ROM,
    // so such a row is refused like a mismatch.
    bool equal = false;
    if (b.body_end > b.body_start && b.body_end <= PSX_RAM_SIZE && b.body_start >= s_kb_lo) {
        // The body keeps its distance from the window start: with RAM 0x500 copied from ROM
        // 0x10000, a body at 0x520 is found at ROM 0x10020.
        const u64 rom_at = (u64)s_kb_rom_off + (b.body_start - s_kb_lo);
        const u32 len = b.body_end - b.body_start;
        if (rom_at + len <= PSX_BIOS_ROM_SIZE)
            equal = std::memcmp(memory_get_ram_ptr() + b.body_start, memory_get_bios_rom_ptr() + rom_at,
                                len) == 0;
    }
    if (equal) {
        kbless_state[i] = 1;
        ++kbless_native_hits;
        return 1;
    }
    kbless_state[i] = 2;
    ++kbless_mismatches;
    return 0;
}

// For writes to a whole range. Unlike dirty_ram_mark_executable_range it marks no page dirty and
// leaves the code generation alone.
void psx_kernel_bless_note_range(u32 offset, u32 length) {
    if (length == 0 || kbless_enabled != 1) return;
    const u32 n = body_count();
    if (overlaps_window(offset, length) && n >= 1 && n <= kMaxBodies) forget_all_verdicts();
}

// The clean and mismatch figures are counted from the present verdicts, while hits, verifies and
// invalidations are running totals that a bless reset does not clear.
void psx_kernel_bless_stats(KernelBlessStats *out) {
    if (!out) return;
    const u32 n = body_count() < kMaxBodies ? body_count() : kMaxBodies;
    u64 clean = 0, mismatch = 0;
    for (u32 i = 0; i < n; ++i) {
        if (kbless_state[i] == 1) ++clean;
        if (kbless_state[i] == 2) ++mismatch;
    }
    out->entries = body_count();
    out->clean = clean;
    out->mismatch = mismatch;
    out->native_hits = kbless_native_hits;
    out->verifies = kbless_verifies;
    out->invalidations = kbless_invalidations;
}

void overlay_watch_set_range(u32 offset, u32 length) {
    if (offset > kRamTop || length == 0) return;
    for (u32 p = offset >> 12; p <= last_page(offset, length); ++p) {
        set_bit(overlay_watch_bitmap, p);
        refresh_store_page(p);
    }
}

void overlay_watch_clear_range(u32 offset, u32 length) {
    if (offset > kRamTop || length == 0) return;
    for (u32 p = offset >> 12; p <= last_page(offset, length); ++p) {
        clr_bit(overlay_watch_bitmap, p);
        refresh_store_page(p);
    }
}

// Meant to be compared with an earlier sum over the same range: a noted store to any watched page
// in it makes the two differ.
u32 overlay_watch_pagegen_sum(u32 offset, u32 length) {
    if (offset > kRamTop || length == 0) return 0;
    u32 sum = 0;
    for (u32 p = offset >> 12; p <= last_page(offset, length); ++p) sum += overlay_page_gen[p];
    return sum;
}

void overlay_watch_invalidate_after_ram_restore(void) {
    // A restore replaces RAM without store notes, so every page counts as written and sums taken
    // before it no longer match.
    for (u32 p = 0; p < PSX_RAM_PAGES; ++p) ++overlay_page_gen[p];
    g_psx_overlay_hooks->overlay_loader_note_code_write();
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    std::memset(kbless_state, 0, sizeof kbless_state);
    refresh_store_pages();
    // Called last, when the generations, verdicts and page flags already describe the restored
    // RAM.
    g_psx_overlay_hooks->overlay_loader_resync_validation_after_restore();
}

void dirty_ram_reset_for_boot(void) { reset_bitmaps(); }
void psx_kernel_bless_reset_for_boot(void) { bless_reset(); }
// Forgets the verdicts but keeps the window and the on/off state, unlike the boot reset, which has
// them read again.
void psx_kernel_bless_resync_after_restore(void) { std::memset(kbless_state, 0, sizeof kbless_state); }

void dirty_ram_text_guard_resync_after_restore(void) {
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    refresh_store_pages();
}

// The refresh matters as much as the bit: without it the bus could skip the note for this page,
// and its interpreter records would outlive a store.
void dirty_ram_mark_exec_page(u32 page) {
    if (page >= PSX_RAM_PAGES) return;
    set_bit(g_dirty_ram_exec_page_bitmap, page);
    refresh_store_page(page);
}
}

// Back to "not read yet", so the next query takes both switches from the environment again.
void code_guard_switch_reset() {
    s_force_interp = -1;
    s_shellwin_interp = -1;
}

void psx_core_forget_text_image_for_test() {
    // The bitmaps can stay as they are, because the native checks test this pointer before they
    // look at them.
    text_ref_image = nullptr;
    text_ref_lo = text_ref_hi = 0;
    refresh_store_pages();
}
