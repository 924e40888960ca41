/*
 * Pins the exact wording that three status-to-string functions return, with one test for each
 * function. Each test walks a table of raw numbers and expected texts, casts the number to the
 * status enum and compares the result. The tables run past the last known status and also hold -1,
 * because the functions differ in how they answer unknown values. Changing a text or adding a
 * status means changing the matching rows here.
 */
#include "vesk/mod_status.h"

#include <gtest/gtest.h>

namespace {

using namespace vesk::mods;

// An unknown value comes back with its number after a colon, so 21, one past the last known
// status, gives "Unknown mod opening error: 21". If the enum gains a status 21, that row has to
// become the new text and the unknown row has to move to 22.
TEST(ModStatus, OpenTextsIncludingUnknownValues) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "Good"},
        {1, "Mod does not exist"},
        {2, "Mod is not a file or folder"},
        {3, "Error reading mod file(s)"},
        {4, "Mod is an invalid zip file"},
        {5, "Mod is missing a mod.json"},
        {6, "Failed to parse mod's mod.json"},
        {7, "Mod's mod.json has an invalid schema"},
        {8, "Incorrect type for field in mod.json"},
        {9, "Missing required field in config schema in mod.json"},
        {10, "Incorrect type for field in config schema in mod.json"},
        {11, "Invalid default for option in config schema in mod.json"},
        {12, "Invalid version string in mod.json"},
        {13, "Invalid minimum vesk version string in mod.json"},
        {14, "Invalid dependency string in mod.json"},
        {15, "Missing required field in mod.json"},
        {16, "Duplicate mod found"},
        {17, "Mod is for a different game"},
        {18, "Invalid disable option dependency in mod.json"},
        {19, "Invalid hidden option dependency in mod.json"},
        {20, "Duplicate enum strings found in mod.json (enum strings are case insensitive)"},
        {21, "Unknown mod opening error: 21"},
        {-1, "Unknown mod opening error: -1"},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each
    // wrong row, labelled with its raw value.
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(mod_open_status_to_string(static_cast<ModOpenStatus>(value)), text) << value;
    }
}

// The fallback text here has no colon before the number: 8 gives "Unknown mod loading error 8",
// unlike the opening statuses.
TEST(ModStatus, LoadTextsIncludingUnknownValues) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "Good"},
        {1, "Invalid game"},
        {2, "Mod requires a newer version of this project"},
        {3, "Missing dependency"},
        {4, "Wrong dependency version"},
        {5, "Failed to load mod code"},
        {6, "ROM patch mod conflict"},
        {7, "Invalid ROM patch"},
        {8, "Unknown mod loading error 8"},
        {-1, "Unknown mod loading error -1"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(mod_load_status_to_string(static_cast<ModLoadStatus>(value)), text) << value;
    }
}

// Unknown values carry no number here: 24 and -1 give the same "Good" as 0. The text alone
// therefore does not prove that the status is 0.
TEST(ModStatus, CodeLoadTextsWithGoodOutsideTheTable) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "Good"},
        {1, "Code mod loading internal error"},
        {2, "Mod has a symbol file but no binary file"},
        {3, "Mod has a binary file but no symbol file"},
        {4, "Failed to parse mod symbol file"},
        {5, "Dependency is present in mod symbols but not in the manifest"},
        {6, "Failed to load offline mod library"},
        {7, "Failed to load mod library"},
        {8, "Failed to find native export"},
        {9, "Failed to veskile mod"},
        {10, "Reference symbol does not exist"},
        {11, "Imported function not found"},
        {12, "Event for callback not found"},
        {13, "Function to be replaced does not exist"},
        {14, "Function hooks are currently unavailable in this project"},
        {15, "Function to be hooked does not exist"},
        {16, "Function is not hookable"},
        {17, "Failed to find replacement function"},
        {18, "Attempted to replace a function that's been patched by the base vesk"},
        {19, "Conflicts with other mod"},
        {20, "Duplicate exports in mod"},
        {21, "Offline veskiled mod has a function hooked by another mod"},
        {22, "Mod DLL does not specify an API version"},
        {23, "Mod DLL has an unsupported API version"},
        {24, "Good"},
        {-1, "Good"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(code_load_status_to_string(static_cast<CodeLoadStatus>(value)), text) << value;
    }
}

} // namespace
