// The settings window's building blocks in a live UI context: the tab row, the page frame, and
// the option elements over real Configs, driven by clicks and typing through the toolkit.
#include "live_ui.h"

#include "veskui/config_option_element.h"
#include "veskui/config_page.h"
#include "veskui/container.h"
#include "veskui/document.h"
#include "veskui/label.h"
#include "veskui/radio.h"
#include "veskui/slider.h"
#include "veskui/tab_set.h"
#include "veskui/text_input.h"
#include "veskui/toggle.h"

#include <RmlUi/Core.h>
#include <RmlUi/Core/ElementText.h>

namespace {

using namespace veskui;
using vesk::config::Config;
using vesk::config::ConfigValue;

// ---- tab row and page frame ---------------------------------------------------------------------

class FrameTest : public ui_test::LiveUi {
protected:
    void SetUp() override {
        LiveUi::SetUp();
        if (HasFatalFailure()) return;
        start();
        context = create_context();
        // Shown without being modal and without taking the focus, so a test decides for itself
        // what is focused.
        context.get_document()->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
        // Stays open for the whole test body, so tests can create elements at any point; TearDown
        // closes it.
        context.open();
    }
    void TearDown() override {
        // SetUp can return before it opens the context, so this has to cope with none being open.
        // It runs before the base class takes the UI down.
        try_close_current_context();
        LiveUi::TearDown();
    }
    // Gives the number without its unit, so 100 may be a percentage and 16 a length. The result is
    // -1 when the element has no such local property, which lets a test tell "not set" from zero.
    static float length(Element* e, Rml::PropertyId id) {
        const Rml::Property* p = e->get_rml_element()->GetLocalProperty(id);
        return p ? p->Get<float>() : -1.0f;
    }
    ContextId context = ContextId::null();
};

// Covers the active tab, its notifications and the search for an enabled tab. The search starts
// next to the given index, wraps at both ends and must finish even when no tab is enabled.
TEST_F(FrameTest, TabsActivateNotifyAndSearchWrappingWithoutLoopingForEver) {
    TabSet* set = create_element<TabSet>(context, context.get_root_element());
    std::vector<int> selected;
    set->set_tab_selected_callback([&](int i) { selected.push_back(i); });
    EXPECT_EQ(set->find_enabled_tab(-1, 1), -1) << "no tabs";
    for (const char* name : {"A", "B", "C"}) set->add_tab(name);
    // The first tab added becomes active by itself, and the callback is not told about it.
    EXPECT_EQ(set->active_tab, 0);
    EXPECT_TRUE(set->get_tabs()[0]->is_active());
    EXPECT_FALSE(set->get_tabs()[1]->is_active());
    EXPECT_TRUE(selected.empty());
    // Choosing the tab that is already active, and an index just past the last of three tabs, both
    // change nothing and notify nobody.
    set->set_active_tab(0, true);
    set->set_active_tab(3, true);
    EXPECT_TRUE(selected.empty());

    struct Search {
        int from, step, found;
    };
    // Index -1 stands before the first tab: a step of 1 from there finds 0, and a step of -1 wraps
    // to 2. From 2 a step of 1 wraps round to 0.
    for (const Search& s : {Search{2, 1, 0}, Search{0, -1, 2}, Search{-1, 1, 0}, Search{-1, -1, 2}, Search{1, 1, 2}})
        EXPECT_EQ(set->find_enabled_tab(s.from, s.step), s.found) << s.from << " " << s.step;

    set->set_active_tab(1, true);
    EXPECT_EQ(selected, std::vector<int>{1});
    set->set_tab_enabled(1, false);  // the active one: on to 2
    EXPECT_EQ(set->active_tab, 2);
    EXPECT_EQ(selected, (std::vector<int>{1, 2}));
    // A disabled tab must also give up the primary focus, or navigation could still be led to it.
    EXPECT_FALSE(set->get_tabs()[1]->get_is_primary_focus());
    EXPECT_EQ(set->find_enabled_tab(2, 1), 0);
    set->set_tab_enabled(0, false);
    // With 0 and 1 disabled, the search goes all the way round and comes back to the tab it
    // started from.
    EXPECT_EQ(set->find_enabled_tab(2, 1), 2) << "only itself";
    // No enabled tab is left to move on to, so the active index becomes -1 and the callback is
    // told so.
    set->set_tab_enabled(2, false);
    EXPECT_EQ(set->active_tab, -1);
    EXPECT_EQ(selected.back(), -1);
    // With all the tabs disabled, each start and direction has to give up after one round instead
    // of circling.
    for (int from : {-1, 0, 2})
        for (int step : {1, -1}) EXPECT_EQ(set->find_enabled_tab(from, step), -1) << from << " " << step;
    set->set_tab_enabled(0, true);
    EXPECT_EQ(set->find_enabled_tab(-1, 1), 0);
}

// The bottom corners of the page are rounded while the footer is hidden. When the footer is shown
// it has the rounded corners itself, and the page's own go to 0 so that the two don't overlap.
TEST_F(FrameTest, PageFrameMovesItsRoundedCornersWithTheFooter) {
    ConfigPage* page = create_element<ConfigPage>(context, context.get_root_element(), 0u);
    using P = Rml::PropertyId;
    // Header and footer exist from the start and are merely hidden, which is why their pointers
    // can be used before either is shown.
    EXPECT_EQ(page->header->get_rml_element()->GetLocalProperty(P::Display)->Get<int>(), int(Rml::Style::Display::None));
    EXPECT_EQ(page->footer->get_rml_element()->GetLocalProperty(P::Display)->Get<int>(), int(Rml::Style::Display::None));
    EXPECT_EQ(length(page, P::BorderBottomLeftRadius), 16);
    // Both columns ask for the same basis, so whatever space there is gets divided evenly between
    // them; the layout check at the end confirms it.
    EXPECT_EQ(length(page->body->left, P::FlexBasis), 100);
    EXPECT_EQ(length(page->body->right, P::FlexBasis), 100);
    struct Step {
        bool show;
        float corners;
    };
    // The repeated show in the middle makes sure that the call sets a state and does not toggle
    // one: the corners stay at 0 the second time.
    for (auto [show, corners] : {Step{true, 0}, Step{false, 16}, Step{true, 0}, Step{true, 0}, Step{false, 16}}) {
        if (show) EXPECT_EQ(page->show_footer(), page->footer);
        else page->hide_footer();
        EXPECT_EQ(length(page, P::BorderBottomLeftRadius), corners);
        EXPECT_EQ(length(page, P::BorderBottomRightRadius), corners);
    }
    ConfigHeaderFooter* header = page->show_header();
    // Put in before hiding, to prove that hiding keeps the content: after the second show_header()
    // it must be the same header with this label as its one child.
    Label* kept = create_element<Label>(context, header->left, "Kept", LabelStyle::Normal);
    page->hide_header();
    EXPECT_EQ(page->show_header(), header);
    EXPECT_EQ(header->left->get_children(), std::vector<Element*>{kept});
    EXPECT_EQ(header->get_rml_element()->GetLocalProperty(P::Display)->Get<int>(), int(Rml::Style::Display::Flex));
    // Header: a line below, square corners; footer: a line above, rounded bottom corners.
    EXPECT_NEAR(length(header, P::BorderBottomWidth), 1.1f, 1e-6);
    // The helper's -1 means the header never had a top border set, which is not the same as a
    // border of width 0.
    EXPECT_EQ(length(header, P::BorderTopWidth), -1);
    EXPECT_EQ(length(header, P::BorderBottomLeftRadius), -1);
    EXPECT_NEAR(length(page->footer, P::BorderTopWidth), 1.1f, 1e-6);
    EXPECT_EQ(length(page->footer, P::BorderBottomLeftRadius), 16);
    // Laid out, the two columns share the body equally.
    page->set_width(600, Unit::Px);
    page->set_height(400, Unit::Px);
    context.get_document()->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
    // The context has to be updated for the new size to be laid out before the client widths are
    // read.
    Rml::GetContext("main")->Update();
    EXPECT_FLOAT_EQ(page->body->left->get_client_width(), page->body->right->get_client_width());
    // Rules out two equal columns that are merely both empty or collapsed; half of 600 leaves
    // ample room above 200.
    EXPECT_GT(page->body->left->get_client_width(), 200);
}

// ---- option elements ------------------------------------------------------------------------------

class OptionElementTest : public FrameTest {
protected:
    // Sets up one option of each kind and a hide dependency. "mode" starts at 1, and "secret" is
    // hidden at 2, so "secret" starts out visible.
    void SetUp() override {
        FrameTest::SetUp();
        if (HasFatalFailure()) return;
        config.add_enum_option("mode", "Mode", "", {{0, "Low"}, {1, "Mid"}, {2, "High"}}, 1);
        config.add_number_option("scale", "Scale", "", 0, 100, 1, 0, true, 25);
        // Has an empty name on purpose, to test an element without a heading, and asks for two
        // decimals.
        config.add_number_option("gamma", "", "", 0, 2, 0, 2, false, 0.5);
        vesk::config::ConfigOption name;
        name.id = "name";
        name.name = "Name";
        name.type = vesk::config::ConfigOptionType::String;
        name.data = vesk::config::ConfigOptionStringData{"Sam"};
        config.add_option(name);
        config.add_bool_option("vsync", "Vsync", "", true);
        config.add_enum_option("lost", "Lost", "", {{0, "A"}, {1, "B"}}, 0);
        config.add_bool_option("secret", "Secret", "", false);
        config.add_option_hide_dependency("secret", "mode", {2u});
    }
    // Creates the element for one option, with callbacks that just record what is reported and
    // leave the Config alone. The search for the index has no end check, so the id must be one
    // that SetUp added.
    template <typename T>
    T* make(const char* id) {
        const std::string option_id = id;
        uint64_t index = 0;
        while (config.get_option(index).id != option_id) ++index;
        return create_element<T>(context, context.get_root_element(), option_id, index, &config,
                                 [this](const std::string& changed, ConfigValue value) { changes.emplace_back(changed, value); },
                                 [this](const std::string& hovered) { hovers.push_back(hovered); });
    }
    // Runs the pending updates first, so a text set a moment ago is seen. A label without a text
    // child gives an empty string, since casting a null pointer yields null again.
    std::string text_of(Label* label) {
        context.process_updates();
        auto* text = dynamic_cast<Rml::ElementText*>(label->get_rml_element()->GetFirstChild());
        return text ? text->GetText() : "";
    }

    Config config{"Test", "test", false};
    // Each report in order, so a test can check both what was reported and that nothing else was.
    std::vector<std::pair<std::string, ConfigValue>> changes;
    std::vector<std::string> hovers;
};

TEST_F(OptionElementTest, EnumShowsTheValueAndReportsPicksOnly) {
    auto* mode = make<ConfigOptionEnum>("mode");
    EXPECT_EQ(mode->radio->get_index(), 1u);
    EXPECT_EQ(mode->get_type_name(), "ConfigOptionEnum");
    // A value that matches no choice selects nothing and reports nothing.
    config.set_option_value("mode", uint32_t{7});
    // Drops whatever was recorded earlier, so the comparison below sees just the user's pick.
    changes.clear();
    mode->update_value();
    // With three choices at 0 to 2, index 3 is one past the end and stands for no selection.
    EXPECT_EQ(mode->radio->get_index(), 3u);
    for (RadioOption* choice : mode->radio->get_options()) EXPECT_FALSE(choice->is_style_enabled("checked"));
    // A user's pick is reported with the choice's value.
    mode->radio->get_options()[2]->get_rml_element()->DispatchEvent(Rml::EventId::Click, {});
    EXPECT_EQ(changes, (std::vector<std::pair<std::string, ConfigValue>>{{"mode", ConfigValue(uint32_t{2})}}));
    EXPECT_EQ(config.get_option_value("mode"), ConfigValue(uint32_t{7})) << "the element never writes";
}

// A choice can be disabled on its own or together with the whole option. The two flags are kept
// apart, so lifting the second must bring back the state left by the first.
TEST_F(OptionElementTest, EnumDisabledAsAWholeThenPerChoice) {
    auto* mode = make<ConfigOptionEnum>("mode");
    config.set_enum_value_disabled("mode", 1, true);
    mode->update_disabled();
    const auto enabled = [&] {
        std::vector<bool> out;
        for (RadioOption* choice : mode->radio->get_options()) out.push_back(choice->is_enabled());
        return out;
    };
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, true}));
    const auto checked = [&] {
        std::vector<bool> out;
        for (RadioOption* choice : mode->radio->get_options()) out.push_back(choice->is_style_enabled("checked"));
        return out;
    };
    // Choice 1 is disabled but still checked, because it is the stored value; disabling a choice
    // does not change what is stored.
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    // Unavailable as a whole: nothing can be chosen, so nothing shows as chosen.
    config.set_option_disabled("mode", true);
    mode->update_disabled();
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, false}));
    // The choices are disabled, but the element around them stays enabled.
    EXPECT_TRUE(mode->is_enabled());
    config.set_option_disabled("mode", false);
    mode->update_disabled();
    // Choice 1 is still off: its own flag outlived the disabling of the whole option.
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false})) << "the stored value shows again";
    config.set_option_status_text("mode", "Needs a restart");
    // The note reaches the label through this call; setting it in the Config does not touch the
    // element by itself.
    mode->update_status_text();
    EXPECT_EQ(text_of(mode->status_label), "Needs a restart");
    // The note has a line of its own below the choices, not a share of their row.
    EXPECT_EQ(mode->status_label->get_parent(), mode);
    EXPECT_NE(mode->radio->get_parent(), mode);
}

TEST_F(OptionElementTest, NamesPaddingVisibilityAndNumberLabels) {
    struct Case {
        const char* id;
        const char* name;
        float padding_top;
        const char* shown;
    };
    // "scale" has a name, hence the padding of 12, and is shown as a percentage. "gamma" has none,
    // hence no padding, and its two decimals turn 0.5 into "0.50".
    for (const Case& c : {Case{"scale", "Scale", 12, "25%"}, Case{"gamma", "", 0, "0.50"}}) {
        auto* number = make<ConfigOptionNumber>(c.id);
        EXPECT_EQ(length(number, Rml::PropertyId::PaddingTop), c.padding_top) << c.id;
        EXPECT_EQ(text_of(number->slider->get_value_label()), c.shown) << c.id;
        EXPECT_EQ(text_of(number->name_label), c.name) << c.id;
    }
    auto* secret = make<ConfigOptionBool>("secret");
    EXPECT_EQ(secret->get_rml_element()->GetLocalProperty(Rml::PropertyId::Display)->Get<int>(), int(Rml::Style::Display::Flex));
    config.set_option_value("mode", uint32_t{2});
    // The element is not told about the change to "mode"; it works out its visibility from the
    // Config when asked.
    secret->update_visibility();
    EXPECT_EQ(secret->get_rml_element()->GetLocalProperty(Rml::PropertyId::Display)->Get<int>(), int(Rml::Style::Display::None));
    // Hiding also disables the element, so it can't be operated or reached while out of view;
    // showing it again has to undo both.
    EXPECT_FALSE(secret->is_enabled());
    config.set_option_value("mode", uint32_t{0});
    secret->update_visibility();
    EXPECT_EQ(secret->get_rml_element()->GetLocalProperty(Rml::PropertyId::Display)->Get<int>(), int(Rml::Style::Display::Flex));
    EXPECT_TRUE(secret->is_enabled());
}

// Refreshing an element moves its widget just as a user would, so without a guard each refresh
// could be reported as a new change and be written back to the Config.
TEST_F(OptionElementTest, RefreshesNeverReportAChange) {
    auto* mode = make<ConfigOptionEnum>("mode");
    auto* scale = make<ConfigOptionNumber>("scale");
    auto* name = make<ConfigOptionString>("name");
    auto* vsync = make<ConfigOptionBool>("vsync");
    // Each new value differs from the one the element was built with (1 to 0, 25 to 60, "Sam" to
    // "Pat", true to false), so each refresh really moves its widget.
    config.set_option_value("mode", uint32_t{0});
    config.set_option_value("scale", 60.0);
    config.set_option_value("name", std::string("Pat"));
    config.set_option_value("vsync", false);
    changes.clear();
    // The list type is spelt out because the four pointers have different types, from which no
    // common element type could be deduced.
    for (ConfigOptionElement* e : std::initializer_list<ConfigOptionElement*>{mode, scale, name, vsync}) {
        e->update_value();
        e->update_disabled();
        e->update_visibility();
    }
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(mode->radio->get_index(), 0u);
    EXPECT_EQ(scale->slider->get_value(), 60);
    EXPECT_EQ(name->text_input->get_text(), "Pat");
    EXPECT_FALSE(vsync->toggle->is_checked());
    // The user's changes are reported.
    vsync->toggle->get_rml_element()->DispatchEvent(Rml::EventId::Click, {});
    // The typed character goes to whatever has the focus in the context, so the input is focused
    // first. The caret stands at the start of the text, which makes the result "!Pat".
    name->text_input->get_rml_element()->Focus();
    Rml::GetContext("main")->ProcessTextInput("!");
    EXPECT_EQ(changes, (std::vector<std::pair<std::string, ConfigValue>>{{"vsync", ConfigValue(true)},
                                                                         {"name", ConfigValue(std::string("!Pat"))}}));
    // Both the element and its text input report the focus.
    EXPECT_EQ(hovers, (std::vector<std::string>{"name", "name"}));
}

} // namespace
