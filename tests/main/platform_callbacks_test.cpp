#include "veskiled/launcher_hooks.h"
#include "veskiled/platform_callbacks.h"

#include "veskiled/game_list.h"

#include "test_cartridge/cartridge.h"
#include "vesk/game_registry.h"
#include "vesk/guest_memory.h"
#include "veskui/launcher.h"
#include "zentil/os_records.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformCallbacksTest, GuestThreadNamesFollowTheirRoles) {
    struct Case {
        int32_t id, priority;
        const char* name;
    };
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
    EXPECT_NE(game_audio_microcode(), nullptr);
    task.type = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_rsp_microcode(&task), nullptr);
    task.type = 7;
    EXPECT_EQ(get_rsp_microcode(&task), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown task: 1\nUnknown task: 7\n");
}

TEST(LauncherHooksTest, TheGamesColumnHoldsItsOptionsInOrder) {
    veskui::LauncherMenu launcher;
    on_launcher_init(launcher);
    ASSERT_EQ(launcher.game_options_menus().size(), 1u);
    const veskui::GameOptionsMenu& column = *launcher.game_options_menus()[0];
    const GameEntry& game = game_entries().front();
    EXPECT_EQ(column.game_id(), game.game_id);
    EXPECT_EQ(column.mod_game_id(), game.mod_game_id);
    EXPECT_EQ(column.display_name(), game.display_name);
    ASSERT_EQ(column.options().size(), 5u);
    EXPECT_EQ(column.options()[0].kind, veskui::GameOptionKind::StartGameOrLoadRom);
    EXPECT_EQ(column.options()[0].load_text, "Load ROM");
    EXPECT_EQ(column.options()[0].text, "Start Game");
    const std::pair<veskui::GameOptionKind, const char*> rest[] = {{veskui::GameOptionKind::SetupControls, "Controls"},
                                                                   {veskui::GameOptionKind::Settings, "Settings"},
                                                                   {veskui::GameOptionKind::Mods, "Mods"},
                                                                   {veskui::GameOptionKind::Exit, "Exit"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(column.options()[i + 1].kind, rest[i].first);
        EXPECT_EQ(column.options()[i + 1].text, rest[i].second);
    }
}

TEST(LauncherHooksTest, BootWithoutAValidRomSaysSoOnce) {
    veskui::LauncherMenu launcher;
    on_launcher_update(launcher); // not asked for: nothing
    set_boot_requested(true);
    testing::internal::CaptureStderr();
    on_launcher_update(launcher);
    on_launcher_update(launcher);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "--boot: no valid stored ROM, staying in the launcher\n");
}

} // namespace
