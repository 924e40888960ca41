/*
 * Keeps the list of texture replacements, converts it to and from JSON, and works out which file
 * of a pack serves which texture hash. from_json reads a database in the current or an older form
 * and builds the hash index that getReplacement and addTexture use. resolvePaths then scans a pack
 * and fills a map from hash to file, with the operation and shift settled by the entry, the
 * filters or the defaults. That map also keeps what the entry itself said, so resolveOperations
 * and resolveShifts can settle the values again without another scan.
 */
#include "tolvo/replacement_database.h"

#include "tolvo/file_system.h"

#include "vesk/json_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace Tolvo {

namespace {

// The position of the text in names becomes the enum value. Text that is not listed, or JSON that
// is not a string, gives value 0 instead of an error, so an unknown operation reads as "preload".
template <typename T, size_t N>
T enumFromJson(const nlohmann::json &j, const char *const (&names)[N]) {
    if (j.is_string()) {
        const std::string &text = j.get_ref<const std::string &>();
        for (size_t i = 0; i < N; i++) {
            if (text == names[i]) {
                return static_cast<T>(i);
            }
        }
    }
    return static_cast<T>(0);
}

// A value outside the table is written as the first name, which mirrors the fallback of
// enumFromJson.
template <typename T, size_t N>
const char *enumToString(T value, const char *const (&names)[N]) {
    size_t index = static_cast<size_t>(value);
    return index < N ? names[index] : names[0];
}

// In these three tables the position is the enum value, so their order must follow the enum
// declarations. A name moved here without the enum would change what saved files mean.
const char *const OperationNames[] = {"preload", "stream", "stall", "auto"};
const char *const ShiftNames[] = {"none", "half", "auto"};
const char *const AutoPathNames[] = {"tolvo", "rice"};

// The member's value, or the fallback when the key is missing. A present value of the wrong
// type raises the JSON library's type error.
template <typename T>
T valueOr(const nlohmann::json &object, const char *key, T fallback) {
    auto it = object.find(key);
    return it == object.end() ? fallback : it->template get<T>();
}

// A version number as a hand-edited file gives it: values past 32 bits saturate rather than
// wrap into a version that looks valid.
uint32_t versionOr(const nlohmann::json &object, const char *key, uint32_t fallback) {
    auto it = object.find(key);
    return it == object.end() ? fallback : vesk::json_integer<uint32_t>(*it);
}

// The fallback covers a missing key only. A key that is present but not understood goes through
// enumFromJson and gives its value 0.
ReplacementOperation operationOr(const nlohmann::json &object, const char *key, ReplacementOperation fallback) {
    auto it = object.find(key);
    return it == object.end() ? fallback : enumFromJson<ReplacementOperation>(*it, OperationNames);
}

ReplacementShift shiftOr(const nlohmann::json &object, const char *key, ReplacementShift fallback) {
    auto it = object.find(key);
    return it == object.end() ? fallback : enumFromJson<ReplacementShift>(*it, ShiftNames);
}

// Raises the same kind of error as the library's own type checks, so a caller needs one handler
// for both.
void requireObject(const nlohmann::json &j) {
    if (!j.is_object()) {
        throw nlohmann::json::type_error::create(302, std::string("type must be object, but is ") + j.type_name(), &j);
    }
}

// Returns a reference that a range-for can walk directly. The empty array is static so that this
// reference stays valid after the return when the key is missing.
const nlohmann::json &arrayOrEmpty(const nlohmann::json &object, const char *key) {
    static const nlohmann::json empty = nlohmann::json::array();
    auto it = object.find(key);
    if (it == object.end()) {
        return empty;
    }
    if (!it->is_array()) {
        throw nlohmann::json::type_error::create(302, std::string("type must be array, but is ") + it->type_name(), &*it);
    }
    return *it;
}

std::string normalizeSeparators(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Changes A to Z only, whatever the locale, and keeps the length. Callers rely on that when they
// cut the original text by a size taken from the lowered one.
std::string toLowerAscii(std::string text) {
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

// 16 digits and the terminating zero fill the 17 bytes. Leading zeros are kept and the digits are
// in lower case, so 0x1A becomes "000000000000001a".
std::string hashToString(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, hash);
    return text;
}

// Parsing ends at the first character that is not a hex digit. Text without digits gives 0, and a
// number too large for 64 bits gives the largest value.
uint64_t stringToHash(const std::string &text) {
    return std::strtoull(text.c_str(), nullptr, 16);
}

// Compares in lower case but cuts the original, so "Foo.PNG" becomes "Foo" with its case kept. One
// extension at most is removed: "x.dds.png" becomes "x.dds".
std::string removeKnownExtension(const std::string &path) {
    std::string lower = toLowerAscii(path);
    for (const char *extension : ReplacementKnownExtensions) {
        std::string_view ext(extension);
        if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) {
            return path.substr(0, path.size() - ext.size());
        }
    }
    return path;
}

// Matches without recursion by remembering the latest star and returning to it on a mismatch.
// Letter case counts, and a slash is treated like other characters, so a star can span folders.
// For "abcb" against "a*b" the star first takes nothing, then "b", then "bc", after which the
// final "b" matches.
bool matchWildcard(const std::string &text, const std::string &pattern) {
    size_t n = text.size();
    size_t m = pattern.size();
    size_t t = 0;
    size_t p = 0;
    bool starRemembered = false;
    size_t starPattern = 0;
    size_t starText = 0;
    while (t < n) {
        if (p < m && (pattern[p] == '?' || pattern[p] == text[t])) {
            t++;
            p++;
        } else if (p < m && pattern[p] == '*') {
            // Only the latest star needs remembering. Whatever an earlier star could still try by
            // taking more text, this one can take instead.
            starRemembered = true;
            starPattern = p;
            starText = t;
            p++;
        } else if (starRemembered) {
            // Lets the star take one more character, then tries the rest of the pattern again from
            // just behind it.
            starText++;
            t = starText;
            p = starPattern + 1;
        } else {
            return false;
        }
    }
    // The text is used up, so what remains of the pattern may only be stars, which can stand for
    // nothing.
    while (p < m && pattern[p] == '*') {
        p++;
    }
    return p == m;
}

// An entry with the same hash is overwritten in place and keeps its index, so indices handed out
// earlier stay valid.
uint32_t ReplacementDatabase::addTexture(const ReplacementTexture &texture) {
    uint64_t hash = stringToHash(texture.hashes.tolvo);
    auto it = hashToTextureIndex.find(hash);
    if (it != hashToTextureIndex.end()) {
        textures[it->second] = texture;
        return it->second;
    }
    uint32_t index = static_cast<uint32_t>(textures.size());
    hashToTextureIndex[hash] = index;
    textures.push_back(texture);
    return index;
}

// Returns a copy, and a default-constructed entry when the hash is unknown, so the caller may keep
// the result while the database changes.
ReplacementTexture ReplacementDatabase::getReplacement(uint64_t hash) const {
    auto it = hashToTextureIndex.find(hash);
    return it == hashToTextureIndex.end() ? ReplacementTexture() : textures[it->second];
}

// Needed after textures has been filled or reordered directly, as from_json does. When entries
// share a hash, the last one holds the index.
void ReplacementDatabase::buildHashIndex() {
    hashToTextureIndex.clear();
    for (uint32_t i = 0; i < textures.size(); i++) {
        if (!textures[i].hashes.tolvo.empty()) {
            hashToTextureIndex[stringToHash(textures[i].hashes.tolvo)] = i;
        }
    }
}

// An explicit operation on the entry wins outright, and the filters and the default are consulted
// only for Auto.
ReplacementOperation ReplacementDatabase::resolveOperation(const std::string &relativePath,
                                                           ReplacementOperation operation) const {
    if (operation != ReplacementOperation::Auto) {
        return operation;
    }
    ReplacementOperation result = configuration.defaultOperation;
    for (const ReplacementOperationFilter &filter : operationFilters) {
        if (matchWildcard(relativePath, filter.wildcard)) {
            result = filter.operation;
        }
    }
    return result;
}

// Follows the same precedence as resolveOperation: the entry's own shift, then the last matching
// filter, then the default.
ReplacementShift ReplacementDatabase::resolveShift(const std::string &relativePath, ReplacementShift shift) const {
    if (shift != ReplacementShift::Auto) {
        return shift;
    }
    ReplacementShift result = configuration.defaultShift;
    for (const ReplacementShiftFilter &filter : shiftFilters) {
        if (matchWildcard(relativePath, filter.wildcard)) {
            result = filter.shift;
        }
    }
    return result;
}

// Starts from databaseOperation, not from the operation settled before. Otherwise a result from
// the old filters would pass for an explicit choice and the new filters would have no effect.
void ReplacementDatabase::resolveOperations(ReplacementResolvedPathMap &resolvedPaths) const {
    for (auto &[hash, resolved] : resolvedPaths) {
        resolved.operation = resolveOperation(resolved.relativePath, resolved.databaseOperation);
    }
}

// Starts from databaseShift for the same reason as resolveOperations.
void ReplacementDatabase::resolveShifts(ReplacementResolvedPathMap &resolvedPaths) const {
    for (auto &[hash, resolved] : resolvedPaths) {
        resolved.shift = resolveShift(resolved.relativePath, resolved.databaseShift);
    }
}

// Adds the files of one pack to resolvedPaths. Hashes already in the map are left alone, so when
// several packs share one map, the pack resolved first has priority. Pass a null preloadPaths if
// the list of files to preload is not wanted.
void ReplacementDatabase::resolvePaths(const FileSystem &fileSystem, uint32_t packIndex,
                                       ReplacementResolvedPathMap &resolvedPaths,
                                       std::unordered_set<std::string> *preloadPaths) const {
    // Phase 1: the auto-path index, from every image file of the pack, and its image files by
    // their path without the extension, so that an explicit path also finds "x.PNG" or "x.Dds".
    std::unordered_map<std::string, std::string> autoPathIndex;
    std::unordered_map<std::string, std::array<std::string, 2>> imagesByBase;
    auto end = fileSystem.end();
    for (auto it = fileSystem.begin(); !it->equals(*end); it->increment()) {
        const std::string &relativePath = it->current();
        std::string normalized = normalizeSeparators(relativePath);
        size_t slash = normalized.find_last_of('/');
        std::string fileName = slash == std::string::npos ? normalized : normalized.substr(slash + 1);
        size_t dot = fileName.find_last_of('.');
        // A name without a dot has no extension, and one whose only dot comes first, such as
        // ".png", has nothing before it to serve as a name.
        if (dot == std::string::npos || dot == 0) {
            continue;
        }
        std::string extension = toLowerAscii(fileName.substr(dot));
        if (extension != ReplacementKnownExtensions[0] && extension != ReplacementKnownExtensions[1]) {
            continue;
        }
        // Of names differing only in the extension's letter case the least is taken, whatever
        // order the pack lists them in.
        std::string &image = imagesByBase[normalized.substr(0, normalized.size() - extension.size())]
                                         [extension == ReplacementKnownExtensions[0] ? 0 : 1];
        if (image.empty() || normalized < image) {
            image = normalized;
        }
        std::string key;
        // Files that do not fit the Rice pattern are skipped only here, after they entered
        // imagesByBase, so an entry with an explicit path can still find them.
        if (configuration.autoPath == ReplacementAutoPath::Rice) {
            size_t hashMark = fileName.find('#');
            size_t underscore = fileName.find_last_of('_');
            if (hashMark == std::string::npos || underscore == std::string::npos || hashMark > underscore) {
                continue;
            }
            // Takes what lies between the first '#' and the last underscore:
            // "GAME#12AB34CD#0#2_all.png" gives "12ab34cd#0#2".
            key = toLowerAscii(fileName.substr(hashMark + 1, underscore - hashMark - 1));
        } else {
            // Cuts at the first dot, not the last, so "0a1b.extra.dds" gives the key "0a1b".
            key = toLowerAscii(fileName.substr(0, fileName.find('.')));
        }
        autoPathIndex[key] = normalized;
    }

    // Both ways of finding a file end here, so the rules for priority, operation and preloading
    // are the same for explicit and automatic paths.
    auto registerPath = [&](uint64_t hash, const std::string &relativePath, const ReplacementTexture &texture) {
        // The first registration of a hash stands, both between packs and between entries of this
        // database. The return also keeps a file that lost out from being added to preloadPaths.
        if (resolvedPaths.count(hash) != 0) {
            return;
        }
        ReplacementResolvedPath resolved;
        resolved.packIndex = packIndex;
        resolved.hash = hash;
        resolved.relativePath = relativePath;
        // The entry's own values are stored beside the settled ones, as resolveOperations and
        // resolveShifts start from them.
        resolved.databaseOperation = texture.operation;
        resolved.databaseShift = texture.shift;
        resolved.operation = resolveOperation(relativePath, texture.operation);
        resolved.shift = resolveShift(relativePath, texture.shift);
        if (resolved.operation == ReplacementOperation::Preload && preloadPaths != nullptr) {
            preloadPaths->insert(relativePath);
        }
        resolvedPaths.emplace(hash, std::move(resolved));
    };

    // Phase 2: the entries, in database order.
    for (const ReplacementTexture &texture : textures) {
        uint64_t hash = stringToHash(texture.hashes.tolvo);
        if (!texture.path.empty()) {
            // Saved entries carry no extension: each known one is tried as written in lower case,
            // then in any letter case the pack has it, ".dds" before ".png".
            std::string base = removeKnownExtension(normalizeSeparators(texture.path));
            // The base must match in letter case, as only the extension was lowered for the
            // comparison. "Foo\Bar.PNG" is looked up as "Foo/Bar".
            auto images = imagesByBase.find(base);
            for (size_t i = 0; i < std::size(ReplacementKnownExtensions); i++) {
                std::string canonical = fileSystem.makeCanonical(base + ReplacementKnownExtensions[i]);
                // The name found by the scan is used only if the lower-case spelling leads to no
                // file. A slot is empty when the pack has just the other image type under this
                // base, because both slots are created together.
                if ((canonical.empty() || !fileSystem.exists(canonical)) && images != imagesByBase.end() &&
                    !images->second[i].empty()) {
                    canonical = fileSystem.makeCanonical(images->second[i]);
                }
                // Stops at the first extension that exists, so a base with both types is
                // registered with its ".dds" file. If neither exists, the entry adds nothing.
                if (!canonical.empty() && fileSystem.exists(canonical)) {
                    registerPath(hash, normalizeSeparators(canonical), texture);
                    break;
                }
            }
        } else {
            // Without a path the entry is found by its hash text. The field chosen must be the
            // kind of hash by which the scan above keyed the files.
            const std::string &key =
                configuration.autoPath == ReplacementAutoPath::Rice ? texture.hashes.rice : texture.hashes.tolvo;
            auto it = autoPathIndex.find(key);
            if (it != autoPathIndex.end()) {
                registerPath(hash, it->second, texture);
            }
        }
    }
}

// Builds each section apart and moves it into the result at the end. The default JSON object keeps
// its keys sorted, so the order of the assignments does not affect the saved text.
void to_json(nlohmann::json &j, const ReplacementDatabase &database) {
    const ReplacementConfiguration &c = database.configuration;
    nlohmann::json configuration = nlohmann::json::object();
    configuration["autoPath"] = enumToString(c.autoPath, AutoPathNames);
    // The layout written here is version 3 whatever the database was read from, so the number is
    // fixed and not taken from the configuration.
    configuration["configurationVersion"] = 3u;
    configuration["defaultOperation"] = enumToString(c.defaultOperation, OperationNames);
    configuration["defaultShift"] = enumToString(c.defaultShift, ShiftNames);
    configuration["hashVersion"] = c.hashVersion;

    nlohmann::json textures = nlohmann::json::array();
    for (const ReplacementTexture &texture : database.textures) {
        nlohmann::json entry = nlohmann::json::object();
        entry["hashes"] = {{"rice", texture.hashes.rice}, {"tolvo", texture.hashes.tolvo}};
        // Auto is left out because from_json reads a missing operation as Auto. The same holds for
        // the shift below, and it keeps entries short.
        if (texture.operation != ReplacementOperation::Auto) {
            entry["operation"] = enumToString(texture.operation, OperationNames);
        }
        entry["path"] = texture.path;
        if (texture.shift != ReplacementShift::Auto) {
            entry["shift"] = enumToString(texture.shift, ShiftNames);
        }
        textures.push_back(std::move(entry));
    }
    nlohmann::json operationFilters = nlohmann::json::array();
    for (const ReplacementOperationFilter &filter : database.operationFilters) {
        // A list of pairs that each start with a string becomes a JSON object, so each filter is
        // stored as an object with two keys. Array order is kept, which matters because the last
        // match wins.
        operationFilters.push_back(
            {{"operation", enumToString(filter.operation, OperationNames)}, {"wildcard", filter.wildcard}});
    }
    nlohmann::json shiftFilters = nlohmann::json::array();
    for (const ReplacementShiftFilter &filter : database.shiftFilters) {
        shiftFilters.push_back({{"shift", enumToString(filter.shift, ShiftNames)}, {"wildcard", filter.wildcard}});
    }
    nlohmann::json extraFiles = nlohmann::json::array();
    for (const std::string &file : database.extraFiles) {
        extraFiles.push_back(file);
    }
    j = nlohmann::json::object();
    j["configuration"] = std::move(configuration);
    j["extraFiles"] = std::move(extraFiles);
    j["operationFilters"] = std::move(operationFilters);
    j["shiftFilters"] = std::move(shiftFilters);
    j["textures"] = std::move(textures);
}

// Fills a local database and assigns it at the very end. If a wrong type throws on the way, the
// caller's database stays as it was.
void from_json(const nlohmann::json &j, ReplacementDatabase &database) {
    requireObject(j);
    ReplacementDatabase result;
    auto configurationIt = j.find("configuration");
    if (configurationIt != j.end()) {
        const nlohmann::json &c = *configurationIt;
        requireObject(c);
        ReplacementConfiguration &configuration = result.configuration;
        configuration.configurationVersion = versionOr(c, "configurationVersion", 1);
        // A missing shift default depends on the file's version: version 2 gives none, version 3
        // gives half. This must be read before the version is raised to 3 below.
        ReplacementShift shiftDefault =
            configuration.configurationVersion > 2 ? ReplacementShift::Half : ReplacementShift::None;
        auto autoPathIt = c.find("autoPath");
        configuration.autoPath = autoPathIt == c.end() ? ReplacementAutoPath::Tolvo
                                                       : enumFromJson<ReplacementAutoPath>(*autoPathIt, AutoPathNames);
        configuration.defaultOperation = operationOr(c, "defaultOperation", ReplacementOperation::Stream);
        configuration.defaultShift = shiftOr(c, "defaultShift", shiftDefault);
        configuration.hashVersion = versionOr(c, "hashVersion", 1);
    }
    for (const nlohmann::json &element : arrayOrEmpty(j, "textures")) {
        requireObject(element);
        ReplacementTexture texture;
        texture.path = valueOr<std::string>(element, "path", "");
        auto hashesIt = element.find("hashes");
        if (hashesIt != element.end()) {
            requireObject(*hashesIt);
            // Reads the older key first and uses it as the fallback for the newer one, so "tolvo"
            // wins when both are present.
            texture.hashes.tolvo = valueOr<std::string>(*hashesIt, "tolvov1", "");
            texture.hashes.tolvo = valueOr<std::string>(*hashesIt, "tolvo", texture.hashes.tolvo);
            texture.hashes.rice = valueOr<std::string>(*hashesIt, "rice", "");
        }
        texture.operation = operationOr(element, "operation", ReplacementOperation::Auto);
        texture.shift = shiftOr(element, "shift", ReplacementShift::Auto);
        result.textures.push_back(std::move(texture));
    }
    for (const nlohmann::json &element : arrayOrEmpty(j, "operationFilters")) {
        requireObject(element);
        std::string wildcard = normalizeSeparators(valueOr<std::string>(element, "wildcard", ""));
        // Filters beyond the count limit or with too long a wildcard are dropped without an error
        // and the rest still load. This bounds the matching work done for each path.
        if (result.operationFilters.size() < MaxReplacementFilters && wildcard.size() <= MaxFilterWildcardLength) {
            result.operationFilters.push_back(
                {std::move(wildcard), operationOr(element, "operation", ReplacementOperation::Stream)});
        }
    }
    for (const nlohmann::json &element : arrayOrEmpty(j, "shiftFilters")) {
        requireObject(element);
        std::string wildcard = normalizeSeparators(valueOr<std::string>(element, "wildcard", ""));
        if (result.shiftFilters.size() < MaxReplacementFilters && wildcard.size() <= MaxFilterWildcardLength) {
            result.shiftFilters.push_back({std::move(wildcard), shiftOr(element, "shift", ReplacementShift::Half)});
        }
    }
    for (const nlohmann::json &element : arrayOrEmpty(j, "extraFiles")) {
        result.extraFiles.push_back(element.get<std::string>());
    }
    // The entries were pushed straight into textures, so lookups by hash would find nothing
    // without this call.
    result.buildHashIndex();
    // From here the database is in the current form. The shift default chosen for an old file is
    // written out explicitly on saving, so it survives the change of version.
    result.configuration.configurationVersion = 3;
    database = std::move(result);
}

// The conversion calls to_json. Text that is not valid UTF-8 makes dump throw, so callers must
// expect an exception.
std::string replacementDatabaseToText(const ReplacementDatabase &database) {
    nlohmann::json j = database;
    return j.dump(4) + "\n";
}

} // namespace Tolvo
