#include "veskui/renderer/texture_pack_actions.h"

#include "image_files.h"
#include "pack_files.h"
#include "recording_cache.h"

#include "platform/message_box.h"
#include "registered_front_end.h"
#include "test_support/temp_dir.h"
#include "test_support/unattended_dialogs.h"
#include "tolvo/replacement_database.h"
#include "vesk/config_path.h"
#include "vesk/mod_facade.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

// Allocations of the action queue fail on a thread that sets this.
namespace {
thread_local bool refuse_nothrow_allocations = false;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (refuse_nothrow_allocations) return nullptr;
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace vesk::mods {
ModManager& mod_manager();
std::mutex& mod_mutex();

struct ModManagerTestAccess {
    static void set_active_game(ModManager& m, int64_t index) { m.active_game_index = index; }
};
} // namespace vesk::mods

namespace {

namespace fs = std::filesystem;
namespace mods = vesk::mods;
namespace renderer = veskui::renderer;
using vesk::config::ConfigOption;
using vesk::config::ConfigOptionType;

const std::string game_id = "halvex";

// The content type as the program registers it, once per process.
void register_texture_pack_content_type() {
    static const bool registered = [] {
        mods::ContentTypeInfo info;
        info.content_filename = "tolvo.json";
        info.allow_runtime_toggle = true;
        info.on_enabled = [](mods::ModManager& m, mods::OpenedMod& mod) { renderer::enable_texture_pack(m, mod); };
        info.on_disabled = [](mods::ModManager&, mods::OpenedMod& mod) { renderer::disable_texture_pack(mod); };
        info.on_reordered = [](mods::ModManager&) { renderer::trigger_texture_pack_update(); };
        mods::register_mod_content_type(info);
        std::lock_guard lock(mods::mod_mutex());
        mods::mod_manager().add_game_id(game_id);
        return true;
    }();
    (void)registered;
}

ConfigOption bool_option(const std::string& id) {
    ConfigOption option;
    option.id = id;
    option.type = ConfigOptionType::Bool;
    option.data = vesk::config::ConfigOptionBoolData{};
    return option;
}

ConfigOption enum_option(const std::string& id, uint32_t values) {
    ConfigOption option;
    option.id = id;
    option.type = ConfigOptionType::Enum;
    vesk::config::ConfigOptionEnumData data;
    for (uint32_t v = 0; v < values; ++v) data.options.emplace_back(v, "v" + std::to_string(v));
    option.data = data;
    return option;
}

// The mod menu's handling of a changed option of the mod whose configuration is open.
void mod_menu_option_changed(const std::string& mod_id, const ConfigOption& option, const vesk::config::ConfigValue& value) {
    if (!renderer::is_texture_pack_option(option, true)) return;
    if (const bool* on = std::get_if<bool>(&value); on && option.type == ConfigOptionType::Bool) {
        *on ? renderer::secondary_enable_texture_pack(mod_id) : renderer::secondary_disable_texture_pack(mod_id);
    } else if (const uint32_t* choice = std::get_if<uint32_t>(&value); choice && option.type == ConfigOptionType::Enum) {
        *choice != 0 ? renderer::secondary_enable_texture_pack(mod_id) : renderer::secondary_disable_texture_pack(mod_id);
    }
}

// Folder mods of the game, each with a texture pack that lists one hash (its number) as an
// image named after the mod, opened into the runtime's mod manager with a game running, so
// enabling, disabling and moving them call the content type's callbacks.
class TexturePackActions : public testing::Test {
protected:
    struct Mod {
        std::string id;
        uint64_t hash;
        std::string config_schema; // "options" array, or empty
    };

    void SetUp() override {
        register_texture_pack_content_type();
        vesk::register_config_path(dir.path());
        mods::initialize_mods();
        drain_queue();
        platform::set_message_box_sink(
            [this](platform::MessageBoxKind, const std::string&, const std::string& text) { messages.push_back(text); });
    }

    void TearDown() override {
        test_support::use_unattended_dialogs();
        {
            std::lock_guard lock(mods::mod_mutex());
            mods::ModManagerTestAccess::set_active_game(mods::mod_manager(), -1);
        }
        // A scan first writes what the mod system has pending, into this test's folder.
        testing::internal::CaptureStdout();
        mods::scan_mods();
        testing::internal::GetCapturedStdout();
        mods::close_mods();
        drain_queue();
    }

    // Leaves no action of an earlier test in the process-wide queue.
    void drain_queue() {
        renderer::TexturePackSets scratch;
        renderer::apply_texture_pack_actions(scratch, recording.cache);
    }

    // Opens the mods, all disabled, in the given order; then the game runs.
    void open(const std::vector<Mod>& list) {
        nlohmann::json order = nlohmann::json::array();
        for (const Mod& mod : list) {
            const fs::path folder = dir / "mods" / mod.id;
            nlohmann::json manifest = {{"game_id", game_id},      {"id", mod.id},
                                       {"display_name", mod.id}, {"version", "1.0.0"},
                                       {"authors", {"Tester"}},  {"minimum_vesk_version", "0.0.1"}};
            if (!mod.config_schema.empty()) manifest["config_schema"] = nlohmann::json::parse(mod.config_schema);
            tolvo_test::writeFile(folder / "mod.json", manifest.dump());
            tolvo_test::writeFile(folder / "tolvo.json",
                                  tolvo_test::databaseText({{Tolvo::hashToString(mod.hash), mod.id}}));
            tolvo_test::writeFile(folder / (mod.id + ".png"),
                                  tolvo_test::makePNG(4, 4, 6, tolvo_test::patternBytes(64, uint8_t(mod.hash))));
            order.push_back(mod.id);
        }
        tolvo_test::writeFile(dir / "mods.json",
                              nlohmann::json{{"enabled_mods", nlohmann::json::array()}, {"mod_order", order}}.dump());
        testing::internal::CaptureStdout();
        mods::scan_mods();
        const std::string scan_output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(scan_output.find("Error"), std::string::npos) << scan_output;
        std::lock_guard lock(mods::mod_mutex());
        mods::ModManagerTestAccess::set_active_game(mods::mod_manager(), 0);
    }

    // What one graphics task does first; the names of the loaded packs' images, in pack order.
    bool task() { return renderer::apply_texture_pack_actions(sets, recording.cache); }

    std::vector<std::string> loaded() {
        std::lock_guard lock(recording.cache.textureMapMutex);
        std::vector<std::string> names;
        for (const Tolvo::ReplacementResolvedPathMap& pack : recording.cache.textureMap.replacementMap.resolvedPaths) {
            for (const auto& [hash, resolved] : pack) names.push_back(resolved.relativePath.substr(0, resolved.relativePath.find('.')));
        }
        return names;
    }

    test_support::TempDir dir;
    tolvo_test::RecordingTextureCache recording;
    renderer::TexturePackSets sets;
    std::vector<std::string> messages;
    // The mod menu's reports reach the front end's error box.
    ui_test::RegisteredFrontEnd front_end;
};

using Strings = std::vector<std::string>;

TEST_F(TexturePackActions, EnableDisableAndReorderRebuildOncePerTaskInModOrder) {
    open({{"a", 1, ""}, {"b", 2, ""}, {"c", 3, ""}});
    EXPECT_FALSE(task()) << "nothing queued, nothing rebuilt";

    mods::enable_mod("c", true);
    mods::enable_mod("a", true);
    EXPECT_TRUE(task());
    EXPECT_EQ(loaded(), (Strings{"a", "c"}));
    EXPECT_FALSE(task());

    // Enabled and disabled again before the task: one rebuild, without it.
    mods::enable_mod("b", true);
    mods::enable_mod("b", false);
    EXPECT_TRUE(task());
    EXPECT_EQ(loaded(), (Strings{"a", "c"}));

    // A move alone rebuilds the list in the new order: c first, the later pack winning.
    mods::set_mod_index(game_id, "c", 0);
    EXPECT_TRUE(task());
    EXPECT_EQ(loaded(), (Strings{"c", "a"}));

    // The last active pack going clears the replacements instead of loading an empty list.
    mods::enable_mod("a", false);
    mods::enable_mod("c", false);
    EXPECT_TRUE(recording.cache.hasReplacement(1));
    EXPECT_TRUE(task());
    EXPECT_EQ(loaded(), Strings{});
    EXPECT_FALSE(recording.cache.hasReplacement(1));
    EXPECT_FALSE(recording.cache.hasReplacement(3));
}

TEST_F(TexturePackActions, SpecialOptionKeepsAPackOutUntilTheModMenuSwitchesItOn) {
    const std::string off_bool = R"({"options": [{"id": "__vesk_texture_pack_enabled", "name": "HD", "type": "Bool",
                                     "default": false}]})";
    const std::string on_enum = R"({"options": [{"id": "__vesk_texture_pack_enabled", "name": "HD", "type": "Enum",
                                    "options": ["Off", "On"], "default": "On"}]})";
    const std::string three_values = R"({"options": [{"id": "__vesk_texture_pack_enabled", "name": "HD",
                                         "type": "Enum", "options": ["A", "B", "C"], "default": "A"}]})";
    open({{"first", 1, ""}, {"switched", 2, off_bool}, {"chosen", 3, on_enum}, {"misdeclared", 4, three_values}});
    for (const char* id : {"first", "switched", "chosen", "misdeclared"}) mods::enable_mod(id, true);
    EXPECT_TRUE(task());
    // The option off keeps "switched" out; a misdeclared option leaves the mod's enabled state alone.
    EXPECT_EQ(loaded(), (Strings{"first", "chosen", "misdeclared"}));
    EXPECT_TRUE(sets.enabled_texture_packs.contains("switched"));
    EXPECT_EQ(messages, Strings{}) << "enabling never reports";

    // Switched on from the mod menu: in at its place in the mod order.
    mod_menu_option_changed("switched", bool_option(renderer::texture_pack_option_id), true);
    EXPECT_TRUE(task());
    EXPECT_EQ(loaded(), (Strings{"first", "switched", "chosen", "misdeclared"}));

    mod_menu_option_changed("chosen", enum_option(renderer::texture_pack_option_id, 2), uint32_t{0});
    EXPECT_TRUE(task());
    EXPECT_EQ(loaded(), (Strings{"first", "switched", "misdeclared"}));

    // Three values: reported on every change, never toggling the pack.
    const ConfigOption three = enum_option(renderer::texture_pack_option_id, 3);
    mod_menu_option_changed("misdeclared", three, uint32_t{0});
    mod_menu_option_changed("misdeclared", three, uint32_t{2});
    EXPECT_FALSE(task());
    EXPECT_EQ(loaded(), (Strings{"first", "switched", "misdeclared"}));
    const std::string values_text = "Mod has the special config option id for enabling an HD texture pack "
                                    "(\"__vesk_texture_pack_enabled\"), but the config option doesn't have exactly 2 values.";
    EXPECT_EQ(messages, (Strings{values_text, values_text}));
}

TEST(TexturePackOption, QualifiesByIdAndTypeAndReportsMisdeclaredOnesWhenAsked) {
    const ui_test::RegisteredFrontEnd front_end;
    Strings messages;
    platform::set_message_box_sink(
        [&](platform::MessageBoxKind, const std::string&, const std::string& text) { messages.push_back(text); });
    const std::string id = renderer::texture_pack_option_id;
    const std::string start = "Mod has the special config option id for enabling an HD texture pack (\"" + id + "\")";
    ConfigOption number;
    number.id = id;
    number.type = ConfigOptionType::Number;
    number.data = vesk::config::ConfigOptionNumberData{};
    struct Case {
        const char* name;
        ConfigOption option;
        bool result;
        std::string message;
    };
    const Case cases[] = {
        {"a bool", bool_option(id), true, ""},
        {"an enum of two", enum_option(id, 2), true, ""},
        {"another id, silently", enum_option("hd", 3), false, ""},
        {"a bool of another id", bool_option("__vesk_texture_pack"), false, ""},
        {"an enum of one", enum_option(id, 1), false, start + ", but the config option doesn't have exactly 2 values."},
        {"an enum of three", enum_option(id, 3), false, start + ", but the config option doesn't have exactly 2 values."},
        {"a number", number, false, start + ", but the config option is not an enum."},
    };
    for (const Case& c : cases) {
        for (bool report : {false, true}) {
            messages.clear();
            EXPECT_EQ(renderer::is_texture_pack_option(c.option, report), c.result) << c.name;
            const Strings expected = report && !c.message.empty() ? Strings{c.message} : Strings{};
            EXPECT_EQ(messages, expected) << c.name << (report ? ", reporting" : "");
        }
    }
    test_support::use_unattended_dialogs();
}

// With no front end there is no error box: the report goes to standard error alone.
TEST(TexturePackOption, WithoutAFrontEndAMisdeclaredOptionIsReportedOnStandardError) {
    const veskui::renderer::FrontEndHooks previous = renderer::get_front_end_hooks();
    renderer::set_front_end_hooks({});
    Strings messages;
    platform::set_message_box_sink(
        [&](platform::MessageBoxKind, const std::string&, const std::string& text) { messages.push_back(text); });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(renderer::is_texture_pack_option(enum_option(renderer::texture_pack_option_id, 3), true));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "Mod has the special config option id for enabling an HD texture pack "
                      "(\"__vesk_texture_pack_enabled\"), but the config option doesn't have exactly 2 values.\n");
    EXPECT_TRUE(messages.empty());
    test_support::use_unattended_dialogs();
    renderer::set_front_end_hooks(previous);
}

TEST_F(TexturePackActions, ActionsFromManyThreadsBeyondTheFirstRoomAreAllApplied) {
    // 1025 actions from five threads, each on its own mod, alternating and ending on enable
    // for the even ones and disable for the odd ones.
    open({{"m0", 1, ""}, {"m1", 2, ""}, {"m2", 3, ""}, {"m3", 4, ""}, {"m4", 5, ""}});
    std::vector<std::thread> threads;
    for (int k = 0; k < 5; ++k) {
        threads.emplace_back([k] {
            const std::string id = "m" + std::to_string(k);
            for (int i = 0; i < 205; ++i) {
                const bool enable = (i % 2 == 0) == (k % 2 == 0);
                enable ? renderer::secondary_enable_texture_pack(id) : renderer::secondary_disable_texture_pack(id);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const char* id : {"m0", "m1", "m2", "m3", "m4"}) mods::enable_mod(id, true);
    EXPECT_TRUE(task());
    EXPECT_EQ(loaded(), (Strings{"m0", "m2", "m4"}));
    EXPECT_EQ(sets.secondary_disabled_texture_packs, (std::unordered_set<std::string>{"m1", "m3"}));
}

TEST_F(TexturePackActions, AnActionTheQueueCannotTakeIsReportedToTheCaller) {
    // Without memory the queue refuses once its free room is used up.
    testing::internal::CaptureStderr();
    size_t queued = 0;
    bool refused = false;
    std::thread([&] {
        refuse_nothrow_allocations = true;
        while (!refused && queued < 1000000) {
            if (renderer::secondary_disable_texture_pack("lost")) {
                ++queued;
            } else {
                refused = true;
            }
        }
        EXPECT_FALSE(renderer::trigger_texture_pack_update());
    }).join();
    ASSERT_TRUE(refused);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to queue the texture pack change of mod \"lost\": out of memory.\n"
              "Unable to queue a texture pack update: out of memory.\n");
    // With memory again the next change is taken.
    EXPECT_TRUE(renderer::secondary_enable_texture_pack("lost"));
    EXPECT_TRUE(task());
    EXPECT_FALSE(sets.secondary_disabled_texture_packs.contains("lost"));
}

} // namespace
