/* The in-game settings menu: a host describes its settings as items grouped
 * into sections, reads and writes their values through callbacks, feeds
 * abstract input actions and draws the menu each frame with one of two
 * renderers (software ARGB8888 or Dear ImGui). No global state: several
 * menus may exist at once; each is used from one thread. */
#ifndef PSX_LAUNCHER_RUNTIME_UI_H
#define PSX_LAUNCHER_RUNTIME_UI_H

#include <stddef.h>

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

enum {
    VESKAR_RUNTIME_UI_TOGGLE = 0,
    VESKAR_RUNTIME_UI_RANGE = 1,
    VESKAR_RUNTIME_UI_CHOICE = 2,
    VESKAR_RUNTIME_UI_ACTION = 3,
    VESKAR_RUNTIME_UI_TEXT = 4
};
enum {
    VESKAR_RUNTIME_UI_INPUT_MENU = 0,
    VESKAR_RUNTIME_UI_INPUT_BACK = 1,
    VESKAR_RUNTIME_UI_INPUT_UP = 2,
    VESKAR_RUNTIME_UI_INPUT_DOWN = 3,
    VESKAR_RUNTIME_UI_INPUT_LEFT = 4,
    VESKAR_RUNTIME_UI_INPUT_RIGHT = 5,
    VESKAR_RUNTIME_UI_INPUT_ACCEPT = 6
};
#define VESKAR_RUNTIME_UI_FLAG_TOUCH 1u
#define VESKAR_RUNTIME_UI_TOAST_FRAMES 90

typedef struct VeskarRuntimeUiItem {
    const char* key;
    const char* section; /* null or empty: "Settings" */
    const char* label;
    const char* description;
    i32 kind;
    i32 min;
    i32 max;
    i32 step; /* below 2: 1 */
    const char* const* choice_labels;
    size_t choice_count; /* 0: max - min + 1 */
    const i32* choice_values; /* null: min + index */
} VeskarRuntimeUiItem;

typedef struct VeskarRuntimeUiConfig {
    const char* title;
    const char* subtitle;
    VeskarRuntimeUiItem* items;
    size_t item_count;
    void* user;
    int (*get_value)(void* user, const VeskarRuntimeUiItem* item, i32* out);
    int (*set_value)(void* user, const VeskarRuntimeUiItem* item, i32 value, i32 old_value);
    int (*activate)(void* user, const VeskarRuntimeUiItem* item);
    int (*item_enabled)(void* user, const VeskarRuntimeUiItem* item);
    void (*changed)(void* user);
    void (*open_changed)(void* user, int open);
    int (*get_text)(void* user, const VeskarRuntimeUiItem* item, char* buffer, size_t size);
    int (*commit_text)(void* user, const VeskarRuntimeUiItem* item, const char* text);
    const char* system_id;
    const char* select_label;
    const char* back_label;
    u32 flags;
} VeskarRuntimeUiConfig;

typedef struct VeskarRuntimeUiStandardConfig {
    VeskarRuntimeUiConfig config; /* items and item_count are ignored */
    u64 item_mask;
    u32 view_mode_options; /* bit 1: "16:9 fixed", bit 2: "Adaptive" */
    const char* native_label;
    const char* fixed_label;
    const char* adaptive_label;
    i32 window_scale_max;     /* 0 or less: 8 */
    i32 resolution_scale_max; /* 0 or less: 8 */
    const VeskarRuntimeUiItem* extra_items;
    size_t extra_item_count;
} VeskarRuntimeUiStandardConfig;

typedef struct VeskarRuntimeUi {
    VeskarRuntimeUiConfig config;
    const char** sections;
    size_t section_count;
    size_t current_section;
    size_t current_item;
    i32 open;
    i32 in_section;
    i32 toast_frames;
    char toast_text[52];
    VeskarRuntimeUiItem* owned_items;
    const char** owned_choice_labels;
    i32* owned_choice_values;
    i32 text_editing;
    char text_buffer[128];
} VeskarRuntimeUi;

VeskarRuntimeUi* veskar_runtime_ui_create(const VeskarRuntimeUiConfig* config);
VeskarRuntimeUi* veskar_runtime_ui_create_standard(const VeskarRuntimeUiStandardConfig* config);
void veskar_runtime_ui_destroy(VeskarRuntimeUi* ui);
int veskar_runtime_ui_is_open(const VeskarRuntimeUi* ui);
void veskar_runtime_ui_open(VeskarRuntimeUi* ui);
void veskar_runtime_ui_close(VeskarRuntimeUi* ui);
int veskar_runtime_ui_handle_input(VeskarRuntimeUi* ui, int action, int pressed, int repeat);
void veskar_runtime_ui_enter_section(VeskarRuntimeUi* ui, size_t section);
void veskar_runtime_ui_leave_section(VeskarRuntimeUi* ui);
void veskar_runtime_ui_adjust_current(VeskarRuntimeUi* ui, int direction, int activate, int repeat);
size_t veskar_runtime_ui_section_item_count(const VeskarRuntimeUi* ui, size_t section);
const VeskarRuntimeUiItem* veskar_runtime_ui_section_item(const VeskarRuntimeUi* ui, size_t section, size_t index);
int veskar_runtime_ui_item_enabled(const VeskarRuntimeUi* ui, const VeskarRuntimeUiItem* item);
int veskar_runtime_ui_current_value(const VeskarRuntimeUi* ui, const VeskarRuntimeUiItem* item, i32* out);
/* The label a choice item shows for value; NULL when the value matches no
 * choice or the item has no labels. */
const char* veskar_runtime_ui_choice_label(const VeskarRuntimeUiItem* item, i32 value);
void veskar_runtime_ui_current_text(const VeskarRuntimeUi* ui, const VeskarRuntimeUiItem* item, char* buffer,
                                    size_t size);
int veskar_runtime_ui_commit_text(VeskarRuntimeUi* ui, const VeskarRuntimeUiItem* item, const char* text);
int veskar_runtime_ui_wants_text_input(const VeskarRuntimeUi* ui);
/* Shows a toast ("Saved", "Done") for the next 90 render calls. */
void veskar_runtime_ui_show_toast(VeskarRuntimeUi* ui, const char* text);

/* Renderers: the software one paints into a 0xAARRGGBB frame in place; the
 * Dear ImGui one draws inside the current frame. Both do nothing while the
 * menu is closed. */
void veskar_runtime_ui_render_argb8888(VeskarRuntimeUi* ui, u32* pixels, int width, int height, int stride);
void veskar_runtime_ui_render_imgui(VeskarRuntimeUi* ui);

PSX_EXTERN_C_END

#endif
