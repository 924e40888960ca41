#!/usr/bin/env python3
"""Writes the SPIR-V opcode table (name, result type, result) from the core grammar JSON."""
import json
import sys

grammar_path, output_path = sys.argv[1], sys.argv[2]
with open(grammar_path, encoding="utf-8") as f:
    grammar = json.load(f)

seen = {}
for instruction in grammar["instructions"]:
    opcode = instruction["opcode"]
    if opcode in seen:  # later entries are aliases of the same opcode
        continue
    kinds = [operand["kind"] for operand in instruction.get("operands", [])]
    seen[opcode] = (instruction["opname"], "IdResultType" in kinds, "IdResult" in kinds)

lines = [
    "// Generated from the SPIR-V core grammar; do not edit.",
    '#include "spirv_opcodes.h"',
    "",
    "namespace Tolvo::SpirvOpcodes {",
    "",
    "const OpcodeInfo table[] = {",
]
for opcode in sorted(seen):
    name, has_type, has_result = seen[opcode]
    lines.append(f'    {{{opcode}, "{name}", {str(has_type).lower()}, {str(has_result).lower()}}},')
lines += [
    "};",
    "const size_t tableSize = sizeof(table) / sizeof(table[0]);",
    "",
    "} // namespace Tolvo::SpirvOpcodes",
    "",
]
with open(output_path, "w", encoding="utf-8") as f:
    f.write("\n".join(lines))
