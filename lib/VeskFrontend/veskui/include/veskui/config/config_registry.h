#pragma once
// The program's own settings configurations and the tabs of the settings window, registered
// on the main thread at start-up and loaded once by finalize.
#include "veskui/tab_close_context.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vesk::config {
class Config;
}

namespace veskui {
struct ContextId;
class Element;
} // namespace veskui

namespace veskui::config {

struct RegisteredTab {
    std::string name; // label
    std::string id;   // key for opening the tab
    // Builds the tab's page under the parent each time the tab is shown.
    std::function<void(veskui::ContextId context, veskui::Element* parent)> create_contents;
    std::function<bool(TabCloseContext context)> can_close; // may be empty; false keeps the tab
    std::function<void(TabCloseContext context)> on_close; // may be empty
};

// Registers a configuration and its tab. The configuration keeps its address for the life of
// the program.
vesk::config::Config& create_config_tab(const std::string& name, const std::string& id, bool requires_confirmation);
void add_tab(const std::string& name, const std::string& id,
             std::function<void(veskui::ContextId, veskui::Element*)> create_contents,
             std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> on_close);
// The first configuration registered with id; throws std::runtime_error when there is none.
vesk::config::Config& get_config(const std::string& id);
// The lock of that configuration. Once other threads run, every read or change of the
// configuration (the getters, the renderer's and the input layer's entry points, the settings
// page) holds it for the call; callbacks run inside, so it is recursive.
std::recursive_mutex& get_config_mutex(const std::string& id);
// In registration order.
const std::vector<RegisteredTab>& get_registered_tabs();
// Loads every registered configuration in creation order, then the controls file. Throws
// std::runtime_error on a second call.
void finalize();

} // namespace veskui::config
