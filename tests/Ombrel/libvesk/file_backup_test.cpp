/*
 * Exercises the backup-keeping write protocol and the fallback readers on real files in a
 * temporary folder. A write fills a temporary file first; finalizing then copies the current file
 * to its backup and puts the temporary one in its place, so a step that fails leaves the old
 * content where it was. The tests break one step at a time, with folders, links, permission bits
 * or pipes in the way, and then look at what the file, its backup and its temporary file hold. Two
 * small helpers run the protocol as callers do, while others read or plant content without it.
 */
#include "vesk/file_backup.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A missing file gives an empty string, so comparing the result with non-empty text also proves
// that the file exists.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes in place, past the protocol, so no backup is made. The unnamed stream closes at the end
// of the statement, which puts the content on disk before the next line runs.
void put(const fs::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
}

// The write protocol as every user runs it.
bool write_with_backup(const fs::path& p, const std::string& content) {
    std::ofstream out = vesk::open_output_file_with_backup(p, std::ios::binary);
    if (!out.good()) return false;
    out << content;
    // Closing flushes the last buffered bytes, and an error there shows only in fail() afterwards.
    // Finalizing without this check could replace a good file with a cut-off one.
    out.close();
    if (out.fail()) return false;
    return vesk::finalize_output_file_with_backup(p);
}

// The JSON read protocol: the file, else its backup, else nothing.
std::optional<nlohmann::json> read_json_with_backup(const fs::path& p) {
    auto parse = [](std::istream& in) -> std::optional<nlohmann::json> {
        if (!in.good()) return std::nullopt;
        // With exceptions turned off, bad JSON comes back as a discarded value, which is turned
        // into "nothing" so that the caller moves on to the backup.
        nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
        if (j.is_discarded()) return std::nullopt;
        return j;
    };
    std::ifstream in(p);
    if (auto j = parse(in)) return j;
    std::ifstream backup = vesk::open_backup_input_file(p);
    return parse(backup);
}

class FileBackup : public testing::Test {
protected:
    test_support::TempDir dir;
    // Built from dir, so it has to stay declared after it: members are initialized in declaration
    // order.
    fs::path file = dir / "mods.json";
};

TEST_F(FileBackup, SuffixesAreAppendedToTheWholeName) {
    EXPECT_EQ(vesk::backup_path(file).filename(), "mods.json.bak");
    EXPECT_EQ(vesk::temporary_path(file).filename(), "mods.json.temp");
}

TEST_F(FileBackup, FirstWriteCreatesFileWithoutBackupAndRemovesTemporary) {
    ASSERT_TRUE(write_with_backup(file, "first"));
    EXPECT_EQ(read_all(file), "first");
    EXPECT_FALSE(fs::exists(vesk::backup_path(file)));
    EXPECT_FALSE(fs::exists(vesk::temporary_path(file)));
}

TEST_F(FileBackup, EachWriteKeepsThePreviousContentAsBackup) {
    ASSERT_TRUE(write_with_backup(file, "first"));
    ASSERT_TRUE(write_with_backup(file, "second"));
    EXPECT_EQ(read_all(file), "second");
    EXPECT_EQ(read_all(vesk::backup_path(file)), "first");
    ASSERT_TRUE(write_with_backup(file, "third"));
    // Only one generation is kept: after the third write "first" is gone.
    EXPECT_EQ(read_all(vesk::backup_path(file)), "second");
}

TEST_F(FileBackup, StaleTemporaryIsTruncatedNotRead) {
    // Longer than "new" on purpose: without truncation the tail of this text would follow the new
    // content.
    put(vesk::temporary_path(file), "a long stale temporary file from a crashed write");
    ASSERT_TRUE(write_with_backup(file, "new"));
    EXPECT_EQ(read_all(file), "new");
}

TEST_F(FileBackup, UnopenableTemporaryFailsBeforeTouchingAnything) {
    put(file, "kept");
    // A folder cannot be opened for writing even by root, whom permission bits would not stop.
    fs::create_directory(vesk::temporary_path(file));
    EXPECT_FALSE(write_with_backup(file, "lost"));
    EXPECT_EQ(read_all(file), "kept");
    EXPECT_FALSE(fs::exists(vesk::backup_path(file)));
}

TEST_F(FileBackup, FailedBackupCopyLeavesFileAndNewContentInTemporary) {
    // A single write makes no backup, which leaves the backup path free for the folder.
    ASSERT_TRUE(write_with_backup(file, "old"));
    fs::create_directory(vesk::backup_path(file));  // the copy to the backup cannot succeed
    EXPECT_FALSE(write_with_backup(file, "new"));
    EXPECT_EQ(read_all(file), "old");
    EXPECT_EQ(read_all(vesk::temporary_path(file)), "new");
}

TEST_F(FileBackup, FailedReplaceKeepsTemporary) {
    fs::create_directory(file);  // a folder where the file should be
    EXPECT_FALSE(write_with_backup(file, "new"));
    // The temporary file is now the only place that holds the new content.
    EXPECT_EQ(read_all(vesk::temporary_path(file)), "new");
}

TEST_F(FileBackup, WritesThroughALinkReachItsTargetAndKeepTheLink) {
    fs::create_directory(dir / "synced");
    put(dir / "synced" / "mods.json", "old");
    // The target is relative to the link's own folder, not to the working directory of the
    // process.
    fs::create_symlink(fs::path("synced") / "mods.json", file); // relative, as users make them
    fs::create_symlink("mods.json", dir / "link to link");

    ASSERT_TRUE(write_with_backup(file, "new"));
    ASSERT_TRUE(write_with_backup(dir / "link to link", "newer"));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), fs::path("synced") / "mods.json");
    EXPECT_TRUE(fs::is_symlink(dir / "link to link"));
    EXPECT_EQ(read_all(dir / "synced" / "mods.json"), "newer");
    // The backup stays where readers look for it.
    EXPECT_EQ(read_all(vesk::backup_path(file)), "old");
    // Backups are named after the path that was written, not after the link's target. The second
    // write went through the other link, so its backup holds "new", while the first one still
    // holds "old".
    EXPECT_EQ(read_all(vesk::backup_path(dir / "link to link")), "new");
    // Both folders are searched, since a temporary file could be left beside the link or beside
    // the target.
    for (const fs::path& folder : {dir.path(), dir / "synced"}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_NE(entry.path().extension(), ".temp") << entry.path();
        }
    }
}

TEST_F(FileBackup, WritesKeepThePermissionBitsOfTheFile) {
    // In octal 0600, 0640 and 0744. Each lets the owner write, so the next round can put "old"
    // into the same file again.
    const fs::perms cases[] = {fs::perms::owner_read | fs::perms::owner_write,
                               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                               fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read};
    fs::create_symlink("mods.json", dir / "link");
    for (const fs::perms mode : cases) {
        for (const fs::path& written : {file, dir / "link"}) {
            SCOPED_TRACE(testing::Message() << std::oct << unsigned(mode) << " through " << written.filename());
            put(file, "old");
            fs::permissions(file, mode);
            // The steps are spelled out instead of calling write_with_backup, to look at the
            // temporary file between opening and finalizing.
            std::ofstream out = vesk::open_output_file_with_backup(written);
            ASSERT_TRUE(out.good());
            // Already while the new content is written.
            EXPECT_EQ(fs::status(vesk::temporary_path(written)).permissions(), mode);
            out << "new";
            out.close();
            ASSERT_TRUE(vesk::finalize_output_file_with_backup(written));
            EXPECT_EQ(read_all(file), "new");
            EXPECT_EQ(fs::status(file).permissions(), mode);
        }
    }
}

// A player's own files: a root process acts as "nobody" for as long as this lives.
class ActingAsNobody {
public:
    ActingAsNobody() {
        // Only the effective user changes; the real one stays root, which is what allows the
        // destructor to switch back. If the call fails, active() stays false and the test is
        // skipped.
        if (::geteuid() == 0) switched_ = ::seteuid(65534) == 0;
    }
    ~ActingAsNobody() {
        if (switched_) (void)::seteuid(0);
    }
    // Asks the system instead of switched_, because an ordinary user needs no switch and still
    // counts.
    bool active() const { return ::geteuid() != 0; }

private:
    bool switched_ = false;
};

// The player's permissions on the file carry over to the temporary file and the backup; they
// never keep a later write from going through.
TEST_F(FileBackup, ThePermissionsOfTheFileNeverBlockALaterWrite) {
    // Must come before the switch: afterwards the process might not own the folder and could
    // neither change its mode nor create files in it.
    fs::permissions(dir.path(), fs::perms::all);
    ActingAsNobody nobody;
    if (!nobody.active()) GTEST_SKIP() << "cannot take the right to read away";
    // Unreadable: the write fails, leaving its temporary file with no permissions at all.
    ASSERT_TRUE(write_with_backup(file, "old"));
    fs::permissions(file, fs::perms::none);
    EXPECT_FALSE(write_with_backup(file, "lost"));
    // Only the file gets its permissions back. The leftover temporary file still has none, so the
    // next write cannot simply open it again.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(write_with_backup(file, "new"));
    EXPECT_EQ(read_all(file), "new");
    EXPECT_EQ(read_all(vesk::backup_path(file)), "old");

    // Read-only: each write replaces the file, and its read-only backup too.
    const fs::path kept = dir / "read-only.bin";
    ASSERT_TRUE(write_with_backup(kept, "1"));
    fs::permissions(kept, fs::perms::owner_read);
    // One round is not enough: "2" creates the read-only backup holding "1", and "3" is the first
    // write that has to replace such a backup. After "4" the backup holds "3".
    for (const char* content : {"2", "3", "4"}) {
        EXPECT_TRUE(write_with_backup(kept, content)) << content;
        EXPECT_EQ(read_all(kept), content);
    }
    EXPECT_EQ(read_all(vesk::backup_path(kept)), "3");
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read);
}

TEST_F(FileBackup, JsonReaderFallsBackToBackupWhenFileIsDamagedOrMissing) {
    ASSERT_TRUE(write_with_backup(file, R"({"v": 1})"));
    ASSERT_TRUE(write_with_backup(file, R"({"v": 2})"));
    // Planted without the protocol, so the backup still holds 1. The damaged text says 2, so a
    // result of 1 can only come from the backup.
    put(file, R"({"v": 2, truncated)");
    auto j = read_json_with_backup(file);
    ASSERT_TRUE(j.has_value());
    EXPECT_EQ((*j)["v"], 1);

    fs::remove(file);
    j = read_json_with_backup(file);
    ASSERT_TRUE(j.has_value());
    EXPECT_EQ((*j)["v"], 1);

    fs::remove(vesk::backup_path(file));
    EXPECT_FALSE(read_json_with_backup(file).has_value());
}

TEST_F(FileBackup, BinaryReaderUsesFileThenBackupThenReportsNotGood) {
    fs::path save = dir / "game.bin";
    // The length is given because the content has a zero byte, where a plain C string would end.
    ASSERT_TRUE(write_with_backup(save, std::string("\x01\x00\x02", 3)));
    ASSERT_TRUE(write_with_backup(save, std::string("\x03\x00\x04", 3)));
    {
        std::ifstream in = vesk::open_input_file_with_backup(save, std::ios::binary);
        ASSERT_TRUE(in.good());
        char b[3];
        in.read(b, 3);
        EXPECT_EQ(std::string(b, 3), std::string("\x03\x00\x04", 3));
    }
    fs::remove(save);
    {
        std::ifstream in = vesk::open_input_file_with_backup(save, std::ios::binary);
        ASSERT_TRUE(in.good());
        char b[3];
        in.read(b, 3);
        EXPECT_EQ(std::string(b, 3), std::string("\x01\x00\x02", 3));
    }
    // A folder in the file's place opens on Linux but reads nothing: the backup is read.
    fs::create_directory(save);
    {
        std::ifstream in = vesk::open_input_file_with_backup(save, std::ios::binary);
        char b[3] = {};
        in.read(b, 3);
        // Exactly three bytes were asked for and stored, so the read does not reach the end and
        // the stream stays good.
        EXPECT_TRUE(in.good());
        EXPECT_EQ(std::string(b, 3), std::string("\x01\x00\x02", 3));
    }
    fs::remove(vesk::backup_path(save));
    EXPECT_FALSE(vesk::open_input_file_with_backup(save, std::ios::binary).good());
    fs::remove(save);
    EXPECT_FALSE(vesk::open_input_file_with_backup(save, std::ios::binary).good());
}

TEST_F(FileBackup, APipeInTheFilesPlaceIsNotWaitedOn) {
    const fs::path save = dir / "game.bin";
    const fs::path backup = vesk::backup_path(save);
    put(backup, "bak");
    ASSERT_EQ(::mkfifo(save.c_str(), 0600), 0);
    // A reader that opens a pipe waits for a writer: this one comes and goes with nothing to read.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) {
            for (const fs::path& pipe : {save, backup}) {
                // Without a reader a non-blocking open of a pipe fails at once, so the loop never
                // hangs. While the backup is still a regular file, this open neither creates nor
                // truncates it, and "bak" survives.
                int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    {
        std::ifstream in = vesk::open_input_file_with_backup(save, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bak");
    }
    // With a pipe as the backup too there is nothing to read.
    fs::remove(backup);
    // Not an ASSERT: returning early would destroy a thread that was not joined, which terminates
    // the whole program.
    EXPECT_EQ(::mkfifo(backup.c_str(), 0600), 0);
    EXPECT_FALSE(vesk::open_input_file_with_backup(save, std::ios::binary).good());
    // Has to precede the join, as the writer loops until it sees the flag.
    done = true;
    writer.join();
}

} // namespace
