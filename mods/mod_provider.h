/* The launcher's mod provider: one C table of 30 pointer-sized slots through
 * which the launcher's Mods page reads and edits the mod store without
 * knowing its classes, and the fixed-size records it exchanges. The slot
 * order, the signatures and the record layouts are a binary contract with the
 * launcher screens; a null slot hides the matching function. Every function
 * receives the `user` slot first. Getters return 1 after filling their
 * record (zero-filled first, texts cut to their field) and 0 otherwise;
 * editing functions return 1 on success and 0 with the reason in `error`.
 * Main thread only. */
#ifndef PSX_MODS_MOD_PROVIDER_H
#define PSX_MODS_MOD_PROVIDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VeskarLauncherCModAuthorLink {
    char name[64];
    char url[256];
} VeskarLauncherCModAuthorLink;

typedef struct VeskarLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    VeskarLauncherCModAuthorLink links[8];
    int32_t link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char diagnostic[256];
    int32_t has_enabled_feature;
    int32_t option_count;
    int32_t removable;
    int32_t has_diagnostic;
} VeskarLauncherCModPackage;

typedef struct VeskarLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    int32_t type; /* 0 boolean, 1 choice, 2 integer */
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t disabled;
} VeskarLauncherCModOption;

typedef struct VeskarLauncherCModChoice {
    char value[128];
    char label[128];
} VeskarLauncherCModChoice;

typedef struct VeskarLauncherCModVersion {
    char version[32];
    int32_t selected;
    int32_t removable;
} VeskarLauncherCModVersion;

typedef struct VeskarLauncherCModFeature {
    char id[96];
    char package_id[96];
    char version[32];
    char package_name[128];
    char name[128];
    char author[96];
    VeskarLauncherCModAuthorLink links[8];
    int32_t link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char diagnostic[256];
    int32_t enabled;
    int32_t option_count;
    int32_t has_diagnostic;
    int32_t camera_input;
    int32_t hidden;
    int32_t maturity;
} VeskarLauncherCModFeature;

typedef struct VeskarLauncherCModDiagnostic {
    int32_t severity; /* 2: error */
    char resource[192];
    char message[512];
    char related_package[96];
    char related_feature[96];
} VeskarLauncherCModDiagnostic;

typedef struct VeskarLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char file_patterns[128];
    char file_description[128];
    int32_t required;
    int32_t path_valid;
    char format[64];
} VeskarLauncherCModResource;

typedef struct VeskarLauncherCModProvider {
    void* user;
    int (*package_count)(void* user);
    int (*package_get)(void* user, int index, VeskarLauncherCModPackage* out);
    int (*option_get)(void* user, const char* package, int index, VeskarLauncherCModOption* out);
    int (*choice_get)(void* user, const char* package, const char* option, int index, VeskarLauncherCModChoice* out);
    int (*version_count)(void* user, const char* package);
    int (*version_get)(void* user, const char* package, int index, VeskarLauncherCModVersion* out);
    int (*install)(void* user, const char* archive);
    int (*remove)(void* user, const char* package, const char* version);
    int (*enable)(void* user, const char* package, int enabled);
    int (*select)(void* user, const char* package, const char* version);
    int (*set_option)(void* user, const char* package, const char* option, const char* value);
    int (*commit)(void* user, const char* disc_path);
    const char* (*error)(void* user);
    int (*feature_count)(void* user);
    int (*feature_get)(void* user, int index, VeskarLauncherCModFeature* out);
    int (*feature_option_get)(void* user, const char* package, const char* feature, int index,
                              VeskarLauncherCModOption* out);
    int (*feature_choice_get)(void* user, const char* package, const char* feature, const char* option, int index,
                              VeskarLauncherCModChoice* out);
    int (*feature_enable)(void* user, const char* package, const char* feature, int enabled);
    int (*feature_set_option)(void* user, const char* package, const char* feature, const char* option,
                              const char* value);
    int (*diagnostic_count)(void* user, const char* package, const char* feature);
    int (*diagnostic_get)(void* user, const char* package, const char* feature, int index,
                          VeskarLauncherCModDiagnostic* out);
    const char* package_extension;   /* null or empty: ".vellpak" */
    const char* package_description; /* null or empty: "Quorvane mod package (.vellpak)" */
    int (*commit_netplay)(void* user, const char* disc_path);
    int (*feature_resource_count)(void* user, const char* package, const char* feature);
    int (*feature_resource_get)(void* user, const char* package, const char* feature, int index,
                                VeskarLauncherCModResource* out);
    int (*feature_resource_set_path)(void* user, const char* package, const char* feature, const char* resource,
                                     const char* path);
    int (*invalid_package_count)(void* user);
    int (*invalid_package_get)(void* user, int index, VeskarLauncherCModDiagnostic* out);
} VeskarLauncherCModProvider;

/* The provider over the runtime mod session; static, lives for the process. */
const VeskarLauncherCModProvider* mod_runtime_launcher_provider(void);

#ifdef __cplusplus
}
#endif

#endif
