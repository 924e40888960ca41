#include "veskui/config/config_modal.h"

#include "veskui/document.h"
#include "veskui/element.h"
#include "veskui/theme.h"
#include "veskui/ui_contexts.h"

#include <atomic>

namespace veskui::config {

namespace {

std::atomic<uint32_t> modal_context{ContextId::null().slot_id};

} // namespace

// The window's frame; the pages fill it.
void init_modal() {
    const ContextId context = create_context();
    context.open();
    Element* window = context.create_element(context.get_root_element(), 0, "div", false);
    window->set_id("window");
    window->set_position(Position::Absolute);
    window->set_inset(64, Unit::Dp);
    window->set_border_radius(theme::border_radius_large, Unit::Dp);
    window->set_background_color_theme(static_cast<int>(ThemeColor::ModalOverlay));
    context.close();
    modal_context.store(context.slot_id);
}

void open() {
    const ContextId context = get_modal_context();
    if (context != ContextId::null() && !is_context_shown(context)) show_context(context);
}

ContextId get_modal_context() { return ContextId{modal_context.load()}; }

} // namespace veskui::config
