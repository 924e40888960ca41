#pragma once
// Status codes of the mod system and their fixed English texts. 0 is success in each set.
#include <cstdint>
#include <string>

namespace vesk::mods {

// Opening one mod: its container, its manifest and its identity.
enum class ModOpenStatus : int32_t {
    Good = 0,
    DoesNotExist = 1,
    NotAFileOrFolder = 2,
    FileError = 3,
    InvalidZip = 4,
    NoManifest = 5,
    FailedToParseManifest = 6,
    InvalidManifestSchema = 7,
    IncorrectManifestFieldType = 8,
    MissingConfigSchemaField = 9,
    IncorrectConfigSchemaType = 10,
    InvalidConfigSchemaDefault = 11,
    InvalidVersionString = 12,
    InvalidMinimumVeskVersionString = 13,
    InvalidDependencyString = 14,
    MissingManifestField = 15,
    DuplicateMod = 16,
    WrongGame = 17,
    InvalidDisableOptionDependency = 18,
    InvalidHideOptionDependency = 19,
    DuplicateEnumStrings = 20,
};

// Loading the enabled mods when a game starts.
enum class ModLoadStatus : int32_t {
    Good = 0,
    InvalidGame = 1,
    MinimumVeskVersionNotMet = 2,
    MissingDependency = 3,
    WrongDependencyVersion = 4,
    FailedToLoadCode = 5,
    RomPatchConflict = 6,
    FailedToLoadPatch = 7,
};

// Loading and linking one mod's code.
enum class CodeLoadStatus : int32_t {
    Good = 0,
    InternalError = 1,
    HasSymsButNoBinary = 2,
    HasBinaryButNoSyms = 3,
    FailedToParseSyms = 4,
    MissingDependencyInManifest = 5,
    FailedToLoadNativeCode = 6,
    FailedToLoadNativeLibrary = 7,
    FailedToFindNativeExport = 8,
    FailedToTranslate = 9,
    InvalidReferenceSymbol = 10,
    InvalidImport = 11,
    InvalidCallbackEvent = 12,
    InvalidFunctionReplacement = 13,
    HooksUnavailable = 14,
    InvalidHook = 15,
    CannotBeHooked = 16,
    FailedToFindReplacement = 17,
    BaseFunctionConflict = 18,
    ModConflict = 19,
    DuplicateExport = 20,
    OfflineModHooked = 21,
    NoSpecifiedApiVersion = 22,
    UnsupportedApiVersion = 23,
};

// A value outside the table gives "Unknown mod opening error: " and the number.
std::string mod_open_status_to_string(ModOpenStatus status);
// A value outside the table gives "Unknown mod loading error " and the number.
std::string mod_load_status_to_string(ModLoadStatus status);
// A value outside the table gives "Good".
std::string code_load_status_to_string(CodeLoadStatus status);

} // namespace vesk::mods
