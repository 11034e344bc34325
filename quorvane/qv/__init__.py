"""Translator of MIPS R3000A images into generated C."""
