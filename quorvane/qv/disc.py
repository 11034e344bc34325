"""Reading the boot executable from a disc image: raw 2352-byte sector images
(.bin/.img, or the first BINARY track of a cue sheet) and 2048-byte ISO
images, ISO 9660 root directory and one directory level below it."""

import os

SYNC = b"\x00" + b"\xFF" * 10 + b"\x00"


class DiscError(Exception):
    """The image cannot be read at all (missing file, unknown format)."""


class WrongDisc(Exception):
    """The image reads, but it is not the configured game's disc."""


class Disc:
    def __init__(self, path):
        self.path = path
        image = path
        if path.lower().endswith(".cue"):
            image = _cue_first_track(path)
        if path.lower().endswith(".chd"):
            raise DiscError("%s: CHD images are not read by this tool; use the .cue/.bin image"
                            % path)
        try:
            self.f = open(image, "rb")
        except OSError as e:
            raise DiscError("%s: cannot open: %s" % (image, e.strerror))
        self.size = os.fstat(self.f.fileno()).st_size
        head = self.f.read(16)
        if head[:12] == SYNC:
            self.sector_size = 2352
        elif self.size % 2048 == 0:
            self.sector_size = 2048
        else:
            raise DiscError("%s: neither a raw 2352-byte nor a 2048-byte sector image" % image)

    def close(self):
        self.f.close()

    def read_sector(self, lba):
        if self.sector_size == 2048:
            self.f.seek(lba * 2048)
            data = self.f.read(2048)
        else:
            self.f.seek(lba * 2352)
            raw = self.f.read(2352)
            if len(raw) < 2352:
                data = b""
            else:
                mode = raw[15]
                data = raw[16:16 + 2048] if mode == 1 else raw[24:24 + 2048]
        if len(data) != 2048:
            raise WrongDisc("%s: sector %d lies beyond the end of the image" % (self.path, lba))
        return data

    def read_extent(self, lba, size):
        out = bytearray()
        n = 0
        while len(out) < size:
            out += self.read_sector(lba + n)
            n += 1
        return bytes(out[:size])

    def _dir(self, lba, size):
        entries = {}
        data = self.read_extent(lba, size)
        pos = 0
        while pos < len(data):
            ln = data[pos]
            if ln == 0:
                pos = (pos // 2048 + 1) * 2048
                continue
            rec = data[pos:pos + ln]
            elba = int.from_bytes(rec[2:6], "little")
            esize = int.from_bytes(rec[10:14], "little")
            flags = rec[25]
            nlen = rec[32]
            name = rec[33:33 + nlen].decode("ascii", "replace")
            if name not in ("\x00", "\x01"):
                base = name.split(";", 1)[0].upper()
                entries[base] = (elba, esize, bool(flags & 2))
            pos += ln
        return entries

    def root(self):
        pvd = self.read_sector(16)
        if pvd[1:6] != b"CD001" or pvd[0] != 1:
            raise WrongDisc("%s: no ISO 9660 volume descriptor" % self.path)
        rec = pvd[156:156 + 34]
        return self._dir(int.from_bytes(rec[2:6], "little"), int.from_bytes(rec[10:14], "little"))

    def read_file(self, path):
        parts = [p for p in path.replace("\\", "/").split("/") if p]
        entries = self.root()
        for i, p in enumerate(parts):
            e = entries.get(p.split(";", 1)[0].upper())
            if e is None:
                return None
            lba, size, is_dir = e
            if i == len(parts) - 1:
                return None if is_dir else self.read_extent(lba, size)
            if not is_dir or i >= 1:
                return None
            entries = self._dir(lba, size)
        return None


def _cue_first_track(cue):
    try:
        # utf-8-sig skips the byte-order mark that some editors write first
        with open(cue, encoding="utf-8-sig", errors="replace") as f:
            for line in f:
                s = line.strip()
                if s.upper().startswith("FILE "):
                    q = s.find('"')
                    if q >= 0:
                        close = s.find('"', q + 1)
                        if close < 0:
                            raise DiscError("%s: FILE line has an opening quote and no closing "
                                            "one: %s" % (cue, s))
                        name = s[q + 1:close]
                    else:
                        name = s.split()[1]
                    if os.path.isabs(name) or ".." in name.replace("\\", "/").split("/"):
                        raise DiscError("%s: track file %s lies outside the sheet's folder"
                                        % (cue, name))
                    return os.path.join(os.path.dirname(os.path.abspath(cue)), name)
    except OSError as e:
        raise DiscError("%s: cannot read: %s" % (cue, e.strerror))
    raise DiscError("%s: cue sheet names no track file" % cue)


def boot_name(cnf_text):
    """BOOT file of a SYSTEM.CNF: the path after cdrom:, without ;1."""
    low = cnf_text.lower()
    i = low.find("cdrom:")
    if i < 0:
        return None
    j = i + 6
    while j < len(cnf_text) and cnf_text[j] in "\\/":
        j += 1
    out = []
    while j < len(cnf_text) and cnf_text[j] not in "\x00\t\n\r ;" and len(out) < 65:
        out.append(cnf_text[j])
        j += 1
    return "".join(out) or None


def read_boot_exe(path):
    """(boot path on the disc, bytes of the boot executable)."""
    d = Disc(path)
    try:
        cnf = d.read_file("SYSTEM.CNF")
        if cnf is None:
            raise WrongDisc("%s: no SYSTEM.CNF on the disc" % path)
        name = boot_name(cnf[:2047].decode("ascii", "replace"))
        if not name:
            raise WrongDisc("%s: SYSTEM.CNF names no BOOT executable" % path)
        data = d.read_file(name)
        if data is None:
            raise WrongDisc("%s: boot executable %s is not on the disc" % (path, name))
        return name, data
    finally:
        d.close()
