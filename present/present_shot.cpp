// Screenshot requests and the stored-block PNG encoder.
#include "present/present_shot.h"

#include <sys/stat.h>

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "present/host_frontend.h"
#include "runtime/core/diag_files.h"
#include "runtime/core/file_write.h"

namespace {

// The request is touched by the requesting thread and the presenter; the
// lock is only held inside these leaf functions, never across guest code.
std::mutex s_present_shot_mtx;
char s_present_shot_path[PRESENT_SHOT_PATH_MAX];
u8 s_present_shot_pending = 0;
std::atomic<int> s_present_shot_ok{0};
std::atomic<int> s_present_shot_seq{0};

constexpr u8 kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kStoredBlockMax = 65535;
constexpr u32 kAdlerMod = 65521;
constexpr size_t kAdlerRun = 5552;  // longest run before the sums could overflow 32 bits

void put_be32(u8* p, u32 v) {
    p[0] = (u8)(v >> 24);
    p[1] = (u8)(v >> 16);
    p[2] = (u8)(v >> 8);
    p[3] = (u8)v;
}

u32 adler32(const u8* p, size_t n) {
    u32 a = 1, b = 0;
    while (n > 0) {
        const size_t run = n < kAdlerRun ? n : kAdlerRun;
        for (size_t i = 0; i < run; i++) {
            a += p[i];
            b += a;
        }
        a %= kAdlerMod;
        b %= kAdlerMod;
        p += run;
        n -= run;
    }
    return (b << 16) | a;
}

bool put(FILE* f, const void* p, size_t n) { return n == 0 || std::fwrite(p, 1, n, f) == n; }

// The zlib stream of the raw image in stored blocks: header 0x78 0x01, the
// blocks, the Adler-32 of the raw bytes.
size_t zlib_stored(const u8* raw, size_t n, u8* out) {
    u8* o = out;
    *o++ = 0x78;
    *o++ = 0x01;
    size_t left = n;
    do {
        const size_t len = left < kStoredBlockMax ? left : kStoredBlockMax;
        left -= len;
        *o++ = left == 0 ? 1 : 0;
        *o++ = (u8)len;
        *o++ = (u8)(len >> 8);
        *o++ = (u8)~len;
        *o++ = (u8)(~len >> 8);
        std::memcpy(o, raw, len);
        o += len;
        raw += len;
    } while (left > 0);
    put_be32(o, adler32(raw - n, n));
    return (size_t)(o + 4 - out);
}

// PNG from rows stride bytes apart (bottom row first when bottom_up).
int png_write_rows(FILE* f, const u8* rgb, int w, int h, size_t stride, bool bottom_up) {
    if (!f || !rgb || w <= 0 || h <= 0) return 0;
    u8 ihdr[13];
    put_be32(ihdr, (u32)w);
    put_be32(ihdr + 4, (u32)h);
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // truecolour
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering, every row "none"
    ihdr[12] = 0;  // not interlaced
    if (!put(f, kSignature, sizeof kSignature) || !png_chunk(f, "IHDR", ihdr, sizeof ihdr)) return 0;

    const size_t row = (size_t)w * 3 + 1;
    const size_t raw_n = row * (size_t)h;
    const size_t blocks = raw_n / kStoredBlockMax + 1;
    const size_t z_cap = 2 + blocks * 5 + raw_n + 4;
    if (z_cap > 0xFFFFFFFFu) return 0;  // one IDAT chunk cannot hold it
    u8* raw = static_cast<u8*>(std::malloc(raw_n));
    u8* z = raw ? static_cast<u8*>(std::malloc(z_cap)) : nullptr;
    if (!z) {
        std::free(raw);
        return 0;
    }
    for (int y = 0; y < h; y++) {
        const int src = bottom_up ? h - 1 - y : y;
        u8* d = raw + row * (size_t)y;
        d[0] = 0;
        std::memcpy(d + 1, rgb + stride * (size_t)src, (size_t)w * 3);
    }
    const size_t z_n = zlib_stored(raw, raw_n, z);
    std::free(raw);
    const int ok = png_chunk(f, "IDAT", z, (u32)z_n) && png_chunk(f, "IEND", nullptr, 0);
    std::free(z);
    return ok;
}

}  // namespace

extern "C" {

int present_shot_request(const char* path) {
    if (!path || !path[0] || g_headless || g_vk_active) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    std::strncpy(s_present_shot_path, path, sizeof s_present_shot_path - 1);
    s_present_shot_path[sizeof s_present_shot_path - 1] = 0;
    s_present_shot_pending = 1;
    return 1;
}

int present_shot_take(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_pending) return 0;
    const size_t n = std::min(std::strlen(s_present_shot_path), (size_t)size - 1);
    std::memcpy(buffer, s_present_shot_path, n);
    buffer[n] = 0;
    s_present_shot_pending = 0;
    return 1;
}

void present_shot_done(int ok) {
    s_present_shot_ok.store(ok != 0 ? 1 : 0);
    s_present_shot_seq.fetch_add(1);
}

int present_shot_seq(void) { return s_present_shot_seq.load(); }
int present_shot_ok(void) { return s_present_shot_ok.load(); }

int present_shot_save(const char* path, const u8* rgb, int width, int height, int stride, int bottom_up) {
    int ok = 0;
    if (rgb && path && path[0]) {
        // A file (or a new name) is written through the core's atomic writer,
        // so a failed write never leaves a partial picture under that name;
        // anything else (a device) is written as is.
        struct stat st;
        if (::lstat(path, &st) != 0 || S_ISREG(st.st_mode)) {
            PsxAtomicFile out;
            if (psx_file_atomic_open(&out, path) == 0) {
                ok = png_write_rows(out.f, rgb, width, height, (size_t)stride, bottom_up != 0);
                // A screenshot is a dump: it counts against the diagnostics
                // directory's size limit like the others.
                if (ok)
                    ok = psx_diag_file_commit(&out, nullptr, 0) == 1;
                else
                    psx_file_atomic_abort(&out);
            }
        } else if (FILE* f = std::fopen(path, "wb")) {
            ok = png_write_rows(f, rgb, width, height, (size_t)stride, bottom_up != 0);
            if (std::fclose(f) != 0) ok = 0;
        }
    }
    present_shot_done(ok);
    return ok;
}

}  // extern "C"
