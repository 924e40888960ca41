#pragma once
// What the UI exports to mod code share: their arguments, results, handle rules and fatal exit.
#include "veskui/element.h"
#include "veskui/style.h"
#include "veskui/ui_context.h"

#include "vesk/cpu_context.h"

#include <cstdint>
#include <string>
#include <utility>

namespace veskui::api {

// Handles with fixed meanings: no element, and the root element of a context.
inline constexpr uint32_t no_element = 0xFFFFFFFF;
inline constexpr uint32_t root_handle = 0xFFFFFFFE;

// The low 32 bits of a0 + n (n below 4); the same bits as a float, never converted.
uint32_t arg(const CpuContext* ctx, unsigned n);
float arg_float(const CpuContext* ctx, unsigned n);
// v0 = value sign-extended.
void set_result(CpuContext* ctx, uint32_t value);
std::string guest_string(const uint8_t* rdram, uint32_t address);

// The box with text, then the fatal exit naming the export and its source file.
[[noreturn]] void fatal(const char* source_file, const char* function, const char* text);

// -2: the open context's root; any other handle: that resource of the open context.
Style* resolve_target(uint32_t handle);
// -1: none; -2: the root of `context`; any other handle: that element of the open context.
Element* resolve_parent(uint32_t context, uint32_t handle);

// A widget made for a mod by a creation export, marked as the mod's own.
template <typename T, typename... Args>
T* create_mod_element(ContextId context, Args&&... args) {
    T* made = create_element<T>(context, std::forward<Args>(args)...);
    made->mark_made_by_mod();
    return made;
}

} // namespace veskui::api
