/*
 * Drives the inspector's "Textures" tab through a harness and checks both the text it draws and
 * the state it leaves behind. Packs are written to a scratch folder, loaded either straight into
 * the texture cache or by pressing buttons with scripted dialog answers, and then read back from
 * the replacement map. Answers have to be in place before the button that opens the dialog is
 * pressed. Tests read the map under textureMapMutex, and draw a new frame when they need the text
 * that follows a change.
 */
#include "inspector_harness.h"
#include "dialog_answers.h"

#include "../texture_cache/image_files.h"
#include "../texture_cache/pack_files.h"

#include <gtest/gtest.h>

namespace {

using tolvo_test::DialogAnswers;
using tolvo_test::InspectorHarness;
using tolvo_test::ScratchFolder;
using Tolvo::ReplacementDirectory;

bool shows(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

constexpr const char *PropertiesNote = "Properties can only be edited when loading a texture pack as a single directory.";

// A folder pack listing hash 1 as "a.png".
std::filesystem::path folderPack(const ScratchFolder &folder, const std::string &name, const std::string &operation = "stream") {
    const std::filesystem::path pack = folder / name;
    tolvo_test::writeFile(pack / "a.png", tolvo_test::makePNG(4, 4, 6, tolvo_test::patternBytes(64, 1)));
    // The database names the texture "a", without the extension of the file written above. The
    // default "stream" operation matters to the editing test, which expects no performance warning
    // until it picks another mode.
    tolvo_test::writeFile(pack / "tolvo.json", tolvo_test::databaseText({{Tolvo::hashToString(1), "a"}}, operation));
    return pack;
}

// Copies the paths out under the lock, in the map's own order, so callers can compare them after
// the mutex is released. It takes the mutex itself, so call it without holding it.
std::vector<std::filesystem::path> loadedPacks(Tolvo::TextureCache &cache) {
    std::lock_guard lock(cache.textureMapMutex);
    std::vector<std::filesystem::path> paths;
    for (const ReplacementDirectory &directory : cache.textureMap.replacementMap.directories) paths.push_back(directory.path);
    return paths;
}

class TexturesTab : public ::testing::Test {
protected:
    void SetUp() override { harness.selectTab("Textures"); }
    std::string press(const char *button) { return harness.activate(InspectorHarness::controlId("Textures", button)); }

    // Declared before the harness so that it is destroyed after it: the folder outlives the cache
    // that loaded packs from it.
    ScratchFolder folder{"inspector-textures"};
    InspectorHarness harness;
};

TEST_F(TexturesTab, WithoutPacksOnlyTheLoadingButtonsShow) {
    const std::string text = harness.frame();
    for (const char *part : {"Load pack", "Load directory", "Save directory", "Start dumping textures", "Load packs",
                             "Load directories"}) {
        EXPECT_TRUE(shows(text, part)) << part;
    }
    for (const char *part : {"Texture replacement path", "Default Shift", "Default Operation", "Remove unused entries",
                             "Unload textures", PropertiesNote}) {
        EXPECT_FALSE(shows(text, part)) << part;
    }
}

TEST_F(TexturesTab, ASingleFolderPackCanBeEditedAndUnloaded) {
    const std::filesystem::path pack = folderPack(folder, "pack");
    ASSERT_TRUE(harness.cache.cache.loadReplacementFolder({pack, ""}));
    std::string text = harness.frame();
    EXPECT_TRUE(shows(text, "Texture replacement path: " + pack.string())) << text;
    EXPECT_TRUE(shows(text, "Remove unused entries"));
    EXPECT_TRUE(shows(text, "Unload textures"));
    EXPECT_FALSE(shows(text, PropertiesNote));
    EXPECT_FALSE(shows(text, "Operation modes other than 'Stream'"));

    text = harness.choose("Textures", "Default Operation", 2);
    {
        // The lock ends with this block, so it is not held when the harness operates the next
        // control.
        std::lock_guard lock(harness.cache.cache.textureMapMutex);
        EXPECT_EQ(harness.cache.cache.textureMap.replacementMap.database.configuration.defaultOperation,
                  Tolvo::ReplacementOperation::Stall);
    }
    EXPECT_TRUE(shows(text, "Operation modes other than 'Stream' are not good for performance."));
    EXPECT_TRUE(shows(text, "Only set this if you know what you're doing!"));

    harness.choose("Textures", "Default Shift", 1);
    {
        std::lock_guard lock(harness.cache.cache.textureMapMutex);
        EXPECT_EQ(harness.cache.cache.textureMap.replacementMap.database.configuration.defaultShift,
                  Tolvo::ReplacementShift::Half);
    }

    press("Unload textures");
    EXPECT_TRUE(loadedPacks(harness.cache.cache).empty());
    EXPECT_FALSE(shows(harness.frame(), "Unload textures"));
}

TEST_F(TexturesTab, TwoPacksAreListedInOrderAndCannotBeEdited) {
    const std::filesystem::path first = folderPack(folder, "first"), second = folderPack(folder, "second");
    ASSERT_TRUE(harness.cache.cache.loadTexturePacks({{first, ""}, {second, ""}}));
    const std::string text = harness.frame();
    const size_t firstLine = text.find("Texture replacement path: " + first.string());
    const size_t secondLine = text.find("Texture replacement path: " + second.string());
    // Both finds must succeed before the offsets are compared: npos is the largest size_t, so a
    // missing second line would otherwise pass as coming after the first.
    ASSERT_NE(firstLine, std::string::npos);
    ASSERT_NE(secondLine, std::string::npos);
    EXPECT_LT(firstLine, secondLine);
    EXPECT_TRUE(shows(text, PropertiesNote));
    EXPECT_FALSE(shows(text, "Remove unused entries"));
    EXPECT_TRUE(shows(text, "Unload textures"));
    // The combos are greyed out.
    ASSERT_TRUE(harness.clickBeside("Default Shift", -30.0f));
    // A combo that accepted the click would have opened its list as a popup.
    EXPECT_EQ(harness.openPopups(), 0u);
}

TEST_F(TexturesTab, LoadPacksAsksUntilADialogIsCancelled) {
    const std::filesystem::path kept = folderPack(folder, "kept");
    ASSERT_TRUE(harness.cache.cache.loadReplacementFolder({kept, ""}));
    {
        // With no answers, the first dialog already counts as cancelled. The block ends this
        // script before the next one is created.
        DialogAnswers cancelled({});
        press("Load packs");
        EXPECT_EQ(cancelled.asked.size(), 1u);
    }
    EXPECT_EQ(loadedPacks(harness.cache.cache), std::vector<std::filesystem::path>{kept});

    const std::filesystem::path a = folderPack(folder, "a"), b = folderPack(folder, "b");
    DialogAnswers answers({a.string(), b.string()});
    press("Load packs");
    // Two answers give three dialogs: one for a, one for b, and a third that finds no answer left
    // and ends the loop.
    EXPECT_EQ(answers.asked.size(), 3u);
    // The chosen packs replace "kept" rather than joining it. The extra parentheses keep the comma
    // inside the braces from splitting the macro's arguments.
    EXPECT_EQ(loadedPacks(harness.cache.cache), (std::vector<std::filesystem::path>{a, b}));
    // Each dialog asked for texture pack archives.
    const std::vector<std::string> &args = answers.asked[0];
    EXPECT_NE(std::find(args.begin(), args.end(), "--file-filter=TVZ Files | *.tvz"), args.end());
}

TEST_F(TexturesTab, LoadDirectoryLoadsTheChosenFolderAsTheOnlyPack) {
    const std::filesystem::path old = folderPack(folder, "old"), chosen = folderPack(folder, "chosen");
    // Starting from a two-entry load makes the single path below evidence of replacement, not
    // appending.
    ASSERT_TRUE(harness.cache.cache.loadTexturePacks({{old, ""}, {old, ""}}));
    DialogAnswers answers({chosen.string()});
    press("Load directory");
    EXPECT_EQ(loadedPacks(harness.cache.cache), std::vector<std::filesystem::path>{chosen});
    // This button is absent while two packs are loaded, so its presence shows the tab now treats
    // the pack as a single editable directory.
    EXPECT_TRUE(shows(harness.frame(), "Remove unused entries"));
}

TEST_F(TexturesTab, DumpingStartsInAChosenFolderWithAnEmptyHashSetAndStops) {
    harness.dumpedHashes = {1, 2, 3};
    {
        DialogAnswers cancelled({});
        press("Start dumping textures");
    }
    EXPECT_TRUE(harness.dumpFolder.empty());
    // The hashes are cleared even though the dialog was cancelled and no dump folder was set.
    EXPECT_TRUE(harness.dumpedHashes.empty());

    // Filled again so that the empty set after the second press is that press's own doing.
    harness.dumpedHashes = {4};
    DialogAnswers answers({(folder / "dumps").string()});
    press("Start dumping textures");
    EXPECT_EQ(harness.dumpFolder, folder / "dumps");
    EXPECT_TRUE(harness.dumpedHashes.empty());
    EXPECT_TRUE(shows(harness.frame(), "Stop dumping textures"));
    press("Stop dumping textures");
    EXPECT_TRUE(harness.dumpFolder.empty());
}

} // namespace
