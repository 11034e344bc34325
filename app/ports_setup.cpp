// Start-up's wiring of the controller and memory-card ports.
#include "app/ports_setup_cpp.h"

#include "diag/debug_server.h"
#include "present/host_osd.h"
#include "runtime/exec/dispatch.h"
#include "runtime/input/memcard.h"
#include "runtime/input/sio.h"
#include "runtime/input/sio_hooks.h"

namespace {

constexpr int kCardMessageMs = 6000;

void log_sio_write(u32 address) { debug_server_log_sio_write(address); }
void no_read_summary(u32, u8, u32, u8, i32, const u8*) {}
u32 current_function() { return g_debug_current_func_addr; }
u32 last_store_pc() { return g_debug_last_store_pc; }

const SioHooks k_sio_hooks = {
    debug_server_poll,      log_sio_write,    event_ring_record_aux, starvation_ring_record,
    card_data_writes_arm,   no_read_summary,  current_function,      last_store_pc,
};

void card_message(const char* text) { host_osd_push(text, kCardMessageMs); }

}  // namespace

void install_device_hooks() {
    sio_install_hooks(&k_sio_hooks);
    memcard_set_message_sink(card_message);
}

void connect_session_pads() {
    sio_set_pad_connected(0, 1);
    sio_set_pad_analog(0, 0, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_config_capable(0, 0);
    sio_set_pad_connected(1, 0);
}
