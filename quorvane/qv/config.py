"""The parts of game.toml the translator reads: [game] exe/rom and the
[recompiler] table."""

import os
import tomllib


class ConfigError(Exception):
    pass


def parse_hex(text, field):
    """Leading blanks, optional 0x, hex digits up to the first other character; 32 bits."""
    s = text.lstrip(" \t\n\r\f\v")
    neg = s.startswith("-")
    if neg or s.startswith("+"):
        s = s[1:]
    if s[:2].lower() == "0x":
        s = s[2:]
        if not s or s[0].lower() not in "0123456789abcdef":
            return 0
    n = 0
    digits = 0
    for ch in s:
        if ch.lower() not in "0123456789abcdef":
            break
        n = n * 16 + int(ch, 16)
        digits += 1
    if digits == 0:
        raise ConfigError("config field '%s': expected hex string, got '%s' (stoul)" % (field, text))
    return (-n if neg else n) & 0xFFFFFFFF


def derive_out_stem(name):
    if len(name) >= 4 and name[-4:].lower() in (".bin", ".exe"):
        return name[:-4]
    return name


class GameConfig:
    pass


def load(path, project_root):
    try:
        with open(path, "rb") as f:
            data = tomllib.load(f)
    except OSError as e:
        raise ConfigError("%s: cannot read: %s" % (path, e.strerror))
    except tomllib.TOMLDecodeError as e:
        raise ConfigError("%s: %s" % (path, e))
    apath = os.path.abspath(path)
    game = data.get("game") or data.get("program") or {}
    rec = data.get("recompiler")
    if not isinstance(rec, dict):
        raise ConfigError("%s: missing [recompiler] block" % apath)
    if "seeds" not in rec:
        raise ConfigError("%s: [recompiler] missing 'seeds' field" % apath)
    c = GameConfig()
    c.exe_text = str(game.get("exe") or game.get("rom") or "")
    c.exe_name = c.exe_text.replace("\\", "/").rsplit("/", 1)[-1]
    c.seeds_path = os.path.abspath(os.path.join(project_root, rec["seeds"]))
    c.out_dir = os.path.abspath(os.path.join(project_root, rec.get("out_dir", "generated")))
    c.strict = bool(rec.get("strict", True))
    c.discovery = rec.get("discovery", "whole-image")
    if c.discovery not in ("whole-image", "reachable"):
        raise ConfigError("%s: [recompiler].discovery must be 'whole-image' or 'reachable'" % apath)
    c.out_stem = rec.get("out_stem") or derive_out_stem(c.exe_name)
    c.patches = []
    ids, sites = set(), set()
    for p in rec.get("patch", []):
        for k in ("id", "address", "expected", "replacement"):
            if k not in p:
                raise ConfigError("%s: [[recompiler.patch]] without '%s'" % (apath, k))
        pid = p["id"]
        if not pid:
            raise ConfigError("recompiler.patch.id must not be empty")
        addr = parse_hex(p["address"], "recompiler.patch.address")
        exp = parse_hex(p["expected"], "recompiler.patch.expected")
        rep = parse_hex(p["replacement"], "recompiler.patch.replacement")
        if addr % 4:
            raise ConfigError("%s: recompiler patch '%s' address 0x%08X is not instruction-aligned"
                              % (apath, pid, addr))
        if pid in ids:
            raise ConfigError("%s: duplicate [[recompiler.patch]] id '%s'" % (apath, pid))
        ids.add(pid)
        if addr & 0x1FFFFFFF in sites:
            raise ConfigError("%s: duplicate [[recompiler.patch]] physical address 0x%08X "
                              "(KUSEG/KSEG aliases are one site)" % (apath, addr & 0x1FFFFFFF))
        sites.add(addr & 0x1FFFFFFF)
        c.patches.append((addr, exp, rep))

    def lst(key):
        return [parse_hex(v, "recompiler." + key) for v in rec.get(key, [])]

    c.mod_function_entry_funcs = lst("mod_function_entry_funcs")
    c.hot_funcs = lst("hot_funcs")
    c.load_charge_batch_funcs = lst("load_charge_batch_funcs")
    return c
