// Neutral stand-in: does nothing and reports nothing happened.
#include "present/placeholder_exec.h"
extern "C" {
u64 s_frame_count = 0;
}
