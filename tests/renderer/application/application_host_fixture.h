#pragma once
// A private X server with SDL video, lavapipe with the validation layer, guest memory and the
// register cells of a host: what every application test starts from.

#include "tolvo/application.h"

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

    test_support::XServer screen;
    test_support::TempDir folder;
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{};
    int validationBaseline = 0;
    std::vector<uint8_t> rdram;
    uint32_t miInterrupt = 0;
    Tolvo::HostInterface host;
};
