#include "vesk/start.h"

#include "game_status.h"
#include "mod_state.h"
#include "vesk/config_path.h"
#include "vesk/exit_flag.h"
#include "vesk/game_arguments.h"
#include "vesk/game_registry.h"
#include "vesk/guest_memory.h"
#include "vesk/heap.h"
#include "vesk/mod_api_exports.h"
#include "vesk/mod_facade.h"
#include "vesk/overlays.h"
#include "vesk/pi.h"
#include "vesk/rom_store.h"
#include "vesk/saves.h"
#include "vesk/shutdown.h"
#include "zentil/callbacks.h"
#include "zentil/error_handling.h"
#include "zentil/message_queues.h"
#include "zentil/preinit.h"
#include "zentil/renderer_context.h"
#include "zentil/service_threads.h"
#include "zentil/threads.h"
#include "zentil/timers.h"

#include "platform/memory.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

namespace vesk {

namespace {

// The cartridge program's first MiB after its header, copied to the entry point at boot.
constexpr uint32_t boot_code_rom_offset = 0x1000;
constexpr uint32_t boot_code_size = 0x100000;

// From the start of the runtime's threads until shutdown has joined them.
std::atomic<bool> runtime_running{false};

[[noreturn]] void end_process_now(int status) {
    set_exit_flag();
    join_save_thread();
    std::fflush(nullptr);
    std::_Exit(status);
}

// A library may call exit while the game runs. Static destruction would then meet the runtime's
// threads still running, so the process ends here instead. Objects made after this handler was
// registered are destroyed before it runs: code of our own ends the process with end_process.
void end_process_while_running(int status, void*) {
    if (runtime_running.load()) {
        end_process_now(status);
    }
}

void write_boot_values(uint8_t* rdram) {
    store_u32(rdram, 0x80000300, 1);                        // television type: NTSC
    store_u64(rdram, 0x80000308, uint64_t(0xB0000000) << 32); // ROM base address; cold reset
    store_u32(rdram, 0x80000318, game_memory_size);
}

// Loads the game's mods above the game's memory; the heap start, or none after a failure.
std::optional<uint32_t> load_mods(uint8_t* rdram, const GameEntry& game, const std::string& game_mode_id) {
    if (game.mod_game_id.empty()) {
        return mod_code_address;
    }
    uint32_t ram_used = 0;
    std::vector<mods::ModLoadErrorDetails> errors;
    {
        std::lock_guard lock(mods::mod_mutex());
        errors = mods::mod_manager().load_mods(game, game_mode_id, rdram, mod_code_address, ram_used);
    }
    if (!errors.empty()) {
        zentil::error_handling::message_box(mod_load_error_text(errors).c_str());
        return std::nullopt;
    }
    return mod_code_address + ram_used;
}

uint8_t* allocate_guest_memory() {
    void* reservation = platform::reserve_memory(guest_reservation_size);
    if (reservation == nullptr) {
        return nullptr;
    }
    if (!platform::commit_memory(reservation, guest_committed_size)) {
        platform::release_memory(reservation, guest_reservation_size);
        return nullptr;
    }
    return static_cast<uint8_t*>(reservation);
}

// True when no guest thread can touch guest memory any more, waiting a little for the one that
// may still be running translated code.
bool wait_for_guest_code_to_stop() {
    for (int round = 0; round < 100; ++round) {
        if (zentil::guest_code_stopped()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return zentil::guest_code_stopped();
}

} // namespace

std::string mod_load_error_text(const std::vector<mods::ModLoadErrorDetails>& errors) {
    std::string text = "Error loading mods:\n\n";
    for (const mods::ModLoadErrorDetails& error : errors) {
        const std::optional<mods::ModSummary> details = mods::get_mod_details(error.mod_id);
        text += details ? details->display_name : error.mod_id;
        text += ": " + mods::mod_load_status_to_string(error.error);
        if (!error.error_param.empty()) {
            text += " (" + error.error_param + ")";
        }
        text += "\n";
    }
    return text;
}

bool run_selected_game(uint8_t* rdram, CpuContext& context) {
    if (wait_while_idle() != GameStatus::Running) {
        return true;
    }
    const std::optional<SelectedGame> selected = selected_game();
    if (!selected) {
        return true; // vesk::quit forgot the game before it booted
    }
    if (!load_stored_rom(selected->game_id)) {
        zentil::error_handling::message_box("Error opening stored ROM! Please restart this program.");
        // Booting on would run the game from an empty image.
        return_to_idle();
        return false;
    }
    const GameEntry* game = find_game(selected->game_id); // registered: its stored ROM loaded
    const uint32_t entry_address = static_cast<uint32_t>(game->entrypoint_address);

    overlays::init_overlays();
    overlays::load_overlays(boot_code_rom_offset, entry_address, boot_code_size);
    do_rom_read(rdram, entry_address, rom_base + boot_code_rom_offset, boot_code_size);
    overlays::read_patch_data(rdram, patch_code_address);

    context.odd_fpr_base = reinterpret_cast<uint8_t*>(context.fpr) + 4;
    context.fr_mode = 0;
    write_boot_values(rdram);
    if (game->on_init_callback != nullptr) {
        game->on_init_callback(rdram, &context);
    }

    const std::optional<uint32_t> heap_start = load_mods(rdram, *game, selected->game_mode_id);
    if (!heap_start) {
        return_to_idle(); // the launcher stays; a later start_game boots again
        return false;
    }
    init_heap(rdram, *heap_start);
    set_save_type(game->save_type);
    init_saves(rdram, game->game_id);

    try {
        game->entrypoint(rdram, &context);
    } catch (const zentil::thread_terminated&) {
        // The guest OS destroyed the boot thread: its code ends here.
    }
    return true;
}

void game_start_thread(uint8_t* rdram, zentil::WindowHandle window) {
    zentil::set_native_thread_name("Game Start Thread");
    // An error escaping this thread would otherwise abort the process without a word.
    try {
        if (!zentil::preinit(rdram, window)) {
            std::fprintf(stderr, "Failed to initialize the renderer\n");
            quit(); // no game can run: the main loop ends and shutdown follows
            return;
        }
        CpuContext context{};
        while (!run_selected_game(rdram, context)) {
        }
    } catch (const std::exception& error) {
        zentil::error_handling::message_box(error.what());
        zentil::error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);
    }
}

void end_process(int status) {
    if (runtime_running.load()) {
        end_process_now(status);
    }
    std::exit(status);
}

int start(const Configuration& configuration) {
    set_project_version(configuration.project_version);
    find_valid_roms();

    rsp::set_microcode_callback(configuration.rsp_callbacks.get_rsp_microcode);
    zentil::set_callbacks({.init = rsp::constants_init, .run_task = rsp::run_task}, configuration.audio_callbacks,
                          configuration.input_callbacks, configuration.events_callbacks,
                          configuration.error_handling_callbacks, configuration.threads_callbacks);
    zentil::renderer::set_renderer_callbacks(configuration.renderer_callbacks);

    const zentil::GfxCallbacks& gfx = configuration.gfx_callbacks;
    void* gfx_data = gfx.create_gfx != nullptr ? gfx.create_gfx() : nullptr;
    zentil::WindowHandle window = configuration.window_handle;
    if (window.window == nullptr && window.thread_id == 0xFFFFFFFF && gfx.create_window != nullptr) {
        window = gfx.create_window(gfx_data);
    }

    zentil::set_message_requeue_flags(configuration.message_requeue_flags);
    try {
        mods::initialize_mods();
    } catch (const std::filesystem::filesystem_error& error) {
        zentil::error_handling::message_box(folder_error_text(error.path1(), error.code()).c_str());
        return 1;
    }
    mods::scan_mods();

    uint8_t* rdram = allocate_guest_memory();
    if (rdram == nullptr) {
        zentil::error_handling::message_box("Failed to allocate memory!");
        return 1;
    }
    register_heap_exports();
    mods::register_mod_api_exports();
    mods::register_hook_return_exports();

    [[maybe_unused]] static const int exit_handler = on_exit(end_process_while_running, nullptr);
    runtime_running.store(true);
    std::thread start_thread(game_start_thread, rdram, window);
    handle_game_arguments(configuration.argc, configuration.argv);

    while (!is_exit_flag_set()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (gfx.update_gfx != nullptr) {
            gfx.update_gfx(gfx_data);
        }
    }
    const bool renderer_started = zentil::renderer::get_setup_result() == zentil::renderer::SetupResult::Success;

    signal_shutdown();
    zentil::stop_timer_thread();
    start_thread.join();
    zentil::join_event_threads();
    zentil::join_thread_cleaner();
    join_save_thread();
    runtime_running.store(false);

    // Guest threads are never joined: blocked ones stay blocked, and the one that ran parks at
    // its next wait. Until it has, the memory stays with the process.
    if (wait_for_guest_code_to_stop()) {
        if (!platform::release_memory(rdram, guest_reservation_size)) {
            std::printf("Failed to free rdram\n");
        }
    }
    return renderer_started ? 0 : 1;
}

} // namespace vesk
