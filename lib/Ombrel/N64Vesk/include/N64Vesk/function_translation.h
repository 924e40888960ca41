#pragma once
// Translates one function of a translation context into calls on a code generator.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

namespace N64Vesk {

class Generator;
struct TranslationContext;

// True when the whole function was translated. text receives an indented skeleton of the
// function that nothing reads back. static_functions holds one address list per section
// (possibly none); calls of static functions append to it. On failure the generator has seen
// function_start and part of the body but no function_end.
bool translate_function(Generator& generator, const TranslationContext& context, size_t function_index,
                        std::ostream& text, std::span<std::vector<uint32_t>> static_functions,
                        bool tag_reference_relocations);
bool translate_function_impl(Generator& generator, const TranslationContext& context, size_t function_index,
                             std::ostream& text, std::span<std::vector<uint32_t>> static_functions,
                             bool tag_reference_relocations);

} // namespace N64Vesk
