"""The parts of game.toml the translator reads: the executable named in
[game] (or [program]) and the [recompiler] table with its patches and
function lists. The rules and messages are the runtime's, so that the build
and the program read one file the same way."""

import os
import tomllib


class ConfigError(Exception):
    pass


# Entries that mark a project root, and how many directories are examined.
ROOT_MARKERS = (".gitignore", ".git", "CMakeLists.txt")
ROOT_SEARCH_DEPTH = 8
PHYSICAL_MASK = 0x1FFFFFFF
HEX_DIGITS = "0123456789abcdefABCDEF"
BLANKS = " \t\n\v\f\r"


def parse_hex(text, field):
    """Optional blanks, '+' and 0x prefix, then hex digits; 32 bits at most.
    A minus sign, a wider value or characters after the number are refused."""
    def refuse(reason):
        raise ConfigError("config field '%s': expected hex string, got '%s' (%s)" % (field, text, reason))

    s, i, n = text, 0, len(text)
    while i < n and s[i] in BLANKS:
        i += 1
    negative = False
    if i < n and s[i] in "+-":
        negative = s[i] == "-"
        i += 1
    if i + 2 < n and s[i] == "0" and s[i + 1] in "xX" and s[i + 2] in HEX_DIGITS:
        i += 2
    start = i
    while i < n and s[i] in HEX_DIGITS:
        i += 1
    if i == start:
        refuse("stoul")
    if negative:
        refuse("negative values are not addresses")
    value = int(s[start:i], 16)
    if value > 0xFFFFFFFF:
        refuse("more than 32 bits")
    while i < n and s[i] in BLANKS:
        i += 1
    if i != n:
        refuse("characters after the number")
    return value


def derive_out_stem(name):
    if len(name) >= 4 and name[-4:].lower() in (".bin", ".exe"):
        return name[:-4]
    return name


def _within(path, top):
    return path == top or path.startswith(top.rstrip("/") + "/")


def find_project_root(file, search_top=None):
    """The nearest of the file's directory and its ancestors (8 at most) that
    holds a marker, else the file's directory. With search_top no directory
    above it is examined, and a file outside it only has its own directory
    examined."""
    d = os.path.dirname(os.path.normpath(os.path.abspath(file)))
    fallback = d
    top = os.path.normpath(os.path.abspath(search_top)) if search_top else None
    inside = top is not None and _within(d, top)
    for _ in range(ROOT_SEARCH_DEPTH):
        if any(os.path.exists(os.path.join(d, m)) for m in ROOT_MARKERS):
            return d
        if top is not None and (not inside or d == top):
            break
        parent = os.path.dirname(d)
        if parent == d:
            break
        d = parent
    return fallback


class Patch:
    def __init__(self, pid, address, expected, replacement, note):
        self.id, self.address, self.expected, self.replacement, self.note = (
            pid, address, expected, replacement, note)

    def words(self):
        return (self.address, self.expected, self.replacement)


class GameConfig:
    pass


def _typed(table, key, kind, what, where):
    """table[key] when it has the TOML type kind; a wrong type is an error."""
    value = table[key]
    if not isinstance(value, kind):
        raise ConfigError("%s: %s must be %s" % (where, key, what))
    return value


def _string(table, key, where, default=None):
    if key not in table:
        return default
    return _typed(table, key, str, "a string", where)


def _bool(table, key, where, default):
    if key not in table:
        return default
    return _typed(table, key, bool, "a boolean", where)


def _table(table, key, where):
    return _typed(table, key, dict, "a table", where)


def _hex_list(table, key, where):
    if key not in table:
        return []
    items = _typed(table, key, list, "an array of strings", where)
    out = []
    for v in items:
        if not isinstance(v, str):
            raise ConfigError("%s: %s must be an array of strings" % (where, key))
        out.append(parse_hex(v, "recompiler." + key))
    return out


def _read_document(path):
    try:
        with open(path, "rb") as f:
            return tomllib.load(f)
    except OSError as e:
        raise ConfigError("%s: cannot read: %s" % (path, e.strerror))
    except tomllib.TOMLDecodeError as e:
        raise ConfigError("TOML syntax error in %s: %s" % (path, e))
    except UnicodeDecodeError as e:
        raise ConfigError("%s is not a UTF-8 text file (byte %d): not a TOML document" % (path, e.start))


def _read_patches(items, apath):
    where = "[[recompiler.patch]]"
    if not isinstance(items, list):
        raise ConfigError("%s: [recompiler] patch must be an array of tables" % apath)
    patches, ids, sites = [], set(), set()
    for p in items:
        if not isinstance(p, dict):
            raise ConfigError("%s: %s entries must be tables" % (apath, where))
        for k in ("id", "address", "expected", "replacement"):
            if k not in p:
                raise ConfigError("%s: %s without '%s'" % (apath, where, k))
        pid = _string(p, "id", where)
        addr = parse_hex(_string(p, "address", where), "recompiler.patch.address")
        exp = parse_hex(_string(p, "expected", where), "recompiler.patch.expected")
        rep = parse_hex(_string(p, "replacement", where), "recompiler.patch.replacement")
        note = _string(p, "note", where, "")
        if not pid:
            raise ConfigError("recompiler.patch.id must not be empty")
        if addr % 4:
            raise ConfigError("%s: recompiler patch '%s' address 0x%08X is not instruction-aligned"
                              % (apath, pid, addr))
        if pid in ids:
            raise ConfigError("%s: duplicate [[recompiler.patch]] id '%s'" % (apath, pid))
        ids.add(pid)
        phys = addr & PHYSICAL_MASK
        if phys in sites:
            raise ConfigError("%s: duplicate [[recompiler.patch]] physical address 0x%08X "
                              "(KUSEG/KSEG aliases are one site)" % (apath, phys))
        sites.add(phys)
        patches.append(Patch(pid, addr, exp, rep, note))
    return patches


def load(path, search_top=None):
    """Reads game.toml; relative paths resolve against
    find_project_root(path, search_top)."""
    apath = os.path.normpath(os.path.abspath(path))
    if not os.path.exists(apath):
        raise ConfigError("game config not found: %s" % apath)
    data = _read_document(apath)
    root = find_project_root(apath, search_top)

    if "game" in data:
        game = _table(data, "game", apath)
    elif "program" in data:
        game = _table(data, "program", apath)
    else:
        raise ConfigError("%s: missing [game] (or [program]) block" % apath)
    c = GameConfig()
    c.config_path, c.project_root = apath, root
    c.game_table = "game" if "game" in data else "program"
    c.exe_text = _string(game, "exe", "[game]")
    if c.exe_text is None:
        c.exe_text = _string(game, "rom", "[game]")
    if c.exe_text is None:
        raise ConfigError("%s: [game] missing 'exe' or 'rom' field" % apath)
    c.exe_name = c.exe_text.replace("\\", "/").rsplit("/", 1)[-1]

    if "recompiler" not in data:
        raise ConfigError("%s: missing [recompiler] block" % apath)
    rec = _table(data, "recompiler", apath)
    where = "[recompiler]"
    if "seeds" not in rec:
        raise ConfigError("%s: [recompiler] missing 'seeds' field" % apath)

    def path_of(text):
        return os.path.abspath(os.path.join(root, text))

    c.seeds_path = path_of(_string(rec, "seeds", where))
    thunks = _string(rec, "bios_thunks", where)
    bios_cfg = _string(rec, "bios_config", where)
    c.bios_thunks_path = path_of(thunks) if thunks is not None else ""
    c.bios_config_path = path_of(bios_cfg) if bios_cfg is not None else ""
    c.out_dir_text = _string(rec, "out_dir", where, "generated")
    c.out_dir = path_of(c.out_dir_text)
    c.strict = _bool(rec, "strict", where, True)
    c.discovery = _string(rec, "discovery", where, "whole-image")
    if c.discovery not in ("whole-image", "reachable"):
        raise ConfigError("%s: [recompiler].discovery must be 'whole-image' or 'reachable'" % apath)
    stem = _string(rec, "out_stem", where)
    c.out_stem = stem if stem is not None else derive_out_stem(c.exe_text.rsplit("/", 1)[-1])
    c.patches = _read_patches(rec["patch"], apath) if "patch" in rec else []

    c.mod_function_entry_funcs = _hex_list(rec, "mod_function_entry_funcs", where)
    c.hot_funcs = _hex_list(rec, "hot_funcs", where)
    c.load_charge_batch = _bool(rec, "load_charge_batch", where, False)
    c.load_charge_batch_funcs = _hex_list(rec, "load_charge_batch_funcs", where)
    if not c.load_charge_batch_funcs and c.load_charge_batch:
        c.load_charge_batch_funcs = list(c.hot_funcs)
    return c


# ---- recording the generated game's disc ------------------------------------

TOML_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\t": "\\t", "\n": "\\n", "\f": "\\f",
                "\r": "\\r"}


def toml_string(text):
    """text as a TOML basic string."""
    out = []
    for ch in text:
        if ch in TOML_ESCAPES:
            out.append(TOML_ESCAPES[ch])
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\u%04X" % ord(ch))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def _header_name(stripped):
    """The table name of a header line ("[game]  # c" gives "game"), else None."""
    if not stripped.startswith("[") or stripped.startswith("[["):
        return None
    end = stripped.find("]")
    return stripped[1:end].strip() if end > 0 else None


def with_disc(text, table, disc):
    """text (a game.toml) with the key disc of [table] naming disc: an
    existing disc line is replaced, else one is added under the header. The
    result is checked to read back as the same document with only that value
    changed; a file it cannot be written into this way raises ConfigError."""
    lines = text.splitlines(keepends=True)
    header = disc_line = None
    for i, line in enumerate(lines):
        s = line.strip()
        if s.startswith("["):
            if header is not None:
                break
            if _header_name(s) == table:
                header = i
        elif header is not None and s.startswith("disc") and s[4:].lstrip().startswith("="):
            disc_line = i
    if header is None:
        raise ConfigError("no [%s] table to record the disc in" % table)
    eol = "\r\n" if lines[header].endswith("\r\n") else "\n"
    entry = "disc = %s" % toml_string(disc)
    if disc_line is not None:
        old = lines[disc_line]
        lines[disc_line] = old[:len(old) - len(old.lstrip())] + entry + eol
    else:
        if not lines[header].endswith("\n"):
            lines[header] += eol
        lines.insert(header + 1, entry + eol)
    new = "".join(lines)
    try:
        before, after = tomllib.loads(text), tomllib.loads(new)
    except tomllib.TOMLDecodeError as e:
        raise ConfigError("the edited file does not read back: %s" % e)
    before.setdefault(table, {})["disc"] = disc
    if before != after:
        raise ConfigError("the disc line of [%s] could not be replaced on its own" % table)
    return new


def record_disc(cfg, disc):
    """Names disc as the game's disc in cfg's game.toml, so that the program
    built from the generated code opens it. A discs list (a disc set) takes
    precedence over disc and is left as it is; returns False then."""
    data = _read_document(cfg.config_path)
    if "discs" in data.get(cfg.game_table, {}):
        return False
    try:
        with open(cfg.config_path, encoding="utf-8", newline="") as f:
            text = f.read()
        mode = os.stat(cfg.config_path).st_mode & 0o7777
    except OSError as e:
        raise ConfigError("%s: cannot read: %s" % (cfg.config_path, e.strerror))
    try:
        new = with_disc(text, cfg.game_table, disc)
    except ConfigError as e:
        raise ConfigError("%s: cannot record the disc: %s" % (cfg.config_path, e))
    if new != text:
        from . import outfiles
        outfiles.write_atomic(cfg.config_path, new, encoding="utf-8", mode=mode)
    return True
