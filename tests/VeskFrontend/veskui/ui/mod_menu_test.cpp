// The mod menu, its list entries and details panel, the Controls and Mods tabs and dropped
// files, run as the program runs the UI: the settings window over the runtime's mod manager
// filled from archives on disk, the prompt looked at as the player sees it, an injected clock.
#include "ui_driver.h"

#include "mod_fixtures.h"
#include "vesk/config_path.h"
#include "vesk/current_game.h"
#include "vesk/game_registry.h"
#include "vesk/mod_facade.h"
#include "veskui/button.h"
#include "veskui/config/config_modal.h"
#include "veskui/config/page_tabs.h"
#include "veskui/config_page.h"
#include "veskui/container.h"
#include "veskui/document.h"
#include "veskui/dropped_files.h"
#include "veskui/image.h"
#include "veskui/game_mod_id.h"
#include "veskui/label.h"
#include "veskui/mod_details_panel.h"
#include "veskui/mod_entries.h"
#include "veskui/mod_menu.h"
#include "veskui/modal.h"
#include "veskui/prompt.h"
#include "veskui/tabbed_modal.h"
#include "veskui/toggle.h"
#include "veskui/ui_contexts.h"

#include "platform/file_dialog.h"
#include "recording_cache.h"
#include "test_support/present_harness.h"
#include "test_support/unattended_dialogs.h"
#include "tolvo/render_hooks.h"
#include "veskui/renderer/texture_pack_actions.h"

#include <RmlUi/Core.h>
#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace veskui;
namespace fs = std::filesystem;
using mod_fixtures::manifest;
using mod_fixtures::write_zip;

// Gives the inner RML, not plain text, so special characters come back escaped: a label set to
// "<b>" reads as "&lt;b&gt;". Expected strings have to be written, or passed through escape_text,
// in that form.
std::string text_of(Element* element) { return element->get_rml_element()->GetInnerRML(); }

// Looks at the element's own display property. No property counts as shown, and a hidden ancestor
// is not noticed: the children of a hidden body still report true here.
bool displayed(Element* element) {
    const Rml::Property* display = element->get_rml_element()->GetLocalProperty(Rml::PropertyId::Display);
    return display == nullptr || display->Get<int>() != int(Rml::Style::Display::None);
}

// An unset opacity gives -1, which lies outside the range of real opacities, so a comparison with
// 0.5 or 1 fails instead of passing by accident.
float opacity_of(Element* element) {
    const Rml::Property* property = element->get_rml_element()->GetLocalProperty(Rml::PropertyId::Opacity);
    return property != nullptr ? property->Get<float>() : -1.0f;
}

// Returns the number of the height property without its unit; -1 stands for no height set on the
// element.
float height_of(Element* element) {
    const Rml::Property* property = element->get_rml_element()->GetLocalProperty(Rml::PropertyId::Height);
    return property != nullptr ? property->Get<float>() : -1.0f;
}

// Searches depth first and returns the first menu met. Null is a normal answer: with the General
// tab open the settings window holds no ModMenu.
ModMenu* find_menu(Element* element) {
    if (auto* menu = dynamic_cast<ModMenu*>(element)) return menu;
    for (Element* child : element->get_children())
        if (ModMenu* menu = find_menu(child)) return menu;
    return nullptr;
}

// The description carries markup on purpose, so that the details panel has to show it escaped. The
// version has an empty fourth part and therefore reads "1.2.3".
vesk::mods::ModSummary summary(const std::string& name, std::vector<std::string> authors) {
    vesk::mods::ModSummary mod;
    mod.mod_id = "id_" + name;
    mod.display_name = name;
    mod.description = "About <b>" + name + "</b>";
    mod.version = {1, 2, 3, ""};
    mod.authors = std::move(authors);
    return mod;
}

// ---- details panel and spacer on their own --------------------------------------------------

class ModParts : public ui_test::LiveUi {
protected:
    void SetUp() override {
        LiveUi::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so it has to be
        // asked for here before anything is started.
        if (HasFatalFailure()) return;
        start();
        // The context stays open for the whole test body, which lets the tests create and change
        // elements directly, without opening it again around each step.
        context = create_context();
        context.open();
    }
    void TearDown() override {
        // SetUp can return before a context was opened, and then there is nothing to close. The
        // context has to be closed before the base class takes the UI down.
        if (get_current_context() != ContextId::null()) context.close();
        LiveUi::TearDown();
    }
    ContextId context = ContextId::null();
};

TEST_F(ModParts, DetailsPanelShowsWhatItIsGivenAndNeverRunsTheToggledCallback) {
    ModDetailsPanel* panel = create_element<ModDetailsPanel>(context, context.get_root_element());
    int toggled = 0;
    int configured = 0;
    panel->set_mod_toggled_callback([&](bool) { ++toggled; });
    panel->set_mod_configure_pressed_callback([&] { ++configured; });
    struct Case {
        std::vector<std::string> authors;
        bool checked, toggle_enabled, show_reason, has_options;
        int reason;
        std::string authors_text;
        std::string reason_text; // shown only with show_reason
    };
    // Reason numbers turn into sentences: 0 is a mod required by another, 3 a mod known to cause
    // issues, and 7, which has no sentence of its own, falls back to "Reason is unknown". With no
    // authors the label keeps its bare "Authors:".
    const Case cases[] = {
        {{"Ann"}, true, false, true, false, 0, "Authors: Ann", "A currently enabled mod requires this mod"},
        {{"Ann", "Bo", "Cy"}, false, false, true, true, 3, "Authors: Ann, Bo, Cy",
         "This mod is known to cause issues. Please uninstall it"},
        {{}, true, true, false, true, 0, "Authors:", ""},
        {{"Di"}, false, false, true, false, 7, "Authors: Di", "Reason is unknown"},
    };
    // One panel goes through all cases, so each call also has to undo the one before: the third
    // case must hide the reason that the second showed, and unlock the toggle again.
    for (const Case& c : cases) {
        panel->set_mod_details(summary("Cam", c.authors), "?/mods/id_Cam/thumb", c.checked, c.toggle_enabled,
                               c.show_reason, c.has_options, c.reason);
        context.process_updates();
        EXPECT_EQ(text_of(panel->authors_label), c.authors_text);
        EXPECT_EQ(text_of(panel->name_label), "Cam");
        EXPECT_EQ(text_of(panel->version_label), "1.2.3");
        EXPECT_EQ(text_of(panel->description_label), "About &lt;b&gt;Cam&lt;/b&gt;");
        EXPECT_EQ(panel->thumbnail->get_rml_element()->GetAttribute<Rml::String>("src", ""), "?/mods/id_Cam/thumb");
        EXPECT_EQ(panel->toggle->is_checked(), c.checked);
        EXPECT_EQ(panel->toggle->is_enabled(), c.toggle_enabled);
        EXPECT_EQ(panel->configure_button->is_enabled(), c.has_options);
        EXPECT_EQ(displayed(panel->reason_label), c.show_reason);
        if (c.show_reason) {
            EXPECT_EQ(text_of(panel->reason_label), c.reason_text);
        }
    }
    // The cases switched the toggle's state between checked and unchecked several times. Setting
    // it from code must not look like a press by the player, so the count is still zero.
    EXPECT_EQ(toggled, 0);
    panel->disable_toggle();
    EXPECT_FALSE(panel->toggle->is_enabled());
    EXPECT_EQ(configured, 0);
}

TEST_F(ModParts, SpacerMovesAtOneThousandDpPerSecondWhateverTheFrameRate) {
    // The same movement is sampled at very short and very long frames. At 1000 dp per second one
    // millisecond is worth one dp, so the expected height is simply the elapsed milliseconds.
    for (int64_t step_ms : {1, 8, 33, 50}) {
        ModEntrySpacer* spacer = create_element<ModEntrySpacer>(context, context.get_root_element());
        context.process_updates();
        spacer->set_target_height(128);
        int64_t elapsed = 0;
        // Stops at the last whole step within 64 ms: steps of 1 and 8 ms reach 64, a step of 33 ms
        // stops at 33 and one of 50 ms at 50. The spacer is then still on its way to 128.
        while (elapsed + step_ms <= 64) {
            ui_test::LiveUi::advance_ms(step_ms);
            elapsed += step_ms;
            context.process_updates();
        }
        EXPECT_NEAR(spacer->get_current_height(), float(elapsed), 0.01f) << step_ms;
        // Long steps run past the target's time: 33 ms ends at 132 and 50 ms at 150. The height
        // must still be exactly 128, so the last step has to be cut off at the target.
        while (elapsed < 128) {
            ui_test::LiveUi::advance_ms(step_ms);
            elapsed += step_ms;
            context.process_updates();
        }
        EXPECT_EQ(spacer->get_current_height(), 128.0f) << step_ms;
        EXPECT_EQ(height_of(spacer), 128.0f) << step_ms;
        // At rest: a long pause changes nothing and it snaps to a target it is already near.
        ui_test::LiveUi::advance_ms(1000);
        context.process_updates();
        EXPECT_EQ(spacer->get_current_height(), 128.0f);
        // The new target is 0.005 dp away. No update runs between this line and the check, so the
        // height has to be taken over inside set_target_height itself.
        spacer->set_target_height(128.005f);
        EXPECT_EQ(spacer->get_current_height(), 128.005f);
    }
}

// ---- the menu in the settings window --------------------------------------------------------

class ModMenuUi : public ui_test::LiveUi {
protected:
    // The tabs have to exist before the configuration is finalized, so the base SetUp is told not
    // to do it; SetUp below creates them and then finalizes.
    ModMenuUi() { finalize_at_set_up = false; }
    void SetUp() override {
        LiveUi::SetUp();
        if (HasFatalFailure()) return;
        ui_test::register_halvex_game();
        // Must be set before any ModMenu is built, since the menu's constructor throws while the
        // id is empty.
        update_game_mod_id("halvex");
        drops = folder.path() / "drops";
        fs::create_directories(drops);
        // These are the names of the tabs; config::open_tab addresses them by the lower-case ids
        // "controls" and "mods".
        config::create_controls_tab("Controls");
        config::create_mods_tab("Mods");
        config::finalize();
        // The runner calls the virtual answer_dialog, so a derived fixture changes the dialog's
        // answer by overriding it. The call comes from the dialog's own thread, so an override
        // that touches fixture state has to lock it.
        platform::set_file_dialog_runner([this](const std::vector<std::string>&) { return answer_dialog(); });
    }
    void TearDown() override {
        // The runner set in SetUp holds this fixture's pointer and must not be used once the
        // fixture is gone, so this comes first in the teardown.
        test_support::use_unattended_dialogs();
        LiveUi::TearDown();
    }

    fs::path mods_folder() const { return folder.path() / "mods"; }
    // A mod of game "halvex"; extra manifest members are merged in.
    void add_mod(const std::string& id, const std::string& extra = "", const fs::path& where = {}) const {
        // The extra members are raw JSON without outer braces, joined with a comma; an empty
        // string must add no comma, or the manifest would not parse.
        std::string members = R"("game_id": "halvex")";
        if (!extra.empty()) members += ", " + extra;
        // The archive is named after the id. Unless the extra members set a display name the mod
        // is called "<id> name", which the list tests rely on. The thumbnail is plain text, enough
        // wherever no picture is drawn.
        write_zip((where.empty() ? mods_folder() : where) / (id + ".nvm"),
                  {{"mod.json", manifest(id, members)}, {"thumb.png", "picture of " + id}});
    }
    void scan() const {
        // The scan's output to stdout is caught and dropped to keep it out of the test log.
        testing::internal::CaptureStdout();
        vesk::mods::scan_mods();
        testing::internal::GetCapturedStdout();
    }
    void show_mods_tab() {
        // Can be called before or after the UI was started: the dropped-file fixtures start it in
        // their SetUp, the others leave it to this call.
        if (!started) start();
        config::open_tab("mods");
        config::open();
        frame();
        frame();
    }
    // Looks the menu up anew on each call, because switching tabs destroys it and builds another;
    // a pointer kept across a switch dangles. It opens the settings context itself, so code
    // already inside that context uses find_menu instead.
    ModMenu* menu() {
        ContextId context = config::get_modal_context();
        context.open();
        ModMenu* found = find_menu(&config::get_modal());
        context.close();
        return found;
    }
    std::vector<std::string> entry_names() {
        std::vector<std::string> names;
        // The names are read from the entry widgets in list order, not from the menu's data, so
        // they tell what the player sees. The Mods tab has to be open, as a missing menu is not
        // checked for.
        for (ModEntryButton* entry : menu()->entry_buttons) names.push_back(text_of(entry->get_view()->name_label));
        return names;
    }
    // The order as the mod manager holds it. Drag tests compare it with entry_names to see that a
    // move reached the manager and the list alike.
    std::vector<std::string> game_order() const {
        std::vector<std::string> ids;
        for (const vesk::mods::ModSummary& mod : vesk::mods::get_mod_details_for_game("halvex")) ids.push_back(mod.mod_id);
        return ids;
    }
    // Elements are read and changed with their context open. An ASSERT or return inside f leaves f
    // alone, so the context is closed afterwards and the test goes on. An exception must be caught
    // within f, since it would skip the close.
    void in_settings_context(const std::function<void()>& f) {
        ContextId context = config::get_modal_context();
        context.open();
        f();
        context.close();
    }

    // The default answer of a dialog that ran and was closed without a choice: exit code 1 and no
    // path.
    virtual platform::ProcessResult answer_dialog() { return {true, 1, ""}; }

    fs::path drops;
};

TEST_F(ModMenuUi, WithoutModsTheBodyIsHiddenAndTheMessageShows) {
    scan();
    show_mods_tab();
    ModMenu* m = menu();
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(displayed(m->body));
    EXPECT_TRUE(displayed(m->empty_message));
    EXPECT_EQ(text_of(m->empty_message->get_children()[1]), "You have no mods. Go get some!");
    // In the middle of the room above the footer, both ways, its box no wider than its text.
    Element* label = m->empty_message->get_children()[1];
    Element* room = m->empty_message;
    EXPECT_GT(room->get_client_height(), 200.0f);
    EXPECT_NEAR(room->get_client_width(), m->get_client_width(), 1.0f);
    EXPECT_NEAR(label->get_absolute_left() + label->get_client_width() / 2,
                m->get_absolute_left() + m->get_client_width() / 2, 1.0f);
    EXPECT_NEAR(label->get_absolute_top() + label->get_client_height() / 2,
                room->get_absolute_top() + room->get_client_height() / 2, 1.0f);
    // A label stretched over the full width would pass the centring checks above as well; this
    // bound shows that the box itself is centred.
    EXPECT_LT(label->get_client_width(), m->get_client_width() * 0.8f);
    EXPECT_EQ(m->selected_index, -1);
    // A list of n entries has 2n + 2 children: the entries and n + 2 spacers. With no mods the two
    // remaining are spacers; one mod gives 4 children and three give 8.
    EXPECT_EQ(m->list->get_children().size(), 2u);
}

// Without the programs the buttons run, each says what is missing instead of doing nothing.
class ModMenuWithoutHelpers : public ModMenuUi {
protected:
    platform::ProcessResult answer_dialog() override { return {}; }  // zenity could not be run
};

TEST_F(ModMenuWithoutHelpers, InstallAndOpenFolderTellWhichProgramIsMissing) {
    scan();
    show_mods_tab();
    ModMenu* m = menu();
    ASSERT_NE(m, nullptr);
    const PromptElements prompt = get_prompt_elements();
    ui_test::click_element(m->install_button);
    // The dialog runs on a thread of its own.
    for (int i = 0; i < 500 && !is_context_shown(prompt.context); ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(is_context_shown(prompt.context));
    frame();
    EXPECT_EQ(text_of(prompt.title_label), "No File Dialog");
    EXPECT_NE(text_of(prompt.text_label).find("\"zenity\""), std::string::npos) << text_of(prompt.text_label);
    ui_test::click_element(prompt.cancel_button);
    EXPECT_FALSE(is_context_shown(prompt.context));

    // A PATH without the folder opener, as on a system without xdg-utils.
    const char* path = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = path != nullptr ? path : "";
    // The folder named here is never created, so no program can be found through PATH.
    setenv("PATH", (folder.path() / "no-programs").c_str(), 1);
    ui_test::click_element(m->open_folder_button);
    // Restored before the first assertion, so that a failure here does not leave the tests after
    // it without their programs.
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(is_context_shown(prompt.context));
    EXPECT_EQ(text_of(prompt.title_label), "Could Not Open the Mods Folder");
    const std::string text = text_of(prompt.text_label);
    EXPECT_NE(text.find("\"xdg-open\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"xdg-utils\""), std::string::npos) << text;
    EXPECT_NE(text.find(mods_folder().string()), std::string::npos) << text;
}

TEST_F(ModMenuUi, ListShowsEveryModDimmedUnlessOnOrRequired) {
    // "main" is on by default and needs "dep", which is off by default but gets raised by it;
    // "off" is needed by nobody. The list therefore shows two entries at full opacity and one at
    // half.
    add_mod("main", R"("dependencies": ["dep"])");
    add_mod("dep", R"("enabled_by_default": false)");
    add_mod("off", R"("enabled_by_default": false)");
    scan();
    show_mods_tab();
    ModMenu* m = menu();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->mods.size(), 3u);
    EXPECT_EQ(m->list->get_children().size(), 8u);
    EXPECT_TRUE(displayed(m->body));
    EXPECT_FALSE(displayed(m->empty_message));
    EXPECT_EQ(m->selected_index, 0);
    EXPECT_TRUE(m->entry_buttons[0]->get_view()->is_style_enabled("checked"));
    // Keyed by id because the test does not assume in which order the scan lists the mods.
    const std::map<std::string, float> expected{{"main", 1.0f}, {"dep", 1.0f}, {"off", 0.5f}};
    for (size_t i = 0; i < m->mods.size(); ++i) {
        EXPECT_EQ(opacity_of(m->entry_buttons[i]->get_view()), expected.at(m->mods[i].mod_id)) << m->mods[i].mod_id;
        EXPECT_EQ(text_of(m->entry_buttons[i]->get_view()->name_label), m->mods[i].mod_id + " name");
    }

    // The required mod: checked, locked, and the reason under it.
    const auto dep = std::find_if(m->mods.begin(), m->mods.end(), [](auto& mod) { return mod.mod_id == "dep"; });
    // mod_selected takes the position in the menu's mods, which is why the iterator is turned into
    // an index.
    in_settings_context([&] { m->mod_selected(int(dep - m->mods.begin())); });
    frame();
    EXPECT_TRUE(m->details_panel->toggle->is_checked());
    EXPECT_FALSE(m->details_panel->toggle->is_enabled());
    EXPECT_EQ(text_of(m->details_panel->reason_label), "A currently enabled mod requires this mod");
    EXPECT_TRUE(displayed(m->details_panel->reason_label));
    EXPECT_FALSE(m->details_panel->configure_button->is_enabled()) << "no options";
}

TEST_F(ModMenuUi, EnablingAModRaisesItsDependencies) {
    add_mod("top", R"("enabled_by_default": false, "dependencies": ["low"])");
    add_mod("low", R"("enabled_by_default": false)");
    scan();
    show_mods_tab();
    ModMenu* m = menu();
    ASSERT_EQ(m->mods.size(), 2u);
    // The scan may list the two in either order. With "top" at 0 the other is at 1 and the
    // reverse, so 1 - top is always the index of "low".
    const size_t top = m->mods[0].mod_id == "top" ? 0 : 1;
    EXPECT_EQ(opacity_of(m->entry_buttons[1 - top]->get_view()), 0.5f);
    in_settings_context([&] { m->mod_selected(int(top)); });
    frame();
    ui_test::click_element(m->details_panel->toggle);
    EXPECT_TRUE(vesk::mods::is_mod_enabled("top"));
    EXPECT_EQ(opacity_of(m->entry_buttons[top]->get_view()), 1.0f);
    // "low" was never clicked: its entry goes from half to full opacity because the enabled "top"
    // depends on it, so the toggle has to refresh the other entries as well as its own.
    EXPECT_EQ(opacity_of(m->entry_buttons[1 - top]->get_view()), 1.0f);
}

TEST_F(ModMenuUi, DraggingTheFirstOfThreeBelowTheLastMovesItThere) {
    for (const char* id : {"a", "b", "c"}) add_mod(id);
    scan();
    show_mods_tab();
    ModMenu* m = menu();
    const std::vector<std::string> first = game_order();
    ASSERT_EQ(first.size(), 3u);
    // The whole drag runs without a frame in between, so heights checked after a step are those
    // the step set itself, and target heights are those still to be moved to.
    in_settings_context([&] {
        const float top0 = m->entry_buttons[0]->get_absolute_top();
        const float menu_top = m->get_absolute_top();
        m->mod_dragged(0, {10, 100, DragPhase::Start});
        // The dragged entry is hidden and the spacer at its place takes over its 128 dp at once,
        // so the entries below do not jump. The last spacer, index 4 of 5, opens as well.
        EXPECT_EQ(m->spacers[0]->get_current_height(), 128.0f);
        EXPECT_EQ(m->spacers[4]->get_current_height(), 128.0f);
        EXPECT_FALSE(displayed(m->entry_buttons[0]));
        // Straight onto the last entry's offset.
        const float dy = m->entry_offsets[2] - (top0 - menu_top);
        m->mod_dragged(0, {10, 100 + dy, DragPhase::Move});
        EXPECT_EQ(m->drop_index, 2u);
        // Slot 2 opens spacer 3, not 2: the hidden entry still counts in the list, so on a move
        // downwards the gap lies one spacer further. On a move upwards, as in the next test, slot
        // and spacer have the same index.
        EXPECT_EQ(m->spacers[3]->get_target_height(), 128.0f) << "below the last entry";
        EXPECT_EQ(m->spacers[0]->get_target_height(), 0.0f);
        m->mod_dragged(0, {10, 100 + dy, DragPhase::End});
    });
    EXPECT_EQ(game_order(), (std::vector<std::string>{first[1], first[2], first[0]}));
    frame();
    EXPECT_EQ(entry_names(), (std::vector<std::string>{first[1] + " name", first[2] + " name", first[0] + " name"}));
    // The selection goes with the dragged mod to its new place instead of staying on position 0.
    EXPECT_EQ(m->selected_index, 2);
    EXPECT_TRUE(m->entry_buttons[2]->get_view()->is_style_enabled("checked"));
    EXPECT_FALSE(m->entry_buttons[0]->get_view()->is_style_enabled("checked"));
    EXPECT_TRUE(displayed(m->entry_buttons[0]));
    EXPECT_FALSE(displayed(m->drag_ghost));
    for (ModEntrySpacer* spacer : m->spacers) EXPECT_EQ(spacer->get_target_height(), 0.0f);
}

TEST_F(ModMenuUi, APointerExactlyBetweenTwoEntriesOpensTheEarlierSlot) {
    for (const char* id : {"a", "b", "c"}) add_mod(id);
    scan();
    show_mods_tab();
    ModMenu* m = menu();
    const std::vector<std::string> first = game_order();
    in_settings_context([&] {
        // Starting at the origin makes the y of the later events equal to the distance moved.
        m->mod_dragged(2, {0, 0, DragPhase::Start});
        // Scripted offsets; a pointer whose list position lands exactly halfway between the first two.
        m->entry_offsets = {0, 128, 256};
        const float menu_top = m->get_absolute_top();
        const float scroll = m->list->get_scroll_top();
        // Puts the entry at list position 64, which is 64 away from both offset 0 and offset 128.
        float dy = 64 - (m->drag_entry_top - menu_top);
        // Rounding in the sum can miss 64 by a tiny amount, and then one entry would be nearer and
        // no tie would be tested. The loop moves dy by one representable float at a time, up or
        // down, until the sum is exact.
        for (int i = 0; i < 256 && scroll + m->drag_entry_top + dy - menu_top != 64.0f; ++i)
            dy = std::nextafter(dy, (scroll + m->drag_entry_top + dy - menu_top) < 64.0f ? 1e9f : -1e9f);
        ASSERT_EQ(scroll + m->drag_entry_top + dy - menu_top, 64.0f);
        // On a tie the earlier slot wins. The entry comes from below, so slot 0 opens spacer 0.
        m->mod_dragged(2, {0, dy, DragPhase::Move});
        EXPECT_EQ(m->drop_index, 0u);
        EXPECT_EQ(m->spacers[0]->get_target_height(), 128.0f) << "above the first entry";
        EXPECT_EQ(m->spacers[1]->get_target_height(), 0.0f);
        EXPECT_TRUE(m->spacers[2]->get_target_height() == 0.0f);
        m->mod_dragged(2, {0, dy, DragPhase::End});
    });
    // The third mod is now first and the other two keep their order.
    EXPECT_EQ(game_order(), (std::vector<std::string>{first[2], first[0], first[1]}));
}

// A long list is scrolled inside the menu: the settings window's header with its tabs keeps its
// height however many mods there are.
TEST_F(ModMenuUi, ALongListLeavesTheWindowsHeaderItsHeight) {
    add_mod("first");
    scan();
    show_mods_tab();
    Modal& modal = config::get_modal();
    float alone = 0;
    in_settings_context([&] { alone = modal.header->get_rml_element()->GetOffsetHeight(); });
    // Guards the comparison below, which two headers of no height would pass too.
    ASSERT_GT(alone, 20.0f);

    for (int i = 0; i < 40; ++i) add_mod("more" + std::to_string(i));
    // The new archives are on disk but unknown to the manager, so the refresh has to ask for a
    // rescan.
    refresh_mod_menu(true);
    frame();
    frame();
    ModMenu* m = menu();
    ASSERT_EQ(m->mods.size(), 41u);
    in_settings_context([&] {
        EXPECT_FLOAT_EQ(modal.header->get_rml_element()->GetOffsetHeight(), alone);
        EXPECT_GE(m->get_absolute_top(), modal.header->get_absolute_top() + alone);
    });
}

// Focus on an entry below the visible part of a long list scrolls the list to it, and the list
// stays there through the frames that follow.
TEST_F(ModMenuUi, FocusOnAnEntryOutOfViewScrollsTheListToIt) {
    for (int i = 0; i < 40; ++i) add_mod("mod" + std::to_string(i));
    scan();
    show_mods_tab();
    ModMenu* m = menu();
    ASSERT_EQ(m->mods.size(), 40u);
    // First a jump down from the top of the list, then one back up from where the first left it.
    // Entry 10 is still far enough down that the list cannot be at its top.
    for (size_t target : {30u, 10u}) {
        in_settings_context([&] { m->entry_buttons[target]->get_rml_element()->Focus(); });
        frame();
        frame();
        in_settings_context([&] {
            // Focus alone also selects the entry, so the details panel follows keyboard and
            // gamepad movement without a press.
            EXPECT_EQ(m->selected_index, int(target));
            const float top = m->entry_buttons[target]->get_absolute_top() - m->list->get_absolute_top();
            EXPECT_GT(m->list->get_scroll_top(), 0.0f) << target;
            // The entry has to lie fully inside the visible part of the list, from its top edge to
            // its bottom edge, with half a unit of tolerance for rounding.
            EXPECT_GE(top, -0.5f) << target;
            EXPECT_LE(top + m->entry_buttons[target]->get_client_height(), m->list->get_client_height() + 0.5f) << target;
        });
    }
}

TEST_F(ModMenuUi, ARescanThatFindsFewerModsSelectsTheFirst) {
    for (const char* id : {"a", "b", "c"}) add_mod(id);
    scan();
    show_mods_tab();
    ModMenu* m = menu();
    // Index 2 is the last of three. After the rescan one mod is left, so keeping the old index
    // would point past the end of the list.
    in_settings_context([&] { m->mod_selected(2); });
    fs::remove(mods_folder() / "b.nvm");
    fs::remove(mods_folder() / "c.nvm");
    refresh_mod_menu(true);
    frame();
    EXPECT_EQ(m->mods.size(), 1u);
    EXPECT_EQ(m->selected_index, 0);
    EXPECT_EQ(m->list->get_children().size(), 4u);
}

TEST_F(ModMenuUi, RequestsBeforeAnUpdateMergeIntoOneRebuildWithTheLastRescanFlag) {
    add_mod("a");
    scan();
    show_mods_tab();
    ModMenu* m = menu();
    // A rebuild creates new entry elements with new ids, so comparing the id of the first button
    // tells whether the list was rebuilt.
    ResourceId before = m->entry_buttons[0]->get_resource_id();
    add_mod("b");
    refresh_mod_menu(true);
    refresh_mod_menu(false);
    frame();
    // The second request replaced the first one's rescan flag, so "b", though already on disk,
    // stays unknown.
    EXPECT_EQ(entry_names(), std::vector<std::string>{"a name"}) << "no rescan";
    EXPECT_NE(m->entry_buttons[0]->get_resource_id(), before) << "rebuilt";
    before = m->entry_buttons[0]->get_resource_id();
    frame();
    // The request was used up by the first frame; a further frame without a new one leaves the
    // list alone.
    EXPECT_EQ(m->entry_buttons[0]->get_resource_id(), before) << "once";
    // The refresh button rescans.
    ui_test::click_element(m->refresh_button);
    EXPECT_EQ(entry_names(), (std::vector<std::string>{"a name", "b name"}));
}

// A game starts once per process: a process of its own.
TEST_F(ModMenuUi, AStartedGameLocksInstallAndRefreshAtTheNextUpdateAndInNewMenus) {
    test_support::run_in_child([this] {
        add_mod("a");
        scan();
        show_mods_tab();
        ModMenu* m = menu();
        EXPECT_TRUE(m->install_button->is_enabled());
        vesk::start_game("cart", "");
        add_mod("b");
        // Pressed before the Update: rebuilds without rescanning.
        in_settings_context([&] { m->refresh_mods(true); });
        EXPECT_EQ(m->mods.size(), 1u);
        // This only files a request: the buttons change when the next frame handles it, so the
        // frame has to come before the checks.
        update_mod_menu();
        frame();
        EXPECT_FALSE(m->install_button->is_enabled());
        EXPECT_FALSE(m->refresh_button->is_enabled());
        EXPECT_TRUE(m->open_folder_button->is_enabled());

        // Leaving the tab destroys the menu, so m is not used again until it is assigned below.
        config::open_tab("general");
        frame();
        EXPECT_EQ(menu(), nullptr);
        refresh_mod_menu(true);  // no menu: nothing happens
        // A menu built now is locked before any Update.
        in_settings_context([&] {
            m = create_element<ModMenu>(config::get_modal_context(), config::get_modal_context().get_root_element());
            EXPECT_FALSE(m->install_button->is_enabled());
            EXPECT_FALSE(m->refresh_button->is_enabled());
        });
    });
}

TEST_F(ModMenuUi, AMenuBuiltWithoutGameModIdThrowsAndIsNotCurrent) {
    scan();
    start();
    // The Mods tab is not opened, so no menu exists when the id is emptied and the one built below
    // is the first.
    frame();
    update_game_mod_id("");
    in_settings_context([&] {
        // The exception is caught inside the lambda so that the settings context still gets
        // closed.
        try {
            create_element<ModMenu>(config::get_modal_context(), config::get_modal_context().get_root_element());
            ADD_FAILURE() << "no throw";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "ModMenu created before game mod ID was set. call update_game_mod_id() first.");
        }
    });
    // Requests go to the current menu. Had the constructor registered itself before throwing,
    // these calls and the frame would reach a destroyed object.
    refresh_mod_menu(false);
    update_mod_menu();
    frame();
}

TEST_F(ModMenuUi, ConfigureWritesTheModConfigurationAndBackClosesOnlyFromBack) {
    add_mod("opts", R"("config_schema": {"options": [
        {"id": "speed", "name": "Speed", "type": "Bool", "default": false},
        {"id": "level", "name": "Level", "type": "Bool", "default": true}]})");
    scan();
    show_mods_tab();
    ModMenu* m = menu();
    ASSERT_TRUE(m->details_panel->configure_button->is_enabled());
    // Opened from the keyboard: in mouse mode the input path focuses what the pointer is over.
    ui_test::press_key(SDL_SCANCODE_DOWN);
    // The event is handed straight to the button instead of moving the pointer there, which would
    // switch the input to mouse mode and take the focus off "Back".
    in_settings_context([&] { m->details_panel->configure_button->handle_event({EventType::Click, EventClick{0, 0}}); });
    Modal* modal = get_mod_config_modal();
    ASSERT_NE(modal, nullptr);
    ASSERT_TRUE(modal->get_is_open());
    EXPECT_TRUE(is_context_shown(modal->context));
    frame();

    modal->context.open();
    Element* left = modal->header->left;
    ASSERT_EQ(left->get_children().size(), 2u);
    Element* back = left->get_children()[0];
    EXPECT_EQ(text_of(left->get_children()[1]), "opts name");
    EXPECT_EQ(modal->context.get_focused_element(), back);
    // The single child is the page with the mod's options.
    ASSERT_EQ(modal->body->get_children().size(), 1u);
    modal->context.close();

    // Focus elsewhere: the back action only brings it back to "Back".
    ui_test::press_key(SDL_SCANCODE_DOWN);
    modal->context.open();
    Element* now = modal->context.get_focused_element();
    modal->context.close();
    ASSERT_NE(now, back);
    ui_test::press_key(SDL_SCANCODE_F15);  // the keyboard's back menu action
    EXPECT_TRUE(modal->get_is_open());
    modal->context.open();
    EXPECT_EQ(modal->context.get_focused_element(), back);
    modal->context.close();

    const fs::path file = folder.path() / "mod_config" / "opts.json";
    // The file is removed while the window is open, so finding it afterwards proves that closing
    // wrote it.
    fs::remove(file);
    ui_test::press_key(SDL_SCANCODE_F15);
    EXPECT_FALSE(modal->get_is_open());
    ASSERT_TRUE(fs::exists(file));
    std::ifstream in(file);
    const nlohmann::json saved = nlohmann::json::parse(in);
    EXPECT_EQ(saved["mod_id"], "opts");
    // Neither option was touched. The saved storage still holds "level" with its default, so
    // values are written out in full, not just the changed ones.
    EXPECT_EQ(saved["storage"]["level"], true);
}

TEST_F(ModMenuUi, ClosingConfigureQueuesTheTexturePackSwitchFromItsOption) {
    // The option is recognised by its id. It makes the mod's texture pack something the player can
    // switch from the Configure window.
    add_mod("pack", R"("config_schema": {"options": [
        {"id": "__vesk_texture_pack_enabled", "name": "Pack", "type": "Bool", "default": true}]})");
    scan();
    show_mods_tab();
    tolvo_test::RecordingTextureCache recording;
    renderer::TexturePackSets sets;
    // Applied once beforehand, so that actions queued up to here are not mixed with those the
    // closings below add.
    renderer::apply_texture_pack_actions(sets, recording.cache);
    ModMenu* m = menu();
    const auto close_with = [&](bool on) {
        in_settings_context([&] { m->details_panel->configure_button->handle_event({EventType::Click, EventClick{0, 0}}); });
        Modal* modal = get_mod_config_modal();
        ASSERT_TRUE(modal->get_is_open());
        {
            std::lock_guard lock(vesk::mods::get_mod_config_mutex());
            vesk::mods::get_mod_config("pack")->set_option_value("__vesk_texture_pack_enabled", on);
        }
        modal->context.open();
        modal->close();
        modal->context.close();
        // Closing merely queues the switch; the sets change when the actions are applied, and that
        // is where the expectations below look.
        renderer::apply_texture_pack_actions(sets, recording.cache);
    };
    close_with(false);
    EXPECT_TRUE(sets.secondary_disabled_texture_packs.contains("pack"));
    close_with(true);
    EXPECT_FALSE(sets.secondary_disabled_texture_packs.contains("pack"));
}

TEST_F(ModMenuUi, ARescanWhileConfigureIsOpenClosesItsPage) {
    add_mod("opts", R"("config_schema": {"options": [{"id": "speed", "name": "Speed", "type": "Bool", "default": false}]})");
    scan();
    show_mods_tab();
    ModMenu* m = menu();
    ui_test::click_element(m->details_panel->configure_button);
    Modal* modal = get_mod_config_modal();
    ASSERT_TRUE(modal->get_is_open());
    // The open page shows options of a mod that the rescan loads anew, so the page has to be
    // closed and its elements removed rather than left showing the old ones.
    refresh_mod_menu(true);
    frame();
    EXPECT_FALSE(modal->get_is_open());
    modal->context.open();
    EXPECT_TRUE(modal->body->get_children().empty());
    modal->context.close();
    // One more frame after the page is gone, to run the UI once without its elements.
    frame();
}

TEST_F(ModMenuUi, RequestsFromOtherThreadsWhileTabsSwitch) {
    add_mod("a");
    scan();
    show_mods_tab();
    std::atomic<bool> stop{false};
    // Keeps filing requests while the main thread destroys the menu on even rounds and builds it
    // on odd ones. There is nothing to compare at the end: the test passes when both threads get
    // through.
    std::thread other([&] {
        while (!stop) {
            refresh_mod_menu(false);
            update_mod_menu();
        }
    });
    for (int i = 0; i < 60; ++i) {
        config::open_tab(i % 2 == 0 ? "general" : "mods");
        frame();
    }
    stop = true;
    // The thread uses the local flag by reference, so it has to be joined before the test returns.
    other.join();
    frame();
}

TEST_F(ModMenuUi, LeavingControlsWritesControlsFileAndLeavingModsWritesNothing) {
    add_mod("a");
    scan();
    start();
    config::open_tab("controls");
    config::open();
    frame();
    const fs::path controls = folder.path() / "controls.json";
    // Removed while the Controls tab is open, so its return proves that leaving the tab wrote it.
    fs::remove(controls);
    config::open_tab("mods");
    frame();
    EXPECT_TRUE(fs::exists(controls));

    // Lists each regular file under the test's folder as path and size. Directory iteration has no
    // fixed order, so the list is sorted to make two of them comparable.
    const auto listing = [&] {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
            if (entry.is_regular_file()) files.push_back(entry.path().string() + ":" + std::to_string(entry.file_size()));
        std::sort(files.begin(), files.end());
        return files;
    };
    // Removed again before the first listing, so that leaving Mods would show up as a new file if
    // it wrote the controls too.
    fs::remove(controls);
    const std::vector<std::string> before = listing();
    config::open_tab("general");
    frame();
    EXPECT_EQ(listing(), before);
}

// ---- dropped files ----------------------------------------------------------------------------

struct PromptView {
    // A copy of the prompt as strings, usable after its context was closed. An empty confirm or
    // cancel means that the button is hidden.
    bool shown;
    std::string title, text, confirm, cancel;
};

PromptView prompt_view() {
    PromptElements p = get_prompt_elements();
    PromptView view{is_context_shown(p.context), "", "", "", ""};
    // Opens the prompt's context itself, so it is called outside any other one. The update comes
    // before the reading so that pending changes are in.
    p.context.open();
    p.context.process_updates();
    view.title = text_of(p.title_label);
    view.text = text_of(p.text_label);
    if (displayed(p.confirm_button)) view.confirm = text_of(p.confirm_button->label);
    if (displayed(p.cancel_button)) view.cancel = text_of(p.cancel_button->label);
    p.context.close();
    return view;
}

class DroppedFiles : public ModMenuUi {
protected:
    void SetUp() override {
        ModMenuUi::SetUp();
        if (HasFatalFailure()) return;
        // Two mods share one display name but differ in id and file, and a third file is no
        // archive at all. Between them they give overwriting_drop a target of each kind.
        add_mod("better_camera", R"("display_name": "Better Camera", "version": "1.0.0")");
        add_mod("cam2", R"("display_name": "Better Camera", "version": "1.0.0")");
        mod_fixtures::write_file(mods_folder() / "stray.nvm", "not a mod");
        scan();
        start();
        frame();
        // The exact bytes are kept so that tests can tell an untouched archive from one that was
        // replaced and put back differently.
        installed = mod_fixtures::read_file(mods_folder() / "better_camera.nvm");
    }
    // File name and id are separate because a dropped file replaces the installed file of the same
    // name, whatever mod is inside either of them.
    fs::path drop_mod(const std::string& file, const std::string& id, const std::string& extra) const {
        std::string members = R"("game_id": "halvex")";
        if (!extra.empty()) members += ", " + extra;
        write_zip(drops / file, {{"mod.json", manifest(id, members)}});
        return drops / file;
    }
    // Collects what an unfinished installation leaves in the mods folder: "better_camera.nvm.new"
    // is a replacement waiting for the answer. An empty result means that the batch was finished
    // or thrown away.
    std::vector<std::string> staged() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(mods_folder())) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".new") || name.ends_with(".old")) names.push_back(name);
        }
        return names;
    }
    // The three replacements of one drop.
    std::vector<fs::path> overwriting_drop() const {
        // A newer version of the same mod, a different mod over the file cam2.nvm, and a mod over
        // a file that was never one.
        return {drop_mod("better_camera.nvm", "better_camera", R"("display_name": "Better Camera", "version": "1.1.0")"),
                drop_mod("cam2.nvm", "tweaks", R"("display_name": "Camera Tweaks", "version": "2.0.0")"),
                drop_mod("stray.nvm", "tweaks2", R"("display_name": "Camera Tweaks", "version": "2.0.0")")};
    }
    std::string installed;
};

// A game starts once per process: a process of its own.
TEST_F(DroppedFiles, DuringAGameNothingHappens) {
    test_support::run_in_child([this] {
        vesk::start_game("cart", "");
        // The file would install without a question outside a game, so its absence below comes
        // from the running game and not from a conflict.
        drop_files({drop_mod("fresh.nvm", "fresh", "")});
        frame();
        EXPECT_FALSE(is_context_shown(config::get_modal_context()));
        EXPECT_FALSE(prompt_view().shown);
        EXPECT_FALSE(fs::exists(mods_folder() / "fresh.nvm"));
        EXPECT_TRUE(staged().empty());
    });
}

TEST_F(DroppedFiles, ANewModInstallsWithoutAQuestionAndTheMenuRebuilds) {
    drop_files({drop_mod("fresh.nvm", "fresh", "")});
    // No installed file has this name, so drop_files installs it before returning; the list entry
    // appears with the next frame.
    EXPECT_FALSE(prompt_view().shown);
    EXPECT_TRUE(fs::exists(mods_folder() / "fresh.nvm"));
    EXPECT_TRUE(staged().empty());
    EXPECT_TRUE(is_context_shown(config::get_modal_context()));
    frame();
    ModMenu* m = menu();
    ASSERT_NE(m, nullptr) << "the window is on its Mods tab";
    const std::vector<std::string> names = entry_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "fresh name"), names.end());
}

TEST_F(DroppedFiles, ErrorsAreShownTogetherAndNothingOfTheBatchIsInstalled) {
    mod_fixtures::write_file(drops / "notes.txt", "text");
    mod_fixtures::write_file(drops / "more.txt", "text");
    mod_fixtures::write_file(drops / "lib.dll", "ELF");
    struct Case {
        std::vector<fs::path> paths;
        std::string text;
    };
    // The valid fresh.nvm shares a batch with a bad file in two of the cases. One bad file stops
    // the whole batch, so it must not be installed either. Several bad files are listed one per
    // line.
    const Case cases[] = {
        {{drop_mod("fresh.nvm", "fresh", ""), drops / "notes.txt"}, "notes.txt is not a valid zip or mod."},
        {{drops / "notes.txt", drops / "more.txt"},
         "notes.txt is not a valid zip or mod.\nmore.txt is not a valid zip or mod."},
        {{drop_mod("fresh.nvm", "fresh", ""), drops / "lib.dll"},
         "The provided mod(s) must be installed without extracting the ZIP file(s). Please install the mod ZIP file(s) "
         "directly."},
    };
    for (const Case& c : cases) {
        drop_files(c.paths);
        const PromptView view = prompt_view();
        EXPECT_TRUE(view.shown);
        EXPECT_EQ(view.title, "Error Installing Mods");
        EXPECT_EQ(view.text, escape_text(c.text));
        EXPECT_EQ(view.cancel, "OK");
        // An error leaves nothing to confirm, so just the cancel button is shown, renamed to "OK".
        EXPECT_EQ(view.confirm, "");
        EXPECT_FALSE(fs::exists(mods_folder() / "fresh.nvm"));
        EXPECT_TRUE(staged().empty());
        // The prompt is closed so that the next case sees the one it raised itself.
        close_prompt();
    }
}

TEST_F(DroppedFiles, OverwritesAreAskedWithCancelFocusedAndCancelKeepsTheInstalledMods) {
    drop_files(overwriting_drop());
    const PromptView view = prompt_view();
    EXPECT_TRUE(view.shown);
    EXPECT_EQ(view.title, "Overwrite Mods?");
    // The three forms of a line: the same name on both sides is written once with both versions, a
    // different name gives both names with their versions, and an old file that is no mod stands
    // as "?" with 0.0.0.
    EXPECT_EQ(view.text, escape_text("Better Camera (1.0.0 -> 1.1.0)\nBetter Camera (1.0.0) -> Camera Tweaks (2.0.0)\n"
                                     "? (0.0.0) -> Camera Tweaks (2.0.0)"));
    EXPECT_EQ(view.confirm, "Overwrite");
    EXPECT_EQ(view.cancel, "Cancel");
    // The new files are already in the mods folder under their temporary names while the question
    // is open, so the answer has to either rename or delete them.
    EXPECT_EQ(staged().size(), 3u);
    // The focus is checked after a frame has been run with the prompt up.
    frame();
    PromptElements p = get_prompt_elements();
    p.context.open();
    EXPECT_EQ(p.context.get_focused_element(), p.cancel_button);
    p.context.close();

    ui_test::click_element(p.cancel_button);
    EXPECT_FALSE(prompt_view().shown);
    EXPECT_TRUE(staged().empty());
    EXPECT_EQ(mod_fixtures::read_file(mods_folder() / "better_camera.nvm"), installed);
    // The installed mods were not closed just for asking: the manager still knows the mod after
    // Cancel.
    EXPECT_TRUE(vesk::mods::has_mod("better_camera"));
}

TEST_F(DroppedFiles, OverwriteClosesTheModsCommitsAndRebuildsTheMenu) {
    show_mods_tab();
    drop_files(overwriting_drop());
    frame();
    // The click carries out the whole commit. The files are in place when it returns, while the
    // list follows with the frame below.
    ui_test::click_element(get_prompt_elements().confirm_button);
    EXPECT_FALSE(prompt_view().shown);
    EXPECT_TRUE(staged().empty());
    EXPECT_EQ(mod_fixtures::read_file(mods_folder() / "better_camera.nvm"), mod_fixtures::read_file(drops / "better_camera.nvm"));
    frame();
    std::vector<std::string> names = entry_names();
    std::sort(names.begin(), names.end());
    // Two mods were listed before and three are now, since the mod dropped over stray.nvm turned
    // that file into a valid one. Its name appears twice because two of the replacements share it.
    EXPECT_EQ(names, (std::vector<std::string>{"Better Camera", "Camera Tweaks", "Camera Tweaks"}));
    const std::optional<vesk::mods::ModSummary> details = vesk::mods::get_mod_details("better_camera");
    ASSERT_TRUE(details.has_value());
    EXPECT_EQ(details->version.to_string(), "1.1.0");
}

TEST_F(DroppedFiles, ASecondDropWhileAskingDiscardsTheFirstBatch) {
    drop_files(overwriting_drop());
    ASSERT_EQ(staged().size(), 3u);
    drop_files({drop_mod("fresh.nvm", "fresh", "")});
    // The unanswered batch is cleaned up by the second drop itself, and its targets stay as they
    // were. The new file has no conflict and installs at once.
    EXPECT_TRUE(staged().empty());
    EXPECT_EQ(mod_fixtures::read_file(mods_folder() / "better_camera.nvm"), installed);
    EXPECT_TRUE(fs::exists(mods_folder() / "fresh.nvm"));
}

TEST_F(DroppedFiles, AFailedCommitIsReported) {
    drop_files({drop_mod("better_camera.nvm", "better_camera", R"("display_name": "Better Camera", "version": "1.1.0")")});
    frame();
    // The staged file went before the answer came.
    fs::remove(mods_folder() / "better_camera.nvm.new");
    ui_test::click_element(get_prompt_elements().confirm_button);
    const PromptView view = prompt_view();
    EXPECT_TRUE(view.shown);
    EXPECT_EQ(view.title, "Error Installing Mods");
    EXPECT_EQ(view.text, "Unable to rename better_camera.nvm.");
    EXPECT_EQ(mod_fixtures::read_file(mods_folder() / "better_camera.nvm"), installed);
}

// A PNG of 16 x 16 pixels of one colour.
std::string png_of(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels;
    // Four bytes a pixel with full opacity, 16 * 16 * 4 = 1024 bytes in all; a row is 64 bytes,
    // the stride passed below.
    for (int i = 0; i < 16 * 16; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
    std::string file;
    // The writer may hand over the file in several pieces, so each one is appended.
    const auto append = [](void* out, void* data, int size) {
        static_cast<std::string*>(out)->append(static_cast<const char*>(data), size_t(size));
    };
    EXPECT_NE(stbi_write_png_to_func(append, &file, 16, 16, 4, pixels.data(), 16 * 4), 0);
    return file;
}

// Which of the three channels clearly leads at the middle of an element; '-' when none does.
char leading_channel(const test_support::Screenshot& shot, Element* element) {
    // Takes the element's layout position directly as a pixel of the screenshot, so it depends on
    // the screen being started at dp ratio 1.
    const test_support::Rgb c = shot.at(int(element->get_absolute_left() + element->get_client_width() / 2),
                                        int(element->get_absolute_top() + element->get_client_height() / 2));
    // A channel leads when it is more than 40 above both others: (220, 0, 0) gives 'r', while
    // black or any grey gives '-'. The margin leaves room for blending and rounding.
    if (c.r > c.g + 40 && c.r > c.b + 40) return 'r';
    if (c.g > c.r + 40 && c.g > c.b + 40) return 'g';
    if (c.b > c.r + 40 && c.b > c.g + 40) return 'b';
    return '-';
}

// An installed mod's picture replaced by an Overwrite shows the new one in the list and in the
// details panel; a replacement without a picture shows none, not the old one, and a later one
// with a picture shows it.
TEST_F(ModMenuUi, AfterAnOverwriteTheListAndTheDetailsShowTheNewThumbnails) {
    const auto write_mod = [](const fs::path& path, const std::string& id, const std::string& version,
                              const std::string& thumbnail) {
        std::vector<mod_fixtures::Entry> entries = {
            {"mod.json", manifest(id, R"("game_id": "halvex", "display_name": ")" + id + R"(", "version": ")" + version + "\"")}};
        // An empty thumbnail leaves the entry out of the archive altogether, which is the case of
        // a mod without a picture.
        if (!thumbnail.empty()) entries.push_back({"thumb.png", thumbnail});
        write_zip(path, entries);
    };
    // Two different colours, so that swapped thumbnails would be noticed and not just missing
    // ones.
    write_mod(mods_folder() / "camera.nvm", "camera", "1.0.0", png_of(220, 0, 0));
    write_mod(mods_folder() / "lights.nvm", "lights", "1.0.0", png_of(0, 220, 0));
    scan();
    test_support::PresentHarness harness;
    std::string error;
    ASSERT_TRUE(start_on(harness, 0, 0, 960, 1080, error)) << error;  // dp ratio 1
    const drenn::RenderColor clear = {0.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(harness.present_frame(clear));
    config::open_tab("mods");
    config::open();

    // Each mod's thumbnail in the list, by id, and the details panel's (the first entry is
    // selected), once the screen shows the expected leading channels; polled over presented
    // frames. The first entry's mod is named last.
    const auto thumbnails_show = [&](std::map<std::string, char> expected) {
        std::string want, seen;
        // Up to 100 rounds with a pause of 20 ms, so the thumbnails have some time to reach the
        // screen. An empty reading counts as not ready and is tried again.
        for (int attempt = 0; attempt < 100 && (seen.empty() || seen != want); ++attempt) {
            // The pair returned on failure has two different halves, so the caller's comparison
            // fails and names the step.
            if (!harness.present_frame(clear)) return std::pair(std::string("a frame"), std::string("none"));
            test_support::Screenshot shot;
            if (!harness.screen.screenshot(shot)) return std::pair(std::string("a screenshot"), std::string("none"));
            // Built anew in each round, since the order of the entries is read from the menu. With
            // "camera" first the result is "camera=r lights=g panel=r", with "lights" first
            // "lights=g camera=r panel=g".
            want.clear();
            seen.clear();
            in_settings_context([&] {
                ModMenu* m = find_menu(&config::get_modal());
                // Leaves just this lambda, with both strings still empty, so the loop goes on to
                // the next frame. It covers the frames in which the list is not rebuilt yet.
                if (m == nullptr || m->entry_buttons.size() != 2 || m->selected_index != 0) return;
                for (size_t i = 0; i < 2; ++i) {
                    const std::string& id = m->mods[i].mod_id;
                    want += id + "=" + expected[id] + " ";
                    seen += id + "=" + leading_channel(shot, m->entry_buttons[i]->get_view()->thumbnail) + " ";
                }
                want += std::string("panel=") + expected[m->mods[0].mod_id];
                seen += std::string("panel=") + leading_channel(shot, m->details_panel->thumbnail);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::pair(want, seen);
    };
    const auto [want_before, seen_before] = thumbnails_show({{"camera", 'r'}, {"lights", 'g'}});
    ASSERT_EQ(seen_before, want_before);

    // Both replacements keep file name and id, so a thumbnail remembered under the mod's id would
    // still show the old colour here.
    write_mod(drops / "camera.nvm", "camera", "1.1.0", png_of(0, 0, 220));
    write_mod(drops / "lights.nvm", "lights", "1.1.0", "");
    drop_files({drops / "camera.nvm", drops / "lights.nvm"});
    ASSERT_TRUE(harness.present_frame(clear));
    ASSERT_EQ(prompt_view().title, "Overwrite Mods?");
    ui_test::click_element(get_prompt_elements().confirm_button);
    EXPECT_EQ(vesk::mods::get_mod_details("camera")->version.to_string(), "1.1.0");
    // '-' for "lights" rules out the old green as well as the blue of the other mod.
    const auto [want_after, seen_after] = thumbnails_show({{"camera", 'b'}, {"lights", '-'}});
    EXPECT_EQ(seen_after, want_after);

    // And a picture again for the one that had none.
    write_mod(drops / "lights.nvm", "lights", "1.2.0", png_of(220, 0, 0));
    drop_files({drops / "lights.nvm"});
    ASSERT_TRUE(harness.present_frame(clear));
    ASSERT_EQ(prompt_view().title, "Overwrite Mods?");
    ui_test::click_element(get_prompt_elements().confirm_button);
    // "camera" was not part of this drop and must keep its blue through the rebuild.
    const auto [want_again, seen_again] = thumbnails_show({{"camera", 'b'}, {"lights", 'r'}});
    EXPECT_EQ(seen_again, want_again);

    // The harness is closed within the test and the flag cleared to match before the base TearDown
    // runs. The validation messages are read after closing, so those raised by shutting down count
    // too.
    harness.close();
    started = false;
    EXPECT_EQ(harness.validation_messages(), 0);
    Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
}

// The dialog answers only when the test lets it.
class InstallDialog : public DroppedFiles {
protected:
    platform::ProcessResult answer_dialog() override {
        // Runs on the dialog's thread. It reports that it was asked and then blocks; the wait
        // gives up the mutex, so the test can take it to set released. The predicate also covers a
        // release that comes before the wait begins.
        std::unique_lock lock(mutex);
        asked = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        // The answer has the form of a dialog's output: exit code 0 and the chosen path followed
        // by a line end, which the installer has to strip.
        return {true, 0, (drops / "fresh.nvm").string() + "\n"};
    }
    // Guards both flags below. One condition variable serves both directions, the dialog telling
    // the test and the test telling the dialog, so each side waits on its own flag.
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    bool released = false;
};

TEST_F(InstallDialog, InstallModsRunsTheDialogAndTheInstallWhileFramesGoOn) {
    drop_mod("fresh.nvm", "fresh", "");
    show_mods_tab();
    ModMenu* m = menu();
    // Returns although the dialog cannot answer yet. Were it run on the UI thread, the test would
    // hang in this click.
    ui_test::click_element(m->install_button);
    {
        std::unique_lock lock(mutex);
        // The flag is set from another thread some time after the click; the limit of ten seconds
        // turns a dialog that never starts into a failure.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return asked; }));
    }
    // The dialog is still open: frames keep coming.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(fs::exists(mods_folder() / "fresh.nvm"));
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so the change cannot slip in between the dialog's check of the flag
        // and its going to sleep.
        released = true;
        changed.notify_all();
    }
    // The answer is handled while frames run, so each round presents one before it sleeps again;
    // about five seconds at most.
    for (int i = 0; i < 500 && !fs::exists(mods_folder() / "fresh.nvm"); ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(mods_folder() / "fresh.nvm"));
    // The file is on disk before the list shows it, so the entry gets a wait of its own. If the
    // rounds run out, the check after the loop reports it.
    for (int i = 0; i < 500; ++i) {
        frame();
        const std::vector<std::string> names = entry_names();
        if (std::find(names.begin(), names.end(), "fresh name") != names.end()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<std::string> names = entry_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "fresh name"), names.end());
}

} // namespace
