// Test support for the memory-card files.
#pragma once

// Puts in the call that takes and releases the cards' locks (flock's
// arguments and result), so that a test can lock as a file system without
// locks, or one that locks by byte ranges, does; null puts flock back.
void memcard_set_flock_for_test(int (*lock)(int fd, int operation));
