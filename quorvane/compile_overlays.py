#!/usr/bin/env python3
"""The overlay compile command: builds native overlay libraries from overlay
capture files into the overlay cache.

  compile_overlays.py --captures FILE --game-toml FILE --recompiler PROGRAM
                      --runtime-include DIR --out-dir DIR [--cps]
                      --compiler gcc|tcc [--tcc PROGRAM]

The capture file and every content file of its store (FILE.d) are read; each
window becomes one library with its ".ranges" manifest in
OUT/<game id>/<compiler>/linux-x64/<cache tag>/. The recompiler program names
the game id and the cache tag for the game configuration (its overlay-tag
command), so the libraries land where this build's runtime looks for them.
Exit statuses: 0 success, 1 failure, 2 wrong usage."""

import argparse
import glob
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from qv import overlay  # noqa: E402

PLATFORM = "linux-x64"


class ArgParser(argparse.ArgumentParser):
    def error(self, message):
        sys.stderr.write("%s: error: %s\n" % (self.prog, message))
        raise SystemExit(2)


def cache_identity(recompiler, game_toml):
    """(game id, cache tag) from the recompiler's overlay-tag command."""
    try:
        run = subprocess.run([recompiler, "overlay-tag", game_toml], capture_output=True, text=True)
    except OSError as e:
        raise overlay.OverlayError("cannot run the recompiler %s: %s" % (recompiler, e.strerror))
    if run.returncode != 0:
        raise overlay.OverlayError("the recompiler could not read %s: %s" % (game_toml, run.stderr.strip()))
    try:
        info = json.loads(run.stdout)
        game_id, tag = info["game_id"], info["cache_tag"]
    except (ValueError, KeyError, TypeError):
        raise overlay.OverlayError("the recompiler's overlay-tag answer is not understood: %r" % run.stdout)
    for part in (game_id, tag):
        if not part or "/" in part or part in (".", ".."):
            raise overlay.OverlayError("unusable cache directory name %r" % part)
    return game_id, tag


def capture_files(path):
    files = [path] if os.path.isfile(path) else []
    files += sorted(glob.glob(os.path.join(path + ".d", "*.json")))
    if not files:
        raise overlay.OverlayError("%s: no capture file" % path)
    return files


def main(argv=None):
    ap = ArgParser(prog="compile_overlays.py", description="Build native overlay libraries from captures.")
    ap.add_argument("--captures", required=True)
    ap.add_argument("--game-toml", required=True)
    ap.add_argument("--recompiler", required=True)
    ap.add_argument("--runtime-include", required=True)
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--cps", action="store_true")
    ap.add_argument("--compiler", required=True, choices=["gcc", "tcc"])
    ap.add_argument("--tcc")
    args = ap.parse_args(argv)
    try:
        game_id, tag = cache_identity(args.recompiler, args.game_toml)
        cache_dir = os.path.join(args.out_dir, game_id, args.compiler, PLATFORM, tag)
        os.makedirs(cache_dir, mode=0o755, exist_ok=True)
        built = 0
        for path in capture_files(args.captures):
            for base, data, seeds in overlay.read_captures(path):
                lib = overlay.build_window(base, data, seeds, cache_dir, args.runtime_include,
                                           args.compiler, args.tcc)
                if lib:
                    built += 1
                    print(json.dumps({"library": lib}), flush=True)
        print(json.dumps({"done": True, "libraries": built, "cache": cache_dir}), flush=True)
        return 0
    except overlay.OverlayError as e:
        sys.stderr.write("compile_overlays: %s\n" % e)
        return 1


if __name__ == "__main__":
    sys.exit(main())
