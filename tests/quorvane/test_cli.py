"""The command-line protocol, run as the setup host runs it: JSON progress
lines and exit statuses of generate and rebuild."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from qv_support import AS, SOURCE_DIR, assemble, make_exe, make_iso

import test_bios

CLI = os.path.join(SOURCE_DIR, "quorvane", "quorvane_cli.py")
GAME_ASM = """
main:   jal  sub
        nop
        jr   $ra
        nop
sub:    jr   $ra
        addiu $v0, $zero, 7
"""
GAME_TOML = '[game]\nname = "Test"\nexe = "SLUS_123.45"\n'
COMPACT = re.compile(r'^\{"event":"[a-z]+"(,"[a-z_]+":("[^"\\]*"|[0-9.]+))*\}$')


def run_cli(*args, env=None):
    e = dict(os.environ)
    e.update(env or {})
    p = subprocess.run([sys.executable, CLI] + list(args), capture_output=True, text=True, env=e)
    return p.returncode, p.stdout, p.stderr


@unittest.skipUnless(AS, "mipsel-linux-gnu-as is not installed")
class Generate(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="qv_cli_")
        self.root = os.path.join(self.tmp, "proj")
        os.makedirs(os.path.join(self.root, "bios"))
        with open(os.path.join(self.root, "bios", "openbios.bin"), "wb") as f:
            f.write(test_bios.make_rom())
        with open(os.path.join(self.root, "bios", "openbios_layout.json"), "w") as f:
            json.dump(test_bios.LAYOUT, f)
        with open(os.path.join(self.root, "seeds.txt"), "w") as f:
            f.write("# entries\n80010010\n")
        self.toml = os.path.join(self.root, "game.toml")
        self.write_toml(GAME_TOML + '[recompiler]\nseeds = "seeds.txt"\n')
        self.exe = make_exe(assemble(GAME_ASM))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write_toml(self, text):
        with open(self.toml, "w") as f:
            f.write(text)

    def disc(self, files, raw=True):
        path = os.path.join(self.tmp, "game.bin")
        with open(path, "wb") as f:
            f.write(make_iso(files, raw=raw))
        return path

    def generate(self, disc, *extra):
        return run_cli("generate", "--project-root", self.root, "--config", self.toml, "--disc", disc,
                       "--gen-marker", "SLUS_123.45_dispatch.c", "--json-progress", *extra)

    def events(self, out):
        lines = [ln for ln in out.splitlines() if ln]
        for ln in lines:
            self.assertRegex(ln, COMPACT)
        return [json.loads(ln) for ln in lines]

    def test_generate_writes_both_layers_and_reports_progress(self):
        cnf = b"BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n"
        for raw in (True, False):
            status, out, err = self.generate(self.disc({"SYSTEM.CNF": cnf, "SLUS_123.45": self.exe}, raw))
            self.assertEqual(status, 0, out + err)
            ev = self.events(out)
            pcts = [e["pct"] for e in ev if e["event"] == "phase"]
            self.assertEqual(pcts, sorted(pcts))
            self.assertEqual(ev[-1], {"event": "phase", "phase": "done", "message": "Generate complete",
                                      "pct": 1.0})
            gen = os.path.join(self.root, "generated")
            self.assertEqual(sorted(os.listdir(gen)), ["SLUS_123.45_000.c", "SLUS_123.45_dispatch.c"])
            self.assertTrue(os.path.isfile(os.path.join(self.root, "quorvane", "generated",
                                                        "OpenBIOS_dispatch.c")))
            with open(os.path.join(gen, "SLUS_123.45_dispatch.c")) as f:
                self.assertIn("func_80010010", f.read())

    def test_wrong_disc_exits_3(self):
        cnf = b"BOOT = cdrom:\\SLUS_999.99;1\r\n"
        cases = [
            ({"SYSTEM.CNF": cnf, "SLUS_999.99": self.exe}, "boots SLUS_999.99"),
            ({"SLUS_123.45": self.exe}, "no SYSTEM.CNF"),
            ({"SYSTEM.CNF": b"BOOT = cdrom:\\SLUS_123.45;1\r\n", "SLUS_123.45": b"junk" * 600},
             "not a PS-X EXE"),
        ]
        for files, msg in cases:
            status, out, _ = self.generate(self.disc(files))
            self.assertEqual(status, 3, out)
            ev = self.events(out)
            self.assertEqual(ev[-1]["event"], "error")
            self.assertIn(msg, ev[-1]["message"])
            self.assertFalse(os.path.exists(os.path.join(self.root, "generated",
                                                         "SLUS_123.45_dispatch.c")))

    def test_failures_exit_1_with_an_error_line(self):
        good = self.disc({"SYSTEM.CNF": b"BOOT=cdrom:SLUS_123.45\n", "SLUS_123.45": self.exe})
        cases = [
            (lambda: None, [os.path.join(self.tmp, "missing.bin")], "cannot open"),
            (lambda: None, [good, "--bios", "/x/retail.bin"], "needs its own generated backend"),
            (lambda: self.write_toml(GAME_TOML), [good], "missing [recompiler] block"),
            (lambda: self.write_toml(GAME_TOML + '[recompiler]\nseeds = "none.txt"\n'), [good],
             "seed list not found"),
            (lambda: self.write_toml(GAME_TOML + '[recompiler]\nseeds = "seeds.txt"\n[[recompiler.patch]]\n'
                                     'id = "p"\naddress = "80010000"\nexpected = "0"\n'
                                     'replacement = "0"\n'), [good], "expected 0x00000000"),
            (lambda: os.remove(os.path.join(self.root, "bios", "openbios.bin")), [good],
             "bundled OpenBIOS image not found"),
        ]
        for prepare, args, msg in cases:
            prepare()
            status, out, err = self.generate(*args)
            self.assertEqual(status, 1, out + err)
            ev = self.events(out)
            self.assertEqual(ev[-1]["event"], "error", msg)
            self.assertIn(msg, ev[-1]["message"])

    def test_usage_errors_exit_2(self):
        self.assertEqual(run_cli()[0], 2)
        self.assertEqual(run_cli("generate", "--project-root", self.root)[0], 2)
        self.assertEqual(run_cli("frobnicate")[0], 2)
        status, out, err = run_cli("generate", "--project-root", self.root, "--json-progress")
        self.assertEqual(status, 2)
        self.assertEqual(self.events(out)[-1]["event"], "error")
        self.assertIn("--disc", self.events(out)[-1]["message"])

    def test_unreadable_configs_end_in_an_error_event_not_a_traceback(self):
        good = self.disc({"SYSTEM.CNF": b"BOOT = cdrom:\\SLUS_123.45;1\r\n", "SLUS_123.45": self.exe})
        for content in (b"\xff\xfe\x00\x01binary", "[game]\nname = \"Caf\xe9\"\n".encode("latin-1")):
            with open(self.toml, "wb") as f:
                f.write(content)
            status, out, err = self.generate(good)
            self.assertEqual(status, 1, out + err)
            self.assertNotIn("Traceback", out + err)
            self.assertTrue(all(COMPACT.match(l) for l in out.splitlines()), out)
            self.assertEqual(self.events(out)[-1]["event"], "error")
            self.assertIn("not a UTF-8 text file", self.events(out)[-1]["message"])

    def test_help_lists_commands_options_and_exit_statuses(self):
        status, out, _ = run_cli("--help")
        self.assertEqual(status, 0)
        for word in ("generate", "rebuild", "translate-exe", "translate-bios", "exit statuses", "3  the disc"):
            self.assertIn(word, out)
        status, out, _ = run_cli("rebuild", "--help")
        for option in ("--build-dir", "--exe-basename", "--no-pgo", "--json-progress", "2  wrong usage"):
            self.assertIn(option, out)


@unittest.skipUnless(shutil.which("cmake") and shutil.which("cc"), "cmake or a C compiler missing")
class Rebuild(unittest.TestCase):
    def test_rebuild_builds_the_target_and_checks_the_binary(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "proj")
            os.makedirs(root)
            with open(os.path.join(root, "CMakeLists.txt"), "w") as f:
                f.write("cmake_minimum_required(VERSION 3.16)\nproject(p C)\n"
                        "add_executable(game main.c)\n")
            with open(os.path.join(root, "main.c"), "w") as f:
                f.write("int main(void) { return 0; }\n")
            build = os.path.join(tmp, "build")
            common = ["rebuild", "--project-root", root, "--config", os.path.join(root, "game.toml"),
                      "--build-dir", build, "--target", "game"]
            status, out, err = run_cli(*common, "--exe-basename", "game", "--no-pgo", "--prune-after",
                                       "build-intermediates", "--json-progress")
            self.assertEqual(status, 0, out + err)
            self.assertTrue(os.path.isfile(os.path.join(build, "game")))
            events = [json.loads(l) for l in out.splitlines()]
            last = events[-1]
            self.assertEqual((last["event"], last["pct"]), ("phase", 1.0))
            result = [e for e in events if e["event"] == "result"]
            self.assertEqual(len(result), 1)
            self.assertTrue(os.path.isfile(os.path.join(result[0]["toolchain_bin"], "cmake")))
            self.assertTrue(all(COMPACT.match(l) for l in out.splitlines()), out)
            status, out, _ = run_cli(*common, "--exe-basename", "other", "--json-progress")
            self.assertEqual(status, 1)
            self.assertIn("binary missing", json.loads(out.splitlines()[-1])["message"])
            status, out, _ = run_cli(*common[:-1], "nosuchtarget", "--exe-basename", "game",
                                     "--json-progress")
            self.assertEqual(status, 1)
            self.assertEqual(json.loads(out.splitlines()[-1])["event"], "error")


if __name__ == "__main__":
    unittest.main()
