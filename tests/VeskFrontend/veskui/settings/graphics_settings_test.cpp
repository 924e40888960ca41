/*
 * These tests follow graphics settings from the JSON file through the registry to the renderer.
 * Each handover to the renderer is appended to received, so the tests can tell a pending edit,
 * which changes only the menu's texts and states, from an applied one. Loading, saving and the
 * window mode switch hand settings over; a plain edit does not. Tests that go through a table of
 * cases reset the registry and clear received before loading again where they count handovers,
 * because the list outlives the reset.
 */
#include "settings_fixture.h"
#include "vesk/config/config.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

using settings_test::read_file_text;
using settings_test::write_file_text;
using vesk::config::ConfigOptionUpdateType;
using vesk::config::ConfigValue;
using vesk::config::OptionChangeContext;
using zentil::renderer::GraphicsConfig;

class GraphicsSettings : public settings_test::SettingsTest {
protected:
    // Looks the configuration up on each call, so the helpers keep working after a test resets the
    // registry and creates the tab again.
    vesk::config::Config& graphics() { return veskui::config::get_config("graphics"); }

    // The calls for status, hidden and disabled state take an index and not an ID. An unknown ID
    // makes at() throw std::out_of_range instead of giving a wrong index.
    uint64_t index_of(const std::string& id) { return graphics().get_schema().option_index_by_id.at(id); }

    std::string status(const std::string& id) { return graphics().get_option_status_text(index_of(id)); }

    // Takes the mutex itself, so tests call it before they lock the mutex for a save. The new
    // value stays pending until it is saved or reverted.
    void edit(const std::string& id, const ConfigValue& value) {
        std::lock_guard lock(veskui::config::get_config_mutex("graphics"));
        graphics().set_option_value(id, value);
    }

    // The file has to be in place before load runs, or the defaults would be used. Only the
    // graphics tab is created, so each load gives a single entry in received.
    void load_graphics_file(const std::string& text) {
        write_file_text(folder / "graphics.json", text);
        veskui::config::create_graphics_tab("Graphics");
        load("graphics");
    }
};

TEST_F(GraphicsSettings, EntryPointsBeforeCreationThrow) {
    const std::string text = "Graphics config has not been created yet. Call create_graphics_tab() first.";
    // ADD_FAILURE does not stop the test, so one entry point that fails to throw does not hide the
    // results of the others.
    auto expect_text = [&](auto&& function) {
        try {
            function();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), text);
        }
    };
    expect_text([] { veskui::config::apply_graphics_config(); });
    expect_text([] { veskui::config::toggle_window_mode(); });
    expect_text([] { veskui::config::set_msaa_support(true); });
    expect_text([] { veskui::config::set_display_refresh_rate(60); });
    expect_text([] { veskui::config::get_graphics_option_value("res_option", OptionChangeContext::Load); });
    expect_text([] { veskui::config::update_downsampling_text(0, OptionChangeContext::Load); });
    // Building the description needs only the rate passed in, so it works before the tab exists.
    EXPECT_NE(veskui::config::build_refresh_rate_description(60).find("60hz"), std::string::npos);
}

TEST_F(GraphicsSettings, FreshFolderWritesDefaultsAndHandsThemToTheRenderer) {
    create_program_settings();
    load_program_settings();
    EXPECT_EQ(read_file_text(folder / "graphics.json"), "{\n"
                                                   "    \"api_option\": \"Auto\",\n"
                                                   "    \"ar_option\": \"Expand\",\n"
                                                   "    \"developer_mode\": false,\n"
                                                   "    \"ds_option\": 0,\n"
                                                   "    \"hpfb_option\": \"Off\",\n"
                                                   "    \"hr_option\": \"Clamp16x9\",\n"
                                                   "    \"msaa_option\": \"MSAA2X\",\n"
                                                   "    \"res_option\": \"Auto\",\n"
                                                   "    \"rr_manual_value\": 60,\n"
                                                   "    \"rr_option\": \"Display\",\n"
                                                   "    \"wm_option\": \"Windowed\"\n"
                                                   "}");
    // Writing the default file and loading it must add up to one handover, not two.
    ASSERT_EQ(received.size(), 1u);
    // Enum options travel as indices into their value lists: res_option 2 is Auto, after Original
    // at 0 and Original2x at 1, and hpfb_option 2 is Off. Fields not set here keep the struct's
    // own defaults.
    GraphicsConfig expected;
    expected.res_option = 2;
    expected.ar_option = 1;
    expected.rr_option = 1;
    expected.rr_manual_value = 60;
    expected.msaa_option = 1;
    expected.hr_option = 1;
    expected.hpfb_option = 2;
    EXPECT_EQ(received[0], expected);
    // The note of the defaults is there on the first run, as after a restart that reads the file.
    EXPECT_EQ(status("ds_option"), "Downsampling is not available at auto resolution");
    EXPECT_EQ(zentil::renderer::get_graphics_config(), expected);
    // The auto resolution disables downsampling.
    EXPECT_TRUE(graphics().is_option_disabled(index_of("ds_option")));
    EXPECT_TRUE(graphics().is_option_hidden(index_of("rr_manual_value")));
}

TEST_F(GraphicsSettings, StoredFileReachesTheRendererAfterLoad) {
    // Every option but the developer flag's neighbours in type is covered by name or number here:
    // "original2X" matches Original2x whatever its case, 4.0 is taken as the factor 4, and the
    // manual rate 75.9 is cut to 75, not rounded to 76.
    load_graphics_file(R"({"developer_mode": true, "res_option": "original2X", "ds_option": 4.0, "wm_option": "Fullscreen",
                           "hr_option": "Expand", "api_option": "Vulkan", "ar_option": "Original", "msaa_option": "MSAA4X",
                           "rr_option": "Manual", "hpfb_option": "On", "rr_manual_value": 75.9})");
    ASSERT_EQ(received.size(), 1u);
    const GraphicsConfig& settings = received[0];
    EXPECT_TRUE(settings.developer_mode);
    EXPECT_EQ(settings.res_option, 1u);
    EXPECT_EQ(settings.ds_option, 4u);
    EXPECT_EQ(settings.wm_option, 1u);
    EXPECT_EQ(settings.hr_option, 2u);
    EXPECT_EQ(settings.api_option, 2u);
    EXPECT_EQ(settings.ar_option, 0u);
    EXPECT_EQ(settings.msaa_option, 2u);
    EXPECT_EQ(settings.rr_option, 2u);
    EXPECT_EQ(settings.hpfb_option, 1u);
    EXPECT_EQ(settings.rr_manual_value, 75);
    EXPECT_FALSE(graphics().is_option_hidden(index_of("rr_manual_value")));
    EXPECT_FALSE(graphics().is_option_disabled(index_of("ds_option")));
    EXPECT_EQ(status("ds_option"), "Rendered in 4K and scaled to 480p");
}

TEST_F(GraphicsSettings, DownsamplingIsStoredAsANumberAndOnlyValidFactorsAreRead) {
    // Fractions are cut off first, so 4.7 gives 4, and then only 0, 2 and 4 are accepted.
    // 4294967298 is 2 to the power 32 plus 2: narrowed to 32 bits too early it would turn into the
    // valid factor 2, so the check has to come before the conversion. Members that are not numbers
    // also give the default 0.
    struct Case {
        const char* member;
        uint32_t expected;
    } cases[] = {
        {"2", 2}, {"4.0", 4}, {"4.7", 4}, {"0", 0},
        {"1000", 0}, {"-1", 0}, {"3", 0}, {"4294967298", 0}, {"1e300", 0}, // not a factor: default
        {"true", 0}, {"\"2x\"", 0}, {"null", 0},
    };
    for (const Case& c : cases) {
        veskui::config::detail::reset_registry();
        received.clear();
        load_graphics_file(std::string(R"({"res_option": "Original", "ds_option": )") + c.member + "}");
        // ConfigValue holds a uint32_t here, so the stored value must have that type as well as
        // that number. It is the factor itself and not an index.
        EXPECT_EQ(graphics().get_option_value("ds_option"), ConfigValue(c.expected)) << c.member;
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].ds_option, c.expected) << c.member;
    }
    edit("ds_option", uint32_t{2});
    std::lock_guard lock(veskui::config::get_config_mutex("graphics"));
    ASSERT_TRUE(graphics().save());
    // dump() would put quotes around a string, so the bare 2 shows that the factor is saved as a
    // JSON number.
    EXPECT_EQ(nlohmann::json::parse(read_file_text(folder / "graphics.json"))["ds_option"].dump(), "2");
}

TEST_F(GraphicsSettings, DownsamplingStatusFollowsResolutionAndFactor) {
    // Original counts as 240p and Original2x as 480p, and the rendered height is that times the
    // factor: 240 * 4 = 960 and 480 * 2 = 960, while 480 * 4 = 1920 is shown as 4K. Factor 0
    // leaves the text empty, except at Auto, where the note appears whatever the factor is.
    struct Case {
        const char* resolution;
        const char* factor;
        const char* text;
    } cases[] = {
        {"Original", "2", "Rendered in 480p and scaled to 240p"},
        {"Original", "4", "Rendered in 960p and scaled to 240p"},
        {"Original", "0", ""},
        {"Original2x", "2", "Rendered in 960p and scaled to 480p"},
        {"Original2x", "4", "Rendered in 4K and scaled to 480p"},
        {"Original2x", "0", ""},
        {"Auto", "2", "Downsampling is not available at auto resolution"},
        {"Auto", "0", "Downsampling is not available at auto resolution"},
    };
    for (const Case& c : cases) {
        veskui::config::detail::reset_registry();
        load_graphics_file(std::string(R"({"res_option": ")") + c.resolution + R"(", "ds_option": )" + c.factor + "}");
        EXPECT_EQ(status("ds_option"), c.text) << c.resolution << " " << c.factor;
    }
}

TEST_F(GraphicsSettings, PendingEditsUpdateTheTextButReachTheRendererOnlyWhenApplied) {
    load_graphics_file(R"({"res_option": "Original", "ds_option": 4})");
    // Drops the handover made by loading, so whatever arrives from here on comes from the steps
    // below.
    received.clear();

    // The stored resolution is still Original, but the text follows the pending one: with factor 4
    // it goes from 960p and 240p to 4K and 480p.
    edit("res_option", uint32_t{1});
    EXPECT_EQ(status("ds_option"), "Rendered in 4K and scaled to 480p");
    EXPECT_TRUE(received.empty());
    edit("res_option", uint32_t{2});
    EXPECT_TRUE(graphics().is_option_disabled(index_of("ds_option")));

    {
        std::lock_guard lock(veskui::config::get_config_mutex("graphics"));
        // Reverting has to undo the side effects too: the text and the enabled state of ds_option
        // must match the stored resolution again, not just the pending value.
        graphics().revert_pending_values();
    }
    EXPECT_EQ(graphics().get_temp_option_value("res_option"), ConfigValue(uint32_t{0}));
    EXPECT_EQ(status("ds_option"), "Rendered in 960p and scaled to 240p");
    EXPECT_FALSE(graphics().is_option_disabled(index_of("ds_option")));

    edit("res_option", uint32_t{1});
    edit("rr_manual_value", 90.0);
    {
        std::lock_guard lock(veskui::config::get_config_mutex("graphics"));
        // Two edits and one save give one handover that carries both changes.
        ASSERT_TRUE(graphics().save());
    }
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].res_option, 1u);
    EXPECT_EQ(received[0].rr_manual_value, 90);
    EXPECT_EQ(nlohmann::json::parse(read_file_text(folder / "graphics.json"))["res_option"], "Original2x");

    // A failed write still hands the stored values over.
    std::filesystem::create_directory(folder / "graphics.json.temp");
    edit("res_option", uint32_t{0});
    std::lock_guard lock(veskui::config::get_config_mutex("graphics"));
    // The directory made above occupies the path of the temporary file, so the write fails and
    // save returns false. The renderer still gets the new resolution, which makes the second entry
    // in received.
    EXPECT_FALSE(graphics().save());
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].res_option, 0u);
}

TEST_F(GraphicsSettings, ManualRefreshRateShowsOnlyInManualMode) {
    load_graphics_file("{}");
    const uint64_t manual = index_of("rr_manual_value");
    struct Case {
        uint32_t mode;
        bool hidden;
    } cases[] = {{2, false}, {0, true}, {2, false}, {1, true}};
    for (const Case& c : cases) {
        edit("rr_option", c.mode);
        EXPECT_EQ(graphics().is_option_hidden(manual), c.hidden) << c.mode;
    }
}

TEST_F(GraphicsSettings, RefreshRateDescriptionCarriesTheDetectedRate) {
    load_graphics_file("{}");
    // One call changes the descriptions of both refresh rate options and queues one update for
    // each, hence the queue size of 2 below.
    veskui::config::set_display_refresh_rate(144);
    const std::string ending = "Detected display refresh rate: 144hz</vesk-color>";
    for (const char* id : {"rr_option", "rr_manual_value"}) {
        const std::string& description = graphics().get_option_by_id(id).description;
        // Without this check a description shorter than the ending would make the unsigned
        // subtraction below wrap around.
        ASSERT_GE(description.size(), ending.size());
        EXPECT_EQ(description.substr(description.size() - ending.size()), ending) << id;
        // With a start position of 0, rfind can only match at the very beginning, so this is a
        // test for a prefix.
        EXPECT_EQ(description.rfind("Sets the game's output framerate.", 0), 0u) << id;
    }
    const auto& queue = graphics().get_option_update_queue();
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].types, std::vector<uint32_t>{static_cast<uint32_t>(ConfigOptionUpdateType::Description)});
}

TEST_F(GraphicsSettings, MsaaSupportDisablesWhatTheDeviceLacks) {
    // Level 0 rules out both 2x and 4x, level 1 rules out only 4x, and levels 2 and 3 allow both.
    // Missing sample positions disable the whole option instead, with a status text, and leave the
    // single values alone.
    struct Case {
        bool sample_positions;
        int level;
        bool option_disabled, two_disabled, four_disabled;
        const char* status;
    } cases[] = {
        {false, 3, true, false, false, "Not available (missing sample positions support)"},
        {true, 0, false, true, true, ""},
        {true, 1, false, false, true, ""},
        {true, 2, false, false, false, ""},
        {true, 3, false, false, false, ""},
    };
    for (const Case& c : cases) {
        veskui::config::detail::reset_registry();
        load_graphics_file("{}");
        veskui::renderer::set_max_msaa_level(c.level);
        veskui::config::set_msaa_support(c.sample_positions);
        const uint64_t msaa = index_of("msaa_option");
        EXPECT_EQ(graphics().is_option_disabled(msaa), c.option_disabled) << c.level;
        EXPECT_EQ(graphics().is_enum_value_disabled(msaa, 1), c.two_disabled) << c.level;
        EXPECT_EQ(graphics().is_enum_value_disabled(msaa, 2), c.four_disabled) << c.level;
        EXPECT_FALSE(graphics().is_enum_value_disabled(msaa, 0));
        EXPECT_EQ(status("msaa_option"), c.status);
        // Support changes only what can be picked. The stored MSAA2X stays even where 2x is
        // disabled, so the setting itself is not rewritten.
        EXPECT_EQ(graphics().get_option_value("msaa_option"), ConfigValue(uint32_t{1}));
    }
}

TEST_F(GraphicsSettings, WindowModeHotKeyAppliesAtOnceWithoutWritingTheFile) {
    load_graphics_file(R"({"wm_option": "Windowed"})");
    const std::string file_before = read_file_text(folder / "graphics.json");
    received.clear();
    edit("res_option", uint32_t{0}); // another pending change stays pending

    // Only the window mode is applied. The renderer gets the stored Auto resolution, index 2, and
    // not the pending 0, which must survive the switch along with the file's old content.
    veskui::config::toggle_window_mode();

    EXPECT_EQ(graphics().get_option_value("wm_option"), ConfigValue(uint32_t{1}));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].wm_option, 1u);
    EXPECT_EQ(received[0].res_option, 2u);
    EXPECT_EQ(read_file_text(folder / "graphics.json"), file_before);
    EXPECT_TRUE(graphics().has_unapplied_changes());
    EXPECT_EQ(graphics().get_temp_option_value("res_option"), ConfigValue(uint32_t{0}));

    // A second switch goes from 1 back to 0, so the mode alternates between the two values.
    veskui::config::toggle_window_mode();
    EXPECT_EQ(received.back().wm_option, 0u);
}

TEST_F(GraphicsSettings, HandEditedManualRateReachesTheRendererInRange) {
    struct Row {
        const char* file_value;
        int32_t handed_over;
    };
    // The rate is limited to 20 through 240 and then cut to a whole number: -5 gives 20, 241 gives
    // 240 and 75.9 gives 75. The limit has to come first, because 1e300 does not fit an int32_t
    // and converting it directly is undefined.
    const Row rows[] = {{"-5", 20}, {"0", 20}, {"1e300", 240}, {"-1e300", 20}, {"241", 240}, {"75.9", 75}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file_value);
        veskui::config::detail::reset_registry();
        received.clear();
        load_graphics_file(std::string(R"({"rr_option": "Manual", "rr_manual_value": )") + row.file_value + "}");
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].rr_manual_value, row.handed_over);
    }
}

} // namespace
