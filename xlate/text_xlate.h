/* Text translation: the game's Shift-JIS text shown in another language,
 * from the TOML tables in the game's `translations` directory.
 *
 * Start-up loads the tables (text_xlate_init) and sets the language again
 * once the player has chosen (text_xlate_set_language). The dispatcher hands
 * every dispatched call to text_xlate_on_dispatch, which replaces string
 * arguments and applies the fixed RAM patches; the GPU hands every finished
 * CPU-to-VRAM upload to text_xlate_vram_upload. text_xlate_debug_json
 * answers the debug server's translation command. */
#ifndef PSX_TEXT_XLATE_H
#define PSX_TEXT_XLATE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* Sets the language (PSX_LANG first, then lang; both ignored when empty),
 * the tables' directory (base_dir/translations, when base_dir is not empty)
 * and capture mode (PSX_XLATE_CAPTURE), then loads the tables. Either
 * argument may be null. A translation file that cannot be read is skipped
 * with a message; nothing here stops the program. */
void text_xlate_init(const char* base_dir, const char* lang);
/* Selects the language (PSX_LANG first, then lang, else none) and loads the
 * tables again when it changed. */
void text_xlate_set_language(const char* lang);

/* Replaces the game's text in guest RAM at every dispatched call. */
void text_xlate_on_dispatch(struct CPUState* cpu, u32 target);
/* Applies the loaded VRAM patches inside the uploaded rectangle whose current
 * pixels equal the patch source; nothing when none are loaded or armed. */
void text_xlate_vram_upload(int x, int y, int w, int h);

/* Installs these hooks into the machine (runtime/core/xlate_hooks.h). */
void psx_xlate_attach(void);

/* The reply to the debug server's translation command ("stats" for a null
 * request) as compact JSON in out, always NUL-terminated inside size bytes.
 * Returns the length the whole reply needs, which exceeds size - 1 when it
 * was cut; 0 for a null buffer or a size of 0 or less. */
i32 text_xlate_debug_json(const char* request, char* out, i32 size);

/* The Shift-JIS code of the full-width form of an ASCII character (the
 * full-width space 0x8140 for those without one). */
u16 fw_sjis_for_ascii(u32 c);

PSX_EXTERN_C_END

#endif
