#include "vesk/start.h"

#include "test_cartridge/cartridge.h"
#include "test_support/temp_dir.h"
#include "vesk/config_path.h"
#include "vesk/current_game.h"
#include "vesk/game_registry.h"
#include "vesk/guest_memory.h"
#include "vesk/heap.h"
#include "vesk/overlays.h"
#include "vesk/rom_store.h"
#include "vesk/saves.h"
#include "zentil/renderer_context.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- The runtime's outside world: a renderer that draws nothing, a pump that drives the test.

std::atomic<int> dummy_frames{0};
std::atomic<uint8_t*> guest_memory{nullptr};
std::atomic<void*> renderer_window{nullptr};
int gfx_data = 0;        // what create_gfx hands to the window and the pump
int given_window = 0;    // a window the host program made itself
int created_window = 0;  // the one create_window makes
std::atomic<bool> window_created{false};
std::atomic<bool> pump_got_gfx_data{true};
bool renderer_ready = true;

class StandInRenderer : public zentil::renderer::RendererContext {
public:
    bool is_ready() override { return renderer_ready; }
    zentil::renderer::SetupResult setup_result() override { return zentil::renderer::SetupResult::NoDevice; }
    zentil::renderer::GraphicsApi graphics_api() override { return zentil::renderer::GraphicsApi::Vulkan; }
    bool apply_graphics_config(const zentil::renderer::GraphicsConfig&, const zentil::renderer::GraphicsConfig&) override {
        return true;
    }
    void present_early() override {}
    void run_gfx_task(const OSTask*) override {}
    void run_dummy_workload(uint32_t) override { ++dummy_frames; }
    void screen_update() override {}
    void shut_down() override {}
    int32_t display_refresh_rate() override { return 60; }
    float resolution_scale() override { return 1.0f; }
};

std::mutex messages_mutex;
std::vector<std::string> messages;

// What the boot left in guest memory, recorded by the entry point on the game start thread.
struct BootRecord {
    std::atomic<bool> booted{false};
    uint32_t tv_type = 0, rom_base = 0, reset_type = 1, memory_size = 0, marker = 0;
    std::string thread_name;
    bool entry_code_copied = false;
    bool patch_image_copied = false;
    uint32_t heap_offset = 0;
};
BootRecord boot_record;

constexpr uint32_t save_source = 0x80300000;
constexpr uint8_t save_bytes[8] = {'V', 'E', 'S', 'K', 0x01, 0x02, 0x03, 0x04};

void recording_entry(uint8_t* rdram, CpuContext* ctx) {
    test_cartridge::boot(rdram, ctx);
    BootRecord& r = boot_record;
    r.tv_type = vesk::load_u32(rdram, 0x80000300);
    r.rom_base = vesk::load_u32(rdram, 0x80000308);
    r.reset_type = vesk::load_u32(rdram, 0x8000030C);
    r.memory_size = vesk::load_u32(rdram, 0x80000318);
    r.marker = vesk::load_u32(rdram, 0x80000400);
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name)); // 15 bytes at most
    r.thread_name = name;

    const std::vector<uint8_t> rom = test_cartridge::rom_bytes();
    std::vector<uint8_t> code(0x100);
    vesk::copy_from_guest(rdram, test_cartridge::layout::entry_address, code.data(), code.size());
    r.entry_code_copied = std::equal(code.begin(), code.end(), rom.begin() + 0x1000);
    const std::span<const uint8_t> patch = vesk::overlays::get_patch_binary();
    std::vector<uint8_t> patch_copy(patch.size());
    vesk::copy_from_guest(rdram, vesk::patch_code_address, patch_copy.data(), patch_copy.size());
    r.patch_image_copied = !patch.empty() && std::equal(patch.begin(), patch.end(), patch_copy.begin());
    r.heap_offset = vesk::heap_offset;

    vesk::copy_to_guest(rdram, save_source, save_bytes, sizeof(save_bytes));
    vesk::write_save_data(rdram, save_source, 0, sizeof(save_bytes));
    r.booted.store(true);
}

enum class Script {
    BootThenQuit,      // select the cartridge once the idle frames run, quit once it has booted
    BootAfterRefusal,  // select it without a stored ROM; once refused, store the ROM and select again
    ExitWhileRunning,  // once it has booted, end the process from the pump as a library does
    EndWhileRunning,   // the same through the runtime's own end, with a static object made late
};
Script script = Script::BootThenQuit;
bool game_selected = false;
bool rom_stored = false;

bool store_rom() {
    return vesk::select_rom(test_cartridge::rom_path(test_cartridge::RomFile::BigEndian),
                            test_cartridge::game_entry().game_id) == vesk::RomCheckResult::Ok;
}

void pump(void* data) {
    if (data != &gfx_data) {
        pump_got_gfx_data.store(false);
    }
    if (!game_selected && dummy_frames.load() >= 2) {
        game_selected = true;
        vesk::start_game(test_cartridge::game_entry().game_id, "");
    }
    if (!game_selected) {
        return;
    }
    switch (script) {
    case Script::BootThenQuit:
        if (boot_record.booted.load()) {
            vesk::quit();
        }
        break;
    case Script::BootAfterRefusal: {
        std::lock_guard lock(messages_mutex);
        if (!rom_stored && !messages.empty() && !vesk::is_game_started()) {
            // The launcher is still there: the player picks the ROM and starts again.
            rom_stored = store_rom();
            vesk::start_game(test_cartridge::game_entry().game_id, "");
        }
        if (boot_record.booted.load()) {
            vesk::quit();
        }
        break;
    }
    case Script::ExitWhileRunning:
        // The boot's save change came a moment ago: the writer still waits for more.
        if (boot_record.booted.load()) {
            std::exit(7);
        }
        break;
    case Script::EndWhileRunning:
        if (boot_record.booted.load()) {
            // Made after the runtime started, so exit would destroy it before the runtime's
            // handler runs; its destructor stands for one that the running threads would race.
            struct DestroyedLate {
                ~DestroyedLate() { std::_Exit(9); }
            };
            static DestroyedLate late;
            vesk::end_process(7);
        }
        break;
    }
}

vesk::Configuration configuration() {
    vesk::Configuration config;
    config.renderer_callbacks.create_render_context = [](uint8_t* rdram, zentil::WindowHandle window, bool) {
        guest_memory.store(rdram);
        renderer_window.store(window.window);
        return std::unique_ptr<zentil::renderer::RendererContext>(new StandInRenderer);
    };
    config.gfx_callbacks.create_gfx = []() -> void* { return &gfx_data; };
    config.gfx_callbacks.create_window = [](void* data) {
        window_created.store(data == &gfx_data);
        return zentil::WindowHandle{.window = &created_window, .thread_id = 1};
    };
    config.gfx_callbacks.update_gfx = pump;
    config.error_handling_callbacks.message_box = [](const char* text) {
        std::lock_guard lock(messages_mutex);
        messages.emplace_back(text);
    };
    return config;
}

// The cartridge registered with an entry point that records the boot.
void register_cartridge() {
    test_cartridge::register_code();
    GameEntry entry = test_cartridge::game_entry();
    entry.entrypoint = recording_entry;
    vesk::register_game(entry);
}

bool mapped(const uint8_t* address) {
    std::ifstream maps("/proc/self/maps");
    std::ostringstream prefix;
    prefix << std::hex << reinterpret_cast<uintptr_t>(address) << "-";
    for (std::string line; std::getline(maps, line);) {
        if (line.rfind(prefix.str(), 0) == 0) {
            return true;
        }
    }
    return false;
}

int failures = 0;
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        ++failures;
    }
}

// Each scenario runs in a child process, as the program does, and returns its exit status.
int boot_and_quit() {
    test_support::TempDir folder;
    vesk::register_config_path(folder.path());
    register_cartridge();
    if (!store_rom()) {
        return 10;
    }
    vesk::Configuration config = configuration();
    config.window_handle = {.window = &given_window, .thread_id = 5};
    const int status = vesk::start(config);

    check(!window_created.load() && renderer_window.load() == &given_window, "the given window is used");
    check(pump_got_gfx_data.load(), "the pump gets the gfx data");
    const BootRecord& r = boot_record;
    check(r.booted.load(), "the entry point ran");
    check(r.tv_type == 1 && r.rom_base == 0xB0000000 && r.reset_type == 0, "boot values");
    check(r.memory_size == vesk::game_memory_size, "memory size");
    check(r.marker == test_cartridge::layout::marker_value, "the translated code ran through its mapped sections");
    check(r.thread_name == std::string("Game Start Thread").substr(0, 15), "the entry point runs on the game start thread");
    check(r.entry_code_copied, "the cartridge code lies at the entry point");
    check(r.patch_image_copied, "the patch image lies at its fixed place");
    check(r.heap_offset == vesk::guest_offset(vesk::mod_code_address), "no mods: the heap starts where mods would");
    std::ifstream save(vesk::get_save_file_path(), std::ios::binary);
    std::vector<char> saved(sizeof(save_bytes));
    save.read(saved.data(), std::streamsize(saved.size()));
    check(save && std::equal(saved.begin(), saved.end(), save_bytes), "the save written just before quit is on disk");
    check(guest_memory.load() != nullptr && !mapped(guest_memory.load()), "guest memory released");
    check(messages.empty(), "no error shown");
    return failures == 0 ? status : 3;
}

int refused_boot() {
    test_support::TempDir folder;
    vesk::register_config_path(folder.path());
    register_cartridge(); // no stored ROM
    script = Script::BootAfterRefusal;
    const int status = vesk::start(configuration());
    check(boot_record.booted.load() && rom_stored, "the second start booted");
    check(boot_record.marker == test_cartridge::layout::marker_value, "from the stored image");
    check(window_created.load() && renderer_window.load() == &created_window, "without a window one is created");
    check(messages == std::vector<std::string>{"Error opening stored ROM! Please restart this program."}, "message");
    return failures == 0 ? status : 3;
}

int renderer_failure() {
    test_support::TempDir folder;
    vesk::register_config_path(folder.path());
    renderer_ready = false;
    const int status = vesk::start(configuration());
    check(messages == std::vector<std::string>{"An error has been encountered on startup: Unable to find compatible "
                                               "graphics device.\nPlease make sure your GPU drivers and your OS are "
                                               "up to date."},
          "start-up message");
    return failures == 0 ? status : 3;
}

int uncreatable_mods_folder() {
    test_support::TempDir folder;
    std::ofstream(folder / "mods") << "a file where the folder belongs";
    vesk::register_config_path(folder.path());
    const int status = vesk::start(configuration());
    const std::string shown = "Could not create the folder \"" + (folder / "mods").string() + "\": ";
    check(messages.size() == 1 && messages[0].rfind(shown, 0) == 0, "the message names the folder");
    check(guest_memory.load() == nullptr, "nothing was started");
    return failures == 0 ? status : 3;
}

// The parent makes the folder; the child, which runs the test again, finds it in this variable.
constexpr const char* exit_folder_variable = "VESK_TEST_EXIT_FOLDER";

int end_while_running(Script ending) {
    vesk::register_config_path(std::getenv(exit_folder_variable));
    register_cartridge();
    if (!store_rom()) {
        return 10;
    }
    script = ending;
    vesk::start(configuration());
    return 3; // the pump ends the process
}

class RuntimeStart : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RuntimeStart, BootsTheCartridgeAndQuitsWithStatus0) {
    EXPECT_EXIT(std::exit(boot_and_quit()), ::testing::ExitedWithCode(0), "");
}

TEST_F(RuntimeStart, RomThatCannotBeLoadedIsNotBootedAndALaterStartBoots) {
    EXPECT_EXIT(std::exit(refused_boot()), ::testing::ExitedWithCode(0), "Error opening stored ROM");
}

TEST_F(RuntimeStart, RendererFailureEndsStartUpInAnOrderlyWay) {
    EXPECT_EXIT(std::exit(renderer_failure()), ::testing::ExitedWithCode(1), "Failed to initialize the renderer");
}

TEST_F(RuntimeStart, ModFoldersThatCannotBeMadeAreShownAndStartReturns1) {
    EXPECT_EXIT(std::exit(uncreatable_mods_folder()), ::testing::ExitedWithCode(1), "Could not create the folder");
}

// The process ends with status 7 and the boot's save change on disk. Each ending in a test of its
// own: the death test's child runs the test again up to its statement, environment included.
void expect_end_keeps_status_and_save(Script ending) {
    std::optional<test_support::TempDir> folder;
    if (std::getenv(exit_folder_variable) == nullptr) {
        folder.emplace();
        setenv(exit_folder_variable, folder->path().c_str(), 1);
    }
    EXPECT_EXIT(std::exit(end_while_running(ending)), ::testing::ExitedWithCode(7), "");
    unsetenv(exit_folder_variable);
    std::ifstream save(*folder / "saves" / (test_cartridge::game_entry().game_id + ".bin"), std::ios::binary);
    std::vector<char> saved(sizeof(save_bytes));
    save.read(saved.data(), std::streamsize(saved.size()));
    EXPECT_TRUE(save && std::equal(saved.begin(), saved.end(), save_bytes)) << "the boot's save change is on disk";
}

TEST_F(RuntimeStart, AnExitDuringTheRunWritesThePendingSaveAndKeepsItsStatus) {
    // Without the runtime's own end the static threads' destructors would abort the process.
    expect_end_keeps_status_and_save(Script::ExitWhileRunning);
}

TEST_F(RuntimeStart, TheRuntimesEndDuringTheRunWritesThePendingSaveAndDestroysNothing) {
    expect_end_keeps_status_and_save(Script::EndWhileRunning);
}

TEST(ModLoadErrorText, ListsEachModWithItsStatusAndDetail) {
    using vesk::mods::ModLoadStatus;
    const std::string text = vesk::mod_load_error_text({
        {"mod.a", ModLoadStatus::FailedToLoadCode, "bad.so"},
        {"mod.b", ModLoadStatus::InvalidGame, ""},
    });
    EXPECT_EQ(text, "Error loading mods:\n\nmod.a: " + vesk::mods::mod_load_status_to_string(ModLoadStatus::FailedToLoadCode) +
                        " (bad.so)\nmod.b: " + vesk::mods::mod_load_status_to_string(ModLoadStatus::InvalidGame) + "\n");
}

} // namespace
