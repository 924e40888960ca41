#include "N64Vesk/translation_context.h"

#include <gtest/gtest.h>

namespace N64Vesk {
namespace {

// Section 0 is the requested one (relocatable, 0x80100000-0x80100100); 1 and 2 are fixed;
// 3 is relocatable.
TranslationContext fixture() {
    TranslationContext c;
    c.sections = {{.vram = 0x80100000, .size = 0x100, .relocatable = true},
                  {.vram = 0x80200000, .size = 0x100},
                  {.vram = 0x80300000, .size = 0x100},
                  {.vram = 0x80400000, .size = 0x100, .relocatable = true}};
    auto add = [&c](uint32_t vram, uint16_t section, bool has_code = true) {
        FunctionRecord f;
        f.vram = vram;
        f.section_index = section;
        if (has_code)
            f.words = {0, 0};
        c.functions_by_vram[vram].push_back(c.functions.size());
        c.functions.push_back(f);
    };
    add(0x80000100, 1);         // 0: two fixed sections share 0x80000100 ...
    add(0x80000100, 2);         // 1
    add(0x80000100, 0);         // 2: ... and so does the requested section
    add(0x80000200, 1);         // 3: fixed and relocatable at 0x80000200
    add(0x80000200, 3);         // 4
    add(0x80000300, 1);         // 5: two fixed sections only
    add(0x80000300, 2);         // 6
    add(0x80100040, 1);         // 7: inside section 0's range, owned by section 1
    add(0x8F000000, 1, false);  // 8: a runtime export without code
    add(0x80000400, 1, false);  // 9: an empty function elsewhere
    add(0x80000400, 2);         // 10
    return c;
}

TEST(TranslationContext, FindFunctionByVram) {
    const TranslationContext c = fixture();
    const struct {
        uint32_t vram;
        FunctionLookup result;
        size_t index;
    } cases[] = {
        {0x80000100, FunctionLookup::Found, 2},            // own section wins over candidates before it
        {0x80000200, FunctionLookup::Found, 3},            // the relocatable section's function is no candidate
        {0x80000300, FunctionLookup::Ambiguous, 0},
        {0x80100040, FunctionLookup::StaticFunction, 0},   // inside section 0, another section's function there
        {0x80100080, FunctionLookup::StaticFunction, 0},   // inside section 0, nothing there
        {0x80100100, FunctionLookup::NotFound, 0},          // one past the section's end
        {0x8F000000, FunctionLookup::Found, 8},            // no code, but in the exports' fixed area
        {0x80000400, FunctionLookup::Found, 10},           // the empty function does not count
        {0x80000500, FunctionLookup::NotFound, 0},
    };
    for (const auto& test_case : cases) {
        const FunctionLookupResult found = c.find_function_by_vram(0, test_case.vram);
        EXPECT_EQ(found.result, test_case.result) << std::hex << test_case.vram;
        if (test_case.result == FunctionLookup::Found) {
            EXPECT_EQ(found.function_index, test_case.index) << std::hex << test_case.vram;
        }
    }
}

} // namespace
} // namespace N64Vesk
