/*
 * Checks how settings travel between a Config object and its JSON files, using real files in a
 * temporary folder. The fixture registers that folder as the config path, each test declares the
 * same set of options, and then loads or saves and compares values, file text and callback counts.
 * Options are declared before loading, because the load goes by the declared options and gives a
 * default to those the document lacks. The later tests cover the mod form, where the values sit
 * inside a storage object next to ids and versions.
 */
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"
#include "vesk/config/config.h"
#include "vesk/config_path.h"
#include "vesk/version.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using vesk::config::Config;
using vesk::config::ConfigValue;
using vesk::config::EnumOptions;
using vesk::config::OptionChangeContext;

using test_support::read_file_text;
using test_support::write_file_text;

// Files hold the key text and not the number, so value 1 is stored as "On".
const EnumOptions switch_options = {{0, "Off"}, {1, "On"}};

// One option of every kind the file form distinguishes.
void add_all_kinds(Config& config) {
    // Each default differs from zero, false or empty, so a test can tell a restored default from a
    // value that was merely cleared.
    config.add_enum_option("mode", "Mode", "", switch_options, 1);
    // The numbers are minimum, maximum, step and precision, then the percent flag and the default.
    // With precision 0 the value is written as a whole number, while the next option, with
    // precision 2, keeps its fraction.
    config.add_number_option("whole", "Whole", "", 0, 100, 1, 0, false, 25);
    config.add_number_option("fine", "Fine", "", 0, 1, 0.01, 2, false, 0.25);
    vesk::config::ConfigOption label;
    label.id = "label";
    label.type = vesk::config::ConfigOptionType::String;
    label.data = vesk::config::ConfigOptionStringData{"text"};
    config.add_option(label);
    config.add_bool_option("flag", "Flag", "", true);
    // Only the id is set, so this option has no value to store and must not show up in the file.
    vesk::config::ConfigOption nothing;
    nothing.id = "nothing";
    config.add_option(nothing);
}

class ConfigFiles : public ::testing::Test {
protected:
    // The path has to be registered before a test loads or saves. The subfolder is where configs
    // in the mod form keep their files.
    void SetUp() override {
        vesk::register_config_path(folder.path());
        fs::create_directory(folder / "mod_config");
    }

    test_support::TempDir folder;
};

// With no file present, load succeeds, writes the defaults and reports this as a save and not as a
// load. Members come out sorted by name, not in the order the options were added.
TEST_F(ConfigFiles, FirstLoadWritesTheDefaultsInTheDocumentedForm) {
    Config config("General", "general", false);
    add_all_kinds(config);
    int loads = 0, saves = 0;
    config.load_callback = [&] { ++loads; };
    config.save_callback = [&] { ++saves; };

    EXPECT_TRUE(config.load({}));

    EXPECT_EQ(read_file_text(folder / "general.json"), "{\n"
                                                  "    \"fine\": 0.25,\n"
                                                  "    \"flag\": true,\n"
                                                  "    \"label\": \"text\",\n"
                                                  "    \"mode\": \"On\",\n"
                                                  "    \"whole\": 25\n"
                                                  "}");
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(saves, 1);
    // The first write had no previous file to keep.
    EXPECT_FALSE(fs::exists(folder / "general.json.bak"));

    // The second save finds an existing file and keeps it as the backup. No value changed in
    // between, so the two texts are equal.
    ASSERT_TRUE(config.save());
    EXPECT_EQ(read_file_text(folder / "general.json.bak"), read_file_text(folder / "general.json"));
}

TEST_F(ConfigFiles, ModConfigWithoutFileKeepsDefaultsAndWritesNothing) {
    // A default-constructed Config that is given an id takes the mod form. Unlike the general form
    // above, its load does not create a missing file.
    Config config;
    config.set_id("some_mod");
    add_all_kinds(config);
    EXPECT_TRUE(config.load({}));
    EXPECT_TRUE(fs::is_empty(folder / "mod_config"));
}

TEST_F(ConfigFiles, StoredValuesAreWrittenPerKind) {
    struct Case {
        const char* id;
        ConfigValue value;
        // Whole numbers are cut toward zero, so 2.75 gives 2 and -2.75 gives -2, and the option's
        // own minimum of 0 is not applied. An enum value without a key has no text to write, so
        // its member is left out.
        const char* member; // dumped JSON, or nullptr when left out
    } cases[] = {
        {"whole", 2.75, "2"},
        {"whole", -2.75, "-2"},
        {"whole", 1e12, "2147483647"}, // out of the i32 range: the nearest end
        {"fine", 0.5, "0.5"},
        {"mode", uint32_t{0}, "\"Off\""},
        {"mode", uint32_t{7}, nullptr}, // no such choice
        {"label", std::string("a \"b\""), "\"a \\\"b\\\"\""},
        {"flag", false, "false"},
    };
    for (const Case& c : cases) {
        Config config("General", "general", false);
        add_all_kinds(config);
        // This config needs no confirmation, so the value is stored at once and the JSON below
        // already contains it.
        config.set_option_value(c.id, c.value);
        const nlohmann::json values = config.values_to_json();
        EXPECT_FALSE(values.contains("nothing"));
        if (c.member == nullptr) {
            EXPECT_FALSE(values.contains(c.id)) << c.id;
        } else {
            ASSERT_TRUE(values.contains(c.id)) << c.id;
            // Comparing the dumped text tells 2 from 2.0, which a numeric comparison would treat
            // as equal.
            EXPECT_EQ(values[c.id].dump(), c.member) << c.id;
        }
    }
}

TEST_F(ConfigFiles, MembersReadPerKindWithDefaultsForWrongTypes) {
    struct Case {
        const char* id;
        // A wrong type is not converted: "12" and true both leave the number at 25, and 0 leaves
        // the flag true. Enum keys match in any case, but a number is not accepted for an enum. A
        // fraction survives reading here even though writing would cut it.
        const char* member; // JSON text, or nullptr for a missing member
        ConfigValue expected;
    } cases[] = {
        {"mode", "\"on\"", uint32_t{1}},
        {"mode", "\"OFF\"", uint32_t{0}},
        {"mode", "\"Maybe\"", uint32_t{1}},
        {"mode", "0", uint32_t{1}},
        {"whole", "250", 250.0}, // not clamped
        {"whole", "2.75", 2.75},
        {"whole", "\"12\"", 25.0},
        {"whole", "true", 25.0},
        {"whole", nullptr, 25.0},
        {"label", "\"hello\"", std::string("hello")},
        {"label", "5", std::string("text")},
        {"flag", "false", false},
        {"flag", "0", true},
        {"flag", "null", true},
    };
    for (const Case& c : cases) {
        Config config("General", "general", false);
        add_all_kinds(config);
        // The extra member comes first so that the tested one can follow with a comma, and the
        // document stays valid when that one is missing.
        std::string document = "{\"extra\": 1";
        if (c.member != nullptr) {
            document += std::string(", \"") + c.id + "\": " + c.member;
        }
        write_file_text(folder / "general.json", document + "}");
        EXPECT_TRUE(config.load({}));
        EXPECT_EQ(config.get_option_value(c.id), c.expected) << c.id << " " << (c.member ? c.member : "missing");
    }
}

TEST_F(ConfigFiles, ReadBackGivesTheSameValuesAndDropsUnknownMembers) {
    {
        Config config("General", "general", false);
        add_all_kinds(config);
        config.load({});
        config.set_option_value("mode", uint32_t{0});
        config.set_option_value("fine", 0.75);
        // The three UTF-8 bytes of the euro sign, to see that text outside ASCII survives the
        // round trip.
        config.set_option_value("label", std::string("\xE2\x82\xAC"));
        ASSERT_TRUE(config.save());
    }
    const std::string written = read_file_text(folder / "general.json");
    nlohmann::json document = nlohmann::json::parse(written);
    // A member no option claims; it has to be gone after the next save.
    document["stale"] = 3;
    write_file_text(folder / "general.json", document.dump());

    Config config("General", "general", false);
    add_all_kinds(config);
    config.load({});
    EXPECT_EQ(config.get_option_value("mode"), ConfigValue(uint32_t{0}));
    EXPECT_EQ(config.get_option_value("fine"), ConfigValue(0.75));
    EXPECT_EQ(config.get_option_value("label"), ConfigValue(std::string("\xE2\x82\xAC")));
    ASSERT_TRUE(config.save());
    // Comparing with the first text also shows that saving unchanged values gives the same bytes
    // again.
    EXPECT_EQ(read_file_text(folder / "general.json"), written);
}

TEST_F(ConfigFiles, DamagedMainFileFallsBackToTheBackupAndStaysAsItWas) {
    const char* damaged_documents[] = {
        "{\"mode\": \"Off\",",             // cut short
        "",                                 // empty
        "{\"whole\": 1e400}",               // a number no double holds
        "// note\n{\"mode\": \"Off\"}",     // comments are not JSON
        "[1, 2]",                           // not an object
    };
    for (const char* damaged : damaged_documents) {
        write_file_text(folder / "general.json", damaged);
        // Both values differ from the defaults of 1 and 25, and 40 appears in none of the damaged
        // texts, so finding it proves that the backup was read.
        write_file_text(folder / "general.json.bak", "{\"mode\": \"Off\", \"whole\": 40}");
        Config config("General", "general", false);
        add_all_kinds(config);
        int loads = 0;
        config.load_callback = [&] { ++loads; };

        EXPECT_TRUE(config.load({}));
        EXPECT_EQ(config.get_option_value("mode"), ConfigValue(uint32_t{0})) << damaged;
        EXPECT_EQ(config.get_option_value("whole"), ConfigValue(40.0)) << damaged;
        // Reading the backup counts as an ordinary load for the callback.
        EXPECT_EQ(loads, 1);
        // The main file is not repaired during the load, so its damaged text is still there
        // afterwards.
        EXPECT_EQ(read_file_text(folder / "general.json"), damaged);
    }
}

TEST_F(ConfigFiles, TextAfterTheFirstValueIsIgnored) {
    // The first value is complete, so the file does not count as damaged. There is no backup here,
    // and 7 can only come from this text.
    write_file_text(folder / "general.json", "{\"whole\": 7} trailing {");
    Config config("General", "general", false);
    add_all_kinds(config);
    config.load({});
    EXPECT_EQ(config.get_option_value("whole"), ConfigValue(7.0));
}

TEST_F(ConfigFiles, BothFilesDamagedKeepsDefaultsAndRewritesTheSettingsFile) {
    write_file_text(folder / "general.json", "{");
    write_file_text(folder / "general.json.bak", "nope");
    Config config("General", "general", false);
    add_all_kinds(config);
    // Two unreadable files still count as a successful load: the defaults stay in place and
    // replace the broken settings file.
    EXPECT_TRUE(config.load({}));
    EXPECT_EQ(config.get_option_value("whole"), ConfigValue(25.0));
    EXPECT_EQ(nlohmann::json::parse(read_file_text(folder / "general.json"))["whole"], 25);
}

TEST_F(ConfigFiles, RejectedDocumentChangesNothing) {
    write_file_text(folder / "general.json", "{\"whole\": 90}");
    Config config("General", "general", false);
    add_all_kinds(config);
    int saves = 0;
    config.save_callback = [&] { ++saves; };
    // The validator sees the parsed document and returns false because "whole" is present. Refusal
    // is the case where load returns false, and unlike damage it writes nothing.
    EXPECT_FALSE(config.load([](const nlohmann::json& document) { return !document.contains("whole"); }));
    EXPECT_EQ(config.get_option_value("whole"), ConfigValue(25.0));
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(read_file_text(folder / "general.json"), "{\"whole\": 90}");
}

TEST_F(ConfigFiles, LoadRunsCallbacksInSchemaOrderWithLoadContext) {
    write_file_text(folder / "graphics.json", "{\"mode\": \"Off\", \"whole\": 60}");
    // The last argument asks for confirmation, so edits stay pending until they are applied or
    // saved.
    Config config("Graphics", "graphics", true);
    add_all_kinds(config);
    std::vector<std::pair<ConfigValue, ConfigValue>> seen;
    config.add_option_change_callback("mode", [&](const ConfigValue& new_value, const ConfigValue& old_value,
                                                  OptionChangeContext context) {
        EXPECT_EQ(context, OptionChangeContext::Load);
        // A later option still has its previous value.
        seen.emplace_back(new_value, config.get_option_value("whole"));
        // During a load both arguments carry the loaded value, so a callback cannot learn the
        // previous value from them.
        EXPECT_EQ(new_value, old_value);
    });
    config.add_option_change_callback("flag", [&](const ConfigValue& new_value, const ConfigValue&,
                                                  OptionChangeContext) { seen.emplace_back(new_value, ConfigValue{}); });
    config.set_option_value("whole", 5.0); // pending only; discarded by the load

    config.load({});
    // Mode is declared before flag, so its callback comes first.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, ConfigValue(uint32_t{0}));
    // 25 is the stored default: neither the pending 5 nor the 60 from the file, which is only
    // taken when the load reaches that option.
    EXPECT_EQ(seen[0].second, ConfigValue(25.0));
    EXPECT_EQ(seen[1].first, ConfigValue(true)); // runs although the value did not change
    // The pending value follows the loaded one, so the edit of 5 is gone and nothing is left to
    // apply.
    EXPECT_EQ(config.get_temp_option_value("whole"), ConfigValue(60.0));
    EXPECT_FALSE(config.has_unapplied_changes());
    EXPECT_TRUE(config.get_option_update_queue().empty());
}

TEST_F(ConfigFiles, SaveAppliesPendingValuesAndWritesOnlyStoredOnes) {
    Config config("Graphics", "graphics", true);
    add_all_kinds(config);
    config.load({});
    std::vector<OptionChangeContext> contexts;
    config.add_option_change_callback(
        "whole", [&](const ConfigValue&, const ConfigValue&, OptionChangeContext context) { contexts.push_back(context); });

    config.set_option_value("whole", 70.0);
    // The file form is built from stored values, so the pending 70 does not show yet.
    EXPECT_EQ(config.values_to_json()["whole"], 25);
    ASSERT_TRUE(config.save());
    // One edit gives two calls: the first when it becomes pending, the second when save stores it.
    EXPECT_EQ(contexts, (std::vector{OptionChangeContext::Pending, OptionChangeContext::Stored}));
    EXPECT_FALSE(config.has_unapplied_changes());
    EXPECT_EQ(nlohmann::json::parse(read_file_text(folder / "graphics.json"))["whole"], 70);
}

TEST_F(ConfigFiles, UnopenableTemporaryFileLeavesTheFilesAndStillRunsTheSaveCallback) {
    Config config("General", "general", false);
    add_all_kinds(config);
    config.load({});
    // The load wrote the first file without a backup, so a second save is needed to have both
    // files to compare.
    config.save();
    const std::string main_text = read_file_text(folder / "general.json");
    const std::string backup_text = read_file_text(folder / "general.json.bak");
    // A directory with the temporary file's name keeps that file from being opened. The new text
    // goes there first, so a failure at this point has not touched the main file or the backup.
    fs::create_directory(folder / "general.json.temp");
    int saves = 0;
    config.save_callback = [&] { ++saves; };

    config.set_option_value("whole", 99.0);
    EXPECT_FALSE(config.save());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(read_file_text(folder / "general.json"), main_text);
    EXPECT_EQ(read_file_text(folder / "general.json.bak"), backup_text);
}

class ModConfigFiles : public ConfigFiles {
protected:
    // Presence is tested before each lookup, because reading a missing key from a const JSON
    // object is not allowed. Keep the order of these conditions.
    static bool accepts(const nlohmann::json& document) {
        return document.contains("mod_id") && document["mod_id"] == "tiny_mod" && document.contains("storage") &&
               document["storage"].is_object();
    }

    void make(Config& config) {
        config.set_id("tiny_mod");
        config.set_mod_version("1.2.0");
        add_all_kinds(config);
    }
};

TEST_F(ModConfigFiles, WrapsTheValuesWithIdsAndVersions) {
    // The version is set before the save, which joins its parts into the "0.1.12-dev" expected
    // below.
    vesk::set_project_version(vesk::Version{.major = 0, .minor = 1, .patch = 12, .suffix = "-dev"});
    Config config;
    make(config);
    EXPECT_EQ(config.get_name(), "Mod Config");
    EXPECT_EQ(config.get_file_name(), "tiny_mod.json");
    config.set_option_value("whole", 3.0);
    ASSERT_TRUE(config.save());

    const nlohmann::json document = nlohmann::json::parse(read_file_text(folder / "mod_config" / "tiny_mod.json"));
    EXPECT_EQ(document["mod_id"], "tiny_mod");
    EXPECT_EQ(document["mod_version"], "1.2.0");
    EXPECT_EQ(document["vesk_version"], "0.1.12-dev");
    EXPECT_EQ(document["storage"]["whole"], 3);
    EXPECT_FALSE(fs::exists(folder / "tiny_mod.json"));
}

TEST_F(ModConfigFiles, ReadsStorageAndGivesDefaultsForWhatItLacks) {
    // The "whole" outside storage must be ignored, so the expected value is 9 and not 50.
    write_file_text(folder / "mod_config" / "tiny_mod.json",
               R"({"mod_id": "tiny_mod", "storage": {"mode": "off", "whole": 9}, "whole": 50})");
    Config config;
    make(config);
    EXPECT_TRUE(config.load(accepts));
    EXPECT_EQ(config.get_option_value("mode"), ConfigValue(uint32_t{0}));
    EXPECT_EQ(config.get_option_value("whole"), ConfigValue(9.0));
    EXPECT_EQ(config.get_option_value("flag"), ConfigValue(true));

    // Its storage is well formed, so only the id makes the validator refuse it.
    write_file_text(folder / "mod_config" / "tiny_mod.json", R"({"mod_id": "other", "storage": {"whole": 9}})");
    Config rejected;
    make(rejected);
    EXPECT_FALSE(rejected.load(accepts));
    EXPECT_EQ(rejected.get_option_value("whole"), ConfigValue(25.0));

    // Without a validator a storage that is not an object gives the defaults.
    write_file_text(folder / "mod_config" / "tiny_mod.json", R"({"mod_id": "tiny_mod", "storage": [9]})");
    Config unchecked;
    make(unchecked);
    EXPECT_TRUE(unchecked.load({}));
    EXPECT_EQ(unchecked.get_option_value("whole"), ConfigValue(25.0));
}

} // namespace
