"""The command-line protocol, run as the setup host runs it: JSON progress
lines and exit statuses of generate and rebuild."""
import json
import os
import re
import shutil
import subprocess
import sys
import signal
import tempfile
import time
import tomllib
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

    def good_disc(self, name="game.bin"):
        cnf = b"BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n"
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(make_iso({"SYSTEM.CNF": cnf, "SLUS_123.45": self.exe}, raw=True))
        return path

    def test_a_cue_sheet_that_begins_with_a_byte_order_mark_names_the_disc(self):
        self.good_disc()
        cue = os.path.join(self.tmp, "game.cue")
        with open(cue, "wb") as f:
            f.write(b'\xef\xbb\xbfFILE "game.bin" BINARY\r\n  TRACK 01 MODE2/2352\r\n'
                    b'    INDEX 01 00:00:00\r\n')
        status, out, err = self.generate(cue)
        self.assertEqual(status, 0, out + err)
        self.assertEqual(self.events(out)[-1]["phase"], "done")

    def test_generate_replaces_its_earlier_layer_and_names_the_disc(self):
        gen = os.path.join(self.root, "generated")
        os.makedirs(gen)
        # A larger game's layer of the same name, and files that are not its.
        for name in ("SLUS_123.45_000.c", "SLUS_123.45_004.c", "SLUS_123.45_dispatch.c", "OTHER_000.c",
                     "notes.txt"):
            with open(os.path.join(gen, name), "w") as f:
                f.write("/* old */\n")
        self.write_toml('# the game\n[game]\nname = "Test"\nexe = "SLUS_123.45"\ndisc = "old.cue" # demo\n'
                        '[recompiler]\nseeds = "seeds.txt"\n')
        for disc in (self.good_disc(), self.good_disc("second copy.bin")):
            status, out, err = self.generate(disc)
            self.assertEqual(status, 0, out + err)
            self.assertEqual(sorted(os.listdir(gen)), ["OTHER_000.c", "SLUS_123.45_000.c", "SLUS_123.45_dispatch.c",
                                                       "notes.txt"])
            with open(os.path.join(gen, "SLUS_123.45_000.c")) as f:
                self.assertIn("func_80010010", f.read())
            with open(self.toml, "rb") as f:
                doc = tomllib.load(f)
            self.assertEqual(doc["game"], {"name": "Test", "exe": "SLUS_123.45", "disc": disc})
            self.assertEqual(doc["recompiler"], {"seeds": "seeds.txt"})
            with open(self.toml) as f:
                self.assertEqual(f.read().count("disc ="), 1)

    def test_a_disc_set_in_game_toml_is_left_as_it_is(self):
        text = GAME_TOML + 'discs = ["one.cue", "two.cue"]\n[recompiler]\nseeds = "seeds.txt"\n'
        self.write_toml(text)
        status, out, err = self.generate(self.good_disc())
        self.assertEqual(status, 0, out + err)
        with open(self.toml) as f:
            self.assertEqual(f.read(), text)
        self.assertTrue(any("disc set" in e.get("message", "") for e in self.events(out)))

    def test_the_layer_goes_below_the_project_root_wherever_game_toml_lies(self):
        # The game.toml a build installed in its own tree, marked as a project
        # of its own for the relative paths inside it.
        build = os.path.join(self.root, "build")
        os.makedirs(build)
        open(os.path.join(build, ".gitignore"), "w").close()
        shutil.copy(os.path.join(self.root, "seeds.txt"), build)
        self.toml = os.path.join(build, "game.toml")
        self.write_toml(GAME_TOML + '[recompiler]\nseeds = "seeds.txt"\n')
        status, out, err = self.generate(self.good_disc())
        self.assertEqual(status, 0, out + err)
        self.assertTrue(os.path.isfile(os.path.join(self.root, "generated", "SLUS_123.45_dispatch.c")))
        self.assertFalse(os.path.exists(os.path.join(build, "generated")))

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
        # The name runs to the end of the line: no name is taken from it.
        unclosed = os.path.join(self.tmp, "unclosed.cue")
        with open(unclosed, "w") as f:
            f.write('FILE "game.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
        cases = [
            (lambda: None, [os.path.join(self.tmp, "missing.bin")], "cannot open"),
            (lambda: None, [unclosed], "unclosed.cue: FILE line has an opening quote and no closing one: "
                                       "FILE 'game.bin BINARY"),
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

    def project(self, tmp, main_c="int main(void) { return 0; }\n", extra=""):
        root = os.path.join(tmp, "proj")
        os.makedirs(root, exist_ok=True)
        with open(os.path.join(root, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.16)\nproject(p C)\nadd_executable(game main.c)\n" + extra)
        with open(os.path.join(root, "main.c"), "w") as f:
            f.write(main_c)
        return root

    def rebuild_args(self, root, build, *extra):
        return ["rebuild", "--project-root", root, "--config", os.path.join(root, "game.toml"), "--build-dir", build,
                "--target", "game", "--exe-basename", "game", "--json-progress"] + list(extra)

    def test_profile_guided_optimisation_is_refused_without_building(self):
        with tempfile.TemporaryDirectory() as tmp:
            root, build = self.project(tmp), os.path.join(tmp, "build")
            for option in ("--force-pgo", "--pgo-video"):
                status, out, _ = run_cli(*self.rebuild_args(root, build, option))
                self.assertEqual(status, 1, out)
                last = json.loads(out.splitlines()[-1])
                self.assertEqual(last["event"], "error")
                self.assertIn("profile-guided optimisation", last["message"])
                self.assertFalse(os.path.exists(build))

    def test_a_failed_or_stopped_build_keeps_the_previous_program(self):
        with tempfile.TemporaryDirectory() as tmp:
            root, build = self.project(tmp), os.path.join(tmp, "build")
            exe = os.path.join(build, "game")
            self.assertEqual(run_cli(*self.rebuild_args(root, build))[0], 0)
            # The new program links, then a step after the link fails.
            self.project(tmp, "int main(void) { return 3; }\n",
                         "add_custom_command(TARGET game POST_BUILD COMMAND ${CMAKE_COMMAND} -E false)\n")
            status, out, _ = run_cli(*self.rebuild_args(root, build))
            self.assertEqual(status, 1, out)
            self.assertEqual(subprocess.run([exe]).returncode, 0, "the previous program is back")
            self.assertEqual(os.listdir(build).count("game.quorvane-prev"), 0)

            # Stopped by SIGTERM (as closing the launcher stops it) after the link.
            self.project(tmp, "int main(void) { return 4; }\n",
                         "add_custom_command(TARGET game POST_BUILD COMMAND sleep 60)\n")
            before = os.stat(exe).st_ino
            p = subprocess.Popen([sys.executable, CLI] + self.rebuild_args(root, build), stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, start_new_session=True)
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and os.path.exists(exe) and os.stat(exe).st_ino == before:
                time.sleep(0.05)
            time.sleep(0.5)
            os.killpg(p.pid, signal.SIGTERM)
            out, _ = p.communicate(timeout=60)
            self.assertEqual(p.returncode, 1, out)
            self.assertIn("stopped by signal", json.loads(out.splitlines()[-1])["message"])
            self.assertEqual(subprocess.run([exe]).returncode, 0, "the previous program is back")

    def test_a_configured_build_is_pointed_at_the_project_root(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = self.project(tmp, extra='set(PSX_PROJECT_ROOT ${CMAKE_SOURCE_DIR} CACHE PATH "")\n'
                                           'file(WRITE ${CMAKE_BINARY_DIR}/root.txt ${PSX_PROJECT_ROOT})\n')
            build = os.path.join(tmp, "build")
            self.assertEqual(run_cli(*self.rebuild_args(root, build))[0], 0)
            # Another project root, with generated sources but no CMakeLists.txt.
            other = os.path.join(tmp, "other")
            os.makedirs(os.path.join(other, "generated"))
            status, out, err = run_cli(*self.rebuild_args(other, build))
            self.assertEqual(status, 0, out + err)
            with open(os.path.join(build, "root.txt")) as f:
                self.assertEqual(f.read(), other)
            # Not configured and no CMakeLists.txt: nothing to build from.
            status, out, _ = run_cli(*self.rebuild_args(other, os.path.join(tmp, "fresh")))
            self.assertEqual(status, 1)
            self.assertIn("no CMakeLists.txt", json.loads(out.splitlines()[-1])["message"])


if __name__ == "__main__":
    unittest.main()
