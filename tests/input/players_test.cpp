/*
 * Drives player assignment with made-up SDL events and checks the list in progress, the live list
 * and the calls that reach the user interface. An assignment runs from start_player_assignment to
 * a confirmation, a cancellation or Escape, and claims stay out of the live list until
 * finish_player_assignment. The modal is closed and the page refreshed by a later event, which is
 * why tests send an extra, empty event after confirming.
 */
#include "veskinput/players.h"

#include "sdl_fixture.h"
#include "test_support/temp_dir.h"
#include "veskinput/controllers.h"
#include "veskinput/controls_file.h"
#include "veskinput/profiles.h"

namespace veskinput {
namespace {

using input_test::button_event;
using input_test::key_down_event;
using input_test::VirtualPad;

class Players : public input_test::SdlInputTest {
protected:
    // Events name a controller by its instance ID, which stays the same when device indices shift.
    static SDL_Event press(const VirtualPad& pad, int button = SDL_CONTROLLER_BUTTON_A) {
        return button_event(SDL_CONTROLLERBUTTONDOWN, pad.instance_id, button);
    }
    // The in-progress list as 'c<index of pad>' and 'k' entries.
    std::string in_progress(const std::vector<VirtualPad*>& pads) {
        std::string text;
        for (int i = 0; is_player_valid(i, true); ++i) {
            const PlayerSlot slot = get_player_slot_copy(i, true);
            if (slot.is_keyboard != 0) {
                text += "k";
            }
            for (size_t p = 0; p < pads.size(); ++p) {
                if (slot.controller == pads[p]->controller) {
                    text += "c" + std::to_string(p);
                }
            }
            text += " ";
        }
        return text;
    }
};

TEST_F(Players, PressesClaimPlayersInTurn) {
    VirtualPad& one = open_pad();
    VirtualPad& two = open_pad(0x2222, 0x3333);
    const std::vector<VirtualPad*> pads = {&one, &two};
    start_player_assignment();
    EXPECT_TRUE(is_assigning_players());
    EXPECT_TRUE(assignment_needs_players());
    EXPECT_TRUE(is_capturing_input());

    struct Step {
        const char* name;
        SDL_Event event;
        const char* list;
    };
    const Step steps[] = {
        {"A on pad one", press(one), "c0 "},
        {"pad two", press(two, SDL_CONTROLLER_BUTTON_DPAD_LEFT), "c0 c1 "},
        {"pad one again", press(one, SDL_CONTROLLER_BUTTON_B), "c0 c1 "},
        {"release is no claim", button_event(SDL_CONTROLLERBUTTONUP, two.instance_id, 0), "c0 c1 "},
        {"unknown controller", button_event(SDL_CONTROLLERBUTTONDOWN, 999, 0), "c0 c1 "},
        {"arrow key", key_down_event(80), "c0 c1 "},
        {"letter", key_down_event(4), "c0 c1 k "},
        {"second letter", key_down_event(5), "c0 c1 k "},
    };
    // The steps share one assignment, so each expected list includes the claims before it. A
    // repeated press or a second letter adds nothing because that device already has a player.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        handle_player_assignment_event(step.event);
        EXPECT_EQ(in_progress(pads), step.list);
    }
    // Slots 0 to 2 are taken, so the next free one is 3.
    EXPECT_TRUE(is_next_player_to_assign(3));
    EXPECT_FALSE(is_next_player_to_assign(2));
    EXPECT_TRUE(assignment_has_keyboard_player());
    EXPECT_FALSE(assignment_needs_players());
    EXPECT_TRUE(assignment_has_required_players());
    // Zero is allowed, since the claim may have come within the same millisecond. Index 3 has no
    // player and reads exactly 0.
    EXPECT_GE(get_time_since_player_active(0), 0);
    EXPECT_EQ(get_time_since_player_active(3), 0);
    EXPECT_EQ(get_num_players(), 0u); // nothing is live before the confirmation
    EXPECT_TRUE(is_single_player_mode());

    // Escape ends the assignment at once; the live list stays and no refresh follows.
    handle_player_assignment_event(key_down_event(41));
    EXPECT_FALSE(is_assigning_players());
    // Were the assignment still running, this letter would be a claim; were a refresh waiting, it
    // would set it off.
    handle_player_assignment_event(key_down_event(4));
    EXPECT_EQ(ui().modal_closes, 0);
    EXPECT_EQ(get_num_players(), 0u);
}

TEST_F(Players, ConfirmingGivesEachPlayerItsProfilesAndRefreshesOnce) {
    test_support::TempDir dir;
    load_controls_config(dir / "controls.json");
    VirtualPad& pad = open_pad();
    const int pad_profile = add_input_profile("pad", "Pad", InputDevice::Controller, false);
    // The profile must be tied to the controller before the confirmation, which hands it to the
    // player who claimed with that pad.
    set_controller_profile(get_controller_identity(pad.controller), pad_profile);

    start_player_assignment();
    handle_player_assignment_event(press(pad));
    handle_player_assignment_event(key_down_event(4));
    finish_player_assignment();

    EXPECT_EQ(get_num_players(), 2u);
    EXPECT_FALSE(is_single_player_mode());
    EXPECT_EQ(get_player_device(0, false), InputDevice::Controller);
    EXPECT_EQ(get_player_device(1, false), InputDevice::Keyboard);
    EXPECT_EQ(get_player_device(5, false), InputDevice::None);
    EXPECT_EQ(get_player_input_profile(0, InputDevice::Controller), pad_profile);
    const int keyboard = get_player_input_profile(1, InputDevice::Keyboard);
    // The number in the key is the player's index, not a count of keyboards: this is the only
    // keyboard player, but the second player.
    EXPECT_EQ(get_input_profile(keyboard).key, "keyboard_mp_player_1");
    EXPECT_EQ(get_profile_bindings(keyboard), get_profile_bindings(get_sp_keyboard_profile()));

    // The next event, whatever it is, hides the modal and refreshes the controls page.
    handle_player_assignment_event(SDL_Event{});
    EXPECT_EQ(ui().modal_closes, 1);
    EXPECT_EQ(ui().page_updates, 1);
    // Nothing is waiting any more, so the count stays at 1.
    handle_player_assignment_event(SDL_Event{});
    EXPECT_EQ(ui().modal_closes, 1);

    // Confirming an empty list returns to single-player mode.
    start_player_assignment();
    finish_player_assignment();
    EXPECT_TRUE(is_single_player_mode());
}

TEST_F(Players, CancellingKeepsTheLivePlayers) {
    VirtualPad& pad = open_pad();
    start_player_assignment();
    handle_player_assignment_event(press(pad));
    finish_player_assignment();
    start_player_assignment();
    handle_player_assignment_event(SDL_Event{}); // the refresh of the confirmation
    // This claim reaches just the list in progress, which the cancellation drops; the live list
    // keeps its single controller.
    handle_player_assignment_event(key_down_event(4));
    cancel_player_assignment();
    EXPECT_EQ(get_num_players(), 1u);
    EXPECT_EQ(get_player_device(0, false), InputDevice::Controller);
    handle_player_assignment_event(key_down_event(4));
    // The two closes cover the confirmation and the cancellation. Escape, by contrast, leaves no
    // close behind.
    EXPECT_EQ(ui().modal_closes, 2);
}

TEST_F(Players, ForcedSinglePlayerModeAndLimits) {
    EXPECT_EQ(get_max_players(), 4u);
    set_single_player_mode(true);
    EXPECT_EQ(get_max_players(), 1u);
    start_player_assignment();
    add_keyboard_player();
    finish_player_assignment();
    // Forced mode wins over the confirmed keyboard player. No player is added before the next
    // check, so the switch alone changes the answer.
    EXPECT_TRUE(is_single_player_mode());
    set_single_player_mode(false);
    EXPECT_FALSE(is_single_player_mode());
    set_player_count_limits(2, 3);
    EXPECT_EQ(get_max_players(), 3u);
    // One live player is below the new minimum of 2.
    EXPECT_FALSE(has_required_players());
    start_player_assignment();
    add_keyboard_player();
    EXPECT_TRUE(assignment_needs_players());
    // Together with the call above this makes 201 calls, but the list stops at 128 entries,
    // indices 0 to 127. The maximum of 3 players doesn't limit it here.
    for (int i = 0; i < 200; ++i) {
        add_keyboard_player();
    }
    EXPECT_TRUE(is_player_valid(127, true));
    EXPECT_FALSE(is_player_valid(128, true));
}

} // namespace
} // namespace veskinput
