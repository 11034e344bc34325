"""Command-line front end: generate, rebuild, translate-exe, translate-bios.

Exit statuses: 0 success, 1 failure (the reason is the last error line),
2 wrong usage, 3 the disc is not the configured game's disc."""

import argparse
import os
import re
import shutil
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

def _bundled_bios(root):
    candidates = []
    if os.environ.get(OPENBIOS_ENV):
        candidates.append(os.environ[OPENBIOS_ENV])
    candidates += [os.path.join(root, "bios", "openbios.bin"),
                   os.path.join(root, "build", "bios", "openbios.bin")]
    for rom in candidates:
        if os.path.isfile(rom):
            for lay in (os.path.join(os.path.dirname(rom), "openbios_layout.json"),
                        os.path.join(root, "bios", "openbios_layout.json")):
                if os.path.isfile(lay):
                    return rom, lay
            raise Failure("%s: no openbios_layout.json beside the OpenBIOS image" % rom)
    raise Failure("bundled OpenBIOS image not found (looked for %s); build the project first"
                  % ", ".join(candidates))


def cmd_generate(a, prog):
    root = os.path.abspath(a.project_root)
    if not os.path.isdir(root):
        raise Failure("project root not found: %s" % root)
    prog.phase("config", "Reading %s" % os.path.basename(a.config), 0.05)
    cfg = load_config(a.config, root)
    if a.bios:
        raise Failure("a BIOS file other than the bundled OpenBIOS needs its own generated "
                      "backend, which this build cannot make; run generate without --bios")
    bios_rom, bios_layout = _bundled_bios(root)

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
    paths, rows, _ = game.write_game_layer(x, funcs, cfg.out_dir, stem,
                                           never_native=cfg.mod_function_entry_funcs)
    prog.log("game: %d functions, %d table rows in %d files under %s"
             % (len(funcs), len(rows), len(paths), cfg.out_dir))
    for m in (paths[-1], os.path.join(root, BIOS_OUT, BIOS_PREFIX + "_dispatch.c")):
        if not os.path.isfile(m):
            raise Failure("marker file missing after writing: %s" % m)
    prog.phase("done", "Generate complete", 1.0)


# ---- rebuild -------------------------------------------------------------

NINJA_STEP = re.compile(r"^\[(\d+)/(\d+)\]")


def cmd_rebuild(a, prog):
    root = os.path.abspath(a.project_root)
    build = os.path.abspath(a.build_dir)
    cmake = shutil.which("cmake")
    if cmake is None:
        raise Failure("cmake was not found on PATH")
    if not os.path.isfile(os.path.join(root, "CMakeLists.txt")):
        raise Failure("no CMakeLists.txt in the project root %s" % root)
    if a.force_pgo or a.pgo_video:
        prog.log("profile-guided optimisation is not available; building without it")
    if a.prune_after:
        prog.log("build intermediates are kept (pruning is not done by this tool)")
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        prog.phase("configure", "Configuring %s" % build, 0.1)
        cmd = [cmake, "-S", root, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"]
        if shutil.which("ninja"):
            cmd += ["-G", "Ninja"]
        _run_logged(cmd, prog, "cmake configure", 0.1, 0.2)
    prog.phase("build", "Building %s" % a.target, 0.2)
    _run_logged([cmake, "--build", build, "--target", a.target], prog, "cmake build", 0.2, 0.95)
    exe = os.path.join(build, a.exe_basename)
    if not os.path.isfile(exe):
        raise Failure("Build succeeded but binary missing: %s" % exe)
    prog.result(toolchain_bin=os.path.dirname(os.path.abspath(cmake)))
    prog.phase("done", "Build complete", 1.0)


def _run_logged(cmd, prog, label, pct_lo, pct_hi):
    try:
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             errors="replace")
    except OSError as e:
        raise Failure("%s: cannot start %s: %s" % (label, cmd[0], e.strerror))
    last_error = None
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
    if status != 0:
        raise Failure("%s failed (status %d)%s" % (label, status, ": " + last_error if last_error else ""))


# ---- main ------------------------------------------------------------------

DESCRIPTION = "Translates MIPS images (a game's PS-X EXE, the BIOS ROM) into generated C."
EPILOG = """exit statuses:
  0  success
  1  failure (the reason is the last error event or line)
  2  wrong usage
  3  the disc is not the configured game's disc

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
