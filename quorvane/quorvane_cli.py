#!/usr/bin/env python3
"""quorvane: translates MIPS images (a game's PS-X EXE, the BIOS ROM) into
generated C, and speaks the setup host's command-line protocol.

Commands:
  generate   --project-root R --config G --disc D [--bios B] --gen-marker NAME [--json-progress]
  rebuild    --project-root R --config G --build-dir B --target T --exe-basename E [...]
  translate-exe  EXE --out-dir DIR [--stem S] [--game-toml G [--project-root R]] [--seeds FILE]
  translate-bios ROM --layout L --out-dir DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from qv import cli  # noqa: E402

if __name__ == "__main__":
    sys.exit(cli.main(sys.argv[1:]))
