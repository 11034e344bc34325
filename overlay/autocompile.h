/* The runtime's side of compiling captured overlays: the stored autocompile
 * command and paths, the host compiler probe, the status JSON, and the code
 * provider table through which autocapture and the frame loop reach the
 * compile back end. This build never starts a compiler: requests are always
 * declined and nothing is ever busy. */
#ifndef PSX_OVERLAY_AUTOCOMPILE_H
#define PSX_OVERLAY_AUTOCOMPILE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef struct CodeProvider {
    const char* name;
    int (*configured)(void);
    int (*request)(void);
    int (*busy)(void);
    void (*poll_main)(void);
} CodeProvider;

/* Null stores an empty text; longer texts are cut to their buffers. */
void autocompile_configure(const char* command, const char* working_dir);
void autocompile_set_cache_paths(const char* cache_root, const char* capture_path);
int autocompile_configured(void);
int autocompile_request(void);
int autocompile_busy(void);
void autocompile_poll_main(void);
void autocompile_shutdown(void);
/* 1 when a gcc, cc or clang can be opened in a PATH directory (PATH is read
 * once per run). */
int autocompile_toolchain_available(void);
/* The status object, cut to size. */
void autocompile_status_json(char* buffer, size_t size);
/* The stored command and working directory ("" when none). */
const char* autocompile_command(void);
const char* autocompile_working_dir(void);

/* Resolves the overlay back end again (overlay_backend_resolve) and returns it. */
int code_provider_init(const char* backend, int gcc_available);
/* Always the provider named "gcc". */
const CodeProvider* code_provider_active(void);

PSX_EXTERN_C_END

#endif
