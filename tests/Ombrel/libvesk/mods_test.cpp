/*
 * Checks what the mod manager answers about containers, games, notices, dependencies, counts and
 * lookups without running any mod code. The first test uses a bare manager, while the others share
 * a fixture that writes four small mods, scans them and then loads the mods configuration. Loaded
 * mods and notices are set through a test access class, so the queries can be checked without a
 * real load. Much of the checking concerns the answers for unknown ids, which must be empty values
 * rather than errors.
 */
#include "mod_manager_fixture.h"

#include <limits>

namespace {

using namespace vesk::mods;
using mod_fixtures::ModManagerTest;
using vesk::Version;

TEST(ModRegistry, ContainerTypesAndGameIds) {
    ModManager manager;
    EXPECT_FALSE(manager.register_container_type("nvm", {}, true)) << "registered by the constructor";
    // The content type list is checked against the registered types; 0 exists from the start, so
    // this first registration of "pak" succeeds and the next one fails as a duplicate.
    EXPECT_TRUE(manager.register_container_type("pak", {0}, false));
    EXPECT_FALSE(manager.register_container_type("pak", {}, true));
    // A dot is refused at the start of an extension and also in the middle, so names are given
    // bare, as in "pak".
    EXPECT_FALSE(manager.register_container_type(".zip", {}, true));
    EXPECT_FALSE(manager.register_container_type("a.b", {}, true));
    EXPECT_FALSE(manager.register_container_type("bin", {2}, true)) << "only 0 and 1 exist";
    // Ids are handed out in order after the built-in 0 and 1, so the new type is 2. The same "bin"
    // registration that failed above now succeeds, which also shows that the refused attempt did
    // not reserve the name.
    EXPECT_EQ(manager.register_content_type({.content_filename = "extra.bin"}), 2u);
    EXPECT_TRUE(manager.register_container_type("bin", {2}, true));

    manager.add_game_id("a");
    // Adding a known game id again must not use up an index, otherwise "b" would land on 2 instead
    // of 1.
    manager.add_game_id("a");
    manager.add_game_id("b");
    EXPECT_EQ(ModManagerTestAccess::game_index(manager, "a"), 0u);
    EXPECT_EQ(ModManagerTestAccess::game_index(manager, "b"), 1u);
}

// Four mods that differ in one or two manifest fields each. Those without a game_id count for
// "halvex"; mod_c belongs to "other", mod_d starts disabled, and mod_a is the one that is no game
// mode and declares a dependency.
class ModRegistryQueries : public ModManagerTest {
protected:
    void SetUp() override {
        manager->add_game_id("halvex");
        manager->add_game_id("other");
        add_mod("a.nvm", "mod_a", R"("dependencies": ["mod_b:1.9.0"])");
        add_mod("b.nvm", "mod_b", R"("version": "2.0.0", "custom_gamemode": true)");
        add_mod("c.nvm", "mod_c", R"("game_id": "other", "custom_gamemode": true)");
        add_mod("d.nvm", "mod_d", R"("custom_gamemode": true, "enabled_by_default": false)");
        // A scan error would make the later answers meaningless, so it stops the set-up and prints
        // what the scan reported.
        ASSERT_TRUE(scan().empty()) << scan_output;
        manager->load_mods_config();
    }

    // Finds a mod by id so that tests do not depend on the order in which the scan found the
    // files. It looks at the four mods of SetUp; after a miss it records a failure and returns 0
    // so the test can go on.
    size_t index_of(const std::string& id) {
        for (size_t i = 0; i < 4; ++i) {
            if (manager->get_mod_id(i) == id) return i;
        }
        ADD_FAILURE() << id;
        return 0;
    }
};

// A mod is blocked when its notice has a non-zero reason and its version is not above the bound.
// With the bound 1.2.3, versions 1.2.0 and 1.2.3-rc are blocked and 1.2.4 is not. "harmless" stays
// free although 1.0.0 lies below 9.9.9, because its reason is 0.
TEST_F(ModRegistryQueries, NoticesBlockUpToTheirBound) {
    ModManagerTestAccess::set_notice(*manager, "bounded", {.reason = 2, .version_bound = {1, 2, 3, ""}});
    ModManagerTestAccess::set_notice(*manager, "always", {.reason = 3, .version_bound = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, ""}});
    ModManagerTestAccess::set_notice(*manager, "harmless", {.reason = 0, .version_bound = {9, 9, 9, ""}});
    const std::tuple<const char*, Version, bool> cases[] = {
        {"bounded", {1, 2, 3, ""}, true},  {"bounded", {1, 2, 0, ""}, true},   {"bounded", {0, 9, 9, ""}, true},
        {"bounded", {1, 2, 4, ""}, false}, {"bounded", {1, 3, 0, ""}, false},  {"bounded", {1, 2, 3, "-rc"}, true},
        {"always", {0, 0, 0, ""}, true},   {"always", {60000, 0, 0, ""}, true}, {"harmless", {1, 0, 0, ""}, false},
        {"unknown", {1, 0, 0, ""}, false},
    };
    for (const auto& [id, version, blocked] : cases) {
        EXPECT_EQ(manager->is_mod_blocked(id, version), blocked) << id << " " << version.to_string();
    }
    EXPECT_EQ(manager->get_mod_status_reason("bounded"), 2);
    EXPECT_EQ(manager->get_mod_status_reason("unknown"), 0);
}

// The declaration is looked at before the load state: mod_c is loaded but still NotDeclared for
// mod_a. A declared dependency is Missing until it is loaded, and the relation does not work
// backwards from mod_b to mod_a.
TEST_F(ModRegistryQueries, DependencyStatusFollowsTheDeclarationAndTheLoad) {
    const size_t a = index_of("mod_a");
    EXPECT_EQ(manager->get_dependency_status(a, "mod_b"), DependencyStatus::Missing);
    ModManagerTestAccess::mark_loaded(*manager, "mod_b");
    ModManagerTestAccess::mark_loaded(*manager, "mod_c");
    EXPECT_EQ(manager->get_dependency_status(a, "mod_b"), DependencyStatus::Met) << "2.0.0 against 1.9.0";
    EXPECT_EQ(manager->get_dependency_status(a, "mod_c"), DependencyStatus::NotDeclared) << "loaded, undeclared";
    EXPECT_EQ(manager->get_dependency_status(index_of("mod_b"), "mod_a"), DependencyStatus::NotDeclared);
}

TEST_F(ModRegistryQueries, WrongVersionWhenTheLoadedDependencyIsOlder) {
    // The loaded mod_b is 2.0.0, below the required 2.0.1, whereas mod_a's requirement of 1.9.0 is
    // met by the same version.
    add_mod("e.nvm", "mod_e", R"("dependencies": ["mod_b:2.0.1"])");
    scan();
    // mod_e is a fifth mod, outside the range index_of searches, so its index is looked up here.
    size_t e = 0;
    while (manager->get_mod_id(e) != "mod_e") ++e;
    ModManagerTestAccess::mark_loaded(*manager, "mod_b");
    EXPECT_EQ(manager->get_dependency_status(e, "mod_b"), DependencyStatus::WrongVersion);
}

TEST_F(ModRegistryQueries, CountsOnlyCustomGameModes) {
    EXPECT_EQ(manager->count_game_mods("halvex", true), 2u) << "mod_b and mod_d";
    EXPECT_EQ(manager->count_game_mods("halvex", false), 1u) << "mod_d is not enabled";
    // An empty game id stands for all games and adds mod_c to the count, while an unregistered id
    // matches nothing.
    EXPECT_EQ(manager->count_game_mods("", true), 3u);
    EXPECT_EQ(manager->count_game_mods("unregistered", true), 0u);
    manager->enable_mod("mod_a", true, false);
    EXPECT_EQ(manager->count_game_mods("halvex", false), 1u) << "mod_a is no game mode";
}

TEST_F(ModRegistryQueries, DetailsListEveryModInModOrderAndLookupsAnswerEmpty) {
    manager->set_mod_index("", "mod_d", 0);
    std::vector<std::string> ids;
    for (const ModSummary& summary : manager->get_mod_details_for_game("")) ids.push_back(summary.mod_id);
    EXPECT_EQ(ids, order());
    EXPECT_EQ(ids.front(), "mod_d");
    EXPECT_EQ(manager->get_mod_details_for_game("other").size(), 1u);
    EXPECT_TRUE(manager->get_mod_details_for_game("unregistered").empty());

    const std::optional<ModSummary> a = manager->get_mod_details("mod_a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->display_name, "mod_a name");
    ASSERT_EQ(a->dependencies.size(), 1u);
    EXPECT_EQ(manager->get_mod_id_from_filename("b.nvm"), "mod_b");
    EXPECT_EQ(manager->get_mod_path_by_id("mod_c"), mods_folder() / "c.nvm");

    EXPECT_FALSE(manager->get_mod_details("nope"));
    EXPECT_EQ(manager->get_mod_id_from_filename("nope.nvm"), "");
    EXPECT_EQ(manager->get_mod_path_by_id("nope"), std::filesystem::path());
    // Zero is a valid position, so a miss is reported as the largest size_t.
    EXPECT_EQ(manager->get_mod_order_index("nope"), std::numeric_limits<size_t>::max());
    EXPECT_EQ(manager->get_mod_config("nope"), nullptr);
    EXPECT_TRUE(manager->get_mod_config_schema("nope").options.empty());
    // Held by reference on purpose: the empty answer must live in storage that a rescan does not
    // free or move.
    const std::vector<uint8_t>& thumbnail = manager->get_mod_thumbnail("nope");
    EXPECT_TRUE(thumbnail.empty());
    scan();
    EXPECT_TRUE(thumbnail.empty()) << "still valid after a rescan";
}

// Closing forgets the mods themselves, yet the latest game mode id survives even though mod_b can
// no longer be looked up.
TEST_F(ModRegistryQueries, CloseKeepsTheLatestGameMode) {
    manager->set_latest_game_mode("mod_b");
    manager->close_mods();
    EXPECT_EQ(manager->get_latest_game_mode(), "mod_b");
    EXPECT_FALSE(manager->get_mod_details("mod_a"));
    EXPECT_FALSE(manager->is_mod_enabled("mod_a"));
}

} // namespace
