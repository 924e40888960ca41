/*
 * Tests controller detection, button and stick reading, and rumble by calling the guest-facing
 * natives against a fake host with four ports. The fixture resets that host, installs callbacks
 * that read from it, and marks the test thread as a game thread so that it can use guest message
 * queues. Each test sets up the ports it needs, makes the calls in the order a game would, and
 * reads the result records back from guest memory. The stick mapping is also tested on its own, as
 * a plain function without the fixture.
 */
#include "zentil/input.h"

#include "test_cartridge/native_call.h"
#include "test_cartridge/shared_memory.h"
#include "zentil/callbacks.h"
#include "zentil/message_queues.h"
#include "zentil/natives.h"
#include "zentil/threads.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using test_cartridge::call;
using test_cartridge::result;

// Guest addresses of the records, spaced so that they don't overlap: four status entries of 4
// bytes end at 0x80320020, and four pads of 6 bytes end at 0x80320058.
constexpr uint32_t pattern = 0x80320000;
constexpr uint32_t status = 0x80320010;
constexpr uint32_t pads = 0x80320040;
constexpr uint32_t pfs = 0x80320100;
constexpr uint32_t si_queue = 0x80320200;
constexpr uint32_t si_ring = 0x80320220;

// What the fake host reports for one port. The connected device and has_input are separate
// answers, given by different callbacks.
struct Player {
    zentil::ConnectedDeviceInfo device;
    bool has_input = false;
    uint16_t buttons = 0;
    float x = 0;
    float y = 0;
};
struct InputHost {
    Player players[4];
    int polls = 0;
    std::vector<std::pair<int, bool>> rumble;
};
// Shared by the callbacks, which capture nothing. SetUp replaces it with a fresh value so that
// poll counts and rumble records start empty.
InputHost host;

zentil::InputCallbacks input_callbacks() {
    return {
        .poll_input = [] { ++host.polls; },
        .get_n64_input =
            [](int port, uint16_t* buttons, float* x, float* y) {
                // The port is used as an index without a check, so it has to be 0 to 3.
                const Player& p = host.players[port];
                *buttons = p.buttons;
                *x = p.x;
                *y = p.y;
                // The outputs are filled even when this is false, so the caller has to go by the
                // return value.
                return p.has_input;
            },
        .set_rumble = [](int port, bool on) { host.rumble.emplace_back(port, on); },
        .get_connected_device_info = [](int port) { return host.players[port].device; },
    };
}

class InputTest : public testing::Test {
protected:
    void SetUp() override {
        host = {};
        zentil::set_callbacks({}, {}, input_callbacks(), {}, {}, {});
        zentil::init_game_thread_flags();
    }
    void TearDown() override { zentil::set_callbacks({}, {}, {}, {}, {}, {}); }

    uint8_t* rdram = test_cartridge::shared_guest_memory();
};

TEST(StickMapping, ReachesTheConsoleOctagon) {
    struct Case {
        float x, y;
        int8_t expected_x, expected_y;
    };
    // Full deflection along an axis gives 82, and half of it gives 41. On the diagonal both axes
    // stop at 69, and {1, 1} gives the same result as {0.7071, 0.7071}, so input from a square
    // range is brought back to the octagon's edge.
    const Case cases[] = {
        {1, 0, 82, 0},      {0, 1, 0, 82},        {-1, 0, -82, 0},   {0, -1, 0, -82},
        {0.7071f, 0.7071f, 69, 69}, {1, 1, 69, 69}, {-1, -1, -69, -69}, {0.5f, 0, 41, 0},
        {0, 0, 0, 0},
    };
    for (Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        zentil::StickPosition stick = zentil::map_stick(c.x, c.y);
        EXPECT_EQ(stick.x, c.expected_x);
        EXPECT_EQ(stick.y, c.expected_y);
    }
}

TEST_F(InputTest, ControllerInitReportsConnectedPorts) {
    host.players[0].device = {zentil::Device::Controller, zentil::Pak::RumblePak};
    // Recognisable values go into each status entry first, to tell fields that were written from
    // fields that were left alone.
    for (uint32_t port = 0; port < 4; ++port) {
        vesk::store_u16(rdram, status + 4 * port, 0x1234);
        vesk::store_u8(rdram, status + 4 * port + 2, 0x77);
        vesk::store_u8(rdram, status + 4 * port + 3, 0x55);
    }
    EXPECT_EQ(result(call(osContInit_vesk, rdram, {0, pattern, status})), 0u);
    // Bit 0 stands for port 0, the one port with a device.
    EXPECT_EQ(vesk::load_u8(rdram, pattern), 0x01);
    EXPECT_EQ(vesk::load_u16(rdram, status + 0), 5);
    EXPECT_EQ(vesk::load_u8(rdram, status + 2), 1);
    EXPECT_EQ(vesk::load_u8(rdram, status + 3), 0);
    for (uint32_t port = 1; port < 4; ++port) {
        // A port without a device gets 8 in the last byte of its 4-byte entry.
        EXPECT_EQ(vesk::load_u8(rdram, status + 4 * port + 3), 8) << port;
        EXPECT_EQ(vesk::load_u16(rdram, status + 4 * port), 0x1234) << "only errno changes";
    }

    // With the callbacks gone no port counts as connected: the pattern drops to 0 and port 0 now
    // gets error 8 as well.
    zentil::set_callbacks({}, {}, {}, {}, {}, {});
    call(osContInit_vesk, rdram, {0, pattern, status});
    EXPECT_EQ(vesk::load_u8(rdram, pattern), 0x00);
    EXPECT_EQ(vesk::load_u8(rdram, status + 3), 8);
}

TEST_F(InputTest, ReadDataGivesEachPlayersButtonsAndStick) {
    host.players[0] = {.device = {zentil::Device::Controller}, .has_input = true, .buttons = 0x8001, .x = 1, .y = 0};
    host.players[2] = {.device = {zentil::Device::Controller}, .has_input = true, .buttons = 0x0420, .x = -0.5f, .y = 1};
    // Filling the four 6-byte pads with 0xEE makes untouched ones visible: buttons read 0xEEEE,
    // and a signed stick byte reads -18.
    for (uint32_t i = 0; i < 4 * 6; ++i) {
        vesk::store_u8(rdram, pads + i, 0xEE);
    }
    call(osContInit_vesk, rdram, {0, pattern, status});
    call(osCreateMesgQueue_vesk, rdram, {si_queue, si_ring, 1});
    // Event 5 is the SI event. It has to be registered before the read starts, because starting
    // the read posts the message.
    call(osSetEventMesg_vesk, rdram, {5, si_queue, 0x51});
    EXPECT_EQ(result(call(osContStartReadData_vesk, rdram, {si_queue})), 0u);
    EXPECT_EQ(host.polls, 1);
    // The last argument asks not to block, so this succeeds only if the message is there already.
    // Output address 0 discards its value.
    EXPECT_EQ(result(call(osRecvMesg_vesk, rdram, {si_queue, 0, 0})), 0u) << "the SI message arrived";
    // Registrations outlast the test, so this one is cleared to keep later SI messages out of this
    // queue.
    call(osSetEventMesg_vesk, rdram, {5, 0, 0});

    call(osContGetReadData_vesk, rdram, {pads});
    // The expected value for the slanted position comes from the mapping itself. The bounds at the
    // end of the test make sure that it still points the right way.
    zentil::StickPosition second = zentil::map_stick(-0.5f, 1);
    struct Expected {
        uint16_t buttons;
        int8_t x, y;
        uint8_t error;
    };
    const Expected expected[] = {
        {0x8001, 82, 0, 0}, {0xEEEE, -18, -18, 0xEE}, {0x0420, second.x, second.y, 0}, {0xEEEE, -18, -18, 0xEE}};
    for (uint32_t port = 0; port < 4; ++port) {
        SCOPED_TRACE(port);
        uint32_t pad = pads + 6 * port;
        EXPECT_EQ(vesk::load_u16(rdram, pad), expected[port].buttons);
        EXPECT_EQ(vesk::load_s8(rdram, pad + 2), expected[port].x);
        EXPECT_EQ(vesk::load_s8(rdram, pad + 3), expected[port].y);
        EXPECT_EQ(vesk::load_u8(rdram, pad + 4), expected[port].error);
    }
    EXPECT_GT(second.y, 60);
    EXPECT_LT(second.x, -30);
}

TEST_F(InputTest, RumbleNeedsAnInitialisedRumblePak) {
    struct Case {
        zentil::ConnectedDeviceInfo device;
        uint32_t init_result;
        uint32_t access_result;
    };
    // The init result depends on what is missing: 1 without a pak, 11 with another kind of pak, 4
    // without a controller. Motor access then answers 5 in all three cases.
    const Case cases[] = {
        {{zentil::Device::Controller, zentil::Pak::RumblePak}, 0, 0},
        {{zentil::Device::Controller, zentil::Pak::None}, 1, 5},
        {{zentil::Device::Controller, zentil::Pak(2)}, 11, 5},
        {{zentil::Device::None, zentil::Pak::RumblePak}, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.init_result);
        // The cases share one host, so the rumble calls of the previous case have to go.
        host.rumble.clear();
        host.players[2].device = c.device;
        EXPECT_EQ(result(call(osMotorInit_vesk, rdram, {0x80320300, pfs, 2})), c.init_result);
        // The queue, the port and the 0xFF byte are expected in the record in each case, including
        // those where init reports an error.
        EXPECT_EQ(vesk::load_u32(rdram, pfs + 0x4), 0x80320300u);
        EXPECT_EQ(vesk::load_u32(rdram, pfs + 0x8), 2u);
        EXPECT_EQ(vesk::load_u8(rdram, pfs + 0x65), 0xFF);
        EXPECT_EQ(result(call(__osMotorAccess_vesk, rdram, {pfs, 1})), c.access_result);
        EXPECT_EQ(result(call(__osMotorAccess_vesk, rdram, {pfs, 0})), c.access_result);
        if (c.access_result == 0) {
            EXPECT_EQ(host.rumble, (std::vector<std::pair<int, bool>>{{2, true}, {2, false}}));
        } else {
            EXPECT_TRUE(host.rumble.empty());
        }
    }
}

} // namespace
