#pragma once
// Messages of the mod configuration thread, its queue, and how the thread waits for them.
#include <blockingconcurrentqueue.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vesk::mods {

// Write this mod's stored configuration file.
struct ModConfigQueueSaveMod {
    std::string mod_id;
};
// Write "mods.json".
struct ModConfigQueueSave {};
// Write what is pending, then end the thread.
struct ModConfigQueueEnd {};
// The latest game mode changed: write "mods.json".
struct ModConfigSetLatestGamemode {};
// Write what is pending at once, then set done; a rescan sends it before it reads "mods.json".
struct ModConfigQueueFlush {
    std::shared_ptr<std::promise<void>> done;
};

using ModConfigQueueVariant = std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd,
                                           ModConfigSetLatestGamemode, ModConfigQueueFlush>;
using ModConfigQueue = moodycamel::BlockingConcurrentQueue<ModConfigQueueVariant>;

// Changes less than this apart are written together, this long after the last one.
inline constexpr std::chrono::milliseconds mod_config_gathering_window{1000};

// How the configuration thread waits for its next message. Tests put a manual clock here.
class ModConfigWait {
public:
    virtual ~ModConfigWait() = default;
    // Takes the next message into out; without a timeout waits as long as it takes. False when
    // the timeout passed with no message.
    virtual bool next(ModConfigQueue& queue, ModConfigQueueVariant& out,
                      std::optional<std::chrono::milliseconds> timeout) = 0;
};

// Waits on the queue's own semaphore with the steady clock.
std::unique_ptr<ModConfigWait> make_steady_config_wait();

} // namespace vesk::mods
