// No save-state slots: nothing is ever queued, so the poll has nothing to do.
#include "state/savestate.h"

#include <cstdio>

extern "C" void savestate_poll(struct CPUState* cpu, u32 pc) {
    (void)cpu;
    (void)pc;
}

// Without slots every request is refused and the status never changes.
extern "C" int savestate_request_save(int) { return 0; }
extern "C" int savestate_request_load(int) { return 0; }

extern "C" void savestate_status_json(char* buffer, size_t size) {
    if (!buffer || !size) return;
    std::snprintf(buffer, size, "\"generation\":0,\"pending\":0,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":-1");
}
