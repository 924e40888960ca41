#include "register_plan.h"

#include "N64Vesk/instruction.h"
#include "N64Vesk/translation_context.h"
#include "mips_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace N64Vesk {
namespace {

using test::assemble;

FunctionRecord function_of(const std::vector<std::string>& lines) {
    FunctionRecord function{.vram = 0x80010000, .name = "f"};
    // Stored as the code bytes are in the file.
    for (uint32_t word : assemble(lines)) function.words.push_back(host_order_word(word));
    return function;
}

TEST(RegisterPlan, LoopsAreTheCodeThatLeadsBackToTheirHead) {
    // Uses in a loop count 8 times, in a loop in a loop 64 times, and so on. t2 ($10) is used
    // often after the loop, once per call.
    const std::vector<std::string> tail = {"addu $10,$10,$4", "addu $10,$10,$5", "addu $10,$10,$6",
                                           "addu $10,$10,$7", "jr $31",          "addu $2,$10,$0"};
    struct Case {
        const char* what;
        std::vector<std::string> before, after;
        std::vector<std::pair<uint32_t, uint32_t>> ranked_before;
    };
    const std::vector<Case> cases = {
        // The rare path (s1) is placed after the return, as compilers place it, and joins the
        // loop again at "back", which is no loop head: the loop can be entered without passing
        // it, so the code between is in no loop.
        {"a loop's path placed after the return",
         {"addiu $8,$0,100", "head: addiu $16,$16,1", "bne $16,$9,rare", "nop", "back: addiu $8,$8,-1",
          "addiu $12,$0,4", "inner: addiu $12,$12,-1", "bne $12,$0,inner", "nop", "bne $8,$0,head", "nop"},
         {"rare: addiu $17,$17,1", "b back", "addiu $16,$0,0"},
         {{12, 16}, {16, 17}, {17, 10}}},
        // The cases of a switch in a loop, reached only through its table, are in the loop.
        {"a switch in a loop",
         {"addiu $8,$0,100", "top: sll $15,$4,2", "lui $3,0x8001", "addu $3,$3,$15", "lw $25,0x60($3)", "jr $25",
          "nop", "addiu $18,$18,1", "b next", "nop", "addiu $19,$19,1", "next: addiu $8,$8,-1", "bne $8,$0,top",
          "nop"},
         {},
         {{18, 10}, {19, 10}}},
        // A nest whose outer loop jumps back to the inner loop's head, as compilers rotate it: s2
        // is in both loops, s3 in the outer one only.
        {"a nest sharing its head",
         {"addiu $8,$0,3", "addiu $9,$0,3", "inner: addiu $18,$18,1", "addiu $9,$9,-1", "bne $9,$0,inner", "nop",
          "addu $19,$19,$19", "addiu $8,$8,-1", "bnel $8,$0,inner", "addiu $9,$0,3"},
         {},
         {{18, 19}, {19, 10}}},
        // A loop making one call of the function itself per round (s2) runs as often as the
        // entry (s0) over the whole recursion; the loop after it (s3) is one.
        {"a loop calling the function itself",
         {"addiu $16,$16,1", "addu $16,$16,$16", "addiu $8,$0,3", "again: addiu $18,$18,1", "addiu $18,$18,1",
          "jal 0x80010000", "addiu $8,$8,-1", "bne $8,$0,again", "nop", "addiu $8,$0,3", "other: addiu $19,$19,1",
          "addiu $8,$8,-1", "bne $8,$0,other", "nop"},
         {},
         {{16, 18}, {19, 16}}},
        // A load's or store's value counts twice: ra, saved, restored and returned through,
        // comes before t3 with four uses in arithmetic.
        {"a register saved and restored",
         {"sw $31,0($29)", "addiu $11,$11,1", "addiu $11,$11,1", "lw $31,0($29)"},
         {},
         {{31, 11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = c.before;
        lines.insert(lines.end(), tail.begin(), tail.end());
        lines.insert(lines.end(), c.after.begin(), c.after.end());
        const RegisterPlan plan = plan_kept_registers(function_of(lines));
        auto rank = [&](uint32_t n) { return std::find(plan.gprs.begin(), plan.gprs.end(), n) - plan.gprs.begin(); };
        for (const auto& [better, worse] : c.ranked_before) EXPECT_LT(rank(better), rank(worse)) << better << " " << worse;
    }
}

} // namespace
} // namespace N64Vesk
