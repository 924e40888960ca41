#pragma once
// SDL with virtual game controllers and an injected keyboard, for the input tests.
#include "fresh_input.h"

#include <SDL.h>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace input_test {

struct VirtualPad {
    int device_index = -1;
    SDL_GameController* controller = nullptr; // opened by open_pad
    int instance_id = -1;
    bool rumble_fails = false;
    std::vector<uint16_t> rumble_high;        // high-frequency strengths that reached the device
    int rumble_calls = 0;
};

class SdlInputTest : public FreshInputTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Attaches a virtual game controller; SDL announces it on the next event pump.
    VirtualPad& attach_pad(uint16_t vendor = 0x1234, uint16_t product = 0x5678, const char* name = "Test Pad");
    // Attaches, opens and registers a controller without going through the event dispatch.
    VirtualPad& open_pad(uint16_t vendor = 0x1234, uint16_t product = 0x5678);
    void detach_pad(VirtualPad& pad);
    // Sets a game-controller axis or button of the pad; SDL sees it at once.
    void set_axis(VirtualPad& pad, SDL_GameControllerAxis axis, int16_t value);
    void set_button(VirtualPad& pad, SDL_GameControllerButton button, bool down);
    void release_all(VirtualPad& pad);
    // Drops every event SDL has queued.
    void drain_events();

    static void press_key(int scancode, bool down = true);
    static void set_modifiers(uint32_t modifiers);
    static void release_all_keys();

    frontend_fake::State& ui() { return frontend_fake::state(); }

private:
    std::vector<std::unique_ptr<VirtualPad>> pads_;
};

SDL_Event key_down_event(int scancode, uint16_t modifiers = 0, uint8_t repeat = 0);
SDL_Event button_event(uint32_t type, int instance_id, int button);
SDL_Event axis_event(int instance_id, int axis, int16_t value);

} // namespace input_test
