// Neutral stand-in: does nothing and reports nothing happened.
#include "state/placeholder_exec.h"
extern "C" {
void boot_state_trigger_capture(CPUState*) {}
}
