#pragma once
// Process-wide state of the settings registry, shared by the registry and the settings that
// register themselves in it.
#include "vesk/config/config.h"
#include "veskui/config/config_registry.h"

#include <atomic>
#include <memory>

namespace veskui::config::detail {

struct RegisteredConfig {
    RegisteredConfig(const std::string& name, const std::string& id, bool requires_confirmation)
        : id(id), config(name, id, requires_confirmation) {}

    std::string id;
    vesk::config::Config config;
    std::recursive_mutex mutex;
};

// The settings whose getters must know whether their configuration was created.
enum class SettingsConfig { General, Graphics, Sound, Count };

struct RegistryState {
    std::vector<std::unique_ptr<RegisteredConfig>> configs; // creation order; addresses stay
    std::vector<RegisteredTab> tabs;
    bool loaded = false;
    std::atomic<bool> created[static_cast<int>(SettingsConfig::Count)] = {};
};

RegistryState& registry_state();

inline void mark_created(SettingsConfig which) {
    registry_state().created[static_cast<int>(which)].store(true);
}
inline bool is_created(SettingsConfig which) { return registry_state().created[static_cast<int>(which)].load(); }

// The stored value of number option id of config, kept to the option's range.
double stored_number_in_range(const vesk::config::Config& config, const std::string& id);

// Closes the settings window (asking its current tab) from any context of this thread; throws
// "Config modal has not been initialized." without a window.
void close_modal();

// Forgets every registration, as at program start. For tests, which create the settings anew.
void reset_registry();

} // namespace veskui::config::detail
