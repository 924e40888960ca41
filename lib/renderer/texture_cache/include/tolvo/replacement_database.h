#pragma once

// The database "tolvo.json" at a pack's root: the pack's replacement textures by hash, the
// wildcard filters that pick load operations and shifts, and the JSON form of all of it.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Tolvo {

class FileSystem;

inline constexpr const char *ReplacementDatabaseFilename = "tolvo.json";
inline constexpr const char *ReplacementLowMipCacheFilename = "tolvo-low-mip-cache.bin";
inline constexpr const char *ReplacementPackExtension = ".tvz";
// In order of preference.
inline constexpr const char *ReplacementKnownExtensions[] = {".dds", ".png"};

enum class ReplacementOperation : uint32_t { Preload, Stream, Stall, Auto };
enum class ReplacementShift : uint32_t { None, Half, Auto };
enum class ReplacementAutoPath : uint32_t { Tolvo, Rice };

struct ReplacementConfiguration {
    ReplacementAutoPath autoPath = ReplacementAutoPath::Tolvo;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    ReplacementShift defaultShift = ReplacementShift::Half;
    uint32_t configurationVersion = 3;
    uint32_t hashVersion = 5;
};

struct ReplacementHashes {
    std::string tolvo;
    std::string rice;
};

struct ReplacementTexture {
    std::string path;
    ReplacementHashes hashes;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
};

struct ReplacementOperationFilter {
    std::string wildcard;
    ReplacementOperation operation = ReplacementOperation::Stream;
};

struct ReplacementShiftFilter {
    std::string wildcard;
    ReplacementShift shift = ReplacementShift::Half;
};

// One replacement file of one pack after resolution.
struct ReplacementResolvedPath {
    uint32_t packIndex = 0;
    uint64_t hash = 0;
    std::string relativePath;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementOperation databaseOperation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
    ReplacementShift databaseShift = ReplacementShift::Auto;
};

using ReplacementResolvedPathMap = std::unordered_map<uint64_t, ReplacementResolvedPath>;

// Every path of a pack is matched against every filter: a database keeps the first this many
// filters of each kind, and none whose wildcard is longer than MaxFilterWildcardLength.
constexpr size_t MaxReplacementFilters = 256;
constexpr size_t MaxFilterWildcardLength = 1024;

struct ReplacementDatabase {
    ReplacementConfiguration configuration;
    std::vector<ReplacementTexture> textures;
    std::vector<ReplacementOperationFilter> operationFilters;
    std::vector<ReplacementShiftFilter> shiftFilters;
    std::vector<std::string> extraFiles;
    std::unordered_map<uint64_t, uint32_t> hashToTextureIndex;

    // Inserts the entry or replaces the one with the same hash; returns its index.
    uint32_t addTexture(const ReplacementTexture &texture);
    // A copy of the hash's entry, or an empty entry with Auto operation and shift.
    ReplacementTexture getReplacement(uint64_t hash) const;
    void buildHashIndex();

    // Operation and shift that apply to a file of the pack; a non-Auto value stands.
    ReplacementOperation resolveOperation(const std::string &relativePath, ReplacementOperation operation) const;
    ReplacementShift resolveShift(const std::string &relativePath, ReplacementShift shift) const;
    void resolveOperations(ReplacementResolvedPathMap &resolvedPaths) const;
    void resolveShifts(ReplacementResolvedPathMap &resolvedPaths) const;
    // Fills the pack's resolved paths (never removing any) and, when given, its preload set. An
    // explicit path finds its file with ".dds" before ".png", each in any letter case.
    void resolvePaths(const FileSystem &fileSystem, uint32_t packIndex, ReplacementResolvedPathMap &resolvedPaths,
                      std::unordered_set<std::string> *preloadPaths) const;
};

// Sixteen lower-case hexadecimal digits.
std::string hashToString(uint64_t hash);
// Base 16 as strtoull reads it: optional sign and "0x", saturating at 64 bits, 0 without digits.
uint64_t stringToHash(const std::string &text);
// The path without a trailing ".dds" or ".png" in any letter case.
std::string removeKnownExtension(const std::string &path);
// '*' any run of bytes (across '/' too), '?' one byte; case-sensitive.
bool matchWildcard(const std::string &text, const std::string &pattern);

void to_json(nlohmann::json &j, const ReplacementDatabase &database);
void from_json(const nlohmann::json &j, ReplacementDatabase &database);
// Pretty-printed with an indentation of 4 spaces and one closing line break.
std::string replacementDatabaseToText(const ReplacementDatabase &database);

} // namespace Tolvo
