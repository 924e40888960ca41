#include "vesk/saves.h"

#include "vesk/config_path.h"
#include "vesk/exit_flag.h"
#include "vesk/file_backup.h"
#include "vesk/guest_memory.h"
#include "zentil/error_handling.h"

#include <blockingconcurrentqueue.h> // also the lightweight semaphore

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk {

namespace {

struct SaveStore {
    std::atomic<SaveType> type{SaveType::None};
    std::vector<uint8_t> buffer;
    std::mutex mutex; // guards buffer once the writer runs
    std::filesystem::path path;
    std::mutex path_mutex;
    moodycamel::LightweightSemaphore write_signal{0, 10000};  // one per changed range
    moodycamel::LightweightSemaphore flush_request{0, 10000}; // a file switch asks the writer...
    moodycamel::LightweightSemaphore flush_done{0, 10000};    // ...to write what is pending, and waits
    std::thread writer;
    std::mutex join_mutex; // the writer's start, and its joins by shutdown and by an exit during the run
};
SaveStore store;

constexpr int64_t round_wait_us = 10000;
constexpr int max_signals_per_round = 129;

// Collects changes until 10 ms pass without one, or 129 have come; true when any came.
bool take_round() {
    int taken = 0;
    while (taken < max_signals_per_round && store.write_signal.wait(round_wait_us)) {
        ++taken;
    }
    return taken != 0;
}

// Writes changes signalled since the last round closed.
void write_pending() {
    bool pending = false;
    while (store.write_signal.tryWait()) {
        pending = true;
    }
    if (pending) {
        write_save_file();
    }
}

void save_write_thread() {
    while (!is_exit_flag_set()) {
        if (take_round()) {
            write_save_file();
        }
        if (store.flush_request.tryWait()) {
            // A change made just before the request belongs to the file being left.
            write_pending();
            store.flush_done.signal();
        }
    }
    // Otherwise a change made after the last round closed would be lost at exit.
    write_pending();
}

// A single path component that stays where it is put.
bool is_plain_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::filesystem::path save_file_path(const std::string& subfolder, const std::string& name) {
    std::filesystem::path path = get_config_path() / "saves";
    if (!subfolder.empty()) {
        path /= subfolder;
    }
    return path / (name + ".bin");
}

// True when the file system takes the save file and its temporary file there; makes the folder.
bool save_path_usable(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        return false;
    }
    // Looking the temporary file up fails with this error when the name is too long.
    const std::filesystem::file_status temporary = std::filesystem::status(temporary_path(path), ec);
    return temporary.type() != std::filesystem::file_type::none || ec != std::errc::filename_too_long;
}

} // namespace

void set_save_type(SaveType type) { store.type = type; }
SaveType get_save_type() { return store.type; }

bool sram_allowed() {
    SaveType type = store.type;
    return type == SaveType::Sram32K || type == SaveType::Any128K;
}

size_t save_buffer_size(SaveType type) {
    switch (type) {
    case SaveType::None: return 0;
    case SaveType::Eeprom512: return 512;
    case SaveType::Eeprom2K: return 2048;
    case SaveType::Sram32K: return 32768;
    case SaveType::Flash128K:
    case SaveType::Any128K: return 0x20000;
    }
    return 0;
}

void init_saves(uint8_t*, const std::string& game_id) {
    update_save_file_path("", game_id);
    {
        std::lock_guard lock(store.mutex);
        store.buffer.assign(save_buffer_size(store.type), 0);
    }
    read_save_file();
    // An end of the process from another thread may be joining the writer right now.
    std::lock_guard lock(store.join_mutex);
    if (!store.writer.joinable()) {
        store.writer = std::thread(save_write_thread);
    }
}

void update_save_file_path(const std::string& subfolder, const std::string& name) {
    std::filesystem::path path = save_file_path(subfolder, name);
    std::lock_guard lock(store.path_mutex);
    store.path = std::move(path);
}

std::filesystem::path get_save_file_path() {
    std::lock_guard lock(store.path_mutex);
    return store.path;
}

void read_save_file() {
    std::filesystem::path path = get_save_file_path();
    std::filesystem::create_directories(path.parent_path());
    std::ifstream file = open_input_file_with_backup(path, std::ios::binary);
    if (!file.is_open()) {
        std::fill(store.buffer.begin(), store.buffer.end(), 0);
        return;
    }
    file.read(reinterpret_cast<char*>(store.buffer.data()), std::streamsize(store.buffer.size()));
    // Past the end of a short file the save is new: the bytes of a file switched away from stay out.
    std::fill(store.buffer.begin() + file.gcount(), store.buffer.end(), 0);
}

void write_save_file() {
    std::filesystem::path path = get_save_file_path();
    bool written = false;
    {
        std::ofstream file = open_output_file_with_backup(path, std::ios::binary);
        if (file.is_open()) {
            {
                std::lock_guard lock(store.mutex);
                file.write(reinterpret_cast<const char*>(store.buffer.data()), std::streamsize(store.buffer.size()));
            }
            file.close();
            written = file.good() && finalize_output_file_with_backup(path);
        }
    }
    if (!written) {
        zentil::error_handling::message_box(
            "Failed to write to the save file. Check your file permissions and whether the save folder has been "
            "moved to Dropbox or similar, as this can cause issues.");
    }
}

void write_save_data(uint8_t* rdram, uint32_t address, uint32_t offset, uint32_t count) {
    {
        std::lock_guard lock(store.mutex);
        if (offset >= store.buffer.size()) {
            return;
        }
        size_t n = std::min<size_t>(count, store.buffer.size() - offset);
        copy_from_guest(rdram, address, store.buffer.data() + offset, n);
    }
    store.write_signal.signal();
}

void read_save_data(uint8_t* rdram, uint32_t address, uint32_t offset, uint32_t count) {
    std::lock_guard lock(store.mutex);
    if (offset >= store.buffer.size()) {
        return;
    }
    size_t n = std::min<size_t>(count, store.buffer.size() - offset);
    copy_to_guest(rdram, address, store.buffer.data() + offset, n);
}

bool change_save_file(const std::string& subfolder, const std::string& name) {
    if ((!subfolder.empty() && !is_plain_name(subfolder)) || !is_plain_name(name) ||
        !save_path_usable(save_file_path(subfolder, name))) {
        return false; // the game keeps saving where it did
    }
    if (store.writer.joinable()) {
        store.flush_request.signal();
        store.flush_done.wait();
    }
    update_save_file_path(subfolder, name);
    read_save_file();
    return true;
}

void join_save_thread() {
    std::lock_guard lock(store.join_mutex);
    // The writer itself may end the process (from a message box): it cannot wait for itself.
    if (store.writer.joinable() && store.writer.get_id() != std::this_thread::get_id()) {
        store.writer.join();
    }
}

} // namespace vesk
