/* The launcher's whole state in one flat record, the console profiles it is
 * built for, and the operations the screens call on it.
 *
 * launcher_model_init builds the model once per launcher run from the host's
 * settings block and setup record; the screens draw from it every frame and
 * change it only through the launcher_model_ operations below, which report
 * no errors: out-of-range arguments, absent offers or a running job make them
 * do nothing, and what the user must see goes into the status and error
 * texts. launcher_model_commit hands the edited settings back at Play. Every
 * text is a fixed NUL-terminated array filled with truncation; label
 * functions return constant texts or a small static buffer of their own,
 * valid until their next call. */
#ifndef PSX_LAUNCHER_MODEL_H
#define PSX_LAUNCHER_MODEL_H

#include "launcher/launcher_ng_capi.h"

PSX_EXTERN_C_BEGIN

/* Views of the launcher. */
enum {
    LAUNCHER_VIEW_DASHBOARD = 0,
    LAUNCHER_VIEW_SETTINGS = 1,
    LAUNCHER_VIEW_CONTROLLER = 2,
    LAUNCHER_VIEW_NETPLAY = 3,
    LAUNCHER_VIEW_MODS = 4,
    LAUNCHER_VIEW_ASSIST_TOOLS = 5,
    LAUNCHER_VIEW_CREDITS = 6
};

/* The model's exit codes. */
enum { LAUNCHER_EXIT_NONE = 0, LAUNCHER_EXIT_PLAY = 1, LAUNCHER_EXIT_QUIT = 2, LAUNCHER_EXIT_RELAUNCH = 3 };

/* Background job kinds. */
enum {
    LAUNCHER_JOB_PREPARE = 0,
    LAUNCHER_JOB_REBUILD = 1,
    LAUNCHER_JOB_TOOLCHAIN = 2,
    LAUNCHER_JOB_PGO = 3,
    LAUNCHER_JOB_FMV_TIMING = 4
};

#define LAUNCHER_HOTKEYS 16
/* The hotkey rows of rewind and the save-state menu. */
#define LAUNCHER_HOTKEY_REWIND 14
#define LAUNCHER_HOTKEY_SAVE_STATE_MENU 15
#define LAUNCHER_CAMERA_ACTIONS 12
#define LAUNCHER_LABEL_SIZE 32

/* One pad button of a console profile, in slot order. */
typedef struct LauncherPadButton {
    const char* name;
    i32 button;
} LauncherPadButton;

/* One row of a profile's pad-mode table (24 bytes). */
typedef struct LauncherPadMode {
    i32 mode;
    const char* label;
    i32 reserved;
    i32 button_count;
} LauncherPadMode;
VESKAR_LAYOUT_CHECK(sizeof(LauncherPadMode) == 24, "pad-mode row");

/* One constant record per console family. */
typedef struct LauncherSystemProfile {
    const char* id;
    const char* name;
    const char* id2;
    const char* media_noun;
    const LauncherPadButton* pad_buttons;
    i32 pad_button_count;
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    i32 max_players;
    i32 pad_column_flag;
    i32 binding_columns; /* 2: every button has a primary and an alternate binding */
    const LauncherPadMode* pad_modes;
    i32 pad_mode_count;
    i32 input_header;
    i32 save_kind; /* 0 none, 1 a battery save named by the setup record, 2 memory cards */
    i32 save_columns;
    void (*save_callback)(void);
    i32 features[16]; /* per-feature switches that only the screens read */
    i32 wide_cells;
    i32 feature_extra;
    i32 disc_media; /* 1 for disc-based consoles */
    void (*disc_verifier)(void);
    i32 hotkey_mask; /* bit n shows hotkey n */
    const char* const* dashboard_panels;  /* null-terminated */
    const char* const* settings_panels;   /* null-terminated */
    const char* const* controller_panels; /* null-terminated */
    const char* const* screen_kind_names;
    i32 screen_kind_count;
    const char* const* file_patterns;
    i32 file_pattern_count;
    const char* file_description;
    const char* const* renderer_names;
    i32 renderer_name_count;
    const char* brand_image;
    const char* wordmark_image;
} LauncherSystemProfile;

extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileSnes;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfileNes;
extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfile_smsgg;
extern const LauncherSystemProfile kSystemProfile_vb;

/* Map-all order of the PlayStation profile's slots. */
extern const i32 kPsxGamepadBindOrder[24];

typedef struct LauncherModel {
    /* Host copy: the setup record with its values normalised (clamps applied;
     * the setup-host entries zero without codegen_host; the toolchain entries
     * zero without a toolchain step). Its texts and callbacks point into the
     * host's memory, which stays valid for the launcher run. */
    VeskarLauncherCConfig host;
    i32 has_host;
    char title[128];
    char region[64];
    char system_name[64];
    char media_noun[32];
    i32 max_players;       /* 1..8 */
    i32 netplay_available; /* netplay_enabled and a table */
    i32 default_shortcut_keys[VESKAR_LAUNCHER_MAX_SHORTCUTS];
    i32 default_shortcut_pads[VESKAR_LAUNCHER_MAX_SHORTCUTS];

    const LauncherSystemProfile* profile;

    /* The selected medium and its checks. */
    i32 has_media;
    char media_path[512];
    char media_display_name[128];
    char media_size_text[48]; /* "--" when the file is missing or empty */
    char media_sha1[41];
    i32 crc_matched, sha256_matched, sha1_matched;
    VeskarLauncherCDiscVerify disc_check;

    /* The prepared patched copy of the medium. */
    char patched_path[512];
    char patched_path_sha1[41];
    char patch_status[256];

    i32 msu1_offer_pending;
    i32 msu1_patch_skipped;

    /* Disc set of a multi-disc game. */
    i32 disc_count;    /* 0 without a roster */
    i32 disc_selected; /* -1 without a roster */
    char disc_user_path[VESKAR_LAUNCHER_MAX_DISCS][512];
    char disc_label[VESKAR_LAUNCHER_MAX_DISCS][32];

    VeskarLauncherCSettings settings;
    VeskarLauncherCSettings defaults;
    i32 has_defaults;

    /* Memory cards, slots 0 and 1. */
    u16 card_status[2]; /* bit n: save block n in use */
    i32 card_valid[2];
    i32 card_inspected[2];
    i32 card_new[2];
    /* Why the slot's last Browse or New was refused (the tile shows it);
     * empty once a card is chosen. */
    char card_message[2][640];

    VeskarLauncherCTpakInfo tpak_info[VESKAR_LAUNCHER_MAX_TPAKS];
    i32 tpak_valid[VESKAR_LAUNCHER_MAX_TPAKS];

    char password_text[128];
    i32 zapper_mouse, zapper_crosshair;

    /* Navigation and confirmations. */
    i32 view;
    i32 player_focus; /* 0..7 */
    i32 exit_code;
    i32 restore_defaults_open;
    i32 skip_confirm_open;
    i32 pgo_confirm_open;
    i32 fmv_timing_confirm_open;
    i32 bios_confirm_open;
    i32 bios_play_prompt_open;

    /* Setup wizard. */
    i32 wizard_open;
    i32 toolchain_done;
    i32 toolchain_ready;
    i32 toolchain_update_available;
    i32 toolchain_update_skipped;
    i32 toolchain_use_download;
    char toolchain_version[64];
    char toolchain_detail[64];
    char toolchain_zip_path[512];
    i32 generated_ok; /* a generate or prepare job succeeded in this run */
    char prepared_dir[512]; /* the last successful build's result (the executable to relaunch) */

    /* BIOS choice. */
    i32 bios_ok, bios_warn, bios_needs_rebuild;
    char bios_message[256];
    char bios_pending_path[512];
    char bios_revert_path[512];
    i32 bios_revert_armed;
    i32 wizard_resume_after_prompt; /* the wizard was left for a BIOS prompt */

    /* Background job as the screens see it. */
    i32 job_running;
    float job_pulse;    /* 0..1 */
    float job_progress; /* -1 when unknown */
    char job_title[128];
    char status_text[256];
    char error_text[256];
    char job_result_dir[512]; /* directory of the last successful job's result */

    /* Netplay page. */
    char np_player_name[64];
    char np_lobby_server[256];
    char np_lobby_title[96];
    char np_lobby_name[96];
    char np_local_port[16];
    char np_public_addr[64];
    char np_peer_addr[64];
    char np_peer_port[16];
    i32 np_seats_per_console;
    i32 np_lobby_size;
    i32 np_preference;
    i32 np_lobby_popup;
    /* The page has connected and asked for the lobby list since it was
     * entered (cleared by NETPLAY and by leaving the view). */
    i32 np_refreshed;
    /* Why the disc may not be used online, shown where the page's disc check
     * refuses; empty: the page's own wording. Nothing in this build fills
     * it. */
    char np_disc_message[160];

    /* Capture state of the binding editor. */
    i32 capture_active;
    i32 capture_slot;
    i32 capture_alternate;
    i32 capture_pad;      /* expects a gamepad input */
    i32 capture_mouse_ok; /* mouse buttons count as keys */
    i32 assist_capture;   /* the target is a shortcut */
    i32 map_all_active;
    i32 map_all_pad;
    i32 map_all_index;
    /* A pad capture waits for the seat's pad to return to rest before it
     * takes input (set when Map All moves on to a pad slot). */
    i32 capture_wait_release;
    i32 hotkey_capture;
    i32 hotkey_index; /* 0..15 */
    i32 camera_capture;
    i32 camera_index; /* 0..11 */

    /* Seats: gamepad instance id and display name. */
    u32 seat_pad_id[VESKAR_LAUNCHER_MAX_SEATS];
    char seat_pad_name[VESKAR_LAUNCHER_MAX_SEATS][64];

    /* Display rows kept by the bindings glue, per player and button slot. */
    char key_labels[VESKAR_LAUNCHER_MAX_SEATS][VESKAR_LAUNCHER_BIND_SLOTS][LAUNCHER_LABEL_SIZE];
    char alt_key_labels[VESKAR_LAUNCHER_MAX_SEATS][VESKAR_LAUNCHER_BIND_SLOTS][LAUNCHER_LABEL_SIZE];
    char pad_labels[VESKAR_LAUNCHER_MAX_SEATS][VESKAR_LAUNCHER_BIND_SLOTS][LAUNCHER_LABEL_SIZE];
    char hotkey_labels[LAUNCHER_HOTKEYS][LAUNCHER_LABEL_SIZE];
    char camera_labels[LAUNCHER_CAMERA_ACTIONS][LAUNCHER_LABEL_SIZE];

    /* Mods page: the host's provider (null hides the page's mod part), the
     * entries shown in its two detail panes, the tab (0 Features, 1
     * Installed packages), the search shared by both tabs and the status
     * line of the last mod operation (also written by PLAY's commit). */
    const struct VeskarLauncherCModProvider* mod_provider;
    i32 mod_selected_feature;
    i32 mod_selected_package;
    i32 mod_packages_tab;
    char mod_search[96];
    char mod_status[256];
} LauncherModel;

/* ---- Model record and initialisation ---- */
void launcher_model_init(LauncherModel* m, const VeskarLauncherCSettings* settings, const VeskarLauncherCConfig* cfg,
                         const char* initial_media);
void launcher_model_commit(const LauncherModel* m, VeskarLauncherCSettings* settings);
void launcher_model_set_view(LauncherModel* m, i32 view);
void launcher_model_open_config(LauncherModel* m, i32 player);
const char* launcher_view_name(i32 view);
const char* launcher_button_name(i32 index);
const char* launcher_hotkey_name(i32 index);
int lps_streq_ci(const char* a, const char* b);
/* The profile a system name selects (null without a match). */
const LauncherSystemProfile* launcher_profile_for_name(const char* system_name);
/* A gamepad's name when it has none of its own: "Controller %s" with the
 * whole GUID when it is shorter than 8 characters, "Controller …%s" with its
 * last 8 characters otherwise, "Controller" without a GUID. */
void launcher_fallback_pad_name(const char* guid, char* out, size_t out_size);
/* 1 when a pad display name counts as no name (null, empty or "Gamepad"). */
int launcher_pad_name_is_none(const char* name);

/* ---- Settings editing ---- */
void launcher_model_cycle_scale(LauncherModel* m);
const char* launcher_model_scale_label(const LauncherModel* m);
void launcher_model_cycle_window_size(LauncherModel* m);
const char* launcher_model_window_size_label(const LauncherModel* m);
void launcher_model_cycle_fullscreen(LauncherModel* m);
const char* launcher_model_fullscreen_label(const LauncherModel* m);
void launcher_model_toggle_fullscreen(LauncherModel* m);
void launcher_model_toggle_filter(LauncherModel* m);
void launcher_model_cycle_scaling_filter(LauncherModel* m);
const char* launcher_model_scaling_filter_label(const LauncherModel* m);
void launcher_model_toggle_affine_filter(LauncherModel* m);
void launcher_model_toggle_integer_scale(LauncherModel* m);
void launcher_model_toggle_widescreen(LauncherModel* m);
void launcher_model_toggle_adaptive_view(LauncherModel* m);
void launcher_model_cycle_view_mode(LauncherModel* m);
const char* launcher_model_view_mode_label(const LauncherModel* m);
void launcher_model_cycle_aspect(LauncherModel* m);
const char* launcher_model_aspect_label(const LauncherModel* m);
int launcher_model_aspect_offered(const LauncherModel* m, i32 ratio);
void launcher_model_cycle_display_layout(LauncherModel* m);
const char* launcher_model_display_layout_label(const LauncherModel* m);
void launcher_model_ws_cells_delta(LauncherModel* m, i32 delta);
const char* launcher_model_ws_cells_label(const LauncherModel* m);
void launcher_model_toggle_renderer(LauncherModel* m);
const char* launcher_model_renderer_label(const LauncherModel* m);
void launcher_model_cycle_supersampling(LauncherModel* m);
const char* launcher_model_supersampling_label(const LauncherModel* m);
void launcher_model_cycle_aa(LauncherModel* m);
const char* launcher_model_aa_label(const LauncherModel* m);
void launcher_model_toggle_texture_filter(LauncherModel* m);
const char* launcher_model_texture_filter_label(const LauncherModel* m);
void launcher_model_cycle_fmv_filter(LauncherModel* m);
const char* launcher_model_fmv_filter_label(const LauncherModel* m);
void launcher_model_set_shader_path(LauncherModel* m, const char* path);
void launcher_model_clear_shader_path(LauncherModel* m);
void launcher_model_toggle_geometry_correction(LauncherModel* m);
int launcher_model_geometry_correction_inert(const LauncherModel* m);
void launcher_model_toggle_perspective_texturing(LauncherModel* m);
void launcher_model_cycle_screen_kind(LauncherModel* m);
const char* launcher_model_screen_kind_label(const LauncherModel* m);
void launcher_model_toggle_frame_interp(LauncherModel* m);
void launcher_model_cycle_interp_fps(LauncherModel* m);
const char* launcher_model_interp_fps_label(const LauncherModel* m);
void launcher_model_cycle_vsync(LauncherModel* m);
const char* launcher_model_vsync_label(const LauncherModel* m);
void launcher_model_toggle_skip_fmv(LauncherModel* m);
void launcher_model_toggle_turbo_loads(LauncherModel* m);
void launcher_model_toggle_hdpack(LauncherModel* m);
void launcher_model_set_hdpack_dir(LauncherModel* m, const char* path);
void launcher_model_cycle_freq(LauncherModel* m);
const char* launcher_model_freq_label(const LauncherModel* m);
void launcher_model_volume_delta(LauncherModel* m, i32 delta);
void launcher_model_toggle_spu_hq(LauncherModel* m);
void launcher_model_cycle_language(LauncherModel* m);
const char* launcher_model_language_label(const LauncherModel* m);
void launcher_model_toggle_rewind_enabled(LauncherModel* m);
void launcher_model_cycle_rewind_depth(LauncherModel* m);
const char* launcher_model_rewind_depth_label(const LauncherModel* m);
void launcher_model_cycle_rewind_interval(LauncherModel* m);
const char* launcher_model_rewind_interval_label(const LauncherModel* m);
int launcher_model_can_restore_defaults(const LauncherModel* m);
void launcher_model_request_restore_defaults(LauncherModel* m);
void launcher_model_cancel_restore_defaults(LauncherModel* m);
void launcher_model_restore_defaults(LauncherModel* m);

/* ---- Player input settings and capture ---- */
void launcher_model_cycle_player_src(LauncherModel* m, i32 seat);
void launcher_model_set_source(LauncherModel* m, i32 seat, i32 source, u32 instance_id, const char* name,
                               const char* guid);
void launcher_model_set_pad_mode(LauncherModel* m, i32 player, i32 mode);
i32 launcher_model_active_button_count(const LauncherModel* m, i32 player);
void launcher_model_deadzone_delta(LauncherModel* m, i32 seat, i32 delta);
void launcher_model_cycle_deadzone_pct(LauncherModel* m);
const char* launcher_model_deadzone_pct_label(const LauncherModel* m);
void launcher_model_set_mouse_source(LauncherModel* m, i32 on);
void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel* m);
void launcher_model_toggle_mouse_invert_y(LauncherModel* m);
void launcher_model_set_mouse_bind(LauncherModel* m, i32 mouse_button, i32 pad_button);
void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value);
void launcher_model_request_skip_toggle(LauncherModel* m);
void launcher_model_skip_confirm(LauncherModel* m);
void launcher_model_skip_cancel(LauncherModel* m);
const char* launcher_model_player_src_label(const LauncherModel* m, i32 seat);
void launcher_model_begin_capture(LauncherModel* m, i32 slot);
int launcher_model_begin_capture_slot(LauncherModel* m, i32 slot, i32 which);
void launcher_model_begin_pad_capture(LauncherModel* m, i32 slot);
void launcher_model_begin_map_all(LauncherModel* m);
void launcher_model_map_all_advance(LauncherModel* m);
void launcher_model_begin_assist_capture(LauncherModel* m, i32 index, i32 pad);
/* The hotkey row that host shortcut index is bound to from the keyboard:
 * the PlayStation profile's two shortcuts are the hotkeys Rewind and
 * SaveStateMenu of config.ini's KeyMap, which the session reads. -1 where
 * the shortcut keeps a key code of its own in the settings copy. */
i32 launcher_model_shortcut_hotkey(const LauncherModel* m, i32 index);
void launcher_model_set_captured_key(LauncherModel* m, i32 code);
void launcher_model_set_captured_pad(LauncherModel* m, i32 code);
void launcher_model_reset_player_bindings(LauncherModel* m, i32 seat);
void launcher_model_reset_assist_bindings(LauncherModel* m);
void launcher_model_cancel_capture(LauncherModel* m);
void launcher_model_begin_hk_capture(LauncherModel* m, i32 index);
void launcher_model_cancel_hk_capture(LauncherModel* m);
void launcher_model_begin_camera_capture(LauncherModel* m, i32 index);
void launcher_model_cancel_camera_capture(LauncherModel* m);

/* ---- Setup wizard: media, BIOS and launch gates ---- */
int launcher_model_set_rom(LauncherModel* m, const char* path);
const char* launcher_model_rom_path(const LauncherModel* m);
const char* launcher_model_effective_rom_path(const LauncherModel* m);
int launcher_model_rom_verified(const LauncherModel* m);
i32 launcher_model_disc_count(const LauncherModel* m);
i32 launcher_model_disc_selected(const LauncherModel* m);
i32 launcher_model_disc_number(const LauncherModel* m, i32 i);
const char* launcher_model_disc_label(LauncherModel* m, i32 i);
const char* launcher_model_disc_path(const LauncherModel* m, i32 i);
const char* launcher_model_disc_suggested_name(const LauncherModel* m, i32 i);
int launcher_model_disc_ready(const LauncherModel* m, i32 i);
i32 launcher_model_discs_ready_count(const LauncherModel* m);
void launcher_model_select_disc(LauncherModel* m, i32 i);
void launcher_model_set_disc_path(LauncherModel* m, i32 i, const char* path);
i32 launcher_model_autofill_sibling_discs(LauncherModel* m);
void launcher_model_set_bios_path(LauncherModel* m, const char* path);
void launcher_model_refresh_bios_status(LauncherModel* m);
void launcher_model_request_bios_path(LauncherModel* m, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* m);
void launcher_model_bios_confirm_cancel(LauncherModel* m);
int launcher_model_bios_blocks_play(const LauncherModel* m);
void launcher_model_bios_play_prompt(LauncherModel* m);
void launcher_model_bios_play_use_openbios(LauncherModel* m);
void launcher_model_bios_play_generate(LauncherModel* m);
void launcher_model_bios_play_cancel(LauncherModel* m);
int launcher_model_setup_media_confirm_only(const LauncherModel* m);
int launcher_model_setup_needs_bios_regen(const LauncherModel* m);
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m);
int launcher_model_can_start_bios_regen(const LauncherModel* m);
void launcher_model_setup_start_bios_regen(LauncherModel* m);
int launcher_model_can_finish_setup(const LauncherModel* m);
void launcher_model_finish_setup(LauncherModel* m);
int launcher_model_can_launch(const LauncherModel* m);
/* The host offers the first-run setup wizard (it has a codegen host): the
 * wizard can show and a disabled PLAY opens it. */
int launcher_model_offers_setup_wizard(const LauncherModel* m);
int launcher_model_netplay_disc_ok(const LauncherModel* m);
/* Writes or removes rom.cfg, disc.cfg and bios.cfg and tells the host;
 * returns the host callback's result (0 without one). A sidecar that cannot
 * be written is named in the error text. */
int lm_persist_setup_sidecars(LauncherModel* m);

/* ---- Background jobs ---- */
void launcher_model_start_prepare_disc(LauncherModel* m, const char* path);
void launcher_model_start_rebuild(LauncherModel* m);
void launcher_model_request_pgo_optimize(LauncherModel* m);
void launcher_model_pgo_confirm_cancel(LauncherModel* m);
void launcher_model_pgo_confirm_accept(LauncherModel* m);
void launcher_model_request_fmv_timing_optimize(LauncherModel* m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m);
int launcher_model_can_advance_toolchain(const LauncherModel* m);
void launcher_model_skip_toolchain_update(LauncherModel* m);
void launcher_model_start_ensure_toolchain(LauncherModel* m);
void launcher_model_poll_prepare_disc(LauncherModel* m);
/* Ends the launcher's side of a job; the launcher entry calls it before the
 * model goes away. A running job's child programs are stopped (SIGTERM, then
 * SIGKILL) and its thread joined once that has ended the job, which takes
 * moments; a job that does not end within about two seconds is left to
 * finish detached (it never touches the model). A finished job's outcome is
 * dropped. */
void launcher_jobs_shutdown(void);

/* ---- Per-console media extras ---- */
void launcher_model_set_memcard_path(LauncherModel* m, i32 slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* m, i32 slot);
/* Formats a new card at path. A file already there is never replaced: the
 * error text says so and the slot keeps its card. */
void launcher_model_new_memcard(LauncherModel* m, i32 slot, const char* path);
void lm_inspect_memcard(LauncherModel* m, i32 slot);
int launcher_model_multitap_available(const LauncherModel* m);
int launcher_model_multitap_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap(LauncherModel* m);
i32 launcher_model_visible_player_count(const LauncherModel* m);
int launcher_model_multitap_analog_available(const LauncherModel* m);
int launcher_model_multitap_analog_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap_analog(LauncherModel* m);
int launcher_model_virtual_stylus_available(const LauncherModel* m);
int launcher_model_virtual_stylus_enabled(const LauncherModel* m);
void launcher_model_toggle_virtual_stylus(LauncherModel* m);
void launcher_model_set_tpak_rom(LauncherModel* m, i32 i, const char* path);
void launcher_model_set_tpak_save(LauncherModel* m, i32 i, const char* path);
void launcher_model_clear_tpak(LauncherModel* m, i32 i);
int launcher_model_tpak_enabled(const LauncherModel* m, i32 i);
void launcher_model_toggle_tpak(LauncherModel* m, i32 i);
void launcher_model_set_audio_device(LauncherModel* m, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* m);
void launcher_model_import_sram(LauncherModel* m, const char* path);
void launcher_model_clear_sram(LauncherModel* m);
void launcher_model_toggle_msu1(LauncherModel* m);
void launcher_model_set_msu1_dir(LauncherModel* m, const char* path);
void launcher_model_apply_msu1_patch(LauncherModel* m);
void launcher_model_skip_msu1_patch(LauncherModel* m);
void launcher_model_set_solar_zip(LauncherModel* m, const char* text);
void launcher_model_set_solar_country(LauncherModel* m, const char* text);
void launcher_model_set_solar_source(LauncherModel* m, i32 v);
void launcher_model_set_solar_manual_step(LauncherModel* m, i32 v);
void launcher_model_set_solar_full_sun(LauncherModel* m, i32 v);
void launcher_model_password_reload(LauncherModel* m);
void launcher_model_password_commit(LauncherModel* m, const char* text);
void launcher_model_toggle_zapper_mouse(LauncherModel* m);
void launcher_model_toggle_zapper_crosshair(LauncherModel* m);
void launcher_model_set_rom_patch(LauncherModel* m, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* m);
void launcher_model_toggle_rom_patch(LauncherModel* m);
int launcher_model_prepare_rom_patch(LauncherModel* m);

PSX_EXTERN_C_END

#endif
