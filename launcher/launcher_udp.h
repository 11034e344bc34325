/* UDP port probes for the netplay page, and the host:port endpoint texts of
 * the netplay settings. A probe binds a fresh IPv4 UDP socket to the port on
 * all interfaces and closes it at once: it says the port was free at that
 * moment and reserves nothing. Nothing is printed. */
#ifndef PSX_LAUNCHER_UDP_H
#define PSX_LAUNCHER_UDP_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define LAUNCHER_NETPLAY_DEFAULT_PORT 7777

/* 1 when a UDP socket binds to port (1..65535) on all interfaces. */
int launcher_udp_port_available(int port);
/* The first port from start upwards that binds, within tries probes (and
 * not past 65535), or -1. A start outside 1..65535 becomes 7777, tries of 0
 * or less become 32. */
int launcher_udp_find_free_port(int start, int tries);
/* Writes "0.0.0.0:%d" with the first free port of 7778..7809 into buffer;
 * 0 when it fitted, -1 otherwise (no free port, null, short or too small
 * buffer). */
int launcher_udp_prepare_guest_bind(char* buffer, size_t size);
/* The port after the last ':' of an endpoint text, or 7777. */
int launcher_endpoint_port(const char* endpoint);
/* Rewrites endpoint (capacity bytes) as host:port, keeping the host (63
 * characters; empty becomes "0.0.0.0"). 0 when it fitted, -1 when refused or
 * truncated. */
int launcher_endpoint_set_port(char* endpoint, size_t capacity, int port);

PSX_EXTERN_C_END

#endif
