/* Native file pickers: the desktop's dialog programs (zenity, kdialog) run
 * as child processes through an argv spawn (no shell), whose first line of
 * standard output is the chosen path.
 *
 * Open and save dialogs answer 1 (a path was chosen and written to out), 0
 * (cancelled, nothing printed or a non-zero exit, or a path longer than out
 * can hold, refused with a warning: out is empty) or -1 (no dialog program
 * could be run). Every function empties out first. Main
 * thread; each dialog blocks until its program exits. */
#ifndef PSX_LAUNCHER_FILE_PICKER_H
#define PSX_LAUNCHER_FILE_PICKER_H

#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* 1 when an executable zenity or kdialog is on PATH. */
int launcher_native_file_picker_available(void);
/* An open-file dialog; a pick whose extension matches none of the patterns
 * ("*.cue", "*", "*.*") is refused with a warning and gives 0. -1 also for
 * a null out or a size of 0. */
int launcher_try_pick_file(const char* title, const char* const* patterns, i32 count, const char* filter_label,
                           char* out, size_t out_size);
bool launcher_pick_file(const char* title, const char* const* patterns, i32 count, const char* filter_label,
                        char* out, size_t out_size);
bool launcher_pick_folder(const char* title, char* out, size_t out_size);
bool launcher_pick_save_file(const char* title, const char* const* patterns, i32 count, const char* filter_label,
                             char* out, size_t out_size);
bool launcher_pick_rom(char* out, size_t out_size);

/* 1 when a picked file's extension is allowed by the patterns. */
int launcher_pick_extension_allowed(const char* path, const char* const* patterns, i32 count);

PSX_EXTERN_C_END

#endif
