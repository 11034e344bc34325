// The serial port's hook table: no-ops until start-up installs the real one.
#include "runtime/input/sio_hooks.h"

namespace {

void no_poll() {}
void no_log_write(u32) {}
void no_event(int, u8, u32) {}
void no_starvation(int, u8, u32, u32, u32, int) {}
void no_card_data(u8, u16, u8, u8) {}
void no_read_summary(u32, u8, u32, u8, i32, const u8*) {}
u32 no_word() { return 0; }

const SioHooks k_no_hooks = {no_poll,      no_log_write,    no_event, no_starvation,
                             no_card_data, no_read_summary, no_word,  no_word};
const SioHooks* s_hooks = &k_no_hooks;

}  // namespace

extern "C" {

void sio_install_hooks(const SioHooks* hooks) { s_hooks = hooks ? hooks : &k_no_hooks; }

const SioHooks* sio_hooks(void) { return s_hooks; }

}  // extern "C"
