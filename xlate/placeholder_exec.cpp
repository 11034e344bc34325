// Neutral stand-in: does nothing and reports nothing happened.
#include "xlate/placeholder_exec.h"
extern "C" {
void text_xlate_on_dispatch(CPUState*, u32) {}
}
