// The mod API and hook return-value exports, called as mod code calls them: through their
// registered names, with a CpuContext over guest memory that holds a guest heap.
#include "vesk/mod_api_exports.h"

#include "mod_loading_fixture.h"
#include "mod_manager_fixture.h"
#include "test_cartridge/shared_memory.h"
#include "vesk/calling_convention.h"
#include "vesk/guest_memory.h"
#include "vesk/heap.h"
#include "vesk/mod_hooks.h"
#include "vesk/overlays.h"
#include "vesk/saves.h"

#include <gtest/gtest.h>

#include <bit>
#include <thread>

namespace {

using namespace mod_loading;

// The test areas of guest memory are kept apart by hand: argument strings at 0x80200000 and the
// version words near 0x80210000 lie below the heap's start, so writing them overwrites no heap
// block.
constexpr uint32_t heap_start = 0x81000000;
constexpr uint32_t strings = 0x80200000;  // guest strings the tests pass

// The defaults are picked for the conversion tests: 2.9 and -2.9 show which way a fraction is
// dropped, and texts of 15 and 16 bytes sit on either side of a step in the requested heap size.
const std::string schema = R"("config_schema": {"options": [
    {"id": "up", "name": "Up", "type": "Number", "min": -10, "max": 10, "default": 2.9},
    {"id": "down", "name": "Down", "type": "Number", "min": -10, "max": 10, "default": -2.9},
    {"id": "mode", "name": "Mode", "type": "Enum", "options": ["A", "B", "C", "D"], "default": "D"},
    {"id": "on", "name": "On", "type": "Bool", "default": true},
    {"id": "fifteen", "name": "Fifteen", "type": "String", "default": "fifteen bytes.."},
    {"id": "sixteen", "name": "Sixteen", "type": "String", "default": "sixteen bytes..."}]})";

// Each test starts with three scanned mods and a newly set up guest heap, and calls the exports on
// behalf of "abc". Results are read back from ctx, which keeps its registers from one call to the
// next.
class ModApiExports : public ModLoading {
protected:
    static void SetUpTestSuite() {
        vesk::mods::register_mod_api_exports();
        vesk::mods::register_hook_return_exports();
    }
    void SetUp() override {
        rdram = test_cartridge::shared_guest_memory();
        vesk::init_heap(rdram, heap_start);
        // abc asks for dep 2.0.0 but finds 1.9.0, so the dependency stays unmet even once dep is
        // loaded. abc does not declare other at all.
        open({{"abc.nvm", "abc", schema + R"(, "dependencies": ["dep:2.0.0"], "version": "1.2.3")"},
              {"dep.nvm", "dep", R"("version": "1.9.0")"},
              {"other.nvm", "other"}});
        mod = mods::ModManagerTestAccess::index(mods::mod_manager(), "abc");
        vesk::reset_context(ctx);
    }

    // Calls the bound export for mod "abc", a0 the guest string text.
    void call(const std::string& name, const std::string& text) {
        // The loop goes one step past the text to write the ending zero. Without it a short name
        // would keep the tail of a longer one: "up" written over "down" would read as "upwn".
        for (size_t i = 0; i <= text.size(); ++i) vesk::store_u8(rdram, strings + uint32_t(i), i < text.size() ? text[i] : 0);
        // A 32-bit guest address sits sign-extended in its 64-bit register: 0x80200000 becomes
        // 0xFFFFFFFF80200000.
        ctx.gpr[vesk::r_a0] = vesk::sign_extend(strings);
        vesk::overlays::ExtendedFunction* function = vesk::overlays::get_ext_base_export(name);
        // A failed ASSERT leaves only this helper; the calling test goes on with the registers as
        // they were.
        ASSERT_NE(function, nullptr) << name;
        function(rdram, &ctx, mod);
    }
    uint32_t allocated() const {
        return vesk::load_u32(rdram, 0x80000000u + vesk::heap_offset + 140);  // the heap header's byte count
    }
    // The fragment size of the heap block at a guest address.
    uint32_t block_size(uint32_t address) const { return vesk::load_u32(rdram, address - 16 + 8); }

    uint8_t* rdram = nullptr;
    // Passed as the third argument of extended exports, which tells them the calling mod; plain
    // base exports take no such index.
    size_t mod = 0;
    CpuContext ctx{};
};

TEST_F(ModApiExports, ConfigValuesConvertAsTheirTypeSays) {
    // Numbers are cut towards zero, so -2.9 gives -2, sign-extended to 64 bits. An enum gives the
    // position of its choice, "D" being 3. Strings and unknown options give 0.
    const struct {
        const char* option;
        uint64_t u32;
        double number;
    } cases[] = {
        {"up", 2, 2.9},
        {"down", 0xFFFFFFFFFFFFFFFEull, -2.9},
        {"mode", 3, 3.0},
        {"on", 1, 1.0},
        {"fifteen", 0, 0.0},
        {"missing", 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // A value no case expects, so an export that left v0 alone would fail.
        ctx.gpr[vesk::r_v0] = 77;
        call("vesk_get_config_u32", c.option);
        EXPECT_EQ(ctx.gpr[vesk::r_v0], c.u32);
        // With every bit set beforehand, a result written to just half of the slot would not
        // compare equal.
        ctx.fpr[0].u64 = ~0ull;
        call("vesk_get_config_double", c.option);
        EXPECT_EQ(ctx.fpr[0].d, c.number) << "the whole f0 slot";
    }
}

TEST_F(ModApiExports, StringOptionsGetAGuestHeapBlockOtherTypesNone) {
    const uint32_t before = allocated();
    call("vesk_get_config_string", "mode");
    EXPECT_EQ(ctx.gpr[vesk::r_v0], 0u);
    call("vesk_get_config_string", "missing");
    EXPECT_EQ(ctx.gpr[vesk::r_v0], 0u);
    EXPECT_EQ(allocated(), before) << "nothing allocated";

    // The request is the length with its low 4 bits cleared, plus 16: a 32- or 64-byte fragment.
    const struct {
        // 15 bytes request 0 + 16, which with the 16 bytes in front fills a 32-byte fragment. 16
        // bytes request 16 + 16, and the resulting 48 need the 64-byte one.
        const char* option;
        const char* text;
        uint32_t fragment;
    } cases[] = {{"fifteen", "fifteen bytes..", 32}, {"sixteen", "sixteen bytes...", 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        call("vesk_get_config_string", c.option);
        const uint32_t block = uint32_t(ctx.gpr[vesk::r_v0]);
        ASSERT_NE(block, 0u);
        // Checks the upper half, which the cut to 32 bits above dropped.
        EXPECT_EQ(ctx.gpr[vesk::r_v0], vesk::sign_extend(block));
        EXPECT_EQ(vesk::read_guest_string(rdram, block), c.text);
        EXPECT_EQ(block_size(block), c.fragment);

        TranslatedFunction* free_string = vesk::overlays::get_base_export("vesk_free_config_string");
        ctx.gpr[vesk::r_a0] = 0;
        free_string(rdram, &ctx);
        EXPECT_NE(allocated(), before) << "0 frees nothing";
        // Freeing the block brings the count back to its starting value, so the next case can
        // compare with the same number.
        ctx.gpr[vesk::r_a0] = vesk::sign_extend(block);
        free_string(rdram, &ctx);
        EXPECT_EQ(allocated(), before);
    }
}

TEST_F(ModApiExports, VersionDependenciesAndPaths) {
    constexpr uint32_t words = 0x80210000;
    ctx.gpr[vesk::r_a0] = vesk::sign_extend(words);
    ctx.gpr[vesk::r_a1] = vesk::sign_extend(words + 4);
    ctx.gpr[vesk::r_a2] = vesk::sign_extend(words + 8);
    // Called directly, because call() would replace the a0 pointer with the address of a string.
    vesk::overlays::get_ext_base_export("vesk_get_mod_version")(rdram, &ctx, mod);
    EXPECT_EQ(vesk::load_u32(rdram, words), 1u);
    EXPECT_EQ(vesk::load_u32(rdram, words + 4), 2u);
    EXPECT_EQ(vesk::load_u32(rdram, words + 8), 3u);

    call("vesk_is_dependency_met", "dep");
    EXPECT_EQ(ctx.gpr[vesk::r_v0], 2u) << "declared, not loaded";
    mods::ModManagerTestAccess::mark_loaded(mods::mod_manager(), "dep");
    mods::ModManagerTestAccess::mark_loaded(mods::mod_manager(), "other");
    // Status 1 is an id abc does not declare, whether that mod is loaded or unknown; 3 is a
    // declared and loaded mod whose version, here 1.9.0, falls short of 2.0.0.
    const struct {
        const char* id;
        uint64_t status;
    } dependencies[] = {{"other", 1}, {"dep", 3}, {"nobody", 1}};
    for (const auto& d : dependencies) {
        call("vesk_is_dependency_met", d.id);
        EXPECT_EQ(ctx.gpr[vesk::r_v0], d.status) << d.id;
    }

    call("vesk_get_mod_file_path", "");
    EXPECT_EQ(vesk::read_guest_string(rdram, uint32_t(ctx.gpr[vesk::r_v0])),
              (mods::get_mods_directory() / "abc.nvm").string());
    vesk::overlays::get_base_export("vesk_get_mod_folder_path")(rdram, &ctx);
    EXPECT_EQ(vesk::read_guest_string(rdram, uint32_t(ctx.gpr[vesk::r_v0])), mods::get_mods_directory().string());
}

// A null pointer, or a word that runs past the end of guest memory, is skipped; the others
// are still written.
TEST_F(ModApiExports, VersionWordsOutsideGuestMemoryAreNotWritten) {
    constexpr uint32_t minor = 0x80210010;
    // The last aligned word of guest memory. Two bytes further on, at 0x9FFFFFFE, a word would
    // need bytes up to 0xA0000001, so it must be left out whole, not written in part.
    constexpr uint32_t last_word = 0x9FFFFFFC;
    const uint32_t kept = vesk::load_u32(rdram, last_word);
    ctx.gpr[vesk::r_a0] = 0;
    ctx.gpr[vesk::r_a1] = vesk::sign_extend(minor);
    ctx.gpr[vesk::r_a2] = vesk::sign_extend(last_word + 2);
    vesk::overlays::get_ext_base_export("vesk_get_mod_version")(rdram, &ctx, mod);
    EXPECT_EQ(vesk::load_u32(rdram, minor), 2u);
    EXPECT_EQ(vesk::load_u32(rdram, last_word), kept);
}

TEST_F(ModApiExports, TheSaveFileMovesIntoTheModsFolderOnlyForPlainNames) {
    call("vesk_change_save_file", "extra");
    const fs::path expected = folder->path() / "saves" / "abc" / "extra.bin";
    EXPECT_EQ(vesk::get_save_file_path(), expected);
    // Repeating the name must give the same path, not a folder nested inside the first.
    call("vesk_change_save_file", "extra");
    EXPECT_EQ(vesk::get_save_file_path(), expected);
    vesk::overlays::get_base_export("vesk_get_save_file_path")(rdram, &ctx);
    EXPECT_EQ(vesk::read_guest_string(rdram, uint32_t(ctx.gpr[vesk::r_v0])), expected.string());

    // A refused name leaves the previous save file in force: separators, the folder itself, its
    // parent, an absolute path and an empty name.
    for (const char* name : {"a/b", "..", "/root", "", "."}) {
        call("vesk_change_save_file", name);
        EXPECT_EQ(vesk::get_save_file_path(), expected) << '"' << name << '"';
    }
}

TEST_F(ModApiExports, GuestStringsEndAtTheEndOfGuestMemory) {
    const uint32_t end = uint32_t(0x80000000u + vesk::guest_committed_size);
    // Puts "abc" in the last three bytes, with no room for an ending zero, so the reader has to
    // stop at the limit.
    for (uint32_t i = 1; i <= 3; ++i) vesk::store_u8(rdram, end - i, uint8_t('a' + 3 - i));
    EXPECT_EQ(vesk::mods::read_mod_string_arg(rdram, end - 3), "abc");
    EXPECT_EQ(vesk::mods::read_mod_string_arg(rdram, end), "");
    EXPECT_EQ(vesk::mods::read_mod_string_arg(rdram, 0x7FFFFFFF), "") << "below guest memory";
}

// ---- hook return values

struct Read {
    const char* getter;
    // Registers expected after the getter. A v1 of 0 means that the getter must leave v1
    // untouched.
    uint64_t v0, v1;
};
// Worked from a saved v0 whose low word is 0x80000081. The low 16 bits, 0x0081, are positive
// either way; the low byte 0x81 is -127 signed and 129 unsigned. Even the u32 getter sign-extends
// its word.
const Read getters[] = {
    {"veskhook_get_return_s32", 0xFFFFFFFF80000081ull, 0}, {"veskhook_get_return_u32", 0xFFFFFFFF80000081ull, 0},
    {"veskhook_get_return_ptr", 0xFFFFFFFF80000081ull, 0}, {"veskhook_get_return_s16", 0x81, 0},
    {"veskhook_get_return_u16", 0x81, 0},                  {"veskhook_get_return_s8", 0xFFFFFFFFFFFFFF81ull, 0},
    {"veskhook_get_return_u8", 129, 0},                    {"veskhook_get_return_s64", 0xFFFFFFFF80000081ull, 2},
    {"veskhook_get_return_u64", 0xFFFFFFFF80000081ull, 2},
};

// Every getter from a fresh context each.
std::vector<CpuContext> read_all() {
    std::vector<CpuContext> out;
    for (const Read& r : getters) {
        CpuContext ctx;
        vesk::reset_context(ctx);
        // A marker that shows whether a getter wrote v1.
        ctx.gpr[vesk::r_v1] = 0x55;
        vesk::overlays::get_base_export(r.getter)(nullptr, &ctx);
        out.push_back(ctx);
    }
    return out;
}
// Hooks are plain functions and cannot capture anything, so they leave their results in these
// variables for the test to check after run_hook.
std::vector<CpuContext> in_hook;
void recording_hook(uint8_t*, CpuContext*) { in_hook = read_all(); }
uint64_t float_single = 0, float_whole = 0;
void float_hook(uint8_t*, CpuContext*) {
    CpuContext out;
    vesk::reset_context(out);
    // The upper half has to survive the float getter, which replaces the low 32 bits only. The
    // double getter then runs on the same context and replaces all 64.
    out.fpr[0].u64 = 0xAAAAAAAABBBBBBBBull;
    vesk::overlays::get_base_export("veskhook_get_return_float")(nullptr, &out);
    float_single = out.fpr[0].u64;
    vesk::overlays::get_base_export("veskhook_get_return_double")(nullptr, &out);
    float_whole = out.fpr[0].u64;
}

TEST_F(ModApiExports, HookReturnGettersReadTheSavedRegisters) {
    vesk::mods::resize_hook_slots(1);
    vesk::mods::add_hook(0, 0, recording_hook);
    ctx.gpr[vesk::r_v0] = 0x1234567880000081ull;  // only the low 32 bits count
    ctx.gpr[vesk::r_v1] = 2;
    ctx.fpr[0].u64 = std::bit_cast<uint64_t>(-1.5);
    run_hook(rdram, &ctx, 0);
    ASSERT_EQ(in_hook.size(), std::size(getters));
    for (size_t i = 0; i < std::size(getters); ++i) {
        SCOPED_TRACE(getters[i].getter);
        EXPECT_EQ(in_hook[i].gpr[vesk::r_v0], getters[i].v0);
        EXPECT_EQ(in_hook[i].gpr[vesk::r_v1], getters[i].v1 == 0 ? 0x55 : getters[i].v1) << "v1 only for 64 bits";
    }

    // A single's bits, and a double's whole slot.
    vesk::mods::clear_hooks();
    vesk::mods::resize_hook_slots(1);
    vesk::mods::add_hook(0, 0, float_hook);
    run_hook(rdram, &ctx, 0);
    // -1.5 as a double is 0xBFF8000000000000, whose low word is 0, so the expected slot is
    // 0xAAAAAAAA00000000.
    EXPECT_EQ(float_single, 0xAAAAAAAA00000000ull | (std::bit_cast<uint64_t>(-1.5) & 0xFFFFFFFF));
    EXPECT_EQ(float_whole, std::bit_cast<uint64_t>(-1.5));
    vesk::mods::clear_hooks();

    std::vector<CpuContext> outside;
    // A new thread has not run a hook, so its getters must give 0 and not the registers saved for
    // the hooks above.
    std::thread([&] { outside = read_all(); }).join();
    for (size_t i = 0; i < outside.size(); ++i) {
        EXPECT_EQ(outside[i].gpr[vesk::r_v0], 0u) << getters[i].getter;
    }
}

} // namespace
