// New memory-card files, one-shot digests and the model's file helpers. The
// card's layout is the card module's own formatter (runtime/input/memcard).
#include "launcher/launcher_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_testing_cpp.h"
#include "runtime/core/file_read.h"
#include "runtime/core/file_write.h"
#include "runtime/core/hash.h"
#include "runtime/input/memcard.h"

namespace {

// While this is empty, as at start, lm_executable_dir asks /proc/self/exe; any other text is taken
// as the directory instead.
char s_exe_dir_override[1024];

}  // namespace

void launcher_set_exe_dir_for_test(const char* dir) {
    // Null or "" ends the override; a path over 1,023 bytes is cut to fit.
    std::snprintf(s_exe_dir_override, sizeof s_exe_dir_override, "%s", dir ? dir : "");
}

extern "C" {

int tessui_memcard_format_file(const char* path) {
    if (!path || !*path) {
        errno = EINVAL;
        return -1;
    }
    u8* image = (u8*)std::malloc(MEMCARD_BYTES);
    if (!image) return -1;
    memcard_format(image);
    const int rc = psx_file_write_atomic(path, image, MEMCARD_BYTES, PSX_FILE_KEEP_EXISTING);
    // Callers read errno after a failure, and free may change it, so the write's value is kept
    // across the call.
    const int saved = errno;
    std::free(image);
    errno = saved;
    return rc;
}

u32 tessui_crc32_compute(const void* data, size_t length) {
    // An empty buffer is answered here, so data may be null when length is 0.
    return length ? crc32_compute(data, length) : 0u;
}

void tessui_sha1_compute(const void* data, size_t length, u8 out[20]) {
    static const u8 kNothing = 0;
    psx_sha1_compute(length ? data : &kNothing, length, out);
}

void tessui_sha256_compute(const void* data, size_t length, u8 out[32]) {
    static const u8 kNothing = 0;
    psx_sha256_compute(length ? data : &kNothing, length, out);
}

void tessui_sha1_hex(const u8 digest[20], char out[41]) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        // The high half of the byte comes first: 0xA7 at i = 0 puts 'a' in out[0] and '7' in
        // out[1].
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 15];
    }
    out[40] = '\0';
}

int lm_copy_file(const char* source, const char* destination) {
    if (!source || !destination) return 0;
    FILE* in = psx_file_fopen_regular(source);
    if (!in) return 0;
    PsxAtomicFile out;
    // Once this succeeds, every way out has to abort or commit the temporary file.
    if (psx_file_atomic_open(&out, destination) != 0) {
        std::fclose(in);
        return 0;
    }
    char buf[8192];
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(buf, 1, sizeof buf, in);
        if (n && std::fwrite(buf, 1, n, out.f) != n) {
            ok = false;
            break;
        }
        // A short read means end of file or an error, and ferror tells which. A source of exactly
        // 8,192 bytes takes a second read, which returns 0 and writes nothing.
        if (n < sizeof buf) {
            ok = !std::ferror(in);
            break;
        }
    }
    std::fclose(in);
    if (!ok) {
        psx_file_atomic_abort(&out);
        return 0;
    }
    return psx_file_atomic_commit(&out) == 0 ? 1 : 0;
}

u8* lm_read_whole_file(const char* path, size_t* size) {
    if (!path || !*path) return nullptr;
    FILE* f = psx_file_fopen_regular(path);
    if (!f) return nullptr;
    struct stat st;
    // The size comes from the open handle, not the path, so it belongs to the file being read even
    // if the path is replaced meanwhile.
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        std::fclose(f);
        return nullptr;
    }
    const size_t n = (size_t)st.st_size;
    // malloc(0) may return null, which the caller would take for a failure, so an empty file gets
    // one byte.
    u8* buf = (u8*)std::malloc(n ? n : 1);
    // Fewer bytes than fstat reported, as when the file shrinks meanwhile, fails the whole read;
    // size is then left unwritten.
    if (buf && n && std::fread(buf, 1, n, f) != n) {
        std::free(buf);
        buf = nullptr;
    }
    std::fclose(f);
    if (buf && size) *size = n;
    return buf;
}

const char* lm_path_extension(const char* path) {
    if (!path) return ".rom";
    const char* name = path;
    // Only dots after the last separator count: "a.b/game" gives ".rom", not ".b/game".
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    const char* dot = std::strrchr(name, '.');
    if (dot && std::strlen(dot) < 13) return dot;
    return ".rom";
}

void lm_msu1_target_path(const char* path, char* out, size_t out_size) {
    if (!out || !out_size) return;
    if (!path) path = "";
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    const char* dot = std::strrchr(name, '.');
    // The stem is counted from the start of path, directories included: in "roms/game.bin" the dot
    // is at 9, giving "roms/game.msu1.bin". Without a dot the stem is the whole path and ".msu1"
    // ends it.
    const int stem = (int)((dot ? dot : name + std::strlen(name)) - path);
    std::snprintf(out, out_size, "%.*s.msu1%s", stem, path, dot ? dot : "");
}

int lm_write_sidecar_in_dir(const char* dir, const char* name, const char* content) {
    if (!name || !*name) return 1;
    if (!dir) dir = "";
    char path[1100];
    const size_t dl = std::strlen(dir);
    const bool slash = dl == 0 || dir[dl - 1] == '/' || dir[dl - 1] == '\\';
    const int n = dl ? std::snprintf(path, sizeof path, "%s%s%s", dir, slash ? "" : "/", name)
                     : std::snprintf(path, sizeof path, "%s", name);
    // A cut path would name a different file, so it is refused before anything is removed or
    // written.
    if (n < 0 || (size_t)n >= sizeof path) {
        std::fprintf(stderr, "[launcher] cannot write %s in %.64s...: the path is too long\n", name, dir);
        return 0;
    }
    if (!content || !*content) {
        // A file that is already absent counts as removed.
        if (::unlink(path) == 0 || errno == ENOENT) return 1;
        std::fprintf(stderr, "[launcher] cannot remove %s: %s\n", path, std::strerror(errno));
        return 0;
    }
    const size_t len = std::strlen(content);
    char* text = (char*)std::malloc(len + 1);
    if (!text) return 0;
    std::memcpy(text, content, len);
    // The newline takes the terminator's place, so text is not a C string and its length is passed
    // along.
    text[len] = '\n';
    const bool ok = psx_file_write_atomic(path, text, len + 1, 0) == 0;
    const int saved = errno;
    std::free(text);
    errno = saved;
    if (!ok) std::fprintf(stderr, "[launcher] cannot write %s: %s\n", path, std::strerror(errno));
    return ok ? 1 : 0;
}

int lm_executable_dir(char* out, size_t out_size) {
    if (!out || !out_size) return 0;
    if (s_exe_dir_override[0]) {
        const int n = std::snprintf(out, out_size, "%s", s_exe_dir_override);
        return n > 0 && (size_t)n < out_size;
    }
    char exe[4096];
    // readlink adds no terminator; one byte is held back for it.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 0;
    exe[n] = '\0';
    char* slash = std::strrchr(exe, '/');
    if (!slash) return 0;
    *slash = '\0';
    // For an executable directly under the root, cutting at the slash leaves "", which stands for
    // "/".
    const char* dir = exe[0] ? exe : "/";
    const int w = std::snprintf(out, out_size, "%s", dir);
    return w > 0 && (size_t)w < out_size;
}

}  // extern "C"
