// Test support for the overlay loader: puts the loader back to its state
// before overlay_loader_init (nothing indexed, registered or loaded; libraries
// already opened stay mapped), so that each test starts from an empty cache.
#pragma once

#include <mutex>

void overlay_loader_reset_for_test();

// Whether the lazy-miss cache holds "nothing native" for the address under
// the current generations (the next dispatch of it then looks nothing up).
bool overlay_loader_lazy_miss_holds(unsigned guest_address);

// Puts capture and autocapture back to their state at start-up: capture not
// active, the DMA block table empty, no write job, no pending digest, and the
// sampling clock of autocapture started again. The writers must be stopped.
void overlay_capture_reset_for_test();
void overlay_autocapture_reset_for_test();

// Puts autocompile back to its state at start-up: nothing stored, and the
// compiler probe not run yet (its next call reads PATH again).
void autocompile_reset_for_test();

// Holds the capture commit lock while the returned lock lives: a writer
// thread then stops at its commit and can be looked at while it runs.
std::unique_lock<std::mutex> overlay_capture_hold_commits_for_test();
