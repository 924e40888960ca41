/*
 * Checks which mods are enabled, which are pulled in as dependencies and in what order they stand,
 * both after loading mods.json and after single requests. Most tests open mods one by one in a
 * chosen order, which fixes their indices, then call the manager and compare its lists. Enabled
 * and auto-enabled are separate states: the first is asked for, the second follows from what other
 * enabled mods require. Tests with a running game scan the mods folder instead and record the
 * callbacks of a content type to see each switch and its order.
 */
#include "mod_manager_fixture.h"

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace vesk::mods;
using mod_fixtures::ModManagerTest;
using Ids = std::vector<std::string>;

class ModEnabling : public ModManagerTest {
protected:
    // Opened in this order: opened index i is ids[i].
    void open_mods(const std::vector<std::pair<std::string, std::string>>& mods) {
        // Table tests call this once per case, so the mods of the previous case have to go first
        // or their ids would be duplicates.
        manager->close_mods();
        for (const auto& [id, extra] : mods) {
            // Written outside the mods folder and opened by path, so the order comes from the list
            // and not from a folder listing.
            mod_fixtures::write_zip(dir / (id + ".nvm"), {{"mod.json", mod_fixtures::manifest(id, extra)}});
            std::string param;
            // A failed ASSERT leaves only this helper, and the calling test goes on.
            ASSERT_EQ(manager->open_mod_from_path(dir / (id + ".nvm"), param, {}, true), ModOpenStatus::Good) << id;
        }
    }

    // The result follows the order of the ids passed in, not the mod order, so expected lists are
    // written in that order too.
    Ids enabled(const Ids& ids) {
        Ids on;
        for (const std::string& id : ids) {
            if (manager->is_mod_enabled(id)) on.push_back(id);
        }
        return on;
    }

    // Filled by the content type callbacks as "on id" and "off id", in the order they run.
    Ids calls;
};

TEST_F(ModEnabling, ModsJsonAppliedAfterAScan) {
    struct Case {
        const char* what;
        const char* file; // null: no file and no backup
        // Mods that the file's order leaves out come first, in the order they were opened. Ids
        // that are not open are skipped.
        Ids order;
        // A mod named in the file's order is on only if enabled_mods names it too. One left out of
        // the order counts as new and takes its own default.
        Ids enabled;
        std::string latest;
    };
    // In the third case c and a are listed and b and off are new, so the order is b, off, c, a. c
    // is enabled by the file, a is not, b is on by default and off is not. One wrong element
    // spoils its whole list: with ["a", 5] even a is off, and an order holding a number counts as
    // no order. For the order a, b, a the last place counts, giving b before a.
    const Case cases[] = {
        {"no file", nullptr, {"a", "b", "c", "off"}, {"a", "b", "c"}, "before"},
        {"new mod first", R"({"enabled_mods": ["a"], "mod_order": ["c", "a", "off", "b"], "latest_game_mode": "gm"})",
         {"c", "a", "off", "b"}, {"a"}, "gm"},
        {"unlisted mods first, default on", R"({"enabled_mods": ["c"], "mod_order": ["c", "gone", "a"]})",
         {"b", "off", "c", "a"}, {"b", "c"}, "before"},
        {"number among the enabled ids", R"({"enabled_mods": ["a", 5], "mod_order": ["a", "b"]})",
         {"c", "off", "a", "b"}, {"c"}, "before"},
        {"latest game mode of another type", R"({"latest_game_mode": 5})", {"a", "b", "c", "off"}, {"a", "b", "c"}, ""},
        {"order holding a number", R"({"mod_order": ["c", 1]})", {"a", "b", "c", "off"}, {"a", "b", "c"}, "before"},
        {"last occurrence decides", R"({"mod_order": ["a", "b", "a"], "enabled_mods": []})", {"c", "off", "b", "a"},
         {"c"}, "before"},
        {"not an object", R"([1, 2])", {"a", "b", "c", "off"}, {"a", "b", "c"}, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(mods_json());
        if (c.file) mod_fixtures::write_file(mods_json(), c.file);
        open_mods({{"a", ""}, {"b", ""}, {"c", ""}, {"off", R"("enabled_by_default": false)"}});
        // Set before loading, so a file without the key shows that the old value stays, while a
        // value of the wrong type clears it.
        manager->set_latest_game_mode("before");
        manager->load_mods_config();
        EXPECT_EQ(order(), c.order);
        EXPECT_EQ(enabled({"a", "b", "c", "off"}), c.enabled);
        EXPECT_EQ(manager->get_latest_game_mode(), c.latest);
        // Both lookups must agree with the list: one goes by id, the other by opened index.
        for (size_t position = 0; position < c.order.size(); ++position) {
            EXPECT_EQ(manager->get_mod_order_index(c.order[position]), position);
            EXPECT_EQ(manager->get_mod_order_position(ModManagerTestAccess::index(*manager, c.order[position])), position);
        }
    }
}

// The backup gives the reverse of the opened order with both mods off, while the defaults would
// give a, b with both on. A pass therefore means that the backup was read.
TEST_F(ModEnabling, BrokenFileFallsBackToTheBackup) {
    mod_fixtures::write_file(mods_json(), "{ broken");
    mod_fixtures::write_file(dir / "mods.json.bak", R"({"enabled_mods": [], "mod_order": ["b", "a"]})");
    open_mods({{"a", ""}, {"b", ""}});
    manager->load_mods_config();
    EXPECT_EQ(order(), (Ids{"b", "a"}));
    EXPECT_TRUE(enabled({"a", "b"}).empty());
}

TEST_F(ModEnabling, RequiredDependenciesAreAutoEnabledAndReleased) {
    open_mods({{"a", R"("dependencies": ["c", "missing:1.0.0"], "optional_dependencies": ["opt"])"},
               {"b", R"("dependencies": ["c"])"},
               {"c", R"("dependencies": ["d"])"},
               {"d", ""},
               {"opt", ""}});
    // Enabling a reaches c directly and d through c. The id "missing" is marked as well although
    // no such mod is open, and its version suffix is not part of the id.
    manager->enable_mod("a", true, false);
    for (const char* id : {"c", "d", "missing"}) EXPECT_TRUE(manager->is_mod_auto_enabled(id)) << id;
    EXPECT_FALSE(manager->is_mod_auto_enabled("opt")) << "optional dependencies are not enabled";
    // Being required does not count as being enabled: c would go off again with its users.
    EXPECT_FALSE(manager->is_mod_enabled("c"));

    manager->enable_mod("b", true, false);
    // Only what no enabled mod needs any more is released. c stays through b, and d through c, but
    // "missing" was needed by a alone.
    manager->enable_mod("a", false, false);
    EXPECT_TRUE(manager->is_mod_auto_enabled("c")) << "b still requires c";
    EXPECT_TRUE(manager->is_mod_auto_enabled("d"));
    EXPECT_FALSE(manager->is_mod_auto_enabled("missing"));
    manager->enable_mod("b", false, false);
    EXPECT_FALSE(manager->is_mod_auto_enabled("c"));
    EXPECT_FALSE(manager->is_mod_auto_enabled("d"));
}

// b is enabled on its own before a needs it, so it never becomes auto-enabled and outlives a. In
// the second half b is switched off while a still needs it, which turns it from enabled into
// auto-enabled.
TEST_F(ModEnabling, EnabledDependencyStaysEnabledWhenItsUserGoes) {
    open_mods({{"a", R"("dependencies": ["b"])"}, {"b", ""}});
    manager->enable_mod("b", true, false);
    manager->enable_mod("a", true, false);
    manager->enable_mod("a", false, false);
    EXPECT_TRUE(manager->is_mod_enabled("b"));
    EXPECT_FALSE(manager->is_mod_auto_enabled("b"));
    manager->enable_mod("a", true, false);
    manager->enable_mod("b", false, false);
    EXPECT_FALSE(manager->is_mod_enabled("b"));
    EXPECT_TRUE(manager->is_mod_auto_enabled("b")) << "still active through a";
}

// a and b require each other, and self requires itself. Following dependencies has to stop at mods
// already seen, and the way back to the starting mod must not count as a requirement, or a could
// no longer be switched off.
TEST_F(ModEnabling, AModInADependencyCycleDoesNotRequireItself) {
    manager->register_content_type({.content_filename = "tolvo.json",
                                    .allow_runtime_toggle = true,
                                    .on_enabled = [this](ModManager&, OpenedMod& m) {
                                        calls.push_back("on " + m.manifest.mod_id);
                                    },
                                    .on_disabled = [this](ModManager&, OpenedMod& m) {
                                        calls.push_back("off " + m.manifest.mod_id);
                                    }});
    add_mod("a.nvm", "a", R"("dependencies": ["b"])", {{"tolvo.json", "{}"}});
    add_mod("b.nvm", "b", R"("dependencies": ["a"])", {{"tolvo.json", "{}"}});
    add_mod("self.nvm", "self", R"("dependencies": ["self"])", {{"tolvo.json", "{}"}});
    add_mod("user.nvm", "user", R"("dependencies": ["a"])", {{"tolvo.json", "{}"}});
    scan();
    // With game 0 running, a switch calls the callbacks. Each archive holds only the content type
    // that may change at run time, so the requests are accepted.
    ModManagerTestAccess::set_active_game(*manager, 0);

    manager->enable_mod("a", true, false);
    EXPECT_FALSE(manager->is_mod_auto_enabled("a")) << "only a itself is enabled: it stays switchable";
    EXPECT_TRUE(manager->is_mod_auto_enabled("b"));
    manager->enable_mod("self", true, false);
    EXPECT_FALSE(manager->is_mod_auto_enabled("self"));
    // The mod that was asked for comes first and its dependency after it. Switching off keeps the
    // same order, and self is called once although it names itself.
    EXPECT_EQ(calls, (Ids{"on a", "on b", "on self"}));

    calls.clear();
    manager->enable_mod("a", false, false);
    manager->enable_mod("self", false, false);
    EXPECT_FALSE(manager->is_mod_auto_enabled("b"));
    EXPECT_EQ(calls, (Ids{"off a", "off b", "off self"}));

    // Now the chain is user, a, b and back to a. a is required by a mod outside its own cycle, so
    // this time it is auto-enabled, while nothing requires user.
    manager->enable_mod("user", true, false);
    EXPECT_TRUE(manager->is_mod_auto_enabled("a")) << "required by another enabled mod";
    EXPECT_TRUE(manager->is_mod_auto_enabled("b"));
    EXPECT_FALSE(manager->is_mod_auto_enabled("user"));
}

// A notice blocks both ways in: bad is not pulled in by a mod that depends on it, and worse does
// not react to a direct request.
TEST_F(ModEnabling, BlockedModsAndDependenciesStayAsTheyAre) {
    open_mods({{"a", R"("dependencies": ["bad:1.0.0"])"}, {"bad", ""}, {"worse", ""}});
    ModManagerTestAccess::set_notice(*manager, "bad", {.reason = 2, .version_bound = {1, 0, 0, ""}});
    ModManagerTestAccess::set_notice(*manager, "worse", {.reason = 3, .version_bound = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, ""}});
    manager->enable_mod("a", true, false);
    EXPECT_FALSE(manager->is_mod_auto_enabled("bad"));
    manager->enable_mod("worse", true, false);
    EXPECT_FALSE(manager->is_mod_enabled("worse"));
}

TEST_F(ModEnabling, SetModIndexCountsOnlyTheGamesMods) {
    manager->add_game_id("other");
    struct Case {
        const char* what;
        std::string game;
        std::string moved;
        size_t position;
        Ids expected;
    };
    // The position counts only the mods of the given game, after the moved one is taken out. For
    // "A to 1" the list becomes X, B, C, where place 1 among B and C is the one before C, giving
    // X, B, A, C. A position past the last puts the mod at the end. With an empty game id X counts
    // too, so C to 1 lands between A and X.
    const Case cases[] = {
        {"C to 0", "halvex", "C", 0, {"C", "A", "X", "B"}},
        {"A to 2", "halvex", "A", 2, {"X", "B", "C", "A"}},
        {"A to 1, another game's mod between", "halvex", "A", 1, {"X", "B", "A", "C"}},
        {"B to 0 past another game's mod", "halvex", "B", 0, {"B", "A", "X", "C"}},
        {"beyond the end", "halvex", "A", 9, {"X", "B", "C", "A"}},
        {"to its own place", "halvex", "B", 1, {"A", "X", "B", "C"}},
        {"every game", "", "C", 1, {"A", "C", "X", "B"}},
        {"a mod of another game stays put", "halvex", "X", 0, {"A", "X", "B", "C"}},
        {"unknown mod", "halvex", "nope", 0, {"A", "X", "B", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened anew for each case, since the case before has moved them.
        open_mods({{"A", ""}, {"X", R"("game_id": "other")"}, {"B", ""}, {"C", ""}});
        manager->load_mods_config();
        manager->set_mod_index(c.game, c.moved, c.position);
        EXPECT_EQ(order(), c.expected);
        // Positions read back count every mod, so X takes a place here although set_mod_index
        // passes over it.
        for (size_t position = 0; position < c.expected.size(); ++position) {
            EXPECT_EQ(manager->get_mod_order_position(ModManagerTestAccess::index(*manager, c.expected[position])),
                      position);
        }
    }
}

TEST_F(ModEnabling, WhileAGameRunsOnlySwitchableModsOfThatGameChange) {
    const uint64_t texture = manager->register_content_type({.content_filename = "tolvo.json",
                                                             .allow_runtime_toggle = true,
                                                             .on_enabled = [this](ModManager&, OpenedMod& m) {
                                                                 calls.push_back("on " + m.manifest.mod_id);
                                                             },
                                                             .on_disabled = [this](ModManager&, OpenedMod& m) {
                                                                 calls.push_back("off " + m.manifest.mod_id);
                                                             }});
    manager->register_container_type("tvz", {texture}, false);
    mod_fixtures::write_zip(mods_folder() / "pack.tvz", {{"tolvo.json", "{}"}});
    // Code content cannot change at run time, so this mod is refused below while the texture pack
    // beside it is accepted.
    add_mod("code.nvm", "code", "", {{"mod_syms.bin", "x"}});
    scan();
    ModManagerTestAccess::set_active_game(*manager, 0);

    manager->enable_mod("code", true, true);
    EXPECT_FALSE(manager->is_mod_enabled("code"));
    manager->enable_mod("pack", true, true);
    manager->enable_mod("pack", false, true);
    EXPECT_EQ(calls, (Ids{"on pack", "off pack"}));

    // Only the pack's two requests were queued: one write, with the pack off.
    clock.settle();
    clock.advance(mod_config_gathering_window);
    clock.settle();
    const nlohmann::json written = nlohmann::json::parse(mod_fixtures::read_file(mods_json()));
    EXPECT_EQ(written["enabled_mods"], nlohmann::json::array());
    // No backup means that mods.json was written once, and by now it exists. The last check
    // depends on this, because any further write would leave a backup.
    EXPECT_FALSE(fs::exists(dir / "mods.json.bak"));

    // The pack has no manifest and covers the games registered when it was opened. No second game
    // was added in this test, so index 1 is not one of them.
    ModManagerTestAccess::set_active_game(*manager, 1);
    calls.clear();
    manager->enable_mod("pack", true, true);
    EXPECT_FALSE(manager->is_mod_enabled("pack")) << "the pack is not for the running game";
    clock.settle();
    clock.advance(mod_config_gathering_window);
    clock.settle();
    EXPECT_FALSE(fs::exists(dir / "mods.json.bak")) << "a refused request queues no save";
}

} // namespace
