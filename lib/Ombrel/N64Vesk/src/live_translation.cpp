/*
 * Turns one guest function into host code in two passes: its translation is first recorded, then
 * replayed into the generator along with the register plan made for it. The generator's call
 * summaries hand out the recordings and answer what callees do with kept registers, so both passes
 * lean on that shared state. Apart from this, a pair of functions builds and frees a small piece
 * of host code that calls a target with one fixed value.
 */
#include "N64Vesk/live_translation.h"

#include "N64Vesk/emitter_kit.h"
#include "N64Vesk/function_translation.h"
#include "N64Vesk/translation_context.h"
#include "call_summaries.h"
#include "live_generator_internal.h"
#include "register_plan.h"

namespace N64Vesk {

bool translate_function_live(LiveGenerator& generator, const TranslationContext& context, size_t function_index,
                             std::ostream& text, std::span<std::vector<uint32_t>> static_functions,
                             bool tag_reference_relocations) {
    // Recorded first: what each write-back and reload needs depends on the code after it, and
    // on what the functions it calls do (those are recorded ahead of their turn).
    const CallSummaries::Record record = [&](size_t index) {
        RecordedFunction recorded;
        recorded.translated =
            translate_function(recorded.recording, context, index, text, static_functions, tag_reference_relocations);
        recorded.plan = plan_kept_registers(context.functions.at(index));
        recorded.hooked = generator.hooked(index);
        return recorded;
    };
    CallSummaries& summaries = generator.call_summaries();
    RecordedFunction own = summaries.take(function_index, record);
    summaries.summarise(function_index, record);  // whether its body may call the host
    const std::vector<uint32_t> kept = live::kept_registers(own.plan);
    // One bit per guest register, so register 4 sets 0x10.
    RegisterSet handed;
    for (uint32_t n : summaries.body_registers(function_index)) handed.gprs |= uint64_t{1} << n;
    // The plan is moved away here, so kept has to be computed from it beforehand; replay then
    // emits the function with this plan in place.
    generator.keep_in_registers(std::move(own.plan));
    own.recording.replay(generator, own.translated,
                         [&](size_t callee) { return summaries.keeping(callee, kept, record); }, handed,
                         summaries.given_as_they_are(function_index));
    return own.translated;
}

Trampoline create_trampoline(TrampolineTarget* target, uint64_t value) {
    using namespace kit;
    Compiler compiler;
    const Label entry = compiler.label();
    compiler.enter(false, 3, 0, 0);
    // The value becomes the third argument of the call below; the first two are left as they came
    // in.
    compiler.mov(Move::W64, reg(Reg::R2), imm(static_cast<int64_t>(value)));
    compiler.icall({.args = {Arg::Pointer, Arg::Pointer, Arg::Word}},
                   imm(static_cast<int64_t>(reinterpret_cast<uintptr_t>(target))), true);
    const GeneratedCode code = compiler.generate();
    if (code.code == nullptr)
        return {};
    return {code.code, reinterpret_cast<NativeFunction*>(compiler.label_address(entry))};
}

void free_trampoline(Trampoline& trampoline) {
    kit::free_code(trampoline.code);
    // Clears the entry pointer along with the code, so neither outlives the freed memory.
    trampoline = {};
}

} // namespace N64Vesk
