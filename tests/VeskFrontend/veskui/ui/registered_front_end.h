#pragma once
// The front end registered with input and the renderer bridge for an object's life, as the
// program registers it at start; the hooks registered before come back when it ends.
#include "veskinput/front_end_hooks.h"
#include "veskui/front_end_hooks.h"
#include "veskui/renderer/front_end_hooks.h"

namespace ui_test {

class RegisteredFrontEnd {
public:
    RegisteredFrontEnd() { veskui::register_front_end_hooks(); }
    ~RegisteredFrontEnd() {
        veskinput::set_front_end_hooks(input_);
        veskui::renderer::set_front_end_hooks(bridge_);
    }
    RegisteredFrontEnd(const RegisteredFrontEnd&) = delete;
    RegisteredFrontEnd& operator=(const RegisteredFrontEnd&) = delete;

private:
    veskinput::FrontEndHooks input_ = veskinput::get_front_end_hooks();
    veskui::renderer::FrontEndHooks bridge_ = veskui::renderer::get_front_end_hooks();
};

} // namespace ui_test
