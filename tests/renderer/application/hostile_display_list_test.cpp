// Hostile display lists and video registers through the whole renderer on lavapipe with the
// validation layer: the interpreter, the frame state and the workload and present threads must
// neither crash nor hang nor make GPU objects of sizes taken unchecked from the list.

#include "tolvo/application.h"

#include "tolvo/gbi.h"
#include "tolvo/interpreter.h"
#include "tolvo/rsp.h"
#include "tolvo/present_queue.h"
#include "tolvo/state.h"
#include "tolvo/workload_queue.h"

#include "application_host_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Command = Tolvo::GBICommand;

// The list has 0x10000 bytes, or 8192 commands of 8 bytes, before it would run into the data. All
// four addresses lie below the 8 MiB end of RDRAM.
constexpr uint32_t ListAddress = 0x700000;
constexpr uint32_t DataAddress = 0x710000;
constexpr uint32_t ColorImage = 0x400000;
constexpr uint32_t DepthImage = 0x480000;

// F3DEX2 and RDP command words.
constexpr uint32_t colorImage(uint32_t siz, uint32_t width) { return 0xFF000000u | siz << 19 | ((width - 1) & 0xFFF); }
// Same layout as the colour image command: the size code from bit 19 and the width less one in the
// low 12 bits, so 320 is stored as 0x13F and 4096 as 0xFFF.
constexpr uint32_t textureImage(uint32_t siz, uint32_t width) { return 0xFD000000u | siz << 19 | ((width - 1) & 0xFFF); }
// Bits 20 and 21 of the first word choose the cycle type: 3 is fill, 2 is copy, and 0, as in the
// 0xEF000CC0 used further down, is one-cycle.
constexpr Command fillCycle{0xEF3000C0, 0};
constexpr Command copyCycle{0xEF2000C0, 0};
constexpr Command fillColor{0xF7000000, 0x338F338F};
constexpr Command pipeSync{0xE7000000, 0};
// Rectangle corners are in quarter pixels, x in the upper 12 bits and y in the lower. 0xFFF is
// therefore 1023.75, the furthest a corner can go, and 1280 by 960 is 320 by 240 pixels.
constexpr Command fullScissor{0xED000000, 0x00FFFFFF};
constexpr Command screenScissor{0xED000000, (1280u << 12) | 960};
// 64 by 64 pixels.
constexpr Command smallScissor{0xED000000, (256u << 12) | 256};
// Fill rectangles include their lower right pixel, so the corner is 319 * 4 = 1276 and 239 * 4 =
// 956.
constexpr Command fillScreen{0xF6000000 | (1276u << 12) | 956, 0};
constexpr Command fillEverything{0xF6FFFFFF, 0};

struct Case {
    const char *what;
    std::vector<Command> commands;
};

class HostileDisplayListTest : public ApplicationHostFixture {
protected:
    void SetUp() override {
        ApplicationHostFixture::SetUp();
        loadCartridge();
    }

    // Each test calls this itself because the scale is part of what it tests. The configuration
    // has to be set before setup(), and the cartridge starts only once setup has succeeded.
    void start(Tolvo::UserConfiguration::Resolution resolution, double multiplier) {
        app = makeApplication();
        app->userConfig.resolution = resolution;
        app->userConfig.resolutionMultiplier = multiplier;
        testing::internal::CaptureStdout();
        ASSERT_EQ(app->setup(1), Tolvo::Application::SetupResult::Success);
        testing::internal::GetCapturedStdout();
        startCartridge(*app);
    }

    // The list at ListAddress, ended by a full sync, then a VI tick; returns once both threads
    // are done with it.
    void run(const std::vector<Command> &commands) {
        // Works on a copy, since the two closing commands are added here and callers pass lists
        // without them.
        std::vector<Command> list = commands;
        list.push_back({0xE9000000, 0});
        // Ends the display list; without it the interpreter would read on into whatever an
        // earlier, longer list left behind.
        list.push_back({0xDF000000, 0});
        // The length is not checked: a list must stay under the 8192 commands that fit before
        // DataAddress. The longest random list has 2 + 96 * 4 + 2 = 388.
        std::memcpy(rdram.data() + ListAddress, list.data(), list.size() * sizeof(Command));
        app->processDisplayLists(rdram.data(), ListAddress, 0, true);
        app->updateScreen();
        // The counts are read after the list and the tick have been handed in, so they name the
        // newest workload and present, also when the list holds further full syncs. Waiting for
        // both keeps the threads' validation messages within the case that caused them.
        app->workloadQueue->waitForProcessed(app->state->workloadCount);
        app->presentQueue->waitForPresentId(app->state->presentCount);
    }

    // The cases share one application, so framebuffers and RDP state left by one case are there
    // for the next, and the order of the cases is part of the test.
    void runCases(const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            testing::internal::CaptureStderr();
            run(c.commands);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(validationMessages(), 0) << err;
            // Moves the baseline up to the present total, so a message is charged to one case and
            // not to those after it.
            validationBaseline = test_support::validation_log().count.load();
        }
    }

    void TearDown() override {
        // Null when the test never got as far as start(). Otherwise the application is ended and
        // destroyed while the fixture is still set up.
        if (app != nullptr) {
            app->end();
            app.reset();
        }
        ApplicationHostFixture::TearDown();
    }

    // Data of extreme words for the lists to point at.
    void fillData() {
        // Six words repeat over the block. A vertex takes four words, so vertices in a row begin
        // at words 0, 4 and 2 of the pattern and differ from one another before they repeat.
        for (uint32_t i = 0; i < 0x1000; i += 4) {
            // As signed 16-bit halves these include the largest and smallest values, -1 and 0.
            static const uint32_t words[] = {0x7FFF7FFF, 0x80008000, 0xFFFFFFFF, 0x00010000, 0x7FFF0001, 0};
            *reinterpret_cast<uint32_t *>(rdram.data() + DataAddress + i) = words[(i / 4) % std::size(words)];
        }
        // The last word of memory is a texture rectangle, whose two further words lie past the end.
        *reinterpret_cast<Command *>(rdram.data() + rdram.size() - 8) = {0xE4FFFFFF, 0};
    }

    std::unique_ptr<Tolvo::Application> app;
};

std::vector<Case> imageCases() {
    // Filling a 4096 wide 16-bit image covers 1024 rows of 8192 bytes, 8 MiB in all, from an
    // address with only 4 MiB of RDRAM after it. The raw words give sizes the helper is not used
    // for: 0xFF080FFE is size 1 (8-bit) and 0xFFE + 1 = 4095 wide. The overlapping images start
    // 640 bytes, one row of 320 pixels, and 6 bytes into the first.
    return {
        {"colour image 1 wide", {{colorImage(2, 1), ColorImage}, {0xFE000000, DepthImage}, fullScissor, fillCycle, fillColor, fillEverything, pipeSync}},
        {"colour image 4096 wide", {{colorImage(2, 4096), ColorImage}, fullScissor, fillCycle, fillColor, fillEverything, pipeSync}},
        {"32-bit colour image 4096 wide", {{colorImage(3, 4096), ColorImage}, fullScissor, fillCycle, fillColor, fillEverything, pipeSync}},
        {"8-bit colour image 4095 wide", {{0xFF080FFE, ColorImage}, fullScissor, fillCycle, fillColor, fillEverything, pipeSync}},
        {"4-bit colour image", {{0xFF000FFE, ColorImage}, fullScissor, fillCycle, fillColor, fillEverything, pipeSync}},
        {"odd width", {{colorImage(2, 333), ColorImage + 2}, {0xFE000000, ColorImage + 2}, fullScissor, fillCycle, fillColor, fillEverything, pipeSync}},
        {"image past the end of RDRAM", {{colorImage(2, 4096), 0x7FFFF0}, fullScissor, fillCycle, fillColor, fillEverything, pipeSync}},
        {"image at the top of the segment range", {{colorImage(3, 4096), 0x00FFFFFC}, {0xFE000000, 0x00FFFFF0}, fullScissor, fillCycle, fillColor, fillEverything, pipeSync}},
        {"overlapping images", {{colorImage(2, 320), ColorImage}, screenScissor, fillCycle, fillColor, fillScreen, pipeSync,
                                 {colorImage(2, 4096), ColorImage + 640}, fullScissor, fillEverything, pipeSync,
                                 {colorImage(3, 17), ColorImage + 6}, fillEverything, pipeSync,
                                 {colorImage(2, 320), ColorImage}, screenScissor, fillScreen, pipeSync}},
        {"inverted scissor", {{colorImage(2, 320), ColorImage}, {0xEDFFFFFF, 0}, fillCycle, fillColor, fillEverything, {0xF6000000, 0x00FFFFFF}, pipeSync}},
        {"inverted fill", {{colorImage(2, 320), ColorImage}, fullScissor, fillCycle, fillColor, {0xF6000000, 0x00FFFFFF}, pipeSync}},
    };
}

// Lists whose vertices, matrices, indices and calls are out of range, over data of extreme words.
std::vector<Case> rspCases() {
    constexpr Command draw{0xEF000CC0, 0x0F0A4000};
    // A valid target, depth image, scissor and draw mode, so that the bad commands after it reach
    // actual drawing. The last command loads the viewport from DataAddress, which makes the
    // viewport extreme too.
    const std::vector<Command> target{{colorImage(2, 320), ColorImage}, {0xFE000000, DepthImage}, screenScissor, draw,
                                      {0xFCFFFFFF, 0xFFFE793C}, {0xD9000000, 0x00200005}, {0xDC080008, DataAddress}};
    // Puts the common setup in front of a case. The plain branch cases go without it, because they
    // jump to ListAddress and ListAddress + 8 and count on their own commands being there.
    const auto with = [&](std::vector<Command> commands) {
        std::vector<Command> list = target;
        list.insert(list.end(), commands.begin(), commands.end());
        return list;
    };
    // F3DEX2 stores the push bit of a matrix command inverted, so a clear low bit asks for a push.
    // Bit 2 picks the projection matrix, and the two kinds alternate, 40 pushes of each.
    std::vector<Command> pushes, pops;
    for (int i = 0; i < 40; i++) {
        pushes.push_back({0xDA380000, DataAddress});
        pushes.push_back({0xDA380004, DataAddress});
    }
    for (int i = 0; i < 40; i++) {
        // The operand is in bytes, so 64 pops one matrix.
        pops.push_back({0xD8380002, 64});
    }
    std::vector<Command> both = pushes;
    both.insert(both.end(), pops.begin(), pops.end());
    // As a signed number this is -64, a pop by a negative amount; read as unsigned it asks for
    // 67108863 matrices.
    both.push_back({0xD8380002, 0xFFFFFFC0});
    // Draws with whatever the stack holds by now. The vertex command keeps its count in bits 12 to
    // 19 and twice the end index in the low byte: 0x01020040 loads 32 vertices into 0 to 31, but
    // 0x01020004 ends at 2 and so starts at -30.
    both.push_back({0x01020004, DataAddress});
    both.push_back({0x05000204, 0});
    // Triangle commands hold doubled indices: 0x05000204 is 0, 1, 2, and 0xFE is 127. 0xDB060018
    // sets segment 6 (0x18 / 4), which the 0x06 addresses then go through. 0xDE000000 calls and
    // keeps a return address, while 0xDE010000 branches without one, so the loops test both a
    // growing stack and an endless list. The last case needs the command fillData() leaves at the
    // end of RDRAM.
    return {
        {"extreme matrices and vertices", with({{0xDA380007, DataAddress}, {0xDA380003, DataAddress + 64}, {0x01020040, DataAddress},
                                                {0x05000204, 0}, {0x06020406, 0x00080A0C}, {0x07000204, 0x00060810}})},
        {"out-of-range vertex indices", with({{0x01020040, DataAddress}, {0x05FEFEFE, 0}, {0x06FEFC02, 0x00FE8040},
                                              {0x07FE0204, 0x00FEFCFA}, {0x0101FFFE, DataAddress}, {0x010FF0FE, DataAddress},
                                              {0x02FFFFFF, 0xFFFFFFFF}, {0x03FFFFFE, 0}, {0x05000204, 0}})},
        {"loads beyond RDRAM", with({{0xDA380007, 0x00FFFFF0}, {0x01020004, 0x00FFFFF0}, {0xDC080008, 0x00FFFFF8},
                                     {0xDCFFFFFF, 0x00FFFFFF}, {0xDBFFFFFF, 0xFFFFFFFF}, {0xDC08060A, 0x007FFFF8}, {0x05000204, 0}})},
        {"matrix stack overflow and underflow", with(both)},
        {"segment beyond RDRAM", with({{0xDB060018, 0xFFFFFFFF}, {0xDE000000, 0x06000000}, {0xDA380007, 0x06000000},
                                       {0x01020004, 0x06FFFFF0}})},
        {"call to itself", with({{0xDE000000, ListAddress}})},
        {"branch to itself", {{0xDE010000, ListAddress}}},
        {"branch forever through two lists", {{0xDE010000, ListAddress + 8}, {0xDE010000, ListAddress}}},
        {"texture rectangle at the end of memory", {{colorImage(2, 320), ColorImage}, screenScissor, copyCycle, {0xDE010000, 0x007FFFF8}}},
    };
}

// Texture rectangles and loads with extreme fields; a small scissor keeps lavapipe's work small.
std::vector<Case> textureCases() {
    // Loads go through tile 7 and draws through tile 0. A texture rectangle takes its texture
    // start and its steps from the 0xE1 and 0xF1 commands behind it, so the three must stay
    // together. Steps have ten fraction bits: 0x10000400 moves 4 texels per pixel across and 1
    // down.
    return {
        {"texture rectangle extremes",
         {{colorImage(2, 320), ColorImage}, smallScissor, copyCycle, {textureImage(2, 4096), 0x00FFFFF0}, {0xF5100000, 0x07000000},
          {0xF3000000, 0x077FF000}, {0xF5101000, 0}, {0xF2FFFFFF, 0x00FFFFFF}, {0xE4FFFFFF, 0}, {0xE1000000, 0x80008000},
          {0xF1000000, 0xFFFFFFFF}, {0xE4000000, 0x00FFFFFF}, {0xE1000000, 0x7FFF7FFF}, {0xF1000000, 0x80007FFF}, pipeSync}},
        {"texture loads extremes",
         {{colorImage(2, 320), ColorImage}, smallScissor, copyCycle, {textureImage(3, 4096), 0x7FFFF8},
          {0xF5FFFFFF, 0x07FFFFFF}, {0xF3FFFFFF, 0x07FFFFFF}, {0xF4FFFFFF, 0x07FFFFFF}, {0xF4000000, 0x07FFFFFF},
          {0xF0000000, 0x07FFF000}, {0xF5E001FF, 0x07000000}, {0xF0000000, 0x07FFF000},
          {0xF5101000 | 511, 0x00000000}, {0xF2000000, 0x00FFFFFF},
          {0xE4000000 | (1200u << 12) | 900, 0x00000000}, {0xE1000000, 0}, {0xF1000000, 0x10000400}, pipeSync}},
    };
}

TEST_F(HostileDisplayListTest, ImagesAndScissorsAtScaleOne) {
    start(Tolvo::UserConfiguration::Resolution::Manual, 1);
    runCases(imageCases());
}

TEST_F(HostileDisplayListTest, TextureRectanglesAndLoads) {
    start(Tolvo::UserConfiguration::Resolution::Manual, 1);
    runCases(textureCases());
}

// The lists of the scale one test again, where a 4096 wide image now asks for 20480 pixels.
TEST_F(HostileDisplayListTest, ImagesAndScissorsAtALargeScale) {
    // 4096 x 5 passes the largest image lavapipe makes.
    start(Tolvo::UserConfiguration::Resolution::Manual, 5);
    runCases(imageCases());
}

// The scale follows from the window and VI heights here, not from a number the test picks.
TEST_F(HostileDisplayListTest, ImagesAtTheWindowsIntegerScale) {
    start(Tolvo::UserConfiguration::Resolution::WindowIntegerScale, 1);
    runCases(imageCases());
}

// Untextured one-cycle rectangles, the first draws of the application (the decal is drawn in
// place): the raster pipelines read the draw-call tiles' buffer.
TEST_F(HostileDisplayListTest, UntexturedRectanglesAsTheFirstDraws) {
    start(Tolvo::UserConfiguration::Resolution::Manual, 1);
    // Covers (10, 10) to (200, 200), as 40 / 4 and 800 / 4. The depth bits are added to the low
    // mode word, so the cases differ in nothing else. Only the first case meets an application
    // that has drawn nothing, so the order of the cases matters.
    const auto rectangle = [](uint32_t depthBits) {
        return std::vector<Command>{{colorImage(2, 320), ColorImage}, {0xFE000000, DepthImage}, screenScissor,
                                    {0xFCFFFFFF, 0xFFFE793C}, {0xEF000CC0, 0x0F0A4000 | depthBits},
                                    {0xE4000000 | 800u << 12 | 800, 40u << 12 | 40}, {0xE1000000, 0}, {0xF1000000, 0x04000400}};
    };
    // Depth compare 0x10, update 0x20, decal mode 0xC00: a decal is drawn over a read-only depth
    // attachment also when it asks for depth updates.
    runCases({{"opaque", rectangle(0x10)},
              {"decal", rectangle(0xC10)},
              {"decal updating depth", rectangle(0xC30)},
              {"decal updating depth without compare", rectangle(0xC20)}});
}

// Draws into a colour image that is the depth image: the pass has only the depth attachment,
// so only its fills (clears) are drawn, after a normal pass and again after one.
TEST_F(HostileDisplayListTest, DrawsIntoTheDepthImageAsColour) {
    start(Tolvo::UserConfiguration::Resolution::Manual, 1);
    // An ordinary rectangle with depth compare and update (0x30). It comes before and after the
    // odd pass, to show that drawing goes on as usual once the colour image moves away from the
    // depth image.
    const std::vector<Command> normal = {{colorImage(2, 320), ColorImage}, {0xFE000000, DepthImage}, screenScissor,
                                         {0xFCFFFFFF, 0xFFFE793C}, {0xEF000CC0, 0x0F0A4030},
                                         {0xE4000000 | 800u << 12 | 800, 40u << 12 | 40}, {0xE1000000, 0}, {0xF1000000, 0x04000400}};
    std::vector<Command> depthAsColour = normal;
    // The depth image stays set from the normal part, so from here both image commands name
    // DepthImage. It gets a fill, a one-cycle rectangle, then a fill rectangle sent in one-cycle
    // mode.
    depthAsColour.insert(depthAsColour.end(), {pipeSync, {colorImage(2, 320), DepthImage}, fillCycle, fillColor, fillScreen,
                                               pipeSync, {0xEF000CC0, 0x0F0A4030},
                                               {0xE4000000 | 600u << 12 | 600, 20u << 12 | 20}, {0xE1000000, 0}, {0xF1000000, 0x04000400},
                                               {0xF6000000 | 500u << 12 | 500, 10u << 12 | 10}});
    depthAsColour.insert(depthAsColour.end(), normal.begin(), normal.end());
    runCases({{"depth image as colour", depthAsColour}});
}

TEST_F(HostileDisplayListTest, RspCommandsOutOfRange) {
    start(Tolvo::UserConfiguration::Resolution::Manual, 2);
    // Has to come before the cases: their matrices, vertices and viewport are read from this
    // block, and one case branches to the last word of RDRAM.
    fillData();
    runCases(rspCases());
}

// Video registers the game set: an origin past the end of RDRAM, widths of 0, 1 and the
// register's most, the largest scales, over a drawn framebuffer and over RDRAM alone.
TEST_F(HostileDisplayListTest, VideoRegistersOutOfRange) {
    start(Tolvo::UserConfiguration::Resolution::Manual, 2);
    // The registers as the fixture set them up, put back before every case.
    const std::array<uint32_t, 14> drawn = vi;
    struct Registers {
        const char *what;
        // The start registers hold the first position in the upper half and the end in the lower:
        // 0x006C02EC runs from 108 to 748, and 0x000003FF covers the whole range of 0 to 1023. In
        // the scales 0x400 is 1, so 0x200 steps half a pixel. The low two bits of the status give
        // the pixel size, 2 for 16-bit and 3 for 32-bit, and 0x40 marks interlacing.
        uint32_t status, origin, width, hStart, vStart, xScale, yScale;
    } cases[] = {
        {"origin past the end", 3, 0xFFFFFF, 0xFFF, 0x006C02EC, 0x002501FF, 0x200, 0xFFF},
        {"widest, tallest, 32-bit", 3, 0x7FF000, 0xFFF, 0x000003FF, 0x000003FF, 0xFFF, 0xFFF},
        {"width 0", 2, ColorImage, 0, 0x006C02EC, 0x002501FF, 0x200, 0x400},
        {"width 1 interlaced", 0x42, ColorImage, 1, 0x006C02EC, 0x002501FF, 0x001, 0xFFF},
        {"scales 0", 0x42, ColorImage, 320, 0x006C02EC, 0x002501FF, 0, 0},
        {"the drawn framebuffer wider", 2, ColorImage + 8192, 0xFFF, 0x000003FF, 0x000003FF, 0xFFF, 0xFFF},
    };
    for (const bool fromRdram : {false, true}) {
        app->presentQueue->presentFromRdram = fromRdram;
        for (const Registers &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fromRdram ? ", from RDRAM" : ""));
            // run() ends in a VI tick of its own, so the list is drawn and shown under valid
            // registers first and the bad ones follow.
            vi = drawn;
            testing::internal::CaptureStderr();
            // A row of this image is 8192 bytes, so it begins exactly one row after ColorImage:
            // the cases with that origin start a row above it, and the last case starts right on
            // it.
            run({{colorImage(2, 4096), ColorImage + 8192}, fullScissor, fillCycle, fillColor, fillEverything, pipeSync});
            vi[0] = c.status;
            vi[1] = c.origin;
            vi[2] = c.width;
            vi[9] = c.hStart;
            vi[10] = c.vStart;
            vi[12] = c.xScale;
            vi[13] = c.yScale;
            // No list is handed in between these ticks, so what is shown changes through the
            // registers alone.
            for (int tick = 0; tick < 3; tick++) {
                app->updateScreen();
            }
            // The present thread has to be through with these ticks before the messages are
            // counted and the next case changes the registers or the source.
            app->presentQueue->waitForPresentId(app->state->presentCount);
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(validationMessages(), 0);
            validationBaseline = test_support::validation_log().count.load();
        }
    }
}

// S2DEX2 backgrounds and objects from records of extreme and of random words, in both cycle
// modes, under the widest scissor.
TEST_F(HostileDisplayListTest, ObjectAndBackgroundRecordsOutOfRange) {
    start(Tolvo::UserConfiguration::Resolution::Manual, 2);
    Tolvo::GBI gbi;
    gbi.setupRDP(true);
    gbi.setupFamily(uint32_t(Tolvo::GBIFamily::S2DEX2));
    gbi.family = uint32_t(Tolvo::GBIFamily::S2DEX2);
    // The interpreter and the RSP state each keep their own GBI pointer, so both have to be
    // switched to the S2DEX2 table.
    app->interpreter->currentGBI = &gbi;
    app->state->rsp->setGBI(&gbi);
    gbi.resetInit(app->state.get());
    // A fixed seed, and the standard fixes what this generator yields, so the records are the same
    // on every run.
    std::mt19937 random(20261220);
    // Round 0 uses the extreme words. Odd rounds use fully random words in copy mode; the later
    // even ones use one-cycle mode and the mask 0x00FF00FF, which keeps each 16-bit half between 0
    // and 255, so that sizes and positions are small and more likely to be drawn.
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE(round);
        if (round == 0) {
            fillData();
        } else {
            for (uint32_t i = 0; i < 0x1000; i += 4) {
                *reinterpret_cast<uint32_t *>(rdram.data() + DataAddress + i) = round % 2 ? uint32_t(random()) : uint32_t(random()) & 0x00FF00FF;
            }
        }
        std::vector<Command> list{{colorImage(2, 320), ColorImage}, fullScissor, round % 2 ? copyCycle : Command{0xEF000CC0, 0x0F0A4000}};
        for (uint32_t opcode : {0x01u, 0x02u, 0x05u, 0x06u, 0x07u, 0x08u, 0x09u, 0x0Au, 0xDAu, 0xDCu, 0x0Bu, 0x04u}) {
            // The address moves on by 8 bytes each round, up to 56 in the last, so the fields of a
            // record fall on other words of the block.
            list.push_back({opcode << 24, DataAddress + 8 * uint32_t(round)});
            list.push_back(pipeSync);
        }
        testing::internal::CaptureStderr();
        run(list);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(validationMessages(), 0) << err;
        validationBaseline = test_support::validation_log().count.load();
    }
}

// Random lists of RDP and F3DEX2 commands with edge and random fields, over images that overlap
// one another and the VI's, through the threads at scale 2.
TEST_F(HostileDisplayListTest, RandomListsThroughTheThreads) {
    start(Tolvo::UserConfiguration::Resolution::Manual, 2);
    fillData();
    std::mt19937 random(20261221);
    // Both ends are included. The seed is fixed, but the standard leaves this distribution's
    // method and the order in which operands are evaluated open, so another library or compiler
    // may build other lists.
    const auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(random); };
    // About half the values are random and half come from the edges, cut to the field's width:
    // 0xFFFF becomes 0xFFF in 12 bits. A width of 32 is handled apart, since shifting a 32-bit 1
    // by 32 is undefined.
    const auto field = [&](uint32_t bits) {
        static constexpr uint32_t edges[] = {0, 1, 2, 3, 0x7F, 0x80, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0xFFFF, 0xFFFFFF};
        const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        return (pick(0, 1) ? uint32_t(random()) : edges[pick(0, std::size(edges) - 1)]) & mask;
    };
    // Half the addresses come from the table, with overlapping, unaligned and out-of-range ones
    // among them; the others are any multiple of 8 within the 8 MiB.
    const auto address = [&]() {
        static constexpr uint32_t addresses[] = {ColorImage, ColorImage + 640, ColorImage + 2, DepthImage, DataAddress, 0x7FFFF8, 0xFFFFF8, 0};
        return pick(0, 1) ? addresses[pick(0, std::size(addresses) - 1)] : pick(0, 0x7FFFFF) & ~7u;
    };
    // Calls, branches and the end command (0xDE, 0xDF) are left out, so a list runs through to the
    // end that run() adds. 0xE9 is in, so a list can hold several full syncs.
    static constexpr uint8_t opcodes[] = {0xFF, 0xFE, 0xFD, 0xF5, 0xF4, 0xF3, 0xF0, 0xF2, 0xF6, 0xE4, 0xE5, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB,
                                          0xFC, 0xEF, 0xE7, 0xE8, 0xE6, 0xE3, 0xEE, 0xEC, 0xEB, 0xD7, 0xD9, 0xDA, 0xD8, 0xDC, 0xDB,
                                          0x01, 0x02, 0x05, 0x06, 0x07, 0x03, 0xE9, 0x08, 0x0E, 0x0F};
    std::vector<std::string> names;
    std::vector<Case> cases;
    for (int round = 0; round < 24; round++) {
        // The helper stores the width less one, so adding 1 to a 12-bit field gives the full range
        // of 1 to 4096.
        std::vector<Command> list{{colorImage(pick(0, 3), field(12) + 1), address()}, {0xFE000000, address()}};
        for (int n = 0; n < 96; n++) {
            const uint8_t opcode = opcodes[pick(0, std::size(opcodes) - 1)];
            Command command{uint32_t(opcode) << 24 | field(24), field(32)};
            switch (opcode) {
            case 0xFF: case 0xFE: case 0xFD: case 0xDA: case 0xDC: case 0x01:
                // A random 32-bit word would seldom point at anything of use, so commands that
                // take an address get one from address().
                command.w1 = address();
                break;
            case 0xE4: case 0xE5:
                // A scissor within 320 by 240 pixels bounds the work of the rectangle. Its corners
                // are picked independently, so it can also be empty or inverted.
                list.push_back({0xED000000 | pick(0, 1280) << 12 | pick(0, 960), pick(0, 1280) << 12 | pick(0, 960)});
                list.push_back(command);
                list.push_back({0xE1000000, field(32)});
                // The rectangle's last part is left in the variable for the common push below,
                // which keeps 0xE4, 0xE1 and 0xF1 next to one another.
                command = {0xF1000000, field(32)};
                break;
            case 0xF6:
                list.push_back({0xED000000 | pick(0, 1280) << 12 | pick(0, 960), pick(0, 1280) << 12 | pick(0, 960)});
                break;
            default:
                break;
            }
            list.push_back(command);
        }
        names.push_back("random list " + std::to_string(round));
        // The name stays null for now: a growing vector moves its strings, which would leave
        // pointers taken here dangling.
        cases.push_back({nullptr, std::move(list)});
    }
    // All names are in place by now, so the pointers hold until the end of the test.
    for (size_t i = 0; i < cases.size(); i++) {
        cases[i].what = names[i].c_str();
    }
    runCases(cases);
}

} // namespace
