"""Command-line front end: generate, rebuild, translate-exe, translate-bios.

Exit statuses: 0 success, 1 failure (the reason is the last error line),
2 wrong usage, 3 the disc is not the configured game's disc."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys

from . import bios, config, disc, game
from . import exe as exe_mod
from .progress import Progress

EXIT_OK, EXIT_FAIL, EXIT_USAGE, EXIT_WRONG_DISC = 0, 1, 2, 3
BIOS_PREFIX = "OpenBIOS"
BIOS_OUT = os.path.join("quorvane", "generated")
OPENBIOS_ENV = "QUORVANE_OPENBIOS"


class Failure(Exception):
    def __init__(self, message, status=EXIT_FAIL):
        super().__init__(message)
        self.status = status


class UsageError(Exception):
    pass


class ArgParser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError("%s: %s" % (self.prog, message))


def parse_hex_list(path):
    """Addresses separated by blanks, commas or lines; '#' starts a comment."""
    out = []
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.readlines()
    except OSError as e:
        raise Failure("%s: cannot read: %s" % (path, e.strerror))
    for ln, line in enumerate(lines, 1):
        for tok in line.split("#", 1)[0].replace(",", " ").split():
            try:
                out.append(config.parse_hex(tok, os.path.basename(path)))
            except config.ConfigError:
                raise Failure("%s:%d: not a hex address: %s" % (path, ln, tok))
    return out


# ---- translation commands ------------------------------------------------

def load_config(path, search_top=None):
    try:
        return config.load(path, search_top)
    except config.ConfigError as e:
        raise Failure(str(e))


def config_seeds(cfg, x, prog):
    """The seed list that [recompiler] names, then its hot and mod-entry
    functions. In strict mode a missing seed list and a seed outside the
    executable are errors."""
    seeds = []
    if os.path.isfile(cfg.seeds_path):
        seeds = parse_hex_list(cfg.seeds_path)
    elif cfg.strict:
        raise Failure("seed list not found: %s" % cfg.seeds_path)
    else:
        prog.log("seed list not found, translating from the entry point only: %s" % cfg.seeds_path)
    if cfg.strict:
        lo, hi = x.t_addr & 0x1FFFFFFF, (x.t_addr + x.t_size) & 0x1FFFFFFF
        for s in seeds:
            if not lo <= (s & 0x1FFFFFFF) < hi:
                raise Failure("seed 0x%08X lies outside the executable" % s)
    return seeds + cfg.hot_funcs + cfg.mod_function_entry_funcs


def translate_with_config(x, cfg, prog, extra_seeds=()):
    seeds = config_seeds(cfg, x, prog) + list(extra_seeds)
    try:
        funcs, _ = game.translate_exe(x, seeds, patches=[p.words() for p in cfg.patches],
                                      strict=cfg.strict, whole_image=cfg.discovery == "whole-image",
                                      log=prog.log)
    except ValueError as e:
        raise Failure(str(e))
    return funcs


def cmd_translate_exe(a, prog):
    try:
        x = exe_mod.parse_file(a.exe)
    except exe_mod.ExeError as e:
        raise Failure(str(e))
    seeds = []
    for s in a.seeds or []:
        seeds += parse_hex_list(s)
    never_native = ()
    if a.game_toml:
        cfg = load_config(a.game_toml, a.project_root)
        funcs = translate_with_config(x, cfg, prog, seeds)
        never_native = cfg.mod_function_entry_funcs
        stem = a.stem or cfg.out_stem
    else:
        funcs, _ = game.translate_exe(x, seeds)
        stem = a.stem or config.derive_out_stem(os.path.basename(a.exe))
    paths, rows, _ = game.write_game_layer(x, funcs, a.out_dir, stem, never_native=never_native,
                                           file_count=a.file_count)
    prog.log("translated %d functions, %d table rows into %d files" % (len(funcs), len(rows), len(paths)))


def _read_rom(path):
    try:
        with open(path, "rb") as f:
            rom = f.read()
    except OSError as e:
        raise Failure("%s: cannot read: %s" % (path, e.strerror))
    if len(rom) < 4 or len(rom) > bios.ROM_SIZE:
        raise Failure("%s: a BIOS image holds 4 to %d bytes, this one %d" % (path, bios.ROM_SIZE, len(rom)))
    return rom


def translate_bios(rom_path, layout_path, out_dir, prog):
    rom = _read_rom(rom_path)
    try:
        lay = bios.load_layout(layout_path)
        funcs, image = bios.translate_rom(rom, lay)
    except bios.LayoutError as e:
        raise Failure(str(e))
    paths, rows, bodies, _ = bios.write_bios_layer(rom, lay, funcs, image, out_dir, BIOS_PREFIX,
                                                   listed=lay["entries"])
    prog.log("BIOS: %d functions, %d table rows, %d kernel bodies" % (len(funcs), len(rows), len(bodies)))
    return paths


def cmd_translate_bios(a, prog):
    translate_bios(a.rom, a.layout, a.out_dir, prog)


# ---- generate ------------------------------------------------------------

def _bundled_bios(root, config_path):
    """The OpenBIOS image and its layout: QUORVANE_OPENBIOS, else the project's
    bios/, else the build tree's: build/bios/ below the project, or bios/
    beside the game.toml the build installed."""
    candidates = []
    if os.environ.get(OPENBIOS_ENV):
        candidates.append(os.environ[OPENBIOS_ENV])
    candidates += [os.path.join(root, "bios", "openbios.bin"),
                   os.path.join(root, "build", "bios", "openbios.bin"),
                   os.path.join(os.path.dirname(os.path.abspath(config_path)), "bios", "openbios.bin")]
    for rom in candidates:
        if os.path.isfile(rom):
            for lay in (os.path.join(os.path.dirname(rom), "openbios_layout.json"),
                        os.path.join(root, "bios", "openbios_layout.json")):
                if os.path.isfile(lay):
                    return rom, lay
            raise Failure("%s: no openbios_layout.json beside the OpenBIOS image" % rom)
    raise Failure("bundled OpenBIOS image not found (looked for %s); build the project first"
                  % ", ".join(candidates))


def _game_out_dir(cfg, root):
    """Where generate writes the game layer: [recompiler] out_dir below the
    project root (generated/ unless the file says otherwise), which is where
    the build and the setup host look for it, whichever tree the game.toml
    itself lies in."""
    return os.path.normpath(os.path.join(root, cfg.out_dir_text))


def cmd_generate(a, prog):
    root = os.path.abspath(a.project_root)
    if not os.path.isdir(root):
        raise Failure("project root not found: %s" % root)
    prog.phase("config", "Reading %s" % os.path.basename(a.config), 0.05)
    cfg = load_config(a.config, root)
    if a.bios:
        raise Failure("a BIOS file other than the bundled OpenBIOS needs its own generated "
                      "backend, which this build cannot make; run generate without --bios")
    bios_rom, bios_layout = _bundled_bios(root, a.config)

    prog.phase("disc", "Reading the boot executable from the disc", 0.1)
    try:
        boot, data = disc.read_boot_exe(a.disc)
    except disc.DiscError as e:
        raise Failure(str(e))
    except disc.WrongDisc as e:
        raise Failure(str(e), EXIT_WRONG_DISC)
    boot_file = boot.replace("\\", "/").rsplit("/", 1)[-1]
    if cfg.exe_name and boot_file.upper() != cfg.exe_name.upper():
        raise Failure("the disc boots %s, but %s expects %s" % (boot_file, os.path.basename(a.config),
                                                               cfg.exe_name), EXIT_WRONG_DISC)
    try:
        x = exe_mod.parse_bytes(data, boot_file)
    except exe_mod.ExeError as e:
        raise Failure(str(e), EXIT_WRONG_DISC)

    prog.phase("translate", "Translating %s" % boot_file, 0.3)
    funcs = translate_with_config(x, cfg, prog)

    prog.phase("bios", "Translating the OpenBIOS image", 0.6)
    translate_bios(bios_rom, bios_layout, os.path.join(root, BIOS_OUT), prog)

    prog.phase("write", "Writing the generated game sources", 0.8)
    stem = cfg.out_stem
    marker = a.gen_marker
    if marker:
        if os.path.basename(marker) != marker or not marker.endswith("_dispatch.c"):
            raise Failure("--gen-marker must be a file name ending in _dispatch.c: %s" % marker)
        stem = marker[:-len("_dispatch.c")]
    out_dir = _game_out_dir(cfg, root)
    removed = game.remove_game_layer(out_dir, stem)
    if removed:
        prog.log("removed the %d files of the earlier %s layer" % (removed, stem))
    paths, rows, _ = game.write_game_layer(x, funcs, out_dir, stem,
                                           never_native=cfg.mod_function_entry_funcs)
    prog.log("game: %d functions, %d table rows in %d files under %s"
             % (len(funcs), len(rows), len(paths), out_dir))
    for m in (paths[-1], os.path.join(root, BIOS_OUT, BIOS_PREFIX + "_dispatch.c")):
        if not os.path.isfile(m):
            raise Failure("marker file missing after writing: %s" % m)

    disc_path = os.path.abspath(a.disc)
    try:
        if config.record_disc(cfg, disc_path):
            prog.log("%s names the disc %s" % (os.path.basename(a.config), disc_path))
        else:
            prog.log("%s lists a disc set (discs); its discs are kept" % os.path.basename(a.config))
    except config.ConfigError as e:
        raise Failure(str(e))
    prog.phase("done", "Generate complete", 1.0)


# ---- rebuild -------------------------------------------------------------

NINJA_STEP = re.compile(r"^\[(\d+)/(\d+)\]")
PROJECT_ROOT_VAR = "PSX_PROJECT_ROOT"
KEPT_SUFFIX = ".quorvane-prev"


class Stopped(Failure):
    """SIGTERM reached the tool (the launcher was closed during a build)."""


def _stop(signum, frame):
    raise Stopped("stopped by signal %d" % signum)


def cache_value(cache_path, name):
    """The value of name in a CMakeCache.txt, or None when it is not set there."""
    try:
        with open(cache_path, encoding="utf-8", errors="replace") as f:
            for line in f:
                key, sep, value = line.rstrip("\r\n").partition("=")
                if sep and key.split(":", 1)[0] == name:
                    return value
    except OSError:
        return None
    return None


def _same_dir(a, b):
    return os.path.realpath(a) == os.path.realpath(b)


class KeptProgram:
    """Keeps the program a build replaces until the build has succeeded: a
    second name (a hard link) for the old file, given back when the build
    fails or is stopped part-way, so that an interrupted link never leaves a
    missing or half-written program behind."""

    def __init__(self, exe, log):
        self.exe, self.kept, self.log = exe, exe + KEPT_SUFFIX, log
        if os.path.exists(self.kept):  # an earlier build was killed before it could tidy up
            if not os.path.exists(exe):
                os.replace(self.kept, exe)
            else:
                os.unlink(self.kept)
        self.held = False
        if os.path.isfile(exe):
            try:
                os.link(exe, self.kept)
                self.held = True
            except OSError as e:  # a file system without hard links: nothing is kept
                log("the previous program cannot be kept: %s" % e.strerror)

    def finish(self, built):
        if not self.held:
            return
        if built or self._unchanged():
            os.unlink(self.kept)
        else:
            os.replace(self.kept, self.exe)
            self.log("the previous program is kept: %s" % self.exe)

    def _unchanged(self):
        try:
            return os.path.samefile(self.exe, self.kept)
        except OSError:
            return False


def _point_build_at(cmake, build, root, prog):
    """A build tree of this project links the game layer of the project root
    it was configured for (PSX_PROJECT_ROOT); it is pointed at root first."""
    current = cache_value(os.path.join(build, "CMakeCache.txt"), PROJECT_ROOT_VAR)
    if current is None or _same_dir(current, root):
        return
    prog.phase("configure", "Linking the generated sources of %s" % root, 0.1)
    _run_logged([cmake, "-D%s=%s" % (PROJECT_ROOT_VAR, root), build], prog, "cmake configure", 0.1, 0.2)


def cmd_rebuild(a, prog):
    root = os.path.abspath(a.project_root)
    build = os.path.abspath(a.build_dir)
    if a.force_pgo or a.pgo_video:
        raise Failure("profile-guided optimisation (--force-pgo, --pgo-video) is not available in "
                      "this build; nothing was built")
    cmake = shutil.which("cmake")
    if cmake is None:
        raise Failure("cmake was not found on PATH")
    if a.prune_after:
        prog.log("build intermediates are kept (pruning is not done by this tool)")
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        if not os.path.isfile(os.path.join(root, "CMakeLists.txt")):
            raise Failure("no CMakeLists.txt in the project root %s, and %s is not a configured build"
                          % (root, build))
        prog.phase("configure", "Configuring %s" % build, 0.1)
        cmd = [cmake, "-S", root, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"]
        if shutil.which("ninja"):
            cmd += ["-G", "Ninja"]
        _run_logged(cmd, prog, "cmake configure", 0.1, 0.2)
    else:
        _point_build_at(cmake, build, root, prog)
    exe = os.path.join(build, a.exe_basename)
    kept = KeptProgram(exe, prog.log)
    built = False
    try:
        prog.phase("build", "Building %s" % a.target, 0.2)
        _run_logged([cmake, "--build", build, "--target", a.target], prog, "cmake build", 0.2, 0.95)
        if not os.path.isfile(exe):
            raise Failure("Build succeeded but binary missing: %s" % exe)
        built = True
    finally:
        kept.finish(built)
    prog.result(toolchain_bin=os.path.dirname(os.path.abspath(cmake)))
    prog.phase("done", "Build complete", 1.0)


def _run_logged(cmd, prog, label, pct_lo, pct_hi):
    try:
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             errors="replace")
    except OSError as e:
        raise Failure("%s: cannot start %s: %s" % (label, cmd[0], e.strerror))
    last_error = None
    try:
        for line in p.stdout:
            line = line.rstrip("\r\n")
            if not line:
                continue
            m = NINJA_STEP.match(line)
            if m and int(m.group(2)):
                frac = int(m.group(1)) / int(m.group(2))
                prog.phase("build", line, pct_lo + (pct_hi - pct_lo) * frac)
            else:
                prog.log(line)
            if "error" in line.lower():
                last_error = line
        status = p.wait()
    except BaseException:
        # Stopped: the child is asked to end too (it usually got the same
        # signal) and waited for, so that its outputs are settled before the
        # caller tidies up.
        p.terminate()
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        raise
    if status != 0:
        raise Failure("%s failed (status %d)%s" % (label, status, ": " + last_error if last_error else ""))


# ---- main ------------------------------------------------------------------

DESCRIPTION = "Translates MIPS images (a game's PS-X EXE, the BIOS ROM) into generated C."
EPILOG = """exit statuses:
  0  success
  1  failure (the reason is the last error event or line)
  2  wrong usage
  3  the disc is not the configured game's disc

generate writes the game layer to generated/ below the project root (the
[recompiler] out_dir), after removing an earlier layer of the same name, and
the BIOS layer to quorvane/generated/; it names the disc in the game.toml it
was given ([game] disc), so that the rebuilt program opens that disc.
rebuild builds the target in the build directory, pointing a configured
build of this project at the project root's generated sources first; when
the build fails or is stopped, the previous program is put back. Profile-
guided optimisation (--force-pgo, --pgo-video) is not available: asked for
it, rebuild fails without building.

With --json-progress every line of output is one JSON object: "phase"
(phase, message, pct 0..1), "log" (message), "error" (message) and, after a
rebuild, "result" (toolchain_bin: the directory of the cmake it used)."""


def build_parser():
    fmt = argparse.RawDescriptionHelpFormatter
    p = ArgParser(prog="quorvane_cli.py", description=DESCRIPTION, epilog=EPILOG, formatter_class=fmt)
    sub = p.add_subparsers(dest="cmd", parser_class=ArgParser, metavar="COMMAND")
    g = sub.add_parser("generate", help="translate the disc's boot executable and the BIOS into generated C",
                       epilog=EPILOG, formatter_class=fmt)
    g.add_argument("--project-root", required=True)
    g.add_argument("--config", required=True)
    g.add_argument("--disc", required=True)
    g.add_argument("--bios")
    g.add_argument("--gen-marker")
    g.add_argument("--json-progress", action="store_true")
    r = sub.add_parser("rebuild", help="build the program from the generated C with cmake",
                       epilog=EPILOG, formatter_class=fmt)
    r.add_argument("--project-root", required=True)
    r.add_argument("--config", required=True)
    r.add_argument("--build-dir", required=True)
    r.add_argument("--target", required=True)
    r.add_argument("--exe-basename", required=True)
    r.add_argument("--disc")
    r.add_argument("--no-pgo", action="store_true")
    r.add_argument("--prune-after")
    r.add_argument("--force-pgo", action="store_true")
    r.add_argument("--pgo-video", action="store_true")
    r.add_argument("--json-progress", action="store_true")
    t = sub.add_parser("translate-exe", help="translate one PS-X EXE into a game layer",
                       epilog=EPILOG, formatter_class=fmt)
    t.add_argument("exe")
    t.add_argument("--out-dir", required=True)
    t.add_argument("--stem")
    t.add_argument("--seeds", action="append")
    t.add_argument("--game-toml")
    t.add_argument("--project-root")
    t.add_argument("--file-count", type=int)
    t.add_argument("--json-progress", action="store_true")
    b = sub.add_parser("translate-bios", help="translate a BIOS ROM image into a BIOS layer",
                       epilog=EPILOG, formatter_class=fmt)
    b.add_argument("rom")
    b.add_argument("--layout", required=True)
    b.add_argument("--out-dir", required=True)
    b.add_argument("--json-progress", action="store_true")
    return p


COMMANDS = {"generate": cmd_generate, "rebuild": cmd_rebuild,
            "translate-exe": cmd_translate_exe, "translate-bios": cmd_translate_bios}


def main(argv):
    parser = build_parser()
    prog = Progress("--json-progress" in argv)
    try:
        a = parser.parse_args(argv)
    except UsageError as e:
        prog.error(str(e))
        if not prog.json:
            parser.print_usage(sys.stderr)
        return EXIT_USAGE
    except SystemExit as e:  # --help
        return e.code if isinstance(e.code, int) else EXIT_USAGE
    if a.cmd is None:
        prog.error("no command given (generate, rebuild, translate-exe or translate-bios)")
        return EXIT_USAGE
    signal.signal(signal.SIGTERM, _stop)
    try:
        COMMANDS[a.cmd](a, prog)
    except Failure as e:
        prog.error(str(e))
        return e.status
    except OSError as e:
        prog.error("%s: %s" % (getattr(e, "filename", "") or a.cmd, e.strerror or e))
        return EXIT_FAIL
    except Exception as e:  # a fault of the tool itself: still one error event
        prog.error("internal error in %s: %s: %s" % (a.cmd, type(e).__name__, e))
        return EXIT_FAIL
    return EXIT_OK
