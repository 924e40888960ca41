#pragma once
// A private X server with SDL video, lavapipe with the validation layer, guest memory and the
// register cells of a host: what every application test starts from; and the test cartridge's
// frames through an application.

#include "tolvo/application.h"
#include "tolvo/interpreter.h"

#include "test_cartridge/cartridge.h"
#include "test_cartridge/graphics_microcode.h"
#include "vesk/guest_memory.h"

#include "test_support/temp_dir.h"
#include "test_support/vulkan_harness.h"
#include "test_support/x_server.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class ApplicationHostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(screen.start(1600, 900, error)) << error;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        test_support::use_lavapipe_with_validation();
        messengerInfo = test_support::validation_messenger_info();
        validationBaseline = test_support::validation_log().count.load();
        rdram.assign(8 << 20, 0);
        host.rdram = rdram.data();
        host.rdramSize = uint32_t(rdram.size());
        host.miInterruptRegister = &miInterrupt;
        host.checkInterrupts = [] {};
    }
    void TearDown() override {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        screen.stop();
    }
    std::unique_ptr<Tolvo::Application> makeApplication() {
        Tolvo::ApplicationConfiguration config;
        config.appPath = folder / "tolvo";
        config.useLocalAppData = false;
        config.useConfigurationFile = false;
        auto app = std::make_unique<Tolvo::Application>(host, config);
        app->renderInterfaceDebugOptions = {.validationLayer = true, .vulkanDebugMessengerCreateInfo = &messengerInfo};
        return app;
    }
    int validationMessages() const { return test_support::validation_log().count.load() - validationBaseline; }

    // The cartridge's program and microcode in guest memory, the microcode's digests known to the
    // interpreter, and the VI showing the cartridge's 320 x 240 16-bit image.
    void loadCartridge() {
        namespace layout = test_cartridge::layout;
        const std::vector<uint8_t> rom = test_cartridge::rom_bytes();
        vesk::copy_to_guest(rdram.data(), layout::entry_address, rom.data() + 0x1000, rom.size() - 0x1000);
        test_cartridge::register_graphics_microcode(rdram.data());
        vi = test_cartridge::video_registers();
        for (size_t i = 0; i < 14; i++) host.viRegisters[i] = &vi[i];
    }
    // After the set-up: the interpreter runs the cartridge's microcode.
    void startCartridge(Tolvo::Application &app) {
        app.interpreter->loadUCodeGBI(test_cartridge::layout::gfx_ucode_text_address,
                                      test_cartridge::layout::gfx_ucode_data_address, true);
    }
    // One game frame: the model moved for the frame, three VI ticks and the frame's display list.
    void runCartridgeFrame(Tolvo::Application &app, int frame) {
        namespace layout = test_cartridge::layout;
        const uint16_t x = uint16_t(layout::gfx_model_x_base + layout::gfx_model_x_step * frame);
        rdram[layout::gfx_model_x_address ^ 3] = uint8_t(x >> 8);
        rdram[(layout::gfx_model_x_address + 1) ^ 3] = uint8_t(x);
        for (int tick = 0; tick < 3; tick++) app.updateScreen();
        app.processDisplayLists(rdram.data(), layout::gfx_display_list_address, 0, true);
    }

    test_support::XServer screen;
    test_support::TempDir folder;
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{};
    int validationBaseline = 0;
    std::vector<uint8_t> rdram;
    uint32_t miInterrupt = 0;
    std::array<uint32_t, 14> vi{};
    Tolvo::HostInterface host;
};
