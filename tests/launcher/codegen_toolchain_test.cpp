// Portable toolchain packs: discovery, health, repair, installing from a
// zip, downloading from a loopback HTTP server or a file:// tree, and the
// update check. The packs are wrapper scripts over the machine's own cmake,
// clang and ld.lld, made at test time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "codegen_test_support.h"
#include "runtime/core/hash.h"

namespace {

// Tries the PATH entries from left to right and returns the first executable match as a full path,
// or an empty string when there is none. The lookup uses PATH as it is at the call, so a wrapper
// must be written before its own folder is put on PATH.
std::string real_tool(const char* name) {
    const char* path = getenv("PATH");
    std::string p = path ? path : "";
    size_t start = 0;
    // The comparison includes p.size() so that the last entry is tried too. For "a:b" start goes
    // 0, 2, then 4, which is past the size of 3 and ends the loop. An empty entry is looked up as
    // "/name".
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        const std::string c = p.substr(start, end - start) + "/" + name;
        if (access(c.c_str(), X_OK) == 0) return c;
        start = end + 1;
    }
    return "";
}

// A pack below dir: bin/cmake, bin/clang and bin/ld.lld wrapping the real
// programs (a broken clang fails), and the version file when given.
void make_pack(const std::string& dir, const std::string& version, bool healthy = true) {
    // The wrapper holds the full path found now. With the bare name, a pack whose bin comes first
    // on PATH would start its own wrapper again without end.
    write_script(dir + "/bin/cmake", "exec \"" + real_tool("cmake") + "\" \"$@\"\n");
    write_script(dir + "/bin/clang", healthy ? "exec \"" + real_tool("clang") + "\" \"$@\"\n" : "exit 1\n");
    write_script(dir + "/bin/ld.lld", "exec \"" + real_tool("ld.lld") + "\" \"$@\"\n");
    // With an empty version no file is written, which gives a pack without a version, as the
    // "noversion" case needs. The text goes into the JSON unescaped, so it must not hold quotes or
    // backslashes.
    if (!version.empty()) write_bytes(dir + "/brinmoor-toolchain.json", "{\"version\": \"" + version + "\"}\n");
}

// Zips src below prefix (file modes and links kept); extra entries name=data.
void make_zip(const std::string& zip, const std::string& src, const std::string& prefix,
              const std::vector<std::string>& extra = {}) {
    // The mode goes into the upper 16 bits of external_attr; without it the unpacked wrappers
    // would not be executable. os.walk lists a link to a directory under dirs and does not enter
    // it, so such links are added by hand and stored with their target as data. Extra entries are
    // split at the first "=", and their names are kept as given, even "../../evil.txt".
    write_bytes(zip + ".py",
                "import os, sys, zipfile\n"
                "zp, src, prefix = sys.argv[1:4]\n"
                "with zipfile.ZipFile(zp, 'w') as z:\n"
                "    for base, dirs, files in os.walk(src):\n"
                "        for f in files + [d for d in dirs if os.path.islink(os.path.join(base, d))]:\n"
                "            p = os.path.join(base, f)\n"
                "            i = zipfile.ZipInfo(os.path.join(prefix, os.path.relpath(p, src)))\n"
                "            if os.path.islink(p):\n"
                "                i.external_attr = 0o120777 << 16\n"
                "                z.writestr(i, os.readlink(p))\n"
                "            else:\n"
                "                i.external_attr = (os.stat(p).st_mode & 0xFFFF) << 16\n"
                "                z.writestr(i, open(p, 'rb').read())\n"
                "    for e in sys.argv[4:]:\n"
                "        name, data = e.split('=', 1)\n"
                "        z.writestr(zipfile.ZipInfo(name), data)\n");
    // Each argument is put in single quotes for the shell, so paths and extra entries must not
    // contain a single quote.
    std::string cmd = "python3 '" + zip + ".py' '" + zip + "' '" + src + "' '" + prefix + "'";
    for (const std::string& e : extra) cmd += " '" + e + "'";
    // A fatal assertion returns only from this helper, so pack_zip would still hand back the path
    // of the zip. The nonzero exit is recorded as a failure of the test all the same.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    fs::remove(zip + ".py");
}

// A loopback HTTP/1.1 server answering from a table of paths; every
// request is counted. It serves until the test ends.
struct LoopbackServer {
    // The tests fill this by position, as {status, body, location}, so the order of the members
    // matters. An empty location means that no Location header is sent.
    struct Reply {
        int status = 200;
        std::string body, location;
    };
    // Keyed by the exact request path, with any query string as part of the key. The tests edit it
    // between calls into the host, not during one.
    std::map<std::string, Reply> routes;
    std::atomic<int> requests{0};
    // Set by the destructor on the test's thread and read by serve() on the server's thread, hence
    // atomic.
    std::atomic<bool> stop{false};
    int fd = -1, port = 0;
    std::thread thread;

    LoopbackServer() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still zero here, so the system picks a free port and tests running side by
        // side do not collide. getsockname then reads the chosen port back for url().
        bind(fd, (sockaddr*)&a, sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, (sockaddr*)&a, &len);
        port = ntohs(a.sin_port);
        listen(fd, 8);
        // Started last, when the socket is listening and port is known, because serve() uses the
        // members at once.
        thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        // The order matters: the thread must see stop and be joined before fd is closed, or it
        // could poll a closed or reused descriptor. An idle server notices stop within one poll
        // timeout, about 50 ms.
        stop = true;
        thread.join();
        close(fd);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

    void serve() {
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            // The timeout brings the loop back to its check of stop. Waiting in accept alone would
            // block for good once clients stop coming, and the join in the destructor would hang.
            if (poll(&p, 1, 50) <= 0) continue;
            const int c = accept(fd, nullptr, nullptr);
            if (c < 0) continue;
            std::string req;
            char buf[2048];
            // Reads up to the blank line that ends the headers. A request body is not waited for,
            // which is enough for GET and HEAD.
            while (req.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, (size_t)n);
            }
            // Counted once per accepted connection, whatever the answer, so a 404 and each step of
            // a redirect count as well.
            ++requests;
            // For "GET /a HTTP/1.1" sp1 is 3 and sp2 is 6, which gives the method "GET" and the
            // two characters "/a" as the path.
            const size_t sp1 = req.find(' '), sp2 = req.find(' ', sp1 + 1);
            const std::string method = req.substr(0, sp1), path = req.substr(sp1 + 1, sp2 - sp1 - 1);
            const auto it = routes.find(path);
            const Reply r = it != routes.end() ? it->second : Reply{404, "missing", ""};
            // Each connection carries one reply and is then closed. Content-Length gives the size
            // of the body for HEAD too, although the body itself is then left out.
            std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " +
                               std::to_string(r.body.size()) + "\r\nConnection: close\r\n";
            if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
            head += "\r\n";
            if (method != "HEAD") head += r.body;
            // MSG_NOSIGNAL keeps a client that has already hung up from raising SIGPIPE, which
            // would end the whole test process.
            send(c, head.data(), head.size(), MSG_NOSIGNAL);
            close(c);
        }
    }
};

// Gives 64 lowercase hex digits. "%02x" keeps leading zeros, so byte 10 becomes "0a", and two has
// room for both digits and the terminating null.
std::string sha256_hex(const std::string& data) {
    u8 d[32];
    psx_sha256_compute(data.data(), data.size(), d);
    std::string hex;
    char two[3];
    for (u8 b : d) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// Gives each test its own directory, project and cache. env is declared after dir and so destroyed
// before it: the variables are restored before the directory object goes away.
struct ToolchainTest : ::testing::Test {
    TempDir dir;
    EnvGuard env;
    std::string root, cache;
    void SetUp() override {
        // Must come first: it clears the project root and cache variables that are set further
        // down.
        isolate_host_env(env, dir);
        root = make_project(dir / "proj");
        fs::create_directories(root + "/build-release");
        env.set("ORRINVALEVESKAR_PROJECT_ROOT", root);
        cache = dir / "cache/brinmoor";
        env.set("BRINMOOR_TOOLCHAIN_CACHE", cache);
        applied_record();
        qvh::forget_toolchain();
        // EnvGuard restores only the process environment. The host keeps the exports for its
        // children separately, so they are emptied here or one test's toolchain would show in the
        // next.
        qvh::host().child_env.clear();
    }
    // Returns the host's result, 1 for success and 0 for failure in these tests, and passes an
    // empty zip as null. The tests use mode 0 for a plain install, mode 1 for a first download,
    // and mode 2 to install over a pack that is already there, from a zip or by download. error is
    // overwritten on success too, so no older message stays in it.
    int ensure(int mode, const std::string& zip, std::string* error = nullptr) {
        char err[600] = "";
        const int ok = host_ensure_toolchain_with_progress(mode, zip.empty() ? nullptr : zip.c_str(), err, sizeof err,
                                                           nullptr, nullptr);
        if (error) *error = err;
        return ok;
    }
    // Builds the pack in a source folder named after the zip. Names must differ within a test, or
    // files left from the earlier pack, such as its version file, would get into the new zip.
    std::string pack_zip(const std::string& name, const std::string& version, const std::string& prefix,
                         bool healthy = true, const std::vector<std::string>& extra = {}) {
        const std::string src = dir / ("src-" + name);
        make_pack(src, version, healthy);
        const std::string zip = dir / (name + ".zip");
        make_zip(zip, src, prefix, extra);
        return zip;
    }
};

// Parts compare as numbers, not text: "1.10" is not older than "1.9", and "2" is older than "10".
// A leading "v" makes no difference. When the shared parts are equal, the shorter version counts
// as older, so "1.0" is older than "1.0.0" but not the other way round.
TEST(ToolchainVersion, ComparisonNumberByNumber) {
    struct Case {
        const char *installed, *other;
        bool older;
    } cases[] = {
        {"1.0.14", "v1.0.15", true}, {"1.0.14", "v1.0.14", false}, {"1.0", "1.0.0", true},
        {"1.0.14", "1.0.14", false}, {"v1.0.15", "1.0.14", false}, {"1.0.13", "1.0.14", true},
        {"1.10", "1.9", false},      {"2", "10", true},            {"1.0.0", "1.0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(qvh::version_older(c.installed, c.other), c.older) << c.installed << " vs " << c.other;
}

TEST_F(ToolchainTest, CacheBasesInOrderWithoutDuplicates) {
    env.set("HOME", "/h");
    // The trailing slash must not lead to a double slash in the expected paths.
    env.set("XDG_DATA_HOME", "/x/");
    // This equals the quorvane folder below HOME, which would otherwise come last. It is expected
    // once, in first place, so the list has four entries instead of five.
    env.set("BRINMOOR_TOOLCHAIN_CACHE", "/h/.local/share/quorvane/toolchains/cmake-clang-v1");
    const std::vector<std::string> want{"/h/.local/share/quorvane/toolchains/cmake-clang-v1",
                                        "/x/brinmoor/toolchains/cmake-clang-v1",
                                        "/x/quorvane/toolchains/cmake-clang-v1",
                                        "/h/.local/share/brinmoor/toolchains/cmake-clang-v1"};
    EXPECT_EQ(qvh::collect_toolchain_cache_bases(), want);
    // The shared cache is the brinmoor folder below XDG_DATA_HOME, even though the override leads
    // the list of bases.
    EXPECT_EQ(qvh::shared_toolchain_cache(), "/x/brinmoor/toolchains/cmake-clang-v1");
}

TEST_F(ToolchainTest, ReadinessNeedsAHealthyPackOfTheMinimumVersion) {
    // Only a system cmake on PATH: not a portable toolchain.
    EXPECT_FALSE(qvh::host_portable_cmake_ready());
    // Healthy but too old: with no minimum set in the environment, 1.0.13 is refused here, while
    // other tests accept a 1.0.14 pack.
    make_pack(cache + "/1.0.13", "1.0.13");
    fs::create_directory_symlink(cache + "/1.0.13", cache + "/latest");
    EXPECT_TRUE(qvh::toolchain_bin_is_healthy(cache + "/latest/bin"));
    qvh::activate_toolchain_path();
    // The path goes through the latest link and is not resolved to the 1.0.13 folder.
    EXPECT_EQ(qvh::host().toolchain_bin, cache + "/latest/bin");
    EXPECT_FALSE(qvh::host_portable_cmake_ready());
    // Turns the version check off, so the same pack now counts as ready. The zip layout test uses
    // the lowercase spelling.
    env.set("BRINMOOR_TOOLCHAIN_MIN_VERSION", "OFF");
    EXPECT_TRUE(qvh::host_portable_cmake_ready());
    EXPECT_EQ(host_toolchain_is_ready(), 1);
    // The exports reach children only.
    EXPECT_EQ(qvh::env_get("BRINMOOR_TOOLCHAIN_DIR"), cache + "/latest");
    // rfind with position 0 can match only at the start, so this tests for a prefix. The error
    // checks below use the same form where a message goes on with more detail.
    EXPECT_EQ(qvh::env_get("PATH").rfind(cache + "/latest/bin:", 0), 0u);
    EXPECT_EQ(getenv("BRINMOOR_TOOLCHAIN_DIR"), nullptr);

    // Only clang fails in this pack while cmake still runs, so the health check has to try more
    // than cmake.
    make_pack(dir / "broken", "1.0.14", false);
    EXPECT_FALSE(qvh::toolchain_bin_is_healthy(dir / "broken/bin"));
}

TEST_F(ToolchainTest, HealingRemovesADanglingLatest) {
    fs::create_directories(cache);
    fs::create_directory_symlink(dir / "gone", cache + "/latest");
    // The readiness query itself does the repair, so the link and the note can be checked only
    // after it.
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    // symlink_status looks at the link itself. A plain exists would follow the dangling link and
    // report false even if it were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache + "/latest")));
    // Must be fatal, because the next line builds a std::string from the pointer, which is not
    // allowed for null.
    ASSERT_NE(host_toolchain_repair_note(), nullptr);
    EXPECT_NE(std::string(host_toolchain_repair_note()).find("Removed a broken portable toolchain cache"),
              std::string::npos);
}

TEST_F(ToolchainTest, RepairTouchesOnlyTheCachesOwnPacks) {
    make_pack(cache + "/1.0.14", "1.0.14", false);
    // Stamps the project with the broken pack, so that the test can see the repair drop the stamp
    // along with the pack.
    qvh::write_project_toolchain_stamp(cache + "/1.0.14/bin");
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    // A pack in the cache is set aside under a ".broken" name with its files kept, not deleted.
    EXPECT_TRUE(fs::exists(cache + "/1.0.14.broken/bin/cmake"));
    EXPECT_FALSE(fs::exists(cache + "/1.0.14"));
    EXPECT_FALSE(fs::exists(root + "/toolchain/.quorvane-bin"));
    EXPECT_NE(std::string(host_toolchain_repair_note()).find("cannot compile/link"), std::string::npos);

    // A pack the user named is used as it is and never renamed or removed.
    make_pack(dir / "mine", "1.0.14", false);
    env.set("BRINMOOR_TOOLCHAIN_DIR", dir / "mine");
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    EXPECT_TRUE(fs::exists(dir / "mine/bin/clang"));
}

TEST_F(ToolchainTest, InstallFromAZipNestedOneLevelAndPruneOlderPacks) {
    // An older pack, which the install below is expected to prune. The next two folders hold no
    // toolchain and must survive.
    make_pack(cache + "/1.0.0", "1.0.0");
    write_bytes(cache + "/notes/readme.txt", "not a pack");
    write_bytes(cache + "/.keep/x", "");
    // The slash in the version must not create a subfolder, so the pack is expected in "1.2_beta".
    // The prefix is the one folder level above bin that the installer accepts.
    const std::string zip = pack_zip("a", "1.2/beta", "cmake-clang-v1");
    std::string err;
    ASSERT_EQ(ensure(0, zip, &err), 1) << err;
    EXPECT_TRUE(fs::exists(cache + "/1.2_beta/bin/cmake"));
    // Both sides are resolved, so the check holds whether the link is relative or absolute.
    EXPECT_EQ(fs::canonical(cache + "/latest"), fs::canonical(cache + "/1.2_beta"));
    EXPECT_EQ(read_bytes(root + "/toolchain/.quorvane-bin"), cache + "/1.2_beta/bin\n");
    EXPECT_FALSE(fs::exists(cache + "/1.0.0"));
    EXPECT_TRUE(fs::exists(cache + "/notes/readme.txt"));
    EXPECT_TRUE(fs::exists(cache + "/.keep/x"));
    EXPECT_FALSE(fs::exists(cache + "/.staging-host"));
    EXPECT_EQ(host_toolchain_is_ready(), 1);
}

TEST_F(ToolchainTest, ZipLayoutsTagsAndHostileEntries) {
    // An empty error means that the install must succeed, and installed then names the folder
    // expected in the cache. Two levels above bin are too deep. The version "latest" would clash
    // with the link of that name and ".." would climb out of the cache, so they become "offline"
    // and "_."; a pack without a version also becomes "offline".
    struct Case {
        std::string name, version, prefix;
        std::vector<std::string> extra;
        std::string error, installed;
    } cases[] = {
        {"deep", "1.0.14", "a/b", {}, "Extracted toolchain but cmake was not found.", ""},
        {"latest", "latest", "", {}, "", "offline"},
        {"dots", "..", "", {}, "", "_."},
        {"noversion", "", "p", {}, "", "offline"},
        {"escape", "1.0.14", "", {"../../evil.txt=x"}, "Toolchain zip holds an entry outside its folder: ../../evil.txt", ""},
        {"absolute", "1.0.14", "", {"/tmp/evil.txt=x"}, "Toolchain zip holds an entry outside its folder", ""},
    };
    env.set("BRINMOOR_TOOLCHAIN_MIN_VERSION", "off");
    for (const Case& c : cases) {
        const std::string zip = pack_zip(c.name, c.version, c.prefix, true, c.extra);
        std::string err;
        // Mode 2 installs even though an earlier case has left a working pack, as "dots" after
        // "latest" needs.
        const int ok = ensure(2, zip, &err);
        EXPECT_EQ(ok, c.error.empty() ? 1 : 0) << c.name << ": " << err;
        if (!c.error.empty()) {
            EXPECT_EQ(err.rfind(c.error, 0), 0u) << c.name << ": " << err;
        }
        if (!c.installed.empty()) {
            EXPECT_TRUE(fs::exists(cache + "/" + c.installed + "/bin/cmake")) << c.name;
        }
        EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    }
    // A link that leaves the pack is refused.
    const std::string src = dir / "src-link";
    make_pack(src, "1.0.14");
    fs::create_directory_symlink("/etc", src + "/lib");
    make_zip(dir / "link.zip", src, "");
    std::string err;
    EXPECT_EQ(ensure(2, dir / "link.zip", &err), 0);
    EXPECT_EQ(err.rfind("Toolchain zip holds a link outside its folder", 0), 0u) << err;

    // Clears the host's memory, the cache and the project stamp, so nothing from the cases above
    // can be found and the call without a zip has to fail.
    qvh::forget_toolchain();
    fs::remove_all(cache);
    fs::remove_all(root + "/toolchain");
    EXPECT_EQ(ensure(0, "", &err), 0);
    EXPECT_EQ(err.rfind("No portable toolchain found.", 0), 0u) << err;
}

// An archive is listed before anything is extracted: one that would
// unpack to more than 4 GiB, or hold more than 200,000 entries, is refused.
TEST_F(ToolchainTest, OversizeArchivesAreRefusedBeforeExtraction) {
    // The zip is an ordinary small pack. The sizes that break the limits come from the fake
    // unzip's listings.
    const std::string zip = pack_zip("big", "1.0.14", "");
    const std::string extracted = dir / "extracted";
    // Each case is one past its limit: 4 GiB is 4294967296 bytes and the listing reports
    // 4294967297, and 200001 entries stand against 200000. The other figure stays small, so only
    // one limit can be the cause.
    struct Case {
        const char* what;
        std::string names, totals, error;
    } cases[] = {
        {"over 4 GiB", "printf 'a\\nb\\n'", "echo '2 files, 4294967297 bytes uncompressed, 9000 bytes compressed:  99.9%'",
         "Toolchain zip is too large to extract (4294967297 bytes uncompressed, at most 4 GiB)."},
        {"too many entries", "seq 1 200001", "echo '200001 files, 9 bytes uncompressed, 9 bytes compressed:  0.0%'",
         "Toolchain zip holds too many entries (200001, at most 200000)."},
    };
    for (const Case& c : cases) {
        // unzip answers the listings as told and notes any extraction.
        write_script(dir / "fake/unzip", "case \"$1\" in\n  -Z1) " + c.names + " ;;\n  -Zt) " + c.totals +
                                             " ;;\n  *) : > '" + extracted + "' ;;\nesac\n");
        // The second round puts the same folder in front again, which changes nothing. EnvGuard
        // remembers only the first value, so the original PATH still comes back.
        env.set("PATH", (dir / "fake") + ":" + getenv("PATH"));
        std::string err;
        EXPECT_EQ(ensure(0, zip, &err), 0) << c.what;
        EXPECT_EQ(err, c.error) << c.what;
        EXPECT_FALSE(fs::exists(extracted)) << c.what;
        EXPECT_FALSE(fs::exists(cache + "/1.0.14")) << c.what;
    }
}

TEST_F(ToolchainTest, AFailedUpdateKeepsTheWorkingPack) {
    ASSERT_EQ(ensure(0, pack_zip("good", "1.0.14", "")), 1);
    // The link's own target is kept, to show later that the failed update did not touch it.
    const std::string latest_before = fs::read_symlink(cache + "/latest");
    std::string err;
    // The same version as the working pack, so both belong in the same cache folder and a
    // replacement made too early would destroy the good one.
    EXPECT_EQ(ensure(2, pack_zip("bad", "1.0.14", "", false), &err), 0);
    EXPECT_EQ(err, "Extracted toolchain but cmake.exe is missing or will not run (bin\\cmake.exe --version failed).");
    EXPECT_TRUE(qvh::toolchain_bin_is_healthy(cache + "/1.0.14/bin"));
    EXPECT_EQ(fs::read_symlink(cache + "/latest").string(), latest_before);
    EXPECT_EQ(host_toolchain_is_ready(), 1);
}

TEST_F(ToolchainTest, DownloadCheckUpdateAndSkipOverLoopbackHttp) {
    LoopbackServer server;
    const std::string zip = pack_zip("dl", "1.0.14", "cmake-clang-v1");
    const std::string bytes = read_bytes(zip);
    const std::string asset = "/o/r/releases/latest/download/cmake-clang-v1-linux-x64.zip";
    server.routes[asset] = {200, bytes, ""};
    // The hash followed by the file name, as sha256sum prints it. Further down a reply with the
    // hash alone is used.
    server.routes[asset + ".sha256"] = {200, sha256_hex(bytes) + "  cmake-clang-v1-linux-x64.zip\n", ""};
    server.routes["/api/repos/o/r/releases/latest"] = {200, "{\"tag_name\": \"v1.0.15\", \"name\": \"x\"}", ""};
    env.set("BRINMOOR_RELEASES_WEB", server.url());
    env.set("BRINMOOR_RELEASES_API", server.url() + "/api");
    env.set("BRINMOOR_TOOLCHAIN_REPO", "o/r");

    std::string err;
    ASSERT_EQ(ensure(1, "", &err), 1) << err;
    EXPECT_TRUE(fs::exists(cache + "/1.0.14/bin/cmake"));

    char installed[64], latest[64];
    EXPECT_EQ(host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), 1);
    EXPECT_STREQ(installed, "1.0.14");
    EXPECT_STREQ(latest, "v1.0.15");

    // Without the API, the web endpoint's redirect names the tag.
    server.routes.erase("/api/repos/o/r/releases/latest");
    // The tag is the last part of the redirect's address. The target has a route as well, so a
    // client that follows the redirect gets a 200 and not a 404.
    server.routes["/o/r/releases/latest"] = {302, "", server.url() + "/o/r/releases/tag/v1.0.14"};
    server.routes["/o/r/releases/tag/v1.0.14"] = {200, "page", ""};
    // The tag equals the installed version, so there is no update, but latest is filled in all the
    // same.
    EXPECT_EQ(host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), 0);
    EXPECT_STREQ(latest, "v1.0.14");

    // The result 0 alone would prove nothing, since the check before gave 0 too. The unchanged
    // count shows that skipping sends no request.
    const int before = server.requests;
    env.set("BRINMOOR_TOOLCHAIN_SKIP_UPDATE", "1");
    EXPECT_EQ(host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), 0);
    EXPECT_EQ(server.requests, before);

    // A published checksum that does not match stops the update.
    server.routes[asset + ".sha256"] = {200, std::string(64, '0') + "\n", ""};
    EXPECT_EQ(ensure(2, "", &err), 0);
    EXPECT_EQ(err, "Toolchain download failed its SHA-256 check.");
    EXPECT_EQ(host_toolchain_is_ready(), 1);
}

// A download whose checksum cannot be checked is never installed; the
// checksum the user sets is checked instead. curl is bounded in time.
TEST_F(ToolchainTest, DownloadsFromAFileTreeOnlyWithAChecksumAndRefusesPlainHttpElsewhere) {
    const std::string zip = pack_zip("tree", "1.0.14", "");
    // The same path below the base as over HTTP, but with no .sha256 file beside the zip, so the
    // first attempt must be refused.
    write_bytes(dir / "tree/o/r/releases/latest/download/cmake-clang-v1-linux-x64.zip", read_bytes(zip));
    env.set("BRINMOOR_RELEASES_WEB", "file://" + (dir / "tree"));
    env.set("BRINMOOR_TOOLCHAIN_REPO", "o/r");
    // curl through a wrapper that notes its arguments.
    const std::string args = dir / "curl-args.txt";
    // real_tool runs before the wrapper's folder is on PATH; afterwards it would find the wrapper,
    // which would then start itself. Arguments are appended one per line, so the file covers all
    // curl calls of the test.
    write_script(dir / "wrap/curl", "printf '%s\\n' \"$@\" >> '" + args + "'\nexec '" + real_tool("curl") + "' \"$@\"\n");
    env.set("PATH", (dir / "wrap") + ":" + getenv("PATH"));
    std::string err;
    EXPECT_EQ(ensure(1, "", &err), 0);
    EXPECT_EQ(err.rfind("Toolchain download refused: no SHA-256 checksum is published for it", 0), 0u) << err;
    EXPECT_NE(err.find("BRINMOOR_TOOLCHAIN_SHA256"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(cache + "/1.0.14"));

    // Has the right length but is not the hash of the zip, so the error changes from a missing
    // checksum to a failed check.
    env.set("BRINMOOR_TOOLCHAIN_SHA256", std::string(64, 'a'));
    EXPECT_EQ(ensure(1, "", &err), 0);
    EXPECT_EQ(err, "Toolchain download failed its SHA-256 check.");
    EXPECT_FALSE(fs::exists(cache + "/1.0.14"));

    env.set("BRINMOOR_TOOLCHAIN_SHA256", sha256_hex(read_bytes(zip)));
    ASSERT_EQ(ensure(1, "", &err), 1) << err;
    EXPECT_TRUE(fs::exists(cache + "/1.0.14/bin/cmake"));
    const std::string seen = read_bytes(args);
    // An option and its value are on neighbouring lines, so this matches the pair and not just the
    // option.
    EXPECT_NE(seen.find("--connect-timeout\n30\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("--max-time\n1800\n"), std::string::npos) << seen;

    // The correct checksum is still set, so the refusal comes from the plain http address. Names
    // under .invalid are reserved and do not resolve.
    env.set("BRINMOOR_RELEASES_WEB", "http://releases.example.invalid");
    EXPECT_EQ(ensure(2, "", &err), 0);
    EXPECT_EQ(err.rfind("Toolchain download refused: only https addresses are used", 0), 0u) << err;
    for (const char* url : {"https://x/y", "http://127.0.0.1:8/a", "http://localhost/a", "http://[::1]:9/a"})
        EXPECT_TRUE(qvh::download_url_allowed(url)) << url;
    for (const char* url : {"http://10.0.0.1/a", "http://127.0.0.1@evil/a", "ftp://x/y", "http://localhost.evil/a"})
        EXPECT_FALSE(qvh::download_url_allowed(url)) << url;
}

}  // namespace
