/* Opening a web page from the launcher: the desktop's opener (xdg-open) run
 * through an argv spawn, for http and https addresses only. */
#ifndef PSX_LAUNCHER_URL_H
#define PSX_LAUNCHER_URL_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* 1 when url is an http:// or https:// address (scheme in any letter case)
 * with a host part and no control characters or blanks; 0 otherwise. */
int launcher_url_openable(const char* url);
/* Hands an openable url to xdg-open without waiting for it; 1 when the
 * opener was started, 0 when the address was refused or nothing could be
 * run. */
int launcher_open_url(const char* url);

PSX_EXTERN_C_END

#endif
