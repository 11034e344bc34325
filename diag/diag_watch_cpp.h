// The diagnostics' side of the core's watch bits (g_psx_diag_watch): which
// hot-path watches the bus and the dispatcher call while they are armed.
#ifndef PSX_DIAG_WATCH_CPP_H
#define PSX_DIAG_WATCH_CPP_H

// 1 while the memory-card data-write watch waits for its byte.
int card_data_writes_is_armed();

// Recomputes the watch bits from the armed watches; every arm, disarm and
// reset of a store, I/O or dispatch watch calls it.
void diag_watch_refresh();

#endif
