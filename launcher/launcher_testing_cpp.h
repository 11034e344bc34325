// Test support for the launcher core.
#pragma once

// Makes lm_executable_dir answer dir instead of the test program's own
// directory, so sidecar files land in a test's temporary directory; an empty
// or null dir restores the real answer.
void launcher_set_exe_dir_for_test(const char* dir);

// Replaces the warning message box of the file pickers (a wrong file type)
// with show, so that a test sees it instead of a modal window; null restores
// the message box.
void launcher_picker_set_warning_for_test(void (*show)(const char* title, const char* text));

// Makes veskar_launcher_relaunch_exe answer path, as after a run that ended
// in a relaunch; null or empty clears it.
extern "C" void launcher_set_relaunch_exe_for_test(const char* path);
