/*
 * Gathers configuration changes and writes them to disk from one loop, so the code that makes a
 * change does not wait for the file. ModManager methods put small messages in config_queue, and
 * mod_config_thread notes what each one asks for and calls write_config_snapshot once no message
 * has come for a while. The messages carry no values: the snapshot reads the current state under
 * the manager's locks when it writes. flush_config is the exception that waits, so it needs the
 * loop to be running.
 */
#include "vesk/json_file.h"
#include "vesk/mods.h"

#include <nlohmann/json.hpp>


namespace vesk::mods {

namespace {

// A false result means the time ran out with nothing taken from the queue, which the loop reads as
// the signal to write.
class SteadyConfigWait final : public ModConfigWait {
public:
    bool next(ModConfigQueue& queue, ModConfigQueueVariant& out,
              std::optional<std::chrono::milliseconds> timeout) override {
        // Without a timeout this blocks until a message comes, so an idle loop does not wake up.
        if (!timeout) {
            queue.wait_dequeue(out);
            return true;
        }
        return queue.wait_dequeue_timed(out, *timeout);
    }
};

} // namespace

std::unique_ptr<ModConfigWait> make_steady_config_wait() { return std::make_unique<SteadyConfigWait>(); }

void ModManager::queue_config_message(ModConfigQueueVariant message) {
    // A message that cannot be queued for want of memory is dropped.
    try {
        config_queue.enqueue(std::move(message));
    } catch (const std::bad_alloc&) {
    }
}

void ModManager::save_mod_config(const std::string& mod_id) { queue_config_message(ModConfigQueueSaveMod{mod_id}); }

// Returns once the loop has written the changes this thread queued earlier. Don't call it from the
// config loop, which would wait for itself, or while holding the mod_mutex member or
// mod_config_mutex, which the writer needs to get that far.
void ModManager::flush_config() {
    auto flushed = std::make_shared<std::promise<void>>();
    std::future<void> done = flushed->get_future();
    queue_config_message(ModConfigQueueFlush{flushed});
    done.wait();
}

// The value is stored before the message is queued, so the write that follows finds the new mode.
void ModManager::set_latest_game_mode(const std::string& game_mode_id) {
    {
        std::lock_guard lock(mod_mutex);
        latest_game_mode = game_mode_id;
    }
    queue_config_message(ModConfigSetLatestGamemode{});
}

// An index past the end gives an empty value instead of an error.
config::ConfigValue ModManager::get_mod_config_value(size_t mod_index, const std::string& option_id) const {
    if (mod_index >= opened_mods.size()) return {};
    std::lock_guard lock(mod_config_mutex);
    return opened_mods[mod_index].config.get_option_value(option_id);
}

config::ConfigValue ModManager::get_mod_config_value_by_id(const std::string& mod_id,
                                                          const std::string& option_id) const {
    auto found = mod_ids.find(mod_id);
    return found == mod_ids.end() ? config::ConfigValue() : get_mod_config_value(found->second, option_id);
}

// Copies what it needs under the locks and writes the files after letting go of them, so slow disk
// access does not hold up other users of the manager.
void ModManager::write_config_snapshot(std::unordered_set<std::string>& pending_mod_saves, bool& mods_config_pending) {
    if (!pending_mod_saves.empty()) {
        std::vector<std::pair<std::filesystem::path, nlohmann::json>> documents;
        {
            std::lock_guard lock(mod_mutex);
            for (const std::string& id : pending_mod_saves) {
                auto found = mod_ids.find(id);
                // The mod may have been closed after its save was queued, and then there is
                // nothing left to write for it.
                if (found == mod_ids.end()) continue;
                const config::Config& config = opened_mods[found->second].config;
                // Taken inside mod_mutex. Code that needs both must keep this order to avoid a
                // deadlock.
                std::lock_guard values_lock(mod_config_mutex);
                documents.emplace_back(mod_config_directory / config.get_file_name(), config.to_json());
            }
        }
        for (const auto& [path, document] : documents) write_json_file(path, document);
        pending_mod_saves.clear();
    }
    if (mods_config_pending) {
        mods_config_pending = false;
        std::unordered_set<std::string> enabled;
        std::vector<std::string> order;
        std::string latest;
        std::filesystem::path path;
        {
            std::lock_guard lock(mod_mutex);
            enabled = enabled_mods;
            // The order is saved as ids because an index is a place in opened_mods and means
            // nothing once the mods are opened again.
            for (size_t index : mod_order) order.push_back(opened_mods[index].manifest.mod_id);
            latest = latest_game_mode;
            path = mods_config_path;
        }
        save_mods_config(path, latest, enabled, order);
    }
}

void mod_config_thread(ModManager& manager) {
    std::unordered_set<std::string> pending_mod_saves;
    bool mods_config_pending = false;
    ModConfigQueueVariant message;
    std::optional<std::chrono::milliseconds> timeout; // none while nothing is pending
    while (true) {
        if (!manager.config_wait->next(manager.config_queue, message, timeout)) {
            manager.write_config_snapshot(pending_mod_saves, mods_config_pending);
            timeout.reset();
            continue;
        }
        // Each message starts the window afresh. Five quick changes to one mod leave one id in the
        // set and end in one write, after the last of them.
        timeout = mod_config_gathering_window;
        if (auto* save_mod = std::get_if<ModConfigQueueSaveMod>(&message)) {
            pending_mod_saves.insert(save_mod->mod_id);
        } else if (std::holds_alternative<ModConfigQueueSave>(message) ||
                   std::holds_alternative<ModConfigSetLatestGamemode>(message)) {
            mods_config_pending = true;
        } else if (auto* flush = std::get_if<ModConfigQueueFlush>(&message)) {
            manager.write_config_snapshot(pending_mod_saves, mods_config_pending);
            // Set after the write, since this is what lets flush_config return.
            flush->done->set_value();
            timeout.reset();
        } else if (std::holds_alternative<ModConfigQueueEnd>(message)) {
            // Written before the end, so a change just before exit is kept.
            manager.write_config_snapshot(pending_mod_saves, mods_config_pending);
            return;
        }
    }
}

} // namespace vesk::mods
