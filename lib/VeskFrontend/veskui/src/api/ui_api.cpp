// The UI functions exported to mod code: thin adapters that read the guest's arguments, resolve
// the handles in the calling thread's open context and call the UI core or a widget.
#include "ui_api.h"

#include "veskui/button.h"
#include "veskui/document.h"
#include "veskui/element.h"
#include "veskui/label.h"
#include "veskui/message_box.h"
#include "veskui/radio.h"
#include "veskui/slider.h"
#include "veskui/style.h"
#include "veskui/text_input.h"
#include "veskui/ui_contexts.h"
#include "veskui/ui_exports.h"

#include "vesk/calling_convention.h"
#include "vesk/guest_memory.h"
#include "vesk/heap.h"
#include "vesk/overlays.h"
#include "zentil/error_handling.h"

#include <RmlUi/Core/Element.h>

#include <bit>
#include <cstdio>

namespace veskui::api {

using vesk::r_a0;
using vesk::r_v0;

// Adapts guest calls to the UI core: each exported function reads the guest's registers, turns
// handles into Style or Element pointers and passes the work on. Creating functions take a context
// in a0 and a parent in a1, which goes through resolve_parent; setters and getters take their
// resource in a0, looked up through resolve_target in the calling thread's open context. A mod
// therefore opens a context before it names resources in it. A handle that can't be used ends the
// process with a message instead of giving the guest an error code. The property setters are
// templates over a Style member function, instantiated in the exports table that
// register_ui_exports walks.
uint32_t arg(const CpuContext* ctx, unsigned n) { return static_cast<uint32_t>(ctx->gpr[r_a0 + n]); }

// The float's bits travel in an integer register, so they are reinterpreted, not converted:
// 0x3F800000 becomes 1.0, where a numeric cast would give 1065353216.0.
float arg_float(const CpuContext* ctx, unsigned n) { return std::bit_cast<float>(arg(ctx, n)); }

void set_result(CpuContext* ctx, uint32_t value) { vesk::set_return_u32(*ctx, value); }

// Gives a host copy, so the text no longer depends on what the guest later does with its own
// buffer.
std::string guest_string(const uint8_t* rdram, uint32_t address) { return vesk::read_guest_string(rdram, address); }

// The box comes first because quick_exit ends the process. Callers depend on this not returning:
// require_element, for one, uses the pointer straight after its checks. They pass their own
// __func__, since in here it would name this helper.
void fatal(const char* source_file, const char* function, const char* text) {
    message_box(text);
    zentil::error_handling::quick_exit(source_file, __LINE__, function, 1);
}

// Finds the target of a setter. root_handle is one fixed value for every context and stands for
// the root of whichever context the thread has open. Any other handle is looked up as a Style,
// which covers elements too, as Element derives from it. A handle that finds nothing ends in
// context_error, which doesn't return, so callers use a looked-up resource without a null test.
Style* resolve_target(uint32_t handle) {
    if (handle == root_handle) return get_current_context().get_root_element();
    Style* resource = ContextId::get_resource(ResourceId{handle});
    // The root's own id holds no resource of its own; mods name the root by root_handle.
    if (resource == nullptr) context_error(13);
    return resource;
}

// Finds the parent for a new element. Null is a valid answer here: no_element asks for an element
// without a parent. The root is taken from the context named in the call, whereas resolve_target
// takes it from the open one.
Element* resolve_parent(uint32_t context, uint32_t handle) {
    if (handle == no_element) return nullptr;
    if (handle == root_handle) return ContextId{context}.get_root_element();
    // This lookup takes no context and works on the open one, so an ordinary parent handle has to
    // belong to the context the thread has open, whatever id came in a0.
    Element* parent = ContextId::get_resource_element(ResourceId{handle});
    // The element tree refuses a child past its depth; a widget adds a few levels of its own.
    constexpr int max_widget_levels = 8;
    // The room is checked before anything is built, so a widget can't run into the limit halfway
    // through its own parts. With a limit of M, a parent at depth M - 9 is still accepted and one
    // at M - 8 is refused. A parent that is null or has no RmlUi element has no depth to read and
    // skips the check.
    if (parent != nullptr && parent->get_rml_element() != nullptr &&
        parent->get_rml_element()->GetTreeDepth() + max_widget_levels >= Rml::Element::MaxTreeDepth) {
        fatal("lib/VeskFrontend/veskui/src/api/ui_api.cpp", __func__, "Fatal error in mod - elements nested too deeply");
    }
    return parent;
}

} // namespace veskui::api

namespace veskui {

namespace {

using namespace api;

constexpr const char* source_file = "lib/VeskFrontend/veskui/src/api/ui_api.cpp";

// The element a0 names for the exports that need one; -1 or a style ends with the message.
Element* require_element(uint32_t handle, const char* function, const char* message) {
    // Tested before the lookup so that the guest's -1 gets the message of the export it called.
    // Other handles that match nothing still end in context_error inside resolve_target.
    if (handle == no_element) fatal(source_file, function, message);
    Style* resource = resolve_target(handle);
    // This check is what makes the cast below valid: a plain style has a handle as well, but none
    // of the Element members the callers go on to use.
    if (!resource->is_element()) fatal(source_file, function, message);
    return static_cast<Element*>(resource);
}

// ---- contexts

void veskui_create_context(uint8_t*, CpuContext* ctx) { set_result(ctx, create_context().slot_id); }
// The guest thread can block here while another thread has the context open. Exports that look up
// handles work on the context opened this way until veskui_close_context gives it up.
void veskui_open_context(uint8_t*, CpuContext* ctx) { ContextId{arg(ctx, 0)}.open(); }
void veskui_close_context(uint8_t*, CpuContext* ctx) { ContextId{arg(ctx, 0)}.close(); }
// The context argument isn't read, because the answer is the same for every context. Which root is
// meant is settled at each use: the open context's for a setter, the a0 context's when it is given
// as a parent.
void veskui_context_root(uint8_t*, CpuContext* ctx) { set_result(ctx, root_handle); }
void veskui_show_context(uint8_t*, CpuContext* ctx) { show_context(ContextId{arg(ctx, 0)}); }
void veskui_hide_context(uint8_t*, CpuContext* ctx) { hide_context(ContextId{arg(ctx, 0)}); }
// Any nonzero guest word counts as true, here and in the mouse variant below.
void veskui_set_context_captures_input(uint8_t*, CpuContext* ctx) {
    ContextId{arg(ctx, 0)}.set_captures_input(arg(ctx, 1) != 0);
}
void veskui_set_context_captures_mouse(uint8_t*, CpuContext* ctx) {
    ContextId{arg(ctx, 0)}.set_captures_mouse(arg(ctx, 1) != 0);
}

// ---- creation and removal

void veskui_create_style(uint8_t*, CpuContext* ctx) {
    // The guest is given the versioned id and no host pointer, so each later call looks the style
    // up again.
    set_result(ctx, ContextId{arg(ctx, 0)}.create_style()->get_resource_id().value);
}

void veskui_create_element(uint8_t*, CpuContext* ctx) {
    const ContextId context{arg(ctx, 0)};
    // The parent is resolved first, so a bad handle or too deep a nesting ends the call before an
    // element exists.
    Element* parent = resolve_parent(context.slot_id, arg(ctx, 1));
    Element* element = context.create_element(parent, 0, "div", false);
    // veskui_destroy_element removes only elements that carry this mark. Without it a mod could
    // not take away an element it had created itself.
    element->mark_made_by_mod();
    set_result(ctx, element->get_resource_id().value);
}

// Removes the child in a1 from the parent in a0, which may be root_handle. The parent goes through
// resolve_target, so an unknown one ends in context_error; the child is looked up directly, so an
// unknown one gets the message about the wrong parent instead.
void veskui_destroy_element(uint8_t*, CpuContext* ctx) {
    Style* parent = resolve_target(arg(ctx, 0));
    if (!parent->is_element()) {
        fatal(source_file, __func__,
              "Fatal error in mod - attempted to remove child from non-element or element not found in context");
    }
    // A widget's own parts are no children the mod may take from it.
    const Style* child = ContextId::get_resource(ResourceId{arg(ctx, 1)});
    const bool mods_own = child != nullptr && child->is_element() && static_cast<const Element*>(child)->is_made_by_mod();
    // remove_child is the step that changes the tree, so it must stay behind the ownership test,
    // and the short-circuit keeps it from running for a refused child. Its false result shares the
    // message with an unknown child, a style and a part the mod didn't make.
    if (!mods_own || !static_cast<Element*>(parent)->remove_child(ResourceId{arg(ctx, 1)}, true)) {
        fatal(source_file, __func__, "Fatal error in mod - attempted to remove child from wrong parent");
    }
}

// The guest passes the text's address in a2 and the ButtonStyle number in a3. Parent and text are
// both read before the button is built.
void veskui_create_button(uint8_t* rdram, CpuContext* ctx) {
    const ContextId context{arg(ctx, 0)};
    Element* parent = resolve_parent(context.slot_id, arg(ctx, 1));
    const std::string text = guest_string(rdram, arg(ctx, 2));
    Button* button = create_mod_element<Button>(context, parent, text, static_cast<ButtonStyle>(arg(ctx, 3)), 72);
    set_result(ctx, button->get_resource_id().value);
}

// Same argument layout as the button, with a LabelStyle number in a3.
void veskui_create_label(uint8_t* rdram, CpuContext* ctx) {
    const ContextId context{arg(ctx, 0)};
    Element* parent = resolve_parent(context.slot_id, arg(ctx, 1));
    const std::string text = guest_string(rdram, arg(ctx, 2));
    Label* label = create_mod_element<Label>(context, parent, text, static_cast<LabelStyle>(arg(ctx, 3)));
    set_result(ctx, label->get_resource_id().value);
}

// Shared body of the two exports below, which differ only in the flag; false makes the password
// field. It is kept apart from them because an exported function has a fixed signature with no
// room for the flag.
void create_text_input(CpuContext* ctx, bool text_visible) {
    const ContextId context{arg(ctx, 0)};
    Element* parent = resolve_parent(context.slot_id, arg(ctx, 1));
    set_result(ctx, create_mod_element<TextInput>(context, parent, text_visible)->get_resource_id().value);
}
void veskui_create_textinput(uint8_t*, CpuContext* ctx) { create_text_input(ctx, true); }
void veskui_create_passwordinput(uint8_t*, CpuContext* ctx) { create_text_input(ctx, false); }

// The guest passes in a2 the address of an array of string addresses and in a3 their count. With
// the array at 0x80001000 and a count of 3, the words read are at 0x80001000, 0x80001004 and
// 0x80001008, and the options are added in that order.
void veskui_create_labelradio(uint8_t* rdram, CpuContext* ctx) {
    const ContextId context{arg(ctx, 0)};
    Element* parent = resolve_parent(context.slot_id, arg(ctx, 1));
    // Built before the options are read, so a count of 0 or an array cut short still gives the
    // guest a valid id, with the options added up to that point.
    Radio* radio = create_mod_element<Radio>(context, parent);
    const uint32_t strings = arg(ctx, 2);
    const uint32_t count = arg(ctx, 3);
    for (uint32_t i = 0; i < count; ++i) {
        // The words end where guest memory does, however large the count.
        const uint32_t word = strings + 4 * i;
        // The whole four-byte word has to lie in guest memory, so one with only 3 bytes left is
        // refused too. Leaving the loop, and not just skipping the entry, keeps a huge count from
        // printing a warning for each word that follows.
        if (vesk::committed_bytes_from(word) < 4) {
            std::printf("[WARN] veskui_create_labelradio: option %u at 0x%08X lies outside guest memory\n", i, word);
            break;
        }
        // Two reads: the array word gives the string's address, and the text is then copied from
        // there. The check above covers only the first of them.
        radio->add_option(guest_string(rdram, vesk::load_u32(rdram, word)));
    }
    set_result(ctx, radio->get_resource_id().value);
}

// Seven arguments, more than the four registers hold: context, parent, type and minimum come in a0
// to a3. The maximum, step and value have indexes 4 to 6 and lie on the guest's stack, which is
// why arg_u32 is given rdram for them.
void veskui_create_slider(uint8_t* rdram, CpuContext* ctx) {
    const ContextId context{arg(ctx, 0)};
    Element* parent = resolve_parent(context.slot_id, arg(ctx, 1));
    const float minimum = arg_float(ctx, 3);
    const float maximum = std::bit_cast<float>(vesk::arg_u32(rdram, *ctx, 4));
    const float step = std::bit_cast<float>(vesk::arg_u32(rdram, *ctx, 5));
    const float value = std::bit_cast<float>(vesk::arg_u32(rdram, *ctx, 6));
    Slider* slider = create_mod_element<Slider>(context, parent, static_cast<SliderType>(arg(ctx, 2)));
    slider->set_min_value(minimum);
    slider->set_max_value(maximum);
    slider->set_step_value(step);
    // Set after the limits and the step, so whatever the slider does with a value is done against
    // the mod's range and not the one it was built with.
    slider->set_value(value);
    set_result(ctx, slider->get_resource_id().value);
}

// ---- style setters: a0 any resource (target rule), then the property's arguments

template <void (Style::*Setter)(float, Unit)>
void length_setter(uint8_t*, CpuContext* ctx) {
    (resolve_target(arg(ctx, 0))->*Setter)(arg_float(ctx, 1), static_cast<Unit>(arg(ctx, 2)));
}

// The setter is a template argument, not a runtime one, so each instantiation is a plain function
// with the exported signature and fits in the table like the handwritten exports.
template <void (Style::*Setter)(float)>
void number_setter(uint8_t*, CpuContext* ctx) {
    (resolve_target(arg(ctx, 0))->*Setter)(arg_float(ctx, 1));
}

// The guest's number is taken as the enum's value without translation, so renumbering an enum used
// here changes what existing mods ask for. Font weight uses the same template with uint32_t as the
// keyword type, so 700 arrives as 700.
template <typename Keyword, void (Style::*Setter)(Keyword)>
void keyword_setter(uint8_t*, CpuContext* ctx) {
    (resolve_target(arg(ctx, 0))->*Setter)(static_cast<Keyword>(arg(ctx, 1)));
}

// A colour is passed by address, not by value: a1 points at four bytes, handed to Color in memory
// order. The bytes FF 80 00 FF give Color{255, 128, 0, 255}.
template <void (Style::*Setter)(Color)>
void color_setter(uint8_t* rdram, CpuContext* ctx) {
    Style* target = resolve_target(arg(ctx, 0));
    const uint32_t at = arg(ctx, 1);
    // All four bytes must be readable, so an address with 3 bytes left is refused. Unlike a bad
    // handle, which has already ended the process in resolve_target, a bad address leaves the
    // property as it was and the mod running.
    if (vesk::committed_bytes_from(at) < 4) {
        std::printf("[WARN] colour at 0x%08X lies outside guest memory; ignored\n", at);
        return;
    }
    (target->*Setter)(Color{vesk::load_u8(rdram, at), vesk::load_u8(rdram, at + 1), vesk::load_u8(rdram, at + 2),
                            vesk::load_u8(rdram, at + 3)});
}

// For properties that can be set to auto: the call itself is the value, so only the handle in a0
// is read.
template <void (Style::*Setter)()>
void auto_setter(uint8_t*, CpuContext* ctx) {
    (resolve_target(arg(ctx, 0))->*Setter)();
}

// ---- text, values, callbacks and navigation: a0 must be an element

void veskui_set_text(uint8_t* rdram, CpuContext* ctx) {
    Element* element = require_element(
        arg(ctx, 0), __func__, "Fatal error in mod - attempted to set text of non-element or element not found in context");
    // The call is virtual, so its effect depends on the widget. On a TextInput it replaces the
    // field's content, not its inner text.
    element->set_text(guest_string(rdram, arg(ctx, 1)));
}

// Shared by the integer and the float export; the __func__ passed along with it tells which of the
// two was called.
constexpr const char* get_value_message =
    "Fatal error in mod - attempted to get value of non-element or element not found in context";
constexpr const char* set_value_message =
    "Fatal error in mod - attempted to set value of non-element or element not found in context";
constexpr const char* nav_message =
    "Fatal error in mod - attempted to set navigation on non-element or element not found in context";

void veskui_get_input_value_u32(uint8_t*, CpuContext* ctx) {
    set_result(ctx, require_element(arg(ctx, 0), __func__, get_value_message)->get_input_value_u32());
}

void veskui_get_input_value_float(uint8_t*, CpuContext* ctx) {
    const float value = require_element(arg(ctx, 0), __func__, get_value_message)->get_input_value_float();
    // The guest's calling convention returns floats in f0 and not in v0, so set_result isn't used
    // here. The bits are copied unchanged: 1.5 goes out as 0x3FC00000.
    ctx->fpr[0].u32 = std::bit_cast<uint32_t>(value);  // the slot's high word stays
}

// Hands the text to the guest through the guest's heap. The size passed includes the terminating
// zero, so "abc" asks for 4 bytes and an empty text for 1. A mod can thus tell an empty field,
// which gives an address, from a full heap, which gives null.
void veskui_get_input_text(uint8_t* rdram, CpuContext* ctx) {
    Element* element = require_element(
        arg(ctx, 0), __func__,
        "Fatal error in mod - attempted to get input text of non-element or element not found in context");
    const std::string text = element->get_input_text();
    // The guest's null when the heap is full, nothing written.
    set_result(ctx, vesk::heap_write_guest_string(rdram, text, static_cast<uint32_t>(text.size()) + 1));
}

// The type the ElementValue is built from matters: the register bits 0x3F800000 are the integer
// 1065353216 here and 1.0 in the float export below.
void veskui_set_input_value_u32(uint8_t*, CpuContext* ctx) {
    require_element(arg(ctx, 0), __func__, set_value_message)->set_input_value(ElementValue{arg(ctx, 1)});
}

void veskui_set_input_value_float(uint8_t*, CpuContext* ctx) {
    require_element(arg(ctx, 0), __func__, set_value_message)->set_input_value(ElementValue{arg_float(ctx, 1)});
}

void veskui_set_input_text(uint8_t* rdram, CpuContext* ctx) {
    Element* element = require_element(
        arg(ctx, 0), __func__,
        "Fatal error in mod - attempted to set input text of non-element or element not found in context");
    element->set_input_text(guest_string(rdram, arg(ctx, 1)));
}

void veskui_set_nav_auto(uint8_t*, CpuContext* ctx) {
    get_current_context();
    require_element(arg(ctx, 0), __func__, nav_message)->set_nav_auto(static_cast<NavDirection>(arg(ctx, 1)));
}

void veskui_set_nav_none(uint8_t*, CpuContext* ctx) {
    get_current_context();
    require_element(arg(ctx, 0), __func__, nav_message)->set_nav_none(static_cast<NavDirection>(arg(ctx, 1)));
}

// The element comes in a0, the direction in a1 and the target in a2; both handles are looked up in
// the open context. A target of -1 is not read as "no neighbour" but ends with the message;
// veskui_set_nav_none is the call for that.
void veskui_set_nav(uint8_t*, CpuContext* ctx) {
    get_current_context();
    Element* element = require_element(arg(ctx, 0), __func__, nav_message);
    Element* target = require_element(arg(ctx, 2), __func__,
                                      "Fatal error in mod - attempted to set element navigation to non-element or "
                                      "target element not found in context");
    element->set_nav(static_cast<NavDirection>(arg(ctx, 1)), target);
}

// The words in a1 and a2 are handed on as they came, without being looked up or read as addresses
// here. The open context goes with them, since the element was resolved in it and the two words
// don't say which one that was.
void veskui_register_callback(uint8_t*, CpuContext* ctx) {
    const ContextId context = get_current_context();
    Element* element = require_element(
        arg(ctx, 0), __func__,
        "Fatal error in mod - attempted to register callback on non-element or element not found in context");
    element->register_callback(context, arg(ctx, 1), arg(ctx, 2));
}

// One row of the table: the name mods refer to and the function behind it. Changing a name breaks
// the mods that use it, while the function may be renamed freely.
struct Export {
    const char* name;
    TranslatedFunction* function;
};

// In registration order.
const Export exports[] = {
    {"veskui_create_context", veskui_create_context},
    {"veskui_open_context", veskui_open_context},
    {"veskui_close_context", veskui_close_context},
    {"veskui_context_root", veskui_context_root},
    {"veskui_show_context", veskui_show_context},
    {"veskui_hide_context", veskui_hide_context},
    {"veskui_set_context_captures_input", veskui_set_context_captures_input},
    {"veskui_set_context_captures_mouse", veskui_set_context_captures_mouse},
    {"veskui_create_style", veskui_create_style},
    {"veskui_create_element", veskui_create_element},
    {"veskui_destroy_element", veskui_destroy_element},
    {"veskui_create_button", veskui_create_button},
    {"veskui_create_label", veskui_create_label},
    {"veskui_create_textinput", veskui_create_textinput},
    {"veskui_create_passwordinput", veskui_create_passwordinput},
    {"veskui_create_labelradio", veskui_create_labelradio},
    {"veskui_create_slider", veskui_create_slider},
    {"veskui_set_visibility", keyword_setter<Visibility, &Style::set_visibility>},
    {"veskui_set_position", keyword_setter<Position, &Style::set_position>},
    {"veskui_set_left", length_setter<&Style::set_left>},
    {"veskui_set_top", length_setter<&Style::set_top>},
    {"veskui_set_right", length_setter<&Style::set_right>},
    {"veskui_set_bottom", length_setter<&Style::set_bottom>},
    {"veskui_set_width", length_setter<&Style::set_width>},
    {"veskui_set_width_auto", auto_setter<&Style::set_width_auto>},
    {"veskui_set_height", length_setter<&Style::set_height>},
    {"veskui_set_height_auto", auto_setter<&Style::set_height_auto>},
    {"veskui_set_min_width", length_setter<&Style::set_min_width>},
    {"veskui_set_min_height", length_setter<&Style::set_min_height>},
    {"veskui_set_max_width", length_setter<&Style::set_max_width>},
    {"veskui_set_max_height", length_setter<&Style::set_max_height>},
    {"veskui_set_padding", length_setter<&Style::set_padding>},
    {"veskui_set_padding_left", length_setter<&Style::set_padding_left>},
    {"veskui_set_padding_top", length_setter<&Style::set_padding_top>},
    {"veskui_set_padding_right", length_setter<&Style::set_padding_right>},
    {"veskui_set_padding_bottom", length_setter<&Style::set_padding_bottom>},
    {"veskui_set_margin", length_setter<&Style::set_margin>},
    {"veskui_set_margin_left", length_setter<&Style::set_margin_left>},
    {"veskui_set_margin_top", length_setter<&Style::set_margin_top>},
    {"veskui_set_margin_right", length_setter<&Style::set_margin_right>},
    {"veskui_set_margin_bottom", length_setter<&Style::set_margin_bottom>},
    {"veskui_set_margin_auto", auto_setter<&Style::set_margin_auto>},
    {"veskui_set_margin_left_auto", auto_setter<&Style::set_margin_left_auto>},
    {"veskui_set_margin_top_auto", auto_setter<&Style::set_margin_top_auto>},
    {"veskui_set_margin_right_auto", auto_setter<&Style::set_margin_right_auto>},
    {"veskui_set_margin_bottom_auto", auto_setter<&Style::set_margin_bottom_auto>},
    {"veskui_set_border_width", length_setter<&Style::set_border_width>},
    {"veskui_set_border_left_width", length_setter<&Style::set_border_left_width>},
    {"veskui_set_border_top_width", length_setter<&Style::set_border_top_width>},
    {"veskui_set_border_right_width", length_setter<&Style::set_border_right_width>},
    {"veskui_set_border_bottom_width", length_setter<&Style::set_border_bottom_width>},
    {"veskui_set_border_radius", length_setter<&Style::set_border_radius>},
    {"veskui_set_border_top_left_radius", length_setter<&Style::set_border_top_left_radius>},
    {"veskui_set_border_top_right_radius", length_setter<&Style::set_border_top_right_radius>},
    {"veskui_set_border_bottom_left_radius", length_setter<&Style::set_border_bottom_left_radius>},
    {"veskui_set_border_bottom_right_radius", length_setter<&Style::set_border_bottom_right_radius>},
    {"veskui_set_background_color", color_setter<&Style::set_background_color>},
    {"veskui_set_border_color", color_setter<&Style::set_border_color>},
    {"veskui_set_border_left_color", color_setter<&Style::set_border_left_color>},
    {"veskui_set_border_top_color", color_setter<&Style::set_border_top_color>},
    {"veskui_set_border_right_color", color_setter<&Style::set_border_right_color>},
    {"veskui_set_border_bottom_color", color_setter<&Style::set_border_bottom_color>},
    {"veskui_set_color", color_setter<&Style::set_color>},
    {"veskui_set_cursor", keyword_setter<Cursor, &Style::set_cursor>},
    {"veskui_set_opacity", number_setter<&Style::set_opacity>},
    {"veskui_set_display", keyword_setter<Display, &Style::set_display>},
    {"veskui_set_justify_content", keyword_setter<JustifyContent, &Style::set_justify_content>},
    {"veskui_set_flex_grow", number_setter<&Style::set_flex_grow>},
    {"veskui_set_flex_shrink", number_setter<&Style::set_flex_shrink>},
    {"veskui_set_flex_basis_auto", auto_setter<&Style::set_flex_basis_auto>},
    {"veskui_set_flex_basis", length_setter<&Style::set_flex_basis>},
    {"veskui_set_flex_direction", keyword_setter<FlexDirection, &Style::set_flex_direction>},
    {"veskui_set_align_items", keyword_setter<AlignItems, &Style::set_align_items>},
    {"veskui_set_overflow", keyword_setter<Overflow, &Style::set_overflow>},
    {"veskui_set_overflow_x", keyword_setter<Overflow, &Style::set_overflow_x>},
    {"veskui_set_overflow_y", keyword_setter<Overflow, &Style::set_overflow_y>},
    {"veskui_set_text", veskui_set_text},
    {"veskui_set_font_size", length_setter<&Style::set_font_size>},
    {"veskui_set_letter_spacing", length_setter<&Style::set_letter_spacing>},
    {"veskui_set_line_height", length_setter<&Style::set_line_height>},
    {"veskui_set_font_style", keyword_setter<FontStyle, &Style::set_font_style>},
    {"veskui_set_font_weight", keyword_setter<uint32_t, &Style::set_font_weight>},
    {"veskui_set_text_align", keyword_setter<TextAlign, &Style::set_text_align>},
    {"veskui_set_gap", length_setter<&Style::set_gap>},
    {"veskui_set_row_gap", length_setter<&Style::set_row_gap>},
    {"veskui_set_column_gap", length_setter<&Style::set_column_gap>},
    {"veskui_set_drag", keyword_setter<Drag, &Style::set_drag>},
    {"veskui_set_tab_index", keyword_setter<TabIndex, &Style::set_tab_index>},
    {"veskui_get_input_value_u32", veskui_get_input_value_u32},
    {"veskui_get_input_value_float", veskui_get_input_value_float},
    {"veskui_get_input_text", veskui_get_input_text},
    {"veskui_set_input_value_u32", veskui_set_input_value_u32},
    {"veskui_set_input_value_float", veskui_set_input_value_float},
    {"veskui_set_input_text", veskui_set_input_text},
    {"veskui_set_nav_auto", veskui_set_nav_auto},
    {"veskui_set_nav_none", veskui_set_nav_none},
    {"veskui_set_nav", veskui_set_nav},
    {"veskui_register_callback", veskui_register_callback},
};

} // namespace

void register_ui_exports() {
    // The names are string literals and the functions live as long as the program, so both stay
    // valid however long the registry holds on to them. A new export in this file needs only its
    // row in the table.
    for (const Export& entry : exports) vesk::overlays::register_base_export(entry.name, entry.function);
    register_image_exports();
}

} // namespace veskui
