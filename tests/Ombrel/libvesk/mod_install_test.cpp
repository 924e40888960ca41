/*
 * Drives mod installation from dropped files to the finished mods folder. install_mods copies
 * accepted files into the folder under a ".new" name and records entries and messages in a pending
 * install; that is then either cancelled, which removes the copies, or finished, which renames
 * them. A table of drops runs through both endings, and separate tests cover interrupted installs,
 * duplicates, failing renames and a full disk. The fixture gives each test its own folders, but
 * the mod manager is shared by the whole program, so changes made there have to be undone.
 */
#include "mod_fixtures.h"
#include "mod_manager_fixture.h"
#include "test_support/temp_dir.h"
#include "vesk/config_path.h"
#include "vesk/mod_facade.h"
#include "vesk/mod_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vesk::mods {
// The program's one manager, whose notices the installer consults.
ModManager& mod_manager();
} // namespace vesk::mods

namespace {

namespace fs = std::filesystem;
namespace mods = vesk::mods;
using mod_fixtures::Entry;
using mod_fixtures::manifest;
using mod_fixtures::write_file;
using mod_fixtures::write_zip;

// An application folder with an empty "mods" folder, and a separate folder files are dropped from.
class ModInstallTest : public testing::Test {
public:
    ModInstallTest() {
        fs::create_directories(mods_folder());
        fs::create_directories(drops());
        vesk::register_config_path(dir / "app");
        // The game the fixtures' mods are for.
        added_game = !mods::is_mod_game_registered("halvex");
        // Remembered in added_game so that the destructor takes back only an id this fixture
        // added, and leaves one that was registered before.
        if (added_game) mods::mod_manager().add_game_id("halvex");
    }
    // Runs after each test, passed or failed. A notice left behind for "bad" would block or admit
    // that mod in a later test.
    ~ModInstallTest() override {
        if (added_game) mods::ModManagerTestAccess::remove_game_id(mods::mod_manager(), "halvex");
        // The notices live in the program's one manager.
        for (const char* id : {"bad"}) {
            mods::ModManagerTestAccess::set_notice(mods::mod_manager(), id, {});
        }
    }

    fs::path mods_folder() const { return dir / "app" / "mods"; }
    fs::path drops() const { return dir / "drops"; }

    // The archive is on disk once this returns, and the returned path can go straight into the
    // list of dropped files.
    fs::path drop_zip(const std::string& name, const std::vector<Entry>& entries) const {
        write_zip(drops() / name, entries);
        return drops() / name;
    }
    fs::path drop_mod(const std::string& name, const std::string& id, const std::string& extra = "") const {
        return drop_zip(name, {{"mod.json", manifest(id, extra)}});
    }

    // Every file name under the application folder, relative to the mods folder.
    std::vector<std::string> mods_folder_files() const {
        // The walk starts at "app", one level above the mods folder, so a file that escaped into
        // the application folder is listed too, for example as "../evil.nvm". Folders are left
        // out, so an empty one goes unnoticed.
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir / "app")) {
            // fs::relative resolves symbolic links, so a link is listed by its target's path and
            // not by its own name.
            if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), mods_folder()).generic_string());
        }
        // Directory iteration has no fixed order; sorting lets the result be compared with the
        // sorted lists in the tests.
        std::sort(names.begin(), names.end());
        return names;
    }

    test_support::TempDir dir;
    bool added_game = false;
};

// What one pending entry should hold. The paths are kept relative because the temporary folder is
// not known when the table is built.
struct ExpectedEntry {
    std::string mod_id;
    std::string display_name;
    std::string version;
    std::string target;                // relative to the mods folder
    std::vector<std::string> extras;   // relative to the mods folder
    bool overwrites = false;
};

// One row of the table. setup runs once per test, while the paths it returns are installed twice,
// so the dropped files have to survive the first round.
struct DropCase {
    std::string name;
    // Writes the dropped files (and anything already installed); returns the dropped paths.
    std::function<std::vector<fs::path>(ModInstallTest&)> setup;
    std::vector<std::string> messages;
    std::vector<ExpectedEntry> entries;
    // Files under the mods folder after staging; committing gives those ending in ".new" their final names.
    std::vector<std::string> staged;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

// Predicts the folder after a commit from its state after staging. An installed file and its
// staged replacement fall together: "better.nvm" and "better.nvm.new" both give "better.nvm", and
// unique drops the second, which works because the names are sorted first.
std::vector<std::string> without_staging_suffix(const std::vector<std::string>& files) {
    std::vector<std::string> out;
    for (std::string name : files) {
        if (name.ends_with(".new")) name.resize(name.size() - 4);
        out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

const std::string dll_message = "The provided mod(s) must be installed without extracting the ZIP file(s). Please "
                                "install the mod ZIP file(s) directly.";

// Messages and entries are compared in the order the installer reports them, whereas the staged
// names must be listed sorted. Extensions are matched by case: "LOUD.NVM" is opened as an archive
// of mods and found empty of them. The content file of a texture pack is matched without regard to
// case, but has to lie at the top of the pack.
std::vector<DropCase> drop_cases() {
    return {
        {"OneContainer",
         [](ModInstallTest& t) { return std::vector{t.drop_mod("better.nvm", "better", R"("version": "1.1.0")")}; },
         {},
         {{"better", "better name", "1.1.0", "better.nvm", {}, false}},
         {"better.nvm.new"}},
        {"ArchiveOfTwoModsAndALibraryGivesTheLibraryToTheFirst",
         [](ModInstallTest& t) {
             // The two mods are written to disk merely to get their bytes; only the bundle is
             // dropped. In it "b.nvm" comes first, so b receives the library and heads the
             // entries, although "a.nvm.new" sorts first among the staged files. The text file is
             // passed over without a message.
             write_zip(t.drops() / "a.nvm", {{"mod.json", manifest("a")}});
             write_zip(t.drops() / "b.nvm", {{"mod.json", manifest("b")}});
             return std::vector{t.drop_zip("bundle.zip", {{"b.nvm", mod_fixtures::read_file(t.drops() / "b.nvm")},
                                                          {"native.dll", "ELF"},
                                                          {"a.nvm", mod_fixtures::read_file(t.drops() / "a.nvm")},
                                                          {"readme.txt", "hi"}})};
         },
         {},
         {{"b", "b name", "1.0.0", "b.nvm", {"native.dll"}, false}, {"a", "a name", "1.0.0", "a.nvm", {}, false}},
         {"a.nvm.new", "b.nvm.new", "native.dll.new"}},
        {"UnpackedOfflineModAndLibraryStageNothing",
         [](ModInstallTest& t) {
             // Dropped loose, the mod and its library produce one message for the pair and nothing
             // is staged. The next case packs the same two names into one archive, where they are
             // accepted together.
             write_file(t.drops() / "cam.dll", "ELF");
             return std::vector{t.drop_mod("cam.offline.nvm", "cam"), t.drops() / "cam.dll"};
         },
         {dll_message},
         {},
         {}},
        {"ArchivedOfflineModCarriesItsLibrary",
         [](ModInstallTest& t) {
             // Named "inner", without an extension, so the final content check finds no dropped
             // file of the installed name and skips this entry.
             write_zip(t.drops() / "inner", {{"mod.json", manifest("cam")}});
             return std::vector{t.drop_zip("cam.zip", {{"cam.offline.nvm", mod_fixtures::read_file(t.drops() / "inner")},
                                                       {"cam.dll", "ELF"}})};
         },
         {},
         {{"cam", "cam name", "1.0.0", "cam.offline.nvm", {"cam.dll"}, false}},
         {"cam.dll.new", "cam.offline.nvm.new"}},
        // A mod for another game is refused with the scan's message, in a container or in a zip.
        {"ModForAnotherGame",
         [](ModInstallTest& t) {
             // Both mods replace the default game id "halvex". The message for the packed one
             // names the entry inside the archive, not "rival.zip".
             write_zip(t.drops() / "inner", {{"mod.json", manifest("rival", R"("game_id": "other_game")")}});
             return std::vector{t.drop_mod("other.nvm", "other", R"("game_id": "other_game")"),
                                t.drop_zip("rival.zip", {{"rival.nvm", mod_fixtures::read_file(t.drops() / "inner")}})};
         },
         {"other.nvm: Mod is for a different game (other_game)", "rival.nvm: Mod is for a different game (other_game)"},
         {},
         {}},
        {"ArchiveOfLibrariesOnly",
         [](ModInstallTest& t) { return std::vector{t.drop_zip("libs.zip", {{"a.dll", "1"}, {"b.dll", "2"}})}; },
         {"No mods found in libs.zip."},
         {},
         {}},
        {"TexturePackNamedByItsFile",
         [](ModInstallTest& t) { return std::vector{t.drop_zip("Pack.tvz", {{"TOLVO.json", "{}"}, {"a.png", "png"}})}; },
         {},
         {{"Pack", "Pack", "0.0.0", "Pack.tvz", {}, false}},
         {"Pack.tvz.new"}},
        {"TexturePackWithoutContentFileDroppedDirectly",
         [](ModInstallTest& t) { return std::vector{t.drop_zip("Plain.tvz", {{"sub/tolvo.json", "{}"}})}; },
         {"<drops>/Plain.tvz is not a mod."},
         {},
         {}},
        {"TexturePackWithoutContentFileInAnArchive",
         [](ModInstallTest& t) {
             // A pack holding only a picture has no content file. Inside an archive the message
             // names both entry and archive, while the direct drop in the previous case is
             // reported by its full path.
             write_zip(t.drops() / "inner", {{"a.png", "png"}});
             return std::vector{t.drop_zip("packs.zip", {{"Plain.tvz", mod_fixtures::read_file(t.drops() / "inner")}})};
         },
         {"Invalid mod (Plain.tvz) in packs.zip."},
         {},
         {}},
        {"BrokenManifestAndNoZipInsideAnArchive",
         [](ModInstallTest& t) {
             // One entry is a zip whose manifest does not parse, the other is no zip at all. Both
             // get the same message, and the first failure does not end the search of the archive.
             write_zip(t.drops() / "inner", {{"mod.json", "{not json"}});
             return std::vector{t.drop_zip("two.zip", {{"broken.nvm", mod_fixtures::read_file(t.drops() / "inner")},
                                                       {"plain.nvm", "not a zip"}})};
         },
         {"Invalid mod (broken.nvm) in two.zip.", "Invalid mod (plain.nvm) in two.zip."},
         {},
         {}},
        {"UpperCaseExtensionIsAnArchive",
         [](ModInstallTest& t) { return std::vector{t.drop_mod("LOUD.NVM", "loud")}; },
         {"No mods found in LOUD.NVM."},
         {},
         {}},
        {"FolderAndNonZip",
         [](ModInstallTest& t) {
             // A folder is refused even though its name ends in a mod extension. The refusals do
             // not keep the third file from being staged.
             fs::create_directories(t.drops() / "folder.nvm");
             write_file(t.drops() / "notes.txt", "text");
             return std::vector{t.drops() / "folder.nvm", t.drops() / "notes.txt", t.drop_mod("good.nvm", "good")};
         },
         {"folder.nvm is not a valid zip or mod.", "notes.txt is not a valid zip or mod."},
         {{"good", "good name", "1.0.0", "good.nvm", {}, false}},
         {"good.nvm.new"}},
        {"BlockedModDirectAndInAnArchive",
         [](ModInstallTest& t) {
             // Reason 3 selects the "Please uninstall it" text, and the largest possible version
             // makes the notice cover the mod's 1.0.0. The packed copy is called "bad2.nvm" but
             // its manifest says "bad", which shows that notices go by mod id and not by file
             // name.
             mods::ModManagerTestAccess::set_notice(mods::mod_manager(), "bad", {3, {~0u, ~0u, ~0u, ""}});
             write_zip(t.drops() / "inner", {{"mod.json", manifest("bad")}});
             return std::vector{t.drop_mod("bad.nvm", "bad"),
                                t.drop_zip("more.zip", {{"bad2.nvm", mod_fixtures::read_file(t.drops() / "inner")}})};
         },
         {"Ignoring bad.nvm for installation. This mod is known to cause issues. Please uninstall it",
          "Ignoring bad2.nvm for installation. This mod is known to cause issues. Please uninstall it"},
         {},
         {}},
        {"NoticeUpToAnOlderVersionLetsANewerOneIn",
         [](ModInstallTest& t) {
             // The notice reaches up to 1.0.0, so 1.0.1 lies just past it and is let in.
             mods::ModManagerTestAccess::set_notice(mods::mod_manager(), "bad", {2, {1, 0, 0, ""}});
             return std::vector{t.drop_mod("bad.nvm", "bad", R"("version": "1.0.1")")};
         },
         {},
         {{"bad", "bad name", "1.0.1", "bad.nvm", {}, false}},
         {"bad.nvm.new"}},
        {"ExistingFinalNamesAreMarked",
         [](ModInstallTest& t) {
             // Two ways to be marked as overwriting: "better" replaces an installed container,
             // while "fresh" is new but brings a library whose name is taken. Staging leaves the
             // old files in place beside the ".new" ones.
             write_file(t.mods_folder() / "better.nvm", "old");
             write_file(t.mods_folder() / "native.dll", "old");
             write_zip(t.drops() / "inner", {{"mod.json", manifest("fresh")}});
             return std::vector{t.drop_mod("better.nvm", "better"),
                                t.drop_zip("fresh.zip", {{"fresh.nvm", mod_fixtures::read_file(t.drops() / "inner")},
                                                         {"native.dll", "new"}})};
         },
         {},
         {{"better", "better name", "1.0.0", "better.nvm", {}, true},
          {"fresh", "fresh name", "1.0.0", "fresh.nvm", {"native.dll"}, true}},
         {"better.nvm", "better.nvm.new", "fresh.nvm.new", "native.dll", "native.dll.new"}},
        {"HostileEntryNamesAreSkipped",
         [](ModInstallTest& t) {
             // The entries with refused mod names carry the same valid mod as "ok.nvm", so their
             // names alone decide. They would lead out of the mods folder, to an absolute path or
             // to a drive, and backslashes count as separators here. They are skipped without a
             // message.
             write_zip(t.drops() / "inner", {{"mod.json", manifest("ok")}});
             // The long name below is 1019 letters plus ".tvz", which makes 1023 characters,
             // followed by "x.dll" for 1028 in all.
             const std::string mod = mod_fixtures::read_file(t.drops() / "inner");
             // Cut at the name buffer, this would end in ".tvz".
             const std::string long_name = std::string(1019, 'n') + ".tvz" + "x.dll";
             return std::vector{t.drop_zip("evil.zip", {{"../evil.nvm", mod},
                                                        {"/abs.nvm", mod},
                                                        {"..\\evil2.nvm", mod},
                                                        {"\\abs2.nvm", mod},
                                                        {"C:evil3.nvm", mod},
                                                        {"sub/../../evil4.nvm", mod},
                                                        {"..\\lib.dll", "ELF"},
                                                        {long_name, mod},
                                                        {"ok.nvm", mod}})};
         },
         {},
         {{"ok", "ok name", "1.0.0", "ok.nvm", {}, false}},
         {"ok.nvm.new"}},
        {"EntryInAMissingFolder",
         [](ModInstallTest& t) {
             // The name stays inside the mods folder, but "nowhere" does not exist there and the
             // installer does not create it, so opening the staging file fails.
             write_zip(t.drops() / "inner", {{"mod.json", manifest("deep")}});
             return std::vector{t.drop_zip("deep.zip", {{"nowhere/deep.nvm", mod_fixtures::read_file(t.drops() / "inner")}})};
         },
         {"Unable to write to mod directory."},
         {},
         {}},
        {"DamagedEntry",
         [](ModInstallTest& t) {
             // Both headers claim 4096 bytes where the data has 7 and 3, so extraction comes up
             // short. Each entry adds its own message, hence the repeated text, and no partial
             // copy may remain.
             write_file(t.drops() / "damaged.zip",
                        mod_fixtures::forged_zip({{"short.nvm", "PK data", 4096, false}, {"short.dll", "ELF", 4096, false}}));
             return std::vector{t.drops() / "damaged.zip"};
         },
         {"Failed to install damaged.zip to mod directory.", "Failed to install damaged.zip to mod directory."},
         {},
         {}},
    };
}

class ModInstallDrops : public ModInstallTest, public testing::WithParamInterface<DropCase> {
protected:
    // Replaces a leading "<drops>" with the real folder, which exists only once the fixture has
    // been built, after the table was written. A marker further into the text is left alone.
    std::string expand(std::string text) const {
        const std::string marker = "<drops>";
        if (text.starts_with(marker)) text = drops().string() + text.substr(marker.size());
        return text;
    }
};

TEST_P(ModInstallDrops, StagesThenCancelsOrCommits) {
    const DropCase& c = GetParam();
    const std::vector<fs::path> dropped = c.setup(*this);
    // Taken after setup, because a case may put installed files there that cancelling has to
    // preserve.
    const std::vector<std::string> before = mods_folder_files();

    mods::PendingModInstall pending;
    mods::install_mods(dropped, pending);
    std::vector<std::string> expected_messages;
    for (const std::string& m : c.messages) expected_messages.push_back(expand(m));
    EXPECT_EQ(pending.error_messages, expected_messages);
    // Must stop the test on a mismatch, since the loop indexes both lists by the same position.
    ASSERT_EQ(pending.entries.size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
        const mods::ModInstallEntry& got = pending.entries[i];
        const ExpectedEntry& want = c.entries[i];
        EXPECT_EQ(got.mod_id, want.mod_id) << i;
        EXPECT_EQ(got.display_name, want.display_name) << i;
        EXPECT_EQ(got.mod_version.to_string(), want.version) << i;
        EXPECT_EQ(got.target_path, mods_folder() / want.target) << i;
        std::vector<fs::path> extras;
        for (const std::string& e : want.extras) extras.push_back(mods_folder() / e);
        EXPECT_EQ(got.extra_files, extras) << i;
        EXPECT_EQ(got.overwrites_existing, want.overwrites) << i;
    }
    EXPECT_EQ(mods_folder_files(), c.staged);

    // Cancelling leaves the folder as it was.
    std::vector<std::string> messages{"stale"};
    // The list arrives holding "stale" and has to come back empty: the call replaces earlier
    // messages rather than adding to them.
    mods::cancel_mod_install(pending, messages);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(mods_folder_files(), before);

    // Staging again and committing gives every staged file its final name.
    mods::install_mods(dropped, pending);
    messages = {"stale"};
    mods::finish_mod_install(pending, messages);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(mods_folder_files(), without_staging_suffix(c.staged));
    // Confirms that the new bytes arrived and not just the name. The comparison is possible only
    // where the drop folder has a file of the same name, as with "better.nvm", whose installed
    // copy held "old" before.
    for (const mods::ModInstallEntry& entry : pending.entries) {
        if (fs::exists(drops() / entry.target_path.filename())) {
            EXPECT_EQ(mod_fixtures::read_file(entry.target_path), mod_fixtures::read_file(drops() / entry.target_path.filename()));
        }
    }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Drops, ModInstallDrops, testing::ValuesIn(drop_cases()),
                         [](const testing::TestParamInfo<DropCase>& info) { return info.param.name; });

// What an install cut short by a crash leaves: staging files, and an installed file set aside
// whose replacement never took its name. Other files of the folder are not ours.
TEST_F(ModInstallTest, LeftoversOfAnInterruptedInstallAreClearedOrRestored) {
    // The outcomes differ by name. Staging files of mods and libraries are deleted; "b.nvm.old"
    // gets its name back because "b.nvm" is absent; "c.nvm.old" is deleted because "c.nvm" is
    // there. "notes.txt" has neither a mod nor a library extension, so both of its files stay, and
    // the symbolic link is left untouched.
    write_file(mods_folder() / "a.nvm.new", "leftover");
    write_file(mods_folder() / "b.nvm.old", "old b");
    write_file(mods_folder() / "b.nvm.new", "half of new b");
    write_file(mods_folder() / "c.nvm", "new c");
    write_file(mods_folder() / "c.nvm.old", "old c");
    write_file(mods_folder() / "lib.dll.new", "leftover");
    write_file(mods_folder() / "notes.txt.new", "mine");
    write_file(mods_folder() / "notes.txt.old", "mine");
    fs::create_symlink("/dev/null", mods_folder() / "link.nvm.new");

    mods::recover_interrupted_installs();
    EXPECT_TRUE(fs::is_symlink(mods_folder() / "link.nvm.new"));
    // Removed by hand because the listing would otherwise contain the link's target, /dev/null, as
    // a relative path.
    fs::remove(mods_folder() / "link.nvm.new");
    EXPECT_EQ(mods_folder_files(), (std::vector<std::string>{"b.nvm", "c.nvm", "notes.txt.new", "notes.txt.old"}));
    EXPECT_EQ(mod_fixtures::read_file(mods_folder() / "b.nvm"), "old b");
    EXPECT_EQ(mod_fixtures::read_file(mods_folder() / "c.nvm"), "new c");

    // A drop clears them too: the leftover staging file no longer blocks the container.
    write_file(mods_folder() / "a.nvm.new", "leftover");
    write_zip(drops() / "inner", {{"mod.json", manifest("b")}});
    mods::PendingModInstall pending;
    mods::install_mods({drop_mod("a.nvm", "a"), drop_zip("b.zip", {{"b.nvm", mod_fixtures::read_file(drops() / "inner")}})},
                       pending);
    // front() is evaluated only when the expectation fails, that is when the list has an element,
    // so the empty list of the passing case is not touched.
    EXPECT_TRUE(pending.error_messages.empty()) << pending.error_messages.front();
    ASSERT_EQ(pending.entries.size(), 2u);
    EXPECT_EQ(mod_fixtures::read_file(mods_folder() / "a.nvm.new"), mod_fixtures::read_file(drops() / "a.nvm"));
    std::vector<std::string> messages;
    mods::finish_mod_install(pending, messages);
    EXPECT_TRUE(messages.empty());
    // The restored "old b" is an ordinary installed file again, and the commit replaces it.
    EXPECT_EQ(mod_fixtures::read_file(mods_folder() / "b.nvm"), mod_fixtures::read_file(drops() / "inner"));
}

// Two dropped files carrying the same file: the second is refused before it can overwrite the
// first one's staged copy, so the batch is not taken for one that installs cleanly.
TEST_F(ModInstallTest, AFileStagedTwiceInOneDropIsRefusedTheSecondTime) {
    // The two versions give the archives different bytes, so comparing the staged file with them
    // tells which copy was kept.
    write_zip(drops() / "v1", {{"mod.json", manifest("foo", R"("version": "1.0.0")")}});
    write_zip(drops() / "v2", {{"mod.json", manifest("foo", R"("version": "2.0.0")")}});
    const std::string v1 = mod_fixtures::read_file(drops() / "v1");
    const std::string v2 = mod_fixtures::read_file(drops() / "v2");
    const std::string twice_foo = "Only one foo.nvm can be installed at a time.";
    const std::string twice_dll = "Only one native.dll can be installed at a time.";
    const fs::path direct = drop_mod("foo.nvm", "foo");
    struct Case {
        const char* what;
        std::vector<fs::path> dropped;
        std::vector<std::string> messages;
        std::string staged;
    };
    // The initializers write every archive before the first case runs. In the first case the mod
    // and the library each collide, giving two messages; in the second only the mod does.
    const Case cases[] = {
        {"two archives",
         {drop_zip("one.zip", {{"foo.nvm", v1}, {"native.dll", "1"}}),
          drop_zip("two.zip", {{"foo.nvm", v2}, {"native.dll", "2"}})},
         {twice_foo, twice_dll},
         v1},
        {"a container, then an archive", {direct, drop_zip("three.zip", {{"foo.nvm", v2}})}, {twice_foo},
         mod_fixtures::read_file(direct)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mods::PendingModInstall pending;
        mods::install_mods(c.dropped, pending);
        EXPECT_EQ(pending.error_messages, c.messages);
        ASSERT_EQ(pending.entries.size(), 1u);
        EXPECT_EQ(mod_fixtures::read_file(mods_folder() / "foo.nvm.new"), c.staged);
        std::vector<std::string> messages;
        // Besides checking the cancel, this empties the folder, so the next case does not meet
        // files staged by this one.
        mods::cancel_mod_install(pending, messages);
        EXPECT_EQ(mods_folder_files(), std::vector<std::string>{});
    }
}

// A failed rename concerns one mod only: it is reported, its staging file is removed, and the
// other mod in the same batch is still installed.
TEST_F(ModInstallTest, FailedRenameKeepsWhatIsInstalledWhileOthersCommit) {
    // A folder with content in the final file's place cannot be replaced by a rename.
    fs::create_directory(mods_folder() / "stuck.nvm");
    write_file(mods_folder() / "stuck.nvm" / "x", "installed");
    mods::PendingModInstall pending;
    mods::install_mods({drop_mod("stuck.nvm", "stuck"), drop_mod("other.nvm", "other")}, pending);
    // Staging has to succeed despite the folder in the way, otherwise the rename that this test is
    // about would not be reached.
    ASSERT_TRUE(pending.error_messages.empty());

    std::vector<std::string> messages;
    mods::finish_mod_install(pending, messages);
    EXPECT_EQ(messages, std::vector<std::string>{"Unable to rename stuck.nvm."});
    EXPECT_EQ(mod_fixtures::read_file(mods_folder() / "stuck.nvm" / "x"), "installed");
    EXPECT_FALSE(fs::exists(mods_folder() / "stuck.nvm.new"));
    EXPECT_EQ(mod_fixtures::read_file(mods_folder() / "other.nvm"), mod_fixtures::read_file(drops() / "other.nvm"));
    EXPECT_FALSE(fs::exists(mods_folder() / "other.nvm.new"));
}

// The staging file disappears between install_mods and finish_mod_install. The commit has to
// report that and must not leave an empty or partial "fresh.nvm".
TEST_F(ModInstallTest, CommitWhoseStagingFileVanishedInstallsNothing) {
    mods::PendingModInstall pending;
    mods::install_mods({drop_mod("fresh.nvm", "fresh")}, pending);
    fs::remove(mods_folder() / "fresh.nvm.new");
    std::vector<std::string> messages;
    mods::finish_mod_install(pending, messages);
    EXPECT_EQ(messages, std::vector<std::string>{"Unable to rename fresh.nvm."});
    EXPECT_FALSE(fs::exists(mods_folder() / "fresh.nvm"));
}

// The 256 KiB of equal letters compress to very little inside "inner", so "full.nvm" is a short
// write, while "full.dll" is written at its full size. Write errors have to be noticed in both.
TEST_F(ModInstallTest, FullDiskLeavesNoStagingFile) {
    std::string big(256 * 1024, 'x');
    write_zip(drops() / "inner", {{"mod.json", manifest("full")}, {"filler", big}});
    const fs::path archive =
        drop_zip("full.zip", {{"full.nvm", mod_fixtures::read_file(drops() / "inner")}, {"full.dll", big}});
    // The staging files lead to a device that is always full.
    fs::create_symlink("/dev/full", mods_folder() / "full.nvm.new");
    // Writing to /dev/full fails with "no space left on device". Clearing leftovers does not touch
    // symbolic links, so both links are still there when staging opens these names.
    fs::create_symlink("/dev/full", mods_folder() / "full.dll.new");
    mods::PendingModInstall pending;
    mods::install_mods({archive}, pending);
    EXPECT_EQ(pending.error_messages, (std::vector<std::string>{"Failed to install full.zip to mod directory.",
                                                                "Failed to install full.zip to mod directory."}));
    EXPECT_TRUE(pending.entries.empty());
    // The links must be gone as well, since the listing would show them by their target.
    EXPECT_EQ(mods_folder_files(), std::vector<std::string>{});
}

TEST_F(ModInstallTest, SecondInstallStartsFromAnEmptyPendingInstallation) {
    mods::PendingModInstall pending;
    // "missing.nvm" was never written, so the first round leaves one entry and one message in the
    // pending install. Both would show up in the second round if install_mods added to what it was
    // given.
    mods::install_mods({drop_mod("a.nvm", "a"), drops() / "missing.nvm"}, pending);
    ASSERT_EQ(pending.entries.size(), 1u);
    ASSERT_EQ(pending.error_messages.size(), 1u);
    std::vector<std::string> messages;
    // Also removes "a.nvm.new" from the folder, which is why "b.nvm" is the one file left at the
    // end.
    mods::cancel_mod_install(pending, messages);

    mods::install_mods({drop_mod("b.nvm", "b")}, pending);
    EXPECT_TRUE(pending.error_messages.empty());
    ASSERT_EQ(pending.entries.size(), 1u);
    EXPECT_EQ(pending.entries[0].mod_id, "b");
    mods::finish_mod_install(pending, messages);
    EXPECT_EQ(mods_folder_files(), std::vector<std::string>{"b.nvm"});
}

} // namespace
