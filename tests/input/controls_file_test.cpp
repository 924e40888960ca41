/*
 * Tests loading and saving the controls file: the exact written form, the fallback to a backup and
 * then to defaults, tolerance for odd content, and saves that fail half way. Small helpers build
 * the documents as JSON. The damaged files are each loaded in a forked child, which sends a JSON
 * description of the resulting store back through a pipe for the checks to inspect. The round-trip
 * and save tests work on the store of the test process itself.
 */
#include "veskinput/controls_file.h"

#include "veskinput/profiles.h"
#include "fresh_input.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

namespace veskinput {
namespace {

using json = nlohmann::json;

// One slot as the file stores it, an object with named members. The store description uses bare
// [type, id] arrays instead; see pair.
json binding(uint32_t type, int32_t id) { return {{"input_type", type}, {"input_id", id}}; }

// The input state after a load, as the store reports it.
json describe_store(bool loaded) {
    json profiles = json::array();
    for (int i = 0; i < get_input_profile_count(); ++i) {
        // Profiles are listed in index order, so the checks can rely on positions as well as on
        // keys.
        const InputProfile profile = get_input_profile(i);
        json bindings = json::object();
        for (uint32_t input = 0; input < game_input_count; ++input) {
            const auto& slots = profile.bindings[input];
            bindings[get_game_input_enum_name(static_cast<GameInput>(input))] = {
                {static_cast<uint32_t>(slots[0].input_type), slots[0].input_id},
                {static_cast<uint32_t>(slots[1].input_type), slots[1].input_id}};
        }
        profiles.push_back({{"key", profile.key},
                            {"name", profile.name},
                            {"device", static_cast<uint32_t>(profile.device)},
                            {"custom", profile.custom},
                            {"bindings", bindings}});
    }
    json controllers = json::array();
    for (const KnownController& known : get_known_controllers()) {
        // Each controller becomes a [serial, profile key] array. The key is looked up through the
        // stored index, so an index pointing at the wrong profile shows up in the comparison.
        controllers.push_back({known.identity.serial, get_input_profile(known.profile).key});
    }
    return {{"loaded", loaded}, {"profiles", profiles}, {"controllers", controllers}};
}

// Loads the file in a child process, so that every load starts from an empty store and a
// crash shows as a failed load rather than ending the test run.
json load_in_child(const std::filesystem::path& path) {
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t child = fork();
    // The child leaves through _exit on each path, so it never returns into the test runner and
    // does not run exit handlers or flush output buffers inherited from the parent. Codes 3 and 4
    // tell a short write from an escaped exception.
    if (child == 0) {
        close(fds[0]);
        try {
            const std::string text = describe_store(load_controls_config(path)).dump();
            const ssize_t written = write(fds[1], text.data(), text.size());
            _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
        } catch (...) {
            _exit(4); // an exception left the load
        }
    }
    // The parent has to close its own copy of the write end. While that is open, the read loop
    // below would never see the end of the data.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    // Reads until the child closes the pipe, and only then waits for it. In the other order, a
    // description larger than the pipe's buffer would block the child in write and the parent in
    // waitpid.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Covers death by a signal as well as a non-zero exit code. The null document returned tells
    // the caller that the failure is already recorded.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the load crashed or failed (status " << status << ")";
        return {};
    }
    return json::parse(text);
}

// The pointer refers into the given store and is valid only as long as that document lives. A
// missing key gives null.
const json* find_profile(const json& store, const std::string& key) {
    for (const json& profile : store["profiles"]) {
        if (profile["key"] == key) {
            return &profile;
        }
    }
    return nullptr;
}

// [type, id] pairs of both slots.
json slots(const json& store, const std::string& key, const char* input) {
    const json* profile = find_profile(store, key);
    // A missing profile gives a null value, which equals no pair, so the check fails cleanly
    // instead of dereferencing null.
    return profile != nullptr ? (*profile)["bindings"][input] : json();
}

// The expected value for slots(). The second slot defaults to empty, so pair(1, 4) means [[1, 4],
// [0, 0]].
json pair(uint32_t t0, int32_t i0, uint32_t t1 = 0, int32_t i1 = 0) { return {{t0, i0}, {t1, i1}}; }

// Compares both slots of each game input with the default list for the device. Where the list has
// fewer than two entries, the remaining slot must be empty: a lone default of key 40 expects [[1,
// 40], [0, 0]].
bool has_all_defaults(const json& store, const std::string& key, InputDevice device) {
    for (uint32_t input = 0; input < game_input_count; ++input) {
        const auto& defaults = get_default_bindings(device, static_cast<GameInput>(input));
        json expected = json::array();
        for (size_t slot = 0; slot < 2; ++slot) {
            const InputField field = slot < defaults.size() ? defaults[slot] : InputField{};
            expected.push_back({static_cast<uint32_t>(field.input_type), field.input_id});
        }
        if (slots(store, key, get_game_input_enum_name(static_cast<GameInput>(input)).c_str()) != expected) {
            return false;
        }
    }
    return true;
}

// Builds a mapping with an entry for every game input, as a saved file has. Anything less could
// not survive the byte comparison, since the loader fills in absent inputs.
json full_mappings(std::function<json(uint32_t input)> slots_of) {
    json mappings = json::object();
    for (uint32_t input = 0; input < game_input_count; ++input) {
        mappings[get_game_input_enum_name(static_cast<GameInput>(input))] = slots_of(input);
    }
    return mappings;
}

// Ignores its argument; it takes one only to fit full_mappings.
json empty_slots(uint32_t) { return json::array({binding(0, 0), binding(0, 0)}); }

json profile_entry(const std::string& key, const std::string& name, const char* device, bool custom, json mappings) {
    return {{"key", key}, {"name", name}, {"device", device}, {"custom", custom}, {"mappings", std::move(mappings)}};
}

// A file in the written form: sorted keys, 4-space indentation, no final newline.
std::string file_text(const json& document) { return document.dump(4); }

// Wraps profiles and controllers in the current layout, version 3 unless told otherwise.
json current_file(json profiles, json controllers = json::array(), int version = 3) {
    return {{"version", version}, {"profiles", std::move(profiles)}, {"controllers", std::move(controllers)}};
}

json guid(const std::string& serial, uint32_t vendor, uint32_t product, uint32_t version, uint32_t crc16) {
    return {{"serial", serial}, {"vendor", vendor}, {"product", product}, {"version", version}, {"crc16", crc16}};
}

class ControlsFile : public input_test::FreshInputTest {};

TEST_F(ControlsFile, ASavedFileLoadsAndSavesBackByteForByte) {
    test_support::TempDir dir;
    json pad_mappings = full_mappings([](uint32_t input) {
        // Gives most inputs different bindings, so that swapped entries would be noticed. Button
        // ids stay within 0 to 20 and axis ids within -1 to -6: input 7 gets button 7 and axis -(7
        // % 6) - 1 = -2.
        return json::array({binding(3, static_cast<int32_t>(input % 21)), binding(4, -static_cast<int32_t>(input % 6) - 1)});
    });
    const json document = current_file(
        json::array({
            profile_entry("keyboard_sp", "Keyboard (SP)", "Keyboard", false,
                          full_mappings([](uint32_t input) { return json::array({binding(1, 4 + input), binding(0, 0)}); })),
            profile_entry("controller_sp", "Controller (SP)", "Controller", false, full_mappings(empty_slots)),
            profile_entry("SERIAL_x\u00e9_VID_1_PID_2_VERSION_3_CRC16_4", "Controller", "Controller", false, pad_mappings),
            profile_entry("keyboard_mp_player_0", "Keyboard (Player 1)", "Keyboard", false, full_mappings(empty_slots)),
            profile_entry("mine", "My \"pad\"", "Controller", true, pad_mappings),
        }),
        json::array({
            {{"guid", guid("x\u00e9", 1, 2, 3, 4)}, {"profile", "SERIAL_x\u00e9_VID_1_PID_2_VERSION_3_CRC16_4"}},
            {{"guid", guid("", 9, 8, 7, 6)}, {"profile", "mine"}},
        }));
    // The document includes a non-ASCII serial, a quoted name, an empty serial and a custom
    // profile, so escaping and each member have to survive the round trip.
    const std::string original = file_text(document);
    test_support::write_file_text(dir / "controls.json", original);

    ASSERT_TRUE(load_controls_config(dir / "controls.json"));
    // "mine" is the fifth entry and the only custom one. Index 4 shows that the profiles keep the
    // order of the file.
    EXPECT_EQ(get_custom_input_profiles(InputDevice::Controller), std::vector<int>{4});
    // The controller is known again by its numbers, so no new profile is made for it.
    const ControllerIdentity same{.hash = hash_controller_numbers(9, 8, 7, 6), .serial = "other"};
    // Entry 1 has an empty serial and this identity says "other", yet they match, because the hash
    // of the four numbers decides.
    EXPECT_EQ(find_controller_entry(same), 1);
    ASSERT_TRUE(save_controls_config(dir / "saved.json"));
    EXPECT_EQ(test_support::read_file_text(dir / "saved.json"), original);
    // Saving goes through a temporary file next to the target. A successful save must not leave it
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "saved.json.temp"));
}

TEST_F(ControlsFile, SavingAfterAFailedLoadWritesTheDefaults) {
    test_support::TempDir dir;
    // No file exists, so the load reports failure, but it still leaves the two single-player
    // profiles with their defaults in the store.
    EXPECT_FALSE(load_controls_config(dir / "controls.json"));
    ASSERT_TRUE(save_controls_config(dir / "controls.json"));
    const std::string text = test_support::read_file_text(dir / "controls.json");
    // rfind with position 0 can match only at the very start, so this is a prefix test. It fixes
    // the key order, the indentation and the first default, key 44 for A.
    EXPECT_EQ(text.rfind("{\n    \"controllers\": [],\n    \"profiles\": [\n        {\n            \"custom\": false,\n"
                         "            \"device\": \"Keyboard\",\n            \"key\": \"keyboard_sp\",\n"
                         "            \"mappings\": {\n                \"A\": [\n                    {\n"
                         "                        \"input_id\": 44,\n                        \"input_type\": 1\n",
                         0),
              0u)
        << text.substr(0, 400);
    EXPECT_NE(text.back(), '\n');
    const json written = json::parse(text);
    EXPECT_EQ(written["version"], 3);
    ASSERT_EQ(written["profiles"].size(), 2u);
    EXPECT_EQ(written["profiles"][1]["key"], "controller_sp");
    // Slot order matters: the stick direction comes first and the button second.
    EXPECT_EQ(written["profiles"][1]["mappings"]["C_UP"], json::array({binding(4, -4), binding(3, 8)}));
    for (const json& profile : written["profiles"]) {
        // Inputs with fewer than two bindings are still written with both slots.
        ASSERT_EQ(profile["mappings"].size(), game_input_count);
        for (const auto& [name, pair] : profile["mappings"].items()) {
            EXPECT_EQ(pair.size(), 2u) << name;
        }
    }
}

// One controls file, its optional backup and a check on the store that results. The check receives
// the output of describe_store, not the live store, because the load happens in another process.
struct LoadCase {
    const char* name;
    std::string main;   // empty: no file
    std::string backup; // empty: no backup
    std::function<void(const json& store)> check;
};

// Binds A to key 4, where the default is 44, so a check can tell the backup's content from the
// defaults. It must stay above load_cases, which copies it while the globals are initialized in
// order of definition.
const std::string good_backup = file_text(current_file(json::array(
    {profile_entry("keyboard_sp", "Keyboard (SP)", "Keyboard", false, json::object({{"A", json::array({binding(1, 4)})}}))})));

// A load rescued by the backup counts as a success.
bool from_backup(const json& store) {
    return store["loaded"] == true && slots(store, "keyboard_sp", "A") == pair(1, 4);
}

// The load reports failure, and the store holds exactly the two single-player profiles with
// untouched defaults; nothing from the damaged file may remain.
bool defaults_only(const json& store) {
    return store["loaded"] == false && store["profiles"].size() == 2 &&
           has_all_defaults(store, "keyboard_sp", InputDevice::Keyboard) &&
           has_all_defaults(store, "controller_sp", InputDevice::Controller);
}

// The first rows cover files rejected as a whole: the backup is used if there is one, otherwise
// the defaults. For 1e999 the JSON library throws out_of_range rather than parse_error, so
// catching only parse errors would let it escape. A member of the wrong type, or a binding or guid
// lacking a number, also rejects the file.
const std::vector<LoadCase> load_cases = {
    {"no file, no backup", "", "", [](const json& s) { EXPECT_TRUE(defaults_only(s)); }},
    {"no file, good backup", "", good_backup, [](const json& s) { EXPECT_TRUE(from_backup(s)); }},
    {"text that does not parse", "{\"version\": 3, \"profiles\": [", good_backup,
     [](const json& s) { EXPECT_TRUE(from_backup(s)); }},
    {"number too large for a double, good backup", R"({"version":3,"profiles":[],"controllers":[],"x":1e999})",
     good_backup, [](const json& s) { EXPECT_TRUE(from_backup(s)); }},
    {"number too large for a double, no backup", R"({"version":3,"profiles":[],"controllers":[],"x":1e999})", "",
     [](const json& s) { EXPECT_TRUE(defaults_only(s)); }},
    {"wrongly typed key, good backup", R"({"version":3,"profiles":[{"key":5,"name":"n","device":"Keyboard"}],"controllers":[]})",
     good_backup, [](const json& s) { EXPECT_TRUE(from_backup(s)); }},
    {"wrongly typed key, no backup", R"({"version":3,"profiles":[{"key":5,"name":"n","device":"Keyboard"}],"controllers":[]})",
     "", [](const json& s) { EXPECT_TRUE(defaults_only(s)); }},
    {"profile that is not an object", R"({"version":3,"profiles":[7],"controllers":[]})", "",
     [](const json& s) { EXPECT_TRUE(defaults_only(s)); }},
    {"custom that is not a boolean", R"({"version":3,"profiles":[{"key":"k","name":"n","device":"Keyboard","custom":"yes"}],"controllers":[]})",
     "", [](const json& s) { EXPECT_TRUE(defaults_only(s)); }},
    {"input entry that is neither array nor null", R"({"version":3,"profiles":[{"key":"k","name":"n","device":"Keyboard","mappings":{"A":{}}}],"controllers":[]})",
     "", [](const json& s) { EXPECT_TRUE(defaults_only(s)); }},
    {"binding without input_id", R"({"version":3,"profiles":[{"key":"k","name":"n","device":"Keyboard","mappings":{"A":[{"input_type":1}]}}],"controllers":[]})",
     "", [](const json& s) { EXPECT_TRUE(defaults_only(s)); }},
    {"input_type that is text", R"({"version":3,"profiles":[{"key":"k","name":"n","device":"Keyboard","mappings":{"A":[{"input_type":"1","input_id":4}]}}],"controllers":[]})",
     "", [](const json& s) { EXPECT_TRUE(defaults_only(s)); }},
    {"guid without vendor", R"({"version":3,"profiles":[],"controllers":[{"guid":{"serial":"","product":1,"version":1,"crc16":1},"profile":"keyboard_sp"}]})",
     "", [](const json& s) { EXPECT_TRUE(defaults_only(s)); }},
    {"version without profiles", R"({"version":3,"controllers":[]})", "",
     [](const json& s) { EXPECT_TRUE(defaults_only(s)); }},
    {"profiles without controllers",
     R"({"version":3,"profiles":[{"key":"keyboard_sp","name":"x","device":"Keyboard","mappings":{"A":[{"input_type":1,"input_id":9}]}}]})", "",
     [](const json& s) {
         // Profiles are applied before the controllers are looked up. The missing member makes the
         // load report failure, but the binding to key 9 stays in place.
         EXPECT_EQ(s["loaded"], false);
         EXPECT_EQ(slots(s, "keyboard_sp", "A"), pair(1, 9));
     }},
    {"version 1 reads like 3",
     R"({"version":1,"profiles":[{"key":"p","name":"P","device":"Keyboard"}],"controllers":[{"guid":{"serial":"s","vendor":1,"product":2,"version":3,"crc16":4},"profile":"p"}]})",
     "",
     [](const json& s) {
         EXPECT_EQ(s["loaded"], true);
         // A profile without mappings gets the defaults of its device, and a missing "custom"
         // member is accepted too.
         EXPECT_TRUE(has_all_defaults(s, "p", InputDevice::Keyboard)); // no mappings member
         EXPECT_EQ(s["controllers"], json::parse(R"([["s","p"]])"));
     }},
    {"older layout",
     R"({"keyboard":{"A":[{"input_type":1,"input_id":4}]}})", "",
     [](const json& s) {
         EXPECT_EQ(s["loaded"], true);
         // This layout has no version, and its bindings sit directly under the device. They go
         // into the single-player profile, and inputs the file does not name, such as START, get
         // their defaults.
         EXPECT_EQ(slots(s, "keyboard_sp", "A"), pair(1, 4));
         EXPECT_EQ(slots(s, "keyboard_sp", "START"), pair(1, 40));
         EXPECT_EQ(slots(s, "keyboard_sp", "TAB_RIGHT_MENU"), pair(1, 108));
         EXPECT_TRUE(has_all_defaults(s, "controller_sp", InputDevice::Controller));
         EXPECT_EQ(s["profiles"].size(), 2u);
     }},
    {"top level that is not an object", "[1, 2]", "",
     [](const json& s) {
         // An array has no version member and is not treated as damage: the load succeeds and
         // leaves the defaults.
         EXPECT_EQ(s["loaded"], true);
         EXPECT_TRUE(has_all_defaults(s, "keyboard_sp", InputDevice::Keyboard));
         EXPECT_TRUE(has_all_defaults(s, "controller_sp", InputDevice::Controller));
     }},
    {"null keeps slots, missing input gets defaults, extra slots ignored",
     R"({"version":3,"profiles":[{"key":"p","name":"P","device":"Controller","mappings":{
        "A":null,
        "B":[{"input_type":3,"input_id":5},{"input_type":3,"input_id":6},{"input_type":3,"input_id":7}],
        "Z":[{"input_type":3,"input_id":true}],
        "L":[{"input_type":3,"input_id":2.9}],
        "NOT_AN_INPUT":[{"input_type":3,"input_id":1}]}}],"controllers":[]})",
     "",
     [](const json& s) {
         // An explicit null leaves the slots of the new profile empty, whereas an input that is
         // absent, like TAB_LEFT_MENU or C_UP below, gets its defaults.
         EXPECT_EQ(slots(s, "p", "A"), pair(0, 0));
         EXPECT_EQ(slots(s, "p", "B"), pair(3, 5, 3, 6));
         // A boolean is taken as a number, so true becomes 1. The fraction 2.9 in the next check
         // is cut to 2, not rounded.
         EXPECT_EQ(slots(s, "p", "Z"), pair(3, 1));
         EXPECT_EQ(slots(s, "p", "L"), pair(3, 2));
         EXPECT_EQ(slots(s, "p", "TAB_LEFT_MENU"), pair(3, 9));
         EXPECT_EQ(slots(s, "p", "C_UP"), pair(4, -4, 3, 8));
     }},
    {"numbers past the integer ranges",
     R"({"version":3,"profiles":[{"key":"p","name":"P","device":"Controller","mappings":{
        "A":[{"input_type":1e300,"input_id":-1e300},{"input_type":-1,"input_id":3e9}]}}],
       "controllers":[{"guid":{"serial":"s","vendor":1e300,"product":-5,"version":2.5,"crc16":4294967296},"profile":"p"}]})",
     "",
     [](const json& s) {
         EXPECT_EQ(s["loaded"], true);
         // Values out of range stop at the nearest limit instead of wrapping: 1e300 gives the
         // largest uint32, -1e300 the smallest int32, -1 as a type gives 0, and 3e9 gives
         // 2147483647. The minimum is spelled as a subtraction because 2147483648 does not fit in
         // an int.
         EXPECT_EQ(slots(s, "p", "A"), pair(4294967295u, -2147483647 - 1, 0, 2147483647));
         EXPECT_EQ(s["controllers"], json::parse(R"([["s","p"]])"));
     }},
    {"device names, skipped profiles and controllers",
     R"({"version":3,"profiles":[
        {"key":"pad","name":"Pad","device":"Gamepad","custom":true},
        {"key":"","name":"No key","device":"Keyboard"},
        {"key":"nameless","device":"Keyboard"},
        {"key":"deviceless","name":"D"}],
       "controllers":[
        {"guid":{"serial":"a","vendor":1,"product":1,"version":1,"crc16":1},"profile":"missing"},
        {"guid":"text","profile":"pad"},
        {"guid":{"serial":"b","vendor":2,"product":2,"version":2,"crc16":2},"profile":"pad"}]})",
     "",
     [](const json& s) {
         EXPECT_EQ(s["loaded"], true);
         // The two single-player profiles plus "pad". An empty key, a missing name or a missing
         // device skips just that entry, unlike a wrongly typed member, which rejects the file.
         ASSERT_EQ(s["profiles"].size(), 3u);
         EXPECT_EQ(s["profiles"][2]["key"], "pad");
         // The device name "Gamepad" is read as a controller.
         EXPECT_EQ(s["profiles"][2]["device"], static_cast<uint32_t>(InputDevice::Controller));
         EXPECT_EQ(s["profiles"][2]["custom"], true);
         // The first controller names a profile that does not exist and the second has a guid that
         // is not an object. Both are dropped, and the valid one after them is still kept.
         EXPECT_EQ(s["controllers"], json::parse(R"([["b","pad"]])"));
     }},
};

TEST_F(ControlsFile, DamagedAndOddFilesLoadWithoutCrashing) {
    for (const LoadCase& c : load_cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a directory of its own, so a file or backup from one case cannot rescue
        // the next.
        test_support::TempDir dir;
        if (!c.main.empty()) {
            test_support::write_file_text(dir / "controls.json", c.main);
        }
        if (!c.backup.empty()) {
            // The loader finds the backup by adding .bak to the path it is given.
            test_support::write_file_text(dir / "controls.json.bak", c.backup);
        }
        const json store = load_in_child(dir / "controls.json");
        // A null document means load_in_child has already reported the failure, and the checks
        // would only index into nothing.
        if (!store.is_null()) {
            c.check(store);
        }
    }
}

TEST_F(ControlsFile, AFailedWriteIsReportedAndCommitsNothing) {
    test_support::TempDir dir;
    const auto path = dir / "controls.json";
    // Fills the store with defaults, so the saves below have something to write. The file itself
    // does not exist yet.
    load_controls_config(path);
    test_support::write_file_text(path, "previous");
    test_support::write_file_text(dir / "controls.json.bak", "older");

    // The temporary file cannot be created.
    std::filesystem::create_directory(dir / "controls.json.temp");
    EXPECT_FALSE(save_controls_config(path));
    EXPECT_EQ(test_support::read_file_text(path), "previous");
    // The backup must also be untouched: the old file may replace it only once the new data is
    // completely written.
    EXPECT_EQ(test_support::read_file_text(dir / "controls.json.bak"), "older");
    std::filesystem::remove(dir / "controls.json.temp");

    // The temporary file opens but the data does not fit.
    std::filesystem::create_symlink("/dev/full", dir / "controls.json.temp");
    EXPECT_FALSE(save_controls_config(path));
    EXPECT_EQ(test_support::read_file_text(path), "previous");
    EXPECT_EQ(test_support::read_file_text(dir / "controls.json.bak"), "older");
    // Removes the link itself, not the device it points to, and clears the way for the save that
    // should succeed.
    std::filesystem::remove(dir / "controls.json.temp");

    ASSERT_TRUE(save_controls_config(path));
    // A successful save turns the previous file into the backup, and "older" is gone.
    EXPECT_EQ(test_support::read_file_text(dir / "controls.json.bak"), "previous");
    EXPECT_FALSE(std::filesystem::exists(dir / "controls.json.temp"));
}

} // namespace
} // namespace veskinput
