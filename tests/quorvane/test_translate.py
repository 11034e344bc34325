"""Discovery and game-layer output of the translator on assembled snippets."""
import os
import re
import subprocess
import tempfile
import unittest

from qv_support import AS, SOURCE_DIR, assemble, make_exe

from qv import exe as exe_mod
from qv import game

BASE = 0x80010000


def translate(asm, seeds=(), patches=()):
    x = exe_mod.parse_bytes(make_exe(assemble(asm)))
    funcs, _ = game.translate_exe(x, seeds, patches=patches)
    return x, funcs


@unittest.skipUnless(AS, "mipsel-linux-gnu-as is not installed")
class Discovery(unittest.TestCase):
    def test_calls_tail_jumps_and_tables_become_entries_and_labels(self):
        x, funcs = translate("""
        main:   jal  leaf              # 0x00
                nop
                j    tail              # 0x08
                nop
        leaf:   sltiu $t0, $a0, 3      # 0x10
                beq  $t0, $zero, 9f
                sll  $t1, $a0, 2
                lui  $t2, %hi(table)
                addiu $t2, $t2, %lo(table)
                addu $t1, $t1, $t2
                lw   $t3, 0($t1)
                jr   $t3
                nop
        1:      jr $ra                 # 0x34
                li $v0, 1
        2:      jr $ra
                li $v0, 2
        9:      jr $ra
                li $v0, 0
        table:  .word 0x80010034, 0x8001003C, 0x80010000
        tail:   jr $ra                 # 0x58
                nop
        """)
        entries = [f.entry for f in funcs]
        self.assertEqual(entries, [BASE, BASE + 0x10, BASE + 0x58])
        leaf = funcs[1]
        self.assertEqual(leaf.tables[BASE + 0x2C], [BASE + 0x34, BASE + 0x3C, BASE])
        self.assertTrue({BASE + 0x34, BASE + 0x3C, BASE + 0x44} <= set(leaf.resume_points))
        self.assertNotIn(BASE + 0x4C, leaf.insns, "table words are not code")
        self.assertEqual(funcs[0].resume_points, [BASE + 8])

    def test_spin_loops_are_those_whose_passes_repeat(self):
        from qv import emit
        cases = [
            ("a word polled until it changes", """
             1: lw   $v0, 4($v1)
                nop
                beq  $v0, $a0, 1b
                nop
                jr   $ra
                nop""", True),
            ("two blocks, the exit test first", """
             1: bne  $v0, $a1, 2f
                nop
                lw   $v0, 4($v1)
                nop
                bne  $v0, $a0, 1b
                nop
             2: jr   $ra
                nop""", True),
            ("a counter: each pass differs", """
             1: lw   $v0, 0($v1)
                addiu $a2, $a2, 1
                beq  $v0, $zero, 1b
                nop
                jr   $ra
                nop""", False),
            ("a walking pointer", """
             1: lw   $v0, 0($v1)
                beq  $v0, $zero, 1b
                addiu $v1, $v1, 4
                jr   $ra
                nop""", False),
            ("a store", """
             1: lw   $v0, 0($v1)
                sw   $v0, 4($v1)
                beq  $v0, $zero, 1b
                nop
                jr   $ra
                nop""", False),
            ("a call", """
             1: jal  3f
                nop
                beq  $v0, $zero, 1b
                nop
                jr   $ra
                nop
             3: jr   $ra
                li   $v0, 1""", False),
        ]
        for what, asm, spins in cases:
            with self.subTest(what):
                _, funcs = translate(asm)
                self.assertEqual(bool(emit.spin_loops(funcs[0])), spins)

    def test_unsupported_words_and_branches_in_delay_slots_are_left_out(self):
        _, funcs = translate("""
                addiu $v0, $zero, 1    # 0x00
                beq  $a0, $zero, 1f    # 0x04
                nop
                .word 0x4C000000       # 0x0C: COP3, not translated
        1:      beq  $a1, $zero, 2f    # 0x10
                bne  $a2, $zero, 2f    # 0x14: branch in a delay slot
        2:      jr   $ra
                nop
        """)
        f = funcs[0]
        self.assertEqual(f.stops.get(BASE + 0x0C), "unsupported instruction")
        self.assertEqual(f.stops.get(BASE + 0x10), "delay slot")
        self.assertNotIn(BASE + 0x0C, f.insns)
        self.assertNotIn(BASE + 0x10, f.insns)

    def test_patch_replaces_the_word_and_a_mismatch_is_refused(self):
        asm = """
                addiu $v0, $zero, 1
                jr $ra
                nop
        """
        _, funcs = translate(asm, patches=[(BASE, 0x24020001, 0x24020002)])
        self.assertEqual(funcs[0].insns[BASE].imm, 2)
        with self.assertRaisesRegex(ValueError, "expected 0x24020005"):
            translate(asm, patches=[(BASE, 0x24020005, 0x24020002)])

    def test_entries_inside_crossing_flow_become_inner_entries(self):
        asm = """
        main:   jal  mid               # 0x00
                nop
                jal  fmid              # 0x08
                nop
                jal  after             # 0x10
                nop
                jr   $ra               # 0x18
                nop
        loop:   move $v0, $zero        # 0x20: loop over an entry
        1:      addu $v0, $v0, $a0     # 0x24
        mid:    addiu $a1, $a1, -1     # 0x28: called, inside the loop
                bgtz $a1, 1b
                nop
                jr   $ra
                nop
        fwd:    beq  $a0, $zero, 2f    # 0x3C: forward branch over an entry
                nop
        fmid:   addiu $v0, $v0, 2      # 0x44: called
        2:      jr   $ra               # 0x48: reached from fmid too
                nop
        before: addiu $v0, $zero, 1    # 0x50: falls into the next entry
        after:  jr   $ra               # 0x54: called, nothing crosses it
                nop
        tail:   j    far               # 0x5C: a jump that nothing else reaches
                nop
        called: jr   $ra               # 0x64
                nop
        far:    jr   $ra               # 0x6C
                nop
        """
        cases = [
            # (extra seeds, entry point, {entry: inner entries}): the loop label 0x24
            # and the joined path 0x48 stay labels; the tail jump splits as before
            ([0x20, 0x3C, 0x50, 0x5C, 0x64], 0,
             {0: [], 0x20: [0x28], 0x3C: [0x44], 0x50: [], 0x54: [], 0x5C: [], 0x64: [],
              0x6C: []}),
            # the program's entry point is never an inner entry: the loop is cut
            ([0x20], 0x28, {0x20: [], 0x24: [], 0x28: []}),
        ]
        payload = assemble(asm)
        for seeds, pc0, expect in cases:
            x = exe_mod.parse_bytes(make_exe(payload, pc0=BASE + pc0))
            funcs, _ = game.translate_exe(x, [BASE + s for s in seeds])
            got = {f.entry - BASE: [e - BASE for e in f.inner_entries] for f in funcs}
            self.assertEqual(got, expect, "entry point 0x%X" % pc0)
            loop = {f.entry - BASE: f for f in funcs}[0x20]
            self.assertEqual(BASE + 0x28 in loop.resume_points, pc0 == 0)

    def test_restore_state_routine_is_recognised(self):
        _, funcs = translate("""
                lw   $ra, 0($a0)
                lw   $sp, 4($a0)
                jr   $ra
                move $v0, $a1
        """)
        self.assertTrue(funcs[0].restore_state)


@unittest.skipUnless(AS, "mipsel-linux-gnu-as is not installed")
class GameLayer(unittest.TestCase):
    def test_dispatch_file_rows_ranges_and_text_window(self):
        x, funcs = translate("""
        main:   jal  leaf
                nop
                jr   $ra
                nop
        leaf:   jr   $ra
                nop
        """)
        with tempfile.TemporaryDirectory() as d:
            paths, rows, ranges = game.write_game_layer(x, funcs, d, "GAME", never_native=[BASE + 0x10])
            self.assertEqual([os.path.basename(p) for p in paths], ["GAME_000.c", "GAME_dispatch.c"])
            self.assertEqual(rows, [(BASE, 0, 0, "func_80010000"), (BASE + 8, BASE + 8, 0, "func_80010000"),
                                    (BASE + 0x10, 0, 1, "func_80010010")])
            self.assertEqual(ranges, [(BASE, 0x10), (BASE + 0x10, 8)])
            with open(paths[-1]) as f:
                text = f.read()
            self.assertIn("{0x80010010u, 0x00000000u, 1u, 0u, func_80010010}", text)
            self.assertIn("const u32 k_psx_game_text_lo = 0x00010000u;", text)
            self.assertIn("const u32 k_psx_game_text_hi = 0x00010000u;", text)
            # every generated file compiles as C11 with the runtime headers
            for p in paths:
                r = subprocess.run(["gcc", "-std=c11", "-fsyntax-only", "-Wall", "-Werror",
                                    "-Wno-unused-label", "-I", SOURCE_DIR, p],
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)

    def test_dispatch_file_records_the_text_it_was_translated_from(self):
        # The recorded text is the executable's payload as the BIOS loads it,
        # not the patched copy that was translated.
        x, funcs = translate("""
                addiu $v0, $zero, 1
                jr $ra
                nop
        """, patches=[(BASE, 0x24020001, 0x24020002)])
        with tempfile.TemporaryDirectory() as d:
            paths, _, _ = game.write_game_layer(x, funcs, d, "GAME")
            with open(paths[-1]) as f:
                text = f.read()
        self.assertIn("const u32 k_psx_game_text_ref_address = 0x80010000u;", text)
        self.assertIn("const u32 k_psx_game_text_ref_size = %du;" % len(x.payload), text)
        m = re.search(r"const u8 k_psx_game_text_ref\[(\d+)\] = \{(.*?)\};", text, re.S)
        self.assertIsNotNone(m)
        self.assertEqual(int(m.group(1)), len(x.payload))
        recorded = bytes(int(b) for b in m.group(2).replace("\n", "").split(",") if b.strip())
        self.assertEqual(recorded, bytes(x.payload))
        self.assertEqual(recorded[:4], (0x24020001).to_bytes(4, "little"))

    def test_empty_layer_is_valid(self):
        x = exe_mod.parse_bytes(make_exe(b"\x00" * 16, pc0=0x80010000))
        with tempfile.TemporaryDirectory() as d:
            paths, rows, _ = game.write_game_layer(x, [], d, "E")
            with open(paths[-1]) as f:
                text = f.read()
            self.assertIn("const u32 k_psx_game_dispatch_count = 0u;", text)
            self.assertEqual(rows, [])
            r = subprocess.run(["gcc", "-std=c11", "-fsyntax-only", "-I", SOURCE_DIR, paths[-1]],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)


class ExeErrors(unittest.TestCase):
    def test_bad_executables_are_named_in_the_message(self):
        good = make_exe(b"\x00" * 16)
        cases = [(b"short", "shorter than"), (b"X" * 8 + good[8:], "not a PS-X EXE"),
                 (good[:2048 + 100], "payload")]
        for data, msg in cases:
            with self.assertRaisesRegex(exe_mod.ExeError, "game.exe: .*" + msg):
                exe_mod.parse_bytes(data, "game.exe")


if __name__ == "__main__":
    unittest.main()
