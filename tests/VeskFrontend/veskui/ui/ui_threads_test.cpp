// The UI lock under load: element work on one thread, frames on another, images released on a
// third, and prompts opened from two threads while frames run. Meant for ThreadSanitizer builds,
// where any race is reported; everywhere it must end without a deadlock.
#include "live_ui.h"

#include "test_support/recording_device.h"
#include "veskui/element.h"
#include "veskui/prompt.h"
#include "veskui/document.h"
#include "veskui/ui_contexts.h"

#include <atomic>
#include <thread>

namespace {

// Gives draw_ui a fixed target size of 640 by 360 without a real surface behind it.
struct SizedFramebuffer final : drenn::RenderFramebuffer {
    uint32_t getWidth() const override { return 640; }
    uint32_t getHeight() const override { return 360; }
};

class UiThreads : public ui_test::LiveUi {
protected:
    void SetUp() override {
        LiveUi::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before the UI is started on top of it.
        if (HasFatalFailure()) return;
        device = render_interface.createDevice();
        veskui::init_ui(&render_interface, device.get());
        // init_ui is called directly here and not through start(), so the flag is kept in step by
        // hand, here and in TearDown.
        started = true;
        queue = device->createCommandQueue(drenn::RenderCommandListType::DIRECT);
        list = queue->createCommandList();
    }
    void TearDown() override {
        // The UI was given a raw pointer to the device, so it shuts down first. The list, queue
        // and device then go in the reverse order of their creation.
        veskui::deinit_ui();
        started = false;
        list.reset();
        queue.reset();
        device.reset();
        LiveUi::TearDown();
    }
    // Frames until `done`; the present thread's loop.
    std::thread frames(std::atomic<bool>& done) {
        // The thread keeps references to the fixture and to `done`, so the caller must join it
        // before either goes away.
        return std::thread([this, &done] {
            SizedFramebuffer framebuffer;
            while (!done.load()) {
                list->begin();
                veskui::draw_ui(list.get(), &framebuffer);
                list->end();
                frame_count++;
            }
        });
    }

    test_support::RecordingInterface render_interface;
    std::unique_ptr<drenn::RenderDevice> device;
    std::unique_ptr<drenn::RenderCommandQueue> queue;
    std::unique_ptr<drenn::RenderCommandList> list;
    std::atomic<int> frame_count{0};
};

TEST_F(UiThreads, ElementWorkFramesAndImageReleasesShareTheUiSafely) {
    const veskui::ContextId context = veskui::create_context();
    veskui::show_context(context);
    std::atomic<bool> done{false};
    std::thread present = frames(done);
    std::thread builder([&] {
        for (int round = 0; round < 150; round++) {
            context.open();
            veskui::Element* element = context.create_element(context.get_root_element(), 0, "div", true);
            // The width runs from 10 to 59 and starts over: round 73 gives 10 + 23 = 33.
            element->set_width(float(10 + round % 50), veskui::Unit::Dp);
            element->set_background_color({uint8_t(round), 40, 90, 255});
            element->set_text("row " + std::to_string(round));
            // Rounds 0, 3, 6 and so on up to 147 detach the new element and then destroy it, which
            // is 50 of the 150. The others stay, so the tree keeps growing while it is drawn.
            if (round % 3 == 0 && context.get_root_element()->remove_child(element->get_resource_id(), false)) {
                context.destroy_resource(element);
            }
            context.close();
        }
    });
    std::thread images([&] {
        const std::vector<uint8_t> pixels(4 * 4 * 4, 200);
        for (int round = 0; round < 150; round++) {
            // The same name is queued and released in every round, so a release can come before or
            // after a frame has taken up the queued image.
            veskui::queue_image_from_bytes_rgba32("?/threads/picture", pixels, 4, 4);
            veskui::release_image("?/threads/picture");
        }
    });
    // The workers are joined while frames still run. The wait for five frames makes sure that
    // drawing really took place, even if the workers were quick, before `done` ends the loop.
    builder.join();
    images.join();
    while (frame_count.load() < 5) std::this_thread::yield();
    done.store(true);
    present.join();
    EXPECT_TRUE(veskui::is_context_shown(context));
}

TEST_F(UiThreads, PromptsFromTwoThreadsWhileFramesRunKeepTheLockOrder) {
    std::atomic<bool> done{false};
    std::thread present = frames(done);
    std::atomic<int> cancels{0};
    // `which` shifts the pattern, so the threads open different kinds at different times: info
    // prompts come at rounds 0, 3, 6 for the first and 2, 5, 8 for the second.
    const auto opener = [&](int which) {
        for (int round = 0; round < 60; round++) {
            if ((round + which) % 3 == 0) {
                veskui::open_info_prompt("Info", "text", "OK", [&] { cancels++; }, veskui::ButtonStyle::Elevated);
            } else {
                veskui::open_prompt("Ask", "text", "Yes", "No", nullptr, [&] { cancels++; }, veskui::ButtonStyle::Success,
                                    veskui::ButtonStyle::Danger, round % 2 == 0);
            }
            // close_prompt names no prompt, so it may just as well close one that the other thread
            // opened.
            if (round % 4 == 3) veskui::close_prompt();
        }
    };
    std::thread first(opener, 0);
    std::thread second(opener, 1);
    first.join();
    second.join();
    // One thread may have opened a prompt after the other's last close, so a final close is needed
    // before the hidden state can be checked.
    veskui::close_prompt();
    done.store(true);
    present.join();
    EXPECT_FALSE(veskui::is_context_shown(veskui::get_prompt_elements().context));
    // How the two threads interleave is not fixed, so only a lower bound can be checked and not an
    // exact count.
    EXPECT_GT(cancels.load(), 0);
}

} // namespace
