#include "N64Vesk/live_translation.h"

#include "N64Vesk/emitter_kit.h"
#include "N64Vesk/function_translation.h"
#include "N64Vesk/translation_context.h"
#include "function_recording.h"
#include "register_plan.h"

namespace N64Vesk {

bool translate_function_live(LiveGenerator& generator, const TranslationContext& context, size_t function_index,
                             std::ostream& text, std::span<std::vector<uint32_t>> static_functions,
                             bool tag_reference_relocations) {
    // Recorded first: what each write-back and reload needs depends on the code after it.
    FunctionRecording recording;
    const bool translated =
        translate_function(recording, context, function_index, text, static_functions, tag_reference_relocations);
    generator.keep_in_registers(plan_kept_registers(context.functions.at(function_index)));
    recording.replay(generator, translated);
    return translated;
}

Trampoline create_trampoline(TrampolineTarget* target, uint64_t value) {
    using namespace kit;
    Compiler compiler;
    const Label entry = compiler.label();
    compiler.enter(false, 3, 0, 0);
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
    trampoline = {};
}

} // namespace N64Vesk
