// Game-start loads through the runtime's own mod manager, whose display names the error box uses.
#include "../N64Vesk/mod_symbols_writer.h"
#include "mod_loading_fixture.h"
#include "vesk/guest_memory.h"

namespace {

using namespace mod_loading;

// A patch turning any 4-byte image into itself followed by "XY".
const std::string append_xy_patch = [] {
    // In the BPS format the top bit of a byte ends a number, so a value below 128 takes one byte:
    // 0x84 is 4 and 0x86 is 6. An action number holds the length minus one above two bits of
    // action kind. The twelve zero bytes fill the place of the three CRC-32 words at the end, so
    // the tests that expect this patch to apply rely on those words not being compared.
    std::string p = "BPS1";
    p += char(0x84); // source size 4
    p += char(0x86); // target size 6
    p += char(0x80); // no metadata
    // Length 4 is stored as 3, giving 0x8C: the four source bytes are copied unchanged.
    p += char(0x80 | (3 << 2) | 0); // source read 4
    // Length 2 is stored as 1, giving 0x85, and the two literal bytes have to follow the action
    // directly.
    p += char(0x80 | (1 << 2) | 1); // target read 2
    p += "XY";
    p += std::string(12, '\0');
    return p;
}();

// Each case makes the load stop at one stage and compares the whole box text, so an extra or
// missing line fails too. The image must still be the plain four bytes afterwards.
TEST_F(ModLoading, FailingStagesAndTheirBoxText) {
    const std::vector<Entry> patch{{"patch.bps", append_xy_patch}};
    struct Case {
        std::string name;
        std::vector<ModFile> mods;
        std::string game_id;
        std::string text;
    };
    // Several cases also hold something that must not be reported. The project version is 1.0.0,
    // so a minimum of 1.0.1 fails while mod b's equal 1.0.0 passes, and the absent optional
    // dependency "opt" gets no line. The patch for another image declares source size 5 (0x85)
    // against a 4-byte image.
    const Case cases[] = {
        {"unregistered game", {{"a.nvm", "a"}}, "other", box("other: Invalid game\n")},
        {"minimum version above the program's",
         {{"a.nvm", "a", R"("minimum_vesk_version": "1.0.1")"}, {"b.nvm", "b", R"("minimum_vesk_version": "1.0.0")"}},
         "halvex",
         box("a name: Mod requires a newer version of this project (1.0.1)\n")},
        {"rejected patch", {{"p.nvm", "p", "", {{"patch.bps", "BPS1"}}}}, "halvex", box("p name: Invalid ROM patch\n")},
        {"patch for another image", {{"p.nvm", "p", "", {{"patch.bps", "BPS1\x85\x86\x80" + std::string(12, '\0')}}}},
         "halvex", box("p name: Invalid ROM patch\n")},
        {"missing dependency", {{"a.nvm", "a", R"("dependencies": ["dep"], "optional_dependencies": ["opt"])"}}, "halvex",
         box("a name: Missing dependency (dep)\n")},
        {"older dependency",
         {{"a.nvm", "a", R"("dependencies": ["dep:2.0.0"])"}, {"d.nvm", "dep", R"("version": "1.0.0")"}},
         "halvex",
         box("a name: Wrong dependency version (requires mod \"dep\" 2.0.0, got 1.0.0)\n")},
    };
    for (const Case& c : cases) {
        // Set anew for each case, so that an image changed by one case cannot decide the result of
        // the next.
        vesk::set_rom_contents({1, 2, 3, 4});
        open(c.mods);
        EXPECT_EQ(load(c.game_id), c.text) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(vesk::get_rom().begin(), vesk::get_rom().end()), (std::vector<uint8_t>{1, 2, 3, 4}))
            << c.name;
    }
}

// The first patch mod in opened order holds the image. The second and the third are both reported
// against that first one, not against each other.
TEST_F(ModLoading, LaterPatchModsConflictWithTheFirst) {
    const std::vector<Entry> patch{{"patch.bps", append_xy_patch}};
    vesk::set_rom_contents({1, 2, 3, 4});
    open({{"1.nvm", "p1", "", patch}, {"2.nvm", "p2", "", patch}, {"3.nvm", "p3", "", patch}});
    // Read back after the scan because the opened order need not follow the file names.
    const std::vector<std::string> ids = opened_ids(3);
    EXPECT_EQ(load(), box(ids[1] + " name: ROM patch mod conflict (conflicts with " + ids[0] + " name)\n" + ids[2] +
                          " name: ROM patch mod conflict (conflicts with " + ids[0] + " name)\n"));
    // Four bytes rather than the patched six: the patch of the first mod is not left in force when
    // the others conflict.
    EXPECT_EQ(vesk::get_rom().size(), 4u);
}

// The name has no ".nvm", so open writes a folder mod, from which a single file can be removed
// after the scan. The load then adds "(Internal error)", unlike the plain text for a patch that
// was read and rejected.
TEST_F(ModLoading, PatchFileGoneSinceTheScan) {
    vesk::set_rom_contents({1, 2, 3, 4});
    open({{"folder", "p", "", {{"patch.bps", append_xy_patch}}}});
    fs::remove(mods::get_mods_directory() / "folder" / "patch.bps");
    EXPECT_EQ(load(), box("p name: Invalid ROM patch (Internal error)\n"));
}

TEST_F(ModLoading, SelectedModsArePrintedInOpenedOrderBeforeAnyFailure) {
    // Six files are written but five ids are read back below: the fixture registers "halvex"
    // alone, and the mod for game "other" is expected not to be opened.
    open({{"1.nvm", "a"},
          {"2.nvm", "off", R"("enabled_by_default": false)"},
          {"3.nvm", "elsewhere", R"("game_id": "other")"},
          {"4.nvm", "late", R"("minimum_vesk_version": "2.0.0")"},
          {"5.nvm", "mode", R"("custom_gamemode": true)"},
          {"6.nvm", "z"}});
    // Builds the expected lines from the opened order. "late" is among them although its version
    // check fails, which shows that the printing comes before that check.
    auto expected = [](const std::string& mode) {
        std::string text;
        for (const std::string& id : opened_ids(5)) {
            if (id != "off" && (id != "mode" || mode == "mode")) text += "Loading mod " + id + "\n";
        }
        return text;
    };
    EXPECT_EQ(load(), box("late name: Mod requires a newer version of this project (2.0.0)\n"));
    EXPECT_EQ(output, expected(""));
    // The custom game mode mod joins only its own game mode.
    EXPECT_NE(load("halvex", "mode"), "");
    // The load above had to fail, because of "late": after a successful one the next load would be
    // refused with "Mods already loaded!" and print no mod lines.
    EXPECT_EQ(output, expected("mode"));
    EXPECT_NE(load("halvex", "other mode"), "");
    EXPECT_EQ(output, expected(""));
}

// The fixture starts code_size at 0xDEAD, so the zero must have been written by the load itself.
TEST_F(ModLoading, WithoutModsTheCodeTakesNoSpace) {
    open({{"a.nvm", "a", R"("game_id": "other")"}});
    EXPECT_EQ(load(), "");
    EXPECT_EQ(code_size, 0u);
    EXPECT_EQ(output, "");
}

TEST_F(ModLoading, PatchReplacesTheImageOnceAndAFailedLoadRestoresIt) {
    const std::vector<uint8_t> original{1, 2, 3, 4};
    const std::vector<uint8_t> patched{1, 2, 3, 4, 'X', 'Y'};
    auto rom = [] { return std::vector<uint8_t>(vesk::get_rom().begin(), vesk::get_rom().end()); };
    vesk::set_rom_contents(original);
    // Kept to tell the same buffer from an equal copy after a failed load.
    const uint8_t* const image = vesk::get_rom().data();
    open({{"p.nvm", "p", "", {{"patch.bps", append_xy_patch}}}, {"q.nvm", "q", R"("dependencies": ["absent"])"}});
    const std::string archive = mod_fixtures::read_file(mods::get_mods_directory() / "p.nvm");

    // The dependency stage fails after the patch: the next load starts from the plain image,
    // the very image the patch was made from rather than a copy of it.
    EXPECT_EQ(load(), box("q name: Missing dependency (absent)\n"));
    EXPECT_EQ(rom(), original);
    EXPECT_EQ(vesk::get_rom().data(), image);
    // Repeating the load proves the restore: the patch declares a 4-byte source, so a leftover
    // 6-byte image should end in a patch error for p instead.
    EXPECT_EQ(load(), box("q name: Missing dependency (absent)\n"));
    EXPECT_EQ(rom(), original);

    // With q disabled its missing dependency no longer counts, and the same patch now stays
    // applied.
    mods::enable_mod("q", false);
    EXPECT_EQ(load(), "");
    EXPECT_EQ(rom(), patched);
    // Loading must not write to the mod's archive.
    EXPECT_EQ(mod_fixtures::read_file(mods::get_mods_directory() / "p.nvm"), archive);

    // A second load while these mods are in force is refused and changes nothing.
    EXPECT_EQ(load(), box("halvex: Failed to load mod code (Mods already loaded!)\n"));
    // The refused load prints this line and no "Loading mod" line.
    EXPECT_EQ(output, "Mods already loaded!\n");
    EXPECT_EQ(rom(), patched);
}

// ---- Code mods: symbols and placement ----

constexpr uint32_t local_section = 0x80000000;

// Section A: 16 code bytes, 32 bss bytes, a word at 8 pointing 256 bytes into B. A fixed
// section, then B with 512 bytes.
N64Vesk::test::SymbolFileWriter placement_symbols() {
    // Mod "one" loads with these symbols and a manifest that declares no dependencies, so the
    // names "*" and "." need no entry there. The three sections lie back to back in the code file
    // at 0, 16 and 20, which makes 532 bytes. The relocation's target is the local_section bit
    // combined with index 2, the third section.
    N64Vesk::test::SymbolFileWriter w;
    w.dependencies = {w.name("*"), w.name(".")};
    w.sections = {
        {.rom = 0, .vram = 0x80200000, .size = 16, .bss_size = 32,
         .relocs = {{.offset = 8, .type = 2, .target_offset = 256, .target = local_section | 2}}},
        {.flags = 3, .rom = 16, .vram = 0x80400000, .size = 4},
        {.rom = 20, .vram = 0x80300000, .size = 512},
    };
    return w;
}
// The third word, at offset 8, holds B's link address plus 256, the value the relocation has to
// move. The word at 16 belongs to the fixed section and the word at 20 is B's first.
const std::string placement_code =
    words({0x11111111, 0x22222222, 0x80300000 + 256, 0x44444444, 0x55555555, 0x66666666}, 20 + 512);

TEST_F(CodeModLoading, SectionsArePlacedOneAfterAnotherWithDataRelocated) {
    N64Vesk::test::SymbolFileWriter second;
    second.sections = {{.rom = 0, .vram = 0x80500000, .size = 8}};
    open({{"1.nvm", "one", "", {{"mod_syms.bin", as_string(placement_symbols().bytes())}, {"mod_binary.bin", placement_code}}},
          {"2.nvm", "two", "", {{"mod_syms.bin", as_string(second.bytes())}, {"mod_binary.bin", words({0xCAFEF00D, 7})}}}});
    ASSERT_EQ(load_code(), "");
    // Either mod may come first in the scan, so both layouts are worked out. Mod two takes 8 bytes
    // rounded to 16 plus 1024, which is 1040. Mod one takes 48 + 1024 + 512 + 1024 = 2608.
    const bool one_first = mods::get_mod_id(0) == "one";
    const uint32_t one = one_first ? base : base + 1040;
    const uint32_t two = one_first ? base + 2608 : base;

    EXPECT_EQ(vesk::load_u32(rdram(), one), 0x11111111u);
    EXPECT_EQ(vesk::load_u32(rdram(), one + 8), one + 1072 + 256);  // B's load address plus 256
    // The memory was filled with 0xAA, so zeros here show that the bss was cleared and not merely
    // skipped.
    for (uint32_t b = 16; b < 48; b++) EXPECT_EQ(vesk::load_u8(rdram(), one + b), 0) << b;
    EXPECT_EQ(vesk::load_u32(rdram(), one + 1072), 0x66666666u);
    EXPECT_EQ(vesk::load_u32(rdram(), 0x80400000), 0xAAAAAAAAu);  // fixed: nothing copied
    // 16 + 32 rounded to 16, plus 1024; then B's 512 bytes and the final gap.
    EXPECT_EQ(vesk::load_u32(rdram(), two), 0xCAFEF00Du);
    EXPECT_EQ(code_size, 2608u + 1040u);
}

// A pointer in packed data: its word starts at an odd address and is the guest's bytes there.
TEST_F(CodeModLoading, AnUnalignedDataRelocationPatchesTheBytesItCovers) {
    // Bytes 1 to 4 of the code are 80 20 00 40, the link address 0x80200000 plus 0x40. Loaded at
    // 0x81000000 they become 81 00 00 40, while byte 0 and the bytes from 5 on stay as they were.
    N64Vesk::test::SymbolFileWriter w;
    w.sections = {{.rom = 0, .vram = 0x80200000, .size = 12,
                   .relocs = {{.offset = 1, .type = 2, .target_offset = 0x40, .target = local_section}}}};
    open({{"a.nvm", "a", "", {{"mod_syms.bin", as_string(w.bytes())},
                              {"mod_binary.bin", words({0x11802000, 0x40223344, 0x55667788})}}}});
    ASSERT_EQ(load_code(), "");
    const uint8_t expected[12] = {0x11, 0x81, 0x00, 0x00, 0x40, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    for (uint32_t b = 0; b < 12; b++) EXPECT_EQ(vesk::load_u8(rdram(), base + b), expected[b]) << b;
}

TEST_F(CodeModLoading, SymbolStageFailures) {
    // Applies one change to a fresh copy of the valid symbols, so that a case differs from a
    // loadable mod in that point alone.
    auto with = [](auto change) {
        N64Vesk::test::SymbolFileWriter w = placement_symbols();
        change(w);
        return as_string(w.bytes());
    };
    const std::string good = as_string(placement_symbols().bytes());
    struct Case {
        std::string name;
        std::vector<Entry> files;
        std::string detail;
        bool rom_view = true;
    };
    // The size cases are just out of range: the sections need 532 code bytes but 500 are given,
    // and a 4-byte relocation at 14 ends at 18 in a 16-byte section. The large bss starts above
    // 0x81000000 and so ends past 0xA0000000.
    const Case cases[] = {
        {"no code file", {{"mod_syms.bin", good}}, "Mod has a symbol file but no binary file"},
        {"undeclared dependency",
         {{"mod_syms.bin", with([](auto& w) { w.dependencies.push_back(w.name("other")); })},
          {"mod_binary.bin", placement_code}},
         "Dependency is present in mod symbols but not in the manifest"},
        {"hooks without a ROM view",
         {{"mod_syms.bin", with([](auto& w) {
               w.sections[0].functions = {{0, 8}};
               w.hooks = {{0, 0x1000, 0x80001000, 0}};
           })},
          {"mod_binary.bin", placement_code}},
         "Function hooks are currently unavailable in this project", false},
        {"section past the code file", {{"mod_syms.bin", good}, {"mod_binary.bin", placement_code.substr(0, 500)}},
         "Failed to parse mod symbol file"},
        {"relocation outside its section",
         {{"mod_syms.bin", with([](auto& w) { w.sections[0].relocs[0].offset = 14; })}, {"mod_binary.bin", placement_code}},
         "Failed to parse mod symbol file"},
        {"placement above the committed memory",
         {{"mod_syms.bin", with([](auto& w) { w.sections[2].bss_size = 0x1F000000; })}, {"mod_binary.bin", placement_code}},
         "Failed to parse mod symbol file"},
    };
    for (const Case& c : cases) {
        // Refilled so that the check for untouched memory judges this case alone.
        std::fill(memory.begin(), memory.end(), 0xAA);
        open({{"a.nvm", "a", "", c.files}});
        EXPECT_EQ(load_code(c.rom_view), box("a name: Failed to load mod code (" + c.detail + ")\n")) << c.name;
        EXPECT_EQ(vesk::load_u32(rdram(), base), 0xAAAAAAAAu) << c.name;  // nothing written
    }
}

// Two mods fail for want of a code file and one is complete. The load as a whole reports an error,
// yet the complete mod's code is still copied.
TEST_F(CodeModLoading, AFailedModTakesNoSpaceAndEveryFailureIsListed) {
    N64Vesk::test::SymbolFileWriter tiny;
    tiny.sections = {{.rom = 0, .vram = 0x80500000, .size = 4}};
    const std::string syms = as_string(tiny.bytes());
    open({{"1.nvm", "bad1", "", {{"mod_syms.bin", syms}}},
          {"2.nvm", "good", "", {{"mod_syms.bin", syms}, {"mod_binary.bin", words({0x12345678})}}},
          {"3.nvm", "bad2", "", {{"mod_syms.bin", syms}}}});
    std::string expected;
    for (const std::string& id : opened_ids(3)) {
        if (id != "good") expected += id + " name: Failed to load mod code (Mod has a symbol file but no binary file)\n";
    }
    EXPECT_EQ(load_code(), box(expected));
    // The good mod sits exactly at the base whatever its place in the scan, so a failed mod before
    // it has used no room.
    EXPECT_EQ(vesk::load_u32(rdram(), base), 0x12345678u);
}

} // namespace
