/*
 * Checks the slot table that hands out UI keys, and the rules for opening, using and closing UI
 * contexts built on such keys. The first tests drive a bare SlotMap and pin the key layout: the
 * index in the low 20 bits and the version above it. The context tests run on a live RmlUi and
 * follow keys through creation, lookup, destruction and reuse, with a table of misuses that must
 * end the process. Later tests cover locking between threads, nested scopes and the work delivered
 * by process_updates. Exact keys are expected, so these tests depend on every table starting
 * empty.
 */
#include "ui_fixture.h"

#include "veskui/slot_map.h"

#include <latch>
#include <stdexcept>
#include <thread>

using namespace veskui;

namespace {

// A key is (version << 20) | index and versions start at 1, so the first key is 0x00100000 and not
// 0. That keeps a zero id free to mean null.
TEST(SlotMapTest, KeysCarryIndexAndVersionAndComeBackOnlyBehind64Others) {
    SlotMap<int> table;
    EXPECT_EQ(table.emplace(7), 0x00100000u);
    EXPECT_EQ(table.emplace(8), 0x00100001u);
    int taken = 0;
    ASSERT_TRUE(table.erase(0x00100000, taken));
    EXPECT_EQ(taken, 7);
    EXPECT_EQ(table.find(0x00100000), nullptr);
    // The slot's version no longer matches the key, so a second erase must fail instead of
    // removing whatever the slot holds later.
    EXPECT_FALSE(table.erase(0x00100000, taken)) << "a stale key erases nothing";
    // The freed key waits until more than 64 keys are queued: with 64 waiting a fresh index is
    // taken, with 65 the oldest key comes back.
    std::vector<uint32_t> fresh;
    // Only one key is waiting here, so these 64 inserts take new indices 2 to 65 and leave index 0
    // in the queue.
    for (int i = 0; i < 64; ++i) fresh.push_back(table.emplace(i));
    for (uint32_t key : fresh) EXPECT_NE(key & 0xFFFFF, 0u);
    // Erasing 63 of them brings the queue to 1 + 63 = 64 keys, exactly the limit, so the next
    // insert still has to take the new index 66.
    for (int i = 0; i < 63; ++i) ASSERT_TRUE(table.erase(fresh[i], taken));
    EXPECT_EQ(table.emplace(50) & 0xFFFFF, 66u) << "64 waiting: a new slot";
    // This is the 65th waiting key, which takes the queue past the limit. Index 0 was freed first,
    // so it is the one handed out.
    ASSERT_TRUE(table.erase(fresh[63], taken));
    EXPECT_EQ(table.emplace(100), 0x00100000u + (1u << 20)) << "same index, version + 1, first in first out";
    EXPECT_EQ(*table.find(0x00200000), 100);
    // The live values are 8 at index 1, 50 at index 66 and 100 back at index 0.
    EXPECT_EQ(table.size(), 3u);
}

TEST(SlotMapTest, WalkSkipsErasedSlotsAndClearRestartsAtIndexZero) {
    SlotMap<int> table;
    for (int i = 0; i < 5000; ++i) table.emplace(i); // a second page
    int taken = 0;
    // Index 4097 is erased in place and nothing moves to fill the hole, so keys held for other
    // slots stay valid.
    ASSERT_TRUE(table.erase(0x00100000 | 4097, taken));
    std::vector<uint32_t> walked;
    table.for_each([&](uint32_t key, int&) { walked.push_back(key & 0xFFFFF); });
    EXPECT_EQ(walked.size(), 4999u);
    // Up to the hole, position and index agree. From there on the walk is one ahead, so position
    // 4097 holds index 4098.
    EXPECT_EQ(walked[4096], 4096u);
    EXPECT_EQ(walked[4097], 4098u);
    EXPECT_EQ(table.find(0x00100000 | 20000), nullptr) << "past the highest index";
    // Clearing also resets the versions: the next insert gives 0x00100000 again, not version 2 of
    // index 0. A key kept from before the clear can therefore match a new value.
    table.clear();
    EXPECT_EQ(table.find(0x00100000), nullptr);
    EXPECT_EQ(table.emplace(1), 0x00100000u);
}

// Follows index 0 through its whole life. Each round erases it and inserts until it comes back one
// version higher, and once version 1023 has been erased it must not come back at all.
TEST(SlotMapTest, ASlotWhoseVersionsAreUsedUpIsRetired) {
    SlotMap<int> table;
    uint32_t key = table.emplace(0);
    int taken = 0;
    // 64 fillers wait in the reuse queue, so index 0 comes back after 64 of them each round.
    std::vector<uint32_t> fillers;
    // The fillers take indices 1 to 64. Erasing them leaves 64 keys waiting, so erasing index 0
    // makes it 65 and allows reuse from then on.
    for (int i = 0; i < 64; ++i) fillers.push_back(table.emplace(i));
    for (uint32_t f : fillers) table.erase(f, taken);
    uint32_t last_version = 0;
    // 0xFFFFFFFF marks "not handed out again". No real key can equal it, because an index of 20
    // bits and a version of at most 1023 reach no higher than 0x3FFFFFFF.
    while (key != 0xFFFFFFFF) {
        last_version = key >> 20;
        ASSERT_NE(table.find(key), nullptr) << "a live key always resolves";
        ASSERT_TRUE(table.erase(key, taken));
        key = 0xFFFFFFFF;
        // Index 0 queues behind the fillers, so an ordinary round needs about 65 inserts. The
        // bound of 200 leaves room for fillers that retire as well, and ends the search when index
        // 0 is gone for good.
        for (int i = 0; i < 200 && key == 0xFFFFFFFF; ++i) {
            const uint32_t k = table.emplace(i);
            // Any other index is erased at once, which puts it behind index 0 in the queue and
            // keeps the number of waiting keys up.
            if ((k & 0xFFFFF) == 0) key = k; else table.erase(k, taken);
        }
    }
    // Ten bits of version fit between the index and the tag bit 0x40000000, so 1023 is the last
    // one. Wrapping round instead would make old keys valid again.
    EXPECT_EQ(last_version, 1023u);
}

class ContextTest : public UiTest {};

// Elements and styles draw from one table: the root takes index 0, the element index 1 and the
// style index 2. Only the element's id carries the tag 0x40000000.
TEST_F(ContextTest, FirstKeysAndElementIdText) {
    const ContextId context = create_context();
    // A context key has neither of the top two bits set, so the element tag never shows up in it.
    EXPECT_EQ(context.slot_id & 0x3FFFFFFF, context.slot_id);
    context.open();
    EXPECT_EQ(context.get_root_element()->get_resource_id().value, 0x00100000u);
    Element* element = context.create_element(context.get_root_element(), 0, "div", false);
    EXPECT_EQ(element->get_resource_id().value, 0x40100001u);
    // The id text is the tagged key in decimal: 0x40100001 is 1074790401. The focus lookup finds
    // elements by this text, so it has to match on the RmlUi side too.
    EXPECT_EQ(element->get_id(), "Element-1074790401");
    EXPECT_EQ(element->get_rml_element()->GetId(), "Element-1074790401");
    // The tagged and untagged forms name one slot.
    EXPECT_EQ(ContextId::get_resource(ResourceId{0x00100001}), element);
    EXPECT_EQ(ContextId::get_resource_element(ResourceId{0x40100001}), element);
    Style* style = context.create_style();
    EXPECT_EQ(style->get_resource_id().value, 0x00100002u);
    EXPECT_FALSE(style->is_element());
    context.close();
}

TEST_F(ContextTest, EmptyStoreHandsOutTheFirstKey) {
    // A context may be registered without a document. Its key comes from the table of contexts,
    // which is empty at the start of each test.
    EXPECT_EQ(register_context(nullptr).slot_id, 0x00100000u);
    // Looking up a null document gives the null context, even though a context with a null
    // document was registered just above.
    EXPECT_EQ(get_context_from_document(nullptr), ContextId::null());
}

// Shows that an id held after its element is gone stops the process on use, and that its index
// returns with a new version only after 64 other keys have queued up with it.
TEST_F(ContextTest, DestroyedIdFailsEveryLookupAndComesBackAfter64More) {
    const ContextId context = create_context();
    context.open();
    Element* element = context.create_element(context.get_root_element(), 0, "div", false);
    const ResourceId old_id = element->get_resource_id();
    ASSERT_TRUE(context.get_root_element()->remove_child(old_id, true));
    // Each death check runs its statement in a child process, so the failed call leaves this
    // process's context open and unchanged for the next one.
    EXPECT_DEATH(ContextId::get_resource(old_id), fatal_pattern("Failed to get a UI resource from the current open UI context"));
    EXPECT_DEATH(context.destroy_resource(old_id),
                 fatal_pattern("Attempted to destroy a UI resource that doesn't exist in the current context"));
    EXPECT_DEATH(context.queue_element_update(old_id),
                 fatal_pattern("Attempted to update a UI element in a different UI context than the one that's open"));
    std::vector<ResourceId> others;
    // Only the destroyed element's key is waiting, so these ids take new indices and none may
    // share its index.
    for (int i = 0; i < 64; ++i) {
        const ResourceId id = context.create_resource_id(true);
        EXPECT_NE(id.value & 0xFFFFF, old_id.value & 0xFFFFF);
        others.push_back(id);
    }
    // create_resource_id only reserves a key. Each one gets a Style here so that destroy_resource
    // has something to remove in the next loop.
    for (ResourceId id : others) context.add_resource(id, std::make_unique<Style>(id));
    for (ResourceId id : others) context.destroy_resource(id);
    const ResourceId reused = context.create_resource_id(true);
    // The element had index 1 and version 1, so the reused id is 1 | (2 << 20) | 0x40000000 =
    // 0x40200001.
    EXPECT_EQ(reused.value, (old_id.value & 0xFFFFF) | (2u << 20) | element_tag);
    context.close();
}

// ---- fatal errors -------------------------------------------------------------------------------

struct ErrorCase {
    // Becomes part of the test's name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    // Runs in the child process with both contexts closed, so each case opens what it needs.
    // element_of_a belongs to the first context.
    std::function<void(ContextId a, ContextId b, Element* element_of_a)> run;
    // The message without its prefix and final full stop, both of which fatal_pattern adds.
    const char* text;
};

class ContextErrorTest : public ContextTest, public ::testing::WithParamInterface<ErrorCase> {};

// Well formed, with version 1, but its index 65535 lies far past the two contexts that a case
// creates.
const ContextId invalid_context{0x00100000 | 0xFFFF};
// A tagged element id with version 1 and index 4095, which no case ever hands out.
const ResourceId invalid_resource{0x40100000 | 0xFFF};

// The contexts are prepared in the parent, and only the misuse itself runs in the child. The
// pattern also asks for the exit line that names context_error, so a crash or another exit with
// status 1 does not pass.
TEST_P(ContextErrorTest, EndsTheProcessWithTheMessageAndStatus1) {
    const ContextId a = create_context();
    const ContextId b = create_context();
    a.open();
    Element* element = a.create_element(a.get_root_element(), 0, "div", true);
    a.close();
    EXPECT_EXIT(GetParam().run(a, b, element), ::testing::ExitedWithCode(1), fatal_pattern(GetParam().text));
}

// The destroy cases pin the order of the checks with one bad id: no open context is reported
// first, then a different open context, and only then the missing resource. An update for an
// unknown key shares its message with an update in the wrong context. Two cases call context_error
// directly, one with a number that has no text of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, ContextErrorTest,
    ::testing::Values(
        ErrorCase{"open_while_another_is_open", [](ContextId a, ContextId b, Element*) { a.open(); b.open(); },
                  "Attempted to open a UI context without closing another UI context"},
        ErrorCase{"open_twice", [](ContextId a, ContextId, Element*) { a.open(); a.open(); },
                  "Attempted to open a UI context without closing another UI context"},
        ErrorCase{"create_context_while_open", [](ContextId a, ContextId, Element*) { a.open(); create_context(); },
                  "Attempted to open a UI context without closing another UI context"},
        ErrorCase{"open_invalid", [](ContextId, ContextId, Element*) { invalid_context.open(); },
                  "Attempted to open an invalid UI context"},
        ErrorCase{"close_none_open", [](ContextId a, ContextId, Element*) { a.close(); },
                  "Attempted to close a UI context without one being open"},
        ErrorCase{"close_other", [](ContextId a, ContextId b, Element*) { a.open(); b.close(); },
                  "Attempted to close a different UI context than the one that's open"},
        ErrorCase{"index_4", [](ContextId, ContextId, Element*) { context_error(4); },
                  "Attempted to destroy an invalid UI element"},
        ErrorCase{"current_none_open", [](ContextId, ContextId, Element*) { get_current_context(); },
                  "Attempted to get the current UI context with no UI context open"},
        ErrorCase{"create_style_none_open", [](ContextId a, ContextId, Element*) { a.create_style(); },
                  "Attempted to create a UI resource with no open UI context"},
        ErrorCase{"create_id_other", [](ContextId a, ContextId b, Element*) { a.open(); b.create_resource_id(true); },
                  "Attempted to create a UI resource in a different UI context than the one that's open"},
        ErrorCase{"loose_other", [](ContextId a, ContextId b, Element* e) { a.open(); b.add_loose_element(e); },
                  "Attempted to create a UI resource in a different UI context than the one that's open"},
        ErrorCase{"focused_none_open", [](ContextId a, ContextId, Element*) { a.get_focused_element(); },
                  "Attempted to create a UI resource with no open UI context"},
        ErrorCase{"update_none_open", [](ContextId a, ContextId, Element* e) { a.queue_element_update(e->get_resource_id()); },
                  "Attempted to update a UI element with no open UI context"},
        ErrorCase{"update_other", [](ContextId a, ContextId b, Element* e) { a.open(); b.queue_element_update(e->get_resource_id()); },
                  "Attempted to update a UI element in a different UI context than the one that's open"},
        ErrorCase{"update_invalid_key", [](ContextId a, ContextId, Element*) { a.open(); a.queue_element_update(invalid_resource); },
                  "Attempted to update a UI element in a different UI context than the one that's open"},
        ErrorCase{"text_none_open", [](ContextId a, ContextId, Element* e) { a.queue_set_text(*e, "x"); },
                  "Attempted to set the text of a UI element with no open UI context"},
        ErrorCase{"text_other", [](ContextId a, ContextId b, Element* e) { b.open(); a.queue_set_text(*e, "x"); },
                  "Attempted to set the text of a UI element in a different UI context than the one that's open"},
        ErrorCase{"get_none_open", [](ContextId, ContextId, Element* e) { ContextId::get_resource(e->get_resource_id()); },
                  "Attempted to get a UI resource with no open UI context"},
        ErrorCase{"get_invalid_key", [](ContextId a, ContextId, Element*) { a.open(); ContextId::get_resource_element(invalid_resource); },
                  "Failed to get a UI resource from the current open UI context"},
        ErrorCase{"destroy_invalid_none_open", [](ContextId a, ContextId, Element*) { a.destroy_resource(invalid_resource); },
                  "Attempted to destroy a UI resource with no open UI context"},
        ErrorCase{"destroy_invalid_other", [](ContextId a, ContextId b, Element*) { b.open(); a.destroy_resource(invalid_resource); },
                  "Attempted to destroy a UI resource in a different UI context than the one that's open"},
        ErrorCase{"destroy_invalid", [](ContextId a, ContextId, Element*) { a.open(); a.destroy_resource(invalid_resource); },
                  "Attempted to destroy a UI resource that doesn't exist in the current context"},
        ErrorCase{"document_invalid", [](ContextId, ContextId, Element*) { invalid_context.get_document(); },
                  "Attempted to get the document of an invalid UI context"},
        ErrorCase{"root_invalid", [](ContextId, ContextId, Element*) { invalid_context.get_last_focused_element(); },
                  "Attempted to get the document of an invalid UI context"},
        ErrorCase{"autofocus_get_invalid", [](ContextId, ContextId, Element*) { invalid_context.get_autofocus_element(); },
                  "Attempted to get the autofocus element of an invalid UI context"},
        ErrorCase{"autofocus_set_invalid", [](ContextId, ContextId, Element* e) { invalid_context.set_autofocus_element(e); },
                  "Attempted to set the autofocus element of an invalid UI context"},
        ErrorCase{"process_not_open", [](ContextId a, ContextId b, Element*) { b.open(); a.process_updates(); },
                  "Internal error in UI context"},
        ErrorCase{"index_21", [](ContextId, ContextId, Element*) { context_error(21); }, "Unknown UI context error"},
        ErrorCase{"element_without_context", [](ContextId a, ContextId, Element* e) { Probe probe(ResourceId{0}, e, 0); (void)a; },
                  "Attempted to get the current UI context with no UI context open"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// ---- opening --------------------------------------------------------------------------------------

TEST_F(ContextTest, OpeningAContextHeldByAnotherThreadWaitsForItsClose) {
    const ContextId context = create_context();
    // Two latches fix the order: the opener starts only after the holder has the context, and the
    // holder keeps it until it is released.
    std::latch held(1);
    std::latch release(1);
    std::atomic<bool> closed{false};
    std::thread holder([&] {
        context.open();
        held.count_down();
        release.wait();
        // Set before close(), not after. An opener let in by that close must already see true, and
        // the reverse order could fail although the lock works.
        closed = true;
        context.close();
    });
    held.wait();
    std::thread opener([&] {
        context.open();
        EXPECT_TRUE(closed.load()) << "open returned while the other thread still held the context";
        context.close();
    });
    // The opener may or may not be blocked in open() by now. Either way it can only get in after
    // the holder's close, so the check holds under any scheduling.
    release.count_down();
    holder.join();
    opener.join();
}

// The scope's context is the open one inside it, and the caller's comes back after, also when
// the scope is left by an exception.
TEST_F(ContextTest, ScopedContextSwitchesForItsScopeAndRestoresOnThrow) {
    const ContextId outer = create_context();
    const ContextId inner = create_context();
    outer.open();
    {
        // Without an argument the scope sets the caller's context aside and opens none, which is
        // why there is nothing to close inside it.
        const ScopedContext none;
        EXPECT_EQ(try_close_current_context(), ContextId::null()) << "no context open inside";
        // Scopes are undone in reverse order: this one closes the inner context first, then the
        // empty one reopens the outer.
        const ScopedContext nested(inner);
        EXPECT_EQ(get_current_context(), inner);
    }
    EXPECT_EQ(get_current_context(), outer);
    EXPECT_THROW(
        {
            const ScopedContext scoped(inner);
            EXPECT_EQ(get_current_context(), inner);
            throw std::runtime_error("thrown inside the scope");
        },
        std::runtime_error);
    EXPECT_EQ(get_current_context(), outer) << "the inner context was left open";
    // Closing the outer context here is also needed for the thread below, whose open() would
    // otherwise wait forever on this thread.
    EXPECT_EQ(try_close_current_context(), outer);
    // Neither context is still held: another thread opens each.
    std::thread other([&] {
        inner.open();
        inner.close();
        outer.open();
        outer.close();
    });
    other.join();
}

TEST_F(ContextTest, OpenIfNotOpenAndCaptureFlags) {
    const ContextId context = create_context();
    // The result tells whether this call did the opening, so a caller knows if the matching close
    // is its own duty.
    EXPECT_TRUE(context.open_if_not_open());
    EXPECT_FALSE(context.open_if_not_open());
    EXPECT_EQ(try_close_current_context(), context);
    EXPECT_EQ(try_close_current_context(), ContextId::null());

    // New contexts capture both input and mouse. The two flags are separate: turning input off
    // leaves the mouse captured.
    EXPECT_TRUE(context.captures_input());
    context.set_captures_input(false);
    EXPECT_FALSE(context.captures_input());
    EXPECT_TRUE(context.captures_mouse());
    // Unlike opening or asking for the document, the capture calls accept an invalid context: the
    // setter does nothing that shows and the getters answer false.
    invalid_context.set_captures_mouse(true);
    EXPECT_FALSE(invalid_context.captures_input());
    EXPECT_FALSE(invalid_context.captures_mouse());
    EXPECT_EQ(get_context_from_document(context.get_document()), context);
    EXPECT_EQ(context.get_document()->GetSourceURL(), "assets/");
}

// ---- per-frame updates ------------------------------------------------------------------------------

TEST_F(ContextTest, UpdatesAreDeliveredOncePerFrameAndRequeuedOnesWaitForTheNext) {
    const ContextId context = open_shown_context();
    Probe* probe = make<Probe>(context, context.get_root_element(), 0u);
    // The first frame uses up the update that creation queues, so the counts below cover only what
    // this test queues.
    context.process_updates();
    ASSERT_EQ(probe->seen.size(), 1u) << "every new element gets one Update";
    probe->seen.clear();

    // Three requests in one frame collapse into a single Update.
    for (int i = 0; i < 3; ++i) probe->queue_update();
    // The handler queues again while updates are being delivered. Handling that in the same pass
    // would never end, so it has to wait for the next frame.
    probe->on_event = [&](const Event&) { probe->queue_update(); };
    context.process_updates();
    EXPECT_EQ(probe->seen.size(), 1u);
    EXPECT_EQ(probe->seen[0].type, EventType::Update);
    EXPECT_EQ(probe->seen[0].payload.index(), 9u);
    // Without this the handler would queue another update on every delivery and the last frame
    // would not be quiet.
    probe->on_event = nullptr;
    context.process_updates();
    EXPECT_EQ(probe->seen.size(), 2u) << "queued inside the handler, delivered the next frame";
    context.process_updates();
    EXPECT_EQ(probe->seen.size(), 2u);
}

TEST_F(ContextTest, StyleAndStaleIdsAreSkippedAndTheRootIdReachesTheDocument) {
    const ContextId context = open_shown_context();
    Style* style = context.create_style();
    Probe* doomed = make<Probe>(context, context.get_root_element(), 0u);
    const ResourceId doomed_id = doomed->get_resource_id();
    context.process_updates();
    // Both ids are valid when they are queued. The style cannot take an Update and the element is
    // gone by delivery, so process_updates has to look up each id afresh and pass over these.
    context.queue_element_update(style->get_resource_id());
    context.queue_element_update(doomed_id);
    context.get_root_element()->remove_child(doomed_id, true);
    // The root slot holds a plain wrapper; queueing the root id must reach the Document itself.
    Document* root = context.get_root_element();
    Probe* focused = make<Probe>(context, root, 0u);
    focused->enable_focus();
    // RmlUi's Focus() reads computed style, which is brought up to date by Update(), so the frame
    // has to run before focus() is tried.
    rml_context->Update();
    ASSERT_TRUE(focused->focus());
    // Set by hand so that the queued root update has something to do: a cleared flag and a filled
    // last_focused prove that the Document's own handler ran.
    root->focus_changed = true;
    context.queue_element_update(root->get_resource_id());
    context.process_updates();
    EXPECT_EQ(root->last_focused, focused);
    EXPECT_FALSE(root->focus_changed);
    EXPECT_EQ(context.get_last_focused_element(), focused);
    // A lookup by the root's id gives the wrapper in the slot and not the Document, so code that
    // needs the Document must use get_root_element().
    EXPECT_NE(ContextId::get_resource(root->get_resource_id()), root);
}

TEST_F(ContextTest, QueuedTextsApplyInOrderAndTextForADestroyedElementIsDropped) {
    const ContextId context = open_shown_context();
    Probe* label = make<Probe>(context, context.get_root_element(), 0u, true);
    Probe* gone = make<Probe>(context, context.get_root_element(), 0u, true);
    Probe* plain = make<Probe>(context, context.get_root_element(), 0u, false);
    // Both texts stay queued until process_updates. They apply in order and each replaces the
    // content, so one child with the second text remains.
    label->set_text("first");
    label->set_text("a<b> & \"c\"");
    gone->set_text("never");
    // This element was made without permission to set text, so the call is ignored and it stays
    // without children.
    plain->set_text("ignored");
    Rml::Element* gone_rml = gone->get_rml_element();
    // Removed after its text was queued and before it is applied, so the queue must not reach the
    // element through a stale pointer.
    context.get_root_element()->remove_child(gone->get_resource_id(), true);
    (void)gone_rml;
    context.process_updates();
    ASSERT_EQ(label->get_rml_element()->GetNumChildren(), 1);
    auto* text = dynamic_cast<Rml::ElementText*>(label->get_rml_element()->GetChild(0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), "a<b> & \"c\"") << "escaped once, shown as typed";
    EXPECT_EQ(plain->get_rml_element()->GetNumChildren(), 0);
    // The unsafe form skips the escaping, so the markup is parsed and a real span element appears.
    label->set_text_unsafe("<span>x</span>");
    context.process_updates();
    ASSERT_EQ(label->get_rml_element()->GetNumChildren(), 1);
    EXPECT_EQ(label->get_rml_element()->GetChild(0)->GetTagName(), "span");
}

TEST_F(ContextTest, FocusedElementIsFoundByItsIdText) {
    const ContextId context = open_shown_context();
    Element* wrapper = ContextId::get_resource_element(context.get_root_element()->get_resource_id());
    // With nothing else focused RmlUi's focus rests on its root element, which has no id, like
    // the document: the wrapper in the root slot matches both.
    EXPECT_EQ(context.get_focused_element(), wrapper);
    Probe* a = make<Probe>(context, context.get_root_element(), 0u);
    a->enable_focus();
    rml_context->Update();
    ASSERT_TRUE(a->focus());
    EXPECT_EQ(context.get_focused_element(), a);
    // The document has no id text, so moving the focus to it leads back to the wrapper and not to
    // the last focused element.
    context.get_document()->Focus();
    EXPECT_EQ(context.get_focused_element(), wrapper);
    context.close();

    // The shown context was closed first because a thread can hold only one open context at a
    // time.
    const ContextId detached = register_context(nullptr);
    detached.open();
    EXPECT_EQ(detached.get_focused_element(), nullptr) << "a document in no RmlUi context";
    detached.close();
    context.open();
}

TEST_F(ContextTest, ShutdownTouchesOnlyLiveLooseElements) {
    const ContextId context = open_shown_context();
    // The wrapper in the root slot does not own children, so elements under it are loose.
    Element* wrapper = ContextId::get_resource_element(context.get_root_element()->get_resource_id());
    // Three loose elements in different states: one destroyed before shutdown, one alive, and one
    // nested inside the live one, which leaves the document together with its parent.
    Element* destroyed = context.create_element(wrapper, 0, "div", false);
    Element* kept = context.create_element(wrapper, 0, "div", false);
    Element* nested = context.create_element(kept, 0, "div", false);
    (void)nested;
    context.destroy_resource(destroyed);
    context.close();
    // Shutdown has to skip the destroyed element's entry and detach the live ones. The RmlUi
    // document is still there afterwards, so its child count can be read.
    destroy_all_contexts();
    EXPECT_EQ(rml_context->GetDocument(0)->GetNumChildren(), 0) << "loose elements left the document";
    const ContextId again = create_context();
    // Version 1 again and not 2: the table was reset, not just emptied slot by slot.
    EXPECT_EQ(again.slot_id, 0x00100000u) << "the table starts over";
}

} // namespace
