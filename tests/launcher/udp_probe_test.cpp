// UDP port probes against ports the test holds on 127.0.0.1, and the
// endpoint texts of the netplay settings.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_udp.h"
#include "launcher_test_support.h"

namespace {

// A UDP socket bound on the loopback address: port 0 lets the system pick.
struct HeldPort {
    int fd = -1;
    int port = 0;
    explicit HeldPort(int wanted = 0) {
        fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons((u16)wanted);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            socklen_t len = sizeof addr;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
            port = ntohs(addr.sin_port);
        }
    }
    ~HeldPort() {
        if (fd >= 0) ::close(fd);
    }
};

// A port the system just handed out and took back: free for the moment.
int free_port() {
    HeldPort p;
    return p.port;
}

TEST(UdpProbe, FreeAndTakenPorts) {
    HeldPort held;
    ASSERT_GT(held.port, 0);
    EXPECT_EQ(launcher_udp_port_available(held.port), 0);
    const int port = free_port();
    ASSERT_GT(port, 0);
    EXPECT_EQ(launcher_udp_port_available(port), 1);
    EXPECT_EQ(launcher_udp_port_available(port), 1);  // a probe keeps nothing bound
    for (int bad : {0, -1, 65536}) EXPECT_EQ(launcher_udp_port_available(bad), 0) << bad;
}

TEST(UdpProbe, FindFreePort) {
    // A held port followed by a free one (retried until the pair is found).
    int taken = 0;
    std::unique_ptr<HeldPort> held;
    for (int attempt = 0; attempt < 50 && !taken; ++attempt) {
        held = std::make_unique<HeldPort>();
        if (held->port > 0 && held->port < 65535 && launcher_udp_port_available(held->port + 1)) taken = held->port;
    }
    ASSERT_GT(taken, 0);
    EXPECT_EQ(launcher_udp_find_free_port(taken, 1), -1);
    EXPECT_EQ(launcher_udp_find_free_port(taken, 2), taken + 1);
    HeldPort last(65535);  // the search ends at the last port
    if (last.port == 65535) {
        EXPECT_EQ(launcher_udp_find_free_port(65535, 5), -1);
    }
    // A start out of range begins at 7777.
    const int from_default = launcher_udp_find_free_port(0, 0);
    EXPECT_TRUE(from_default == -1 || (from_default >= 7777 && from_default < 7777 + 32)) << from_default;

    char buf[32] = "";
    const int r = launcher_udp_prepare_guest_bind(buf, sizeof buf);
    if (r == 0) {
        int port = 0;
        ASSERT_EQ(std::sscanf(buf, "0.0.0.0:%d", &port), 1) << buf;
        EXPECT_GE(port, 7778);
        EXPECT_LE(port, 7809);
    }
    EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, 15), -1);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
}

TEST(Endpoints, PortOfAText) {
    const struct {
        const char* text;
        int port;
    } cases[] = {
        {"0.0.0.0:7777", 7777}, {":9000", 9000}, {"[::1]:5000", 5000}, {"host", 7777}, {"host:", 7777},
        {"host:0", 7777},       {"host:70000", 7777}, {"", 7777},      {nullptr, 7777}, {"a:b:1234", 1234},
    };
    for (const auto& c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "(null)");
}

TEST(Endpoints, SetPort) {
    const struct {
        const char* before;
        size_t capacity;
        int port;
        int result;
        const char* after;
    } cases[] = {
        {"", 64, 9000, 0, "0.0.0.0:9000"},
        {":7777", 64, 9000, 0, "0.0.0.0:9000"},
        {"192.168.1.5:7777", 64, 9000, 0, "192.168.1.5:9000"},
        {"lobby.example", 64, 9000, 0, "lobby.example:9000"},
        {"192.168.1.5:7777", 10, 9000, -1, "192.168.1"},
        {"host:1", 64, 0, -1, "host:1"},
        {"host:1", 64, 65536, -1, "host:1"},
        {"host:1", 3, 9000, -1, "host:1"},
    };
    for (const auto& c : cases) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.before);
        EXPECT_EQ(launcher_endpoint_set_port(text, c.capacity, c.port), c.result) << c.before;
        EXPECT_STREQ(text, c.after) << c.before;
    }
    // A host longer than 63 characters is cut.
    char text[128];
    std::snprintf(text, sizeof text, "%s:1", std::string(80, 'h').c_str());
    EXPECT_EQ(launcher_endpoint_set_port(text, sizeof text, 2), 0);
    EXPECT_EQ(std::string(text), std::string(63, 'h') + ":2");
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 2), -1);
}

}  // namespace
