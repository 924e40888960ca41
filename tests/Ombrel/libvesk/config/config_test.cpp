/*
 * Checks the in-memory side of the settings model, without loading or saving files. An edit goes
 * to a pending value or straight to the stored one, depending on how the config was built, and
 * then reaches change callbacks, dependent options and a queue of refreshes for the page. The
 * fixture records every callback so tests can compare order, values and context, and they clear
 * that record and the queue between phases to look at one step alone. The remaining tests cover
 * value equality, dependency tables, lookup errors and enum keys.
 */
#include "vesk/config/config.h"

#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using vesk::config::Config;
using vesk::config::ConfigOptionUpdate;
using vesk::config::ConfigOptionUpdateType;
using vesk::config::ConfigValue;
using vesk::config::EnumOptions;
using vesk::config::OptionChangeContext;

// Holds copies of the arguments of one callback, so they can be checked after the call that caused
// it.
struct CallbackCall {
    std::string id;
    ConfigValue new_value;
    ConfigValue old_value;
    OptionChangeContext context;
};

// A small schema: a mode enum that disables "detail" on value 2 and hides "extra" on 0 and 1,
// a hidden option also hidden by the mode, and a number.
class ConfigModel : public ::testing::Test {
protected:
    // The order of these calls fixes the indexes the tests use: mode is 0, detail 1, extra 2 and
    // secret 3.
    void build(Config& config) {
        config.add_enum_option("mode", "Mode", "", modes, 0);
        config.add_number_option("detail", "Detail", "", 0, 10, 1, 2, false, 3.5);
        config.add_number_option("extra", "Extra", "", 0, 10, 1, 0, false, 1);
        // The last argument hides the option by itself, apart from the dependency on the mode
        // added below.
        config.add_bool_option("secret", "Secret", "", false, true);
        config.add_option_disable_dependency("detail", "mode", {2u});
        config.add_option_hide_dependency("extra", "mode", {0u, 1u});
        config.add_option_hide_dependency("secret", "mode", {0u, 1u});
        for (const char* id : {"mode", "detail", "extra", "secret"}) {
            // Captures the fixture, so the config must not outlive it; the tests keep it as a
            // local variable. The id is captured by value because the loop variable changes.
            config.add_option_change_callback(id, [this, id](const ConfigValue& new_value, const ConfigValue& old_value,
                                                             OptionChangeContext context) {
                calls.push_back({id, new_value, old_value, context});
            });
        }
    }

    const EnumOptions modes = {{0, "Low"}, {1, "Mid"}, {2, "High"}};
    std::vector<CallbackCall> calls;
};

// Queue entries store their types as plain numbers, so the expected list is converted to the same
// form before comparing.
std::vector<uint32_t> types(std::initializer_list<ConfigOptionUpdateType> list) {
    std::vector<uint32_t> result;
    for (ConfigOptionUpdateType type : list) {
        result.push_back(static_cast<uint32_t>(type));
    }
    return result;
}

// Returns a pointer into the config's own queue, or null when the option has no entry. Use it
// before the queue is changed or cleared.
const ConfigOptionUpdate* find_update(const Config& config, uint64_t index) {
    for (const ConfigOptionUpdate& update : config.get_option_update_queue()) {
        if (update.option_index == index) {
            return &update;
        }
    }
    return nullptr;
}

TEST(ConfigValueTest, EqualityFollowsAlternativeAndIeeeRules) {
    const double nan = std::nan("");
    struct Case {
        // Values of different alternatives are unequal even when they look the same, so an
        // unsigned 1 equals neither 1.0 nor true. Two empty values are equal, and NaN differs from
        // itself.
        ConfigValue a, b;
        bool equal;
    } cases[] = {
        {ConfigValue{}, ConfigValue{}, true},
        {uint32_t{1}, 1.0, false},
        {uint32_t{1}, true, false},
        {2.5, 2.5, true},
        {nan, nan, false},
        {std::string("On"), std::string("On"), true},
        {std::string("On"), std::string("on"), false},
        {ConfigValue{}, uint32_t{0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << "case index " << (&c - cases);
    }
}

TEST_F(ConfigModel, PendingEditsWaitForApplyAndTrackModifiedState) {
    Config config("Graphics", "graphics", true);
    build(config);

    // The stored value stays at 0 and only the pending one becomes 1. The callback still runs at
    // once, with the pending context.
    config.set_option_value("mode", uint32_t{1});
    EXPECT_EQ(config.get_option_value("mode"), ConfigValue(uint32_t{0}));
    EXPECT_EQ(config.get_temp_option_value("mode"), ConfigValue(uint32_t{1}));
    EXPECT_TRUE(config.has_unapplied_changes());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].context, OptionChangeContext::Pending);
    EXPECT_EQ(calls[0].new_value, ConfigValue(uint32_t{1}));
    EXPECT_EQ(calls[0].old_value, ConfigValue(uint32_t{0}));

    // The same value again: no callback, still modified.
    config.set_option_value("mode", uint32_t{1});
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(config.has_unapplied_changes());

    // Back to the stored value: clean again.
    config.set_option_value("mode", uint32_t{0});
    EXPECT_FALSE(config.has_unapplied_changes());
    EXPECT_EQ(calls.back().context, OptionChangeContext::Pending);

    config.set_option_value("detail", 7.0);
    // Applying moves 7.0 to the stored value and calls back a second time, now with the stored
    // context and the earlier stored value of 3.5 as the old one.
    config.apply_pending_value_by_id("detail");
    EXPECT_EQ(config.get_option_value("detail"), ConfigValue(7.0));
    EXPECT_FALSE(config.has_unapplied_changes());
    EXPECT_EQ(calls.back().context, OptionChangeContext::Stored);
    EXPECT_EQ(calls.back().old_value, ConfigValue(3.5));

    // Unknown ids change nothing and read as empty.
    calls.clear();
    // An unknown id is ignored without an exception here, while looking up the option itself by an
    // unknown id throws.
    config.set_option_value("missing", uint32_t{1});
    config.apply_pending_value_by_id("missing");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(config.get_option_value("missing"), ConfigValue{});
    EXPECT_EQ(config.get_temp_option_value("missing"), ConfigValue{});
    EXPECT_EQ(config.get_option_default_value("missing"), ConfigValue{});
}

TEST_F(ConfigModel, WithoutConfirmationEditsAreStoredAtOnce) {
    Config config("General", "general", false);
    build(config);
    // Without confirmation there is no pending step, so a single callback arrives, with the stored
    // context.
    config.set_option_value("detail", 9.0);
    EXPECT_EQ(config.get_option_value("detail"), ConfigValue(9.0));
    EXPECT_FALSE(config.has_unapplied_changes());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].context, OptionChangeContext::Stored);
}

TEST_F(ConfigModel, NanAlwaysCountsAsAChange) {
    Config config("General", "general", false);
    build(config);
    const double nan = std::nan("");
    config.set_option_value("detail", nan);
    // The second NaN compares unequal to the first, so the check for an unchanged value does not
    // stop it and the callback runs again.
    config.set_option_value("detail", nan);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(ConfigModel, RevertQueuesEveryValueAndCallsBackOnlyForModifiedOptions) {
    Config config("Graphics", "graphics", true);
    build(config);
    config.set_option_value("mode", uint32_t{2}); // disables detail, shows extra
    // The mode has just disabled this option, yet the edit is accepted: the disabled state does
    // not block setting a value from code.
    config.set_option_value("detail", 8.0);
    // Both records are emptied so that what follows comes from the revert alone.
    config.clear_option_update_queue();
    calls.clear();

    config.revert_pending_values();

    EXPECT_FALSE(config.has_unapplied_changes());
    EXPECT_EQ(config.get_temp_option_value("mode"), ConfigValue(uint32_t{0}));
    EXPECT_EQ(config.get_temp_option_value("detail"), ConfigValue(3.5));
    // Extra and secret were never edited, so they get no callback, although all four options are
    // queued below.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].id, "mode");
    EXPECT_EQ(calls[0].new_value, ConfigValue(uint32_t{0}));
    // The old value is the discarded pending 2, not the stored value.
    EXPECT_EQ(calls[0].old_value, ConfigValue(uint32_t{2}));
    EXPECT_EQ(calls[0].context, OptionChangeContext::Pending);
    EXPECT_EQ(calls[1].id, "detail");

    const auto& queue = config.get_option_update_queue();
    ASSERT_EQ(queue.size(), 4u);
    EXPECT_EQ(queue[0].types, types({ConfigOptionUpdateType::Value}));
    // Going back to mode 0 enables detail and hides extra again. Value comes first in both
    // entries, so values are queued before the dependencies add their refreshes.
    EXPECT_EQ(queue[1].types, types({ConfigOptionUpdateType::Value, ConfigOptionUpdateType::Disabled}));
    EXPECT_EQ(queue[2].types, types({ConfigOptionUpdateType::Value, ConfigOptionUpdateType::Hidden}));
    EXPECT_EQ(queue[3].types, types({ConfigOptionUpdateType::Value}));
    EXPECT_FALSE(config.is_option_disabled(1));
    EXPECT_TRUE(config.is_option_hidden(2));
}

TEST_F(ConfigModel, DependenciesFollowTheCurrentValueAndQueueOnlyRealChanges) {
    Config config("Graphics", "graphics", true);
    build(config);
    // Recording a dependency evaluates nothing.
    EXPECT_FALSE(config.is_option_hidden(2));

    // Value 2 is listed for detail and not for extra, so detail becomes disabled and extra stays
    // visible.
    config.set_option_value("mode", uint32_t{2});
    EXPECT_TRUE(config.is_option_disabled(1));
    EXPECT_FALSE(config.is_option_hidden(2));
    config.clear_option_update_queue();

    // Going from 2 to 1 flips both results, so each of the two options gets one refresh.
    config.set_option_value("mode", uint32_t{1});
    EXPECT_FALSE(config.is_option_disabled(1));
    EXPECT_TRUE(config.is_option_hidden(2));
    // Stops the test on a missing entry, since the next line follows the pointer.
    ASSERT_NE(find_update(config, 1), nullptr);
    EXPECT_EQ(find_update(config, 1)->types, types({ConfigOptionUpdateType::Disabled}));
    EXPECT_EQ(find_update(config, 2)->types, types({ConfigOptionUpdateType::Hidden}));
    // The option's own hidden flag wins: no refresh for it, ever.
    EXPECT_EQ(find_update(config, 3), nullptr);
    EXPECT_TRUE(config.is_option_hidden(3));

    config.clear_option_update_queue();
    config.set_option_value("mode", uint32_t{0}); // unlisted for detail, listed for extra: no change
    EXPECT_TRUE(config.get_option_update_queue().empty());

    // The stored value does not count while a pending one exists.
    EXPECT_EQ(config.get_option_value("mode"), ConfigValue(uint32_t{0}));
    // The stored mode is still 0 at this point, so only the pending 2 can disable detail.
    config.set_option_value("mode", uint32_t{2});
    EXPECT_TRUE(config.is_option_disabled(1));
}

// The arguments are the table, the dependent option, the option it depends on and the matching
// values. The second call leaves {7} as the only list for option 5, but changes of option 1 still
// reach it: value 1 now gives false and 7 gives true. Nothing depends on option 3, so its result
// is empty.
TEST(ConfigSchemaTest, SecondDependencyReplacesTheValuesAndKeepsBothRegistrations) {
    vesk::config::ConfigOptionDependencies table;
    vesk::config::ConfigSchema::add_dependency(table, 5, 1, {uint32_t{1}});
    vesk::config::ConfigSchema::add_dependency(table, 5, 2, {uint32_t{7}});
    using Result = std::map<uint64_t, bool>;
    EXPECT_EQ(vesk::config::ConfigSchema::evaluate_dependencies(table, 1, uint32_t{1}), (Result{{5, false}}));
    EXPECT_EQ(vesk::config::ConfigSchema::evaluate_dependencies(table, 1, uint32_t{7}), (Result{{5, true}}));
    EXPECT_EQ(vesk::config::ConfigSchema::evaluate_dependencies(table, 2, uint32_t{7}), (Result{{5, true}}));
    EXPECT_TRUE(vesk::config::ConfigSchema::evaluate_dependencies(table, 3, uint32_t{7}).empty());
}

TEST_F(ConfigModel, PageStateQueuesOneEntryPerOptionWithRepeats) {
    Config config("Graphics", "graphics", true);
    build(config);
    config.set_option_status_text("detail", "first");
    config.set_option_status_text("detail", "second");
    config.set_enum_value_disabled("mode", 2, true);
    config.set_option_description("mode", "new text");
    config.set_option_disabled("extra", true);
    config.set_option_disabled("extra", true); // no change, no refresh

    const auto& queue = config.get_option_update_queue();
    // Entries stand in the order their options were first touched: detail, mode, extra. Later
    // refreshes join the existing entry, and a repeated type is kept, so two status texts give two
    // types.
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0].option_index, 1u);
    EXPECT_EQ(queue[0].types, types({ConfigOptionUpdateType::StatusText, ConfigOptionUpdateType::StatusText}));
    EXPECT_EQ(queue[1].option_index, 0u);
    EXPECT_EQ(queue[1].types,
              types({ConfigOptionUpdateType::EnumValueDisabled, ConfigOptionUpdateType::Description}));
    EXPECT_EQ(queue[2].types, types({ConfigOptionUpdateType::Disabled}));

    // Status texts are set by id but read by index, and an option without one reads as an empty
    // text.
    EXPECT_EQ(config.get_option_status_text(1), "second");
    EXPECT_EQ(config.get_option_status_text(0), "");
    // The arguments are the option index and then the enum value, so this asks about "High" of the
    // mode.
    EXPECT_TRUE(config.is_enum_value_disabled(0, 2));
    EXPECT_FALSE(config.is_enum_value_disabled(0, 1));
    EXPECT_EQ(config.get_option(0).description, "new text");
    EXPECT_TRUE(config.is_option_disabled(2));
}

TEST(ConfigQueriesTest, LookupErrorsCarryTheIndexOrId) {
    Config config("General", "general", false);
    config.add_bool_option("flag", "Flag", "", true);
    try {
        // The config has a single option, so 1 is the first index out of range.
        config.get_option(1);
        // Reached only if nothing was thrown; without it a lookup that stopped throwing would pass
        // unnoticed.
        FAIL();
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Option index out of range: 1");
    }
    try {
        config.get_option_by_id("nope");
        FAIL();
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Option ID not found: nope");
    }
    EXPECT_EQ(config.get_option_by_id("flag").name, "Flag");
}

TEST(ConfigQueriesTest, PercentOptionIsAWholeNumberFromZeroToHundred) {
    Config config("General", "general", false);
    config.add_percent_option("volume", "Volume", "", 40);
    // The get throws when the option holds another kind of data, so this line also checks that a
    // percent option is stored as a number option.
    const auto& data = std::get<vesk::config::ConfigOptionNumberData>(config.get_option(0).data);
    EXPECT_EQ(data.min, 0.0);
    EXPECT_EQ(data.max, 100.0);
    EXPECT_EQ(data.step, 1.0);
    EXPECT_EQ(data.precision, 0);
    EXPECT_TRUE(data.percent);
    EXPECT_EQ(config.get_option_value("volume"), ConfigValue(40.0));
}

TEST(EnumOptionsTest, KeysMatchWithAsciiCaseFoldingOnly) {
    // The third key is written as UTF-8 bytes around a plain "t", so one key holds both a letter
    // that folds and letters that do not.
    const EnumOptions options = {{0, "Off"}, {1, "On"}, {2, "\xC3\xA9t\xC3\xA9"}, {3, ""}};
    struct Case {
        const char* key;
        int expected_value; // -1: no match
    } cases[] = {
        {"ON", 1}, {"on", 1}, {"oN", 1}, {"Off", 0}, {"O", -1}, {"Onn", -1},
        {"\xC3\xA9T\xC3\xA9", 2}, // only the ASCII letter folds
        {"\xC3\x89T\xC3\x89", -1}, // upper-case e-acute is another byte sequence
        {"", 3},
    };
    for (const Case& c : cases) {
        // The result is an iterator into the list passed in, and the list's end means no match.
        auto found = vesk::config::find_enum_option_by_key(options, c.key);
        if (c.expected_value < 0) {
            EXPECT_EQ(found, options.end()) << c.key;
        } else {
            ASSERT_NE(found, options.end()) << c.key;
            EXPECT_EQ(found->value, static_cast<uint32_t>(c.expected_value)) << c.key;
        }
    }
    EXPECT_TRUE(vesk::config::is_enum_option_unique({}, "On", 1));
    // A new entry needs both a free key and a free value. Here 9 is free but "oFF" matches "Off"
    // in any case; in the next line the key is free but the value 1 is taken.
    EXPECT_FALSE(vesk::config::is_enum_option_unique(options, "oFF", 9));
    EXPECT_FALSE(vesk::config::is_enum_option_unique(options, "Other", 1));
    EXPECT_TRUE(vesk::config::is_enum_option_unique(options, "Other", 9));
}

} // namespace
