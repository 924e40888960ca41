/*
 * Calls from the translator are turned into lines of text, the call's name followed by its
 * arguments, and appended to one vector, so a test can compare a whole translation with a list of
 * strings. Binary and unary operations also leave copies of their instruction fields beside the
 * text, for checks that need more than the line shows. Nothing is cleared between functions, so a
 * recorder used for several holds their calls one after another.
 */
#pragma once
// A generator that writes down every call it receives, one line each, for tests of the
// translator's call sequences. Comments are kept apart so that sequences read without them.
#include "N64Vesk/function_analysis.h"
#include "N64Vesk/generator.h"

#include <fmt/format.h>
#include <string>
#include <vector>

namespace N64Vesk::test {

class RecordingGenerator final : public Generator {
public:
    // Registers and indices are in decimal, vram addresses in eight upper-case hex digits:
    // call_by_lookup(0x80010000) gives "call_by_lookup 80010000".
    std::vector<std::string> calls;
    std::vector<std::string> comments;
    // Unary operations add nothing here, so its indices match those of row_fields only until the
    // first unary one: after a unary and then a binary operation, the binary one is binary_rows[0]
    // but row_fields[1].
    std::vector<BinaryOpDesc> binary_rows;
    std::vector<InstructionFields> row_fields;  // of every binary and unary row, in order

    void binary_op(const BinaryOpDesc& op, const InstructionFields& f) override {
        binary_rows.push_back(op);
        row_fields.push_back(f);
        // The line names neither the operation nor its destination, so two operations on the same
        // sources read alike; binary_rows and row_fields tell them apart.
        add(fmt::format("binary_op rs={} rt={}", f.rs, f.rt));
    }
    void unary_op(const UnaryOpDesc&, const InstructionFields& f) override {
        row_fields.push_back(f);
        add(fmt::format("unary_op fd={} fs={}", f.fd, f.fs));
    }
    void store_op(const StoreOpDesc&, const InstructionFields& f) override {
        add(fmt::format("store_op rs={} rt={}", f.rs, f.rt));
    }
    void function_start(const std::string& name, size_t index) override {
        add(fmt::format("function_start {} {}", name, index));
    }
    void function_end() override { add("function_end"); }
    void call_by_lookup(uint32_t vram) override { add(fmt::format("call_by_lookup {:08X}", vram)); }
    void call_by_register(uint32_t reg) override { add(fmt::format("call_by_register {}", reg)); }
    void call_reference_symbol(const TranslationContext&, uint16_t section, size_t symbol, uint32_t offset) override {
        // The offset is in hex without padding: section 1, symbol 2, offset 0x10 gives
        // "call_reference_symbol 0001 2 10".
        add(fmt::format("call_reference_symbol {:04X} {} {:X}", section, symbol, offset));
    }
    void call_function(const TranslationContext&, size_t index) override { add(fmt::format("call_function {}", index)); }
    void call_by_name(const std::string& name) override { add("call_by_name " + name); }
    void before_call(const TranslationContext&) override { add("before_call"); }
    void goto_label(const std::string& name) override { add("goto_label " + name); }
    void label(const std::string& name) override { add("label " + name); }
    void jtbl_addend_declaration(const JumpTableInfo& table, uint32_t reg) override {
        add(fmt::format("jtbl_addend_declaration {:08X} {}", table.vram, reg));
    }
    void branch_condition(const BranchConditionDesc&, const InstructionFields& f) override {
        add(fmt::format("branch_condition rs={} rt={}", f.rs, f.rt));
    }
    void branch_close() override { add("branch_close"); }
    void switch_start(const TranslationContext&, const JumpTableInfo& table, uint32_t reg) override {
        add(fmt::format("switch_start {:08X} {}", table.vram, reg));
    }
    void switch_case(uint32_t index, const std::string& target) override {
        add(fmt::format("switch_case {} {}", index, target));
    }
    void switch_error(uint32_t vram, uint32_t table) override { add(fmt::format("switch_error {:08X} {:08X}", vram, table)); }
    void switch_close() override { add("switch_close"); }
    void function_return(const TranslationContext&, size_t index) override { add(fmt::format("function_return {}", index)); }
    void check_fr(uint32_t fpr) override { add(fmt::format("check_fr {}", fpr)); }
    // The bool is written as a word, as in "check_nan 4 true".
    void check_nan(uint32_t fpr, bool is_double) override { add(fmt::format("check_nan {} {}", fpr, is_double)); }
    void cop0_status_read(uint32_t reg) override { add(fmt::format("cop0_status_read {}", reg)); }
    void cop0_status_write(uint32_t reg) override { add(fmt::format("cop0_status_write {}", reg)); }
    void cop1_cs_read(uint32_t reg) override { add(fmt::format("cop1_cs_read {}", reg)); }
    void cop1_cs_write(uint32_t reg) override { add(fmt::format("cop1_cs_write {}", reg)); }
    // The mnemonic is recorded rather than the id's number, so expected lines do not depend on the
    // order of the enum.
    void muldiv(InstrId id, uint32_t a, uint32_t b) override { add(fmt::format("muldiv {} {} {}", mnemonic(id), a, b)); }
    void syscall(uint32_t vram) override { add(fmt::format("syscall {:08X}", vram)); }
    void do_break(uint32_t vram) override { add(fmt::format("do_break {:08X}", vram)); }
    void pause_self() override { add("pause_self"); }
    void trigger_event(uint32_t index) override { add(fmt::format("trigger_event {}", index)); }
    void comment(const std::string& text) override { comments.push_back(text); }
    bool takes_comments() const override { return comments_taken; }
    // A test sets this to false to have the generator report that it wants no comments. comment()
    // does not look at it and stores whatever still arrives.
    bool comments_taken = true;

private:
    void add(std::string call) { calls.push_back(std::move(call)); }
};

} // namespace N64Vesk::test
