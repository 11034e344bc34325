// Test support for the setup host.
#pragma once

#include "runtime/core/psx_types.h"

// Makes retail BIOS discovery accept images of this CRC-32 instead of the
// supported dump's (tests cannot ship the real image); 0 restores it.
void codegen_host_set_retail_crc_for_test(u32 crc);
