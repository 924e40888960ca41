/*
 * Checks how the entries of a replacement database find files in a pack, and how filters and
 * defaults then set each entry's operation and shift. resolve() parses the JSON text, runs the
 * resolution over a fake listing and returns the map from hash to resolved file. The fake offers
 * names but no contents, so the results rest on names and listing order alone. Wildcard matching
 * and extension removal are also tested directly, apart from any database.
 */
#include "tolvo/file_system.h"
#include "tolvo/replacement_database.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Tolvo;

// Lists its files in the given order; canonical form drops a leading "./".
class FakeFileSystem final : public FileSystem {
public:
    // The end iterator is built from this->files, because the parameter of the same name has been
    // moved from by then.
    explicit FakeFileSystem(std::vector<std::string> files)
        : files(std::move(files)), endIterator(std::make_shared<Iterator>(this->files, this->files.size())) {}

    // Each call gives a new iterator, so one scan doesn't advance another. The end iterator can be
    // shared as long as nobody increments it.
    std::shared_ptr<FileSystemIteratorImplementation> begin() const override {
        return std::make_shared<Iterator>(files, 0);
    }
    std::shared_ptr<FileSystemIteratorImplementation> end() const override { return endIterator; }
    bool load(const std::string &, uint8_t *, size_t) const override { return false; }
    uint64_t getSize(const std::string &) const override { return 0; }
    // Compares exact bytes: asking for "x.png" doesn't find a listed "x.PNG". Names in another
    // case can only be found by going through the listing.
    bool exists(const std::string &path) const override {
        for (const std::string &file : files) {
            if (file == path) {
                return true;
            }
        }
        return false;
    }
    std::string makeCanonical(const std::string &path) const override {
        canonicalQueries.push_back(path);
        // rfind with position 0 tests the prefix only, so "./wall" becomes "wall" while "a/./b" is
        // unchanged. Backslashes are kept too; the forward slashes the tests expect come from the
        // resolution itself.
        return path.rfind("./", 0) == 0 ? path.substr(2) : path;
    }

    mutable std::vector<std::string> canonicalQueries;

private:
    class Iterator final : public FileSystemIteratorImplementation {
    public:
        Iterator(const std::vector<std::string> &files, size_t position) : files(files), position(position) {}
        // Must not be called at the end position, where the index is past the last file.
        const std::string &current() override { return files[position]; }
        void increment() override { position++; }
        // Only positions are compared, and the cast assumes the other iterator is of this class.
        // Iterators of two different listings could therefore compare equal.
        bool equals(const FileSystemIteratorImplementation &other) const override {
            return position == static_cast<const Iterator &>(other).position;
        }

    private:
        // Refers to the file system's own list, so an iterator must not outlive the FakeFileSystem
        // it came from.
        const std::vector<std::string> &files;
        size_t position;
    };

    // Must stay declared before endIterator: members are initialized in declaration order, and the
    // end iterator takes its position from this list's size.
    std::vector<std::string> files;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator;
};

// Resolves as pack 7, a value other than 0, so that a packIndex left at zero would show. With a
// null preload no set of files to preload is collected.
ReplacementResolvedPathMap resolve(const std::string &databaseText, const std::vector<std::string> &files,
                                   std::unordered_set<std::string> *preload = nullptr) {
    ReplacementDatabase database = nlohmann::json::parse(databaseText).get<ReplacementDatabase>();
    FakeFileSystem fileSystem(files);
    ReplacementResolvedPathMap map;
    database.resolvePaths(fileSystem, 7, map, preload);
    return map;
}

TEST(ReplacementPathResolution, EntriesFindTheirFiles) {
    struct Case {
        const char *name;
        const char *database;
        // The order matters where two files share an index key, since the later one replaces the
        // earlier. For explicit paths the choice goes by extension and name instead.
        std::vector<std::string> files;
        uint64_t hash;
        const char *path;  // null: the hash gets no file
    };
    // File names are lower-cased for the index but the database text is not, so "00000000DEADBEEF"
    // in the database misses even a matching file. For rice names, "GAME#A#B_C_all.png" is cut
    // after the first '#' and before the last '_' to "A#B_C", giving the key "a#b_c". Among
    // explicit candidates dds comes before png, then the exact lower-case extension, then the
    // least name by bytes: "x.PNG" sorts before "x.Png" because 'N' is less than 'n'.
    const Case cases[] = {
        {"lower-case hash finds an upper-case name in a sub-folder",
         R"({"textures": [{"hashes": {"tolvo": "00000000deadbeef"}}]})",
         {"sub\\deep\\00000000DEADBEEF.DDS"}, 0xDEADBEEF, "sub/deep/00000000DEADBEEF.DDS"},
        {"upper-case hash text finds nothing", R"({"textures": [{"hashes": {"tolvo": "00000000DEADBEEF"}}]})",
         {"00000000deadbeef.dds"}, 0xDEADBEEF, nullptr},
        {"dotted parts after the hash are ignored", R"({"textures": [{"hashes": {"tolvo": "00000000000000ab"}}]})",
         {"x/00000000000000AB.alt.Png"}, 0xAB, "x/00000000000000AB.alt.Png"},
        {"a name that starts with a dot has no extension",
         R"({"textures": [{"hashes": {"tolvo": ""}}]})", {".dds"}, 0, nullptr},
        {"the later of two files with one key wins", R"({"textures": [{"hashes": {"tolvo": "00000000000000ab"}}]})",
         {"a/00000000000000ab.png", "b/00000000000000AB.dds"}, 0xAB, "b/00000000000000AB.dds"},
        {"dds wins over png for an explicit path",
         R"({"textures": [{"path": "tex\\wall.png", "hashes": {"tolvo": "1"}}]})",
         {"tex/wall.png", "tex/wall.dds"}, 1, "tex/wall.dds"},
        {"an explicit path without extension", R"({"textures": [{"path": "./wall", "hashes": {"tolvo": "1"}}]})",
         {"wall.png"}, 1, "wall.png"},
        {"an explicit path finds its extension in upper case",
         R"({"textures": [{"path": "tex/x", "hashes": {"tolvo": "1"}}]})", {"tex/x.PNG"}, 1, "tex/x.PNG"},
        {"dds in any case wins over a lower-case png",
         R"({"textures": [{"path": "x.png", "hashes": {"tolvo": "1"}}]})", {"x.png", "x.Dds"}, 1, "x.Dds"},
        {"the lower-case extension wins over other cases of it",
         R"({"textures": [{"path": "x", "hashes": {"tolvo": "1"}}]})", {"x.PNG", "x.png"}, 1, "x.png"},
        {"of other cases the least name is taken whatever the listing order",
         R"({"textures": [{"path": "x", "hashes": {"tolvo": "1"}}]})", {"x.Png", "x.PNG"}, 1, "x.PNG"},
        {"the name before the extension keeps its case",
         R"({"textures": [{"path": "wall", "hashes": {"tolvo": "1"}}]})", {"WALL.PNG"}, 1, nullptr},
        {"a missing explicit path does not fall back to the index",
         R"({"textures": [{"path": "gone.png", "hashes": {"tolvo": "0000000000000001"}}]})",
         {"0000000000000001.png"}, 1, nullptr},
        {"of two equal hashes the first that finds a file registers",
         R"({"textures": [{"path": "gone", "hashes": {"tolvo": "2"}}, {"path": "one", "hashes": {"tolvo": "2"}},
                          {"path": "two", "hashes": {"tolvo": "2"}}]})",
         {"one.dds", "two.dds"}, 2, "one.dds"},
        {"other extensions are not indexed", R"({"textures": [{"hashes": {"tolvo": "00000000000000ab"}}]})",
         {"00000000000000ab.jpg"}, 0xAB, nullptr},
        {"rice key runs from the first '#' to the last '_'",
         R"({"configuration": {"autoPath": "rice"}, "textures": [{"hashes": {"tolvo": "5", "rice": "a#b_c"}}]})",
         {"GAME#A#B_C_all.png"}, 5, "GAME#A#B_C_all.png"},
        {"rice name whose only '#' follows its last '_' is not indexed",
         R"({"configuration": {"autoPath": "rice"}, "textures": [{"hashes": {"tolvo": "5", "rice": "x"}}]})",
         {"a_b#x.png"}, 5, nullptr},
        {"rice entry without tolvo text registers under hash 0",
         R"({"configuration": {"autoPath": "rice"}, "textures": [{"hashes": {"rice": "key"}}]})",
         {"n#KEY_all.dds"}, 0, "n#KEY_all.dds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReplacementResolvedPathMap map = resolve(c.database, c.files);
        auto it = map.find(c.hash);
        if (c.path == nullptr) {
            // Only the hash asked for is checked; other entries in the map would go unnoticed.
            EXPECT_EQ(it, map.end());
            continue;
        }
        // Has to stop the test here, as the lines below dereference the iterator.
        ASSERT_NE(it, map.end());
        EXPECT_EQ(it->second.relativePath, c.path);
        EXPECT_EQ(it->second.packIndex, 7u);
        EXPECT_EQ(it->second.hash, c.hash);
    }
}

TEST(ReplacementPathResolution, FiltersChooseOperationAndShift) {
    std::unordered_set<std::string> preload;
    ReplacementResolvedPathMap map = resolve(R"({
        "configuration": {"configurationVersion": 3, "defaultOperation": "stream", "defaultShift": "half"},
        "textures": [
            {"path": "ui/menu", "hashes": {"tolvo": "1"}},
            {"path": "ui/fixed", "hashes": {"tolvo": "2"}, "operation": "stall", "shift": "half"},
            {"path": "world/rock", "hashes": {"tolvo": "3"}},
            {"path": "UI/case", "hashes": {"tolvo": "4"}}
        ],
        "operationFilters": [{"wildcard": "*", "operation": "stall"}, {"wildcard": "ui/*", "operation": "preload"}],
        "shiftFilters": [{"wildcard": "ui?menu.dds", "shift": "none"}]
    })", {"ui/menu.dds", "ui/fixed.dds", "world/rock.png", "UI/case.dds"}, &preload);
    // Checked first because operator[] would quietly insert a default entry for a missing hash.
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map[1].operation, ReplacementOperation::Preload);
    // The entry's own setting stays Auto beside the resolved one, so a later pass can still tell
    // that it was left open.
    EXPECT_EQ(map[1].databaseOperation, ReplacementOperation::Auto);
    // The filter names "menu.dds" though the entry says "ui/menu": filters see the path of the
    // file found. The '?' also matches the slash.
    EXPECT_EQ(map[1].shift, ReplacementShift::None);
    // "ui/fixed.dds" matches the preload filter too, but an operation set on the entry comes
    // before any filter.
    EXPECT_EQ(map[2].operation, ReplacementOperation::Stall);
    EXPECT_EQ(map[2].shift, ReplacementShift::Half);
    // Only "*" matches, and a matching filter overrides the default of stream.
    EXPECT_EQ(map[3].operation, ReplacementOperation::Stall);
    // No shift filter matches, so the default applies.
    EXPECT_EQ(map[3].shift, ReplacementShift::Half);
    EXPECT_EQ(map[4].operation, ReplacementOperation::Stall);  // letter case must agree
    EXPECT_EQ(preload, (std::unordered_set<std::string>{"ui/menu.dds"}));

    // A changed default reaches only the entries left to it.
    ReplacementDatabase database;
    database.configuration.defaultOperation = ReplacementOperation::Stall;
    database.configuration.defaultShift = ReplacementShift::None;
    // Works on the finished map in place, without looking up files again. This database has no
    // filters, so entry 1 goes from Preload to the new default.
    database.resolveOperations(map);
    database.resolveShifts(map);
    EXPECT_EQ(map[1].operation, ReplacementOperation::Stall);
    EXPECT_EQ(map[1].shift, ReplacementShift::None);
    // Entry 2 names "half" itself, so the new default of None leaves it alone.
    EXPECT_EQ(map[2].shift, ReplacementShift::Half);
}

TEST(ReplacementPathResolution, WildcardsMatchBytes) {
    struct Case {
        // Same order as the arguments of matchWildcard. Both are plain strings, so swapping them
        // would still compile.
        const char *text, *pattern;
        bool match;
    };
    // The pattern has to cover the whole text, so "*.png" rejects "x.png.dds". A star may take
    // nothing or be stretched after a failed try: for "abcabd" and "*abd" the attempt at the first
    // "ab" fails on 'c', and the star then grows to "abc". A '?' needs exactly one byte.
    const Case cases[] = {
        {"a/b/c.dds", "*", true},   {"", "", true},          {"", "**", true},          {"a", "", false},
        {"a/b", "a?b", true},       {"ab", "a?b", false},    {"A.dds", "a.dds", false}, {"x/y.png", "*.png", true},
        {"x.png.dds", "*.png", false}, {"abcabd", "*abd", true}, {"a*b", "a*b", true},    {"aXbYb", "a*b*b", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(matchWildcard(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
    }
}

TEST(ReplacementPathResolution, RemoveKnownExtensionKeepsTheRestsCase) {
    EXPECT_EQ(removeKnownExtension("Dir/Tex.PNG"), "Dir/Tex");
    EXPECT_EQ(removeKnownExtension("Dir/Tex.dDs"), "Dir/Tex");
    // Only the last extension counts. As jpg is not a known one, the png before it stays as well.
    EXPECT_EQ(removeKnownExtension("Tex.png.jpg"), "Tex.png.jpg");
    EXPECT_EQ(removeKnownExtension(".dds"), "");
}

} // namespace
