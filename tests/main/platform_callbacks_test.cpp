/*
 * Checks the callbacks the platform layer asks for thread names, controller state and audio
 * microcode. Each test builds its input directly, as thread fields in guest memory, a port number
 * or a task record, and compares the answer.
 */
#include "veskiled/platform_callbacks.h"

#include "veskiled/game_list.h"

#include "test_cartridge/cartridge.h"
#include "vesk/game_registry.h"
#include "vesk/guest_memory.h"
#include "zentil/os_records.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformCallbacksTest, GuestThreadNamesFollowTheirRoles) {
    struct Case {
        int32_t id, priority;
        const char* name;
    };
    // Priority counts for id 0 alone: 254 and 150 name the two managers, while 10 falls back to
    // the number. Id 6 with priority 254 therefore stays a number, and -3 shows that ids are read
    // as signed.
    const Case cases[] = {
        {0, 254, "[Game] VIMGR"}, {0, 150, "[Game] PIMGR"}, {0, 10, "[Game] 0"}, {1, 0, "[Game] IDLE"},
        {2, 0, "[Game] FAULT"},   {3, 10, "[Game] MAIN"},   {4, 0, "[Game] AUDIO"}, {5, 0, "[Game] GAME"},
        {6, 254, "[Game] 6"},     {7, 0, "[Game] RESET"},   {9, 0, "[Game] 9"},    {-3, 0, "[Game] -3"},
    };
    test_cartridge::GuestMemory memory;
    constexpr uint32_t thread = 0x80400000;
    for (const Case& c : cases) {
        vesk::store_u32(memory.rdram(), thread + 0x04, uint32_t(c.priority));
        vesk::store_u32(memory.rdram(), thread + 0x14, uint32_t(c.id));
        EXPECT_EQ(get_game_thread_name(reinterpret_cast<const OSThread*>(vesk::guest_pointer(memory.rdram(), thread))), c.name);
    }
}

TEST(PlatformCallbacksTest, WithoutPlayersOnlyTheFirstPortHasAController) {
    // No player assigned and no controller open.
    EXPECT_EQ(get_connected_device_info(0).connected_device, zentil::Device::Controller);
    EXPECT_EQ(get_connected_device_info(0).connected_pak, zentil::Pak::RumblePak);
    for (int port : {1, 2, 3}) {
        EXPECT_EQ(get_connected_device_info(port).connected_device, zentil::Device::None) << port;
        EXPECT_EQ(get_connected_device_info(port).connected_pak, zentil::Pak::None) << port;
    }
}

TEST(PlatformCallbacksTest, AudioTasksGetTheAudioMicrocodeOthersNone) {
    OSTask task{};
    task.type = 2;
    EXPECT_EQ(get_rsp_microcode(&task), game_audio_microcode());
    // Without this check the comparison above would also pass if both sides were null.
    EXPECT_NE(game_audio_microcode(), nullptr);
    task.type = 1;
    // Capture starts after the audio task, so the text must hold one line for each unknown type
    // and nothing else.
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_rsp_microcode(&task), nullptr);
    task.type = 7;
    EXPECT_EQ(get_rsp_microcode(&task), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown task: 1\nUnknown task: 7\n");
}

} // namespace
