#pragma once
// Runs code of the live generator natively: one batch, a context and 64 KiB of guest memory at
// 0x80000000, and a runtime whose callbacks record what they receive.
#include "N64Vesk/live_generator.h"
#include "N64Vesk/operations.h"
#include "N64Vesk/translation_context.h"
#include "vesk/cpu_context.h"
#include "vesk/guest_memory.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace N64Vesk::test {

constexpr uint32_t kGuestBase = 0x80000000u;
constexpr size_t kGuestSize = 0x10000;

// What the recording callbacks saw, in order.
std::vector<std::string>& runtime_log();
LiveGeneratorInputs recording_inputs();

struct Guest {
    Guest() : rdram(kGuestSize) { vesk::reset_context(ctx); }
    uint8_t* base() { return rdram.data(); }
    std::vector<uint8_t> rdram;
    CpuContext ctx;
};

using Body = std::function<void(LiveGenerator&)>;

// Emits body as function 0 ("f") followed by a return, runs it on the guest and returns whether
// the batch was good.
bool run_one(Guest& guest, const Body& body, const LiveGeneratorInputs& inputs = recording_inputs());

// An empty context for the operations that take one.
const TranslationContext& empty_context();

InstructionFields r_fields(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t sa = 0);
InstructionFields i_fields(uint32_t rt, uint32_t rs, uint16_t imm);
InstructionFields f_fields(uint32_t fd, uint32_t fs, uint32_t ft);

// Emits the table row of an instruction (binary, unary or store) with its fields.
void emit_row(LiveGenerator& g, InstrId id, const InstructionFields& fields);

} // namespace N64Vesk::test
