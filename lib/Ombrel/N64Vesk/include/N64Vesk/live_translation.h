#pragma once
// Run-time translation of a batch of MIPS functions, and the small native trampolines through
// which translated code reaches runtime functions that take one extra fixed argument.
#include "N64Vesk/live_generator.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

struct CpuContext;

namespace N64Vesk {

struct TranslationContext;

// Translates one function of the context into the batch; text takes the function's disassembly
// (a stream without a buffer, std::ostream(nullptr), spares making it). Functions go in index
// order, and the batch stops at the first that fails.
bool translate_function_live(LiveGenerator& generator, const TranslationContext& context, size_t function_index,
                             std::ostream& text, std::span<std::vector<uint32_t>> static_functions,
                             bool tag_reference_relocations);

using TrampolineTarget = void(uint8_t* rdram, CpuContext* ctx, uint64_t value);

struct Trampoline {
    void* code = nullptr;  // released by free_trampoline
    NativeFunction* func = nullptr;
};

// A native function of (RDRAM base, context) that calls target with value as third argument;
// target returns straight to the trampoline's caller. Both members are null when no code could
// be generated.
Trampoline create_trampoline(TrampolineTarget* target, uint64_t value);
void free_trampoline(Trampoline& trampoline);

} // namespace N64Vesk
