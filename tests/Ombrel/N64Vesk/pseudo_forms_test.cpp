// Its own program: the pseudo forms can only be switched off once per process.
#include "N64Vesk/instruction.h"

#include <gtest/gtest.h>

namespace N64Vesk {
namespace {

TEST(InstructionDecoder, PseudoFormsUntilSwitchedOff) {
    // Where both ids match (b, negu, nop), the switch must leave the decoding alone. The other
    // rows fall back to the plain opcode, as beqz does to beq against $0.
    const struct {
        uint32_t word;
        InstrId before;
        InstrId after;
        const char* text_before;
    } cases[] = {
        {0x10800004, InstrId::Beqz, InstrId::Beq, "beqz\ta0,0x80000014"},
        {0x14800004, InstrId::Bnez, InstrId::Bne, "bnez\ta0,0x80000014"},
        {0x00a01025, InstrId::Move, InstrId::Or, "move\tv0,a1"},
        {0x00a01021, InstrId::Move, InstrId::Addu, "move\tv0,a1"},
        {0x00a01027, InstrId::Not, InstrId::Nor, "not\tv0,a1"},
        {0x04110004, InstrId::Bal, InstrId::Bgezal, "bal\t0x80000014"},
        {0x10000004, InstrId::B, InstrId::B, "b\t0x80000014"},
        {0x00051023, InstrId::Negu, InstrId::Negu, "negu\tv0,a1"},
        {0x00000000, InstrId::Nop, InstrId::Nop, "nop"},
    };
    for (const auto& c : cases) {
        // The address fixes the branch targets in the texts: an offset of 4 words counts from the
        // delay slot, so 0x80000000 + 4 + 4 * 4 = 0x80000014.
        const Instruction instruction(c.word, 0x80000000);
        EXPECT_EQ(instruction.id(), c.before) << c.text_before;
        EXPECT_EQ(instruction.disassemble(), c.text_before);
    }
    // Has to follow the first loop, which still expects the pseudo ids.
    disable_pseudo_instructions();
    for (const auto& c : cases)
        EXPECT_EQ(Instruction(c.word, 0x80000000).id(), c.after) << c.text_before;
}

} // namespace
} // namespace N64Vesk
