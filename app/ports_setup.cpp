// Start-up's part in the controller ports.
#include "app/ports_setup_cpp.h"

#include "runtime/input/sio.h"

void connect_session_pads() {
    sio_set_pad_connected(0, 1);
    sio_set_pad_analog(0, 0, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_config_capable(0, 0);
    sio_set_pad_connected(1, 0);
}
