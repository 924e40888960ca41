// The option page over real Configs, run as the program runs the UI: the page in a shown context,
// changes made with the mouse through the UI input, the Config's queued updates carried over at
// each frame, and another thread working on the shown Config.
#include "ui_driver.h"

#include "vesk/config/config.h"
#include "veskui/button.h"
#include "veskui/clickable.h"
#include "veskui/config_page_options_menu.h"
#include "veskui/document.h"
#include "veskui/label.h"
#include "veskui/radio.h"
#include "veskui/slider.h"
#include "veskui/toggle.h"
#include "veskui/ui_contexts.h"

#include <RmlUi/Core.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

using namespace veskui;
using vesk::config::Config;
using vesk::config::ConfigOptionUpdateType;
using vesk::config::ConfigValue;

// Looks at the element's own local property alone, so an element with no local display counts as
// displayed, and one inside a hidden ancestor does too.
bool displayed(Element* element) {
    const Rml::Property* display = element->get_rml_element()->GetLocalProperty(Rml::PropertyId::Display);
    return display == nullptr || static_cast<Rml::Style::Display>(display->Get<int>()) != Rml::Style::Display::None;
}

// Keeps one mutex for the page and the tests, and the context and page of the latest show_page()
// call; a second call replaces both pointers without hiding the earlier context.
class OptionPage : public ui_test::LiveUi {
protected:
    void SetUp() override {
        LiveUi::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check start() would run on a fixture that is not ready.
        if (HasFatalFailure()) return;
        start();
    }
    // The default of "mode" is 2, the very value that hides "secret", so a page built from this
    // Config starts with "secret" not displayed, and setting "mode" to 0 brings it into view.
    static void fill(Config& config) {
        config.add_bool_option("vsync", "Vsync", "Waits for the <b>display</b>.", false);
        config.add_enum_option("mode", "Mode", "How it looks.", {{0, "Low"}, {1, "Mid"}, {2, "High"}}, 2);
        config.add_bool_option("secret", "Secret", "Shown below High.", false);
        config.add_option_hide_dependency("secret", "mode", {2u});
        config.load({});  // no file yet: the defaults, with the dependencies applied
    }
    // The page is created while the context is open, and the context is closed again before it is
    // shown. The page gets the fixture's mutex, which is why a test or thread that locks it
    // excludes the page's own work on the Config.
    ConfigPageOptionsMenu* show_page(Config& config, bool markup) {
        context = create_context();
        context.open();
        page = create_element<ConfigPageOptionsMenu>(context, context.get_root_element(), &config, markup, mutex);
        context.close();
        show_context(context);
        frame();
        frame();
        return page;
    }
    // Gives null for an id the page has no element for, so callers that can't rule that out assert
    // on the result first.
    ConfigOptionElement* element_of(const std::string& id) {
        for (ConfigOptionElement* element : page->get_option_elements())
            if (element->get_option_id() == id) return element;
        return nullptr;
    }
    // Needs a page built from fill(): the result of the cast is used unchecked, which holds as
    // long as "vsync" exists and is a bool option.
    Toggle* vsync_toggle() { return dynamic_cast<ConfigOptionBool*>(element_of("vsync"))->toggle; }
    // Returns markup, not plain text: a literal "<b>" in the label comes back as "&lt;b&gt;",
    // while a real bold element comes back as a tag.
    std::string description() { return page->get_description_label()->get_rml_element()->GetInnerRML(); }
    // at() throws for an unknown id instead of adding an entry, so a misspelt id ends the test at
    // once.
    uint64_t index_of(Config& config, const std::string& id) { return config.get_schema().option_index_by_id.at(id); }

    // Recursive, so a thread that already holds it can lock it again without blocking itself.
    std::recursive_mutex mutex;
    ContextId context = ContextId::null();
    ConfigPageOptionsMenu* page = nullptr;
};

// The false given as the Config's third argument makes this the page without confirmation; the
// next test passes true and gets the Apply button.
TEST_F(OptionPage, WithoutConfirmationEveryChangeIsStoredAtOnceAndThereIsNoApply) {
    Config config{"Sound", "sound", false};
    fill(config);
    show_page(config, true);
    EXPECT_EQ(page->get_apply_button(), nullptr);
    EXPECT_FALSE(displayed(page->footer));
    // With the file gone, its presence at the end could come from nothing but a later save.
    std::filesystem::remove(folder.path() / "sound.json");  // written by the load
    ui_test::click_element(vsync_toggle());
    EXPECT_EQ(config.get_option_value("vsync"), ConfigValue(true));
    ui_test::press_key(SDL_SCANCODE_F);  // the apply action: nothing to save
    // The missing file also shows that the click changed the stored value in memory without
    // writing it to disk.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "sound.json"));
}

// The stored value starts at false. One click makes the pending value true and enables Apply, a
// second returns it to false and disables it, and a third followed by Apply stores true and writes
// the file.
TEST_F(OptionPage, WithConfirmationApplyIsEnabledExactlyWhileChangesWaitAndSaves) {
    Config config{"Graphics", "graphics", true};
    fill(config);
    show_page(config, true);
    Button* apply = page->get_apply_button();
    ASSERT_NE(apply, nullptr);
    EXPECT_TRUE(displayed(page->footer));
    EXPECT_FALSE(apply->is_enabled());
    std::filesystem::remove(folder.path() / "graphics.json");  // written by the load
    ui_test::click_element(vsync_toggle());
    EXPECT_TRUE(apply->is_enabled());
    EXPECT_EQ(config.get_option_value("vsync"), ConfigValue(false)) << "only the pending value changes";
    ui_test::click_element(vsync_toggle());  // back to the stored value
    // The button depends on whether the pending value differs from the stored one, not on whether
    // anything was touched: two clicks leave false against false.
    EXPECT_FALSE(apply->is_enabled());
    ui_test::click_element(vsync_toggle());
    ui_test::click_element(apply);
    EXPECT_FALSE(apply->is_enabled());
    EXPECT_EQ(config.get_option_value("vsync"), ConfigValue(true));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "graphics.json"));
    // The apply action saves too; the button follows at the next frame.
    std::filesystem::remove(folder.path() / "graphics.json");
    // True is stored by now, so this click makes false the pending value, and the key press below
    // must store false, the opposite of what the button saved.
    ui_test::click_element(vsync_toggle());
    ASSERT_TRUE(apply->is_enabled());
    ui_test::press_key(SDL_SCANCODE_F);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "graphics.json"));
    EXPECT_EQ(config.get_option_value("vsync"), ConfigValue(false));
    EXPECT_FALSE(apply->is_enabled());
}

// Two descriptions are changed, one for an option that is not hovered and one for the hovered
// option. The label must ignore the first and take the second, and not before a frame has carried
// it over.
TEST_F(OptionPage, TheHoveredOptionsDescriptionFollowsItsQueuedUpdatesOnly) {
    Config config{"Sound", "sound", false};
    fill(config);
    show_page(config, false);
    EXPECT_EQ(description(), "");
    ui_test::hover_element(element_of("mode"));
    EXPECT_EQ(description(), "How it looks.");
    {
        // Released before frame() runs, as another thread would do it, so the change and the
        // carrying over are separate steps.
        std::lock_guard lock(mutex);
        config.set_option_description("vsync", "Other");  // not the one shown
    }
    frame();
    EXPECT_EQ(description(), "How it looks.");
    {
        std::lock_guard lock(mutex);
        config.set_option_description("mode", "Changed.");
    }
    EXPECT_EQ(description(), "How it looks.") << "replaced at the next frame";
    frame();
    EXPECT_EQ(description(), "Changed.");
}

TEST_F(OptionPage, MarkupIsBoldOnASettingsTabAndLiteralOnAModsPage) {
    // The description of "vsync" holds a <b> tag: with markup on it must become an element of its
    // own, with markup off the same characters must appear as text.
    for (const bool markup : {true, false}) {
        SCOPED_TRACE(markup);
        Config config{"Sound", "sound", false};
        fill(config);
        show_page(config, markup);
        ui_test::hover_element(element_of("vsync"));
        Rml::Element* label = page->get_description_label()->get_rml_element();
        Rml::Element* bold = nullptr;
        for (int i = 0; i < label->GetNumChildren(); ++i)
            if (label->GetChild(i)->GetTagName() == "b") bold = label->GetChild(i);
        if (markup) {
            // Fatal, because the checks after it dereference the element.
            ASSERT_NE(bold, nullptr) << description();
            EXPECT_EQ(bold->GetInnerRML(), "display");
            // Drawn in the UI font's bold face (the program loads "ChiaroBold.otf").
            EXPECT_EQ(bold->GetComputedValues().font_weight(), Rml::Style::FontWeight::Bold);
            // The text around the tag keeps its normal weight, so the bold comes from the tag and
            // not from the whole label.
            EXPECT_NE(label->GetComputedValues().font_weight(), Rml::Style::FontWeight::Bold);
        } else {
            EXPECT_EQ(bold, nullptr);
            EXPECT_NE(description().find("&lt;b&gt;display&lt;/b&gt;"), std::string::npos) << description();
        }
        // Hides the page before this round's Config is destroyed, since the page was given a
        // pointer to it.
        hide_context(context);
    }
}

// The failing update is queued ahead of the good one, so the new description reaching the label
// proves that the failure does not stop the rest of the queue.
TEST_F(OptionPage, AnUpdateWithoutAnElementIsReportedAndTheRestAreCarriedOver) {
    Config config{"Sound", "sound", false};
    fill(config);
    show_page(config, true);
    ui_test::hover_element(element_of("mode"));
    config.add_bool_option("late", "Late", "Added after the page.", false);
    config.queue_option_update(index_of(config, "late"), ConfigOptionUpdateType::Value);
    config.set_option_description("mode", "Still carried.");
    // Capturing starts just before the frame, and the exact comparison below fails on anything
    // else printed while it runs.
    testing::internal::CaptureStdout();
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to update conf option: 'late'\n");
    EXPECT_EQ(description(), "Still carried.");
}

TEST_F(OptionPage, AHiddenOptionHasAnElementThatAHiddenUpdateShows) {
    Config config{"Sound", "sound", false};
    fill(config);
    show_page(config, true);
    ConfigOptionElement* secret = element_of("secret");
    ASSERT_NE(secret, nullptr);
    EXPECT_FALSE(displayed(secret));
    {
        std::lock_guard lock(mutex);
        // The type is spelt out because the value goes into a variant, where a plain 0 would be an
        // int and not the unsigned alternative an enum option uses.
        config.set_option_value("mode", uint32_t{0});  // queues the dependents' updates
    }
    frame();
    EXPECT_TRUE(displayed(secret));
}

// Another thread (as the renderer's thread does with the graphics settings) changes the shown
// Config under its lock while frames run: the page carries over the last of its updates.
TEST_F(OptionPage, UpdatesQueuedByAnotherThreadWhileFramesRunAreNotLost) {
    Config config{"Graphics", "graphics", true};
    fill(config);
    show_page(config, true);
    ui_test::hover_element(element_of("mode"));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 400; ++i) {
            // Taken anew in each round, so frames on the main thread can get the lock between two
            // changes.
            std::lock_guard lock(mutex);
            config.set_option_description("mode", "Text " + std::to_string(i));
            config.set_option_status_text("mode", "Status " + std::to_string(i));
            (void)config.get_option_value("vsync");
            (void)config.has_unapplied_changes();
        }
        done = true;
    });
    while (!done) frame();
    writer.join();
    // The last loop frame may have started before the writer's final round, so one more frame, run
    // after the join, picks up whatever is still queued. The last round has i = 399, hence the
    // texts expected below.
    frame();
    EXPECT_EQ(description(), "Text 399");
    auto* mode = dynamic_cast<ConfigOptionEnum*>(element_of("mode"));
    context.open();
    // Runs the context's pending updates so that the label is read with its latest text.
    context.process_updates();
    context.close();
    EXPECT_NE(mode->status_label->get_rml_element()->GetInnerRML().find("Status 399"), std::string::npos);
}

TEST_F(OptionPage, AModsOddOptionsCanBeChangedAndAreWrittenAsShown) {
    Config config;  // a mod's
    config.set_id("odd");
    // An empty id; the minimum above the maximum, no step, a default outside and far more digits
    // than a double has.
    config.add_number_option("", std::string(4000, 'N'), "\x01\x1f\x7f \xc3\xbc" "n\xc3\xaf" "c\xc3\xb8" "de", 10, 0, 0,
                             INT32_MAX, false, -5);
    config.add_enum_option("none", "No choices", "", {}, 0);
    config.add_bool_option("flag", "Flag", "", true);
    config.load({});
    show_page(config, false);
    auto* number = dynamic_cast<ConfigOptionNumber*>(element_of(""));
    ASSERT_NE(number, nullptr);
    const auto shown = [&] { return number->slider->get_value_label()->get_rml_element()->GetInnerRML(); };
    // The default of -5 is shown as it is, although it lies outside the range, and its zeros are
    // cut off at the label's 31 characters.
    EXPECT_EQ(shown(), "-5.0000000000000000000000000000");
    ui_test::hover_element(number);
    // The literal is split before "de" because d and e are hex digits and would otherwise be read
    // as part of the escape.
    EXPECT_NE(description().find("c\xc3\xb8" "de"), std::string::npos) << description();
    ui_test::click_element(number->slider->get_track(), 0.25f);
    const ConfigValue changed = config.get_option_value("");
    ASSERT_TRUE(std::holds_alternative<double>(changed));
    const double value = std::get<double>(changed);
    // The bounds were given as 10 and 0, so the check accepts whatever lies between them in either
    // order, not one exact value.
    EXPECT_TRUE(value >= 0 && value <= 10) << value;
    // The label holds the first 31 characters of the value at the option's 40 digits.
    char digits[400];
    // A value from 0 to 10 takes at most two digits, the point and 40 decimals, 43 characters in
    // all, so the buffer is ample.
    std::snprintf(digits, sizeof(digits), "%.40f", value);
    // The digits are cut, not rounded: 7.5 would be shown as "7.5" followed by 28 zeros.
    EXPECT_EQ(shown(), std::string(digits).substr(0, 31));
    // A radio without choices has nothing to pick, so the click must leave the default 0 in place.
    ui_test::click_element(dynamic_cast<ConfigOptionEnum*>(element_of("none"))->radio);
    EXPECT_EQ(config.get_option_value("none"), ConfigValue(0u));

    std::filesystem::create_directories(folder.path() / "mod_config");
    // Fatal, as the rest of the test reads back what this wrote.
    ASSERT_TRUE(config.save());
    Config reread;
    reread.set_id("odd");
    reread.add_number_option("", "N", "", 10, 0, 0, INT32_MAX, false, -5);
    reread.add_enum_option("none", "No choices", "", {}, 0);
    // The default is false here but true in the first Config, so reading true proves that the
    // value came from the file.
    reread.add_bool_option("flag", "Flag", "", false);
    reread.load({});
    EXPECT_EQ(reread.get_option_value(""), changed);
    EXPECT_EQ(reread.get_option_value("flag"), ConfigValue(true));
}

} // namespace
