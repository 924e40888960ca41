/*
 * Tests the inspector against real SDL windows: which events it consumes, how frames run without a
 * renderer back end, how its layout file is saved and loaded, where it puts the pointer, and what
 * its Vulkan callback prints. Most tests build an inspector on the fixture's window, run newFrame,
 * some ImGui calls and endFrame, then look at Dear ImGui's global state, which belongs to that
 * inspector's context. An inspector has to be destroyed before its window, and destroying it is
 * also what writes the layout file.
 */
#include "tolvo/inspector.h"

#include "test_support/temp_dir.h"
#include "test_support/x_server.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using Tolvo::Inspector;

// A hidden SDL window on the test display, the platform back end's window.
class InspectorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("inspector test", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    // Runs even when SetUp failed, hence the null check. The inspectors of these tests are locals
    // and are gone by now, so none outlives the window.
    void TearDown() override {
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // No renderer back end: graphics API 2.
    std::unique_ptr<Inspector> makeInspector() { return std::make_unique<Inspector>(nullptr, nullptr, 2, window); }
    // Where the Game editor window stands in the first frame after inspector loaded ini.
    static ImVec2 gameEditorPositionLoaded(Inspector &inspector, const std::filesystem::path &ini) {
        // The layout has to be loaded before Begin first creates the window, since that is when
        // Dear ImGui applies a saved position. No position is set here, so whatever is returned
        // comes from the file or from the defaults.
        inspector.setIniFilename(ini);
        inspector.newFrame();
        ImGui::Begin("Game editor");
        const ImVec2 position = ImGui::GetWindowPos();
        ImGui::End();
        inspector.endFrame();
        return position;
    }

    SDL_Window *window = nullptr;
};

// Builds a zeroed event and fills in a plausible value where the type calls for one, such as a key
// or a button.
SDL_Event eventOfType(uint32_t type) {
    SDL_Event event = {};
    event.type = type;
    if (type == SDL_TEXTINPUT) SDL_strlcpy(event.text.text, "a", sizeof(event.text.text));
    if (type == SDL_KEYDOWN || type == SDL_KEYUP) event.key.keysym.sym = SDLK_a;
    if (type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP) event.button.button = SDL_BUTTON_LEFT;
    if (type == SDL_WINDOWEVENT) event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    return event;
}

TEST_F(InspectorWindowTest, EventsAreConsumedOnlyWhileDearImGuiWantsTheirDevice) {
    struct Case {
        uint32_t type;
        bool wantMouse;
        bool wantKeyboard;
        bool consumed;
    };
    // Each mouse or key event appears twice, once with its own device wanted and once with just
    // the other, so a mix-up of the two flags fails. Text, window and quit events pass through
    // even with both wanted.
    const Case cases[] = {
        {SDL_MOUSEMOTION, true, false, true},      {SDL_MOUSEMOTION, false, true, false},
        {SDL_MOUSEBUTTONDOWN, true, false, true},  {SDL_MOUSEBUTTONDOWN, false, true, false},
        {SDL_MOUSEBUTTONUP, true, false, true},    {SDL_MOUSEBUTTONUP, false, true, false},
        {SDL_MOUSEWHEEL, true, false, true},       {SDL_MOUSEWHEEL, false, true, false},
        {SDL_KEYDOWN, false, true, true},          {SDL_KEYDOWN, true, false, false},
        {SDL_KEYUP, false, true, true},            {SDL_KEYUP, true, false, false},
        {SDL_TEXTINPUT, true, true, false},        {SDL_WINDOWEVENT, true, true, false},
        {SDL_QUIT, true, true, false},
    };
    auto inspector = makeInspector();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "event 0x" << std::hex << c.type << " mouse " << c.wantMouse << " keyboard "
                                        << c.wantKeyboard);
        // The flags are set by hand and no frame runs in between, because NewFrame works them out
        // anew.
        ImGuiIO &io = ImGui::GetIO();
        io.WantCaptureMouse = c.wantMouse;
        io.WantCaptureKeyboard = c.wantKeyboard;
        EXPECT_EQ(inspector->handleSdlEvent(eventOfType(c.type)), c.consumed);
    }
}

TEST_F(InspectorWindowTest, WithoutARendererBackEndFramesRunAndDrawRecordsNothing) {
    auto inspector = makeInspector();
    EXPECT_EQ(inspector->rendererBackend(), Inspector::NoRenderer);
    // NewFrame needs a built font atlas, which a renderer back end would otherwise provide.
    EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
    // Nothing finished yet: there is no draw data.
    inspector->draw(nullptr);
    EXPECT_EQ(ImGui::GetDrawData(), nullptr);
    for (int frame = 0; frame < 3; frame++) {
        inspector->newFrame();
        ImGui::Begin("Game editor");
        ImGui::Text("frame %d", frame);
        ImGui::End();
        inspector->endFrame();
        // The lock is free again, and draw with no back end reaches no command list.
        inspector->draw(nullptr);
    }
    ASSERT_NE(ImGui::GetDrawData(), nullptr);
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
    // Taking the mutex shows that neither endFrame nor draw kept it. It is given back before the
    // inspector is destroyed.
    EXPECT_TRUE(inspector->mutex.try_lock());
    inspector->mutex.unlock();
}

TEST_F(InspectorWindowTest, TheLayoutFileIsWrittenOnDestructionAndReadByTheNextInspector) {
    test_support::TempDir dir;
    // The folder name has a space and a non-ASCII letter, so the path must survive its conversion
    // for Dear ImGui in both directions, saving and loading.
    const std::filesystem::path ini = dir.path() / "layout ü" / "tolvo-imgui.ini";
    std::filesystem::create_directories(ini.parent_path());
    {
        // This scope ends the first inspector, so the file can be checked for absence before its
        // destruction and for presence after it.
        auto inspector = makeInspector();
        inspector->setIniFilename(ini);
        inspector->newFrame();
        ImGui::SetNextWindowPos(ImVec2(123, 77));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("Game editor");
        ImGui::End();
        inspector->endFrame();
        EXPECT_FALSE(std::filesystem::exists(ini));
    }
    ASSERT_TRUE(std::filesystem::exists(ini));
    std::ifstream file(ini);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("[Window][Game editor]\nPos=123,77\nSize=300,200"), std::string::npos) << text.str();

    // Sets no position of its own, so 123,77 can come from the file alone.
    auto inspector = makeInspector();
    const ImVec2 position = gameEditorPositionLoaded(*inspector, ini);
    EXPECT_EQ(position.x, 123.0f);
    EXPECT_EQ(position.y, 77.0f);
}

TEST_F(InspectorWindowTest, DamagedTableSectionsOfAHandEditedLayoutAreLeftOut) {
    struct Case {
        const char *table;
        bool kept;
    };
    // The number after the comma is the column count: 512 is the largest kept here and 513 is
    // dropped, as are negative counts.
    const Case cases[] = {
        // Dear ImGui's own reading wrote through a null pointer for these two.
        {"[Table][0x0000002A,200000000]", false},
        {"[Table][0x0000002A,-5]", false},
        // Half a gigabyte of column settings.
        {"[Table][0x0000002A,40000000]", false},
        {"[Table][0x0000002A,513]", false},
        {"[Table][0x0000002A,3]", true},
        {"[Table][0x0000002A,512]", true},
    };
    for (const Case &c : cases) {
        test_support::TempDir dir;
        const std::filesystem::path ini = dir.path() / "tolvo-imgui.ini";
        {
            std::ofstream file(ini, std::ios::binary);
            // A damaged section must take its column line with it and still leave the window
            // section after it readable. The table line ends in a carriage return and newline, the
            // others in a newline, so both endings are met.
            file << c.table << "\r\nColumn 0  Width=42\n\n[Window][Game editor]\nPos=123,77\nSize=300,200\n";
        }
        auto inspector = makeInspector();
        const ImVec2 position = gameEditorPositionLoaded(*inspector, ini);
        EXPECT_EQ(position.x, 123.0f) << c.table;
        EXPECT_EQ(position.y, 77.0f) << c.table;
        // Saving to memory writes out the settings that loading accepted, which shows whether the
        // table got through.
        const std::string saved = ImGui::SaveIniSettingsToMemory();
        EXPECT_EQ(saved.find("[Table][0x0000002A") != std::string::npos, c.kept) << c.table << "\n" << saved;
    }
}

TEST_F(InspectorWindowTest, APipeInTheLayoutFilesPlaceIsNeitherReadNorWritten) {
    test_support::TempDir dir;
    const std::filesystem::path ini = dir.path() / "tolvo-imgui.ini";
    // Opening a pipe normally blocks until the other end is opened too, so an inspector that tried
    // it would hang here without the thread below.
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    // Frees a reader or writer that opened the pipe, so that a fault fails the test instead of
    // holding it.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> done = false;
    std::atomic<bool> read = false;
    std::atomic<bool> written = false;
    std::thread opener([&] {
        while (!done) {
            // A non-blocking open for writing succeeds just when someone has the pipe open for
            // reading. The thread closes its own read end before each new round, so that someone
            // is the inspector.
            if (const int fd = ::open(ini.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                read = true;
                ::close(fd);
            }
            // This open succeeds without a writer. Holding it for 5 ms lets a blocked writer go on
            // and leaves it time to send the byte that read looks for.
            if (const int fd = ::open(ini.c_str(), O_RDONLY | O_NONBLOCK); fd >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                char byte;
                if (::read(fd, &byte, 1) == 1) written = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    {
        auto inspector = makeInspector();
        inspector->setIniFilename(ini);
        inspector->newFrame();
        ImGui::SetNextWindowPos(ImVec2(123, 77));
        ImGui::Begin("Game editor");
        ImGui::End();
        inspector->endFrame();
    }
    // Set after the scope above, because the layout would be written on destruction and the thread
    // must still be watching then.
    done = true;
    opener.join();
    std::signal(SIGPIPE, previous);
    EXPECT_FALSE(read);
    EXPECT_FALSE(written);
    // The pipe must also not have been replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(ini));
}

// A focused window on an X server of its own, whose pointer and focus no other test moves.
class InspectorPointer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // The server has to run before SDL's video starts, since SDL connects to its display at
        // that point.
        ASSERT_TRUE(server.start(800, 600, error)) << error;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("inspector pointer", 0, 0, 640, 480, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_SetWindowInputFocus(window);
        // Focus arrives as an event from the server, so events are pumped until SDL has seen it,
        // for about a second at most.
        for (int i = 0; i < 100 && SDL_GetKeyboardFocus() != window; i++) {
            SDL_PumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(SDL_GetKeyboardFocus(), window);
    }
    void TearDown() override {
        // The inspector is a member here and would otherwise outlive the window and SDL's video.
        inspector.reset();
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    ImVec2 frame() {
        inspector->newFrame();
        // Read after newFrame, which is where queued mouse events and the back end's own update
        // reach MousePos.
        const ImVec2 position = ImGui::GetIO().MousePos;
        inspector->endFrame();
        return position;
    }

    test_support::XServer server;
    SDL_Window *window = nullptr;
    std::unique_ptr<Inspector> inspector;
};

// With its window focused, the SDL2 back end takes the pointer's place from SDL's global pointer
// state at every frame; the window's own events put it back, so a click lands where its events
// say, until the pointer leaves the window.
TEST_F(InspectorPointer, ThePointerIsWhereTheWindowsOwnEventsPutIt) {
    // Puts the real pointer away from the 200,150 of the event below, so a position taken from
    // SDL's global state would show.
    SDL_WarpMouseGlobal(600, 400);
    inspector = std::make_unique<Inspector>(nullptr, nullptr, 2, window);
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = SDL_GetWindowID(window);
    motion.motion.x = 200;
    motion.motion.y = 150;
    inspector->handleSdlEvent(motion);
    // Several frames, because the global state is read again in each and must not win in a later
    // one.
    for (int i = 0; i < 3; i++) {
        const ImVec2 position = frame();
        EXPECT_EQ(position.x, 200.0f) << "frame " << i;
        EXPECT_EQ(position.y, 150.0f) << "frame " << i;
    }
    SDL_Event leave = {};
    leave.type = SDL_WINDOWEVENT;
    leave.window.windowID = motion.motion.windowID;
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    inspector->handleSdlEvent(leave);
    // The back end can act on a leave a frame late, so the position is checked in the second
    // frame. The check asks just that it has moved off 200, not where it is.
    frame();
    EXPECT_NE(frame().x, 200.0f) << "the window's events no longer place it";
}

// The codes are negative and printed as unsigned 32-bit hex: VK_ERROR_DEVICE_LOST is -4, so
// 0xFFFFFFFC. Comparing the whole output also shows that VK_SUCCESS added no line.
TEST(InspectorErrors, AFailingVulkanCallIsPrintedAndSuccessIsSilent) {
    testing::internal::CaptureStderr();
    Inspector::vulkanErrorCallback(VK_SUCCESS);
    Inspector::vulkanErrorCallback(VK_ERROR_DEVICE_LOST);
    Inspector::vulkanErrorCallback(VK_ERROR_OUT_OF_DATE_KHR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ImGui Vulkan Backend failed with error code 0xFFFFFFFC.\n"
              "ImGui Vulkan Backend failed with error code 0xC4653214.\n");
}

} // namespace
