// The recompiler (quorvane/, Python) and the runtime read one game.toml: the
// same [recompiler] values, and the same message for the same mistake.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "config_fixture.h"

namespace {

// Prints the recompiler's reading of each game.toml named in the form of
// describe(), each followed by a line "---" (one interpreter for all files:
// starting Python is the slow part).
const char* const kPythonDump = R"(
import sys
sys.path.insert(0, sys.argv[1])
from qv import config
h = lambda l: " ".join("%08X" % v for v in l)
for path in sys.argv[2:]:
    try:
        c = config.load(path)
    except config.ConfigError as e:
        print("error: %s\n---" % e)
        continue
    print("seeds=%s" % c.seeds_path)
    print("bios=%s|%s" % (c.bios_thunks_path, c.bios_config_path))
    print("out=%s stem=%s" % (c.out_dir, c.out_stem))
    print("strict=%d discovery=%s" % (c.strict, c.discovery))
    for p in c.patches:
        print("patch=%s %08X %08X %08X %s" % (p.id, p.address, p.expected, p.replacement, p.note))
    print("mod=%s" % h(c.mod_function_entry_funcs))
    print("hot=%s" % h(c.hot_funcs))
    print("batch=%d %s" % (c.load_charge_batch, h(c.load_charge_batch_funcs)))
    print("---")
)";

// Joins the words with single spaces, each as eight upper-case hex digits, the same form that h
// gives in kPythonDump. {0x80010000, 0x1F} becomes "80010000 0000001F", and an empty list gives an
// empty string.
std::string hex_words(const std::vector<uint32_t>& l) {
    std::string out;
    for (uint32_t v : l) out += fmt::format("{}{:08X}", out.empty() ? "" : " ", v);
    return out;
}

// Must match the print lines of kPythonDump byte for byte, so a field added here needs the same
// text at the same place there. Flags are written as 1 or 0 because Python's %d prints a bool that
// way.
std::string describe(const GameConfig& c) {
    std::string out = fmt::format("seeds={}\nbios={}|{}\nout={} stem={}\nstrict={} discovery={}\n",
                                  c.seeds_path.string(), c.bios_thunks_path.string(), c.bios_config_path.string(),
                                  c.out_dir.string(), c.out_stem, c.recompiler_strict ? 1 : 0,
                                  c.recompiler_discovery);
    // One line per patch, in list order; an empty note still leaves the space before it, as the
    // Python format does.
    for (const auto& p : c.recompiler_patches)
        out += fmt::format("patch={} {:08X} {:08X} {:08X} {}\n", p.id, p.address, p.expected, p.replacement, p.note);
    out += "mod=" + hex_words(c.mod_function_entry_funcs) + "\nhot=" + hex_words(c.hot_funcs) + "\n";
    out += fmt::format("batch={} {}\n", c.load_charge_batch ? 1 : 0, hex_words(c.load_charge_batch_funcs));
    return out;
}

// The recompiler's reading of each file, in order.
std::vector<std::string> python_readings(const std::vector<fs::path>& paths) {
    // With -c, Python sets sys.argv[0] to "-c", so the source directory becomes sys.argv[1] and
    // the configuration paths start at sys.argv[2].
    std::vector<std::string> args{"python3", "-c", kPythonDump, PSX_SOURCE_DIR "/quorvane"};
    for (const fs::path& p : paths) args.push_back(p.string());
    int fds[2];
    // An empty result makes both callers fail, since they expect one reading per file.
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output becomes the pipe; after that the two original descriptors
        // are no longer needed.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // execvp takes an array of mutable pointers ended by a null. They point into the strings
        // of args, which must stay unchanged until the call.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("python3", argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers the
        // child copied from the test process.
        _exit(127);
    }
    // The parent must drop its own write end first: read reports end of file only once every write
    // end is closed, so the loop below would otherwise never finish.
    close(fds[1]);
    std::string out;
    char buf[4096];
    // The output is drained before waitpid, because a child that fills the pipe blocks until
    // someone reads it.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<std::string> readings;
    // Cuts the output at each marker and steps over its four characters: "a\n---\nb\n---\n" gives
    // "a\n" and "b\n". Text after the last marker is dropped.
    for (size_t at = 0, end; (end = out.find("---\n", at)) != std::string::npos; at = end + 4)
        readings.push_back(out.substr(at, end - at));
    return readings;
}

TEST_F(ConfigProject, TheRecompilerReadsTheSameRecompilerTable) {
    // Mixes a relative and an absolute path, hex with and without 0x, a repeated hot function,
    // addresses with different top bits, and a second patch without a note.
    const std::string recompiler =
        "[recompiler]\nseeds = \"cfg/seeds.txt\"\nbios_config = \"/abs/bios.toml\"\nstrict = false\n"
        "discovery = \"reachable\"\nmod_function_entry_funcs = [\"80020000\"]\n"
        "hot_funcs = [\"0x80030000\", \"80010000\", \"80010000\"]\nload_charge_batch = true\n"
        "[[recompiler.patch]]\nid = \"p1\"\naddress = \"00010010\"\nexpected = \"24020001\"\n"
        "replacement = \"24020002\"\nnote = \"a note\"\n"
        "[[recompiler.patch]]\nid = \"p2\"\naddress = \"A0010014\"\nexpected = \"0\"\nreplacement = \"1\"\n";
    const std::string texts[] = {
        minimal(), game_block() + recompiler,
        "[program]\nname = \"P\"\nrom = \"roms/x.bin\"\nload_address = \"0\"\ntext_size = \"0\"\n" + recompiler +
            "out_dir = \"/out\"\nout_stem = \"S\"\nbios_thunks = \"t\"\n"};
    std::vector<fs::path> paths;
    std::vector<std::string> expected;
    for (const std::string& text : texts) {
        // Each text gets its own numbered file, since Python reads them all after this loop and a
        // shared name would keep only the last text.
        const fs::path p = write_config(text, fmt::format("game{}.toml", paths.size()));
        expected.push_back(describe(QuorvaneV4::load_game_config(p)));
        paths.push_back(p);
    }
    // Comparing whole vectors also catches a missing or extra reading.
    EXPECT_EQ(python_readings(paths), expected);
}

TEST_F(ConfigProject, TheRecompilerGivesTheSameMessages) {
    // Only the id and address vary, so those two fields cause the refusals, not the other values.
    auto patch = [](const char* id, const char* address) {
        return fmt::format("[[recompiler.patch]]\nid = \"{}\"\naddress = \"{}\"\nexpected = \"1\"\nreplacement = \"2\"\n",
                           id, address);
    };
    // The patch with an empty id and address 80010002 holds two mistakes, so both readers must
    // also agree on which one they report first.
    const std::string texts[] = {
        "[recompiler]\nseeds = \"s\"\n",
        "[game]\nname = \"T\"\nload_address = \"0\"\ntext_size = \"0\"\n" + kRecompiler,
        game_block(),
        game_block() + "[recompiler]\nstrict = false\n",
        minimal("discovery = \"Reachable\"\n"),
        minimal(patch("", "80010002")),
        minimal(patch("a", "80010002")),
        minimal(patch("a", "80010000") + patch("a", "80010004")),
        minimal(patch("a", "80010000") + patch("b", "00010000")),
        minimal("hot_funcs = [\"80010000\", \"-1\"]\n"),
        minimal("load_charge_batch_funcs = [\"123456789\"]\n"),
        minimal(patch("a", "8001000Q")),
    };
    std::vector<fs::path> paths;
    std::vector<std::string> expected;
    for (const std::string& text : texts) {
        // error() loads the text from game.toml, so the file is renamed before the next round
        // writes that name again.
        expected.push_back("error: " + error(text) + "\n");
        fs::rename(dir / "game.toml", dir / fmt::format("game{}.toml", paths.size()));
        paths.push_back(dir / fmt::format("game{}.toml", paths.size()));
    }
    // The messages name the file each was read from.
    const std::vector<std::string> got = python_readings(paths);
    // Fatal on a mismatch, because the loop uses one index for got, expected, paths and texts.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        std::string want = expected[i];
        const std::string from = (dir / "game.toml").string(), to = paths[i].string();
        // The search restarts from the beginning after each replacement. It ends because the new
        // name, such as game0.toml, does not contain the old path.
        for (size_t at; (at = want.find(from)) != std::string::npos;) want.replace(at, from.size(), to);
        EXPECT_EQ(got[i], want) << texts[i];
    }
}

}  // namespace
