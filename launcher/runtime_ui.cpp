// The in-game settings menu's model: sections gathered from the items,
// input actions moving through sections and items, and the rules that turn
// left/right/accept into a new value of a toggle, choice or range, an
// action run or a text edit. The standard menu builds the usual Display,
// Graphics, Audio and System items from a bit mask.
#include "launcher/runtime_ui.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A menu is a single VeskarRuntimeUi block holding a copy of the caller's config, a list of
// section names and a cursor made of current_section, current_item and in_section. Creation
// derives the section names from the items, and input then moves the cursor or passes the item
// under it to the adjust step. Values are not kept here: each adjustment reads the present value
// through get_value, computes the next one and offers it to set_value, and only an accepted write
// gives a toast and a changed call. The standard constructor builds an item array from a table and
// hands it to the plain constructor, so both kinds of menu behave alike afterwards.
constexpr const char* kDefaultSection = "Settings";

const char* section_of(const VeskarRuntimeUiItem& item) {
    // A null or empty section name falls back to the default, so such items share one section with
    // items that name "Settings" themselves.
    return item.section && item.section[0] ? item.section : kDefaultSection;
}

bool valid_section(const VeskarRuntimeUi* ui, size_t s) { return s < ui->section_count; }

// Null when the section list or the section's item list does not reach the cursor, so callers must
// test the result before using it.
const VeskarRuntimeUiItem* current(const VeskarRuntimeUi* ui) {
    if (!valid_section(ui, ui->current_section)) return nullptr;
    return veskar_runtime_ui_section_item(ui, ui->current_section, ui->current_item);
}

// The flag is stored before the callback runs, so a host that queries the menu from open_changed
// sees the new state. Nothing here checks for a real change; callers do that, which keeps
// notifications from repeating.
void set_open(VeskarRuntimeUi* ui, bool open) {
    ui->open = open ? 1 : 0;
    if (ui->config.open_changed) ui->config.open_changed(ui->config.user, open ? 1 : 0);
}

// index moved by delta (-1 or +1) inside [0, count), wrapping; 0 for none.
size_t step_wrapping(size_t index, size_t count, int delta) {
    // An index that is out of range restarts at 0 instead of being stepped. With count 3, index 2
    // moved by +1 gives 0 and index 0 moved by -1 gives 2.
    if (count == 0 || index >= count) return 0;
    if (delta < 0) return index == 0 ? count - 1 : index - 1;
    return index + 1 == count ? 0 : index + 1;
}

// The same up/down action serves two levels: items while inside a section, otherwise the section
// list.
void move(VeskarRuntimeUi* ui, int delta) {
    if (ui->in_section) {
        const size_t n = valid_section(ui, ui->current_section)
                             ? veskar_runtime_ui_section_item_count(ui, ui->current_section)
                             : 0;
        ui->current_item = step_wrapping(ui->current_item, n, delta);
    } else {
        ui->current_section = step_wrapping(ui->current_section, ui->section_count, delta);
    }
}

// C++ remainders take the sign of the dividend, so stepping left from the first choice needs the
// extra addition: for a = -1 and c = 3, -1 % 3 is -1, then (-1 + 3) % 3 is 2. c must be positive.
long long positive_mod(long long a, long long c) { return ((a % c) + c) % c; }

// The value a toggle, choice or range moves to from v.
long long next_value(const VeskarRuntimeUiItem& it, i32 v, int d) {
    // A toggle ignores the direction, and any nonzero value counts as on and goes to 0.
    if (it.kind == VESKAR_RUNTIME_UI_TOGGLE) return v == 0 ? 1 : 0;
    if (it.kind == VESKAR_RUNTIME_UI_CHOICE) {
        // Without an explicit count the choices are the integers from min to max inclusive. The
        // sum is done in long long so that extreme i32 bounds cannot overflow.
        const long long c = it.choice_count ? (long long)it.choice_count : (long long)it.max - it.min + 1;
        if (c < 1) return v;
        if (it.choice_values) {
            // With a value list the step is taken over positions, not values, because the values
            // may have gaps. For {0, 2} and v = 2, p is 1 and a step right wraps to position 0. A
            // value not in the list is treated as if it stood at position 0.
            long long p = 0;
            for (long long i = 0; i < c; ++i)
                if (it.choice_values[i] == v) {
                    p = i;
                    break;
                }
            return it.choice_values[positive_mod(p + d, c)];
        }
        // Without a value list the offset from min is wrapped: min 0, three choices, v = 2 and d =
        // +1 give offset 3, which wraps to 0.
        return it.min + positive_mod((long long)v + d - it.min, c);
    }
    // Ranges clamp where choices wrap, and a step below 2 counts as 1. With bounds 0 to 100 and
    // step 5, 98 moved up becomes 103 and is cut to 100; moving up again returns 100 unchanged,
    // which the caller takes as nothing to write.
    const long long s = it.step >= 2 ? it.step : 1;
    long long n = d < 0 ? (long long)v - s : (long long)v + s;
    if (n < it.min) n = it.min;
    if (n > it.max) n = it.max;
    return n;
}

// Editing starts from the item's present text. If get_text is absent or reports failure the buffer
// is emptied, which discards anything a failed call wrote, and the last byte is forced to zero so
// that a callback filling the whole buffer still leaves a terminated string.
void begin_text_edit(VeskarRuntimeUi* ui, const VeskarRuntimeUiItem* it) {
    ui->text_buffer[0] = '\0';
    if (ui->config.get_text &&
        !ui->config.get_text(ui->config.user, it, ui->text_buffer, sizeof ui->text_buffer))
        ui->text_buffer[0] = '\0';
    ui->text_buffer[sizeof ui->text_buffer - 1] = '\0';
    ui->text_editing = 1;
}

// ---- Standard items ----

const char* const kFullscreen[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureFilter[] = {"Nearest", "Linear"};
const char* const kFmvFilter[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// One row per standard item; bit is the mask bit that selects it and must be unique, because the
// item array is sized by counting mask bits. Rows are emitted in table order, not bit order, which
// is why 0x10000 can sit between 0x40 and 0x80.
struct StandardRow {
    u64 bit;
    const char* key;
    const char* section;
    const char* label;
    const char* description;
    i32 kind;
    i32 min, max, step;
    const char* const* labels;
    size_t count;
};
// max -1 marks the ranges whose top comes from the config (window and
// resolution scale); the view mode's list is built per menu.
const StandardRow kStandard[] = {
    {0x1, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", 2, 0, 2, 0,
     kFullscreen, 3},
    {0x2, "display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", 1, 1, -1, 1,
     nullptr, 0},
    {0x4, "display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.", 2, 0, 2, 0,
     nullptr, 0},
    {0x8, "display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", 0, 0, 1, 1,
     nullptr, 0},
    {0x10, "graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.", 0,
     0, 1, 1, nullptr, 0},
    {0x20, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", 0, 0, 1, 1, nullptr,
     0},
    {0x40, "graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", 2, 0, 1, 0,
     kTextureFilter, 2},
    {0x10000, "graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.", 2, 0, 3,
     0, kFmvFilter, 4},
    {0x80, "graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.", 1, 1,
     -2, 1, nullptr, 0},
    {0x100, "graphics.color_correction", "Graphics", "Color correction",
     "Use display-aware handheld color correction.", 0, 0, 1, 1, nullptr, 0},
    {0x200, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", 0, 0, 1, 1,
     nullptr, 0},
    {0x400, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", 0, 0, 1, 1, nullptr, 0},
    {0x800, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", 1, 0, 100, 5, nullptr, 0},
    {0x1000, "system.resume", "System", "Resume game", "Close settings and return to the game.", 3, 0, 0, 0, nullptr,
     0},
    {0x2000, "system.save_state", "System", "Save state", "Save the current state.", 3, 0, 0, 0, nullptr, 0},
    {0x4000, "system.load_state", "System", "Load state", "Load the current state slot.", 3, 0, 0, 0, nullptr, 0},
    {0x8000, "system.reset", "System", "Reset game", "Reset the emulated machine.", 3, 0, 0, 0, nullptr, 0},
};

VeskarRuntimeUiItem standard_item(const StandardRow& r, const VeskarRuntimeUiStandardConfig& c) {
    VeskarRuntimeUiItem it{};
    it.key = r.key;
    it.section = r.section;
    it.label = r.label;
    it.description = r.description;
    it.kind = r.kind;
    it.min = r.min;
    // Negative maxima are markers, not bounds: -1 takes window_scale_max and -2 takes
    // resolution_scale_max, each replaced by 8 when the config gives zero or less. A new row must
    // not use -1 or -2 as a real maximum.
    it.max = r.max == -1 ? (c.window_scale_max > 0 ? c.window_scale_max : 8)
             : r.max == -2 ? (c.resolution_scale_max > 0 ? c.resolution_scale_max : 8)
                           : r.max;
    it.step = r.step;
    it.choice_labels = r.labels;
    it.choice_count = r.count;
    return it;
}

}  // namespace

extern "C" {

// The config is copied shallowly, so the item array and its section strings must outlive the menu.
// A config without items is refused, so a menu that exists has at least one section.
VeskarRuntimeUi* veskar_runtime_ui_create(const VeskarRuntimeUiConfig* config) {
    if (!config || !config->items || config->item_count == 0) return nullptr;
    // Zeroed memory is the starting state: closed, no sections, cursor at 0. The owned_ pointers
    // stay null as well, so destroy leaves a caller's own item array alone.
    auto* ui = static_cast<VeskarRuntimeUi*>(std::calloc(1, sizeof(VeskarRuntimeUi)));
    if (!ui) return nullptr;
    ui->config = *config;
    // Each item adds at most one name, so item_count slots are enough for any grouping.
    ui->sections = static_cast<const char**>(std::calloc(config->item_count, sizeof(const char*)));
    if (!ui->sections) {
        std::free(ui);
        return nullptr;
    }
    for (size_t i = 0; i < config->item_count; ++i) {
        const char* name = section_of(config->items[i]);
        bool known = false;
        // Names are compared by content and kept in order of first appearance, so items of one
        // section need not be adjacent. Items in Display, Audio, Display give two sections,
        // Display first. The stored pointers are borrowed from the items.
        for (size_t s = 0; s < ui->section_count && !known; ++s) known = std::strcmp(ui->sections[s], name) == 0;
        if (!known) ui->sections[ui->section_count++] = name;
    }
    return ui;
}

VeskarRuntimeUi* veskar_runtime_ui_create_standard(const VeskarRuntimeUiStandardConfig* c) {
    if (!c) return nullptr;
    // An upper bound for the array: mask bits that match no table row are counted too, and their
    // slots simply stay unused. The number really filled is n, further down.
    const size_t total = (size_t)std::popcount(c->item_mask) + (c->extra_items ? c->extra_item_count : 0);
    if (total == 0) return nullptr;
    auto* items = static_cast<VeskarRuntimeUiItem*>(std::calloc(total, sizeof(VeskarRuntimeUiItem)));
    const char** labels = nullptr;
    i32* values = nullptr;
    if (c->item_mask & 0x4) {
        labels = static_cast<const char**>(std::calloc(3, sizeof(const char*)));
        values = static_cast<i32*>(std::calloc(3, sizeof(i32)));
    }
    // The label and value arrays exist only when the view mode item is selected, so their being
    // null is a failure only in that case.
    if (!items || ((c->item_mask & 0x4) && (!labels || !values))) {
        std::free(items);
        std::free(labels);
        std::free(values);
        return nullptr;
    }
    size_t views = 0;
    if (c->item_mask & 0x4) {
        // Native is present whatever the options say; the other two modes are appended, so labels
        // and values stay parallel. With only option 0x4 the lists are {Native, Adaptive} and {0,
        // 2}, and one step right from 0 yields 2 rather than 1.
        labels[views] = c->native_label ? c->native_label : "Native";
        values[views++] = 0;
        if (c->view_mode_options & 0x2) {
            labels[views] = c->fixed_label ? c->fixed_label : "16:9 fixed";
            values[views++] = 1;
        }
        if (c->view_mode_options & 0x4) {
            labels[views] = c->adaptive_label ? c->adaptive_label : "Adaptive";
            values[views++] = 2;
        }
    }
    size_t n = 0;
    for (const StandardRow& r : kStandard) {
        if (!(c->item_mask & r.bit)) continue;
        items[n] = standard_item(r, *c);
        if (r.bit == 0x4) {
            items[n].choice_labels = labels;
            items[n].choice_values = values;
            items[n].choice_count = views;
        }
        ++n;
    }
    // Extra items follow the standard ones, yet one that names an existing section such as "Audio"
    // appears at the end of that section.
    for (size_t i = 0; c->extra_items && i < c->extra_item_count; ++i) items[n++] = c->extra_items[i];
    VeskarRuntimeUiConfig config = c->config;
    // Items set in the caller's config are replaced here; that route is for
    // veskar_runtime_ui_create, while this one takes additions through extra_items.
    config.items = items;
    config.item_count = n;
    VeskarRuntimeUi* ui = veskar_runtime_ui_create(&config);
    // Besides failed allocation, this happens when the mask held only unknown bits and there were
    // no extras, leaving n at 0. The arrays still belong to this function at this point, so it
    // frees them.
    if (!ui) {
        std::free(items);
        std::free(labels);
        std::free(values);
        return nullptr;
    }
    // Ownership passes to the menu only once it exists; from here veskar_runtime_ui_destroy
    // releases the three arrays.
    ui->owned_items = items;
    ui->owned_choice_labels = labels;
    ui->owned_choice_values = values;
    return ui;
}

void veskar_runtime_ui_destroy(VeskarRuntimeUi* ui) {
    if (!ui) return;
    // A menu destroyed while open still reports the closing, so a host that reacted to the opening
    // gets the matching call. It runs before anything is freed.
    if (ui->open && ui->config.open_changed) ui->config.open_changed(ui->config.user, 0);
    std::free(ui->sections);
    std::free(ui->owned_items);
    std::free(ui->owned_choice_labels);
    std::free(ui->owned_choice_values);
    std::free(ui);
}

int veskar_runtime_ui_is_open(const VeskarRuntimeUi* ui) { return ui && ui->open ? 1 : 0; }

// On a menu that is already open this only returns to the section list, without a second
// notification. The highlighted section is kept.
void veskar_runtime_ui_open(VeskarRuntimeUi* ui) {
    if (!ui) return;
    ui->in_section = 0;
    ui->current_item = 0;
    if (!ui->open) set_open(ui, true);
}

void veskar_runtime_ui_close(VeskarRuntimeUi* ui) {
    if (!ui) return;
    // Text editing ends even if the menu was already closed, so the flag cannot carry over to the
    // next opening.
    ui->text_editing = 0;
    if (!ui->open) return;
    ui->in_section = 0;
    set_open(ui, false);
}

// Returns 1 when the menu consumed the input. While closed it takes nothing but a fresh menu
// press; while open it swallows everything, releases and unknown actions included, so that the
// game does not react behind it.
int veskar_runtime_ui_handle_input(VeskarRuntimeUi* ui, int action, int pressed, int repeat) {
    if (!ui) return 0;
    if (!ui->open) {
        if (action != VESKAR_RUNTIME_UI_INPUT_MENU || !pressed || repeat) return 0;
        ui->current_item = 0;
        ui->in_section = 0;
        set_open(ui, true);
        return 1;
    }
    if (!pressed) return 1;
    switch (action) {
        case VESKAR_RUNTIME_UI_INPUT_MENU:
            // Held keys are ignored for menu and back, otherwise one long press would leave a
            // section and then close the menu as well.
            if (!repeat) veskar_runtime_ui_close(ui);
            break;
        case VESKAR_RUNTIME_UI_INPUT_BACK:
            if (repeat) break;
            if (ui->in_section)
                veskar_runtime_ui_leave_section(ui);
            else
                veskar_runtime_ui_close(ui);
            break;
        case VESKAR_RUNTIME_UI_INPUT_UP: move(ui, -1); break;
        case VESKAR_RUNTIME_UI_INPUT_DOWN: move(ui, +1); break;
        case VESKAR_RUNTIME_UI_INPUT_LEFT:
        case VESKAR_RUNTIME_UI_INPUT_RIGHT:
            if (ui->in_section)
                veskar_runtime_ui_adjust_current(ui, action == VESKAR_RUNTIME_UI_INPUT_LEFT ? -1 : 1, 0, repeat);
            break;
        case VESKAR_RUNTIME_UI_INPUT_ACCEPT:
            // Accept inside a section counts as a step right with activate set, so it advances
            // toggles, choices and ranges as well as starting actions and text edits.
            if (ui->in_section)
                veskar_runtime_ui_adjust_current(ui, 1, 1, repeat);
            else if (valid_section(ui, ui->current_section) && !repeat)
                veskar_runtime_ui_enter_section(ui, ui->current_section);
            break;
        default: break;
    }
    return 1;
}

void veskar_runtime_ui_enter_section(VeskarRuntimeUi* ui, size_t section) {
    if (!ui || !valid_section(ui, section)) return;
    ui->current_section = section;
    ui->current_item = 0;
    ui->in_section = 1;
}

void veskar_runtime_ui_leave_section(VeskarRuntimeUi* ui) {
    if (!ui) return;
    ui->in_section = 0;
    ui->current_item = 0;
}

// Direction is reduced to its sign, with 0 counting as right. in_section is not tested here, so a
// direct call outside a section acts on the first item of the highlighted one.
void veskar_runtime_ui_adjust_current(VeskarRuntimeUi* ui, int direction, int activate, int repeat) {
    if (!ui) return;
    const VeskarRuntimeUiItem* it = current(ui);
    if (!it || !veskar_runtime_ui_item_enabled(ui, it)) return;
    const VeskarRuntimeUiConfig& c = ui->config;
    if (it->kind == VESKAR_RUNTIME_UI_TEXT) {
        if (activate && !repeat) begin_text_edit(ui, it);
        return;
    }
    if (it->kind == VESKAR_RUNTIME_UI_ACTION) {
        // The toast is written after the callback returns, so activate must not destroy the menu
        // and then report success.
        if (activate && !repeat && c.activate && c.activate(c.user, it)) veskar_runtime_ui_show_toast(ui, "Done");
        return;
    }
    if (!c.set_value || !c.get_value) return;
    if (it->kind == VESKAR_RUNTIME_UI_TOGGLE && repeat) return;
    i32 v = 0;
    if (!c.get_value(c.user, it, &v)) return;
    const long long n = next_value(*it, v, direction < 0 ? -1 : 1);
    // Stops at the end of a range or with a single choice, so an unchanged value causes no write,
    // toast or changed call.
    if (n == v) return;
    // The callback receives both the new and the previous value, and a zero result means it
    // refused the change, which then goes unannounced.
    if (!c.set_value(c.user, it, (i32)n, v)) return;
    veskar_runtime_ui_show_toast(ui, "Saved");
    if (c.changed) c.changed(c.user);
}

size_t veskar_runtime_ui_section_item_count(const VeskarRuntimeUi* ui, size_t section) {
    if (!ui || !valid_section(ui, section)) return 0;
    size_t n = 0;
    for (size_t i = 0; i < ui->config.item_count; ++i)
        n += std::strcmp(section_of(ui->config.items[i]), ui->sections[section]) == 0;
    return n;
}

// index counts only items of this section, in array order. For sections Display, Audio, Display,
// index 1 of Display is the third item. The result points into the config's array; past the end it
// is null.
const VeskarRuntimeUiItem* veskar_runtime_ui_section_item(const VeskarRuntimeUi* ui, size_t section, size_t index) {
    if (!ui || !valid_section(ui, section)) return nullptr;
    for (size_t i = 0; i < ui->config.item_count; ++i) {
        if (std::strcmp(section_of(ui->config.items[i]), ui->sections[section]) != 0) continue;
        if (index-- == 0) return &ui->config.items[i];
    }
    return nullptr;
}

int veskar_runtime_ui_item_enabled(const VeskarRuntimeUi* ui, const VeskarRuntimeUiItem* item) {
    // Without a callback every item counts as enabled.
    if (!ui || !ui->config.item_enabled) return 1;
    return ui->config.item_enabled(ui->config.user, item) ? 1 : 0;
}

int veskar_runtime_ui_current_value(const VeskarRuntimeUi* ui, const VeskarRuntimeUiItem* item, i32* out) {
    if (!ui || !ui->config.get_value || !out) return 0;
    return ui->config.get_value(ui->config.user, item, out) ? 1 : 0;
}

const char* veskar_runtime_ui_choice_label(const VeskarRuntimeUiItem* it, i32 v) {
    if (!it || !it->choice_labels) return nullptr;
    // The count follows the same rule as next_value, so labels and stepping agree on the number of
    // choices. A value without a position gives null here, whereas next_value starts from position
    // 0.
    const long long c = it->choice_count ? (long long)it->choice_count : (long long)it->max - it->min + 1;
    long long index = -1;
    if (it->choice_values) {
        for (long long i = 0; i < c && index < 0; ++i)
            if (it->choice_values[i] == v) index = i;
    } else if ((long long)v - it->min >= 0 && (long long)v - it->min < c) {
        index = (long long)v - it->min;
    }
    return index >= 0 ? it->choice_labels[index] : nullptr;
}

void veskar_runtime_ui_current_text(const VeskarRuntimeUi* ui, const VeskarRuntimeUiItem* item, char* buffer,
                                    size_t size) {
    // Once there is room for one byte the buffer always ends up terminated, and it is empty when
    // the text cannot be had.
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    if (!ui || !item || !ui->config.get_text) return;
    if (!ui->config.get_text(ui->config.user, item, buffer, size)) buffer[0] = '\0';
    buffer[size - 1] = '\0';
}

// The text comes from the caller, not from text_buffer. As with values, the toast and the changed
// call follow only if the callback accepts it.
int veskar_runtime_ui_commit_text(VeskarRuntimeUi* ui, const VeskarRuntimeUiItem* item, const char* text) {
    if (!ui || !item || !text || !ui->config.commit_text) return 0;
    if (!ui->config.commit_text(ui->config.user, item, text)) return 0;
    veskar_runtime_ui_show_toast(ui, "Saved");
    if (ui->config.changed) ui->config.changed(ui->config.user);
    return 1;
}

int veskar_runtime_ui_wants_text_input(const VeskarRuntimeUi* ui) { return ui && ui->open && ui->text_editing ? 1 : 0; }

void veskar_runtime_ui_show_toast(VeskarRuntimeUi* ui, const char* text) {
    if (!ui) return;
    // A longer text is cut to the buffer, and null gives an empty one. A new toast replaces the
    // current one and restarts its full display time.
    std::snprintf(ui->toast_text, sizeof ui->toast_text, "%s", text ? text : "");
    ui->toast_frames = VESKAR_RUNTIME_UI_TOAST_FRAMES;
}

}  // extern "C"
