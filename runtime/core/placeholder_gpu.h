/* The bus and interrupt services the GPU uses have landed; this header only
 * forwards to their headers until its includers name them directly. */
#ifndef PSX_CORE_PLACEHOLDER_GPU_H
#define PSX_CORE_PLACEHOLDER_GPU_H

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/gte_precision.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/psx_types.h"


#endif
