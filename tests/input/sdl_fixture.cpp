/*
 * Runs SDL with virtual controllers and a keyboard held in memory, so that input tests need no
 * hardware. A pad is attached, opened, registered and set to rest by open_pad, after which tests
 * change its state or build events by hand. Key state lives in file-wide variables that the
 * injected reader hands out, so SetUp has to clear it between tests. TearDown detaches the pads
 * while SDL is still running and only then shuts it down.
 */
#include "sdl_fixture.h"

#include "veskinput/controllers.h"

namespace input_test {
namespace {

std::array<uint8_t, SDL_NUM_SCANCODES> keys{};
uint32_t modifiers = 0;

veskinput::KeyboardSnapshot injected_keyboard() {
    // The snapshot points into the array instead of copying it, which works because the array
    // lives as long as the program.
    return {keys.data(), static_cast<int>(keys.size()), modifiers};
}

int SDLCALL record_rumble(void* userdata, Uint16, Uint16 high) {
    auto* pad = static_cast<VirtualPad*>(userdata);
    // Failed calls are counted too, so a test can tell an attempt from a strength that reached the
    // device.
    ++pad->rumble_calls;
    if (pad->rumble_fails) {
        return -1;
    }
    pad->rumble_high.push_back(high);
    return 0;
}

} // namespace

void SdlInputTest::SetUp() {
    FreshInputTest::SetUp();
    release_all_keys();
    veskinput::set_keyboard_reader(&injected_keyboard);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // Drops what starting SDL put in the queue, so that tests see just their own events.
    drain_events();
}

void SdlInputTest::TearDown() {
    for (auto& pad : pads_) {
        // A pad the test detached itself has index -1 and is skipped.
        if (pad->device_index >= 0) {
            detach_pad(*pad);
        }
    }
    SDL_Quit();
    FreshInputTest::TearDown();
}

VirtualPad& SdlInputTest::attach_pad(uint16_t vendor, uint16_t product, const char* name) {
    // Allocated on its own because SDL keeps its address for the rumble callback and tests hold
    // references to it; both must stay valid when the list of pads grows.
    auto pad = std::make_unique<VirtualPad>();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = name;
    desc.userdata = pad.get();
    desc.Rumble = &record_rumble;
    pad->device_index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(pad->device_index, 0) << SDL_GetError();
    pad->instance_id = SDL_JoystickGetDeviceInstanceID(pad->device_index);
    pads_.push_back(std::move(pad));
    return *pads_.back();
}

VirtualPad& SdlInputTest::open_pad(uint16_t vendor, uint16_t product) {
    VirtualPad& pad = attach_pad(vendor, product);
    pad.controller = SDL_GameControllerOpen(pad.device_index);
    EXPECT_NE(pad.controller, nullptr) << SDL_GetError();
    veskinput::add_controller(pad.controller);
    // Needs the opened controller. The resting values can raise events themselves, so the queue is
    // drained after this and not before.
    release_all(pad);
    drain_events();
    return pad;
}

void SdlInputTest::detach_pad(VirtualPad& pad) {
    if (pad.controller != nullptr) {
        // Closed before the device goes away, and set to null so that a second call can't close it
        // again.
        SDL_GameControllerClose(pad.controller);
        pad.controller = nullptr;
    }
    // Device indices shift as pads go; find this one by its instance ID.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == pad.instance_id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    pad.device_index = -1;
}

void SdlInputTest::set_axis(VirtualPad& pad, SDL_GameControllerAxis axis, int16_t value) {
    SDL_JoystickSetVirtualAxis(SDL_GameControllerGetJoystick(pad.controller), axis, value);
    // A virtual value reaches the controller state only with an update; without it a test would
    // read the old one.
    SDL_GameControllerUpdate();
}

void SdlInputTest::set_button(VirtualPad& pad, SDL_GameControllerButton button, bool down) {
    SDL_JoystickSetVirtualButton(SDL_GameControllerGetJoystick(pad.controller), button, down ? 1 : 0);
    SDL_GameControllerUpdate();
}

void SdlInputTest::release_all(VirtualPad& pad) {
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pad.controller);
    for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis) {
        // A trigger rests at the bottom of the raw range.
        const bool trigger = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        // The raw range of a trigger maps to 0 and up, so a raw 0 would read as half pressed.
        SDL_JoystickSetVirtualAxis(joystick, axis, trigger ? SDL_JOYSTICK_AXIS_MIN : 0);
    }
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
        SDL_JoystickSetVirtualButton(joystick, button, 0);
    }
    SDL_GameControllerUpdate();
}

void SdlInputTest::drain_events() {
    // Pumping first brings waiting device events into the queue. Flushing alone would let them
    // turn up later in the test.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

void SdlInputTest::press_key(int scancode, bool down) {
    // at() throws on a scancode outside the array; a negative one becomes a huge index and is
    // caught as well.
    keys.at(static_cast<size_t>(scancode)) = down ? 1 : 0;
}

void SdlInputTest::set_modifiers(uint32_t value) {
    modifiers = value;
}

void SdlInputTest::release_all_keys() {
    keys.fill(0);
    modifiers = 0;
}

SDL_Event key_down_event(int scancode, uint16_t mod, uint8_t repeat) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    event.key.keysym.mod = mod;
    return event;
}

SDL_Event button_event(uint32_t type, int instance_id, int button) {
    SDL_Event event{};
    event.type = type;
    event.cbutton.which = instance_id;
    event.cbutton.button = static_cast<uint8_t>(button);
    // The state follows from the type, so the two can't disagree; any type other than a press
    // counts as released.
    event.cbutton.state = type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return event;
}

SDL_Event axis_event(int instance_id, int axis, int16_t value) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERAXISMOTION;
    event.caxis.which = instance_id;
    event.caxis.axis = static_cast<uint8_t>(axis);
    event.caxis.value = value;
    return event;
}

} // namespace input_test
