"""Command-line front end."""

import argparse
import os
import sys

from . import exe as exe_mod
from . import game


class UsageError(Exception):
    pass


def parse_hex_list(path):
    """Addresses, one per line or separated by spaces/commas; '#' starts a comment."""
    out = []
    with open(path, encoding="utf-8") as f:
        for ln, line in enumerate(f, 1):
            line = line.split("#", 1)[0]
            for tok in line.replace(",", " ").split():
                try:
                    out.append(int(tok, 16) if not tok.isdigit() or tok.lower().startswith("0x")
                               else int(tok, 16))
                except ValueError:
                    raise UsageError("%s:%d: not a hex address: %s" % (path, ln, tok))
    return out


def cmd_translate_exe(args):
    try:
        x = exe_mod.parse_file(args.exe)
    except exe_mod.ExeError as e:
        print("error: %s" % e, file=sys.stderr)
        return 1
    seeds = []
    for s in args.seeds or []:
        seeds += parse_hex_list(s)
    stem = args.stem or os.path.splitext(os.path.basename(args.exe))[0]
    funcs, _ = game.translate_exe(x, seeds)
    paths, rows, _ = game.write_game_layer(x, funcs, args.out_dir, stem,
                                           file_count=args.file_count)
    print("translated %d functions, %d table rows into %d files"
          % (len(funcs), len(rows), len(paths)))
    return 0


def main(argv):
    p = argparse.ArgumentParser(prog="quorvane_cli.py")
    sub = p.add_subparsers(dest="cmd")
    t = sub.add_parser("translate-exe")
    t.add_argument("exe")
    t.add_argument("--out-dir", required=True)
    t.add_argument("--stem")
    t.add_argument("--seeds", action="append")
    t.add_argument("--file-count", type=int)
    a = p.parse_args(argv)
    if a.cmd == "translate-exe":
        return cmd_translate_exe(a)
    p.print_help()
    return 2
