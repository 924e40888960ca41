/*
 * Tests the panel that shows and edits the replacement of one texture hash, drawn as the body of
 * the "Debugger" tab. Packs are written into a scratch folder and loaded into the harness's cache;
 * buttons and combos are then operated, and the result is read from the drawn text or from the
 * cache's resolved paths. File dialogs are answered by DialogAnswers, which must exist before the
 * button is pressed and also records what was asked. Editing and replacing require a single loaded
 * folder, and replacing also a current database and an image inside the pack. The last test checks
 * that path rule directly.
 */
#include "inspector_harness.h"
#include "dialog_answers.h"

#include "tolvo/debugger.h"

#include "../texture_cache/image_files.h"
#include "../texture_cache/pack_files.h"

#include <gtest/gtest.h>

namespace {

using tolvo_test::DialogAnswers;
using tolvo_test::InspectorHarness;
using tolvo_test::ScratchFolder;
using Tolvo::Debugger;
using Tolvo::ReplacementShift;

bool shows(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The leading zero byte shows that the text is padded to sixteen digits.
constexpr uint64_t Hash = 0x00AB12CD00000001ull;
constexpr const char *HashText = "Hash: 0x00ab12cd00000001";
constexpr const char *PropertiesNote = "Properties can only be edited when loading a texture pack as a single directory.";

// 64 bytes are 4 x 4 pixels of four bytes.
tolvo_test::Bytes png() { return tolvo_test::makePNG(4, 4, 6, tolvo_test::patternBytes(64, 3)); }

// A folder pack mapping Hash to the file (without extension), of the given hash version.
std::filesystem::path pack(const ScratchFolder &folder, const std::string &name, const std::string &file,
                           uint32_t hashVersion = 5) {
    const std::filesystem::path root = folder / name;
    tolvo_test::writeFile(root / (file + ".png"), png());
    // The database names the image without its extension; loading the pack finds the .png written
    // above. Version 5 is accepted for replacing, while 4 counts as outdated.
    tolvo_test::writeFile(root / "tolvo.json",
                          tolvo_test::databaseText({{Tolvo::hashToString(Hash), file}}, "stream", hashVersion));
    return root;
}

// The panel for Hash as the "Debugger" tab's body.
class TextureReplacementPanel : public ::testing::Test {
protected:
    void SetUp() override {
        panelContext.textureCache = &harness.cache.cache;
        // The hash is read through this on each frame, so a test can change it after SetUp. Half
        // is the shift that a newly stored entry receives.
        harness.context.debuggerWindow = [this] { Debugger::textureReplacementPanel(panelContext, hash, ReplacementShift::Half); };
        harness.selectTab("Debugger");
    }
    std::string press(const char *button) { return harness.activate(InspectorHarness::controlId("Debugger", button)); }
    // Returns a copy, so the caller can use it after the lock is released. It is empty when no
    // pack is loaded at that layer or the pack has no entry for the hash.
    std::optional<Tolvo::ReplacementResolvedPath> layerEntry(size_t layer) {
        std::lock_guard lock(harness.cache.cache.textureMapMutex);
        const auto &paths = harness.cache.cache.textureMap.replacementMap.resolvedPaths;
        if (layer >= paths.size() || paths[layer].count(hash) == 0) return std::nullopt;
        return paths[layer].at(hash);
    }

    // Members are destroyed in reverse order: the harness goes first, while the hash and panel
    // context its callback refers to still exist, and the folder goes after the cache that loaded
    // from it.
    ScratchFolder folder{"inspector-panel"};
    uint64_t hash = Hash;
    Debugger::TextureReplacementPanelContext panelContext;
    InspectorHarness harness;
};

TEST_F(TextureReplacementPanel, AHashWithoutAnEntryShowsOnlyItselfAndTheButtons) {
    const std::string text = harness.frame();
    EXPECT_TRUE(shows(text, HashText)) << text;
    EXPECT_TRUE(shows(text, "Replace"));
    EXPECT_TRUE(shows(text, "Copy hash"));
    EXPECT_FALSE(shows(text, "Replacement:"));
    EXPECT_FALSE(shows(text, "Shift"));
    EXPECT_FALSE(shows(text, PropertiesNote));
}

TEST_F(TextureReplacementPanel, CopyHashPutsTheSixteenDigitsOnTheClipboard) {
    press("Copy hash");
    EXPECT_STREQ(ImGui::GetClipboardText(), "00ab12cd00000001");
}

TEST_F(TextureReplacementPanel, TheLaterPacksEntryShowsAndCannotBeEdited) {
    // Both packs map the same hash; the one later in the list wins.
    ASSERT_TRUE(harness.cache.cache.loadTexturePacks({{pack(folder, "one", "from-one"), ""}, {pack(folder, "two", "from-two"), ""}}));
    const std::string text = harness.frame();
    EXPECT_TRUE(shows(text, "Replacement: from-two.png")) << text;
    EXPECT_FALSE(shows(text, "from-one"));
    EXPECT_TRUE(shows(text, PropertiesNote));
    // The click finds the label, so the combo is drawn, but it does not open while more than one
    // pack is loaded.
    ASSERT_TRUE(harness.clickBeside("Shift", -30.0f));
    EXPECT_EQ(harness.openPopups(), 0u);

    // Replacing needs a single folder.
    press("Replace");
    EXPECT_EQ(harness.openPopups(), 1u);
    EXPECT_TRUE(shows(harness.frame(), "Textures can only be replaced when loading a texture pack as a single directory."));
    // Five pixels to the right of where the text begins, which is on the button itself.
    ASSERT_TRUE(harness.clickBeside("Close", 5.0f));
    EXPECT_EQ(harness.openPopups(), 0u);
}

TEST_F(TextureReplacementPanel, ASingleFolderEntryEditsItsShiftAndOperation) {
    ASSERT_TRUE(harness.cache.cache.loadReplacementFolder({pack(folder, "one", "a"), ""}));
    EXPECT_FALSE(shows(harness.frame(), PropertiesNote));
    harness.choose("Debugger", "Shift", 1);
    // An ASSERT, as the following lines dereference the entry.
    ASSERT_TRUE(layerEntry(0).has_value());
    EXPECT_EQ(layerEntry(0)->databaseShift, ReplacementShift::Half);
    harness.choose("Debugger", "Operation", 2);
    EXPECT_EQ(layerEntry(0)->databaseOperation, Tolvo::ReplacementOperation::Stall);
}

TEST_F(TextureReplacementPanel, AnOutdatedDatabaseRefusesReplace) {
    ASSERT_TRUE(harness.cache.cache.loadReplacementFolder({pack(folder, "old", "a", 4), ""}));
    DialogAnswers answers({});
    press("Replace");
    // The refusal comes before any file dialog is opened.
    EXPECT_TRUE(answers.asked.empty());
    EXPECT_TRUE(shows(harness.frame(), "The texture database must be upgraded before being able to do manual replacements "
                                       "(use the texture hasher tool)."));
}

TEST_F(TextureReplacementPanel, ReplaceStoresTheChosenImageOfThePack) {
    const std::filesystem::path root = pack(folder, "one", "a");
    tolvo_test::writeFile(root / "sub" / "new.png", png());
    hash = 77;  // no entry yet
    ASSERT_TRUE(harness.cache.cache.loadReplacementFolder({root, ""}));
    {
        // A cancelled dialog does nothing.
        DialogAnswers cancelled({});
        press("Replace");
        EXPECT_EQ(cancelled.asked.size(), 1u);
        EXPECT_FALSE(layerEntry(0).has_value());
    }
    DialogAnswers answers({(root / "sub" / "new.png").string()});
    press("Replace");
    const std::vector<std::string> &args = answers.asked.at(0);
    EXPECT_NE(std::find(args.begin(), args.end(), "--file-filter=Image Files | *.dds *.png"), args.end());
    ASSERT_TRUE(layerEntry(0).has_value());
    // The path is stored relative to the pack with forward slashes and, unlike in the database
    // text above, with its extension.
    EXPECT_EQ(layerEntry(0)->relativePath, "sub/new.png");
    EXPECT_EQ(layerEntry(0)->databaseShift, ReplacementShift::Half);
    EXPECT_TRUE(shows(harness.frame(), "Replacement: sub/new.png"));
    EXPECT_EQ(harness.openPopups(), 0u);
}

// The pack reads only its own files: an image chosen outside it is refused with the error
// popup, and the pack gains no entry and no file.
TEST_F(TextureReplacementPanel, AnImageOutsideThePackOpensTheReplaceError) {
    const std::filesystem::path root = pack(folder, "one", "a");
    tolvo_test::writeFile(folder / "elsewhere" / "new.png", png());
    // Through this link a path can begin with the pack's folder and still lead outside it, so
    // comparing path text alone would accept it.
    std::filesystem::create_directory_symlink(folder / "elsewhere", root / "linked");
    hash = 77;  // no entry yet
    ASSERT_TRUE(harness.cache.cache.loadReplacementFolder({root, ""}));
    const auto packFiles = [&] {
        std::vector<std::filesystem::path> files;
        // The iterator lists the link but does not descend into it, so the files outside the pack
        // are not counted.
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) files.push_back(entry.path());
        return files;
    };
    const std::vector<std::filesystem::path> before = packFiles();
    // Beside the pack, and through a link inside it that leads out of it.
    for (const std::filesystem::path &chosen : {folder / "elsewhere" / "new.png", root / "linked" / "new.png"}) {
        SCOPED_TRACE(chosen.string());
        DialogAnswers answers({chosen.string()});
        press("Replace");
        // The dialog did open: the refusal depends on the chosen file.
        EXPECT_EQ(answers.asked.size(), 1u);
        EXPECT_FALSE(layerEntry(0).has_value());
        EXPECT_EQ(harness.openPopups(), 1u);
        EXPECT_TRUE(shows(harness.frame(), "The texture must be relative to the current texture pack's directory."));
        ASSERT_TRUE(harness.clickBeside("Close", 5.0f));
        EXPECT_EQ(harness.openPopups(), 0u);
    }
    EXPECT_EQ(packFiles(), before);
}

TEST(ReplacementPathInPack, PathsAreMadeRelativeToTheCanonicalPack) {
    ScratchFolder folder("inspector-relative");
    std::filesystem::create_directories(folder / "pack" / "sub");
    // A second name for the pack. The cases use it once for the file and once for the pack, and
    // both must resolve to the same folder.
    std::filesystem::create_symlink(folder / "pack", folder / "link");
    // An empty result means that the file is not inside the pack. None of the images is created,
    // so the function has to cope with files that do not exist. In "pack/sub/../b.png" the step up
    // cancels "sub" and leaves "b.png", while "pack/../f.png" ends beside the pack.
    const struct {
        std::filesystem::path file;
        std::filesystem::path pack;
        std::string relative;
    } cases[] = {
        {folder / "pack" / "sub" / "a.png", folder / "pack", "sub/a.png"},
        {folder / "pack" / "sub" / ".." / "b.png", folder / "pack", "b.png"},
        {folder / "link" / "c.png", folder / "pack", "c.png"},
        {folder / "pack" / "d.png", folder / "link", "d.png"},
        // Not inside the pack: elsewhere under the same root, the pack folder itself.
        {folder / "other" / "e.png", folder / "pack", ""},
        {folder / "pack", folder / "pack", ""},
        {folder / "pack" / ".." / "f.png", folder / "pack", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Tolvo::replacementPathInPack(c.file.string(), c.pack), c.relative) << c.file;
    }
}

} // namespace
