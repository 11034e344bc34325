// Back-end choice and the host library layer: directory listings, dlopen and
// dlsym, canonical paths and the names of cache libraries. Every failure is a
// plain result; nothing is logged here.
#include "overlay/overlay_host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

u32 s_active_backend = OVERLAY_BACKEND_NONE;

u32 backend_code(const char* name) {
    if (!name || !*name) return OVERLAY_BACKEND_NONE;
    if (!strcmp(name, "gcc")) return OVERLAY_BACKEND_GCC;
    if (!strcmp(name, "tcc")) return OVERLAY_BACKEND_TCC;
    if (!strcmp(name, "auto-no-gcc")) return OVERLAY_BACKEND_AUTO_NO_GCC;
    return OVERLAY_BACKEND_NONE;  // "auto" and anything unknown
}

// PSX_OVERLAY_BACKEND decides when it names one of the four; 0 otherwise.
u32 backend_override(int gcc_available) {
    const char* v = getenv("PSX_OVERLAY_BACKEND");
    if (!v || !*v) return 0;
    if (!strcmp(v, "gcc")) return OVERLAY_BACKEND_GCC;
    if (!strcmp(v, "tcc") || !strcmp(v, "auto-no-gcc")) return OVERLAY_BACKEND_TCC;
    if (!strcmp(v, "auto")) return gcc_available ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC;
    return 0;
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Exactly 8 hex digits at s; the value goes to out.
bool hex8(const char* s, u32* out) {
    u32 v = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = s[i];
        if (!is_hex(c)) return false;
        v = (v << 4) | (u32)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (out) *out = v;
    return true;
}

bool is_regular_file(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Copies with truncation to size - 1 characters.
void copy_text(char* out, size_t size, const char* text) {
    if (!out || !size) return;
    size_t n = strlen(text);
    if (n >= size) n = size - 1;
    memcpy(out, text, n);
    out[n] = '\0';
}

bool owner_only(const struct stat& st) {
    return st.st_uid == geteuid() && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

}  // namespace

extern "C" {

u32 overlay_backend_resolve(const char* wanted, int gcc_available) {
    u32 code = backend_override(gcc_available);
    if (!code) {
        code = backend_code(wanted);
        if (code == OVERLAY_BACKEND_AUTO_NO_GCC)
            code = OVERLAY_BACKEND_TCC;
        else if (code == OVERLAY_BACKEND_NONE)
            code = gcc_available ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC;
    }
    s_active_backend = code;
    return code;
}

u32 overlay_backend_active(void) { return s_active_backend; }

const char* overlay_backend_name(u32 code) {
    switch (code) {
        case OVERLAY_BACKEND_GCC: return "gcc";
        case OVERLAY_BACKEND_TCC: return "tcc";
        case OVERLAY_BACKEND_AUTO_NO_GCC: return "auto-no-gcc";
        default: return "auto";
    }
}

int psx_overlay_cache_name_parse(const char* name, u32* region, u32* checksum) {
    if (!name) return 0;
    const size_t n = strlen(name);
    if (n != 20 && n != 29) return 0;
    if (name[8] != '_' || strcmp(name + n - 3, ".so") != 0) return 0;
    u32 r = 0, c = 0;
    if (!hex8(name, &r) || !hex8(name + 9, &c)) return 0;
    if (n == 29 && (name[17] != '_' || !hex8(name + 18, nullptr))) return 0;
    if (region) *region = r;
    if (checksum) *checksum = c;
    return 1;
}

int psx_overlay_posix_scan_cache_dir(const char* dir, OverlayDirCallback cb, void* context) {
    if (!dir) return 0;
    DIR* d = opendir(dir);
    if (!d) return 0;
    int count = 0;
    while (struct dirent* e = readdir(d)) {
        OverlayDirEntry rec;
        if (!psx_overlay_cache_name_parse(e->d_name, &rec.region, &rec.checksum)) continue;
        const int len = snprintf(rec.path, sizeof rec.path, "%s/%s", dir, e->d_name);
        if (len < 0 || len > 767) continue;
        struct stat st;
        if (stat(rec.path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        ++count;
        if (!cb) continue;
        copy_text(rec.name, sizeof rec.name, e->d_name);
        rec.mtime = (i64)st.st_mtime;
        if (cb(&rec, context)) break;
    }
    closedir(d);
    return count;
}

int psx_overlay_posix_find_other_cache_tag(const char* platform_dir, const char* expected_tag,
                                           char* out, size_t out_size) {
    if (!platform_dir) return 0;
    DIR* d = opendir(platform_dir);
    if (!d) return 0;
    int found = 0;
    while (!found) {
        struct dirent* e = readdir(d);
        if (!e) break;
        if (strncmp(e->d_name, "cg", 2) != 0) continue;
        if (expected_tag && !strcmp(e->d_name, expected_tag)) continue;
        char sub[768];
        const int len = snprintf(sub, sizeof sub, "%s/%s", platform_dir, e->d_name);
        if (len < 0 || len > 767) continue;
        DIR* s = opendir(sub);
        if (!s) continue;
        while (struct dirent* f = readdir(s)) {
            if (!psx_overlay_cache_name_parse(f->d_name, nullptr, nullptr)) continue;
            char file[1100];
            snprintf(file, sizeof file, "%s/%s", sub, f->d_name);
            if (!is_regular_file(file)) continue;
            found = 1;
            if (out && out_size) copy_text(out, out_size, e->d_name);
            break;
        }
        closedir(s);
    }
    closedir(d);
    return found;
}

void* psx_overlay_posix_library_open(const char* path, char* error, size_t error_size) {
    dlerror();
    void* h = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!h && error && error_size) {
        const char* why = dlerror();
        copy_text(error, error_size, why ? why : "unknown dlopen error");
    }
    return h;
}

void* psx_overlay_posix_library_symbol(void* handle, const char* name) {
    return handle && name ? dlsym(handle, name) : nullptr;
}

void* psx_overlay_posix_library_entry(void* handle, u32 entry) {
    char name[24];
    snprintf(name, sizeof name, "func_%08X", entry);
    return psx_overlay_posix_library_symbol(handle, name);
}

int psx_overlay_posix_library_close(void* handle) { return handle ? dlclose(handle) : 0; }

int overlay_path_canonicalize(const char* path, char* out, size_t out_size) {
    if (!path || !*path || !out || out_size <= 1) return 0;
    char resolved[PATH_MAX];
    if (!realpath(path, resolved)) return 0;
    const size_t n = strlen(resolved);
    if (n + 1 > out_size) return 0;
    memcpy(out, resolved, n + 1);
    return 1;
}

int psx_overlay_posix_library_trusted(const char* path, char* why, size_t why_size) {
    char real[PATH_MAX];
    if (!path || !realpath(path, real)) {
        copy_text(why, why_size, "cannot be resolved");
        return 0;
    }
    struct stat st;
    if (stat(real, &st) != 0 || !S_ISREG(st.st_mode)) {
        copy_text(why, why_size, "is not a regular file");
        return 0;
    }
    if (!owner_only(st)) {
        copy_text(why, why_size, st.st_uid != geteuid() ? "belongs to another user"
                                                        : "is writable by group or others");
        return 0;
    }
    char* slash = strrchr(real, '/');
    if (slash == real) slash[1] = '\0';
    else if (slash) *slash = '\0';
    if (stat(real, &st) != 0 || !owner_only(st)) {
        copy_text(why, why_size, "lies in a directory of another user or writable by group or others");
        return 0;
    }
    return 1;
}

}  // extern "C"
