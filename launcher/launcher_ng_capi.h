/* The plain C records that carry everything between the host program and the
 * launcher: the setup record (what the game and the host offer, and the
 * host's callbacks), the settings block (the user's choices, edited by the
 * launcher and handed back at Play) and the small records the callbacks fill.
 *
 * Start-up zero-fills both records and then sets what it offers; the launcher
 * only reads the setup record and never frees anything it finds there. Texts
 * are NUL-terminated UTF-8 that the host keeps alive for the whole launcher
 * run (null and "" both mean absent); a flag is an i32, non-zero meaning yes;
 * a list is an array of text pointers with a separate count; a callback is
 * null when the host lacks the feature. Fixed character arrays are always
 * NUL-terminated by their writers and filled with truncation.
 *
 * The field order and the sizes are a contract between start-up, the setup
 * host and the launcher; the layout checks at the end pin them. */
#ifndef PSX_LAUNCHER_NG_CAPI_H
#define PSX_LAUNCHER_NG_CAPI_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define VESKAR_LAUNCHER_MAX_SEATS 8
#define VESKAR_LAUNCHER_BIND_SLOTS 24
#define VESKAR_LAUNCHER_MAX_SHORTCUTS 8
#define VESKAR_LAUNCHER_MAX_TPAKS 4
#define VESKAR_LAUNCHER_MAX_DISCS 8
#define VESKAR_LAUNCHER_PATH_SIZE 512
/* Size of the result-path and message buffers handed to the job callbacks. */
#define VESKAR_LAUNCHER_JOB_RESULT_SIZE 512
#define VESKAR_LAUNCHER_JOB_MESSAGE_SIZE 256
/* Slots of the netplay table after its user pointer. */
#define VESKAR_LAUNCHER_NETPLAY_SLOTS 71

/* Filled by the host's BIOS check; the caller zeroes it first. */
typedef struct VeskarLauncherCBiosVerify {
    i32 ok;            /* the image can be used as is */
    i32 warn;          /* usable, but not the validated dump */
    char message[160];
    i32 needs_rebuild; /* a valid retail BIOS this build was not generated for */
} VeskarLauncherCBiosVerify;

/* Filled by the host's disc check; the caller zeroes it first. */
typedef struct VeskarLauncherCDiscVerify {
    char serial[16];
    char region[8];
    i32 recognised;
    i32 verdict; /* 0 unknown, 1 accepted, 2 accepted with a warning, 3 rejected */
    i32 reserved;
    i32 netplay_ok;
    char title[65];
    char message[160];
} VeskarLauncherCDiscVerify;

#define VESKAR_LAUNCHER_CARD_BLOCKS 15

/* Filled by the host's memory-card inspection. */
typedef struct VeskarLauncherCMemcard {
    i32 valid; /* a formatted 128 KiB card */
    i32 used_blocks;
    u8 block_used[VESKAR_LAUNCHER_CARD_BLOCKS];
} VeskarLauncherCMemcard;

/* A cartridge in a transfer pak, as the host describes it. */
typedef struct VeskarLauncherCTpakInfo {
    i32 host_word0;
    char title[96];
    char trainer_name[32];
    char trainer_id[12];
    i32 host_word1;
    i32 cart_variant; /* 1..4 red, blue, yellow, green; else the empty picture */
} VeskarLauncherCTpakInfo;

/* One disc of a multi-disc set. */
typedef struct VeskarLauncherCDiscRosterEntry {
    i32 number;               /* 0 or less: slot index + 1 */
    const char* label;        /* null: "Disc %d" */
    const char* default_path; /* the path expected when the user gave none */
} VeskarLauncherCDiscRosterEntry;

/* The host's netplay table: a user pointer passed first to every call, then
 * function slots numbered from 1 (slot n is fn[n - 1]); a null slot is
 * skipped. The launcher model calls slots 1 and 7 (texts), 16, 32 and 39
 * (integers), each with only the user pointer. */
typedef void (*VeskarLauncherCNetplayFn)(void);
typedef struct VeskarLauncherCNetplayCallbacks {
    void* user;
    VeskarLauncherCNetplayFn fn[VESKAR_LAUNCHER_NETPLAY_SLOTS];
} VeskarLauncherCNetplayCallbacks;

/* The mods' table (defined by the mod runtime); the launcher only passes the
 * pointer on. */
struct VeskarLauncherCModProvider;

/* Progress of a job: context, a text (may be null) and a fraction 0..1 (a
 * negative fraction leaves the fraction unknown). */
typedef void (*VeskarLauncherCProgressFn)(void* ctx, const char* text, float fraction);

/* A job callback (generate, rebuild, the FMV optimisations): source image,
 * result-path buffer and size, message buffer and size, progress function and
 * its context. Runs on the job thread; non-zero on success, with a result
 * path written, else a message may be left. */
typedef int (*VeskarLauncherCJobFn)(const char* source, char* result, size_t result_size, char* message,
                                    size_t message_size, VeskarLauncherCProgressFn progress, void* ctx);

typedef int (*VeskarLauncherCDiscVerifyFn)(const char* path, VeskarLauncherCDiscVerify* out);
typedef int (*VeskarLauncherCMemcardInspectFn)(const char* path, VeskarLauncherCMemcard* out);
typedef int (*VeskarLauncherCBiosVerifyFn)(const char* path, VeskarLauncherCBiosVerify* out);
typedef int (*VeskarLauncherCTpakDescribeFn)(const char* rom, const char* save, VeskarLauncherCTpakInfo* out);
typedef int (*VeskarLauncherCPrepareDiscFn)(const char* source, char* result, size_t result_size, char* message,
                                            size_t message_size);
typedef int (*VeskarLauncherCPersistSetupFn)(void* user, const char* media_path, const char* bios_path);
typedef int (*VeskarLauncherCPersistDiscsFn)(void* user, const char* const* paths, i32 count,
                                             const char* bios_path);
typedef int (*VeskarLauncherCToolchainReadyFn)(void);
/* mode 0 install from zip_path, 1 download, 2 update. */
typedef int (*VeskarLauncherCEnsureToolchainFn)(i32 mode, const char* zip_path, char* message, size_t message_size,
                                                VeskarLauncherCProgressFn progress, void* ctx);
typedef int (*VeskarLauncherCToolchainUpdateFn)(char* version, size_t version_size, char* detail,
                                                size_t detail_size);
typedef const char* (*VeskarLauncherCToolchainNoteFn)(void);

/* The setup record. */
typedef struct VeskarLauncherCConfig {
    const char* title;
    const char* region;
    u32 expected_crc32;
    i32 has_expected_crc32;
    const u8 (*sha256_list)[32];
    u64 sha256_count;
    const char* const* sha1_list;
    u64 sha1_count;
    i32 offer_widescreen;
    i32 max_players;
    i32 offer_msu1;
    const char* msu1_note;
    const char* msu1_patch_path;
    const char* save_path;
    const char* system_name;
    const char* system_id;
    const char* hotkey_config_path;
    const char* keybinds_path;
    i32 offer_pad_mode;
    i32 analog_allowed;
    i32 fixed_pad_mode;
    i32 hide_controller_panel;
    u32 aspect_mask;
    i32 offer_window_size;
    i32 offer_renderer;
    i32 offer_supersampling;
    i32 offer_antialiasing;
    i32 offer_texture_filter;
    i32 offer_screen_model;
    i32 offer_frame_interp;
    i32 offer_hq_spu;
    i32 offer_skip_fmv;
    i32 reserved0[2];
    i32 bios_selectable;
    i32 shared_deadzone;
    const char* media_noun;
    const char* const* language_names;
    i32 language_count;
    VeskarLauncherCDiscVerifyFn disc_verify;
    VeskarLauncherCMemcardInspectFn memcard_inspect;
    const char* boxart_path;
    const char* const* view_mode_labels;
    i32 view_mode_label_count;
    i32 reserved1;
    const char* const* audio_device_names;
    i32 audio_device_count;
    const char* const* renderer_labels;
    i32 renderer_label_count;
    i32 tpak_slots;
    VeskarLauncherCTpakDescribeFn tpak_describe;
    i32 hide_binding_panel;
    i32 offer_mouse;
    i32 offer_integer_scale;
    i32 offer_hd_pack;
    const char* password_text_path;
    const char* password_title;
    const char* password_save_path;
    const char* password_label;
    i32 password_save_size;
    i32 password_offset;
    i32 offer_zapper;
    i32 offer_solar;
    i32 offer_adaptive_view;
    i32 netplay_enabled;
    const VeskarLauncherCNetplayCallbacks* netplay;
    i32 netplay_start_in_lobby;
    const char* netplay_lobby_name;
    i32 setup_required;
    VeskarLauncherCBiosVerifyFn bios_verify;
    VeskarLauncherCPrepareDiscFn prepare_disc;
    const char* setup_action_label;
    const char* setup_action_help;
    const void* reserved2;
    VeskarLauncherCPersistSetupFn persist_setup;
    void* setup_user;
    const struct VeskarLauncherCModProvider* mod_provider;
    i32 offer_gyro;
    i32 offer_scaling_filter;
    i32 offer_affine_filter;
    const char* const* display_layout_names;
    i32 display_layout_count;
    i32 setup_uses_selected_disc;
    const char* generate_step_title;
    const char* generating_text;
    const char* sources_ready_text;
    VeskarLauncherCJobFn prepare_generate;
    VeskarLauncherCJobFn rebuild;
    i32 chain_rebuild;
    i32 relaunch_after_build;
    const char* building_text;
    const char* build_complete_text;
    VeskarLauncherCJobFn pgo_optimize;
    const char* pgo_progress_text;
    const char* pgo_complete_text;
    VeskarLauncherCJobFn fmv_timing_optimize;
    const char* fmv_timing_progress_text;
    const char* fmv_timing_complete_text;
    i32 generation_required;
    i32 offer_toolchain_step;
    VeskarLauncherCToolchainReadyFn toolchain_ready;
    VeskarLauncherCEnsureToolchainFn ensure_toolchain;
    i32 offer_perspective;
    i32 offer_rewind;
    i32 offer_vsync;
    i32 codegen_host;
    VeskarLauncherCToolchainUpdateFn toolchain_update_available;
    VeskarLauncherCToolchainNoteFn toolchain_repair_note;
    const void* reserved3[2];
    const struct VeskarLauncherCSettings* defaults;
    i32 offer_assist_tools;
    const char* assist_tools_text;
    const char* credits_text;
    i32 offer_shortcuts;
    const char* const* shortcut_labels;
    i32 shortcut_count;
    i32 offer_identity;
    const char* identity_note;
    i32 offer_shaders;
    i32 offer_fmv_filter;
    const i32* default_shortcut_keys; /* 8 keyboard codes */
    const i32* default_shortcut_pads; /* 8 gamepad codes */
    i32 fast_forward_min;
    i32 fast_forward_max;
    i32 offer_rom_patch;
    const char* rom_patch_note;
    const char* patch_cache_dir;
    const char* patched_sha1;
    const VeskarLauncherCDiscRosterEntry* disc_roster;
    i32 disc_count;
    const char* icon_path;
    VeskarLauncherCPersistDiscsFn persist_discs;
    i32 offer_virtual_stylus;
} VeskarLauncherCConfig;

/* What the Netplay page writes when a session starts; start-up reads it after
 * Play. The launcher clears it at initialisation. */
typedef struct VeskarLauncherCNetplayLaunch {
    i32 requested;
    i32 slot;
    i32 input_player;
    char bind[64];
    char peer[64];
    i32 session_id;
    i32 delay;
    i32 prediction;
    i32 page_word; /* the Netplay page's own; start-up does not read it */
    i32 players;   /* 0 or less: 2 */
    i32 input_mask;
    i32 session_flag;
    i32 force_turn;
    i32 rollback; /* non-zero rollback, zero delay-based */
} VeskarLauncherCNetplayLaunch;

/* The settings block. Gamepad codes in pad_binds and shortcut_pads: 0 none,
 * button index + 1, 100 + 2 * axis (+ 1 for the positive direction), 1000 +
 * button mask for a chord. Keyboard codes are SDL scancodes, 513..517 the
 * mouse buttons 1..5. */
typedef struct VeskarLauncherCSettings {
    i32 video_mode;
    i32 scale;
    i32 fullscreen; /* 0 off, 1 borderless, 2 exclusive */
    i32 reserved0;
    i32 linear_filter;
    i32 widescreen;
    i32 reserved1; /* start-up: a copy of widescreen */
    i32 reserved2; /* start-up: 1 */
    i32 audio_rate;
    i32 volume;
    i32 seat_source[VESKAR_LAUNCHER_MAX_SEATS];   /* 0 none, 1 keyboard, 2 gamepad */
    i32 seat_deadzone[VESKAR_LAUNCHER_MAX_SEATS]; /* percent */
    i32 skip_launcher;
    i32 msu1_enabled;
    char msu1_dir[512];
    i32 pad_mode[VESKAR_LAUNCHER_MAX_SEATS]; /* 1 analog, 2 digital, 0 unset */
    i32 aspect;
    i32 window_width;
    i32 renderer;
    i32 supersampling;
    i32 antialiasing;
    i32 texture_filter;
    i32 screen_kind;
    i32 frame_interp;
    i32 interp_fps;
    i32 hq_spu;
    i32 skip_fmv;
    i32 turbo_loads;
    i32 language;
    char bios_path[512];
    char memcard_path[2][512];
    i32 memcard_enabled[2];
    char audio_device[128];
    char tpak_rom[VESKAR_LAUNCHER_MAX_TPAKS][512];
    char tpak_save[VESKAR_LAUNCHER_MAX_TPAKS][512];
    i32 tpak_enabled[VESKAR_LAUNCHER_MAX_TPAKS];
    i32 keyboard_mouse;
    float mouse_sensitivity;
    i32 mouse_invert_x;
    i32 mouse_invert_y;
    i32 mouse_bind[3];
    i32 integer_scale;
    i32 hd_pack;
    char hd_pack_dir[512];
    i32 ws_cells;
    i32 adaptive_view;
    char netplay_name[64];
    VeskarLauncherCNetplayLaunch netplay;
    i32 reserved3;
    char seat_guid[VESKAR_LAUNCHER_MAX_SEATS][40];
    float gyro_sensitivity;
    i32 sharp_fractional;
    i32 affine_filter;
    char solar_zip[16];
    char solar_country[8];
    i32 solar_source;
    i32 solar_manual_step;
    i32 solar_full_sun;
    i32 display_layout;
    i32 geometry_correction;
    i32 perspective_texturing;
    i32 multitap;
    i32 multitap_analog;
    i32 assist_enabled;
    i32 key_binds[VESKAR_LAUNCHER_MAX_SEATS][VESKAR_LAUNCHER_BIND_SLOTS];
    i32 pad_binds[VESKAR_LAUNCHER_MAX_SEATS][VESKAR_LAUNCHER_BIND_SLOTS];
    i32 fast_forward_speed;
    i32 shortcut_keys[VESKAR_LAUNCHER_MAX_SHORTCUTS];
    i32 shortcut_pads[VESKAR_LAUNCHER_MAX_SHORTCUTS];
    i32 rewind_depth;
    i32 rewind_interval;
    char player_name[64];
    char shader_path[512];
    i32 fmv_filter;
    i32 vsync; /* 1 on, 2 off, 3 adaptive */
    i32 rom_patch_enabled;
    char rom_patch_path[512];
    char patched_source[512];
    char patched_sha1[41];
    char patched_crc32[9];
    i32 rewind_enabled;
    i32 selected_disc_number;
    i32 virtual_stylus;
} VeskarLauncherCSettings;

/* Layout checks: the records cross between separately written modules. */
#ifdef __cplusplus
#define VESKAR_LAYOUT_CHECK(cond, what) static_assert(cond, what)
#else
#define VESKAR_LAYOUT_CHECK(cond, what) _Static_assert(cond, what)
#endif

VESKAR_LAYOUT_CHECK(sizeof(VeskarLauncherCBiosVerify) == 172, "BIOS verify record");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCBiosVerify, needs_rebuild) == 168, "BIOS verify record");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCDiscVerify, recognised) == 24, "disc verify record");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCDiscVerify, netplay_ok) == 36, "disc verify record");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCDiscVerify, title) == 40, "disc verify record");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCDiscVerify, message) == 105, "disc verify record");
VESKAR_LAYOUT_CHECK(sizeof(VeskarLauncherCDiscVerify) == 268, "disc verify record");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCMemcard, block_used) == 8, "memory-card record");
VESKAR_LAYOUT_CHECK(sizeof(VeskarLauncherCMemcard) == 24, "memory-card record");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCTpakInfo, title) == 4, "transfer-pak record");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCTpakInfo, cart_variant) == 148, "transfer-pak record");
VESKAR_LAYOUT_CHECK(sizeof(VeskarLauncherCTpakInfo) == 152, "transfer-pak record");
VESKAR_LAYOUT_CHECK(sizeof(VeskarLauncherCDiscRosterEntry) == 24, "disc roster entry");
VESKAR_LAYOUT_CHECK(sizeof(VeskarLauncherCNetplayLaunch) == 176, "netplay hand-off");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCNetplayLaunch, session_id) == 140, "netplay hand-off");

VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, audio_rate) == 32, "settings block");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, seat_source) == 40, "settings block");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, skip_launcher) == 104, "settings block");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, pad_mode) == 624, "settings block");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, bios_path) == 708, "settings block");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, memcard_path) == 1220, "settings block");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, memcard_enabled) == 2244, "settings block");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, keyboard_mouse) == 6492, "settings block");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, netplay_name) == 7048, "settings block");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, netplay) == 7112, "settings block");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, seat_guid) == 7292, "settings block");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, key_binds) == 7684, "settings block");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, shortcut_pads) == 9256, "settings block");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, player_name) == 9296, "settings block");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, patched_sha1) == 10908, "settings block");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCSettings, rewind_enabled) == 10960, "settings block");
VESKAR_LAYOUT_CHECK(sizeof(VeskarLauncherCSettings) == 10972, "settings block");

VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCConfig, sha256_list) == 24, "setup record");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCConfig, offer_pad_mode) == 128, "setup record");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCConfig, media_noun) == 200, "setup record");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCConfig, netplay) == 376, "setup record");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCConfig, mod_provider) == 464, "setup record");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCConfig, codegen_host) == 652, "setup record");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCConfig, defaults) == 688, "setup record");
VESKAR_LAYOUT_CHECK(offsetof(VeskarLauncherCConfig, disc_roster) == 816, "setup record");
VESKAR_LAYOUT_CHECK(sizeof(VeskarLauncherCConfig) == 856, "setup record");

PSX_EXTERN_C_END

#endif
