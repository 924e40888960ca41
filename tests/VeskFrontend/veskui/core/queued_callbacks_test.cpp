/*
 * Checks the queue that carries element events to registered callbacks. A dispatched event adds
 * one record per matching callback and then goes to the element's own handler; drain_callbacks()
 * takes the records out and leaves the queue empty. Tests that create elements therefore drain
 * once after the first process_updates(), so that records from creation do not mix with their own.
 */
#include "ui_fixture.h"

#include <thread>

using namespace veskui;

namespace {

class QueuedCallbacksTest : public UiTest {};

TEST_F(QueuedCallbacksTest, EachCallbackIsRecordedInOrderBeforeTheElementReacts) {
    const ContextId context = open_shown_context();
    Probe* button = make<Probe>(context, context.get_root_element(), mask({EventType::Click}));
    button->register_callback(context, 0x80001000, 11);
    button->register_callback(context, 0x80002000, 22);
    context.process_updates(); // its first Update is recorded too
    // One Update for each of the two registrations; the drain also empties the queue for the
    // click.
    ASSERT_EQ(drain_callbacks().size(), 2u);

    size_t queued_before_reaction = 0;
    // Draining inside the handler counts what was queued before the element reacted: 2, one per
    // callback.
    button->on_event = [&](const Event&) { queued_before_reaction = drain_callbacks().size(); };
    button->get_rml_element()->DispatchEvent("click", {{"mouse_x", 3.0f}, {"mouse_y", 4.0f}});
    EXPECT_EQ(queued_before_reaction, 2u);

    // The handler would drain the queue again and leave nothing for the checks below.
    button->on_event = nullptr;
    button->get_rml_element()->DispatchEvent("click", {{"mouse_x", 3.0f}, {"mouse_y", 4.0f}});
    const std::vector<QueuedCallback> records = drain_callbacks();
    ASSERT_EQ(records.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(records[i].resource, button->get_resource_id());
        EXPECT_EQ(records[i].event.type, EventType::Click);
        EXPECT_EQ(std::get<EventClick>(records[i].event.payload).x, 3.0f);
        EXPECT_EQ(records[i].callback.context, context);
    }
    EXPECT_EQ(records[0].callback.callback, 0x80001000u);
    EXPECT_EQ(records[1].callback.userdata, 22u);
}

TEST_F(QueuedCallbacksTest, ATextRecordOwnsItsCopy) {
    const ContextId context = open_shown_context();
    Probe* input = make<Probe>(context, context.get_root_element(), mask({EventType::Text}));
    input->register_callback(context, 0x80003000, 0);
    context.process_updates();
    drain_callbacks();
    input->set_input_text("first value");
    input->get_rml_element()->DispatchEvent("change", {});
    // The text changes and the element is destroyed before the drain, so a record that referred to
    // the element's text would fail here.
    input->set_input_text("changed");
    ASSERT_TRUE(context.get_root_element()->remove_child(input->get_resource_id(), true));
    const std::vector<QueuedCallback> records = drain_callbacks();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::get<EventText>(records[0].event.payload).text, "first value");
}

TEST_F(QueuedCallbacksTest, TheQueueGrowsPastItsFirstCapacity) {
    // No element is involved: queue_callback() is called directly, 700 times from each thread,
    // which makes 1400 records and passes 1024 whatever the interleaving.
    const UICallback callback{.context = ContextId::null(), .callback = 1, .userdata = 2};
    // From two producers, beyond the first 1024 records.
    std::thread other([&] {
        for (uint32_t i = 0; i < 700; ++i) queue_callback(ResourceId{i}, Event{EventType::Update, std::monostate{}}, callback);
    });
    for (uint32_t i = 0; i < 700; ++i) {
        queue_callback(ResourceId{i}, Event{EventType::Text, EventText{"record " + std::to_string(i)}}, callback);
    }
    other.join();
    const std::vector<QueuedCallback> records = drain_callbacks();
    ASSERT_EQ(records.size(), 1400u);
    std::vector<uint32_t> text_order;
    for (const QueuedCallback& r : records) {
        if (r.event.type == EventType::Text) {
            // The text repeats the resource value, so a record mixed up during growth shows.
            EXPECT_EQ(std::get<EventText>(r.event.payload).text, "record " + std::to_string(r.resource.value));
            text_order.push_back(r.resource.value);
        }
    }
    EXPECT_TRUE(std::is_sorted(text_order.begin(), text_order.end())) << "one producer's records keep their order";
    EXPECT_EQ(text_order.size(), 700u);
}

} // namespace
