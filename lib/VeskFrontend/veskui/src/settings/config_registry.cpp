/*
 * Keeps the process-wide list of settings configurations and the list of tabs that show them.
 * create_config_tab stores a configuration and registers a tab whose callbacks find the entry
 * again by ID; the closing callbacks lock its mutex and then save, apply or discard its values.
 * Options have to be added to the returned configuration before finalize, which loads the stored
 * configurations and then the controls file, and refuses a second run. Lookups take the first
 * entry with the ID and throw when there is none.
 */
#include "registry_state.h"
#include "vesk/config_path.h"
#include "veskinput/controls_file.h"
#include "veskui/config/config_modal.h"
#include "veskui/config_page_options_menu.h"
#include "veskui/prompt.h"

#include <stdexcept>

namespace veskui::config {

namespace detail {

// Built on the first call, so registrations work no matter when in the program start they happen.
RegistryState& registry_state() {
    static RegistryState state;
    return state;
}

void reset_registry() {
    RegistryState& state = registry_state();
    // Destroys the entries, so references handed out by create_config_tab, get_config and
    // get_config_mutex dangle from here on.
    state.configs.clear();
    state.tabs.clear();
    state.loaded = false;
    for (std::atomic<bool>& created : state.created) {
        created.store(false);
    }
}

double stored_number_in_range(const vesk::config::Config& config, const std::string& id) {
    // The value first: for an option the config lacks it throws std::bad_variant_access.
    const double value = std::get<double>(config.get_option_value(id));
    // The clamp applies to the returned copy only; the stored value stays as it was read.
    const auto& number = std::get<vesk::config::ConfigOptionNumberData>(config.get_option_by_id(id).data);
    return vesk::config::clamp_to_number_range(number, value);
}

} // namespace detail

namespace {

// IDs have to be unique, because a second entry with the same ID would never be reached. The
// reference survives later registrations: the vector may move its pointers, but not the entries
// they own.
detail::RegisteredConfig& find_registered(const std::string& id) {
    for (auto& entry : detail::registry_state().configs) {
        if (entry->id == id) {
            return *entry;
        }
    }
    throw std::runtime_error("Could not find config with ID '" + id + "'.");
}

} // namespace

vesk::config::Config& create_config_tab(const std::string& name, const std::string& id, bool requires_confirmation) {
    auto& configs = detail::registry_state().configs;
    configs.push_back(std::make_unique<detail::RegisteredConfig>(name, id, requires_confirmation));
    // Captures the ID and not the entry, which is looked up when the tab's page is built.
    auto create_contents = [id](veskui::ContextId context, veskui::Element* parent) {
        detail::RegisteredConfig* entry = nullptr;
        for (auto& candidate : detail::registry_state().configs) {
            if (candidate->id == id) {
                entry = candidate.get();
                break;
            }
        }
        if (entry == nullptr) {
            throw std::runtime_error("No config with ID '" + id + "' has been added to the config modal.");
        }
        // The page gets the same mutex that the closing callbacks and the option getters lock.
        create_element<ConfigPageOptionsMenu>(context, parent, &entry->config, true, entry->mutex);
    };
    auto can_close = [id, name](TabCloseContext context) {
        detail::RegisteredConfig& entry = find_registered(id);
        {
            // The lock covers only the check and is released before the prompt opens.
            std::lock_guard lock(entry.mutex);
            if (!entry.config.get_requires_confirmation() || !entry.config.has_unapplied_changes()) {
                return true;
            }
        }
        // After either answer a closing window closes again; nothing is unapplied then.
        auto answer = [id, context](bool apply) {
            detail::RegisteredConfig& answered = find_registered(id);
            {
                std::lock_guard lock(answered.mutex);
                if (apply) {
                    answered.config.save();
                } else {
                    answered.config.revert_pending_values();
                }
            }
            // The lock is already released here. In any other context the answer only settles the
            // values, and the tab has to be left again.
            if (context == TabCloseContext::CloseModal) {
                detail::close_modal();
            }
        };
        open_prompt(name + " options have unapplied changes.", "Would you like to apply or discard the changes?",
                    "Apply", "Discard", [answer] { answer(true); }, [answer] { answer(false); },
                    ButtonStyle::Success, ButtonStyle::Danger, true);
        // Refuses this close; once the prompt is answered, the next attempt finds nothing
        // unapplied and passes.
        return false;
    };
    auto on_close = [id](TabCloseContext) {
        detail::RegisteredConfig& entry = find_registered(id);
        std::lock_guard lock(entry.mutex);
        // A configuration with confirmation is written only when the player applies it.
        if (!entry.config.get_requires_confirmation()) {
            entry.config.save();
        }
    };
    add_tab(name, id, std::move(create_contents), std::move(can_close), std::move(on_close));
    // add_tab appends to the tabs only, so the last configuration is still the one pushed above.
    return configs.back()->config;
}

void add_tab(const std::string& name, const std::string& id,
             std::function<void(veskui::ContextId, veskui::Element*)> create_contents,
             std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> on_close) {
    detail::registry_state().tabs.push_back(RegisteredTab{.name = name,
                                                          .id = id,
                                                          .create_contents = std::move(create_contents),
                                                          .can_close = std::move(can_close),
                                                          .on_close = std::move(on_close)});
}

// Returns without locking; callers hold the mutex from get_config_mutex with the same ID while
// they use the configuration.
vesk::config::Config& get_config(const std::string& id) { return find_registered(id).config; }

std::recursive_mutex& get_config_mutex(const std::string& id) { return find_registered(id).mutex; }

const std::vector<RegisteredTab>& get_registered_tabs() { return detail::registry_state().tabs; }

void finalize() {
    detail::RegistryState& state = detail::registry_state();
    if (state.loaded) {
        throw std::runtime_error("Configurations have already been loaded.");
    }
    // A configuration registered after this loop keeps its defaults, since a second finalize
    // throws.
    for (auto& entry : state.configs) {
        std::lock_guard lock(entry->mutex);
        // A file that cannot be read is handled inside load; nothing to report here.
        entry->config.load({});
    }
    veskinput::load_controls_config(vesk::get_config_path() / "controls.json");
    // Set last, so an exception from the loading above leaves finalize callable again.
    state.loaded = true;
}

} // namespace veskui::config
