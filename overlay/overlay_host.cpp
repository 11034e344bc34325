// Back-end choice and the host library layer: directory listings, dlopen and
// dlsym, canonical paths and the names of cache libraries. Every failure is a
// plain result; nothing is logged here.
#include "overlay/overlay_host.h"
#include "runtime/core/env_switch.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <mutex>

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
    const char* v = psx_env_text(ENV_PSX_OVERLAY_BACKEND);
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

// A directory on the way to a library: this user's or the system's, and
// writable by nobody else unless only owners may remove and rename its
// entries (the sticky bit, as on /tmp).
bool directory_safe(const struct stat& st) {
    if (!S_ISDIR(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != 0)) return false;
    return !(st.st_mode & (S_IWGRP | S_IWOTH)) || (st.st_mode & S_ISVTX);
}

// The part of path below root ("a/b.so"), or null when path is not below it.
const char* path_below(const char* root, const char* path) {
    size_t n = strlen(root);
    while (n > 1 && root[n - 1] == '/') --n;
    if (n == 1 && root[0] == '/') n = 0;  // the root directory itself
    if (strncmp(path, root, n) != 0 || path[n] != '/' || !path[n + 1]) return nullptr;
    return path + n + 1;
}

bool refuse(int fd, char* why, size_t why_size, const char* text) {
    if (fd >= 0) close(fd);
    copy_text(why, why_size, text);
    return false;
}

// Opens dir_fd's entry name as the next directory of the walk (no links)
// and checks it; the new descriptor replaces dir_fd, which is closed (and
// -1 on refusal).
bool step_into(int* dir_fd, const char* name, bool holds_library, char* why, size_t why_size) {
    const int next = openat(*dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(*dir_fd);
    *dir_fd = -1;
    struct stat st;
    if (next < 0 || fstat(next, &st) != 0)
        return refuse(next, why, why_size, "lies in a directory that cannot be opened");
    if (holds_library ? !owner_only(st) : !directory_safe(st))
        return refuse(next, why, why_size, "lies in a directory of another user or writable by group or others");
    *dir_fd = next;
    return true;
}

// Opens the library at rel below the canonical root, one component at a
// time without following links, checking the root, every directory on the
// way and the file itself on their open descriptors. The file's descriptor,
// or -1 with why filled.
int open_checked(const char* root, const char* rel, char* why, size_t why_size) {
    int dir_fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (dir_fd < 0 || fstat(dir_fd, &st) != 0 || !directory_safe(st)) {
        refuse(dir_fd, why, why_size, "lies in a directory of another user or writable by group or others");
        return -1;
    }
    char name[PATH_MAX];
    const char* at = rel;
    for (const char* slash; (slash = strchr(at, '/')) != nullptr; at = slash + 1) {
        const size_t len = (size_t)(slash - at);
        memcpy(name, at, len);
        name[len] = '\0';
        const bool last_dir = strchr(slash + 1, '/') == nullptr;
        if (!step_into(&dir_fd, name, last_dir, why, why_size)) return -1;
    }
    if (at == rel && !(fstat(dir_fd, &st) == 0 && owner_only(st))) {  // the library lies in the root itself
        refuse(dir_fd, why, why_size, "lies in a directory of another user or writable by group or others");
        return -1;
    }
    const int fd = openat(dir_fd, at, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    close(dir_fd);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        refuse(fd, why, why_size, "is not a regular file");
        return -1;
    }
    if (!owner_only(st)) {
        refuse(fd, why, why_size, st.st_uid != geteuid() ? "belongs to another user" : "is writable by group or others");
        return -1;
    }
    return fd;
}

// The descriptors libraries were opened through. The dynamic loader knows
// a library by the names it was opened under ("/proc/self/fd/N", one per
// opening, even of a file already loaded) and hands the loaded library out
// for any later request of such a name. So every descriptor stays open, its
// number taken, until the library is really unloaded.
struct LoadedDescriptor {
    void* handle;
    int fd;
    bool closed;  // its opening was closed; the library may still be loaded
};
constexpr int kDescriptorCap = 4096;
LoadedDescriptor s_descriptors[kDescriptorCap];
std::mutex s_descriptor_lock;

// True while the loader holds a library opened through descriptor fd.
bool loaded_under(int fd) {
    char name[40];
    snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    void* h = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

bool remember_descriptor(void* handle, int fd) {
    std::lock_guard<std::mutex> l(s_descriptor_lock);
    for (LoadedDescriptor& d : s_descriptors)
        if (!d.handle) {
            d = {handle, fd, false};
            return true;
        }
    return false;
}

// After a dlclose of handle: once every opening of it is closed and the
// loader no longer holds the library, its descriptors are closed.
void forget_descriptor(void* handle) {
    std::lock_guard<std::mutex> l(s_descriptor_lock);
    int fd = -1;
    bool marked = false, open_left = false;
    for (LoadedDescriptor& d : s_descriptors) {
        if (d.handle != handle) continue;
        fd = d.fd;
        if (d.closed) continue;
        if (marked) open_left = true;
        else d.closed = marked = true;
    }
    // A library the loader keeps (one that cannot be unloaded) keeps its names.
    if (fd < 0 || open_left || loaded_under(fd)) return;
    for (LoadedDescriptor& d : s_descriptors)
        if (d.handle == handle) {
            close(d.fd);
            d = {nullptr, -1, false};
        }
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

int psx_overlay_posix_library_close(void* handle) {
    if (!handle) return 0;
    const int result = dlclose(handle);
    forget_descriptor(handle);
    return result;
}

int overlay_path_canonicalize(const char* path, char* out, size_t out_size) {
    if (!path || !*path || !out || out_size <= 1) return 0;
    char resolved[PATH_MAX];
    if (!realpath(path, resolved)) return 0;
    const size_t n = strlen(resolved);
    if (n + 1 > out_size) return 0;
    memcpy(out, resolved, n + 1);
    return 1;
}

int psx_overlay_posix_library_check_open(const char* root, const char* path, char* why, size_t why_size) {
    char canonical_root[PATH_MAX], canonical[PATH_MAX];
    if (!root || !path || !realpath(root, canonical_root) || !realpath(path, canonical)) {
        copy_text(why, why_size, "cannot be resolved");
        return -1;
    }
    const char* rel = path_below(canonical_root, canonical);
    if (!rel) {
        copy_text(why, why_size, "lies outside the overlay cache");
        return -1;
    }
    return open_checked(canonical_root, rel, why, why_size);
}

void* psx_overlay_posix_library_open_fd(int fd, char* error, size_t error_size) {
    if (fd < 0) {
        copy_text(error, error_size, "no library");
        return nullptr;
    }
    // The loader reads the file that was checked, through its descriptor.
    char fd_path[40];
    snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", fd);
    void* h = psx_overlay_posix_library_open(fd_path, error, error_size);
    if (!h) {
        close(fd);
        return nullptr;
    }
    if (!remember_descriptor(h, fd)) {
        dlclose(h);
        if (!loaded_under(fd)) close(fd);  // otherwise the name stays the library's
        copy_text(error, error_size, "too many libraries are open");
        return nullptr;
    }
    return h;
}


}  // extern "C"
