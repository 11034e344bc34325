"""BIOS form: keys, resume stubs, kernel bodies and the image descriptor."""
import hashlib
import os
import subprocess
import tempfile
import unittest
import zlib

from qv_support import AS, SOURCE_DIR, assemble

from qv import bios

ORIGINAL = bios.parse_layout({
    "kernel": {"ram_lo": "500", "ram_hi": "4BA0", "rom_off": "1E4D4"},
    "shell": {"ram_lo": "30000", "length": "13D44", "rom_off": "A500"},
})

ROM_CODE = """
reset:  lui   $t0, 0x8000
        ori   $t0, $t0, 0x500
        jalr  $t0                   # 0x08: into the kernel copy in RAM
        nop
        lw    $t1, 4($t0)           # 0x10: resume point after the call
        add   $t2, $t3, $t4
        b     reset
        nop
"""
KERNEL_CODE = """
kentry: addiu $v0, $zero, 5
        syscall                     # 0x504
        jr    $ra                   # 0x508: resume point after the SYSCALL
        nop
"""


def make_rom():
    rom = bytearray(0x80000)
    code = assemble(ROM_CODE, base=0xBFC00000)
    rom[0:len(code)] = code
    kern = assemble(KERNEL_CODE, base=0x80000500)
    rom[0x1000:0x1000 + len(kern)] = kern
    rom[0x7FFFC:0x80000] = b"\x01\x02\x03\x04"
    return bytes(rom)


LAYOUT = {"kernel": {"ram_lo": "0x500", "ram_hi": "0x600", "rom_off": "0x1000"},
          "entries": ["0x80000500"]}


class Keys(unittest.TestCase):
    def test_dispatcher_key_mapping(self):
        cases = [(0xBFC00000, 0x1FC00000), (0x9FC00000, 0x1FC00000), (0x1FC00000, 0x1FC00000),
                 (0x80000540, 0x540), (0x00200540, 0x540), (0xBFC1E51C, 0x548),
                 (0x80030000, 0x1FC0A500), (0x80043D44, 0x43D44), (0xBFC22674, 0x46A0)]
        for a, k in cases:
            self.assertEqual(bios.bios_key(a, ORIGINAL), k, hex(a))

    def test_layout_errors_name_the_file(self):
        with self.assertRaisesRegex(bios.LayoutError, "lay.json: missing kernel window"):
            bios.parse_layout({}, "lay.json")
        with self.assertRaisesRegex(bios.LayoutError, "kernel.ram_hi"):
            bios.parse_layout({"kernel": {"ram_lo": 0, "ram_hi": "zz", "rom_off": 0}})


@unittest.skipUnless(AS, "mipsel-linux-gnu-as is not installed")
class BiosLayer(unittest.TestCase):
    def test_tables_stubs_bodies_and_descriptor(self):
        rom = make_rom()
        lay = bios.parse_layout(LAYOUT)
        funcs, image = bios.translate_rom(rom, lay)
        self.assertEqual([f.entry for f in funcs], [0x80000500, 0xBFC00000])
        with tempfile.TemporaryDirectory() as d:
            paths, rows, bodies, dg = bios.write_bios_layer(rom, lay, funcs, image, d,
                                                            listed=[0x80000580])
            self.assertEqual(rows, {
                0x1FC00000: "OpenBIOS_func_1FC00000",
                0x1FC00010: "OpenBIOS_func_1FC00000_cont_BFC00010",
                0x500: "OpenBIOS_func_00000500",
                0x508: "OpenBIOS_func_00000500_cont_80000508",
                0x580: "OpenBIOS_func_00000580",      # listed, not code: unknown-dispatch stub
            })
            self.assertEqual(bodies, [(0x500, 0x500, 0x510), (0x508, 0x500, 0x510)])
            self.assertEqual(dg["size"], 0x80000)
            self.assertEqual(dg["crc32"], zlib.crc32(rom))
            self.assertEqual(dg["sha256"], hashlib.sha256(rom).hexdigest())
            with open(paths[0]) as f:
                main = f.read()
            with open(paths[1]) as f:
                disp = f.read()
            # BIOS-form traps and the SYSCALL result
            self.assertIn("psx_unaligned_access(cpu, ea, 0xBFC00010u)", main)
            self.assertIn("psx_arith_overflow(cpu)", main)
            self.assertIn("if (psx_syscall(cpu, cpu->gpr[2]))", main)
            self.assertNotIn("psx_slice_block_impl", main)
            self.assertIn("psx_unknown_dispatch(cpu, 0x80000580u, 0x00000580u)", main)
            self.assertIn('"%s", "OPENBIOS", 1u' % dg["sha256"], disp)
            self.assertIn("0x00000500u, 0x00000600u, 0x00001000u", disp)
            for p in paths:
                r = subprocess.run(["gcc", "-std=c11", "-fsyntax-only", "-Wall", "-Werror",
                                    "-Wno-unused-label", "-I", SOURCE_DIR, p],
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)

    def test_word_sum_covers_the_whole_image(self):
        rom = bytes(0x7FFFC) + b"\x01\x00\x00\x80"
        self.assertEqual(bios.digests(rom)["wordsum"], 0x80000001)
        rom = b"\xFF" * 0x80000
        self.assertEqual(bios.digests(rom)["wordsum"], (0xFFFFFFFF * 0x20000) & 0xFFFFFFFF)


if __name__ == "__main__":
    unittest.main()
