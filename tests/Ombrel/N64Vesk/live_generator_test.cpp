// The live generator's control flow, calls, multiply and divide, coprocessor moves and its
// failures, run natively.
#include "live_fixture.h"

#include "N64Vesk/function_analysis.h"

#include <fmt/format.h>

namespace N64Vesk::test {
namespace {

using I = InstrId;

// Gives a 32-bit value the form it has in a 64-bit register: 0x80000000 becomes
// 0xFFFFFFFF80000000.
uint64_t sx(uint32_t v) { return vesk::sign_extend(v); }

// HI into r2 and LO into r3 after the operation on r4 and r5.
std::pair<uint64_t, uint64_t> hi_lo(I id, uint64_t rs, uint64_t rt) {
    Guest guest;
    guest.ctx.gpr[4] = rs;
    guest.ctx.gpr[5] = rt;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a pair. After a failure the registers are still returned, and the caller's
    // comparisons run on them.
    EXPECT_TRUE(run_one(guest, [&](LiveGenerator& g) {
        g.muldiv(id, 4, 5);
        emit_row(g, I::Mfhi, r_fields(2, 0, 0));
        emit_row(g, I::Mflo, r_fields(3, 0, 0));
    }));
    return {guest.ctx.gpr[2], guest.ctx.gpr[3]};
}

TEST(LiveGenerator, MultiplyAndDivideFollowTheMipsRules) {
    struct Case {
        I id;
        uint64_t rs, rt, hi, lo;
    };
    const uint64_t min64 = 0x8000000000000000ull;
    // Word results are expected sign-extended in both registers. For example -3 * 5 is -15, so HI
    // is all ones and LO is the extended 0xFFFFFFF1. In a signed division LO holds the quotient
    // cut toward zero and HI the remainder with the dividend's sign: -7 / 2 gives -3 and -1. A
    // zero divisor leaves the dividend in HI; LO becomes all ones, except for a negative signed
    // dividend, where it becomes 1.
    const Case cases[] = {
        {I::Mult, sx(0xFFFFFFFD), 5, ~0ull, sx(0xFFFFFFF1)},
        {I::Mult, 0x7FFFFFFF, 0x7FFFFFFF, 0x3FFFFFFF, 1},
        {I::Multu, sx(0xFFFFFFFF), sx(0xFFFFFFFF), sx(0xFFFFFFFE), 1},
        {I::Multu, 0x80000000, 2, 1, 0},
        {I::Dmult, ~0ull, ~0ull, 0, 1},
        {I::Dmult, min64, 2, ~0ull, 0},
        {I::Dmultu, ~0ull, ~0ull, ~1ull, 1},
        {I::Div, sx(0xFFFFFFF9), 2, ~0ull, sx(0xFFFFFFFD)},
        {I::Div, sx(0x80000000), ~0ull, 0, sx(0x80000000)},  // overflow, no host fault
        {I::Div, 5, 0, 5, ~0ull},
        {I::Div, sx(0xFFFFFFFB), 0, sx(0xFFFFFFFB), 1},
        {I::Divu, sx(0xFFFFFFFF), 2, 1, 0x7FFFFFFF},
        {I::Divu, sx(0x80000000), 0, sx(0x80000000), ~0ull},
        {I::Divu, 0x12345, 0x100000000ull, 0x12345, ~0ull},  // only the low words count
        {I::Ddiv, min64, ~0ull, 0, min64},
        {I::Ddiv, ~6ull, 2, ~0ull, ~2ull},
        {I::Ddiv, 7, 0, 7, ~0ull},
        {I::Ddiv, ~6ull, 0, ~6ull, 1},
        {I::Ddivu, min64, ~0ull, min64, 0},
        {I::Ddivu, ~6ull, 0, ~6ull, ~0ull},
    };
    for (const Case& k : cases) {
        // The trace prints the instruction as its enum number, with the operands in hex, because
        // the rows have no names.
        SCOPED_TRACE(testing::Message() << "instruction " << int(k.id) << std::hex << " " << k.rs << " " << k.rt);
        const auto [hi, lo] = hi_lo(k.id, k.rs, k.rt);
        EXPECT_EQ(hi, k.hi);
        EXPECT_EQ(lo, k.lo);
    }
}

TEST(LiveGenerator, LabelsBindForwardAndBackwardAndTheFirstDefinitionStays) {
    Guest guest;
    guest.ctx.gpr[4] = 5;
    guest.ctx.gpr[6] = 3;
    ASSERT_TRUE(run_one(guest, [](LiveGenerator& g) {
        // do { v0 += 3; a0 -= 1; } while (a0 != 0)
        g.label("L_80000000");
        g.binary_op(binary_ops.at(I::Addiu), i_fields(2, 2, 3));
        // 0xFFFF is -1 after sign extension, so r4 counts 5, 4, 3, 2, 1, 0 and the body runs five
        // times, leaving 15 in r2.
        g.binary_op(binary_ops.at(I::Addiu), i_fields(4, 4, 0xFFFF));
        g.branch_condition(conditional_branch_ops.at(I::Bne), {.rs = 4, .rt = 0});
        g.goto_label("L_80000000");
        g.branch_close();
        // The label is not yet defined here, so the jump has to be bound later. If it fell
        // through, r3 would become 1 instead of staying 0.
        g.goto_label("L_80000010");  // forward, over one addiu
        g.binary_op(binary_ops.at(I::Addiu), i_fields(3, 0, 1));
        g.label("L_80000010");
        g.binary_op(binary_ops.at(I::Addiu), i_fields(5, 5, 1));
        g.label("L_80000010");  // a second definition: jumps still go to the first
        g.binary_op(binary_ops.at(I::Addiu), i_fields(7, 7, 1));
        // Loops until r7 reaches the 3 in r6. Jumping to the first definition repeats the r5
        // increment too, so both registers end at 3; jumping to the second would leave r5 at 1.
        g.branch_condition(conditional_branch_ops.at(I::Bne), {.rs = 7, .rt = 6});
        g.goto_label("L_80000010");
        g.branch_close();
    }));
    EXPECT_EQ(guest.ctx.gpr[2], 15u);
    EXPECT_EQ(guest.ctx.gpr[4], 0u);
    EXPECT_EQ(guest.ctx.gpr[3], 0u);
    EXPECT_EQ(guest.ctx.gpr[7], 3u);
    EXPECT_EQ(guest.ctx.gpr[5], 3u);
}

// The calls a translator makes for a branch and its delay slot (v0 += 1) at 0x80000004, target
// 0x80000010; the target adds 100 to v1.
void branch_with_delay_slot(LiveGenerator& g, I branch) {
    const BranchConditionDesc& desc = conditional_branch_ops.at(branch);
    const InstructionFields delay = i_fields(2, 2, 1);
    // The condition is emitted before the delay slot, so an instruction in the slot that changed
    // r4 or r5 could not alter the decision. What follows up to branch_close runs only when the
    // branch is taken.
    g.branch_condition(desc, {.rs = 4, .rt = 5});
    g.binary_op(binary_ops.at(I::Addiu), delay);
    g.goto_label("L_80000010");
    g.branch_close();
    // Reached only when the branch is not taken. A likely branch then cancels its delay slot, so
    // the flow jumps over the second copy; an ordinary branch runs that copy.
    if (desc.likely) g.goto_label("skip_0");
    g.binary_op(binary_ops.at(I::Addiu), delay);  // the delay slot in the ordinary flow
    if (desc.likely) g.label("skip_0");
    // Only the path that did not branch passes here, so r3 ends at 110 when the branch is not
    // taken and at 100 when it is.
    g.binary_op(binary_ops.at(I::Addiu), i_fields(3, 3, 10));
    g.label("L_80000010");
    g.binary_op(binary_ops.at(I::Addiu), i_fields(3, 3, 100));
}

TEST(LiveGenerator, BranchesRunTheirDelaySlotsAndLikelyBranchesOnlyWhenTaken) {
    struct Case {
        I branch;
        uint64_t rs, rt;
        bool taken;
    };
    // The rows cover zero as the boundary for the sign tests. 0x8000000000000000 has a zero low
    // word yet counts as negative, and 0x7FFFFFFF does not, so the comparison has to use all 64
    // bits of the register.
    const Case cases[] = {
        {I::Beq, 3, 3, true},   {I::Beq, 3, 4, false},  {I::Beql, 3, 3, true},  {I::Beql, 3, 4, false},
        {I::Bne, 3, 4, true},   {I::Bnel, 3, 3, false}, {I::Bgez, 0, 0, true},  {I::Bgez, ~0ull, 0, false},
        {I::Bgtz, 0, 0, false}, {I::Bgtz, 1, 0, true},  {I::Blez, 0, 0, true},  {I::Blezl, 1, 0, false},
        {I::Bltz, ~0ull, 0, true}, {I::Bltzl, 0x8000000000000000ull, 0, true}, {I::Bltz, 0x7FFFFFFF, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "branch " << int(k.branch) << " rs " << k.rs << " rt " << k.rt);
        Guest guest;
        guest.ctx.gpr[4] = k.rs;
        guest.ctx.gpr[5] = k.rt;
        ASSERT_TRUE(run_one(guest, [&](LiveGenerator& g) { branch_with_delay_slot(g, k.branch); }));
        const bool likely = conditional_branch_ops.at(k.branch).likely;
        // A taken branch runs the copy inside the region and an untaken ordinary one the copy
        // after it, so r2 is 1 in both cases. A count of 2 would mean that both copies ran.
        EXPECT_EQ(guest.ctx.gpr[2], k.taken || !likely ? 1u : 0u);  // the delay slot ran once, or not at all
        EXPECT_EQ(guest.ctx.gpr[3], k.taken ? 100u : 110u);
    }
}

JumpTableInfo jump_table(uint32_t vram, uint16_t section, std::vector<uint32_t> entries) {
    JumpTableInfo table;
    table.vram = vram;
    // Places the jump 0x100 bytes before the table, so the two addresses in a switch error report
    // differ and a swap would be noticed.
    table.jr_vram = vram - 0x100;
    table.section_index = section;
    table.entries = std::move(entries);
    return table;
}

// A switch through a table of three cases, each setting v0 to 10 + its number.
void emit_switch(LiveGenerator& g, const TranslationContext& context, const JumpTableInfo& table) {
    // Register 4 holds the address of the selected table entry, not the case number. The calls
    // keep a fixed order: start, one case per entry, the error for an address that matches none,
    // then close. The case bodies follow, outside the switch.
    g.switch_start(context, table, 4);
    for (uint32_t i = 0; i < table.entries.size(); ++i) g.switch_case(i, fmt::format("L_{:08X}", table.entries[i]));
    g.switch_error(table.jr_vram, table.vram);
    g.switch_close();
    for (uint32_t i = 0; i < table.entries.size(); ++i) {
        g.label(fmt::format("L_{:08X}", table.entries[i]));
        g.binary_op(binary_ops.at(I::Addiu), i_fields(2, 0, uint16_t(10 + i)));
        // Each body returns at once; otherwise case 0 would run on into case 1 and r2 would hold
        // the number of the last case.
        g.function_return(context, 0);
    }
}

TEST(LiveGenerator, JumpTablesDispatchAndReportEntriesOutsideTheTable) {
    TranslationContext context;
    context.sections.resize(2);
    context.sections[0].vram = 0x80000000;
    context.sections[1].vram = 0x80100000;
    // Only section 1 is relocatable, so the first function compares against the table's fixed
    // address and the second against an address moved with the section.
    context.sections[1].relocatable = true;
    static int32_t local[2] = {0, 0};
    const JumpTableInfo fixed = jump_table(0x80002000, 0, {0x80000040, 0x80000050, 0x80000060});
    const JumpTableInfo moved = jump_table(0x80100400, 1, {0x80100040, 0x80100050, 0x80100060});
    LiveGeneratorInputs inputs = recording_inputs();
    // The generator gets a pointer to this array, which must outlive the generated code, since the
    // code depends on the entries when it runs.
    inputs.local_section_addresses = local;
    LiveGenerator g(2, inputs);
    g.function_start("first", 0);
    emit_switch(g, context, fixed);
    g.function_end();
    g.function_start("second", 1);
    emit_switch(g, context, moved);
    g.function_end();
    LiveGeneratorOutput out = g.finish();
    ASSERT_TRUE(out.good);
    // Set after finish, so the load address has to be read at run time rather than built into the
    // code. The table at 0x80100400 lies 0x400 into its section and is now expected at 0x80300400.
    local[1] = int32_t(0x80300000);  // where section 1 was loaded
    struct Case {
        size_t function;
        uint32_t entry_address;
        int expected;  // -1: the switch error
    };
    // Three entries of 4 bytes take up 0x80002000 to 0x8000200B, so 0x8000200C is just past the
    // end, 0x80001FFC just before the start, and 0x80002002 inside but between entries. In the
    // second function the unmoved address 0x80100400 must be refused once the section has moved.
    const Case cases[] = {{0, 0x80002000, 10}, {0, 0x80002008, 12}, {0, 0x8000200C, -1}, {0, 0x80001FFC, -1},
                          {0, 0x80002002, -1}, {1, 0x80300400, 10}, {1, 0x80300404, 11}, {1, 0x8030040C, -1},
                          {1, 0x80100400, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << std::hex << k.entry_address);
        // The log is shared by all runs, so it is emptied first; the count of one below then
        // belongs to this case alone.
        runtime_log().clear();
        Guest guest;
        guest.ctx.gpr[4] = sx(k.entry_address);
        // No case sets 0xEE, so finding it afterwards shows that the error path ran no case body.
        guest.ctx.gpr[2] = 0xEE;
        out.functions[k.function](guest.base(), &guest.ctx);
        if (k.expected < 0) {
            const JumpTableInfo& table = k.function == 0 ? fixed : moved;
            ASSERT_EQ(runtime_log().size(), 1u);
            EXPECT_EQ(runtime_log()[0], fmt::format("switch_error {} {:08X} {:08X}", k.function == 0 ? "first" : "second",
                                                    table.jr_vram, table.vram));
            EXPECT_EQ(guest.ctx.gpr[2], 0xEEu);
        } else {
            EXPECT_TRUE(runtime_log().empty());
            EXPECT_EQ(guest.ctx.gpr[2], uint64_t(k.expected));
        }
    }
}

// The result depends on both arguments: with a0 = 0x10000 and a memory pointer that is not null it
// is 0x20001, so a lost or swapped argument would show.
void native_sets_v1(uint8_t* rdram, CpuContext* ctx) { ctx->gpr[3] = ctx->gpr[4] * 2 + (rdram != nullptr); }
void native_sets_a1(uint8_t*, CpuContext* ctx) { ctx->gpr[5] = 55; }

TEST(LiveGenerator, CallsReachTheirTargetsAndKeepHiLoAndTheConditionFlag) {
    LiveGeneratorInputs inputs = recording_inputs();
    // Both hooks belong to function 1, the callee. The log must therefore show 7 on its entry and
    // 8 on its return, and no hook for the caller.
    inputs.entry_func_hooks = {{1, 7}};
    inputs.return_func_hooks = {{1, 8}};
    LiveGenerator g(2, inputs);
    const TranslationContext& context = empty_context();
    g.function_start("caller", 0);
    // With a0 = 0x10000 the product is 0x100000000, so HI is 1 and LO is 0. They are read back
    // only after all the calls, which checks that the calls keep them.
    g.muldiv(I::Multu, 4, 4);                      // HI:LO = a0 * a0
    g.binary_op(binary_ops.at(I::CEqS), {});       // condition := f0 == f0
    g.call_function(context, 1);
    g.call_by_lookup(0x80001234);
    // Register 9 holds a sign-extended address, 0xFFFFFFFF80005678. The lookup is expected to get
    // its low word, 80005678.
    g.call_by_register(9);
    g.call_reference_symbol(context, 3, 0, 0x40);
    // Calls with kImportSection are bound through set_import_target by their symbol number, here
    // 2. They do not count as reference symbol calls, which is why that count is 1 after three
    // such calls.
    g.call_reference_symbol(context, kImportSection, 2, 0);
    g.call_reference_symbol(context, kImportSection, 2, 0);
    g.trigger_event(5);
    g.syscall(0x80000444);
    g.do_break(0x80000448);
    g.pause_self();
    emit_row(g, I::Mfhi, r_fields(16, 0, 0));
    emit_row(g, I::Mflo, r_fields(17, 0, 0));
    // The region holds no jump, so it works as a plain if: r18 becomes 1 only if the condition set
    // before the calls is still true.
    g.branch_condition(conditional_branch_ops.at(I::Bc1t), {});
    g.binary_op(binary_ops.at(I::Addiu), i_fields(18, 0, 1));
    g.branch_close();
    g.function_return(context, 0);
    g.function_end();
    g.function_start("callee", 1);
    g.binary_op(binary_ops.at(I::Addiu), i_fields(6, 4, 1));
    // Register 0 is the source, so the callee's HI becomes 0. If caller and callee shared HI, r16
    // would end as 0 instead of 1.
    emit_row(g, I::Mthi, r_fields(0, 0, 0));  // the callee's own HI
    g.function_return(context, 1);
    g.function_end();
    LiveGeneratorOutput out = g.finish();
    ASSERT_TRUE(out.good);
    ASSERT_EQ(out.num_reference_symbol_calls(), 1u);
    EXPECT_EQ(out.get_reference_symbol(0), (std::pair<uint16_t, uint32_t>{3, 0x40}));
    // The targets of reference symbols and imports are filled in after finish and must be set
    // before the first call of the code that uses them.
    out.set_reference_symbol_target(0, reinterpret_cast<const void*>(&native_sets_v1));
    out.set_import_target(2, reinterpret_cast<const void*>(&native_sets_a1));
    // Setting an import that the batch does not call must leave the others unchanged: r5 still
    // gets 55 from import 2.
    out.set_import_target(9, reinterpret_cast<const void*>(&native_sets_v1));  // no call uses it
    runtime_log().clear();
    Guest guest;
    guest.ctx.gpr[4] = 0x10000;
    guest.ctx.gpr[9] = 0xFFFFFFFF80005678ull;
    out.functions[0](guest.base(), &guest.ctx);
    const std::vector<std::string> expected = {
        "hook 7 a0=65536", "hook 8 a0=65536", "get_function 80001234", "get_function 80005678", "event 105 a0=65536",
        "syscall 80000444 a0=65536", "break 80000448", "pause_self"};
    // The whole log is compared in order, so an extra, missing or reordered runtime call fails the
    // test.
    EXPECT_EQ(runtime_log(), expected);
    EXPECT_EQ(guest.ctx.gpr[6], 0x10001u);  // the callee ran
    EXPECT_EQ(guest.ctx.gpr[2], 0x10ADEDu);  // the looked-up function ran
    EXPECT_EQ(guest.ctx.gpr[3], 0x20001u);  // the reference call reached its new target
    EXPECT_EQ(guest.ctx.gpr[5], 55u);       // both import calls
    EXPECT_EQ(guest.ctx.gpr[16], 1u);        // HI and LO of 0x10000 squared survived every call
    EXPECT_EQ(guest.ctx.gpr[17], 0u);
    EXPECT_EQ(guest.ctx.gpr[18], 1u);
}

TEST(LiveGenerator, StatusAndFpuControlMoves) {
    Guest guest;
    // Bit 31 is set on purpose: the status is kept as a 32-bit value, but reading it into r5 must
    // sign-extend it. The FR bit must also switch fr_mode to 1.
    guest.ctx.gpr[4] = vesk::status_fr_bit | 0x80000001u;
    ASSERT_TRUE(run_one(guest, [](LiveGenerator& g) {
        g.cop0_status_write(4);
        g.cop0_status_read(5);
        // Register 0 must stay zero, even as the target of a status read with a nonzero value.
        g.cop0_status_read(0);
        // Mode 0 is round to nearest, so this write leaves the rounding mode as other tests expect
        // it, and the read into r6 must give 0.
        g.cop1_cs_write(0);  // register 0: to nearest
        g.cop1_cs_read(6);
    }));
    EXPECT_EQ(guest.ctx.status, vesk::status_fr_bit | 0x80000001u);
    EXPECT_EQ(guest.ctx.fr_mode, 1);
    EXPECT_EQ(guest.ctx.gpr[5], sx(vesk::status_fr_bit | 0x80000001u));
    EXPECT_EQ(guest.ctx.gpr[0], 0u);
    EXPECT_EQ(guest.ctx.gpr[6], 0u);
}

TEST(LiveGenerator, UnsupportedCombinationsFailTheBatch) {
    using O = OperandKind;
    using U = UnaryOpKind;
    using B = BinaryOpKind;
    const InstructionFields plain = r_fields(2, 4, 5);
    InstructionFields hi16 = plain, lo16 = plain;
    // In MIPS ELF relocation numbers, 5 is HI16 and 6 is LO16. Each is tried on instructions that
    // cannot take it, such as a HI16 on an addiu or a LO16 on a lui.
    hi16.reloc_type = 5;
    lo16.reloc_type = 6;
    // The rows that need a changed descriptor edit their own copy of this one, so a change made
    // for one case does not reach the next.
    const BranchConditionDesc beq = conditional_branch_ops.at(I::Beq);
    struct Case {
        const char* what;
        Body body;
    };
    // Each row has one unsupported feature, or one misuse of regions or labels, in a function that
    // is otherwise complete. The failure can then be put down to that row.
    const Case cases[] = {
        {"call by name", [](LiveGenerator& g) { g.call_by_name("static_0_80001000"); }},
        {"nested branch regions", [&](LiveGenerator& g) { g.branch_condition(beq, plain); g.branch_condition(beq, plain); g.branch_close(); }},
        {"branch close without a region", [](LiveGenerator& g) { g.branch_close(); }},
        {"branch modifier 1", [&](LiveGenerator& g) { BranchConditionDesc d = beq; d.modifiers[1] = U::ToSigned64; g.branch_condition(d, plain); g.branch_close(); }},
        {"branch modifier 0", [&](LiveGenerator& g) { BranchConditionDesc d = beq; d.modifiers[0] = U::ToUnsigned64; g.branch_condition(d, plain); g.branch_close(); }},
        {"branch on a low word", [&](LiveGenerator& g) { BranchConditionDesc d = beq; d.inputs[0] = O::FsLowWord; g.branch_condition(d, plain); g.branch_close(); }},
        {"branch comparison", [&](LiveGenerator& g) { BranchConditionDesc d = beq; d.comparison = B::AddWord; g.branch_condition(d, plain); g.branch_close(); }},
        {"relocated branch", [&](LiveGenerator& g) { g.branch_condition(beq, lo16); g.branch_close(); }},
        {"undefined label", [](LiveGenerator& g) { g.goto_label("L_80001000"); }},
        {"binary low-word input", [](LiveGenerator& g) { g.binary_op({B::AddWord, O::Rd, {U::Identity, U::Identity}, {O::FsLowWord, O::Rt}}, r_fields(2, 4, 5)); }},
        {"binary low-word output", [](LiveGenerator& g) { g.binary_op({B::AddWord, O::FdLowWord, {U::Identity, U::Identity}, {O::Rs, O::Rt}}, r_fields(2, 4, 5)); }},
        {"binary reserved operand", [](LiveGenerator& g) { g.binary_op({B::AddF32, O::FdReserved, {U::Identity, U::Identity}, {O::FsF32, O::FtF32}}, {}); }},
        {"binary reserved kind", [](LiveGenerator& g) { g.binary_op({B::Reserved45, O::Rd, {U::Identity, U::Identity}, {O::Rs, O::Rt}}, r_fields(2, 4, 5)); }},
        {"binary modifier", [](LiveGenerator& g) { g.binary_op({B::AddWord, O::Rd, {U::SignExtendWord, U::Identity}, {O::Rs, O::Rt}}, r_fields(2, 4, 5)); }},
        {"binary HI16", [&](LiveGenerator& g) { g.binary_op(binary_ops.at(I::Addiu), hi16); }},
        {"binary LO16 on a logic row", [&](LiveGenerator& g) { g.binary_op(binary_ops.at(I::Ori), lo16); }},
        {"binary LO16 on a register input", [&](LiveGenerator& g) { g.binary_op(binary_ops.at(I::Addu), lo16); }},
        {"unary two low words", [](LiveGenerator& g) { g.unary_op({U::Identity, O::FdLowWord, O::FsLowWord}, {}); }},
        {"unary modifier kind", [](LiveGenerator& g) { g.unary_op({U::ToUnsigned32, O::Rd, O::Rs}, r_fields(2, 4, 5)); }},
        {"unary mask kind", [](LiveGenerator& g) { g.unary_op({U::MaskShift5, O::Rd, O::Rs}, r_fields(2, 4, 5)); }},
        {"lui from a register", [](LiveGenerator& g) { g.unary_op({U::LoadUpperImmediate, O::Rd, O::Rs}, r_fields(2, 4, 5)); }},
        {"relocated unary", [&](LiveGenerator& g) { g.unary_op(unary_ops.at(I::Mthi), hi16); }},
        {"lui with LO16", [&](LiveGenerator& g) { g.unary_op(unary_ops.at(I::Lui), lo16); }},
        {"store with HI16", [&](LiveGenerator& g) { g.store_op(store_ops.at(I::Sw), hi16); }},
        {"store from a reserved operand", [](LiveGenerator& g) { g.store_op({StoreOpKind::StoreWord, O::FtReserved}, {}); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Guest guest;
        LiveGenerator g(1, recording_inputs());
        g.function_start("f", 0);
        k.body(g);
        // The function is still finished after the bad call: a generator in error must accept
        // further calls, so a translator need not check after every instruction.
        g.function_return(empty_context(), 0);
        g.function_end();
        // Checked after function_end because some errors show only there. An undefined label, for
        // instance, could still have been defined until the function ended.
        EXPECT_TRUE(g.is_errored());
        LiveGeneratorOutput out = g.finish();
        // A failed batch gives nothing to run: no code and an empty function list, not the
        // functions that did succeed.
        EXPECT_FALSE(out.good);
        EXPECT_EQ(out.code, nullptr);
        EXPECT_TRUE(out.functions.empty());
    }
}

TEST(LiveGenerator, CallsToFunctionsNeverStartedAndMissingCaseLabelsFailTheBatch) {
    {
        // The batch has room for two functions, but only function 0 is started.
        LiveGenerator g(2, recording_inputs());
        g.function_start("f", 0);
        g.call_function(empty_context(), 1);
        g.function_return(empty_context(), 0);
        g.function_end();
        // A call to a function not yet started is legal, since that function may follow later in
        // the batch. The error can therefore be known only at finish.
        EXPECT_FALSE(g.is_errored());
        EXPECT_FALSE(g.finish().good);
    }
    {
        TranslationContext context;
        // The table names section 0, so the context needs that section to exist.
        context.sections.resize(1);
        LiveGenerator g(1, recording_inputs());
        g.function_start("f", 0);
        // Names 0x80000040 as the one case, but no label for it follows. Labels are settled within
        // their function, so this failure already shows at function_end, unlike the missing
        // function above.
        g.switch_start(context, jump_table(0x80002000, 0, {0x80000040}), 4);
        g.function_return(context, 0);
        g.function_end();  // L_80000040 never defined
        EXPECT_TRUE(g.is_errored());
        EXPECT_FALSE(g.finish().good);
    }
}

} // namespace
} // namespace N64Vesk::test
