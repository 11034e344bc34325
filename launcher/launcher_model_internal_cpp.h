// What the launcher model's source files share: text and number helpers and
// the steps one group of operations starts in another (a BIOS generation
// starts a job, a finished job selects a medium or reverts a BIOS switch).
#pragma once

#include <cstddef>
#include <cstring>

#include "launcher/launcher_model.h"

namespace lm {

// Copies src (null as "") into dst of size n, truncated and terminated.
void copy_text(char* dst, size_t n, const char* src);
template <size_t N>
void copy_text(char (&dst)[N], const char* src) {
    copy_text(dst, N, src);
}
inline bool empty(const char* s) { return !s || !*s; }
inline i32 clampi(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// True when path names something that opens for reading.
bool file_opens(const char* path);
// The part of path after its last '/' or '\\'.
const char* file_name_of(const char* path);

// True when the medium is missing: none selected or its size text is "--".
bool media_missing(const LauncherModel* m);
bool disc_based(const LauncherModel* m);
// Every configured cartridge check matched (none configured passes).
bool cartridge_checks_matched(const LauncherModel* m);
// True when the selected medium's disc verdict lets it play (not 0 or 3).
bool verdict_accepted(const LauncherModel* m);
// The effective path of disc i (the user's, else the roster's default).
const char* disc_effective_path(const LauncherModel* m, i32 i);

// Puts the remembered BIOS back after an uncommitted switch (only when a
// revert is armed): clears pending and revert, refreshes, persists.
void revert_uncommitted_bios(LauncherModel* m);
// Makes an armed BIOS switch final: clears revert and pending, persists.
void commit_bios_switch(LauncherModel* m);
// Starts the generation for a chosen retail BIOS (ignored while a job runs).
void start_bios_generation(LauncherModel* m);

// Starts a background job of kind for source; title and status as given.
// The caller has checked that no job runs.
void start_job(LauncherModel* m, i32 kind, const char* source, const char* title, const char* status);
// The job kind's host text, or fallback when the host gave none.
const char* host_text_or(const char* host_text, const char* fallback);

// Pad modes are free: the host offers the choice, allows analog pads, and
// the profile has no pad-mode table.
bool pad_modes_free(const LauncherModel* m);
// Describes the cartridge of transfer pak i (0..3) through the host.
void describe_tpak(LauncherModel* m, i32 i);

}  // namespace lm
