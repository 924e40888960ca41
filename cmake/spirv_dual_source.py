#!/usr/bin/env python3
"""Rewrites a fragment shader's second colour output (Location 1) in place into the second
source of dual-source blending: Location 0, Index 1. Fails when the module has no such output."""
import struct
import sys

OP_ENTRY_POINT = 15
OP_VARIABLE = 59
OP_DECORATE = 71
DECORATION_LOCATION = 30
DECORATION_INDEX = 32
STORAGE_OUTPUT = 3
MODEL_FRAGMENT = 4


def instructions(words):
    at = 5
    while at < len(words):
        count = words[at] >> 16
        if count == 0 or at + count > len(words):
            sys.exit("spirv_dual_source: malformed instruction at word %d" % at)
        yield at, words[at] & 0xFFFF, count
        at += count


def main(path):
    data = open(path, "rb").read()
    if len(data) % 4 != 0 or len(data) < 20:
        sys.exit("spirv_dual_source: %s is not a SPIR-V module" % path)
    words = list(struct.unpack("<%dI" % (len(data) // 4), data))
    if words[0] != 0x07230203:
        sys.exit("spirv_dual_source: %s is not a little-endian SPIR-V module" % path)

    fragment = False
    outputs = set()
    for at, op, count in instructions(words):
        if op == OP_ENTRY_POINT and words[at + 1] == MODEL_FRAGMENT:
            fragment = True
        elif op == OP_VARIABLE and words[at + 3] == STORAGE_OUTPUT:
            outputs.add(words[at + 2])
    if not fragment:
        sys.exit("spirv_dual_source: %s has no fragment entry point" % path)

    second = None
    for at, op, count in instructions(words):
        if (op == OP_DECORATE and count == 4 and words[at + 1] in outputs and words[at + 2] == DECORATION_LOCATION
                and words[at + 3] == 1):
            if second is not None:
                sys.exit("spirv_dual_source: %s has two outputs at location 1" % path)
            second = at
    if second is None:
        sys.exit("spirv_dual_source: %s has no colour output at location 1" % path)

    target = words[second + 1]
    words[second + 3] = 0
    words[second + 4:second + 4] = [(4 << 16) | OP_DECORATE, target, DECORATION_INDEX, 1]
    open(path, "wb").write(struct.pack("<%dI" % len(words), *words))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: spirv_dual_source.py module.spv")
    main(sys.argv[1])
