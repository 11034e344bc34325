// UDP port probes and endpoint texts.
#include "launcher/launcher_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The guest range begins one above the default port, so the guest probe never hands out 7777
// itself.
constexpr int kGuestFirstPort = LAUNCHER_NETPLAY_DEFAULT_PORT + 1;
constexpr int kGuestPorts = 32;
constexpr int kDefaultTries = 32;

bool valid_port(long port) { return port >= 1 && port <= 65535; }

}  // namespace

extern "C" {

int launcher_udp_port_available(int port) {
    if (!valid_port(port)) return 0;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The wildcard address makes the probe cover all IPv4 interfaces. No reuse option is set, so
    // the bind fails while another socket holds the port.
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons((u16)port);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound ? 1 : 0;
}

int launcher_udp_find_free_port(int start, int tries) {
    if (!valid_port(start)) start = LAUNCHER_NETPLAY_DEFAULT_PORT;
    if (tries <= 0) tries = kDefaultTries;
    // Stops at whichever limit comes first: from 65530 with 32 tries, only the six ports up to
    // 65535 are probed.
    for (int port = start; tries > 0 && port <= 65535; ++port, --tries) {
        if (launcher_udp_port_available(port)) return port;
    }
    return -1;
}

int launcher_udp_prepare_guest_bind(char* buffer, size_t size) {
    for (int port = kGuestFirstPort; port < kGuestFirstPort + kGuestPorts; ++port) {
        if (!launcher_udp_port_available(port)) continue;
        if (!buffer || size < 16) return -1;
        const int n = std::snprintf(buffer, size, "0.0.0.0:%d", port);
        return n > 0 && (size_t)n < size ? 0 : -1;
    }
    return -1;
}

int launcher_endpoint_port(const char* endpoint) {
    if (!endpoint || !*endpoint) return LAUNCHER_NETPLAY_DEFAULT_PORT;
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon || !colon[1]) return LAUNCHER_NETPLAY_DEFAULT_PORT;
    char* end = nullptr;
    // Parsing stops at the first non-digit, so "host:7000x" gives 7000, while "host:x" gives 0 and
    // falls back to the default.
    const long port = std::strtol(colon + 1, &end, 10);
    return valid_port(port) ? (int)port : LAUNCHER_NETPLAY_DEFAULT_PORT;
}

int launcher_endpoint_set_port(char* endpoint, size_t capacity, int port) {
    if (!endpoint || capacity < 4 || !valid_port(port)) return -1;
    const char* colon = std::strrchr(endpoint, ':');
    size_t host_len = colon ? (size_t)(colon - endpoint) : std::strlen(endpoint);
    if (host_len > 63) host_len = 63;
    // The host needs its own copy because the result is printed over endpoint, and snprintf must
    // not read from the buffer it writes. A refusal above leaves endpoint untouched; a truncation
    // below has already changed it.
    char host[64];
    std::memcpy(host, endpoint, host_len);
    host[host_len] = '\0';
    const int n = std::snprintf(endpoint, capacity, "%s:%d", host[0] ? host : "0.0.0.0", port);
    return n > 0 && (size_t)n < capacity ? 0 : -1;
}

}  // extern "C"
