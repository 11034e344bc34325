"""Progress output: one compact JSON object per line (--json-progress), or
plain text lines."""

import json
import sys

MESSAGE_MAX = 239


def clean(text):
    """ASCII, no quotes or backslashes (the host reads values without a JSON parser)."""
    s = "".join(c if 32 <= ord(c) < 127 else "?" for c in str(text))
    s = s.replace('"', "'").replace("\\", "/")
    return s[:MESSAGE_MAX]


class Progress:
    def __init__(self, json_lines, out=None):
        self.json = json_lines
        self.out = out or sys.stdout

    def _emit(self, obj, plain):
        if self.json:
            self.out.write(json.dumps(obj, separators=(",", ":")) + "\n")
        else:
            self.out.write(plain + "\n")
        self.out.flush()

    def phase(self, phase, message, pct):
        self._emit({"event": "phase", "phase": phase, "message": clean(message),
                    "pct": round(float(pct), 3)}, "quorvane: %s" % clean(message))

    def log(self, message):
        self._emit({"event": "log", "message": clean(message)}, "quorvane: %s" % clean(message))

    def error(self, message):
        self._emit({"event": "error", "message": clean(message)}, "quorvane: error: %s" % clean(message))

    def result(self, **fields):
        if self.json:
            self._emit(dict({"event": "result"}, **{k: clean(v) for k, v in fields.items()}), "")
