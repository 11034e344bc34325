// Test support for the overlay loader: puts the loader back to its state
// before overlay_loader_init (nothing indexed, registered or loaded; libraries
// already opened stay mapped), so that each test starts from an empty cache.
#pragma once

void overlay_loader_reset_for_test();
