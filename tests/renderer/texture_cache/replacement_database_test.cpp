/*
 * Checks how a replacement database is read from JSON, looked up, changed and written back. Most
 * tests parse a short text, compare the resulting fields, and some write the database out again to
 * see what survives. Together they fix which odd input is tolerated with a fallback, which is
 * dropped, and which raises an error. The last tests cover adding entries by hash and the hash
 * text that ties entries to their index.
 */
#include "tolvo/replacement_database.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Tolvo;
using nlohmann::json;

// json::parse checks the syntax and get converts the values, so a text of valid JSON with a wrong
// type fails in the second step.
ReplacementDatabase parse(const std::string &text) {
    return json::parse(text).get<ReplacementDatabase>();
}

// Without a configuration object the database takes current defaults, half shift and hash version
// 5. An object that is present but empty reads as an old one instead, as the next test shows.
TEST(ReplacementDatabaseText, EmptyObjectIsANewDatabaseWrittenInFull) {
    ReplacementDatabase database = parse("{}");
    EXPECT_TRUE(database.textures.empty());
    EXPECT_TRUE(database.hashToTextureIndex.empty());
    // The keys come out in alphabetical order, so this exact comparison does not depend on the
    // order in which fields are written.
    EXPECT_EQ(replacementDatabaseToText(database),
              "{\n"
              "    \"configuration\": {\n"
              "        \"autoPath\": \"tolvo\",\n"
              "        \"configurationVersion\": 3,\n"
              "        \"defaultOperation\": \"stream\",\n"
              "        \"defaultShift\": \"half\",\n"
              "        \"hashVersion\": 5\n"
              "    },\n"
              "    \"extraFiles\": [],\n"
              "    \"operationFilters\": [],\n"
              "    \"shiftFilters\": [],\n"
              "    \"textures\": []\n"
              "}\n");
}

// A missing defaultShift means none up to version 2 and half from version 3, while a missing
// hashVersion means 1 in each case here.
TEST(ReplacementDatabaseText, ConfigurationDefaultsFollowTheVersionRead) {
    struct Case {
        const char *configuration;
        ReplacementShift shift;
        uint32_t hashVersion;
        ReplacementAutoPath autoPath;
        ReplacementOperation operation;
    };
    // A configuration without a version gets the old shift default. Negative numbers become 0 and
    // fractions are cut, so 4.9 reads as 4. Keeping only the low 32 bits of 4294967298 would give
    // version 2 and no shift, but the case expects half.
    const Case cases[] = {
        {"{}", ReplacementShift::None, 1, ReplacementAutoPath::Tolvo, ReplacementOperation::Stream},
        {R"({"configurationVersion": 2})", ReplacementShift::None, 1, ReplacementAutoPath::Tolvo,
         ReplacementOperation::Stream},
        {R"({"configurationVersion": 3})", ReplacementShift::Half, 1, ReplacementAutoPath::Tolvo,
         ReplacementOperation::Stream},
        {R"({"configurationVersion": 2, "defaultShift": "half"})", ReplacementShift::Half, 1,
         ReplacementAutoPath::Tolvo, ReplacementOperation::Stream},
        {R"({"configurationVersion": 3, "defaultShift": "none", "hashVersion": 2})", ReplacementShift::None, 2,
         ReplacementAutoPath::Tolvo, ReplacementOperation::Stream},
        // Strings outside a table, and other types, read as the table's first row.
        {R"({"autoPath": "Rice", "defaultOperation": "later", "defaultShift": 1})", ReplacementShift::None, 1,
         ReplacementAutoPath::Tolvo, ReplacementOperation::Preload},
        {R"({"autoPath": "rice", "defaultOperation": "stall"})", ReplacementShift::None, 1, ReplacementAutoPath::Rice,
         ReplacementOperation::Stall},
        // Hand-edited numbers past 32 bits saturate: 2^32 + 5 is no version 5, 2^32 + 2 no version 2.
        {R"({"configurationVersion": 3, "hashVersion": 4294967301})", ReplacementShift::Half, 0xFFFFFFFF,
         ReplacementAutoPath::Tolvo, ReplacementOperation::Stream},
        {R"({"configurationVersion": 4294967298})", ReplacementShift::Half, 1, ReplacementAutoPath::Tolvo,
         ReplacementOperation::Stream},
        {R"({"configurationVersion": 3, "hashVersion": 1e30})", ReplacementShift::Half, 0xFFFFFFFF,
         ReplacementAutoPath::Tolvo, ReplacementOperation::Stream},
        {R"({"configurationVersion": 3, "hashVersion": -1})", ReplacementShift::Half, 0, ReplacementAutoPath::Tolvo,
         ReplacementOperation::Stream},
        {R"({"configurationVersion": 3, "hashVersion": 4.9})", ReplacementShift::Half, 4, ReplacementAutoPath::Tolvo,
         ReplacementOperation::Stream},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.configuration);
        ReplacementDatabase database = parse(std::string(R"({"configuration": )") + c.configuration + "}");
        EXPECT_EQ(database.configuration.defaultShift, c.shift);
        EXPECT_EQ(database.configuration.hashVersion, c.hashVersion);
        EXPECT_EQ(database.configuration.autoPath, c.autoPath);
        EXPECT_EQ(database.configuration.defaultOperation, c.operation);
        // The version read only selects defaults; in memory it becomes 3 whatever the file said.
        EXPECT_EQ(database.configuration.configurationVersion, 3u);
        // Written back as version 3 with the explicit shift, it reads the same again.
        json written = database;
        EXPECT_EQ(written["configuration"]["configurationVersion"], 3);
        ReplacementDatabase again = written.get<ReplacementDatabase>();
        // An old file without a shift reads as none. Written as version 3 without that value, it
        // would come back as half, so the shift has to be written out.
        EXPECT_EQ(again.configuration.defaultShift, c.shift);
        EXPECT_EQ(again.configuration.hashVersion, c.hashVersion);
    }
}

TEST(ReplacementDatabaseText, TexturesFiltersAndExtraFilesRoundTrip) {
    ReplacementDatabase database = parse(R"({
        "textures": [
            {"path": "a\\b.png", "hashes": {"tolvov1": "00000000000000aa", "rice": "r1"}},
            {"hashes": {"tolvov1": "1", "tolvo": "00000000000000bb"}, "operation": "stall", "shift": "none"},
            {"path": "dup", "hashes": {"tolvo": "00000000000000aa"}, "operation": "nonsense", "shift": 1},
            {"path": "nohash", "unknown": 5}
        ],
        "operationFilters": [{"wildcard": "ui\\*"}],
        "shiftFilters": [{"wildcard": "fx\\sub\\*.png", "shift": "none"}],
        "extraFiles": ["z.txt", "a.txt", "m/readme"],
        "ignored": true
    })");
    // Entries with a repeated hash or none at all stay in the list; only the index leaves them
    // out.
    ASSERT_EQ(database.textures.size(), 4u);
    // Texture paths keep their backslashes, unlike the filter wildcards checked below.
    EXPECT_EQ(database.textures[0].path, "a\\b.png");
    // The older key "tolvov1" supplies the hash when "tolvo" is absent; the next entry has both,
    // and there "tolvo" wins.
    EXPECT_EQ(database.textures[0].hashes.tolvo, "00000000000000aa");
    EXPECT_EQ(database.textures[1].hashes.tolvo, "00000000000000bb");
    // An unknown operation reads as Preload, the table's first row, while a missing one reads as
    // Auto.
    EXPECT_EQ(database.textures[2].operation, ReplacementOperation::Preload);
    EXPECT_EQ(database.textures[2].shift, ReplacementShift::None);
    EXPECT_EQ(database.textures[3].operation, ReplacementOperation::Auto);
    // The later of two equal hashes is indexed; an empty hash is not.
    EXPECT_EQ(database.hashToTextureIndex.size(), 2u);
    // Textures 0 and 2 both have hash 0xAA, so the index points to 2 and the lookup finds "dup".
    EXPECT_EQ(database.hashToTextureIndex.at(0xAA), 2u);
    EXPECT_EQ(database.getReplacement(0xAA).path, "dup");
    EXPECT_EQ(database.operationFilters[0].wildcard, "ui/*");
    // A filter without an operation gets Stream, where a texture entry without one gets Auto.
    EXPECT_EQ(database.operationFilters[0].operation, ReplacementOperation::Stream);
    EXPECT_EQ(database.shiftFilters[0].wildcard, "fx/sub/*.png");

    std::string text = replacementDatabaseToText(database);
    // The old hash key is replaced by "tolvo" on writing, and keys the reader does not know are
    // lost.
    EXPECT_EQ(text.find("tolvov1"), std::string::npos);
    EXPECT_EQ(text.find("unknown"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    json written = json::parse(text);
    // Extra files keep the order they were read in; they are not sorted.
    EXPECT_EQ(written["extraFiles"], json({"z.txt", "a.txt", "m/readme"}));
    EXPECT_EQ(written["operationFilters"][0], json({{"operation", "stream"}, {"wildcard", "ui/*"}}));
    EXPECT_EQ(written["shiftFilters"][0], json({{"shift", "none"}, {"wildcard", "fx/sub/*.png"}}));
    // Auto/Auto entries carry neither "operation" nor "shift".
    EXPECT_EQ(written["textures"][0],
              json({{"hashes", {{"rice", "r1"}, {"tolvo", "00000000000000aa"}}}, {"path", "a\\b.png"}}));
    EXPECT_EQ(written["textures"][1]["operation"], "stall");
    EXPECT_EQ(written["textures"][1]["shift"], "none");
    EXPECT_EQ(written["textures"][3], json({{"hashes", {{"rice", ""}, {"tolvo", ""}}}, {"path", "nohash"}}));
    EXPECT_EQ(text.substr(0, 6), "{\n    ");
    EXPECT_EQ(text.back(), '\n');
}

// Every path of a pack is matched against every filter: past the bound the rest are dropped.
TEST(ReplacementDatabaseText, FiltersAreBoundedInNumberAndLength) {
    json text = json::object();
    text["operationFilters"] = json::array();
    text["shiftFilters"] = json::array();
    // One character over the limit, and placed first, to show that a dropped wildcard uses up no
    // place in the bound.
    text["operationFilters"].push_back({{"wildcard", std::string(MaxFilterWildcardLength + 1, '*')}});
    // Exactly at the limit, so it is kept and takes the first of the shift filters' places.
    text["shiftFilters"].push_back({{"wildcard", std::string(MaxFilterWildcardLength, '*')}});
    // Twice the bound, so each list has to stop early whatever came first.
    for (size_t i = 0; i < 2 * MaxReplacementFilters; i++) {
        text["operationFilters"].push_back({{"wildcard", "a" + std::to_string(i)}, {"operation", "stall"}});
        text["shiftFilters"].push_back({{"wildcard", "b" + std::to_string(i)}});
    }
    const ReplacementDatabase database = parse(text.dump());
    ASSERT_EQ(database.operationFilters.size(), MaxReplacementFilters);
    EXPECT_EQ(database.operationFilters.front().wildcard, "a0") << "the over-long wildcard is dropped";
    // The over-long filter took no place, so a0 up to a(Max - 1) fill the list.
    EXPECT_EQ(database.operationFilters.back().wildcard, "a" + std::to_string(MaxReplacementFilters - 1));
    ASSERT_EQ(database.shiftFilters.size(), MaxReplacementFilters);
    EXPECT_EQ(database.shiftFilters.front().wildcard.size(), MaxFilterWildcardLength);
}

// Containers, paths, hashes, wildcards and numbers of the wrong type throw. That is stricter than
// the operation and shift fields, where a wrong type falls back to the table's first row.
TEST(ReplacementDatabaseText, WrongTypesRaiseTheJsonTypeError) {
    const char *cases[] = {
        "[]",
        R"({"configuration": []})",
        R"({"configuration": {"hashVersion": "5"}})",
        R"({"textures": {}})",
        R"({"textures": [1]})",
        R"({"textures": [{"path": 5}]})",
        R"({"textures": [{"hashes": []}]})",
        R"({"textures": [{"hashes": {"tolvo": 5}}]})",
        R"({"operationFilters": ["*"]})",
        R"({"shiftFilters": [{"wildcard": 1}]})",
        R"({"extraFiles": [1]})",
    };
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        // Expects type_error itself, so a syntax error, which has another exception type, would
        // not pass.
        EXPECT_THROW(parse(text), json::type_error);
    }
}

TEST(ReplacementDatabaseEntries, AddTextureReplacesInPlaceOrAppends) {
    // "0a" and "000000000000000A" are the same number, so both entries have hash 0xA and the index
    // holds the later one, 1.
    ReplacementDatabase database = parse(R"({"textures": [
        {"path": "first", "hashes": {"tolvo": "0a"}},
        {"path": "second", "hashes": {"tolvo": "000000000000000A"}}]})");
    ReplacementTexture replacement;
    replacement.path = "third";
    replacement.hashes.tolvo = "a";
    // Hash "a" is found through the index, so entry 1 is overwritten and its position returned;
    // entry 0 with the same hash stays as it was.
    EXPECT_EQ(database.addTexture(replacement), 1u);
    EXPECT_EQ(database.textures.size(), 2u);
    EXPECT_EQ(database.textures[0].path, "first");
    EXPECT_EQ(database.textures[1].path, "third");
    replacement.hashes.tolvo = "b";
    // Hash 0xB is new, so the entry is appended at index 2 and can be looked up at once.
    EXPECT_EQ(database.addTexture(replacement), 2u);
    EXPECT_EQ(database.getReplacement(0xB).path, "third");
    // An unknown hash gives a default entry rather than an error, so callers have to look at its
    // fields to tell a miss.
    ReplacementTexture missing = database.getReplacement(0xC);
    EXPECT_TRUE(missing.path.empty() && missing.hashes.tolvo.empty());
    EXPECT_EQ(missing.operation, ReplacementOperation::Auto);
    EXPECT_EQ(missing.shift, ReplacementShift::Auto);
}

TEST(ReplacementDatabaseHashText, HashesReadAndWriteAsHex) {
    // Written hashes have 16 lower-case digits with leading zeros, whatever form was read.
    EXPECT_EQ(hashToString(0), "0000000000000000");
    EXPECT_EQ(hashToString(0x1A2B), "0000000000001a2b");
    EXPECT_EQ(hashToString(0xFEDCBA9876543210ull), "fedcba9876543210");
    struct Case {
        const char *text;
        uint64_t hash;
    };
    // Reading accepts either case, a 0x prefix, leading spaces and a sign, and stops at the first
    // character that is no hex digit, so "  +12g" gives 0x12. Text without digits gives 0, which
    // cannot be told from a real hash of 0. "-1" and the 17-digit number both give all ones.
    const Case cases[] = {
        {"1a2b", 0x1A2B},        {"1A2B", 0x1A2B},          {"0x1a2b", 0x1A2B},
        {"", 0},                 {"zz", 0},                 {"  +12g", 0x12},
        {"-1", ~0ull},           {"1ffffffffffffffff", ~0ull}, {"fedcba9876543210", 0xFEDCBA9876543210ull},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stringToHash(c.text), c.hash) << c.text;
    }
}

} // namespace
