/*
 * Builds archives and folders on disk, lets the manager scan or open them, and checks which become
 * mods, which are skipped and which status the others report. The tests go from recognising files,
 * through manifests, content types, thumbnails and stored configuration, to archives with false
 * sizes, oversized contents and awkward ids. One rule runs through them: a bad container costs
 * only itself, and the mods beside it still open. Configuration files are read during the scan, so
 * a test that needs them writes them first.
 */
#include "mod_manager_fixture.h"

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace vesk::mods;
using mod_fixtures::Entry;
using mod_fixtures::ForgedEntry;
using mod_fixtures::ModManagerTest;

class ModDiscovery : public ModManagerTest {
protected:
    // Content and container types are registered before a test opens anything, because opening is
    // what matches files against them. A tvz container may hold texture content and needs no
    // manifest, as the made-up texture pack below shows.
    ModDiscovery() {
        texture_type = manager->register_content_type(
            {.content_filename = "tolvo.json", .allow_runtime_toggle = true, .content_filename_ignores_case = true});
        manager->register_container_type("tvz", {texture_type}, false);
    }

    const OpenedMod& mod(const std::string& id) { return ModManagerTestAccess::mod(*manager, id); }

    // The result is the status, while param receives its detail, such as the foreign game id or
    // the duplicate mod id.
    ModOpenStatus open(const fs::path& path, std::string& param) {
        return manager->open_mod_from_path(path, param, {}, true);
    }

    uint64_t texture_type = 0;
};

// A file without a known extension is skipped and is no error, and extensions are compared with
// their case, so LOUD.NVM is skipped too. A folder is always tried as a mod, which is why the
// empty one is the single error.
TEST_F(ModDiscovery, FolderWithAModATextFileAFolderWithoutManifestAndCapitals) {
    add_mod("good.nvm", "good", "", {{"mod_syms.bin", "x"}});
    mod_fixtures::write_file(mods_folder() / "notes.txt", "hello");
    fs::create_directory(mods_folder() / "empty_folder");
    add_mod("LOUD.NVM", "loud");
    const std::vector<ModOpenError> errors = scan();

    EXPECT_NE(scan_output.find("Opening mod good\n"), std::string::npos) << scan_output;
    EXPECT_NE(scan_output.find("Skipping non-mod notes.txt\n"), std::string::npos) << scan_output;
    EXPECT_NE(scan_output.find("Skipping non-mod LOUD.NVM\n"), std::string::npos) << scan_output;
    EXPECT_NE(scan_output.find("Opening mod empty_folder\n"), std::string::npos) << scan_output;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_path, mods_folder() / "empty_folder");
    EXPECT_EQ(errors[0].status, ModOpenStatus::NoManifest);
    EXPECT_EQ(errors[0].error_param, "");

    EXPECT_TRUE(manager->get_mod_details("good"));
    EXPECT_FALSE(manager->get_mod_details("loud"));
    // mod_syms.bin alone gives the mod content type 0, the code type, and its presence makes the
    // whole mod fixed while a game runs.
    EXPECT_EQ(mod("good").content_types, std::vector<uint64_t>{0});
    EXPECT_FALSE(mod("good").runtime_toggleable) << "code content cannot switch while a game runs";
}

TEST_F(ModDiscovery, SecondModWithAnIdFailsAsDuplicateAlsoAfterAWrongGame) {
    mod_fixtures::write_zip(dir / "wrong_game.nvm", {{"mod.json", mod_fixtures::manifest("same", R"("game_id": "nope")")}});
    add_mod("first.nvm", "same");
    add_mod("second.nvm", "same");
    std::string param;
    // The wrong game is reported, yet the id "same" is taken from here on, so the next archive
    // with that id is a duplicate although no mod is open under it.
    EXPECT_EQ(open(dir / "wrong_game.nvm", param), ModOpenStatus::WrongGame);
    EXPECT_EQ(param, "nope");
    EXPECT_EQ(open(mods_folder() / "first.nvm", param), ModOpenStatus::DuplicateMod);
    EXPECT_EQ(param, "same");

    // Closing the mods also frees the ids taken by failed opens. first.nvm now opens, and
    // second.nvm becomes the duplicate without replacing the stored path of the first.
    manager->close_mods();
    EXPECT_EQ(open(mods_folder() / "first.nvm", param), ModOpenStatus::Good);
    EXPECT_EQ(open(mods_folder() / "second.nvm", param), ModOpenStatus::DuplicateMod);
    EXPECT_EQ(param, "same");
    EXPECT_EQ(manager->get_mod_path_by_id("same"), mods_folder() / "first.nvm");
}

// A manifest counts only as a regular file at the root: one in a subfolder, or a folder that is
// itself called mod.json, gives NoManifest. /dev/null exists but is neither a file nor a folder,
// which is told apart from a path that does not exist.
TEST_F(ModDiscovery, ContainerFailures) {
    mod_fixtures::write_zip(dir / "nested.nvm", {{"inner/mod.json", mod_fixtures::manifest("nested")}});
    mod_fixtures::write_file(dir / "text.nvm", "this is no zip archive");
    fs::create_directories(dir / "folder_json" / "mod.json");
    // A file that is no archive says why, in the zip library's words.
    const std::tuple<fs::path, ModOpenStatus, std::string> cases[] = {
        {dir / "nested.nvm", ModOpenStatus::NoManifest, ""},
        {dir / "text.nvm", ModOpenStatus::InvalidZip, "Not a zip archive"},
        {dir / "folder_json", ModOpenStatus::NoManifest, ""},
        {dir / "missing.nvm", ModOpenStatus::DoesNotExist, ""},
        {"/dev/null", ModOpenStatus::NotAFileOrFolder, ""},
    };
    for (const auto& [path, status, reason] : cases) {
        // Starts non-empty, so the cases expecting an empty reason prove that opening clears what
        // an earlier call left there.
        std::string param = "x";
        EXPECT_EQ(open(path, param), status) << path;
        EXPECT_EQ(param, reason) << path;
    }
    std::string param;
    // The bytes outlive the opened mod, as a program's built-in archive does.
    static const std::vector<uint8_t> archive = mod_fixtures::zip_bytes({{"mod.json", mod_fixtures::manifest("mem")}});
    EXPECT_EQ(manager->open_mod_from_memory(archive, param, {}, true), ModOpenStatus::Good);
    EXPECT_TRUE(manager->get_mod_details("mem"));
    // A mod opened from memory is found by its id like the others, but has no path to report.
    EXPECT_EQ(manager->get_mod_path_by_id("mem"), fs::path());
    // Begins with the two letters of a zip signature and nothing else of an archive, so a check of
    // those letters alone would not be enough.
    const std::string junk = "PK junk";
    EXPECT_EQ(manager->open_mod_from_memory({reinterpret_cast<const uint8_t*>(junk.data()), junk.size()}, param, {}, true),
              ModOpenStatus::InvalidZip);
}

// The file exists and is a sound archive, so neither DoesNotExist nor InvalidZip would be right
// when it cannot be opened.
TEST_F(ModDiscovery, UnreadableContainerIsAFileError) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    add_mod("locked.nvm", "locked");
    fs::permissions(mods_folder() / "locked.nvm", fs::perms::none);
    std::string param;
    EXPECT_EQ(open(mods_folder() / "locked.nvm", param), ModOpenStatus::FileError);
}

TEST_F(ModDiscovery, TexturePackWithoutManifestIsMadeUpFromItsFile) {
    // Added before the scan, because a pack without a manifest is assigned to the games known when
    // it is opened, here indices 0 and 1.
    manager->add_game_id("second_game");
    mod_fixtures::write_zip(mods_folder() / "Shiny Pack.tvz", {{"Tolvo.json", "{}"}, {"textures/a.dds", "x"}});
    ASSERT_TRUE(scan().empty()) << scan_output;
    // Opening a mod does not enable it. Loading the configuration applies the default, and with no
    // stored file the pack comes out enabled.
    manager->load_mods_config();
    // The file name without its extension serves as both the id and the display name.
    const std::optional<ModSummary> pack = manager->get_mod_details("Shiny Pack");
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->display_name, "Shiny Pack");
    EXPECT_EQ(pack->authors, std::vector<std::string>{"Unknown"});
    EXPECT_EQ(pack->version, (vesk::Version{0, 0, 0, ""}));
    EXPECT_TRUE(pack->runtime_toggleable);
    EXPECT_TRUE(manager->is_mod_enabled("Shiny Pack"));
    EXPECT_EQ(mod("Shiny Pack").game_indices, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(mod("Shiny Pack").content_types, std::vector<uint64_t>{texture_type})
        << "the content file is found whatever its letter case";
}

// The content type registered by the fixture ignores letter case, so TOLVO.JSON counts. The patch
// type does not, so Patch.bps adds no second content type.
TEST_F(ModDiscovery, FolderModFindsItsContentCaseBlindOnlyWhereAsked) {
    fs::create_directories(mods_folder() / "loose");
    mod_fixtures::write_file(mods_folder() / "loose" / "mod.json", mod_fixtures::manifest("loose"));
    mod_fixtures::write_file(mods_folder() / "loose" / "TOLVO.JSON", "{}");
    mod_fixtures::write_file(mods_folder() / "loose" / "Patch.bps", "BPS1");
    ASSERT_TRUE(scan().empty()) << scan_output;
    EXPECT_EQ(mod("loose").content_types, std::vector<uint64_t>{texture_type}) << "patch.bps is matched exactly";
}

TEST_F(ModDiscovery, DdsThumbnailWinsOverPng) {
    // The png is listed first, so taking the first thumbnail found would give the wrong one.
    add_mod("both.nvm", "both", "", {{"thumb.png", "png bytes"}, {"thumb.dds", "dds bytes"}});
    add_mod("png.nvm", "png", "", {{"thumb.png", "png bytes"}});
    ASSERT_TRUE(scan().empty());
    const std::vector<uint8_t>& both = manager->get_mod_thumbnail("both");
    EXPECT_EQ(std::string(both.begin(), both.end()), "dds bytes");
    const std::vector<uint8_t>& png = manager->get_mod_thumbnail("png");
    EXPECT_EQ(std::string(png.begin(), png.end()), "png bytes");
}

TEST_F(ModDiscovery, StoredConfigurationMustNameTheMod) {
    const std::string schema = R"("config_schema": {"options": [
        {"id": "speed", "name": "Speed", "type": "Number", "default": 1},
        {"id": "label", "name": "Label", "type": "String", "default": "plain"}]})";
    add_mod("mine.nvm", "mine", schema);
    add_mod("theirs.nvm", "theirs", schema);
    // The speed of 5 is taken over. The label is a number where the schema wants a string, so it
    // alone falls back to "plain", and the key missing from the schema does no harm to the rest.
    mod_fixtures::write_file(config_folder() / "mine.json",
                             R"({"mod_id": "mine", "storage": {"speed": 5, "label": 7, "unknown": true}})");
    // The file name matches the mod but the mod_id inside does not, so the whole file is ignored
    // and speed keeps its default of 1.
    mod_fixtures::write_file(config_folder() / "theirs.json", R"({"mod_id": "mine", "storage": {"speed": 5}})");
    ASSERT_TRUE(scan().empty());
    using vesk::config::ConfigValue;
    EXPECT_EQ(manager->get_mod_config_value_by_id("mine", "speed"), ConfigValue(5.0));
    EXPECT_EQ(manager->get_mod_config_value_by_id("mine", "label"), ConfigValue(std::string("plain")))
        << "a stored value of the wrong type keeps the default";
    EXPECT_EQ(manager->get_mod_config_value_by_id("theirs", "speed"), ConfigValue(1.0)) << "a file of another mod";
    // An unknown mod and an unknown option both read as the empty value.
    EXPECT_EQ(manager->get_mod_config_value_by_id("nobody", "speed"), ConfigValue());
    EXPECT_EQ(manager->get_mod_config_value_by_id("mine", "nothing"), ConfigValue());
}

// The size in a zip header is only a claim, and memory must not be reserved on its word. Each
// entry here holds a few bytes but claims far more.
TEST_F(ModDiscovery, HeadersClaimingHugeSizesReadAsAbsent) {
    const std::string good = mod_fixtures::manifest("forged_thumb");
    // 0xFFFFFFF0 is 16 below 2^32 and still fits the ordinary 32-bit size field. 1 TiB and the
    // all-ones value need the 64-bit zip64 field, so both ways of reading a size are covered.
    const std::tuple<const char*, uint64_t, bool> claims[] = {
        {"4 GiB", 0xFFFFFFF0ull, false},
        {"below the cap", 400ull << 20, false},
        {"zip64 1 TiB", 1ull << 40, true},
        {"zip64 all bits", ~0ull, true},
    };
    for (const auto& [what, claim, zip64] : claims) {
        SCOPED_TRACE(what);
        // Each claim starts with an empty folder, so the archives of the previous round cannot add
        // errors of their own.
        fs::remove_all(mods_folder());
        fs::create_directories(mods_folder());
        mod_fixtures::write_file(mods_folder() / "forged_manifest.nvm",
                                 mod_fixtures::forged_zip({{"mod.json", mod_fixtures::manifest("forged"), claim, zip64}}));
        // Its manifest states the true size, so the mod opens, while its thumbnail and patch make
        // the false claim.
        mod_fixtures::write_file(mods_folder() / "forged_thumb.nvm",
                                 mod_fixtures::forged_zip({{"mod.json", good, good.size(), false},
                                                           {"thumb.png", "tiny", claim, zip64},
                                                           {"patch.bps", "BPS1", claim, zip64}}));
        add_mod("fine.nvm", "fine");

        // A false claim on the manifest fails the mod, but on a thumbnail it costs only the
        // thumbnail.
        const std::vector<ModOpenError> errors = scan();
        ASSERT_EQ(errors.size(), 1u) << scan_output;
        EXPECT_EQ(errors[0].mod_path, mods_folder() / "forged_manifest.nvm");
        EXPECT_EQ(errors[0].status, ModOpenStatus::FailedToParseManifest);
        EXPECT_TRUE(manager->get_mod_details("fine"));
        ASSERT_TRUE(manager->get_mod_details("forged_thumb"));
        EXPECT_TRUE(manager->get_mod_thumbnail("forged_thumb").empty());

        ModOpenStatus status;
        ZipModFileHandle handle(mods_folder() / "forged_thumb.nvm", status);
        ASSERT_EQ(status, ModOpenStatus::Good);
        // Set to true first, so the false below must have come from read_file.
        bool exists = true;
        EXPECT_TRUE(handle.read_file("patch.bps", exists).empty());
        EXPECT_FALSE(exists);
        // The entry is listed in the archive, so file_exists still says yes. Only reading it
        // reports the file as absent.
        EXPECT_TRUE(handle.file_exists("patch.bps"));
        // The same handle still reads a sound entry after the refused one.
        const std::vector<uint8_t> manifest_bytes = handle.read_file("mod.json", exists);
        EXPECT_TRUE(exists);
        EXPECT_EQ(std::string(manifest_bytes.begin(), manifest_bytes.end()), good);
    }
}

// Small archives whose files inflate past their kind's limit: the manifest fails that mod alone,
// a thumbnail is dropped.
TEST_F(ModDiscovery, FilesInflatingPastTheirLimitsFailOnlyTheirMod) {
    // 20 MiB of opening brackets would be about 21 million nested arrays to a parser. Repeated
    // bytes compress so well that the archive stays below 64 KiB, so its size on disk gives no
    // warning.
    mod_fixtures::write_zip(mods_folder() / "brackets.nvm", {{"mod.json", std::string(20u << 20, '[')}});
    // Valid JSON whose description alone fills the limit, so the text around it takes the manifest
    // over.
    mod_fixtures::write_zip(mods_folder() / "wide.nvm",
                            {{"mod.json", mod_fixtures::manifest("wide", R"("description": ")" +
                                                                             std::string(max_manifest_size, 'x') + "\"")}});
    // One byte over the limit loses the thumbnail, while the next mod, with exactly the limit,
    // keeps it: the limit itself is allowed.
    add_mod("big_thumb.nvm", "big_thumb", "", {{"thumb.png", std::string(max_thumbnail_size + 1, 'x')}});
    add_mod("fine.nvm", "fine", "", {{"thumb.png", std::string(max_thumbnail_size, 'x')}});
    ASSERT_LT(fs::file_size(mods_folder() / "brackets.nvm"), 64u << 10);

    std::vector<ModOpenError> errors = scan();
    // The scan follows the folder's listing order, which is not fixed, so the errors are sorted
    // before they are compared by position.
    std::sort(errors.begin(), errors.end(), [](const auto& a, const auto& b) { return a.mod_path < b.mod_path; });
    ASSERT_EQ(errors.size(), 2u) << scan_output;
    EXPECT_EQ(errors[0].mod_path, mods_folder() / "brackets.nvm");
    EXPECT_EQ(errors[0].status, ModOpenStatus::FailedToParseManifest);
    EXPECT_EQ(errors[1].mod_path, mods_folder() / "wide.nvm");
    EXPECT_EQ(errors[1].status, ModOpenStatus::FailedToParseManifest);
    ASSERT_TRUE(manager->get_mod_details("big_thumb"));
    EXPECT_TRUE(manager->get_mod_thumbnail("big_thumb").empty());
    EXPECT_EQ(manager->get_mod_thumbnail("fine").size(), max_thumbnail_size);
}

TEST_F(ModDiscovery, HostileIdsOpenWithTheirConfigurationDirectlyInTheFolder) {
    // The ids are path steps, separators, a drive form, an absolute path, a ready-made escape and
    // the empty string. The explicit length of 3 keeps the id with a zero byte whole, as it would
    // otherwise end after "a".
    const std::string ids[] = {"..", ".", "a/b", "a\\b", "C:x", std::string("a\0b", 3), "/abs", "%2F", ""};
    int n = 0;
    for (const std::string& id : ids) {
        nlohmann::json document = nlohmann::json::parse(mod_fixtures::manifest("placeholder"));
        // Set through the JSON object, so that dump() escapes backslashes and the zero byte
        // correctly. Pasting the id into the manifest text would break it.
        document["id"] = id;
        document["config_schema"] = {{"options", {{{"id", "o"}, {"name", "O"}, {"type", "Bool"}}}}};
        // The archives are numbered because most of these ids could not serve as file names.
        mod_fixtures::write_zip(mods_folder() / ("m" + std::to_string(n++) + ".nvm"), {{"mod.json", document.dump()}});
    }
    ASSERT_TRUE(scan().empty()) << scan_output;
    std::set<std::string> names;
    for (const std::string& id : ids) {
        SCOPED_TRACE(testing::PrintToString(id));
        vesk::config::Config* config = manager->get_mod_config(id);
        ASSERT_NE(config, nullptr);
        const std::string name = config->get_file_name();
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_EQ(name.find('\0'), std::string::npos);
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        // Each id needs its own file name, or two mods would overwrite each other's configuration.
        EXPECT_TRUE(names.insert(name).second) << "two ids share " << name;
        config->set_option_value("o", true);
        // Saving directly on the configuration writes at once, so no clock has to be moved before
        // looking for the file.
        ASSERT_TRUE(config->save());
        EXPECT_TRUE(fs::is_regular_file(config_folder() / name));
    }
    std::set<std::string> written;
    for (const fs::directory_entry& entry : fs::directory_iterator(config_folder())) {
        written.insert(entry.path().filename().string());
    }
    // Comparing the sets works both ways: each expected file is there and there is nothing
    // besides.
    EXPECT_EQ(written, names) << "nothing landed outside the folder or in a subfolder";
    EXPECT_FALSE(fs::exists(dir / ".json"));
    // Joining a folder with an absolute path drops the folder, so an unescaped "/abs" would have
    // ended up at the root of the file system.
    EXPECT_FALSE(fs::exists("/abs.json"));

    // The escaped file is read back at the next scan.
    scan();
    EXPECT_EQ(manager->get_mod_config_value_by_id("a/b", "o"), vesk::config::ConfigValue(true));
}

} // namespace
