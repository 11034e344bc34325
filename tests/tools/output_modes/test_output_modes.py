"""Files the build writes for the program are 0644 under a umask of 077."""

import importlib.util
import os
import stat
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get("PSX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BINARY_DIR = os.environ.get("PSX_BINARY_DIR", "")


def load(name, rel):
    spec = importlib.util.spec_from_file_location(name, os.path.join(SOURCE_DIR, rel))
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class PrivateUmask(unittest.TestCase):
    def setUp(self):
        self.old_umask = os.umask(0o077)
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        os.umask(self.old_umask)
        self.tmp.cleanup()

    def test_bios_image_writer(self):
        mkimage = load("mkimage", "bios/mkimage.py")
        path = os.path.join(self.dir, "openbios.bin")
        mkimage.write_atomic(path, b"\x00" * 64)
        self.assertEqual(mode(path), 0o644)
        mkimage.write_atomic(path, b"\x01" * 64)  # replacing keeps it readable
        self.assertEqual(mode(path), 0o644)
        self.assertEqual(os.listdir(self.dir), ["openbios.bin"])  # no temp file left

    def test_generated_source_writer(self):
        sys.path.insert(0, os.path.join(SOURCE_DIR, "quorvane"))
        try:
            from qv import outfiles
        finally:
            sys.path.pop(0)
        path = os.path.join(self.dir, "GAME_dispatch.c")
        outfiles.write_atomic(path, "int x;\n")
        self.assertEqual(mode(path), 0o644)

    @unittest.skipUnless(BINARY_DIR and os.path.exists(os.path.join(BINARY_DIR, "guest/hello/guest_hello.elf")),
                         "the guest program is not built")
    def test_exe_and_disc_writers(self):
        elf2exe = load("elf2exe", "tools/elf2exe.py")
        exe = os.path.join(self.dir, "root", "HELLO.EXE")
        os.makedirs(os.path.dirname(exe))
        self.assertEqual(elf2exe.main([os.path.join(BINARY_DIR, "guest/hello/guest_hello.elf"), exe]), 0)
        self.assertEqual(mode(exe), 0o644)
        discbuild = load("discbuild", "tools/discbuild/discbuild.py")
        cue = os.path.join(self.dir, "out", "hello.cue")
        iso = os.path.join(self.dir, "out", "hello.iso")
        self.assertEqual(discbuild.main(["--root", os.path.dirname(exe), "--out", cue, "--iso", iso]), 0)
        for name in ("hello.cue", "hello.bin", "hello.iso"):
            self.assertEqual(mode(os.path.join(self.dir, "out", name)), 0o644, name)


if __name__ == "__main__":
    unittest.main()
