// Test support for the launcher core.
#pragma once

// Makes lm_executable_dir answer dir instead of the test program's own
// directory, so sidecar files land in a test's temporary directory; an empty
// or null dir restores the real answer.
void launcher_set_exe_dir_for_test(const char* dir);
