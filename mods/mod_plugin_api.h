/* The C interface of trusted mod plugins. Plugins are compiled into the
 * program (nothing executable is ever loaded from a package); they register
 * from static constructors and then reach the runtime only through these
 * functions: registration, questions about the plan and the game, guest
 * memory through the bus, the two mod memory arenas and display facts.
 * Every function takes and returns plain integers and pointers, never throws
 * and reports failure as 0. The host setters a plugin may call are in
 * mods/mod_host_settings.h. */
#ifndef PSX_MODS_MOD_PLUGIN_API_H
#define PSX_MODS_MOD_PLUGIN_API_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

typedef void (*PsxModPluginCallback)(void);
typedef void (*PsxModFunctionEntryCallback)(struct CPUState* cpu, u32 address);

/* Registration: 1 registered, 0 refused (a null or malformed id, a null
 * callback, a slot already taken; for function entries an empty name,
 * address 0, or the same name already bound to that address). */
int psx_mod_register_activation_plugin(const char* id, PsxModPluginCallback callback);
int psx_mod_register_vblank_plugin(const char* id, PsxModPluginCallback callback);
int psx_mod_register_function_entry_plugin(const char* name, u32 address, PsxModFunctionEntryCallback callback);

/* Non-zero once the game's own code has started running. */
int psx_mod_game_started(void);
/* The effective value of an option of a package feature, copied with its NUL;
 * 0 (and an empty text) without an active plan, for an empty value or one
 * that does not fit. */
int psx_mod_option_value(const char* package, const char* feature, const char* option, char* out, u32 out_size);
/* The path the user chose for a resource of the feature whose plugin
 * callback is running; 0 outside a callback or when there is none. */
int psx_mod_current_resource_path(const char* resource, char* out, u32 out_size);

/* Guest memory through the bus (mirrors, regions and side effects). */
u8 psx_mod_read_byte(u32 address);
u16 psx_mod_read_half(u32 address);
u32 psx_mod_read_word(u32 address);
void psx_mod_write_byte(u32 address, u8 value);
void psx_mod_write_half(u32 address, u16 value);
void psx_mod_write_word(u32 address, u32 value);
/* Stores a word and marks its RAM page as changed code, so that dispatch
 * stops trusting the generated code there. */
void psx_mod_write_code_word(u32 address, u32 value);

/* Zero-filled blocks from the two 1 MiB mod arenas (never freed); alignment
 * 0 or a power of two up to 4096; 0 when the block cannot be had. */
u32 psx_mod_alloc_guest_memory(u32 length, u32 alignment);
u32 psx_mod_alloc_gpu_dma_memory(u32 length, u32 alignment);

/* Display facts: the widescreen margin on each side of the 4:3 picture in
 * guest pixels, and the current display size. */
i32 psx_mod_widescreen_x_margin(void);
u32 psx_mod_display_width(void);
u32 psx_mod_display_height(void);

PSX_EXTERN_C_END

#endif
