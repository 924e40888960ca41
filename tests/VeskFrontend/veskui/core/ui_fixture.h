#pragma once
// A live toolkit with the UI's "main" context; every UI context is destroyed after each test.
#include "veskui/document.h"
#include "veskui/element.h"
#include "veskui/queued_callbacks.h"
#include "veskui/ui_context.h"

#include <RmlUi/Core.h>
#include <gtest/gtest.h>

#include "recording_render_interface.h"

#include <memory>
#include <string_view>
#include <string>
#include <vector>

// An element that records what it handles and can consume arrow keys.
class Probe : public veskui::Element {
public:
    Probe(veskui::ResourceId id, veskui::Element* parent, uint32_t events, bool can_set_text = false)
        : Element(id, parent, events, "div", can_set_text) {}

    bool handle_navigation_key(Rml::Event&) override { return consume_keys; }
    void process_event(const veskui::Event& event) override {
        seen.push_back(event);
        if (on_event) on_event(event);
    }

    std::vector<veskui::Event> seen;
    bool consume_keys = false;
    std::function<void(const veskui::Event&)> on_event;
};

template <typename T, typename... Args>
T* make(veskui::ContextId context, Args&&... args) {
    return veskui::create_element<T>(context, std::forward<Args>(args)...);
}

template <typename It>
uint32_t mask(It first, It last) {
    uint32_t m = 0;
    for (; first != last; ++first) m |= veskui::event_mask(*first);
    return m;
}
inline uint32_t mask(std::initializer_list<veskui::EventType> types) { return mask(types.begin(), types.end()); }

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        Rml::SetRenderInterface(recorder.GetAdaptedInterface());
        ASSERT_TRUE(Rml::Initialise());
        rml_context = Rml::CreateContext("main", {800, 600});
        ASSERT_NE(rml_context, nullptr);
        drain_callbacks();
    }
    void TearDown() override {
        veskui::try_close_current_context();
        veskui::destroy_all_contexts();
        drain_callbacks();
        Rml::Shutdown();
    }

    static std::vector<veskui::QueuedCallback> drain_callbacks() {
        std::vector<veskui::QueuedCallback> out;
        veskui::QueuedCallback record;
        while (veskui::take_queued_callback(record)) out.push_back(std::move(record));
        return out;
    }

    // A context opened on this thread with its document shown, so its elements can take focus.
    veskui::ContextId open_shown_context() {
        const veskui::ContextId id = veskui::create_context();
        id.get_document()->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
        id.open();
        return id;
    }

    RecordingRenderInterface recorder;
    Rml::Context* rml_context = nullptr;
};

// The stderr text of a fatal context error: the box, then the fatal exit's line.
inline std::string fatal_pattern(const std::string& text) {
    std::string message;
    for (char c : "Fatal error in mod - " + text + ".") {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) message += '\\';
        message += c;
    }
    return message + "\n(.|\n)*Exiting with exit status '1'\\. Function context_error, at file "
                     "lib/VeskFrontend/veskui/src/core/ui_context\\.cpp:[0-9]+";
}
