// Autocompile and the code provider. The command, working directory and
// paths are stored for a compile back end; this build runs none, so a request
// is always declined and the status always reads idle.
#include "overlay/autocompile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "overlay/overlay_host.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_testing_cpp.h"
#include "runtime/core/file_read.h"

namespace {

// Holds the compile settings as fixed-size text and answers questions about them. The two setters
// fill the static buffers, the getters hand back pointers into those same buffers, and the status
// JSON mixes them with constant counters. The compiler probe looks at PATH alone, whatever command
// is stored, and remembers its answer. The provider table exposes the same functions to callers
// that hold only a CodeProvider pointer.
char s_command[4096];
char s_working_dir[512];
char s_cache_root[512];
char s_capture_path[512];
char s_degraded[600];
// -1 means PATH has not been searched yet; 0 and 1 are the remembered answer.
int s_toolchain = -1;

// snprintf always terminates the copy, so a text that is too long is cut instead of running over
// the buffer.
void store(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text ? text : ""); }

// The reason escaped for JSON, at most 712 bytes of output.
void escape_reason(char* out, size_t size) {
    size_t n = 0;
    for (const unsigned char* p = (const unsigned char*)s_degraded; *p && n < 712 && n + 7 < size; ++p) {
        const unsigned char c = *p;
        if (c == '\t') n += (size_t)snprintf(out + n, size - n, "\\t");
        else if (c == '\n') n += (size_t)snprintf(out + n, size - n, "\\n");
        else if (c == '\r') continue;
        else if (c == '"' || c == '\\') n += (size_t)snprintf(out + n, size - n, "\\%c", c);
        else if (c < 0x20 || c > 0x7F) n += (size_t)snprintf(out + n, size - n, "\\u%04x", c);
        else out[n++] = (char)c;
    }
    out[n] = '\0';
}

// The initialisers are positional, so they must follow the field order of CodeProvider.
const CodeProvider k_gcc_provider = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                                     autocompile_poll_main};

}  // namespace

extern "C" {

void autocompile_configure(const char* command, const char* working_dir) {
    store(s_command, sizeof s_command, command);
    store(s_working_dir, sizeof s_working_dir, working_dir);
}

void autocompile_set_cache_paths(const char* cache_root, const char* capture_path) {
    store(s_cache_root, sizeof s_cache_root, cache_root);
    store(s_capture_path, sizeof s_capture_path, capture_path);
}

int autocompile_configured(void) { return s_command[0] != '\0'; }
int autocompile_request(void) { return 0; }
int autocompile_busy(void) { return 0; }
void autocompile_poll_main(void) {}
void autocompile_shutdown(void) {}
const char* autocompile_degraded_reason(void) { return s_degraded[0] ? s_degraded : nullptr; }
const char* autocompile_command(void) { return s_command; }
const char* autocompile_working_dir(void) { return s_working_dir; }

int autocompile_toolchain_available(void) {
    // A later change of PATH goes unnoticed until the reset for tests.
    if (s_toolchain >= 0) return s_toolchain;
    s_toolchain = 0;
    const char* path = getenv("PATH");  // the host's search path, not a switch
    for (const char* p = path; p && *p && !s_toolchain;) {
        const char* colon = strchr(p, ':');
        const size_t n = colon ? (size_t)(colon - p) : strlen(p);
        // Empty entries are skipped. The longest accepted one, 479 characters, plus a slash,
        // "clang" and the terminator takes 486 of the 512 bytes.
        if (n > 0 && n < 480) {
            for (const char* cc : {"gcc", "cc", "clang"}) {
                char file[512];
                snprintf(file, sizeof file, "%.*s/%s", (int)n, p, cc);
                // A candidate counts as soon as it opens; it is not run.
                if (FILE* f = psx_file_fopen_regular(file)) {
                    fclose(f);
                    s_toolchain = 1;
                    // This leaves only the loop over names; the outer loop then stops because
                    // s_toolchain is set.
                    break;
                }
            }
        }
        p = colon ? colon + 1 : nullptr;
    }
    return s_toolchain;
}

void autocompile_status_json(char* buffer, size_t size) {
    if (!buffer || !size) return;
    char reason[720];
    escape_reason(reason, sizeof reason);
    // A buffer that is too small gets terminated but incomplete JSON, so callers must size it for
    // the whole object.
    snprintf(buffer, size,
             "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,"
             "\"fails\":%u,\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,"
             "\"shard_ok\":%u,\"shard_fail\":%u,\"shard_skipped\":%u,\"shard_fail_total\":%u,"
             "\"shard_result_seen\":%d,\"publish_ready\":%u,\"publish_ready_highwater\":%u,"
             "\"publish_preparing\":%u,\"publish_prepare_count\":%u,\"publish_prepare_fail\":%u,"
             "\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,\"publish_prepare_total_us\":%llu,"
             "\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,\"output_tail\":\"%s\"}",
             s_degraded[0] ? 1 : 0, reason, autocompile_configured(), "idle", 0u, 0u, 0u, -1, 0u, 0ull, 0u,
             0u, 0u, 0u, 0, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull, "");
}

int code_provider_init(const char* backend, int gcc_available) {
    return (int)overlay_backend_resolve(backend, gcc_available);
}

const CodeProvider* code_provider_active(void) { return &k_gcc_provider; }

}  // extern "C"

void autocompile_reset_for_test() {
    s_command[0] = s_working_dir[0] = s_cache_root[0] = s_capture_path[0] = s_degraded[0] = '\0';
    s_toolchain = -1;
}
