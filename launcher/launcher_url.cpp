// Web links of the launcher (mod authors, project pages). Addresses come
// from mod manifests, so only plain http and https addresses are handed on,
// as a single argument of xdg-open: never through a shell, and never
// anything the opener could take for a file, another scheme or an option.
#include "launcher/launcher_url.h"

#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace {

bool has_prefix_nocase(const char* s, const char* prefix) { return strncasecmp(s, prefix, std::strlen(prefix)) == 0; }

}  // namespace

extern "C" {

int launcher_url_openable(const char* url) {
    if (!url) return 0;
    size_t skip = 0;
    if (has_prefix_nocase(url, "https://"))
        skip = 8;
    else if (has_prefix_nocase(url, "http://"))
        skip = 7;
    else
        return 0;
    const char* host = url + skip;
    if (*host == '\0' || *host == '/') return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p)
        if (*p <= 0x20 || *p == 0x7F) return 0;
    return 1;
}

int launcher_open_url(const char* url) {
    if (!launcher_url_openable(url)) return 0;
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(url), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 0;
    // The opener may linger (it can start a browser); reap it off the frame.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return 1;
}

}  // extern "C"
