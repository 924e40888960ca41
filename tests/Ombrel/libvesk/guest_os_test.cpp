// The cartridge's guest OS program booted as the game start thread boots a game, with the
// host's callbacks, the timer thread and the RSP task thread of the runtime.
#include "test_cartridge/native_call.h"
#include "test_cartridge/os_program.h"
#include "test_cartridge/shared_memory.h"
#include "test_support/child_test.h"
#include "test_support/temp_dir.h"
#include "vesk/config_path.h"
#include "vesk/exit_flag.h"
#include "vesk/rom_store.h"
#include "vesk/rsp.h"
#include "vesk/saves.h"
#include "zentil/callbacks.h"
#include "zentil/rsp_tasks.h"
#include "zentil/threads.h"
#include "zentil/timers.h"

#include <blockingconcurrentqueue.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <semaphore>
#include <thread>
#include <vector>

namespace {

namespace program = test_cartridge::os_program;

// What the callbacks saw. It is global because the callbacks are lambdas without captures. The
// plain vectors are read only after finished has been acquired; reads is atomic because the guest
// goes on polling while the test looks at it.
struct Host {
    std::vector<std::vector<int16_t>> buffers;
    std::vector<uint32_t> frequencies;
    std::vector<std::pair<int, bool>> rumble;
    std::binary_semaphore finished{0};
    std::atomic<int> reads{0}; // of player 1
} host;

// Polls up to 2000 times with 1 ms sleeps, then asks once more, so a stop during the last sleep
// still counts.
bool guest_code_stops() {
    for (int waited = 0; !zentil::guest_code_stopped() && waited < 2000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return zentil::guest_code_stopped();
}

void run_program() {
    uint8_t* rdram = test_cartridge::shared_guest_memory();
    test_support::TempDir folder;
    // The folder is registered before the saves are set up, since the save file is later expected
    // under its "saves" directory.
    vesk::register_config_path(folder.path());
    vesk::set_rom_contents(test_cartridge::rom_bytes());
    vesk::set_save_type(test_cartridge::game_entry().save_type);
    vesk::init_saves(rdram, test_cartridge::game_entry().game_id);
    vesk::rsp::set_microcode_callback(program::rsp_microcode);
    zentil::set_callbacks(
        {.init = vesk::rsp::constants_init, .run_task = vesk::rsp::run_task},
        {.queue_samples = [](const int16_t* samples, size_t count) { host.buffers.emplace_back(samples, samples + count); },
         .get_frames_remaining = [] { return size_t(1000); },
         .set_frequency = [](uint32_t hz) { host.frequencies.push_back(hz); }},
        {.poll_input = [] {},
         .get_n64_input =
             [](int port, uint16_t* buttons, float* x, float* y) {
                 // The comparison adds 1 for port 0 and 0 for the other ports, so only the first
                 // player's reads are counted.
                 host.reads += port == 0;
                 *buttons = port == 0 ? 0x9000 : 0;
                 *x = 0;
                 *y = -1;
                 return port == 0;
             },
         .set_rumble =
             [](int port, bool on) {
                 // The entry is stored before the release, so the waiting test finds it. This call
                 // is the program's signal that its reports are ready to be checked.
                 host.rumble.emplace_back(port, on);
                 host.finished.release();
             },
         .get_connected_device_info =
             [](int port) {
                 // Only port 0 has a controller, with a Rumble Pak in it; the other ports report
                 // the default value, in line with the input callback's false.
                 return port == 0 ? zentil::ConnectedDeviceInfo{zentil::Device::Controller, zentil::Pak::RumblePak}
                                  : zentil::ConnectedDeviceInfo{};
             }},
        {}, {}, {});
    zentil::start_timer_thread(rdram);
    moodycamel::LightweightSemaphore task_thread_ready;
    zentil::start_rsp_task_thread(rdram, task_thread_ready);
    // Boot must not begin before the task thread says it is ready, because the program hands it a
    // task.
    task_thread_ready.wait();

    program::register_functions();
    zentil::init_game_thread_flags();
    test_cartridge::call(program::boot, rdram, {});
    // The call to boot returns while the program's threads carry on, so the test blocks here until
    // the rumble callback fires.
    host.finished.acquire();

    EXPECT_EQ(vesk::load_u32(rdram, program::report_pattern), 0x01u);
    EXPECT_EQ(vesk::load_u32(rdram, program::report_buttons), 0x9000u);
    // The host's stick value of -1 reaches the guest as -82. The cast through uint8_t keeps just
    // the byte, 0xAE, where a direct cast to uint32_t would give 0xFFFFFFAE.
    EXPECT_EQ(vesk::load_u32(rdram, program::report_stick), uint32_t(uint8_t(-82)));
    std::vector<uint8_t> rom = test_cartridge::rom_bytes();
    // The expected word is put together with the byte at 0x1000 as the highest, the big-endian
    // order of the ROM image.
    EXPECT_EQ(vesk::load_u32(rdram, program::report_rom_word),
              uint32_t(rom[0x1000]) << 24 | uint32_t(rom[0x1001]) << 16 | uint32_t(rom[0x1002]) << 8 | rom[0x1003]);
    EXPECT_EQ(vesk::load_u32(rdram, program::report_timer), 0x77u);
    EXPECT_EQ(vesk::load_u32(rdram, program::report_task), 0x5Au);
    EXPECT_EQ(vesk::load_u32(rdram, program::report_length), 4000u - program::audio_frequency / 60);
    EXPECT_EQ(vesk::load_u32(rdram, program::report_motor), 0u);

    ASSERT_EQ(host.buffers.size(), 1u);
    // An assertion, because the loop below indexes the buffer and must not run past a shorter one.
    ASSERT_EQ(host.buffers[0].size(), program::audio_samples);
    for (uint32_t i = 0; i < program::audio_samples; ++i) {
        // Each host word holds two samples, the later one first.
        EXPECT_EQ(host.buffers[0][i ^ 1], program::audio_sample(i)) << i;
    }
    EXPECT_EQ(host.frequencies, (std::vector<uint32_t>{program::audio_frequency}));
    EXPECT_EQ(host.rumble, (std::vector<std::pair<int, bool>>{{0, true}}));

    // Then its loop runs on the periodic timer, woken by the idle thread: it reads the controllers
    // every 16 ticks.
    const int reads_at_loop = host.reads.load();
    // Waits for three further reads rather than a fixed time, so a slow machine passes as long as
    // they come within about two seconds.
    for (int waited = 0; host.reads.load() < reads_at_loop + 3 && waited < 2000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(host.reads.load(), reads_at_loop + 3);

    // The save write reaches the game's save file once the writer has it.
    ASSERT_TRUE(vesk::change_save_file("", "after_the_program"));
    std::ifstream file(folder / "saves" / (test_cartridge::game_entry().game_id + ".bin"), std::ios::binary);
    std::vector<uint8_t> saved{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The file holds the whole 32 KiB save, not just the bytes the program wrote. The size is
    // asserted first because the next comparison steps save_offset bytes into the vector.
    ASSERT_EQ(saved.size(), 32768u);
    EXPECT_TRUE(std::equal(std::begin(program::save_bytes), std::end(program::save_bytes), saved.begin() + program::save_offset));

    zentil::join_rsp_task_thread();

    // At exit the loop and the idle thread stop for good, and the timer with them.
    vesk::set_exit_flag();
    zentil::stop_timer_thread();
    EXPECT_TRUE(guest_code_stops());
    // The count is taken once guest code has stopped. A loop that was still alive would raise it
    // during the sleep that follows.
    const int reads_at_exit = host.reads.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(host.reads.load(), reads_at_exit);
}

// In a child process: the program's threads run on, and the exit flag stays set for good.
TEST(GuestOsProgram, RunsThroughTheNativesUntilExit) {
    // The parent sees only the child's exit code, so failed expectations inside run_program have
    // to be turned into that code and printed on stderr by the helpers around it.
    EXPECT_EXIT(
        {
            test_support::report_failures_on_stderr();
            run_program();
            test_support::exit_with_test_result();
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
