/*
 * Checks how JSON files are read when they are damaged, missing, rejected by the caller's check or
 * replaced by something that is no regular file, and how numbers in them are brought into integer
 * range. Tables of cases are written into temporary folders and read back through the stream,
 * memory and backup readers. Bad file content must come out as a false result and not as an
 * exception, while converting a value that is not a number does throw.
 */
#include "vesk/json_file.h"

#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;
using test_support::write_file_text;

TEST(JsonFile, ReadsOneValueAndRejectsWhatIsNotJson) {
    test_support::TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        bool parses;
    };
    // The outer object is one level and the arrays supply the others: a depth of 3 gives {"a": 1,
    // "b": [[]]}. The member a lets the cases that parse be checked for content.
    auto nested = [](size_t depth) {
        return "{\"a\": 1, \"b\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    const Case cases[] = {
        {"nested as deep as allowed", nested(vesk::max_json_depth), true},
        {"nested one deeper", nested(vesk::max_json_depth + 1), false},
        {"text after the value is not read", "{\"a\": 1} trailing {", true},
        {"cut short", "{\"a\": ", false},
        {"empty", "", false},
        {"comment", "// note\n{}", false},
        {"number too large for a double", R"({"version":3,"x":1e999})", false},
        {"number too small for a double", "[-1e999]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file_text(dir / "f.json", c.text);
        std::ifstream stream(dir / "f.json");
        json value;
        bool result = false;
        EXPECT_NO_THROW(result = vesk::read_json_file(stream, value));
        EXPECT_EQ(result, c.parses);
        // The reader closes the stream whether or not the text parsed.
        EXPECT_FALSE(stream.is_open());
        if (c.parses) {
            EXPECT_EQ(value["a"], 1);
        }
    }
    // A stream that never opened is a plain false too, as for a damaged file.
    std::ifstream missing(dir / "missing.json");
    json value;
    EXPECT_FALSE(vesk::read_json_file(missing, value));

    // From memory the same refusals, and nothing may follow the value.
    auto parse = [](const std::string& text) {
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        json parsed;
        return vesk::parse_json(bytes, parsed);
    };
    // White space after the value is allowed here. The trailing text two lines down is refused,
    // although the stream reader accepts that same text.
    EXPECT_TRUE(parse(nested(vesk::max_json_depth) + "\n"));
    EXPECT_FALSE(parse(nested(vesk::max_json_depth + 1)));
    EXPECT_FALSE(parse("{\"a\": 1} trailing {"));
    EXPECT_FALSE(parse("[-1e999]"));
}

TEST(JsonFile, TheBackupIsReadWhenTheFileIsDamagedOrRejected) {
    // A check returns true to accept a document. This one turns down arrays that are valid JSON,
    // so the backup has to be used for a reason other than a parse error.
    const auto reject_arrays = [](const json& document) { return !document.is_array(); };
    // A check that reads a member of the wrong type throws the library's exception.
    const auto read_number = [](const json& document) { return document.at("n").get<int>() >= 0; };
    // A marker told apart by its address, not its text, which is why the loop compares pointers.
    static const char folder[] = "(a folder in the file's place)";
    struct Case {
        const char* name;
        const char* main;   // nullptr: no file
        const char* backup; // nullptr: no backup
        vesk::JsonDocumentCheck check;
        bool read;
        json expected;
    };
    const Case cases[] = {
        {"good file", R"({"n":1})", R"({"n":2})", {}, true, {{"n", 1}}},
        {"no file", nullptr, R"({"n":2})", {}, true, {{"n", 2}}},
        {"overflow, good backup", R"({"n":1e999})", R"({"n":2})", {}, true, {{"n", 2}}},
        {"overflow, no backup", R"({"n":1e999})", nullptr, {}, false, {}},
        {"rejected by the check", "[1]", R"({"n":2})", reject_arrays, true, {{"n", 2}}},
        {"check throws, good backup", R"({"n":"one"})", R"({"n":2})", read_number, true, {{"n", 2}}},
        {"check throws for both", R"({"n":"one"})", R"({"m":2})", read_number, false, {}},
        {"a folder, good backup", folder, R"({"n":2})", {}, true, {{"n", 2}}},
        {"a folder, no backup", folder, nullptr, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the file or backup of one from being found by the next.
        test_support::TempDir dir;
        if (c.main == folder) {
            std::filesystem::create_directory(dir / "f.json");
        } else if (c.main != nullptr) {
            write_file_text(dir / "f.json", c.main);
        }
        if (c.backup != nullptr) {
            write_file_text(dir / "f.json.bak", c.backup);
        }
        json value;
        bool result = false;
        // An exception thrown by the check must stay inside the reader and count as a rejection,
        // first of the file and then of the backup.
        EXPECT_NO_THROW(result = vesk::read_json_file_with_backup(dir / "f.json", value, c.check));
        EXPECT_EQ(result, c.read);
        if (c.read) {
            EXPECT_EQ(value, c.expected);
        }
    }
}

TEST(JsonFile, APipeInTheFilesPlaceReadsTheBackupWithoutWaiting) {
    test_support::TempDir dir;
    const std::filesystem::path path = dir / "f.json";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    write_file_text(dir / "f.json.bak", R"({"n":2})");
    json value;
    // Opening a pipe for reading normally blocks until a writer opens it. The read therefore runs
    // on a second thread, where the test can notice that it hangs.
    std::future<bool> reading = std::async(std::launch::async, [&] { return vesk::read_json_file_with_backup(path, value); });
    // The time limit matters only on failure; a reader that does not block ends the wait at once.
    if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the reader waits for something to write into the pipe";
        // A writer that closes at once lets it go on.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // The non-blocking open fails when no reader has the pipe open, and then there is nothing
        // to close.
        if (fd >= 0) ::close(fd);
    }
    // The result is fetched before value is looked at, because the other thread writes value until
    // then.
    EXPECT_TRUE(reading.get());
    EXPECT_EQ(value, json({{"n", 2}}));
}

TEST(JsonFile, IntegersOfHandEditedFilesStayInRange) {
    constexpr int32_t i32_min = std::numeric_limits<int32_t>::min();
    constexpr int32_t i32_max = std::numeric_limits<int32_t>::max();
    constexpr uint32_t u32_max = std::numeric_limits<uint32_t>::max();
    struct Case {
        const char* text;
        int32_t as_int32;
        uint32_t as_uint32;
    };
    // Fractions are cut toward zero and values out of range stop at the nearest limit. So -7
    // becomes 0 as unsigned instead of wrapping to 4294967289, and 2147483648.0 is one too many
    // for int32_t but fits uint32_t.
    const Case cases[] = {
        {"7", 7, 7},
        {"-7", -7, 0},
        {"2.9", 2, 2},
        {"-2.9", -2, 0},
        {"true", 1, 1},
        {"false", 0, 0},
        {"1e300", i32_max, u32_max},
        {"-1e300", i32_min, 0},
        {"4294967296", i32_max, u32_max},
        {"18446744073709551615", i32_max, u32_max},
        {"-9223372036854775808", i32_min, 0},
        {"2147483648.0", i32_max, 2147483648u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const json value = json::parse(c.text);
        EXPECT_EQ(vesk::json_integer<int32_t>(value), c.as_int32);
        EXPECT_EQ(vesk::json_integer<uint32_t>(value), c.as_uint32);
    }
    // Not a number at all: the library's type error, as get<T>() gives.
    EXPECT_THROW(vesk::json_integer<int32_t>(json("1")), json::type_error);
    // A null document is refused like the string above, not read as 0.
    EXPECT_THROW(vesk::json_integer<uint32_t>(json()), json::type_error);
    // NaN cannot come from a file, but a document built in code can hold it.
    EXPECT_EQ(vesk::json_integer<int32_t>(json(std::nan(""))), 0);
}

} // namespace
