/*
 * Checks the two pack file systems, one over a zip archive and one over a folder, through the
 * interface they share: create opens the pack or returns null, iterators list its files, and
 * getSize and load fetch one of them. Most tests write a pack into a temporary folder, open it and
 * compare the listing and the bytes with what was written. Others damage the archive before,
 * during or after opening, and there a clean failure is as good as the right data. The folder
 * tests add links and paths that lead out of the pack.
 */
#include "tolvo/file_system.h"

#include "test_support/file_text.h"
#include "test_support/temp_dir.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <set>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace Tolvo;
using test_support::TempDir;
using test_support::write_file_text;
namespace fs = std::filesystem;

// Collects the listing as a set, so the order doesn't matter and a file listed twice counts once.
// Backslashes become slashes to let one expected set serve archives written with either.
std::set<std::string> listed(const FileSystem &fileSystem) {
    std::set<std::string> names;
    auto end = fileSystem.end();
    for (auto it = fileSystem.begin(); !it->equals(*end); it->increment()) {
        std::string name = it->current();
        std::replace(name.begin(), name.end(), '\\', '/');
        names.insert(name);
    }
    return names;
}

// The whole file, or "<failed>".
std::string loaded(const FileSystem &fileSystem, const std::string &path) {
    // A missing file has size 0, so it is the result of load, not the size, that tells it from an
    // empty file: the first gives "<failed>", the second an empty string.
    std::string bytes(fileSystem.getSize(path), '\0');
    if (!fileSystem.load(path, reinterpret_cast<uint8_t *>(bytes.data()), bytes.size())) {
        return "<failed>";
    }
    return bytes;
}

// Scrambled sizes may claim up to the entry cap; reading those adds nothing but time.
void loadedIfSmall(const FileSystem &fileSystem, const std::string &path) {
    // The limit is 1 MiB, far above the few hundred bytes of the entries used with it.
    if (fileSystem.getSize(path) <= (1u << 20)) {
        loaded(fileSystem, path);
    }
}

// Each call overwrites the same pack.tvz in the folder, so a file system opened from it earlier
// must not be expected to read its old contents afterwards. The result is null when the archive
// can't be opened.
std::unique_ptr<FileSystemZip> openZip(const TempDir &dir, const std::string &bytes, const std::string &base) {
    fs::path path = dir / "pack.tvz";
    write_file_text(path, bytes);
    return FileSystemZip::create(path, base);
}

TEST(PackZipFileSystem, ListsAndLoadsTheBaseFolderEntries) {
    std::string big(5000, '\0');
    for (size_t i = 0; i < big.size(); i++) {
        // The pattern repeats every 13 bytes, so it compresses well, while a piece put at the
        // wrong offset would still show.
        big[i] = static_cast<char>((i * 7) % 13);
    }
    // Method 8 is deflate, 93 is zstd, and entries naming no method are stored. The list mixes in
    // a backslash name, a folder whose name merely starts with "textures", two ways of marking a
    // folder, a method the reader doesn't take and a name used twice.
    const std::vector<test_zip::Entry> entries = {
        {.name = "textures\\a.dds", .data = big, .method = 8},
        {.name = "texturesX/a.dds", .data = "no"},
        {.name = "b.dds", .data = "root"},
        {.name = "textures/", .data = ""},
        {.name = "textures/dir-attr", .data = "", .externalAttributes = 0x10},
        {.name = "textures/odd.bin", .data = "shrunk", .method = 12},
        {.name = "textures/sub/z.png", .data = big + "zstd", .method = 93},
        {.name = "textures/d.dds", .data = "earlier"},
        {.name = "textures/d.dds", .data = "later", .method = 8},
    };
    for (bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "zip64" : "zip");
        TempDir dir;
        // The base folder becomes the root: its name is cut from the listed files, and
        // "texturesX/a.dds" stays out because the match is on whole folder names.
        auto zip = openZip(dir, test_zip::archive(entries, zip64), "textures");
        ASSERT_NE(zip, nullptr);
        EXPECT_EQ(listed(*zip), (std::set<std::string>{"a.dds", "sub/z.png", "d.dds"}));
        EXPECT_EQ(loaded(*zip, "a.dds"), big);
        EXPECT_EQ(loaded(*zip, "sub/z.png"), big + "zstd");
        // Of two entries with the same name the later one wins, here also with a different method.
        EXPECT_EQ(loaded(*zip, "d.dds"), "later");
        EXPECT_FALSE(zip->exists("odd.bin"));
        EXPECT_EQ(zip->getSize("missing"), 0u);
        // The archive returns the path unchanged, dots included, whereas the folder file system
        // tested below resolves it.
        EXPECT_EQ(zip->makeCanonical("a/../b.dds"), "a/../b.dds");

        // Too small a buffer fails; a larger one is filled at its start.
        std::string buffer(big.size() + 3, 'x');
        // One byte short of the 5000 needed.
        EXPECT_FALSE(zip->load("a.dds", reinterpret_cast<uint8_t *>(buffer.data()), big.size() - 1));
        EXPECT_TRUE(zip->load("a.dds", reinterpret_cast<uint8_t *>(buffer.data()), buffer.size()));
        EXPECT_EQ(buffer, big + "xxx");

        // An empty base lists the entire archive with full names; folder entries and the
        // unsupported method are still left out.
        auto root = openZip(dir, test_zip::archive(entries, zip64), "");
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(listed(*root), (std::set<std::string>{"textures/a.dds", "texturesX/a.dds", "b.dds",
                                                         "textures/sub/z.png", "textures/d.dds"}));
    }
}

TEST(PackZipFileSystem, DamagedEntriesFailToLoad) {
    const std::string data(3000, 'q');
    struct Case {
        const char *name;
        test_zip::Entry entry;
        // False where the entry is already dropped on opening; the other damage comes to light
        // when the entry is loaded.
        bool listedAtAll;
    };
    // The data is 3000 bytes long, so recorded sizes of 3100, 2999 and 3001 are wrong by a little
    // in both directions, and the reader must compare the unpacked length with the recorded one
    // exactly.
    const Case cases[] = {
        {"CRC-32 mismatch", {.name = "f", .data = data, .method = 8, .crc = 1234}, true},
        {"stored CRC-32 mismatch", {.name = "f", .data = data, .crc = 99}, true},
        {"deflate stream cut short", {.name = "f", .data = data, .method = 8, .truncateCompressed = 4}, true},
        {"deflate yields fewer bytes than recorded",
         {.name = "f", .data = data, .method = 8, .uncompressedSize = 3100}, true},
        {"zstd frame of a wrong size", {.name = "f", .data = data, .method = 93, .uncompressedSize = 2999}, true},
        {"zstd frame larger than recorded", {.name = "f", .data = data, .method = 93, .uncompressedSize = 3001}, true},
        {"local extra length past the end", {.name = "f", .data = data, .localExtraLength = 0xFFFF}, true},
        {"compressed size past the end", {.name = "f", .data = data, .method = 8, .compressedSize = 0x7FFFFFF}, true},
        {"recorded size above the cap", {.name = "f", .data = data, .uncompressedSize = 0xFFFFFFF0u}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A sound entry follows the damaged one, to show that one bad entry doesn't cost the rest
        // of the archive.
        auto zip = openZip(dir, test_zip::archive({c.entry, {.name = "ok", .data = "fine", .method = 8}}), "");
        ASSERT_NE(zip, nullptr);
        EXPECT_EQ(zip->exists("f"), c.listedAtAll);
        EXPECT_EQ(loaded(*zip, "f"), "<failed>");
        EXPECT_EQ(loaded(*zip, "ok"), "fine");
    }
}

TEST(PackZipFileSystem, EmptyEntriesLoadIntoNoBuffer) {
    TempDir dir;
    auto zip = openZip(dir, test_zip::archive({{.name = "stored", .data = ""}, {.name = "deflate", .data = "", .method = 8},
                                               {.name = "zstd", .data = "", .method = 93}}),
                       "");
    ASSERT_NE(zip, nullptr);
    for (const char *name : {"stored", "deflate", "zstd"}) {
        EXPECT_TRUE(zip->exists(name)) << name;
        // An empty vector's data pointer may be null, so a null buffer of size 0 has to count as a
        // successful read.
        EXPECT_TRUE(zip->load(name, nullptr, 0)) << name;
    }
}

// Opens every shorter prefix of a valid archive, then 2000 copies with up to four bytes
// overwritten, and reads whatever they list. The results are not checked, as damage may go
// unnoticed or hit unused bytes; the test fails by crashing.
TEST(PackZipFileSystem, CutOrScrambledArchivesNeverReadOutside) {
    const std::string bytes = test_zip::archive({{.name = "a/one.dds", .data = std::string(700, 'a'), .method = 8},
                                                 {.name = "two.png", .data = "stored bytes"},
                                                 {.name = "three", .data = std::string(300, 'z'), .method = 93}},
                                                true);
    // Thousands of rewrites: in memory where the system offers it.
    fs::path scratch = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    // The process id keeps test processes that run at the same time from writing to each other's
    // file.
    scratch /= "pack-scramble-" + std::to_string(::getpid()) + ".tvz";
    // Hides the helper of the same name within this test and writes to the scratch file instead;
    // the folder argument is unused.
    auto openZip = [&](const TempDir &, const std::string &archiveBytes, const std::string &base) {
        write_file_text(scratch, archiveBytes);
        return FileSystemZip::create(scratch, base);
    };
    TempDir dir;
    // Keeps messages about rejected archives out of the test output until the loops are done.
    testing::internal::CaptureStderr();
    for (size_t length = 0; length < bytes.size(); length++) {
        auto zip = openZip(dir, bytes.substr(0, length), "");
        if (zip != nullptr) {
            for (const std::string &name : listed(*zip)) {
                loadedIfSmall(*zip, name);
            }
        }
    }
    uint32_t seed = 1;
    for (int round = 0; round < 2000; round++) {
        std::string scrambled = bytes;
        for (int k = 0; k < 4; k++) {
            // A fixed starting seed makes each run damage the same bytes, and unsigned overflow
            // simply wraps. The first step gives 1103527590, so the value written is 65 and the
            // position is 4310654 modulo the archive size. The low bits are left out because they
            // repeat quickly in such a generator.
            seed = seed * 1103515245u + 12345u;
            scrambled[(seed >> 8) % scrambled.size()] = static_cast<char>(seed >> 24);
        }
        auto zip = openZip(dir, scrambled, "");
        if (zip != nullptr) {
            for (const std::string &name : listed(*zip)) {
                loadedIfSmall(*zip, name);
            }
        }
    }
    testing::internal::GetCapturedStderr();
    // The undamaged bytes must still open by the same route, or the loops above would have proved
    // nothing.
    auto whole = openZip(dir, bytes, "");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(loaded(*whole, "three"), std::string(300, 'z'));
    // The scratch file lies outside the temporary folder, so it is removed by hand.
    fs::remove(scratch);
}

TEST(PackZipFileSystem, UnopenableArchivesPrintTheFailedStep) {
    TempDir dir;
    write_file_text(dir / "empty.tvz", "");
    testing::internal::CaptureStderr();
    // An empty file gives null without a message, unlike a missing one.
    EXPECT_EQ(FileSystemZip::create(dir / "empty.tvz", ""), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    EXPECT_EQ(FileSystemZip::create(dir / "missing.tvz", ""), nullptr);
    // The message uses the Windows call name and error number, 2 meaning file not found, although
    // the path was opened through this platform's own calls.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CreateFileW for " + (dir / "missing.tvz").string() + " failed with error 2.\n");

    write_file_text(dir / "text.tvz", "this is not an archive at all");
    EXPECT_EQ(FileSystemZip::create(dir / "text.tvz", ""), nullptr);
}

// The archive stays open while the game runs: copying another file over it, which cuts the
// file and writes it anew, makes later reads fail, never fault.
TEST(PackZipFileSystem, AnArchiveCutOrRewrittenWhileOpenFailsItsReads) {
    const std::string data(20000, 's');
    const std::string bytes = test_zip::archive({{.name = "stored.dds", .data = data},
                                                 {.name = "packed.dds", .data = data, .method = 8},
                                                 {.name = "zstd.dds", .data = data, .method = 93}});
    TempDir dir;
    auto zip = openZip(dir, bytes, "");
    ASSERT_NE(zip, nullptr);
    const fs::path path = dir / "pack.tvz";
    for (const char *name : {"stored.dds", "packed.dds", "zstd.dds"}) {
        SCOPED_TRACE(name);
        // The entries were read on opening, so the name is still known and the read itself has to
        // notice that the bytes are gone.
        fs::resize_file(path, 0);
        EXPECT_EQ(loaded(*zip, name), "<failed>");
        // Growing a file from nothing fills it with zeros, so this is half the length without any
        // of the old contents.
        fs::resize_file(path, bytes.size() / 2);
        EXPECT_EQ(loaded(*zip, name), "<failed>");
        // The length is right again here, so a check of the file size alone would not catch it.
        write_file_text(path, std::string(bytes.size(), 'x'));
        EXPECT_EQ(loaded(*zip, name), "<failed>");
        write_file_text(path, bytes);
        // The same open file system works once the bytes are back: failed reads leave no lasting
        // mark, and the data comes from the file each time.
        EXPECT_EQ(loaded(*zip, name), data);
    }
}

// Opening an archive while another program writes it anew: every open either fails or gives a
// file system whose reads succeed or fail, never a fault.
TEST(PackZipFileSystem, AnArchiveRewrittenWhileItIsOpenedNeverFaults) {
    const std::string data(50000, 'r');
    std::vector<test_zip::Entry> entries;
    // Thousands of small entries make the directory long, so that opening takes a while and is
    // likely to overlap a rewrite.
    for (int i = 0; i < 2000; i++) {
        entries.push_back({.name = "textures/entry" + std::to_string(i) + ".dds", .data = "x"});
    }
    entries.push_back({.name = "big.dds", .data = data});
    const std::string bytes = test_zip::archive(entries);
    TempDir dir;
    const fs::path path = dir / "pack.tvz";
    write_file_text(path, bytes);
    // Atomic because the main thread sets it while the writer reads it.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop) {
            write_file_text(path, bytes);
        }
    });
    testing::internal::CaptureStderr();
    for (int i = 0; i < 500; i++) {
        if (auto zip = FileSystemZip::create(path, "")) {
            const std::string big = loaded(*zip, "big.dds");
            // A read may fail but must not return a mixture of old and half-written bytes. An
            // EXPECT is used since leaving the test here would destroy the writer thread unjoined.
            EXPECT_TRUE(big == data || big == "<failed>");
        }
    }
    stop = true;
    // The writer finishes its current write before it looks at the flag, so after the join the
    // file is complete and the last open must succeed.
    writer.join();
    testing::internal::GetCapturedStderr();
    auto zip = FileSystemZip::create(path, "");
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(loaded(*zip, "big.dds"), data);
}

TEST(PackZipFileSystem, ReadsArchivesOfTheZipTool) {
    if (std::system("command -v zip > /dev/null") != 0) {
        GTEST_SKIP() << "zip is not installed";
    }
    TempDir dir;
    fs::create_directories(dir / "src/pack/sub");
    std::string text;
    for (int i = 0; i < 400; i++) {
        text += "line " + std::to_string(i) + "\n";
    }
    write_file_text(dir / "src/pack/sub/t.dds", text);
    write_file_text(dir / "src/pack/tolvo.json", "{}");
    // Changing into src makes the stored names start with "pack/". The -0 run stores the files
    // without compression, and -r also adds entries for the folders, which the listing below must
    // leave out.
    std::string command = "cd '" + (dir / "src").string() + "' && zip -q -r ../deflate.tvz pack && zip -q -0 -r ../stored.tvz pack";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char *name : {"deflate.tvz", "stored.tvz"}) {
        SCOPED_TRACE(name);
        auto zip = FileSystemZip::create(dir / name, "pack");
        ASSERT_NE(zip, nullptr);
        EXPECT_EQ(listed(*zip), (std::set<std::string>{"sub/t.dds", "tolvo.json"}));
        EXPECT_EQ(loaded(*zip, "sub/t.dds"), text);
    }
}

TEST(PackFolderFileSystem, ListsLoadsAndResolvesInsideTheFolder) {
    TempDir dir;
    fs::path root = dir / "pack";
    fs::create_directories(root / "a/deep");
    fs::create_directories(root / "empty");
    write_file_text(root / "b.dds", "bee");
    write_file_text(root / "a/deep/c.png", "sea");
    write_file_text(dir / "outside.dds", "secret");
    // One link leads to a file outside, one to a file inside and one to the folder that holds the
    // pack itself; following the last would walk in circles.
    fs::create_symlink(dir / "outside.dds", root / "link-out.dds");
    fs::create_symlink(root / "b.dds", root / "link-in.dds");
    fs::create_directory_symlink(dir.path(), root / "dir-out");

    auto folder = FileSystemDirectory::create(root);
    ASSERT_NE(folder, nullptr);
    // Links leading out are not listed; a link to a file of the pack lists as its target.
    EXPECT_EQ(listed(*folder), (std::set<std::string>{"b.dds", "a/deep/c.png"}));
    EXPECT_EQ(loaded(*folder, "a/deep/c.png"), "sea");
    EXPECT_EQ(loaded(*folder, "link-in.dds"), "bee");
    EXPECT_EQ(folder->makeCanonical("a/../b.dds"), "b.dds");
    // Folders exist for this call although the listing names files only.
    EXPECT_TRUE(folder->exists("a"));
    EXPECT_FALSE(folder->exists(""));
    EXPECT_EQ(folder->getSize("nothing.png"), 0u);

    // Five ways out: a parent step, a linked file, a linked folder, parent steps behind a real
    // folder, and an absolute path. Each gives an empty canonical path, and size, existence and
    // load must agree with that.
    for (const std::string &escape : std::vector<std::string>{"../outside.dds", "link-out.dds", "dir-out/outside.dds", "a/../../outside.dds",
                               (dir / "outside.dds").string()}) {
        SCOPED_TRACE(escape);
        EXPECT_EQ(folder->makeCanonical(escape), "");
        EXPECT_FALSE(folder->exists(escape));
        EXPECT_EQ(folder->getSize(escape), 0u);
        EXPECT_EQ(loaded(*folder, escape), "<failed>");
    }

    // A file larger than any pack file may be is reported as missing, so nothing is allocated
    // for it; the largest allowed size is reported.
    fs::resize_file(root / "b.dds", FileSystem::FileSizeLimit + 1);
    EXPECT_EQ(folder->getSize("b.dds"), 0u);
    // The limit itself is still allowed; one byte more is not.
    fs::resize_file(root / "b.dds", FileSystem::FileSizeLimit);
    EXPECT_EQ(folder->getSize("b.dds"), FileSystem::FileSizeLimit);
    // Back to the three bytes "bee", so the read of ten bytes below asks for more than there is.
    fs::resize_file(root / "b.dds", 3);

    // A file shorter than asked for is a failed read.
    std::string buffer(10, 'x');
    EXPECT_FALSE(folder->load("b.dds", reinterpret_cast<uint8_t *>(buffer.data()), buffer.size()));

    // A folder without files opens and has an empty listing, while a folder that doesn't exist
    // gives null.
    auto onlyFolders = FileSystemDirectory::create(root / "empty");
    ASSERT_NE(onlyFolders, nullptr);
    EXPECT_TRUE(onlyFolders->begin()->equals(*onlyFolders->end()));
    EXPECT_EQ(FileSystemDirectory::create(root / "none"), nullptr);
}

} // namespace
