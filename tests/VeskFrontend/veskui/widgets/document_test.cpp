/*
 * Checks how a Document moves the focus with the arrow keys, forgets a destroyed element and
 * numbers its debug names. Each row of the navigation table names a function that builds a Scene,
 * the element to start on, a key and the element that must end up focused. The key is sent through
 * RmlUi, so its way up from the focused element to the Document is tested as well. The document
 * tests then call the key handler directly with events made by hand, to reach the cases it must
 * refuse.
 */
#include "../core/ui_fixture.h"

#include <RmlUi/Core/Input.h>

#include <map>

using namespace veskui;

namespace {

// Elements placed in fixed absolute boxes inside a shown context.
struct Scene {
    ContextId context;
    // Names have to be unique within a scene, since a repeated name replaces the earlier element.
    std::map<std::string, Element*> named;

    // Containers are recorded by name like buttons, so that a test can look at their navigation
    // children. Wrapping is off unless asked for.
    Element* container(Element* parent, NavigationType type, const std::string& name, bool wrapping = false) {
        Element* e = make<Probe>(context, parent, 0u);
        e->set_as_navigation_container(type);
        e->set_nav_wrapping(wrapping);
        named[name] = e;
        return e;
    }
    Element* button(Element* parent, const std::string& name, float x, float y, bool primary = false) {
        Element* e = make<Probe>(context, parent, 0u);
        // Without this the element could not take the focus, and the test would stop at its
        // start->focus() check.
        e->enable_focus();
        e->set_position(Position::Absolute);
        e->set_left(x, Unit::Px);
        e->set_top(y, Unit::Px);
        // Boxes of 50 by 50 placed 60 apart leave a gap of 10, so neighbours do not touch or
        // overlap.
        e->set_width(50, Unit::Px);
        e->set_height(50, Unit::Px);
        e->set_as_primary_focus(primary);
        named[name] = e;
        return e;
    }
};

struct NavigationCase {
    const char* name;
    std::function<void(Scene&, Document*)> build;
    const char* start;
    Rml::Input::KeyIdentifier key;
    const char* focused; // after the key; the start itself when focus must not move
};

class NavigationTest : public UiTest, public ::testing::WithParamInterface<NavigationCase> {};

void wrapping_list(Scene& s, Document* root) {
    // v0, v1 and v2 stand at y 0, 60 and 120. With wrapping on, down from v2 leads to v0 and up
    // from v0 to v2.
    Element* list = s.container(root, NavigationType::Vertical, "list", true);
    for (int i = 0; i < 3; ++i) s.button(list, "v" + std::to_string(i), 0, 60.0f * i);
}

// Two rows of a vertical grid: four buttons, then three.
void grid(Scene& s, Document* root) {
    // a3 stands at x 180 and the second row ends with b2 at 120, so there is no fourth column
    // below it and moving down from a3 has to settle for b2.
    Element* g = s.container(root, NavigationType::VerticalGrid, "grid");
    Element* r1 = s.container(g, NavigationType::HorizontalGrid, "r1");
    Element* r2 = s.container(g, NavigationType::HorizontalGrid, "r2");
    for (int i = 0; i < 4; ++i) s.button(r1, "a" + std::to_string(i), 60.0f * i, 0);
    for (int i = 0; i < 3; ++i) s.button(r2, "b" + std::to_string(i), 60.0f * i, 60);
}

// An Auto container: from o, "near" has the nearest left edge among the boxes wholly to the
// right; "tie" has the same left edge but a larger vertical gap; "overlap" starts inside o's
// horizontal extent; "far" is further right.
void automatic(Scene& s, Document* root) {
    // In numbers, o covers x 0 to 50 and y 100 to 150. "near" and "tie" both begin at x 100, but
    // "near" is 10 below o while "tie" ends 50 above it. "overlap" begins at x 30, which is not
    // right of o.
    Element* a = s.container(root, NavigationType::Auto, "auto");
    s.button(a, "o", 0, 100);
    s.button(a, "tie", 100, 0);
    s.button(a, "overlap", 30, 300);
    s.button(a, "near", 100, 160);
    s.button(a, "far", 120, 100);
}

// A button above a row that is entered across its axis.
void row_below(Scene& s, Document* root, bool primary) {
    s.button(root, "top", 180, 0);
    Element* row = s.container(root, NavigationType::Horizontal, "row");
    s.button(row, "h0", 0, 100);
    s.button(row, "h1", 100, 100);
    // This flag is the only difference between the two table rows that use the scene: with it,
    // down from "top" lands on h2, and without it on h1.
    s.button(row, "h2", 200, 100, primary);
}

// Containers entered along their own axis.
void columns(Scene& s, Document* root) {
    // Entering "mid" from the left gives its first button m0, and from the right its last, m1. The
    // column does the same: down from m1 leaves both horizontal containers and enters at d0, while
    // up from "bottom" enters at d1.
    Element* across = s.container(root, NavigationType::Horizontal, "across");
    s.button(across, "left", 0, 0);
    Element* mid = s.container(across, NavigationType::Horizontal, "mid");
    s.button(mid, "m0", 100, 0);
    s.button(mid, "m1", 160, 0);
    s.button(across, "right", 300, 0);
    Element* down = s.container(root, NavigationType::Vertical, "down");
    s.button(down, "d0", 0, 100);
    s.button(down, "d1", 0, 160);
    s.button(root, "bottom", 0, 300);
}

TEST_P(NavigationTest, KeyMovesFocusTo) {
    const NavigationCase& c = GetParam();
    const ContextId context = open_shown_context();
    Scene scene{context, {}};
    Document* root = context.get_root_element();
    c.build(scene, root);
    // The pending updates are applied first and RmlUi then lays the boxes out. Navigation compares
    // positions and focus() needs computed styles, so both steps come before the start is focused.
    context.process_updates();
    rml_context->Update();
    // at() throws on a misspelled name, where operator[] would add a null element.
    Element* start = scene.named.at(c.start);
    ASSERT_TRUE(start->focus());
    context.process_updates();
    // The key is processed with the context closed, and the context is opened again to read the
    // focused element.
    context.close();
    // ProcessKeyDown returns true when the key was left unhandled, so false is the success case
    // here. That holds even for the rows where the focus stays where it was.
    const bool propagated = rml_context->ProcessKeyDown(c.key, 0);
    context.open();
    EXPECT_FALSE(propagated) << "the Document consumes the key";
    EXPECT_EQ(context.get_focused_element(), scene.named.at(c.focused))
        << "focused " << (context.get_focused_element() ? context.get_focused_element()->get_id() : "nothing");
}

using K = Rml::Input::KeyIdentifier;
// The last argument turns the name of each row into part of the test's name, so row names have to
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, NavigationTest,
    ::testing::Values(
        NavigationCase{"wrap_down_from_last", wrapping_list, "v2", K::KI_DOWN, "v0"},
        NavigationCase{"wrap_up_from_first", wrapping_list, "v0", K::KI_UP, "v2"},
        NavigationCase{"list_down", wrapping_list, "v0", K::KI_DOWN, "v1"},
        NavigationCase{"grid_down_clamps", grid, "a3", K::KI_DOWN, "b2"},
        NavigationCase{"grid_up_keeps_column", grid, "b1", K::KI_UP, "a1"},
        NavigationCase{"grid_never_wraps", grid, "b0", K::KI_DOWN, "b0"},
        NavigationCase{"row_end_climbs_to_document", grid, "a3", K::KI_RIGHT, "a3"},
        NavigationCase{"grid_row_step", grid, "a1", K::KI_RIGHT, "a2"},
        NavigationCase{"auto_right_nearest_edge", automatic, "o", K::KI_RIGHT, "near"},
        NavigationCase{"auto_left_nothing_climbs", automatic, "o", K::KI_LEFT, "o"},
        NavigationCase{"enter_across_primary", [](Scene& s, Document* r) { row_below(s, r, true); }, "top", K::KI_DOWN, "h2"},
        NavigationCase{"enter_across_nearest", [](Scene& s, Document* r) { row_below(s, r, false); }, "top", K::KI_DOWN, "h1"},
        NavigationCase{"enter_along_right_first", columns, "left", K::KI_RIGHT, "m0"},
        NavigationCase{"enter_along_left_last", columns, "right", K::KI_LEFT, "m1"},
        NavigationCase{"enter_along_down_first", columns, "m1", K::KI_DOWN, "d0"},
        NavigationCase{"enter_along_up_last", columns, "bottom", K::KI_UP, "d1"}),
    [](const ::testing::TestParamInfo<NavigationCase>& info) { return std::string(info.param.name); });

class DocumentTest : public UiTest {};

// Builds a key event as the Document would receive it on the way up. The phase is set by hand
// because the event does not pass through RmlUi's dispatch, and the handler accepts only the
// bubble phase.
Rml::Event bubbling_key(Rml::Element* target, int key) {
    Rml::Event event(target, Rml::EventId::Keydown, "keydown", {{"key_identifier", key}}, true);
    event.SetPhase(Rml::EventPhase::Bubble);
    return event;
}

TEST_F(DocumentTest, ArrowsTheDocumentDoesNotHandleAreNotConsumed) {
    const ContextId context = open_shown_context();
    Scene scene{context, {}};
    Document* root = context.get_root_element();
    wrapping_list(scene, root);
    rml_context->Update();
    // Nothing focused: the key goes to RmlUi's root element and never reaches the Document.
    EXPECT_TRUE(rml_context->ProcessKeyDown(Rml::Input::KI_DOWN, 0));
    EXPECT_EQ(rml_context->GetFocusElement(), rml_context->GetRootElement());

    // With v0 focused there is somewhere to move to, so each refusal below comes from the event
    // itself and not from missing focus.
    ASSERT_TRUE(scene.named["v0"]->focus());
    Rml::Event other = bubbling_key(root->get_rml_element(), Rml::Input::KI_TAB);
    EXPECT_FALSE(root->handle_navigation_key(other));
    Rml::Event at_target = bubbling_key(root->get_rml_element(), Rml::Input::KI_DOWN);
    at_target.SetPhase(Rml::EventPhase::Target);
    EXPECT_FALSE(root->handle_navigation_key(at_target)) << "only the bubble phase";
    Rml::Event stopped = bubbling_key(root->get_rml_element(), Rml::Input::KI_DOWN);
    // A stopped event has already been consumed by something else and must not move the focus a
    // second time.
    stopped.StopPropagation();
    EXPECT_FALSE(root->handle_navigation_key(stopped));
    EXPECT_EQ(context.get_focused_element(), scene.named["v0"]);

    // The same kind of event without any of the three obstacles is accepted. It moves the focus
    // from v0 to v1 and is stopped, so nothing further up acts on it.
    Rml::Event down = bubbling_key(root->get_rml_element(), Rml::Input::KI_DOWN);
    EXPECT_TRUE(root->handle_navigation_key(down));
    EXPECT_FALSE(down.IsPropagating());
    EXPECT_EQ(context.get_focused_element(), scene.named["v1"]);
    EXPECT_EQ(scene.named["list"]->get_nav_children().size(), 3u) << "the lists were rebuilt";
}

TEST_F(DocumentTest, DestroyingTheLastFocusedElementClearsIt) {
    const ContextId context = open_shown_context();
    Scene scene{context, {}};
    Document* root = context.get_root_element();
    Element* button = scene.button(root, "b", 0, 0);
    rml_context->Update();
    ASSERT_TRUE(button->focus());
    // Reports the focus change by hand, so that process_updates records the button as the last
    // focused element. The ASSERT below makes sure there is something to clear.
    root->mark_focus_changed();
    context.process_updates();
    ASSERT_EQ(context.get_last_focused_element(), button);
    // The second argument asks for the element to be destroyed along with its removal. A
    // remembered pointer would then refer to a dead element, so it has to become null.
    ASSERT_TRUE(root->remove_child(button->get_resource_id(), true));
    EXPECT_EQ(context.get_last_focused_element(), nullptr);
}

// A context made by register_context takes a number from the same count as one made by
// create_context. EXPECT_EXIT matches its pattern against stderr, so the names are printed there,
// and the flush comes first because _Exit ends the process without the usual cleanup.
TEST_F(DocumentTest, DebugNamesCountDocumentsFromZero) {
    // A fresh process, so the counter starts where the program's does.
    EXPECT_EXIT(
        {
            const ContextId first = create_context();
            const ContextId second = register_context(nullptr);
            std::fprintf(stderr, "[%s] [%s] [%s]\n", first.get_root_element()->get_debug_name().c_str(),
                         second.get_root_element()->get_debug_name().c_str(),
                         std::string(first.get_root_element()->get_type_name()).c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[Document #0\\] \\[Document #1\\] \\[Document\\]");
}

} // namespace
