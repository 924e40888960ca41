#include "veskui/config_page_controls.h"

#include <mutex>

namespace veskui {
namespace {

std::mutex live_page_mutex;
ConfigPageControls* live_page = nullptr;

} // namespace

ConfigPageControls::ConfigPageControls() {
    std::lock_guard lock(live_page_mutex);
    live_page = this;
}

ConfigPageControls::~ConfigPageControls() {
    std::lock_guard lock(live_page_mutex);
    if (live_page == this) {
        live_page = nullptr;
    }
}

void ConfigPageControls::request_update() {
    update_count_.fetch_add(1);
}

void ConfigPageControls::request_update_of_live_page() {
    std::lock_guard lock(live_page_mutex);
    if (live_page != nullptr) {
        live_page->request_update();
    }
}

} // namespace veskui
