/*
 * Runs the texture cache against packs written to a scratch folder: loading folders and archives,
 * reporting damaged input, saving and editing the database, and doing this while other threads
 * work. A texture is queued by hash without content, waitForUploads lets it reach the map, and
 * lookupTexture then tells from the replaced flag and the width which image it shows. Direct reads
 * of textureMap take textureMapMutex in a short block that ends before the cache is called again.
 * Streamed replacements arrive later and are polled for.
 */
#include "tolvo/texture_cache.h"

#include "image_files.h"
#include "pack_files.h"
#include "recording_cache.h"
#include "zip_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace Tolvo;
using tolvo_test::Bytes;
using tolvo_test::DatabaseEntry;
using tolvo_test::ScratchFolder;
using tolvo_test::databaseText;
using tolvo_test::writeFile;

Bytes png(uint32_t size, uint8_t seed) {
    return tolvo_test::makePNG(size, size, 6, tolvo_test::patternBytes(size * size * 4, seed));
}

std::string text(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

// Null data and length 0 suffice, because replacements are found by hash. The upload is merely
// queued: the texture can be looked up after waitForUploads.
void queueTexture(TextureCache &cache, uint64_t hash, uint64_t frame = 0) {
    cache.queueTMEMUpload(hash, frame, nullptr, 0, 4, 4, 0, TileDescriptor(), false);
}

// Streams finish on other threads at no fixed time, so this polls for at least five seconds, a
// millisecond apart, and returns false on a timeout. The width must match as well, because some
// other replacement could be showing at that moment.
bool waitForReplacement(TextureCache &cache, uint64_t hash, float width) {
    for (int i = 0; i < 5000; i++) {
        TextureMap::Use use;
        if (cache.lookupTexture(hash, 0, use) && use.replaced && use.dimensions.width == width) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// An 8x8 RGBA8 low-mip cache file with one record for path.
Bytes lowMipFile(const std::string &path) {
    // Nine little-endian words (36 bytes), then the path, then filler up to byte 512 and 2048
    // bytes of data. The second word is the version, the seventh the path length and the eighth
    // the data size, which replacementPoolStats later reports. The path has to end before byte
    // 512, or it would run into the data.
    Bytes file;
    auto put32 = [&](uint32_t value) {
        for (int i = 0; i < 4; i++) file.push_back(uint8_t(value >> (8 * i)));
    };
    for (uint32_t value : {0x434D4F4Cu, 3u, 8u, 8u, 28u, 1u, uint32_t(path.size()), 2048u, 256u}) put32(value);
    file.insert(file.end(), path.begin(), path.end());
    file.resize(512 + 2048, 0x40);
    return file;
}

// A folder pack listing hash 1 as "a.png" (8 texels wide), with what the case adds.
struct LoadCase {
    const char *name;
    std::function<std::vector<ReplacementDirectory>(const ScratchFolder &)> make;
    // Separate from replaced: a pack with a broken database still loads, but replaces nothing.
    bool result;
    std::string message;  // printed to standard error; a trailing '*' matches any rest of the line
    bool replaced;
};

std::vector<ReplacementDirectory> folderPack(const ScratchFolder &folder, const std::string &database) {
    writeFile(folder / "pack/a.png", png(8, 1));
    if (!database.empty()) writeFile(folder / "pack/tolvo.json", database);
    return {{folder / "pack", ""}};
}

// Stall makes the image ready together with the upload, so the tests can look at it right after
// waitForUploads without polling. The path has no extension; the pack finds a.png for it.
const std::string goodDatabase = databaseText({{hashToString(1), "a", "stall"}});

// Two kinds of failure are told apart. An entry that cannot be opened makes the load return false
// and leaves no file system open, not even for good entries. Damage inside a pack that did open is
// at most reported, and the load returns true with what could be read.
TEST(TexturePackLoading, EntriesThatDoNotOpenFailTheLoadAndDamagedFilesAreSkipped) {
    const LoadCase cases[] = {
        {"a folder pack", [](const ScratchFolder &f) { return folderPack(f, goodDatabase); }, true, "", true},
        {"an archive that is no zip",
         [](const ScratchFolder &f) {
             // It exists and is a regular file, so it gets past the type check and fails on
             // opening, with a different message.
             writeFile(f / "bad.tvz", std::string(100, 'x'));
             return std::vector<ReplacementDirectory>{{f / "bad.tvz", ""}};
         },
         false, "Failed to load file system as a pack for replacements.\n", false},
        {"a missing path",
         [](const ScratchFolder &f) { return std::vector<ReplacementDirectory>{{f / "nothing", ""}}; }, false,
         "Failed to identify what type of filesystem the path is.\n", false},
        {"a path under a file",
         [](const ScratchFolder &f) {
             writeFile(f / "file", std::string("x"));
             return std::vector<ReplacementDirectory>{{f / "file/below", ""}};
         },
         false, "Failed to identify what type of filesystem the path is.\n", false},
        {"a pipe is not opened as an archive",
         [](const ScratchFolder &f) {
             ::mkfifo((f / "pipe").c_str(), 0600);
             // Opening a pipe for reading waits until someone opens it for writing, so a cache
             // that tried it would hang here instead of failing.
             return std::vector<ReplacementDirectory>{{f / "pipe", ""}};
         },
         false, "Failed to identify what type of filesystem the path is.\n", false},
        {"the second of two entries missing drops the first too",
         [](const ScratchFolder &f) {
             // The first entry alone would load and replace hash 1, as in the first case; here it
             // has to go down with the second.
             auto list = folderPack(f, goodDatabase);
             list.push_back({f / "nothing", ""});
             return list;
         },
         false, "Failed to identify what type of filesystem the path is.\n", false},
        {"a database that is no JSON", [](const ScratchFolder &f) { return folderPack(f, "{\"textures\": [}"); },
         true, "JSON parsing error: *", false},
        {"a database of the wrong shape",
         [](const ScratchFolder &f) { return folderPack(f, "{\"textures\": 5}"); }, true, "JSON parsing error: *",
         false},
        {"a database with comments", [](const ScratchFolder &f) { return folderPack(f, "// x\n{}"); }, true,
         "JSON parsing error: *", false},
        {"a database nested too deep",
         [](const ScratchFolder &f) {
             // A parser that recurses for each bracket could run out of stack on 100000 of them;
             // this depth has to end as an ordinary parse error.
             return folderPack(f, "{\"textures\": " + std::string(100000, '[') + std::string(100000, ']') + "}");
         },
         true, "JSON parsing error: *", false},
        {"a newer hash version is ignored silently",
         [](const ScratchFolder &f) { return folderPack(f, databaseText({{hashToString(1), "a", "stall"}}, "stream", 6)); },
         true, "", false},
        {"a damaged low-mip cache leaves the database",
         [](const ScratchFolder &f) {
             auto list = folderPack(f, goodDatabase);
             Bytes lowMip = lowMipFile("a.png");
             lowMip[4] = 4;  // version 4
             writeFile(f / "pack/tolvo-low-mip-cache.bin", lowMip);
             return list;
         },
         true, "Failed to load low mip cache.\n", true},
        {"a damaged image is skipped",
         [](const ScratchFolder &f) {
             auto list = folderPack(f, goodDatabase);
             writeFile(f / "pack/a.png", tolvo_test::truncated(png(8, 1), 40));
             return list;
         },
         true, "", false},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder("tolvo-pack-load");
        tolvo_test::RecordingTextureCache recording;
        TextureCache &cache = recording.cache;
        const std::vector<ReplacementDirectory> list = c.make(folder);
        testing::internal::CaptureStderr();
        EXPECT_EQ(cache.loadTexturePacks(list), c.result);
        const std::string printed = testing::internal::GetCapturedStderr();
        // The JSON library's wording is not pinned down: the text before the star must match, and
        // the single newline shows that one message was printed.
        if (!c.message.empty() && c.message.back() == '*') {
            EXPECT_EQ(printed.substr(0, c.message.size() - 1), c.message.substr(0, c.message.size() - 1));
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        } else {
            EXPECT_EQ(printed, c.message);
        }
        {
            std::lock_guard lock(cache.textureMapMutex);
            // The list asked for is remembered even after a failure, while the file systems are
            // all there or none.
            EXPECT_EQ(cache.textureMap.replacementMap.directories.size(), list.size());
            EXPECT_EQ(cache.textureMap.replacementMap.fileSystems.size(), c.result ? list.size() : 0u);
        }
        queueTexture(cache, 1);
        cache.waitForUploads();
        TextureMap::Use use;
        ASSERT_TRUE(cache.lookupTexture(1, 0, use));
        EXPECT_EQ(use.replaced, c.replaced);
        if (c.replaced) {
            EXPECT_FLOAT_EQ(use.dimensions.width, 8.0f);
        }
    }
}

TEST(TexturePackLoading, ArchivesUnderABaseFolderAndTheLaterPackWinning) {
    ScratchFolder folder("tolvo-pack-archives");
    // Hash 1 in both packs at different sizes, hash 2 only in the first; the archive's
    // database is spelled in capitals, as installed packs may be.
    folderPack(folder, databaseText({{hashToString(1), "a", "stall"}, {hashToString(2), "b", "stall"}}));
    writeFile(folder / "pack/b.png", png(4, 2));
    // Paths in the database are relative to the base folder, so sub/c means root/sub/c.png. The
    // archive also holds a database at its top and an image under rootX, a name that just begins
    // with root; taking the first would lose the entry for hash 1, and taking the second would
    // show width 2 instead of 16.
    const std::string entries = databaseText({{hashToString(1), "sub/c", "stall"}});
    writeFile(folder / "later.tvz",
              test_zip::archive({{"root/TOLVO.JSON", entries, 8}, {"root/sub/c.png", text(png(16, 3)), 93},
                                 {"tolvo.json", "{}", 0}, {"rootX/sub/c.png", text(png(2, 3)), 0}}));

    tolvo_test::RecordingTextureCache recording;
    TextureCache &cache = recording.cache;
    ASSERT_TRUE(cache.loadTexturePacks({{folder / "pack", ""}, {folder / "later.tvz", "root"}}));
    EXPECT_TRUE(cache.hasReplacement(1));
    EXPECT_TRUE(cache.hasReplacement(2));
    queueTexture(cache, 1);
    queueTexture(cache, 2);
    cache.waitForUploads();
    TextureMap::Use use;
    ASSERT_TRUE(cache.lookupTexture(1, 0, use));
    EXPECT_TRUE(use.replaced);
    EXPECT_FLOAT_EQ(use.dimensions.width, 16.0f);
    ASSERT_TRUE(cache.lookupTexture(2, 0, use));
    EXPECT_FLOAT_EQ(use.dimensions.width, 4.0f);
    {
        std::lock_guard lock(cache.textureMapMutex);
        const ReplacementMap &map = cache.textureMap.replacementMap;
        EXPECT_FALSE(map.singleFolderPack);
        // One version per pack in load order, whereas hashVersions lists a version once however
        // many packs use it.
        EXPECT_EQ(map.packHashVersions, (std::vector<uint32_t>{5, 5}));
        EXPECT_EQ(map.hashVersions, std::vector<uint32_t>{5});
    }
    // Not a single folder: the database cannot be edited or saved.
    EXPECT_FALSE(cache.saveReplacementDatabase());
    EXPECT_FALSE(cache.replaceTexture(3, "b.png", ReplacementShift::None));
    EXPECT_FALSE(cache.hasReplacement(3));
    // A single entry, yet still an archive, so edits remain refused.
    ASSERT_TRUE(cache.loadReplacementFolder({folder / "later.tvz", "root"}));
    EXPECT_FALSE(cache.replaceTexture(3, "sub/c.png", ReplacementShift::None));
    EXPECT_FALSE(cache.hasReplacement(3));

    // An empty list clears everything; the cached textures show their own contents again.
    EXPECT_TRUE(cache.loadTexturePacks({}));
    ASSERT_TRUE(cache.lookupTexture(1, 0, use));
    EXPECT_FALSE(use.replaced);
    EXPECT_FALSE(cache.hasReplacement(1));
    uint64_t used = 1, cached = 1, limit = 0;
    cache.replacementPoolStats(used, cached, limit);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(cached, 0u);
    std::lock_guard lock(cache.textureMapMutex);
    EXPECT_TRUE(cache.textureMap.replacementMap.hashVersions.empty());
    EXPECT_TRUE(cache.textureMap.replacementMap.loadedTextures.empty());
}

// A missing database is not an error: nothing is printed, the pack counts as version 0 and adds no
// version to hashVersions.
TEST(TexturePackLoading, APackWithoutDatabaseOpensWithHashVersionZeroAndItsLowMips) {
    ScratchFolder folder("tolvo-pack-nodb");
    writeFile(folder / "pack/tolvo-low-mip-cache.bin", lowMipFile("a.png"));
    tolvo_test::RecordingTextureCache recording;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(recording.cache.loadReplacementFolder({folder / "pack", ""}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    uint64_t used = 0, cached = 0, limit = 0;
    recording.cache.replacementPoolStats(used, cached, limit);
    // The low-mip image counts at once, before a texture asks for it: its 2048 data bytes are both
    // used and cached.
    EXPECT_EQ(used, 2048u);
    EXPECT_EQ(cached, 2048u);
    std::lock_guard lock(recording.cache.textureMapMutex);
    const ReplacementMap &map = recording.cache.textureMap.replacementMap;
    EXPECT_EQ(map.packHashVersions, std::vector<uint32_t>{0});
    EXPECT_TRUE(map.hashVersions.empty());
    EXPECT_EQ(map.lowMipTextures.count("a.png"), 1u);
    EXPECT_TRUE(map.singleFolderPack);
}

// Takes away the right to read a folder for as long as it lives: the folder's permissions are
// cleared, and a root process (which reads everything) acts as "nobody" meanwhile.
class UnreadableFolder {
public:
    explicit UnreadableFolder(const std::filesystem::path &path) : path_(path) {
        // Has to come before the change of user: the other user does not own the folder and could
        // not alter its permissions.
        std::filesystem::permissions(path_, std::filesystem::perms::none);
        if (::geteuid() == 0) {
            switched_ = ::seteuid(65534) == 0;
        }
    }
    ~UnreadableFolder() {
        // Root comes back first, for the same reason; the permissions then have to be restored so
        // that the scratch folder can be deleted.
        if (switched_) {
            (void)::seteuid(0);
        }
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    // An ordinary user passes at once. Root passes only if the switch worked, since root could
    // read the folder regardless of its permissions.
    bool active() const { return ::geteuid() != 0; }

private:
    std::filesystem::path path_;
    bool switched_ = false;
};

TEST(TexturePackLoading, AnUnreadableFolderIsReportedAndTheCacheStaysUsable) {
    ScratchFolder folder("tolvo-pack-unreadable");
    // While root acts as another user, that user still needs to get through this outer folder to
    // reach the pack.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    const std::vector<ReplacementDirectory> list = folderPack(folder, goodDatabase);
    tolvo_test::RecordingTextureCache recording;
    TextureCache &cache = recording.cache;
    {
        UnreadableFolder unreadable(folder / "pack");
        if (!unreadable.active()) {
            GTEST_SKIP() << "cannot take the right to read away";
        }
        testing::internal::CaptureStderr();
        // The path can still be identified as a folder, so this counts as an unreadable database
        // in a pack that opened: reported, but true.
        EXPECT_TRUE(cache.loadTexturePacks(list));
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed.rfind("JSON parsing error: ", 0), 0u) << printed;
        EXPECT_NE(printed.find("Permission denied"), std::string::npos) << printed;
    }
    EXPECT_FALSE(cache.hasReplacement(1));
    // Readable again, the same folder loads in full: the failed read left nothing half done.
    ASSERT_TRUE(cache.loadTexturePacks(list));
    queueTexture(cache, 1);
    cache.waitForUploads();
    TextureMap::Use use;
    ASSERT_TRUE(cache.lookupTexture(1, 0, use));
    EXPECT_TRUE(use.replaced);
}

// ---- Saving and the inspector's edits -------------------------------------------------------

nlohmann::json savedEntry(const std::filesystem::path &database, uint64_t hash) {
    // Reads the file again from disk, so it shows what was saved rather than what the cache holds.
    // If the hash is not listed, the result is a JSON null, which fails the callers' checks.
    nlohmann::json saved = nlohmann::json::parse(tolvo_test::readFile(database));
    for (const auto &entry : saved["textures"]) {
        if (entry["hashes"]["tolvo"] == hashToString(hash)) return entry;
    }
    return nullptr;
}

// Saving writes tolvo.json.new and renames it, so the two side files tell what happened: .new is
// gone after a success, and .old appears once there was a database to keep.
TEST(TexturePackSaving, FirstSaveRenamesTheNewFileAndTheNextKeepsTheOldDatabase) {
    ScratchFolder folder("tolvo-pack-save");
    writeFile(folder / "pack/sub/img.png", png(8, 5));
    tolvo_test::RecordingTextureCache recording;
    TextureCache &cache = recording.cache;
    ASSERT_TRUE(cache.loadReplacementFolder({folder / "pack", ""}));
    const auto database = folder / "pack/tolvo.json";

    queueTexture(cache, 0xAB);
    cache.waitForUploads();
    // The backslash is turned into a slash and the extension dropped, so the entry is saved as
    // sub/img.
    ASSERT_TRUE(cache.replaceTexture(0xAB, "sub\\img.png", ReplacementShift::Auto));
    EXPECT_TRUE(waitForReplacement(cache, 0xAB, 8.0f));
    ASSERT_TRUE(cache.saveReplacementDatabase());
    EXPECT_TRUE(std::filesystem::is_regular_file(database));
    EXPECT_FALSE(std::filesystem::exists(folder / "pack/tolvo.json.new"));
    EXPECT_FALSE(std::filesystem::exists(folder / "pack/tolvo.json.old"));
    const std::string first = tolvo_test::readFile(database);
    EXPECT_EQ(first.back(), '\n');
    EXPECT_EQ(first.find('\r'), std::string::npos);
    // The whole entry is compared, which shows that settings left at their defaults, such as the
    // automatic shift, are not written.
    EXPECT_EQ(savedEntry(database, 0xAB), nlohmann::json::parse(R"({"path": "sub/img", "hashes": {"rice": "", "tolvo": ")" +
                                                                 hashToString(0xAB) + R"("}})"));

    cache.setTextureShift(0xAB, ReplacementShift::Half);
    ASSERT_TRUE(cache.saveReplacementDatabase());
    EXPECT_EQ(tolvo_test::readFile(folder / "pack/tolvo.json.old"), first);
    EXPECT_EQ(savedEntry(database, 0xAB)["shift"], "half");

    // Loaded again, the saved entry replaces the texture with its half shift.
    cache.clearReplacements();
    TextureMap::Use use;
    // Without this check, the poll below could be satisfied by the replacement from before the
    // reload. The texture is not queued again: loading a pack also matches textures already
    // cached.
    ASSERT_TRUE(cache.lookupTexture(0xAB, 0, use));
    EXPECT_FALSE(use.replaced);
    ASSERT_TRUE(cache.loadReplacementFolder({folder / "pack", ""}));
    EXPECT_TRUE(waitForReplacement(cache, 0xAB, 8.0f));
    ASSERT_TRUE(cache.lookupTexture(0xAB, 0, use));
    EXPECT_TRUE(use.shiftHalf);
}

// The saved path has no extension, so reloading has to find img.PNG for sub/img although the
// extension is in capitals.
TEST(TexturePackSaving, ReplacementsWithUpperCaseExtensionsAreFoundAgainAfterReloading) {
    struct Case {
        const char *file;
        const char *savedPath;
        Bytes bytes;
        float width;
    };
    const Case cases[] = {
        {"sub/img.PNG", "sub/img", png(8, 3), 8.0f},
        {"Wall.DDS", "Wall", tolvo_test::makeDDS(tolvo_test::dxt1(16, 16, 1), tolvo_test::patternBytes(128, 4)),
         16.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ScratchFolder folder("tolvo-pack-save-case");
        writeFile(folder / "pack" / c.file, c.bytes);
        tolvo_test::RecordingTextureCache recording;
        TextureCache &cache = recording.cache;
        ASSERT_TRUE(cache.loadReplacementFolder({folder / "pack", ""}));
        queueTexture(cache, 0xCD);
        cache.waitForUploads();
        ASSERT_TRUE(cache.replaceTexture(0xCD, c.file, ReplacementShift::Auto));
        ASSERT_TRUE(cache.saveReplacementDatabase());
        EXPECT_EQ(savedEntry(folder / "pack/tolvo.json", 0xCD)["path"], c.savedPath);

        cache.clearReplacements();
        TextureMap::Use use;
        ASSERT_TRUE(cache.lookupTexture(0xCD, 0, use));
        EXPECT_FALSE(use.replaced);
        ASSERT_TRUE(cache.loadReplacementFolder({folder / "pack", ""}));
        // Known as soon as the database is loaded; the image may still be streaming, hence the
        // poll after it.
        EXPECT_TRUE(cache.hasReplacement(0xCD));
        EXPECT_TRUE(waitForReplacement(cache, 0xCD, c.width));
    }
}

TEST(TexturePackSaving, AFailedSaveLeavesTheDatabaseAndLinksInThePackAreNotWrittenThrough) {
    ScratchFolder folder("tolvo-pack-save-safe");
    folderPack(folder, goodDatabase);
    writeFile(folder / "outside.txt", std::string("keep me"));
    tolvo_test::RecordingTextureCache recording;
    TextureCache &cache = recording.cache;
    ASSERT_TRUE(cache.loadReplacementFolder({folder / "pack", ""}));

    // The new file cannot be made: false, and the database is as it was.
    writeFile(folder / "pack/tolvo.json.new/x", std::string("x"));
    // A non-empty directory now holds the new file's name, so the file cannot be created and a
    // plain remove would not free the name.
    EXPECT_FALSE(cache.saveReplacementDatabase());
    EXPECT_EQ(tolvo_test::readFile(folder / "pack/tolvo.json"), goodDatabase);
    std::filesystem::remove_all(folder / "pack/tolvo.json.new");

    // A link at the new file's, the old file's or the database's name, leading out of the pack
    // by a relative or an absolute path, is replaced, not followed.
    const std::filesystem::path outside = folder / "outside.txt";
    // The relative target is resolved from the link's own folder, so ../outside.txt is the same
    // file as the absolute one.
    const std::pair<const char *, std::filesystem::path> links[] = {
        {"tolvo.json.new", outside},       {"tolvo.json.new", "../outside.txt"},
        {"tolvo.json.old", outside},       {"tolvo.json.old", "../outside.txt"},
        {"tolvo.json", outside},           {"tolvo.json", "../outside.txt"},
    };
    for (const auto &[name, target] : links) {
        SCOPED_TRACE(std::string(name) + " -> " + target.string());
        std::filesystem::remove(folder / "pack" / name);
        std::filesystem::create_symlink(target, folder / "pack" / name);
        ASSERT_TRUE(cache.saveReplacementDatabase());
        EXPECT_EQ(tolvo_test::readFile(outside), "keep me");
        EXPECT_FALSE(std::filesystem::is_symlink(folder / "pack" / name)) << "saving twice replaces every name";
        // The first save may have moved a link from tolvo.json to tolvo.json.old; the second
        // replaces that name too, and the outside file has to survive both.
        ASSERT_TRUE(cache.saveReplacementDatabase());
        EXPECT_EQ(tolvo_test::readFile(outside), "keep me");
        EXPECT_FALSE(std::filesystem::is_symlink(folder / "pack/tolvo.json"));
        // The cache saves from memory, so a link put in place of tolvo.json does not cost the
        // entries.
        EXPECT_TRUE(savedEntry(folder / "pack/tolvo.json", 1).is_object());
    }
}

// The four entries are of four kinds: hash 1 names a file that exists, 2 names one that does not,
// 3 has no path but a file named after its hash, and 4 has neither.
TEST(TexturePackInspector, EditsOfTheSingleFolderPack) {
    ScratchFolder folder("tolvo-pack-edit");
    writeFile(folder / "pack/a.png", png(8, 1));
    writeFile(folder / ("pack/" + hashToString(3) + ".png"), png(4, 3));
    writeFile(folder / "pack/tolvo.json",
              databaseText({{hashToString(1), "a", "stall"}, {hashToString(2), "missing"}, {hashToString(3), ""},
                            {hashToString(4), ""}},
                           "stall"));
    tolvo_test::RecordingTextureCache recording;
    TextureCache &cache = recording.cache;
    EXPECT_EQ(cache.averageStreamTime(), 0u);
    ASSERT_TRUE(cache.loadReplacementFolder({folder / "pack", ""}));
    auto databaseHashes = [&] {
        std::lock_guard lock(cache.textureMapMutex);
        std::vector<std::string> hashes;
        for (const auto &texture : cache.textureMap.replacementMap.database.textures) hashes.push_back(texture.hashes.tolvo);
        return hashes;
    };
    const std::vector<std::string> all = {hashToString(1), hashToString(2), hashToString(3), hashToString(4)};
    ASSERT_EQ(databaseHashes(), all);

    // An unlisted hash changes nothing.
    cache.setTextureShift(9, ReplacementShift::Half);
    cache.setTextureOperation(9, ReplacementOperation::Preload);
    EXPECT_EQ(databaseHashes(), all);
    EXPECT_FALSE(cache.hasReplacement(9));

    // A listed one changes the entry and its resolved file.
    cache.setTextureShift(1, ReplacementShift::Half);
    {
        std::lock_guard lock(cache.textureMapMutex);
        const ReplacementMap &map = cache.textureMap.replacementMap;
        EXPECT_EQ(map.database.getReplacement(1).shift, ReplacementShift::Half);
        EXPECT_EQ(map.resolvedPaths[0].at(1).shift, ReplacementShift::Half);
        // Entry 3 sets no shift of its own and so follows the default, None here and Half after
        // setDefaultShift.
        EXPECT_EQ(map.resolvedPaths[0].at(3).shift, ReplacementShift::None);
    }
    cache.setDefaultShift(ReplacementShift::Half);
    {
        std::lock_guard lock(cache.textureMapMutex);
        EXPECT_EQ(cache.textureMap.replacementMap.resolvedPaths[0].at(3).shift, ReplacementShift::Half);
    }

    // Entries naming a file are kept, found or not; of the pathless ones, those that found none go.
    cache.removeUnusedEntries();
    EXPECT_EQ(databaseHashes(), (std::vector<std::string>{hashToString(1), hashToString(2), hashToString(3)}));

    // Replacing with a file already loaded reuses its image.
    queueTexture(cache, 1);
    queueTexture(cache, 5);
    cache.waitForUploads();
    ASSERT_TRUE(waitForReplacement(cache, 1, 8.0f));
    size_t textures;
    {
        // Counted after hash 1 shows its image; earlier, that image's own texture could still be
        // added and spoil the comparison.
        std::lock_guard lock(recording.device.mutex);
        textures = recording.device.textures.size();
    }
    ASSERT_TRUE(cache.replaceTexture(5, "a.png", ReplacementShift::None));
    ASSERT_TRUE(waitForReplacement(cache, 5, 8.0f));
    {
        std::lock_guard lock(recording.device.mutex);
        EXPECT_EQ(recording.device.textures.size(), textures);
    }
    {
        std::lock_guard lock(cache.textureMapMutex);
        const TextureMap &map = cache.textureMap;
        EXPECT_EQ(map.replacements[map.hashToIndex.at(1)], map.replacements[map.hashToIndex.at(5)]);
        EXPECT_EQ(map.replacementMap.database.getReplacement(5).path, "a");
    }

    // Files missing or not images are refused, and nothing changes.
    writeFile(folder / "pack/text.png", std::string("not an image"));
    EXPECT_FALSE(cache.replaceTexture(6, "missing.png", ReplacementShift::None));
    EXPECT_FALSE(cache.replaceTexture(6, "text.png", ReplacementShift::None));
    EXPECT_FALSE(cache.replaceTexture(6, "../outside.png", ReplacementShift::None));
    EXPECT_FALSE(cache.hasReplacement(6));
}

// Packs loaded and cleared on the graphics thread while uploads, lookups and streams run; the
// thread-sanitizer build checks the locking.
TEST(TexturePackThreads, LoadingAndClearingWhileUploadsAndStreamsRun) {
    ScratchFolder folder("tolvo-pack-threads");
    std::vector<DatabaseEntry> entries;
    for (uint64_t hash = 1; hash <= 24; hash++) {
        const std::string name = "t" + std::to_string(hash);
        writeFile(folder / ("pack/" + name + ".png"), png(4, uint8_t(hash)));
        entries.push_back({hashToString(hash), name, hash % 3 == 0 ? "preload" : hash % 3 == 1 ? "stream" : "stall"});
    }
    writeFile(folder / "pack/tolvo.json", databaseText(entries));
    writeFile(folder / "pack/tolvo-low-mip-cache.bin", lowMipFile("t1.png"));
    writeFile(folder / "pack.tvz", test_zip::archive({{"tolvo.json", databaseText(entries), 8},
                                                      {"t1.png", text(png(4, 1)), 0},
                                                      {"t4.png", text(png(4, 4)), 93}}));

    test_support::RecordingDevice device;
    RenderWorker direct(&device, "Texture Direct", drenn::RenderCommandListType::DIRECT);
    RenderWorker copy(&device, "Texture Copy", drenn::RenderCommandListType::COPY);
    ShaderLibrary library(false, false);
    // Declared after the device, workers and library it points to, so it is destroyed before them.
    TextureCache cache(&direct, &copy, 3, &library);
    cache.setReplacementPoolLimit(4096);

    std::atomic<bool> done{false};
    std::atomic<uint64_t> frame{0};
    // Plays the part of the game's frame loop: look up or queue textures, wait, then evict.
    // retainEvicted at the start and releaseEvicted at the end bracket the frame and are called in
    // pairs.
    std::thread game([&] {
        std::mt19937 random(5);
        std::vector<uint64_t> evicted;
        while (!done) {
            const uint64_t f = ++frame;
            cache.retainEvicted();
            for (int i = 0; i < 8; i++) {
                const uint64_t hash = random() % 32 + 1;
                uint32_t index = 0;
                bool queued;
                {
                    std::lock_guard lock(cache.textureMapMutex);
                    // The map is read directly here, so this needs the lock; the cache's own
                    // methods are called without it.
                    queued = cache.textureMap.hashToIndex.count(hash) != 0;
                }
                if (!cache.findTexture(hash, f, index) && !queued) queueTexture(cache, hash, f);
                cache.hasReplacement(hash);
            }
            cache.waitForUploads();
            cache.evictTextures(f, evicted);
            cache.releaseEvicted();
        }
    });
    // Cycles through loading both packs, clearing, loading the folder and editing. The edits come
    // right after the folder load because they need a single folder pack. The checks are of the
    // kind that goes on after a failure: leaving early would destroy the thread object while it
    // can still be joined and end the process.
    for (int round = 0; round < 30; round++) {
        switch (round % 4) {
        case 0: EXPECT_TRUE(cache.loadTexturePacks({{folder / "pack", ""}, {folder / "pack.tvz", ""}})); break;
        case 1: cache.clearReplacements(); break;
        case 2: EXPECT_TRUE(cache.loadReplacementFolder({folder / "pack", ""})); break;
        default:
            cache.setDefaultOperation(ReplacementOperation::Stream);
            cache.replaceTexture(2, "t2.png", ReplacementShift::Half);
            break;
        }
        uint64_t used = 0, cached = 0, limit = 0;
        cache.replacementPoolStats(used, cached, limit);
        EXPECT_GE(cached, used);
        cache.averageStreamTime();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The thread finishes its current frame before it stops; the join has to come before the end
    // of the scope, since the thread uses the cache.
    done = true;
    game.join();
}

} // namespace
