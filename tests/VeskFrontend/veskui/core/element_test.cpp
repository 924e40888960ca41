/*
 * Drives elements inside a shown context and checks how they answer RmlUi events, state styles,
 * enabling, text, tree changes and focus navigation. Probe elements are built under the root
 * document with a mask of the event types they listen to, and they collect what reaches them in
 * seen or pass it to on_event. Events are sent with DispatchEvent on the RmlUi element, so the
 * translation into veskui events runs in between. process_updates() has to run after creation and
 * before seen is cleared, or events left over from creation would be counted with the ones under
 * test.
 */
#include "ui_fixture.h"

#include "veskui/menu_actions.h"

#include <RmlUi/Core/Input.h>

using namespace veskui;

namespace {

class ElementTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        context = open_shown_context();
    }
    ContextId context = ContextId::null();
};

// ---- event translation ----------------------------------------------------------------------------

struct TranslationCase {
    const char* name;
    const char* rml_event;
    Rml::Dictionary parameters;
    // Joined into one mask for the listening element; types left out here must not reach it even
    // when the RmlUi event could produce them.
    std::vector<EventType> listened;
    bool on_child;        // dispatched to a child of the listening element
    bool consume_keys;    // handle_navigation_key returns true
    std::vector<Event> expected;
};

// Compares two events by type, then by which payload alternative they hold, then by the fields of
// that alternative. The index check comes first because std::get throws std::bad_variant_access on
// the wrong alternative.
bool same(const Event& a, const Event& b) {
    if (a.type != b.type || a.payload.index() != b.payload.index()) return false;
    // Visiting a alone is enough: b is known to hold the same alternative, so T fits both. A
    // payload type without a branch below counts as equal, so its contents are not compared; a new
    // payload with fields needs its own branch.
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b.payload);
            if constexpr (std::is_same_v<T, EventClick>) return x.x == y.x && x.y == y.y;
            else if constexpr (std::is_same_v<T, EventFocus> || std::is_same_v<T, EventHover> ||
                               std::is_same_v<T, EventEnable>) return x.active == y.active;
            else if constexpr (std::is_same_v<T, EventDrag>) return x.x == y.x && x.y == y.y && x.phase == y.phase;
            else if constexpr (std::is_same_v<T, EventText>) return x.text == y.text;
            else if constexpr (std::is_same_v<T, EventNavigate>) return x.direction == y.direction;
            else if constexpr (std::is_same_v<T, EventMouseButton>)
                return x.x == y.x && x.y == y.y && x.button == y.button && x.pressed == y.pressed;
            else if constexpr (std::is_same_v<T, EventMenuAction>) return x.action == y.action;
            else return true;
        },
        a.payload);
}

class TranslationTest : public ElementTest, public ::testing::WithParamInterface<TranslationCase> {};

TEST_P(TranslationTest, RmlEventBecomesTheseEvents) {
    const TranslationCase& c = GetParam();
    // Two nested elements let a row tell bubbling from direct delivery: the child has an empty
    // mask, so whatever is recorded comes from the listener.
    Probe* listener = make<Probe>(context, context.get_root_element(), mask(c.listened.begin(), c.listened.end()));
    Probe* child = make<Probe>(context, listener, 0u);
    listener->consume_keys = c.consume_keys;
    // The change event carries no text in its parameters; the "change" row expects "typed", which
    // is read from this attribute.
    listener->set_attribute("value", "typed");
    context.process_updates();
    listener->seen.clear();
    (c.on_child ? child : listener)->get_rml_element()->DispatchEvent(c.rml_event, c.parameters);
    ASSERT_EQ(listener->seen.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_TRUE(same(listener->seen[i], c.expected[i])) << "event " << i << " type "
                                                             << static_cast<int>(listener->seen[i].type);
    }
}

using ET = EventType;
const Rml::Dictionary at_5_6 = {{"mouse_x", 5.0f}, {"mouse_y", 6.0f}};
Rml::Dictionary with(Rml::Dictionary d, const std::string& key, Rml::Variant v) {
    d[key] = std::move(v);
    return d;
}
Rml::Dictionary key(int identifier) { return {{"key_identifier", identifier}}; }

// The rows pair up to show where translation stops. click and drag on the child reach the
// listener, while mouseover, dragstart and change on the child do not. Buttons 1 and 2 are
// translated and 3 is dropped; a missing mouse_x becomes 0, but a missing button drops the event.
// For keydown, Return with both key types listened gives just the menu action Accept, Left gives a
// navigation because it has no menu action, and a key taken by handle_navigation_key gives
// neither.
INSTANTIATE_TEST_SUITE_P(
    Table, TranslationTest,
    ::testing::Values(
        TranslationCase{"click_on_child_bubbles", "click", at_5_6, {ET::Click}, true, false,
                        {{ET::Click, EventClick{5, 6}}}},
        TranslationCase{"mouseover_on_child_does_not", "mouseover", at_5_6, {ET::Hover}, true, false, {}},
        TranslationCase{"mouseover", "mouseover", at_5_6, {ET::Hover}, false, false, {{ET::Hover, EventHover{true}}}},
        TranslationCase{"mouseout", "mouseout", at_5_6, {ET::Hover}, false, false, {{ET::Hover, EventHover{false}}}},
        TranslationCase{"mousedown_button_3", "mousedown", with(at_5_6, "button", 3), {ET::MouseButton}, false, false, {}},
        TranslationCase{"mousedown_without_button", "mousedown", at_5_6, {ET::MouseButton}, false, false, {}},
        TranslationCase{"mousedown_without_x", "mousedown", {{"mouse_y", 6.0f}, {"button", 1}}, {ET::MouseButton}, true,
                        false, {{ET::MouseButton, EventMouseButton{0, 6, 1, true}}}},
        TranslationCase{"mouseup", "mouseup", with(at_5_6, "button", 2), {ET::MouseButton}, false, false,
                        {{ET::MouseButton, EventMouseButton{5, 6, 2, false}}}},
        TranslationCase{"drag_on_child", "drag", at_5_6, {ET::Drag}, true, false,
                        {{ET::Drag, EventDrag{5, 6, DragPhase::Move}}}},
        TranslationCase{"dragstart_on_child", "dragstart", at_5_6, {ET::Drag}, true, false, {}},
        TranslationCase{"dragstart", "dragstart", at_5_6, {ET::Drag}, false, false,
                        {{ET::Drag, EventDrag{5, 6, DragPhase::Start}}}},
        TranslationCase{"dragend", "dragend", at_5_6, {ET::Drag}, false, false, {{ET::Drag, EventDrag{5, 6, DragPhase::End}}}},
        TranslationCase{"focus", "focus", {}, {ET::Focus}, false, false, {{ET::Focus, EventFocus{true}}}},
        TranslationCase{"blur", "blur", {}, {ET::Focus}, false, false, {{ET::Focus, EventFocus{false}}}},
        TranslationCase{"change", "change", {}, {ET::Text}, false, false, {{ET::Text, EventText{"typed"}}}},
        TranslationCase{"change_on_child", "change", {}, {ET::Text}, true, false, {}},
        TranslationCase{"escape_menu_only", "keydown", key(Rml::Input::KI_ESCAPE), {ET::MenuAction}, true, false,
                        {{ET::MenuAction, EventMenuAction{MenuAction::Toggle}}}},
        TranslationCase{"arrow_menu_only", "keydown", key(Rml::Input::KI_LEFT), {ET::MenuAction}, false, false, {}},
        TranslationCase{"arrow_navigate", "keydown", key(Rml::Input::KI_LEFT), {ET::Navigate, ET::MenuAction}, true,
                        false, {{ET::Navigate, EventNavigate{NavDirection::Left}}}},
        TranslationCase{"down_navigate", "keydown", key(Rml::Input::KI_DOWN), {ET::Navigate}, false, false,
                        {{ET::Navigate, EventNavigate{NavDirection::Down}}}},
        TranslationCase{"return_both", "keydown", key(Rml::Input::KI_RETURN), {ET::Navigate, ET::MenuAction}, false,
                        false, {{ET::MenuAction, EventMenuAction{MenuAction::Accept}}}},
        TranslationCase{"arrow_consumed", "keydown", key(Rml::Input::KI_UP), {ET::Navigate, ET::MenuAction}, false,
                        true, {}},
        TranslationCase{"menu_key_consumed", "keydown", key(Rml::Input::KI_F17), {ET::Navigate, ET::MenuAction},
                        false, true, {}},
        TranslationCase{"key_not_listened", "keydown", key(Rml::Input::KI_ESCAPE), {ET::Click}, false, false, {}}),
    [](const ::testing::TestParamInfo<TranslationCase>& info) { return std::string(info.param.name); });

TEST(MenuActionTest, SixKeysHaveActions) {
    const std::pair<int, MenuAction> rows[] = {
        {Rml::Input::KI_RETURN, MenuAction::Accept}, {Rml::Input::KI_F, MenuAction::Apply},
        {Rml::Input::KI_F15, MenuAction::Back},       {Rml::Input::KI_ESCAPE, MenuAction::Toggle},
        {Rml::Input::KI_F16, MenuAction::TabLeft},    {Rml::Input::KI_F17, MenuAction::TabRight},
        {Rml::Input::KI_F18, MenuAction::None},       {Rml::Input::KI_SPACE, MenuAction::None},
    };
    for (auto [identifier, action] : rows) {
        EXPECT_EQ(get_menu_action_for_key(static_cast<uint32_t>(identifier)), action) << identifier;
    }
}

TEST_F(ElementTest, DispatchRunsWithTheEventsContextOpenAndRestoresTheCallersOne) {
    Probe* clicked = make<Probe>(context, context.get_root_element(), mask({EventType::Click}));
    // The fixture's context is closed first so that the dispatch below has to open it by itself
    // while another one is current.
    context.close();
    const ContextId other = create_context();
    other.open();
    ContextId during = ContextId::null();
    clicked->on_event = [&](const Event&) { during = get_current_context(); };
    clicked->get_rml_element()->DispatchEvent("click", {});
    EXPECT_EQ(during, context);
    EXPECT_EQ(get_current_context(), other);
    other.close();
    // Same dispatch with no context open: the clicked element's context must be closed again and
    // not left as current.
    clicked->get_rml_element()->DispatchEvent("click", {});
    EXPECT_EQ(try_close_current_context(), ContextId::null()) << "nothing was open before, nothing after";
    context.open();
}

TEST_F(ElementTest, FocusAndHoverTellTheRootDocument) {
    Document* root = context.get_root_element();
    Probe* button = make<Probe>(context, root, mask({EventType::Focus, EventType::Hover}));
    // Listens to hover but never gets enable_focus(), so it is not a tab stop and must not replace
    // button as last_hovered.
    Probe* label = make<Probe>(context, root, mask({EventType::Hover}));
    button->enable_focus();
    context.process_updates();
    rml_context->Update();
    button->get_rml_element()->DispatchEvent("mouseover", {});
    label->get_rml_element()->DispatchEvent("mouseover", {});
    EXPECT_EQ(root->last_hovered, button) << "a hover over a non tab stop keeps the last tab stop";
    ASSERT_TRUE(button->focus());
    EXPECT_TRUE(root->focus_changed);
    context.process_updates();
    EXPECT_EQ(root->last_focused, button);
    // Passing false detaches the element without destroying it, so the pointer is still valid for
    // destroy_resource(). The root must then forget it in both fields, or later navigation would
    // follow a dead pointer.
    ASSERT_TRUE(root->remove_child(button->get_resource_id(), false));
    context.destroy_resource(button);
    EXPECT_EQ(root->last_focused, nullptr);
    EXPECT_EQ(root->last_hovered, nullptr);
}

// ---- state styles -----------------------------------------------------------------------------------

TEST_F(ElementTest, StateStylesApplyWhileAllTheirStatesAreOnAndLayerOverTheBase) {
    Probe* element = make<Probe>(context, context.get_root_element(), 0u);
    element->set_opacity(0.5f);
    Style* hover = context.create_style();
    hover->set_opacity(0.8f);
    hover->set_width(40, Unit::Px);
    Style* focus_disabled = context.create_style();
    focus_disabled->set_height(7, Unit::Px);
    element->add_style(hover, "hover");
    // focus goes on before the style that needs it is added, so registration has to take states
    // that are already on into account; enabling disabled later then completes the pair.
    element->set_style_enabled("focus", true);
    element->add_style_for_states(focus_disabled, {"focus", "disabled"});
    Rml::Element* rml = element->get_rml_element();
    const auto local = [&](Rml::PropertyId id) { return rml->GetLocalProperty(id); };

    element->set_style_enabled("hover", true);
    ASSERT_NE(local(Rml::PropertyId::Width), nullptr);
    EXPECT_FLOAT_EQ(local(Rml::PropertyId::Opacity)->Get<float>(), 0.8f);
    EXPECT_EQ(local(Rml::PropertyId::Height), nullptr) << "registered while focus was on: one state still missing";
    // Enabling a state twice is not counted twice: the single disable further down is enough to
    // turn it off.
    element->set_style_enabled("hover", true);
    EXPECT_TRUE(element->is_style_enabled("hover"));

    element->set_style_enabled("disabled", true);
    ASSERT_NE(local(Rml::PropertyId::Height), nullptr);
    element->set_style_enabled("hover", false);
    EXPECT_FLOAT_EQ(local(Rml::PropertyId::Opacity)->Get<float>(), 0.5f) << "the base comes back";
    EXPECT_FLOAT_EQ(local(Rml::PropertyId::Width)->Get<float>(), 40.0f) << "set only by the hover style: kept";
    // The element's own property map never received the width; the 40 px stay on the RmlUi element
    // because the base has no width to put over them.
    EXPECT_EQ(element->get_property_map().count(Rml::PropertyId::Width), 0u);
    // Disabling a state that is off changes nothing, so the base is not re-applied over it.
    rml->SetProperty(Rml::PropertyId::Opacity, Rml::Property(0.1f, Rml::Unit::NUMBER));
    element->set_style_enabled("hover", false);
    EXPECT_FLOAT_EQ(local(Rml::PropertyId::Opacity)->Get<float>(), 0.1f);
    // focus was really on, so this one is a change: the base is applied again and 0.5 overwrites
    // the 0.1 written directly to the RmlUi element.
    element->set_style_enabled("focus", false);
    EXPECT_FLOAT_EQ(local(Rml::PropertyId::Opacity)->Get<float>(), 0.5f);
}

// ---- disabled state ---------------------------------------------------------------------------------

TEST_F(ElementTest, DisablingAParentDisablesTheSubtreeOnce) {
    // Each element has its own flag and an effective state that also depends on its ancestors. An
    // Enable event is sent when the effective state changes, which is why the counts below differ
    // from the number of set_enabled() calls.
    const uint32_t listens = mask({EventType::Enable});
    Probe* parent = make<Probe>(context, context.get_root_element(), listens);
    Probe* child = make<Probe>(context, parent, listens);
    Probe* grandchild = make<Probe>(context, child, listens);
    context.process_updates();
    for (Probe* p : {parent, child, grandchild}) p->seen.clear();

    parent->set_enabled(false);
    for (Probe* p : {parent, child, grandchild}) {
        ASSERT_EQ(p->seen.size(), 1u);
        EXPECT_FALSE(std::get<EventEnable>(p->seen[0].payload).active);
        EXPECT_TRUE(p->get_rml_element()->HasAttribute("disabled"));
        EXPECT_FALSE(p->is_enabled());
    }
    parent->set_enabled(false);
    child->set_enabled(true);
    EXPECT_EQ(child->seen.size(), 1u) << "a child of a disabled parent stays disabled and sends nothing";
    EXPECT_FALSE(child->is_enabled());
    child->set_enabled(false);
    parent->set_enabled(true);
    EXPECT_EQ(parent->seen.size(), 2u);
    EXPECT_TRUE(std::get<EventEnable>(parent->seen[1].payload).active);
    EXPECT_EQ(child->seen.size(), 1u) << "its own flag keeps it disabled";
    EXPECT_TRUE(grandchild->get_rml_element()->HasAttribute("disabled"));
    child->set_enabled(true);
    EXPECT_FALSE(grandchild->get_rml_element()->HasAttribute("disabled"));
    EXPECT_EQ(grandchild->seen.size(), 2u);
}

// ---- text and tree ----------------------------------------------------------------------------------

TEST(EscapeTextTest, Table) {
    // The last row shows that escaping works on the source characters once: the ampersand put in
    // for < is not escaped again. Carriage return and apostrophe pass through unchanged.
    const std::pair<std::string, std::string> rows[] = {
        {"a", "a"}, {"<", "&lt;"}, {"b", "b"}, {">", "&gt;"}, {"\n", "<br/>"}, {"\"", "&quot;"}, {"&", "&amp;"},
        {"\r", "\r"}, {"'", "'"}, {"a<b>\n\"&", "a&lt;b&gt;<br/>&quot;&amp;"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(escape_text(in), out) << in;
}

TEST_F(ElementTest, TreeOperations) {
    Document* root = context.get_root_element();
    Probe* a = make<Probe>(context, root, 0u);
    Probe* b = make<Probe>(context, root, 0u);
    Probe* inner = make<Probe>(context, a, 0u);
    // remove_child() looks at direct children; inner sits one level deeper under a, so the call
    // returns false and destroys nothing even with true as its second argument.
    EXPECT_FALSE(root->remove_child(inner->get_resource_id(), true)) << "not a child of the root";
    EXPECT_EQ(root->get_children().size(), 2u);

    inner->set_parent(b);
    EXPECT_TRUE(a->get_children().empty());
    ASSERT_EQ(b->get_children().size(), 1u);
    EXPECT_EQ(inner->get_rml_element()->GetParentNode(), b->get_rml_element());

    // Destroying b destroys inner with it.
    const ResourceId inner_id = inner->get_resource_id();
    // The id was copied beforehand because inner is a dead pointer after this call.
    ASSERT_TRUE(root->remove_child(b->get_resource_id(), true));
    EXPECT_EQ(a->get_rml_element()->GetParentNode()->GetNumChildren(), 1);
    EXPECT_DEATH(ContextId::get_resource(inner_id), "Failed to get a UI resource");

    // Children of an element holding text are attached but not recorded.
    Probe* text = make<Probe>(context, root, 0u, true);
    Probe* under_text = make<Probe>(context, text, 0u);
    EXPECT_TRUE(text->get_children().empty());
    EXPECT_EQ(under_text->get_rml_element()->GetParentNode(), text->get_rml_element());
    // New text replaces the RmlUi children; the element learns that its RmlUi element is gone.
    text->set_text("x");
    context.process_updates();
    EXPECT_EQ(under_text->get_rml_element(), nullptr);
}

TEST_F(ElementTest, NavigationListsAndFocusStates) {
    Document* root = context.get_root_element();
    // hidden is focusable but not shown, which gives state 2; no_tab can take focus but is no tab
    // stop, state 0; stop is a plain tab stop, state 1.
    Probe* hidden = make<Probe>(context, root, 0u);
    hidden->enable_focus();
    hidden->hide();
    Probe* no_tab = make<Probe>(context, root, 0u);
    no_tab->set_focus(1);
    no_tab->set_tab_index_none();
    // Nested in no_tab to show that the search goes on below an element that is not itself a stop.
    Probe* stop = make<Probe>(context, no_tab, 0u);
    stop->enable_focus();
    rml_context->Update();
    EXPECT_EQ(hidden->get_focus_state(), 2u);
    EXPECT_EQ(no_tab->get_focus_state(), 0u);
    EXPECT_EQ(stop->get_focus_state(), 1u);

    // hidden is passed as the current element and appears for that reason alone; no_tab is left
    // out, but its child is found.
    root->collect_nav_children(root, hidden);
    EXPECT_EQ(root->get_nav_children(), (std::vector<Element*>{hidden, stop})) << "current is listed even when hidden";
}

TEST_F(ElementTest, SelectChildWrapsTheFirstChildWithTheTag) {
    Probe* select = make<Probe>(context, context.get_root_element(), 0u);
    Probe* option = make<Probe>(context, select, 0u);
    // The wrapper is a value and not a new node: it shares the RmlUi element of option and has no
    // parent, so it is outside the element tree.
    Element wrapper = select->get_select_child("div");
    EXPECT_EQ(wrapper.get_rml_element(), option->get_rml_element());
    EXPECT_EQ(wrapper.get_parent(), nullptr);
    EXPECT_THROW(select->get_select_child("option"), std::runtime_error);
}

} // namespace
