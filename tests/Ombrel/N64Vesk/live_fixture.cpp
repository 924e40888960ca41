/*
 * Builds small functions with the live generator, runs them on a guest and records what the
 * generated code asks of its runtime. run_one wraps a test's body, usually a few emit_row calls,
 * in a complete function and calls the result. The callbacks from recording_inputs append text
 * lines to one process-wide log, which nothing here clears, so a test that compares the whole log
 * must empty it first.
 */
#include "live_fixture.h"

#include <fmt/format.h>

namespace N64Vesk::test {

std::vector<std::string>& runtime_log() {
    static std::vector<std::string> log;
    return log;
}

namespace {

void log_line(std::string line) { runtime_log().push_back(std::move(line)); }

NativeFunction* lookup(uint32_t vram) {
    log_line(fmt::format("get_function {:08X}", vram));
    // The marker in register 2 shows that the function returned by the lookup was really called.
    return [](uint8_t*, CpuContext* ctx) { ctx->gpr[2] = 0x10ADED; };
}

} // namespace

LiveGeneratorInputs recording_inputs() {
    LiveGeneratorInputs inputs;
    inputs.base_event_index = 100;
    inputs.cop0_status_write = ::cop0_status_write;
    inputs.cop0_status_read = ::cop0_status_read;
    inputs.switch_error = [](const char* name, uint32_t vram, uint32_t table) {
        log_line(fmt::format("switch_error {} {:08X} {:08X}", name, vram, table));
    };
    inputs.do_break = [](uint32_t vram) { log_line(fmt::format("break {:08X}", vram)); };
    inputs.get_function = lookup;
    inputs.syscall_handler = [](uint8_t*, CpuContext* ctx, uint32_t vram) {
        log_line(fmt::format("syscall {:08X} a0={}", vram, ctx->gpr[4]));
    };
    inputs.pause_self = [](uint8_t*) { log_line("pause_self"); };
    inputs.trigger_event = [](uint8_t*, CpuContext* ctx, uint32_t index) {
        log_line(fmt::format("event {} a0={}", index, ctx->gpr[4]));
    };
    inputs.run_hook = [](uint8_t*, CpuContext* ctx, size_t slot) { log_line(fmt::format("hook {} a0={}", slot, ctx->gpr[4])); };
    return inputs;
}

bool run_one(Guest& guest, const Body& body, const LiveGeneratorInputs& inputs) {
    LiveGenerator g(1, inputs);
    g.function_start("f", 0);
    body(g);
    g.function_return(empty_context(), 0);
    g.function_end();
    LiveGeneratorOutput out = g.finish();
    // A failed batch is reported without being run, so the guest stays as the caller set it up.
    if (!out.good) return false;
    out.functions[0](guest.base(), &guest.ctx);
    return true;
}

const TranslationContext& empty_context() {
    static const TranslationContext context;
    return context;
}

InstructionFields r_fields(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t sa) {
    return {.rd = rd, .rs = rs, .rt = rt, .sa = sa};
}
InstructionFields i_fields(uint32_t rt, uint32_t rs, uint16_t imm) { return {.rs = rs, .rt = rt, .imm16 = imm}; }
InstructionFields f_fields(uint32_t fd, uint32_t fs, uint32_t ft) { return {.fd = fd, .fs = fs, .ft = ft}; }

// Searches the binary, unary and store tables in that order; loads such as Lw are binary rows. An
// instruction found in none fails the test but emits nothing, and the body carries on.
void emit_row(LiveGenerator& g, InstrId id, const InstructionFields& fields) {
    if (auto b = binary_ops.find(id); b != binary_ops.end()) return g.binary_op(b->second, fields);
    if (auto u = unary_ops.find(id); u != unary_ops.end()) return g.unary_op(u->second, fields);
    if (auto s = store_ops.find(id); s != store_ops.end()) return g.store_op(s->second, fields);
    ADD_FAILURE() << "no row for instruction " << int(id);
}

} // namespace N64Vesk::test
