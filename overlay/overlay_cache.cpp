// The overlay cache's names and the ".ranges" manifest: parsing, the strict
// form of a record, and the code check of a function against guest RAM.
// Plain C data and malloc only: the lazy loader runs these on the guest path.
#include "overlay/overlay_cache.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/core/file_read.h"
#include "runtime/core/hash.h"
#include "runtime/exec/codegen_id.h"

namespace {

// Names the cache directories, reads manifests into records and checks those records against guest
// RAM. The parser takes a text line by line: F opens a function, R adds a range to the latest one,
// P gives the pair id, and one bad record rejects the whole manifest. Form checks follow once all
// lines are read. overlay_code_check is the separate test of a record against the code now in RAM,
// and addresses are reduced to physical ones before they are compared.
constexpr size_t kMaxLineBeforeCr = 128;
constexpr size_t kMaxLine = 159;
constexpr i32 kFirstCapacity = 1024;
constexpr u32 kKseg0 = 0x80000000u;
// Drops the segment bits, so 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr u32 kPhysMask = 0x1FFFFFFFu;
constexpr const char kProvenancePrefix[] = "# quorvane overlay provenance ";

// A carriage return counts as blank, so lines ending in CR LF parse like the others.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads blanks then one hex field of 1 to max_digits digits.
bool read_field(const char*& p, const char* end, int max_digits, u64* out) {
    const char* start = p;
    while (p < end && is_blank(*p)) ++p;
    if (p == start) return false;  // fields are separated by blanks
    u64 v = 0;
    int digits = 0;
    while (p < end && hex_value(*p) >= 0) {
        // Leading zeros count as digits: with a limit of 8, "000000001" is refused.
        if (++digits > max_digits) return false;
        v = (v << 4) | (u64)hex_value(*p++);
    }
    if (!digits) return false;
    *out = v;
    return true;
}

bool only_blanks(const char* p, const char* end) {
    while (p < end)
        if (!is_blank(*p++)) return false;
    return true;
}

struct Parse {
    OverlayManifest* m;
    bool invalid = false;
    int provenance_lines = 0;

    // Makes room for one more record, doubling from 1024. When realloc fails the old array still
    // belongs to the manifest and is released with it.
    bool grow() {
        if (m->count < m->capacity) return true;
        const i32 cap = m->capacity ? m->capacity * 2 : kFirstCapacity;
        void* p = realloc(m->funcs, sizeof(OverlayManifestFunc) * (size_t)cap);
        if (!p) return false;
        m->funcs = static_cast<OverlayManifestFunc*>(p);
        m->capacity = cap;
        return true;
    }

    void provenance(const char* line, size_t n) {
        const size_t k = sizeof kProvenancePrefix - 1;
        if (n < k || memcmp(line, kProvenancePrefix, k) != 0) return;
        const char* rest = line + k;
        const size_t rn = n - k;
        // An unknown value is recorded as bad but does not reject the manifest; judging it is left
        // to the caller.
        int value = OVERLAY_PROVENANCE_BAD;
        if (rn == 9 && !memcmp(rest, "hosted-v1", 9)) value = OVERLAY_PROVENANCE_HOSTED;
        if (rn == 9 && !memcmp(rest, "orphan-v1", 9)) value = OVERLAY_PROVENANCE_ORPHAN;
        // A second provenance line gives BAD even when it repeats the first value.
        m->provenance = ++provenance_lines > 1 ? OVERLAY_PROVENANCE_BAD : value;
    }

    void record(const char* p, const char* end) {
        u64 a = 0, b = 0;
        const char kind = *p++;
        if (kind == 'P') {
            // One pair id is allowed; a second P line rejects the manifest.
            if (!read_field(p, end, 16, &a) || !only_blanks(p, end) || m->has_pair) {
                invalid = true;
                return;
            }
            m->has_pair = 1;
            m->pair_id = a;
            return;
        }
        if (!read_field(p, end, 8, &a) || !read_field(p, end, 8, &b) || !only_blanks(p, end)) {
            invalid = true;
            return;
        }
        if (kind == 'F') {
            if (!grow()) {
                invalid = true;
                return;
            }
            OverlayManifestFunc& f = m->funcs[m->count++];
            memset(&f, 0, sizeof f);
            // The entry is moved to KSEG0 whatever segment was written: 0x00010000 and 0xA0010000
            // both become 0x80010000.
            f.entry = ((u32)a & kPhysMask) | kKseg0;
            f.checksum = (u32)b;
            f.valid = 1;
            return;
        }
        if (!m->count) return;  // a range before any function is ignored
        OverlayManifestFunc& f = m->funcs[m->count - 1];
        // An empty range or a seventeenth one rejects the whole manifest, which also keeps the
        // writes below inside the arrays.
        if (b == 0 || f.range_count >= OVERLAY_MAX_RANGES) {
            invalid = true;
            return;
        }
        // Kept as written, because the strict form later demands a KSEG0 start.
        f.range_start[f.range_count] = (u32)a;
        f.range_len[f.range_count] = (u32)b;
        ++f.range_count;
    }

    void line(const char* s, size_t n) {
        const void* cr = memchr(s, '\r', n);
        const size_t before_cr = cr ? (size_t)(static_cast<const char*>(cr) - s) : n;
        // Two limits apply: 128 bytes up to the first carriage return and 159 for the whole line
        // without its line feed.
        if (before_cr > kMaxLineBeforeCr || n > kMaxLine) {
            invalid = true;
            return;
        }
        // This covers comment lines too, so a NUL or non-ASCII byte anywhere in the text rejects
        // it.
        for (size_t i = 0; i < n; ++i)
            if (s[i] == '\0' || (unsigned char)s[i] > 0x7F) {
                invalid = true;
                return;
            }
        // The text is passed without its carriage return, since the value must match in exact
        // length.
        provenance(s, before_cr);
        const char* p = s;
        const char* end = s + n;
        while (p < end && is_blank(*p)) ++p;
        // Blank lines and lines starting with another character are skipped without error.
        if (p == end || (*p != 'P' && *p != 'F' && *p != 'R')) return;
        if (p + 1 < end && !is_blank(p[1])) return;  // "Fx..." is no record
        record(p, end);
    }
};

u32 phys(u32 a) { return a & kPhysMask; }

bool range_in_ram(u32 start, u32 len) {
    const u32 s = phys(start);
    // Subtracting avoids the overflow that start + length could have. A start of 0x1FFFFC leaves 4
    // bytes, so a length of 8 fails.
    return s < OVERLAY_RAM_BYTES && len <= OVERLAY_RAM_BYTES - s;
}

bool in_kseg0_ram(u32 a) { return a >= kKseg0 && a <= kKseg0 + OVERLAY_RAM_BYTES - 1; }

bool entry_inside(const OverlayManifestFunc& f) {
    const u32 e = phys(f.entry);
    for (i32 i = 0; i < f.range_count; ++i) {
        const u32 s = phys(f.range_start[i]);
        // e - s is evaluated only when e >= s, so the unsigned difference cannot wrap.
        if (e >= s && e - s < f.range_len[i]) return true;
    }
    return false;
}

// The rules every function of an accepted manifest meets.
bool loose_form(const OverlayManifestFunc& f) {
    // Unlike the strict form, this does not ask for alignment, KSEG0 starts or separate ranges.
    if (f.range_count < 1) return false;
    for (i32 i = 0; i < f.range_count; ++i)
        if (!range_in_ram(f.range_start[i], f.range_len[i])) return false;
    return entry_inside(f);
}

bool overlapping(const OverlayManifestFunc& f) {
    for (i32 i = 0; i < f.range_count; ++i)
        for (i32 j = i + 1; j < f.range_count; ++j) {
            const u32 a = phys(f.range_start[i]), b = phys(f.range_start[j]);
            // Ranges are half-open, so neighbours may touch: 0x1000 with length 0x10 and 0x1010 do
            // not overlap.
            if (a < b + f.range_len[j] && b < a + f.range_len[i]) return true;
        }
    return false;
}

bool no_duplicate_entries(const OverlayManifest& m) {
    for (i32 i = 0; i < m.count; ++i)
        for (i32 j = i + 1; j < m.count; ++j)
            if (phys(m.funcs[i].entry) == phys(m.funcs[j].entry)) return false;
    return true;
}

u32 word_at(const u8* ram, u32 a) {
    u32 w;
    // memcpy reads the word without an alignment demand on the host pointer and in host byte
    // order, which is little-endian on x64 like the guest.
    memcpy(&w, ram + a, 4);
    return w;
}

// Coprocessor branches, REGIMM forms other than the four branches, and the
// opcodes 20-23: words the native translation never handles.
bool unsupported_branch(u32 w) {
    const u32 op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    if (op >= 16 && op <= 19 && rs == 8) return true;
    // Only rt values 0, 1, 16 and 17 have these three bits clear, and those are the four branches;
    // rt 2, for example, is refused.
    if (op == 1 && (rt & 0xE)) return true;
    return op >= 20 && op <= 23;
}

bool jump_or_branch(u32 w) {
    const u32 op = w >> 26, funct = w & 63;
    // Functions 8 and 9 are JR and JALR, the jumps through a register.
    if (op == 0) return funct == 8 || funct == 9;
    // Opcodes 2 and 3 are J and JAL; 1 and 4 to 7 are the conditional branches.
    return op == 1 || (op >= 2 && op <= 7);
}

// Expects a physical address; a KSEG0 address would match no range.
bool in_ranges(const OverlayManifestFunc& f, u32 a) {
    for (i32 i = 0; i < f.range_count; ++i) {
        const u32 s = phys(f.range_start[i]);
        if (a >= s && a - s < f.range_len[i]) return true;
    }
    return false;
}

}  // namespace

extern "C" {

const char* overlay_loader_arch_abi(void) { return "linux-x64"; }

int overlay_cache_tag(u32 config_hash, char* out, size_t size) {
    // The same format ends the path in overlay_cache_dir, so the two must change together. A
    // result of size or more means the text was cut.
    return snprintf(out, size, "cg%d_%08x_gc%08x_f%u", PSX_CODEGEN_VERSION, (u32)PSX_CODEGEN_HASH,
                    config_hash, OVERLAY_CACHE_FLAVOR);
}

int overlay_cache_dir(const char* root, const char* game_id, const char* tier, u32 config_hash,
                      char* out, size_t size) {
    return snprintf(out, size, "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u", root, game_id, tier,
                    overlay_loader_arch_abi(), PSX_CODEGEN_VERSION, (u32)PSX_CODEGEN_HASH,
                    config_hash, OVERLAY_CACHE_FLAVOR);
}

int overlay_manifest_parse_text(const char* text, size_t length, OverlayManifest* out) {
    // The old content is overwritten, not freed, so a manifest that still owns records must be
    // released first.
    memset(out, 0, sizeof *out);
    Parse p{out};
    size_t pos = 0;
    while (pos < length && !p.invalid) {
        const void* lf = memchr(text + pos, '\n', length - pos);
        // A last line without a line feed runs to the end of the text.
        const size_t end = lf ? (size_t)(static_cast<const char*>(lf) - text) : length;
        p.line(text + pos, end - pos);
        pos = end + 1;
    }
    bool ok = !p.invalid && out->count > 0;
    if (ok) {
        const OverlayManifestFunc& last = out->funcs[out->count - 1];
        // Only the last function has to be strict here; the others get the looser check below, so
        // passing the parser does not make every record strict.
        ok = last.range_count <= OVERLAY_MAX_RANGES && overlay_manifest_func_strict(&last, nullptr);
    }
    for (i32 i = 0; ok && i < out->count; ++i) ok = loose_form(out->funcs[i]);
    if (ok) ok = no_duplicate_entries(*out);
    // Every rejection ends here, so the caller has nothing to release after a 0.
    if (!ok) overlay_manifest_free(out);
    return ok ? 1 : 0;
}

int overlay_manifest_parse_file(const char* path, OverlayManifest* out) {
    memset(out, 0, sizeof *out);
    FILE* f = path ? psx_file_fopen_regular(path) : nullptr;
    if (!f) return 0;
    size_t cap = 4096, n = 0;
    char* buf = static_cast<char*>(malloc(cap));
    while (buf) {
        if (n == cap) {
            char* more = static_cast<char*>(realloc(buf, cap * 2));
            if (!more) {
                free(buf);
                buf = nullptr;
                break;
            }
            buf = more;
            cap *= 2;
        }
        const size_t got = fread(buf + n, 1, cap - n, f);
        // A count of 0 means end of file or an error; ferror below tells them apart, so a partly
        // read file is not parsed.
        if (!got) break;
        n += got;
    }
    const bool read_ok = buf && !ferror(f);
    fclose(f);
    const int ok = read_ok ? overlay_manifest_parse_text(buf, n, out) : 0;
    free(buf);
    return ok;
}

void overlay_manifest_free(OverlayManifest* m) {
    if (!m) return;
    free(m->funcs);
    // Clearing the fields makes a second call harmless, as free accepts a null pointer.
    memset(m, 0, sizeof *m);
}

int overlay_manifest_func_strict(const OverlayManifestFunc* f, int* overlap) {
    if (overlap) *overlap = 0;
    // The count is checked first because it bounds the array reads that follow.
    if (!f->valid || f->range_count < 1 || f->range_count > OVERLAY_MAX_RANGES) return 0;
    if (!in_kseg0_ram(f->entry) || (f->entry & 3)) return 0;
    for (i32 i = 0; i < f->range_count; ++i) {
        const u32 s = f->range_start[i], n = f->range_len[i];
        if (!in_kseg0_ram(s) || (s & 3) || n < 4 || (n & 3) || !range_in_ram(s, n)) return 0;
    }
    // Each range has passed on its own by now, so the sums in the overlap test cannot wrap.
    if (overlapping(*f)) {
        if (overlap) *overlap = 1;
        return 0;
    }
    return entry_inside(*f) ? 1 : 0;
}

u32 overlay_function_checksum(const u8* ram, const OverlayManifestFunc* f) {
    // The register starts as all ones and is inverted at the end. It runs on from range to range,
    // so the same ranges in another order generally give another value.
    u32 crc = 0xFFFFFFFFu;
    for (i32 i = 0; i < f->range_count; ++i)
        crc = crc32_update(crc, ram + phys(f->range_start[i]), f->range_len[i]);
    return ~crc;
}

int overlay_delay_slot_rule(const u8* ram, const OverlayManifestFunc* f) {
    for (i32 i = 0; i < f->range_count; ++i) {
        const u32 s = phys(f->range_start[i]);
        // Steps word by word and reads RAM without a bounds check on a, so the ranges must already
        // be aligned and inside RAM.
        for (u32 a = s; a < s + f->range_len[i]; a += 4) {
            const u32 w = word_at(ram, a);
            if (unsupported_branch(w)) return 0;
            if (!jump_or_branch(w)) continue;
            // The slot may lie in another range of the same function, but it must be covered by
            // one. A jump in the last RAM word, 0x1FFFFC, has no slot and fails.
            if (a + 4 > OVERLAY_RAM_BYTES - 4 || !in_ranges(*f, a + 4)) return 0;
            const u32 slot = word_at(ram, a + 4);
            // A jump or branch in a delay slot is refused.
            if (unsupported_branch(slot) || jump_or_branch(slot)) return 0;
        }
    }
    return 1;
}

int overlay_code_check(const u8* ram, const OverlayManifestFunc* f) {
    if (f->range_count < 1 || f->range_count > OVERLAY_MAX_RANGES) return 0;
    // These tests come first because the checksum and the delay-slot rule read RAM at the given
    // ranges without checking them.
    for (i32 i = 0; i < f->range_count; ++i) {
        const u32 s = f->range_start[i], n = f->range_len[i];
        if ((s & 3) || n < 4 || (n & 3) || !range_in_ram(s, n)) return 0;
    }
    // The delay-slot rule runs only when the checksum matches, so changed code is turned away by
    // the checksum alone.
    return overlay_function_checksum(ram, f) == f->checksum && overlay_delay_slot_rule(ram, f);
}

}  // extern "C"
