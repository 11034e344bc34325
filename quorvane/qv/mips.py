"""Decoding of R3000A instruction words.

decode(word, addr) returns an Insn naming the operation and its fields, or an
Insn with name None for words the translator does not handle (they end
discovery along that path; the interpreter runs them at run time)."""

# Register-role tables of the per-instruction cycle step (bits: 1 rs, 2 rt,
# 4 rd, 8 r31), shared with the interpreter so both charge alike.
OP_ROLES = ([0, 1, 0, 8, 3, 3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 2] + [0] * 16 +
            [1, 1, 1, 1, 1, 1, 1, 0] + [3, 3, 3, 3, 0, 0, 3] + [0] * 17)
SPECIAL_ROLES = ([6, 0, 6, 6, 7, 0, 7, 7, 5, 5] + [0] * 6 + [4, 1, 4, 1] + [0] * 4 +
                 [3, 3, 3, 3] + [0] * 4 + [7] * 8 + [0, 0, 7, 7] + [0] * 20)
assert len(OP_ROLES) == 64 and len(SPECIAL_ROLES) == 64

SPECIAL_NAMES = {
    0x00: "sll", 0x02: "srl", 0x03: "sra", 0x04: "sllv", 0x06: "srlv", 0x07: "srav",
    0x08: "jr", 0x09: "jalr", 0x0C: "syscall", 0x0D: "break", 0x0F: "sync",
    0x10: "mfhi", 0x11: "mthi", 0x12: "mflo", 0x13: "mtlo",
    0x18: "mult", 0x19: "multu", 0x1A: "div", 0x1B: "divu",
    0x20: "add", 0x21: "addu", 0x22: "sub", 0x23: "subu",
    0x24: "and", 0x25: "or", 0x26: "xor", 0x27: "nor", 0x2A: "slt", 0x2B: "sltu",
}
PRIMARY_NAMES = {
    0x02: "j", 0x03: "jal", 0x04: "beq", 0x05: "bne", 0x06: "blez", 0x07: "bgtz",
    0x08: "addi", 0x09: "addiu", 0x0A: "slti", 0x0B: "sltiu", 0x0C: "andi", 0x0D: "ori",
    0x0E: "xori", 0x0F: "lui",
    0x20: "lb", 0x21: "lh", 0x22: "lwl", 0x23: "lw", 0x24: "lbu", 0x25: "lhu", 0x26: "lwr",
    0x28: "sb", 0x29: "sh", 0x2A: "swl", 0x2B: "sw", 0x2E: "swr",
    0x32: "lwc2", 0x3A: "swc2",
}
REGIMM_NAMES = {0x00: "bltz", 0x01: "bgez", 0x10: "bltzal", 0x11: "bgezal"}

BRANCHES = {"beq", "bne", "blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal"}
JUMPS = {"j", "jal", "jr", "jalr"}
LOADS = {"lb", "lh", "lwl", "lw", "lbu", "lhu", "lwr"}
STORES = {"sb", "sh", "swl", "sw", "swr"}


class Insn:
    __slots__ = ("addr", "word", "name", "op", "rs", "rt", "rd", "sa", "funct", "imm", "simm",
                 "target")

    def __init__(self, addr, word):
        self.addr = addr
        self.word = word
        self.op = word >> 26
        self.rs = (word >> 21) & 31
        self.rt = (word >> 16) & 31
        self.rd = (word >> 11) & 31
        self.sa = (word >> 6) & 31
        self.funct = word & 63
        self.imm = word & 0xFFFF
        self.simm = self.imm - 0x10000 if self.imm & 0x8000 else self.imm
        self.name = None
        self.target = None

    @property
    def is_branch(self):
        return self.name in BRANCHES

    @property
    def is_jump(self):
        return self.name in JUMPS

    @property
    def is_cti(self):
        """Control transfer with a delay slot."""
        return self.name in BRANCHES or self.name in JUMPS

    @property
    def is_call(self):
        return self.name in ("jal", "jalr", "bltzal", "bgezal")

    def step_mask(self):
        """Register mask of the cycle step (role tables; r0 excluded)."""
        if self.op == 0:
            roles = SPECIAL_ROLES[self.funct]
        else:
            roles = OP_ROLES[self.op]
            if self.op == 1 and ((self.word >> 17) & 0xF) == 8:
                roles |= 8
        m = 0
        if roles & 1:
            m |= 1 << self.rs
        if roles & 2:
            m |= 1 << self.rt
        if roles & 4:
            m |= 1 << self.rd
        if roles & 8:
            m |= 1 << 31
        return m & ~1

    def __repr__(self):
        return "Insn(%08X %08X %s)" % (self.addr, self.word, self.name)


def decode(word, addr):
    i = Insn(addr, word)
    op = i.op
    if op == 0:
        i.name = SPECIAL_NAMES.get(i.funct)
    elif op == 1:
        i.name = REGIMM_NAMES.get(i.rt)
    elif op == 0x10:  # COP0
        if i.rs == 0 and (word & 0x7FF) == 0:
            i.name = "mfc0"
        elif i.rs == 4 and (word & 0x7FF) == 0:
            i.name = "mtc0"
        elif i.rs == 0x10 and i.funct == 0x10:
            i.name = "rfe"
    elif op == 0x12:  # COP2
        if word & (1 << 25):
            i.name = "cop2"
        elif (word & 0x7FF) == 0 and i.rs in (0, 2, 4, 6):
            i.name = {0: "mfc2", 2: "cfc2", 4: "mtc2", 6: "ctc2"}[i.rs]
    else:
        i.name = PRIMARY_NAMES.get(op)
    if i.name in BRANCHES:
        i.target = (addr + 4 + (i.simm << 2)) & 0xFFFFFFFF
    elif i.name in ("j", "jal"):
        i.target = ((addr + 4) & 0xF0000000) | ((word & 0x3FFFFFF) << 2)
    return i
