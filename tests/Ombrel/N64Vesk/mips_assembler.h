#pragma once
// Assembles MIPS code with the cross assembler for tests: lines in, big-endian words out (in
// host order, as the decoder takes them).
#include <cstdint>
#include <string>
#include <vector>

namespace N64Vesk::test {

// Assembled for the VR4300 without reordering, so each line gives exactly its own words.
// Fails the current test and returns nothing when the assembler rejects the code.
std::vector<uint32_t> assemble(const std::vector<std::string>& lines);

} // namespace N64Vesk::test
