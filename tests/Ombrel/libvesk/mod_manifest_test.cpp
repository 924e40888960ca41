/*
 * Runs mod manifests as JSON text through parse_mod_manifest and checks the status, the error
 * parameter and the values it stores. Most inputs start from one valid manifest, have one thing
 * changed and are dumped to text, and a table pairs them with the expected outcome and an optional
 * closer check. With a Config passed in, the option schema and the dependencies between options
 * are checked as well; later tests pass null to show what is left out then. The last test feeds
 * over-deep, oversized and overflowing input, which must end in a status and not in an exception.
 */
#include "mod_fixtures.h"
#include "vesk/config/config.h"
#include "vesk/json_file.h"
#include "vesk/mod_file_handle.h"
#include "vesk/mod_manifest.h"

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace vesk::mods;
using nlohmann::json;
using vesk::config::Config;
using vesk::config::ConfigValue;

// A manifest that parses as Good, so that a failing case can be put down to its own change. In
// nlohmann::json a braced list of pairs with string keys becomes an object and other braced lists
// become arrays, so {"Ann"} is an array of one author.
json base_manifest() {
    return {{"game_id", "halvex"},   {"id", "mod_a"},       {"display_name", "Mod A"},
            {"version", "1.2.3"},    {"authors", {"Ann"}}, {"minimum_vesk_version", "0.1.0"}};
}

// Puts the options under "config_schema" of the valid manifest. The argument is normally an array,
// and an option's place in it is the index by which the dependency tables refer to it.
json with_options(json options) {
    json manifest = base_manifest();
    manifest["config_schema"] = {{"options", std::move(options)}};
    return manifest;
}

// Gathers the returned status and both output parameters, so that a test can examine them after
// one call.
struct Parsed {
    ModOpenStatus status;
    std::string error_param;
    ModMetadata manifest;
};

// The error parameter is seeded with "untouched" so that a test can tell a parser that left it
// alone from one that wrote an empty text. A null config is allowed and skips the checks that need
// one.
Parsed parse(const std::string& text, Config* config) {
    Parsed parsed;
    parsed.error_param = "untouched";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    parsed.status = parse_mod_manifest(parsed.manifest, bytes, parsed.error_param, config);
    return parsed;
}

struct ManifestCase {
    const char* what;
    std::string text;
    ModOpenStatus status;
    std::string error_param; // "untouched" when the parser must not write it
    // Null when the status and the error parameter say enough; otherwise it is run after the
    // status has matched.
    std::function<void(const ModMetadata&, const Config&)> check;
};

// Shared as the option that others depend on. Placed first in a schema it has index 0 and the
// dependent option has index 1.
const json bool_option = {{"id", "flag"}, {"name", "Flag"}, {"type", "Bool"}};
// Enum values are indices into "options": Easy is 0, Hard is 1 and Mad is 2.
const json enum_option = {{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {"Easy", "Hard", "Mad"}}};

// One table holds the cases so that the same two comparisons cover them all. For a wrong field the
// error parameter names the key, while for a malformed version or dependency it carries the
// offending text itself, such as "1.0" or "a-b".
TEST(ModManifest, KeysTypesVersionsDependenciesAndSchemaInOneTable) {
    // Adds the key or replaces its value. The manifest is taken by value, so the caller's object
    // is not altered.
    auto set = [](json manifest, const std::string& key, json value) {
        manifest[key] = std::move(value);
        return manifest.dump();
    };
    auto without = [](const std::string& key) {
        json manifest = base_manifest();
        manifest.erase(key);
        return manifest.dump();
    };
    // The version cases mark the limit of 16 bits for a number: 65536 is refused as major, minor
    // and patch. A suffix keeps its hyphen, so "1.2.3-beta" gives "-beta". The schema cases fix
    // that type names are case-sensitive ("enum" is refused) whereas enum choices are not: "Fast"
    // and "FAST" count as duplicates, and the default "hARD" selects index 1.
    const ManifestCase cases[] = {
        {"valid", base_manifest().dump(), ModOpenStatus::Good, "untouched",
         [](const ModMetadata& m, const Config&) {
             EXPECT_EQ(m.mod_game_ids, std::vector<std::string>{"halvex"});
             EXPECT_EQ(m.mod_id, "mod_a");
             EXPECT_EQ(m.version, (vesk::Version{1, 2, 3, ""}));
             EXPECT_EQ(m.minimum_vesk_version, (vesk::Version{0, 1, 0, ""}));
             // The base manifest has none of the optional keys, so this and the next two checks
             // pin their defaults.
             EXPECT_TRUE(m.enabled_by_default) << "absent means true";
             EXPECT_FALSE(m.custom_gamemode);
             EXPECT_EQ(m.description, "");
         }},
        {"game id as array", set(base_manifest(), "game_id", {"halvex"}), ModOpenStatus::IncorrectManifestFieldType,
         "game_id", nullptr},
        {"no minimum version", without("minimum_vesk_version"), ModOpenStatus::MissingManifestField,
         "minimum_vesk_version", nullptr},
        {"two-number version", set(base_manifest(), "version", "1.0"), ModOpenStatus::InvalidVersionString, "1.0",
         nullptr},
        {"suffix", set(base_manifest(), "version", "1.2.3-beta"), ModOpenStatus::Good, "untouched",
         [](const ModMetadata& m, const Config&) { EXPECT_EQ(m.version.suffix, "-beta"); }},
        {"major too large", set(base_manifest(), "version", "65536.0.0"), ModOpenStatus::InvalidVersionString,
         "65536.0.0", nullptr},
        {"minor too large", set(base_manifest(), "version", "1.65536.0"), ModOpenStatus::InvalidVersionString,
         "1.65536.0", nullptr},
        {"patch too large", set(base_manifest(), "minimum_vesk_version", "1.0.65536"),
         ModOpenStatus::InvalidMinimumVeskVersionString, "1.0.65536", nullptr},
        {"author number", set(base_manifest(), "authors", {"Ann", 3}), ModOpenStatus::IncorrectManifestFieldType,
         "authors", nullptr},
        {"game mode as text", set(base_manifest(), "custom_gamemode", "yes"), ModOpenStatus::IncorrectManifestFieldType,
         "custom_gamemode", nullptr},
        {"dependencies", set(base_manifest(), "dependencies", {"plain", "versioned:2.1.0", "*"}), ModOpenStatus::Good,
         "untouched",
         [](const ModMetadata& m, const Config&) {
             // An ASSERT, because the lines below index the list and must not run when it is
             // shorter.
             ASSERT_EQ(m.dependencies.size(), 3u);
             EXPECT_EQ(m.dependencies[0].mod_id, "plain");
             // A dependency without a colon gets version 0.0.0 and is not an error.
             EXPECT_EQ(m.dependencies[0].version, (vesk::Version{0, 0, 0, ""}));
             EXPECT_EQ(m.dependencies[1].mod_id, "versioned");
             EXPECT_EQ(m.dependencies[1].version, (vesk::Version{2, 1, 0, ""}));
             // "*" is accepted as an id although a hyphen, as in "a-b", is refused.
             EXPECT_EQ(m.dependencies[2].mod_id, "*");
         }},
        {"hyphen in id", set(base_manifest(), "dependencies", {"ok", "a-b"}), ModOpenStatus::InvalidDependencyString,
         "a-b", nullptr},
        {"empty id", set(base_manifest(), "optional_dependencies", {":2.1.0"}), ModOpenStatus::InvalidDependencyString,
         ":2.1.0", nullptr},
        {"bad dependency version", set(base_manifest(), "dependencies", {"x:2.1"}),
         ModOpenStatus::InvalidDependencyString, "x:2.1", nullptr},
        {"one id in both lists",
         [] {
             // The same id is required at 1.0.0 and optional at 2.0.0, so the check can tell by
             // the version which entry the lookup by id returns.
             json m = base_manifest();
             m["dependencies"] = {"shared:1.0.0"};
             m["optional_dependencies"] = {"shared:2.0.0"};
             return m.dump();
         }(),
         ModOpenStatus::Good, "untouched",
         [](const ModMetadata& m, const Config&) {
             // Both entries stay in the list, the required one first. The map by id has to lead to
             // the required one, or a missing mod could pass as merely optional.
             ASSERT_EQ(m.dependencies.size(), 2u);
             EXPECT_TRUE(m.dependencies[1].optional);
             ASSERT_TRUE(m.dependencies_by_id.contains("shared"));
             const ModDependency& mapped = m.dependencies[m.dependencies_by_id.at("shared")];
             EXPECT_FALSE(mapped.optional);
             EXPECT_EQ(mapped.version.major, 1u);
         }},
        {"native libraries by name",
         set(base_manifest(), "native_libraries", {{"zeta", {"z1"}}, {"alpha", {"a1", "a2"}}}), ModOpenStatus::Good,
         "untouched",
         [](const ModMetadata& m, const Config&) {
             // Written as zeta then alpha, but nlohmann::json objects keep their keys sorted, so
             // alpha comes first in the text and in the result. The order of exports within a
             // library is kept.
             ASSERT_EQ(m.native_libraries.size(), 2u);
             EXPECT_EQ(m.native_libraries[0].name, "alpha");
             EXPECT_EQ(m.native_libraries[0].exports, (std::vector<std::string>{"a1", "a2"}));
         }},
        {"native library exports not strings", set(base_manifest(), "native_libraries", {{"lib", {1}}}),
         ModOpenStatus::IncorrectManifestFieldType, "native_libraries", nullptr},
        {"empty schema", set(base_manifest(), "config_schema", json::object()), ModOpenStatus::MissingConfigSchemaField,
         "options", nullptr},
        {"schema array", set(base_manifest(), "config_schema", json::array()),
         ModOpenStatus::IncorrectManifestFieldType, "config_schema", nullptr},
        {"lower-case type", with_options({{{"id", "e"}, {"name", "E"}, {"type", "enum"}}}).dump(),
         ModOpenStatus::IncorrectConfigSchemaType, "type", nullptr},
        {"option not an object", with_options({5}).dump(), ModOpenStatus::MissingConfigSchemaField, "id", nullptr},
        {"two cases of one word",
         with_options({{{"id", "e"}, {"name", "E"}, {"type", "Enum"}, {"options", {"Fast", "FAST"}}}}).dump(),
         ModOpenStatus::DuplicateEnumStrings, "options", nullptr},
        {"default matching without case",
         with_options({{{"id", "e"}, {"name", "E"}, {"type", "Enum"}, {"options", {"Easy", "Hard"}}, {"default", "hARD"}}})
             .dump(),
         ModOpenStatus::Good, "untouched",
         [](const ModMetadata&, const Config& c) { EXPECT_EQ(c.get_option_value("e"), ConfigValue(uint32_t{1})); }},
        {"default naming no choice",
         with_options({{{"id", "e"}, {"name", "E"}, {"type", "Enum"}, {"options", {"Easy"}}, {"default", "Hard"}}}).dump(),
         ModOpenStatus::InvalidConfigSchemaDefault, "default", nullptr},
        {"number precision and defaults",
         with_options({{{"id", "n"}, {"name", "N"}, {"type", "Number"}, {"precision", 2.7}},
                       {{"id", "b"}, {"name", "B"}, {"type", "Bool"}}})
             .dump(),
         ModOpenStatus::Good, "untouched",
         [](const ModMetadata&, const Config& c) {
             const auto& data = std::get<vesk::config::ConfigOptionNumberData>(c.get_option_by_id("n").data);
             // The fraction is cut off: 2.7 gives 2, where rounding would give 3.
             EXPECT_EQ(data.precision, 2);
             // Neither limit was given, so both are 0 and the option is still accepted.
             EXPECT_EQ(data.min, 0.0);
             EXPECT_EQ(data.max, 0.0);
             EXPECT_FALSE(data.percent);
             // A Bool option without "default" starts as false.
             EXPECT_EQ(c.get_option_value("b"), ConfigValue(false));
         }},
        {"number key of another type",
         with_options({{{"id", "n"}, {"name", "N"}, {"type", "Number"}, {"step", "1"}}}).dump(),
         ModOpenStatus::IncorrectConfigSchemaType, "step", nullptr},
        {"hidden from A, unknown word, B records A only",
         with_options({enum_option,
                       {{"id", "x"},
                        {"name", "X"},
                        {"type", "Bool"},
                        {"hidden_from", {{"id", "mode"}, {"matches", {"easy", "nope", "Mad"}}}}}})
             .dump(),
         ModOpenStatus::Good, "untouched",
         [](const ModMetadata&, const Config& c) {
             // Key 1 is the dependent option's index. "easy" matches Easy without regard to case
             // and records 0, then the unknown "nope" ends the list, so Mad (2) is not recorded
             // though the status stays Good. If the first word is unknown, nothing is recorded and
             // the next case expects an error.
             const auto& values = c.get_schema().hide_dependencies.values_by_dependent;
             ASSERT_TRUE(values.contains(1));
             EXPECT_EQ(values.at(1), std::vector<ConfigValue>{ConfigValue(uint32_t{0})});
         }},
        {"hidden from with first word unknown",
         with_options({enum_option,
                       {{"id", "x"}, {"name", "X"}, {"type", "Bool"}, {"hidden_from", {{"id", "mode"}, {"matches", {"nope"}}}}}})
             .dump(),
         ModOpenStatus::InvalidHideOptionDependency, "hidden_from", nullptr},
        {"disabled from a number option",
         with_options({{{"id", "n"}, {"name", "N"}, {"type", "Number"}},
                       {{"id", "x"}, {"name", "X"}, {"type", "Bool"}, {"disabled_from", {{"id", "n"}, {"matches", {1}}}}}})
             .dump(),
         ModOpenStatus::InvalidDisableOptionDependency, "disabled_from", nullptr},
        {"disabled from a bool with an array",
         with_options({bool_option,
                       {{"id", "x"}, {"name", "X"}, {"type", "Bool"}, {"disabled_from", {{"id", "flag"}, {"matches", {true}}}}}})
             .dump(),
         ModOpenStatus::InvalidDisableOptionDependency, "disabled_from", nullptr},
        {"disabled from a bool with a boolean",
         with_options({bool_option,
                       {{"id", "x"}, {"name", "X"}, {"type", "Bool"}, {"disabled_from", {{"id", "flag"}, {"matches", true}}}}})
             .dump(),
         ModOpenStatus::Good, "untouched",
         [](const ModMetadata&, const Config& c) {
             // For a Bool, "matches" has to be a plain boolean: the array {true} in the case
             // before is refused, while true is recorded as the one value for dependent index 1.
             EXPECT_EQ(c.get_schema().disable_dependencies.values_by_dependent.at(1),
                       std::vector<ConfigValue>{ConfigValue(true)});
         }},
        {"two options of one id and kind", with_options({bool_option, enum_option, bool_option}).dump(),
         ModOpenStatus::InvalidManifestSchema, "flag", nullptr},
        {"two options of one id, another kind",
         with_options({{{"id", "x"}, {"name", "X"}, {"type", "Number"}}, {{"id", "x"}, {"name", "Y"}, {"type", "Bool"}}})
             .dump(),
         ModOpenStatus::InvalidManifestSchema, "x", nullptr},
        {"comment", "{ // no\n \"id\": 1 }", ModOpenStatus::FailedToParseManifest, "untouched", nullptr},
        {"top-level array", "[1, 2]", ModOpenStatus::InvalidManifestSchema, "untouched", nullptr},
        {"invalid UTF-8", std::string("{\"id\": \"\xff\"}"), ModOpenStatus::FailedToParseManifest, "untouched", nullptr},
    };
    for (const ManifestCase& c : cases) {
        // Adds the case's name to any failure below, including those inside its check.
        SCOPED_TRACE(c.what);
        // A new Config for each case, since options registered by an earlier manifest would
        // otherwise still be there.
        Config config;
        Parsed parsed = parse(c.text, &config);
        EXPECT_EQ(parsed.status, c.status);
        EXPECT_EQ(parsed.error_param, c.error_param);
        // Skipped on an unexpected status, because the checks look up options and map entries that
        // a failed parse may not have filled in.
        if (c.check && parsed.status == c.status) c.check(parsed.manifest, config);
    }
}

// The "hidden_from" entry names an option that does not exist. Without a Config the manifest is
// still Good; the same text with a Config fails, so a Good status from a null config says nothing
// about option dependencies.
TEST(ModManifest, WithoutAConfigurationOptionDependenciesAreNotExamined) {
    const std::string text =
        with_options({{{"id", "x"}, {"name", "X"}, {"type", "Bool"}, {"hidden_from", {{"id", "missing"}, {"matches", true}}}}})
            .dump();
    EXPECT_EQ(parse(text, nullptr).status, ModOpenStatus::Good);
    // Option ids are checked all the same.
    const Parsed duplicate = parse(with_options({bool_option, bool_option}).dump(), nullptr);
    // Shows that the uniqueness check does not depend on having a Config, and that it reports the
    // repeated id.
    EXPECT_EQ(duplicate.status, ModOpenStatus::InvalidManifestSchema);
    EXPECT_EQ(duplicate.error_param, "flag");
    Config config;
    Parsed parsed = parse(text, &config);
    EXPECT_EQ(parsed.status, ModOpenStatus::InvalidHideOptionDependency);
    EXPECT_EQ(parsed.error_param, "hidden_from");
}

// Covers input that could exhaust the stack or memory, or overflow a number, if it were handled
// without limits.
TEST(ModManifest, DeeplyNestedOrHugeTextFailsWithoutThrowing) {
    // A balanced text with exactly depth levels, so it is valid JSON and depth alone decides the
    // result.
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // At the limit the text is parsed and then refused because the top level is an array. One
    // level more fails in the parse itself, and the two statuses mark the boundary.
    EXPECT_EQ(parse(nested(vesk::max_json_depth), nullptr).status, ModOpenStatus::InvalidManifestSchema);
    EXPECT_EQ(parse(nested(vesk::max_json_depth + 1), nullptr).status, ModOpenStatus::FailedToParseManifest);
    EXPECT_EQ(parse(nested(100000), nullptr).status, ModOpenStatus::FailedToParseManifest);
    EXPECT_EQ(parse(std::string(100000, '{'), nullptr).status, ModOpenStatus::FailedToParseManifest);
    // Starts as one array and is wrapped max_json_depth times, so it is over the limit by itself.
    // Buried under "config_schema", it shows that the limit holds inside an otherwise valid
    // manifest too.
    json deep_option = json::array();
    for (size_t i = 0; i < vesk::max_json_depth; ++i) deep_option = json::array({std::move(deep_option)});
    EXPECT_EQ(parse(with_options(deep_option).dump(), nullptr).status, ModOpenStatus::FailedToParseManifest);

    // 20 MiB of brackets deflate to some 20 KB: parsed they would take gigabytes.
    const std::string inflating(20u << 20, '[');
    // The compressed archive is small, so its own size gives no hint of what the entry unpacks to;
    // the limit has to apply to the unpacked data.
    const std::vector<uint8_t> archive = mod_fixtures::zip_bytes({{"mod.json", inflating}});
    ASSERT_LT(archive.size(), 64u << 10);
    ModOpenStatus status = ModOpenStatus::Good;
    ZipModFileHandle handle(archive, status);
    ASSERT_EQ(status, ModOpenStatus::Good);
    // Starts as true so that the false expected below must have been set by read_file.
    bool exists = true;
    EXPECT_TRUE(handle.read_file("mod.json", exists).empty());
    EXPECT_FALSE(exists) << "past the manifest's size limit";
    // Handed over directly, without the archive's size limit, the same text still fails, as its
    // nesting is far beyond max_json_depth.
    EXPECT_EQ(parse(inflating, nullptr).status, ModOpenStatus::FailedToParseManifest);

    json manifest = base_manifest();
    // Twenty nines exceed even an unsigned 64-bit integer, so the conversion must report failure
    // and neither wrap round nor throw.
    manifest["version"] = "99999999999999999999.0.0";
    EXPECT_EQ(parse(manifest.dump(), nullptr).status, ModOpenStatus::InvalidVersionString);
}

} // namespace
