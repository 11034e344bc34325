"""game.toml as the translator reads it: hexadecimal values, the project
root, the [recompiler] table, and translation driven by it."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from qv_support import AS, SOURCE_DIR, assemble, make_exe

from qv import config
from qv import exe as exe_mod

CLI = os.path.join(SOURCE_DIR, "quorvane", "quorvane_cli.py")
GAME = '[game]\nname = "T"\nexe = "bin/GAME.EXE"\n'


class Tmp(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qv_config_")
        os.mkdir(os.path.join(self.dir, ".git"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def load(self, text):
        return config.load(self.write("game.toml", text))

    def error(self, text):
        with self.assertRaises(config.ConfigError) as cm:
            self.load(text)
        return str(cm.exception)


class ParseHex(unittest.TestCase):
    def test_accepted_and_refused_texts_match_the_runtime(self):
        for text, value in (("80010000", 0x80010000), ("0x80010000", 0x80010000), ("0X1F", 0x1F),
                            ("  1f", 0x1F), ("\t0x1f \t", 0x1F), ("+10", 0x10), ("FFFFFFFF", 0xFFFFFFFF),
                            ("0x0000000080010000", 0x80010000)):
            self.assertEqual(config.parse_hex(text, "f"), value, text)
        for text, reason in (("", "stoul"), ("zz", "stoul"), ("-", "stoul"),
                             ("0x", "characters after the number"),
                             ("-1", "negative values are not addresses"), ("0x123456789", "more than 32 bits"),
                             ("0x80010000zz", "characters after the number")):
            with self.assertRaises(config.ConfigError) as cm:
                config.parse_hex(text, "game.load_address")
            self.assertEqual(str(cm.exception), "config field 'game.load_address': expected hex string, "
                                                "got '%s' (%s)" % (text, reason))


class ProjectRoot(Tmp):
    def test_nearest_marker_bounded_by_the_search_top(self):
        self.write("proj/CMakeLists.txt", "")
        f = self.write("proj/a/b/game.toml", "")
        self.assertEqual(config.find_project_root(f), os.path.join(self.dir, "proj"))
        g = self.write("games/x/game.toml", "")
        self.assertEqual(config.find_project_root(g), self.dir)  # the .git around everything
        self.assertEqual(config.find_project_root(g, os.path.join(self.dir, "games")),
                         os.path.join(self.dir, "games", "x"))
        self.assertEqual(config.find_project_root(g, os.path.join(self.dir, "proj")),
                         os.path.join(self.dir, "games", "x"))


class Recompiler(Tmp):
    def test_defaults(self):
        c = self.load(GAME + '[recompiler]\nseeds = "cfg/seeds.txt"\n')
        self.assertEqual(c.seeds_path, os.path.join(self.dir, "cfg", "seeds.txt"))
        self.assertEqual(c.out_dir, os.path.join(self.dir, "generated"))
        self.assertEqual((c.bios_thunks_path, c.bios_config_path), ("", ""))
        self.assertEqual((c.strict, c.discovery, c.out_stem), (True, "whole-image", "GAME"))
        self.assertEqual((c.patches, c.hot_funcs, c.load_charge_batch_funcs), ([], [], []))

    def test_keys_and_lists(self):
        c = self.load('[program]\nrom = "DISC_123.45"\n[recompiler]\nseeds = "s"\nout_dir = "/o"\n'
                      'strict = false\ndiscovery = "reachable"\nhot_funcs = ["80010000", "80010000"]\n'
                      'load_charge_batch = true\nbios_config = "b.toml"\n')
        self.assertEqual((c.out_dir, c.strict, c.discovery, c.out_stem), ("/o", False, "reachable", "DISC_123.45"))
        self.assertEqual(c.load_charge_batch_funcs, [0x80010000, 0x80010000])
        self.assertEqual(c.bios_config_path, os.path.join(self.dir, "b.toml"))

    def test_messages(self):
        path = os.path.join(self.dir, "game.toml")

        def patch(pid, address):
            return ('[[recompiler.patch]]\nid = "%s"\naddress = "%s"\nexpected = "1"\nreplacement = "2"\n'
                    % (pid, address))
        rec = '[recompiler]\nseeds = "s"\n'
        cases = [
            ('[recompiler]\nseeds = "s"\n', "%s: missing [game] (or [program]) block" % path),
            ('[game]\nname = "T"\n' + rec, "%s: [game] missing 'exe' or 'rom' field" % path),
            (GAME, "%s: missing [recompiler] block" % path),
            (GAME + "[recompiler]\n", "%s: [recompiler] missing 'seeds' field" % path),
            (GAME + rec + 'discovery = "Reachable"\n',
             "%s: [recompiler].discovery must be 'whole-image' or 'reachable'" % path),
            (GAME + rec + patch("", "80010002"), "recompiler.patch.id must not be empty"),
            (GAME + rec + patch("a", "80010002"),
             "%s: recompiler patch 'a' address 0x80010002 is not instruction-aligned" % path),
            (GAME + rec + patch("a", "80010000") + patch("a", "80010004"),
             "%s: duplicate [[recompiler.patch]] id 'a'" % path),
            (GAME + rec + patch("a", "80010000") + patch("b", "00010000"),
             "%s: duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"
             % path),
            (GAME + rec + 'hot_funcs = ["x"]\n',
             "config field 'recompiler.hot_funcs': expected hex string, got 'x' (stoul)"),
            (GAME + rec + "strict = 1\n", "[recompiler]: strict must be a boolean"),
            ("[game\n", "TOML syntax error in %s: " % path),
        ]
        for text, message in cases:
            self.assertTrue(self.error(text).startswith(message), (text, self.error(text), message))


MAIN_ASM = """
main:   lui  $a0, %hi(viaptr)
        jr   $ra
        addiu $a0, $a0, %lo(viaptr)
        nop
viaptr: addiu $sp, $sp, -8
        sw   $ra, 0($sp)
        lw   $ra, 0($sp)
        addiu $sp, $sp, 8
        jr   $ra
        li   $v0, 1
other:  jr   $ra
        li   $v0, 2
"""


@unittest.skipUnless(AS, "mipsel-linux-gnu-as is not installed")
class TranslateWithConfig(Tmp):
    """translate-exe --game-toml: seeds, patches, discovery and the
    mod-entry list come from the configuration."""

    def translate(self, recompiler):
        exe = os.path.join(self.dir, "bin", "GAME.EXE")
        os.makedirs(os.path.dirname(exe), exist_ok=True)
        with open(exe, "wb") as f:
            f.write(make_exe(assemble(MAIN_ASM)))
        toml = self.write("game.toml", GAME + "[recompiler]\n" + recompiler)
        out = os.path.join(self.dir, "out")
        p = subprocess.run([sys.executable, CLI, "translate-exe", exe, "--out-dir", out, "--game-toml", toml],
                           capture_output=True, text=True)
        dispatch = ""
        if p.returncode == 0:
            with open(os.path.join(out, "GAME_dispatch.c")) as f:
                dispatch = f.read()
        return p.returncode, p.stdout + p.stderr, dispatch

    def test_seeds_discovery_and_entry_lists(self):
        self.write("seeds.txt", "# nothing extra\n")
        status, out, d = self.translate('seeds = "seeds.txt"\ndiscovery = "reachable"\n')
        self.assertEqual(status, 0, out)
        self.assertNotIn("func_80010010", d)  # reached only through a pointer
        status, out, d = self.translate('seeds = "seeds.txt"\n')  # whole-image
        self.assertEqual(status, 0, out)
        self.assertIn("{0x80010010u, 0x00000000u, 1u, 1u, func_80010010}", d)
        self.assertNotIn("func_80010028", d)
        # The seed file and the function lists add entries; mod-entry functions are never native.
        self.write("seeds.txt", "80010028\n")
        status, out, d = self.translate('seeds = "seeds.txt"\ndiscovery = "reachable"\n'
                                        'mod_function_entry_funcs = ["80010010"]\n')
        self.assertEqual(status, 0, out)
        self.assertIn("func_80010028}", d)
        self.assertRegex(d, r"\{0x80010010u, 0x00000000u, \d+u, 0u, func_80010010\}")

    def test_strictness(self):
        status, out, _ = self.translate('seeds = "missing.txt"\n')
        self.assertEqual(status, 1)
        self.assertIn("seed list not found", out)
        self.assertEqual(self.translate('seeds = "missing.txt"\nstrict = false\n')[0], 0)
        self.write("seeds.txt", "90000000\n")
        self.assertIn("seed 0x90000000 lies outside the executable", self.translate('seeds = "seeds.txt"\n')[1])
        bad_patch = '[[recompiler.patch]]\nid = "p"\naddress = "80010000"\nexpected = "0"\nreplacement = "0"\n'
        self.write("seeds.txt", "")
        status, out, _ = self.translate('seeds = "seeds.txt"\n' + bad_patch)
        self.assertEqual(status, 1)
        self.assertIn("patch at 0x80010000: expected 0x00000000", out)
        status, out, _ = self.translate('seeds = "seeds.txt"\nstrict = false\n' + bad_patch)
        self.assertEqual(status, 0, out)
        self.assertIn("skipped", out)

    def test_patch_reaches_the_translated_code(self):
        self.write("seeds.txt", "")
        word = int.from_bytes(assemble(MAIN_ASM)[0x24:0x28], "little")  # li $v0, 1
        status, out, _ = self.translate(
            'seeds = "seeds.txt"\n[[recompiler.patch]]\nid = "two"\naddress = "00010024"\n'
            'expected = "%08X"\nreplacement = "24020005"\n' % word)
        self.assertEqual(status, 0, out)
        with open(os.path.join(self.dir, "out", "GAME_000.c")) as f:
            code = f.read()
        self.assertIn("cpu->gpr[2] = cpu->gpr[0] + 0x00000005u;", code)
        self.assertNotIn("cpu->gpr[2] = cpu->gpr[0] + 0x00000001u;", code)


if __name__ == "__main__":
    unittest.main()
