// The neighbours' entry points that the guest machine core calls, gathered in
// one place so that each module's own header replaces its line here.
#pragma once

#include "diag/placeholder_bus.h"
#include "overlay/placeholder_bus.h"
#include "present/placeholder_bus.h"
#include "runtime/audio/placeholder_bus.h"
#include "runtime/cdrom/placeholder_bus.h"
#include "runtime/core/placeholder_bus.h"
#include "runtime/exec/placeholder_bus.h"
#include "runtime/gpu/placeholder_bus.h"
#include "runtime/input/placeholder_bus.h"
#include "state/placeholder_bus.h"
