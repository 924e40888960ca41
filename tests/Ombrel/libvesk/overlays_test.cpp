/*
 * Exercises the table that turns guest addresses into native functions, using a small test
 * cartridge with a main section, two overlays and a patch section. Registration hands over the
 * tables and init_overlays builds the starting state, after which load_overlays maps each section
 * that lies whole inside a ROM range to a RAM address. Lookups then go by address through
 * get_function, or by section and offset through the query functions. Sections have two
 * numberings, by sorted position and by section number, and the tests keep them apart. Fatal cases
 * run in death tests because they end the process.
 */
#include "test_cartridge/cartridge.h"
#include "vesk/calling_convention.h"
#include "vesk/guest_memory.h"
#include "vesk/overlays.h"
#include "vesk/runtime_routines.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace test_cartridge::layout;
namespace overlays = vesk::overlays;

void other_native(uint8_t*, CpuContext*) {}
void ext_native(uint8_t*, CpuContext*, uint64_t) {}
void other_ext_native(uint8_t*, CpuContext*, uint64_t) {}

// Positions in the sorted section table and section numbers of the cartridge.
constexpr uint16_t main_position = 0, overlay_a_position = 1, overlay_b_position = 2;
// The numbers are not in ROM order, so a position is not a number.
constexpr uint64_t main_index = 0, overlay_a_index = 2, overlay_b_index = 1;

class Overlays : public testing::Test {
protected:
    // Registration has to come first, since init_overlays works from the registered tables.
    // Running it for each test also puts back function entries that an earlier test replaced.
    void SetUp() override {
        test_cartridge::register_code();
        overlays::init_overlays();
    }
};

TEST_F(Overlays, PatchFunctionsResolveRightAfterInit) {
    EXPECT_EQ(get_function(patched_address), &test_cartridge::patched);
    EXPECT_EQ(get_function(map_overlay_b_address), &test_cartridge::map_overlay_b);
    // Section addresses hold the linked RAM addresses before anything is loaded. They are signed
    // 32-bit values, so an address such as 0x80100000 is negative and the expected value needs the
    // cast.
    EXPECT_EQ(section_addresses[main_index], static_cast<int32_t>(main_ram));
    EXPECT_EQ(section_addresses[overlay_b_index], static_cast<int32_t>(overlay_b_ram));
}

TEST_F(Overlays, LookupMissEndsTheProcessWithItsLine) {
    // The main section is not mapped before the boot's load.
    EXPECT_EXIT(get_function(boot_address), testing::ExitedWithCode(1), "^Failed to find function at 0x80100000\n$");
}

TEST_F(Overlays, BootLoadMapsTheFirstMegabyteAndTheEntryRuns) {
    test_cartridge::GuestMemory memory;
    // ROM 0x1000 to 0x101000 goes to the entry address, which covers main and both overlays whole.
    overlays::load_overlays(0x1000, entry_address, 0x100000);
    EXPECT_EQ(get_function(sum5_address), &test_cartridge::sum5);
    // A size-0 row is the runtime native of a console routine.
    EXPECT_EQ(get_function(get_mem_size_address), &osGetMemSize_vesk);
    // A cartridge function that a patch replaces runs the patch.
    EXPECT_EQ(get_function(replaced_address), &test_cartridge::patched);
    // Overlays inside the range are mapped relative to it.
    EXPECT_EQ(get_function(entry_address + overlay_a_rom - 0x1000), &test_cartridge::value_a);
    // Overlay A starts 0x100 bytes into the range, so it lands at the entry address plus 0x100 and
    // not at its linked address. Its section address has to follow, or code using it would refer
    // to the wrong place.
    EXPECT_EQ(section_addresses[overlay_a_index], static_cast<int32_t>(entry_address + overlay_a_rom - 0x1000));

    CpuContext ctx;
    vesk::reset_context(ctx);
    // Runs the entry function natively with guest memory and a reset context; the marker it leaves
    // in memory shows that it really ran.
    get_function(entry_address)(memory.rdram(), &ctx);
    EXPECT_EQ(vesk::load_u32(memory.rdram(), marker_address), marker_value);
}

TEST_F(Overlays, OverlaysSharingAnAreaReplaceEachOther) {
    overlays::load_overlays(overlay_a_rom, overlay_a_ram, overlay_a_size);
    EXPECT_EQ(get_function(overlay_a_ram), &test_cartridge::value_a);

    // Overlay B is mapped by patch code through the fixed-address export.
    test_cartridge::GuestMemory memory;
    CpuContext ctx;
    vesk::reset_context(ctx);
    // The patch function is called as translated code would call it, through its address with
    // memory and context.
    get_function(map_overlay_b_address)(memory.rdram(), &ctx);
    EXPECT_EQ(get_function(overlay_b_ram), &test_cartridge::value_b);
    EXPECT_EQ(get_function(overlay_b_ram + value_b2_offset), &test_cartridge::value_b2);
    // Replacing A's function leaves its section address alone: both sections keep an address even
    // though their functions compete for the same area.
    EXPECT_EQ(section_addresses[overlay_a_index], static_cast<int32_t>(overlay_a_ram));
    EXPECT_EQ(section_addresses[overlay_b_index], static_cast<int32_t>(overlay_b_ram));

    // Mapping A again replaces the shared address; B's other entry stays.
    overlays::load_overlays(overlay_a_rom, overlay_a_ram, overlay_a_size);
    EXPECT_EQ(get_function(overlay_a_ram), &test_cartridge::value_a);
    // Mapping overwrites entries address by address and does not first clear the area, so a B
    // function at an address that A does not use can still be found.
    EXPECT_EQ(get_function(overlay_b_ram + value_b2_offset), &test_cartridge::value_b2);
}

// A section is mapped whole or not at all. The three ranges are 0x1108..0x1114, which cuts off B's
// end, 0x110C..0x111C, which misses B's start, and 0x1104..0x110C, which misses A's start and B's
// end.
TEST_F(Overlays, RangeCoveringPartOfASectionMapsNoneOfIt) {
    const uint32_t ram = 0x80300000;
    struct Case {
        uint32_t rom, size;
    };
    // Overlay A is 0x1100..0x1108, overlay B 0x1108..0x1118.
    for (Case c : {Case{overlay_b_rom, overlay_b_size - 4}, Case{overlay_b_rom + 4, overlay_b_size},
                   Case{overlay_a_rom + 4, overlay_a_size}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.rom << "+" << c.size);
        overlays::load_overlays(c.rom, ram, c.size);
        // Unchanged linked addresses show that neither overlay was moved by the partial range.
        EXPECT_EQ(section_addresses[overlay_a_index], static_cast<int32_t>(overlay_a_ram));
        EXPECT_EQ(section_addresses[overlay_b_index], static_cast<int32_t>(overlay_b_ram));
    }
    EXPECT_EXIT(get_function(ram), testing::ExitedWithCode(1), "Failed to find function at 0x80300000");

    // A range starting inside A and holding B whole maps only B.
    overlays::load_overlays(overlay_a_rom + 4, ram, 4 + overlay_b_size);
    EXPECT_EQ(section_addresses[overlay_a_index], static_cast<int32_t>(overlay_a_ram));
    EXPECT_EQ(section_addresses[overlay_b_index], static_cast<int32_t>(ram + 4));
    EXPECT_EQ(get_function(ram + 4 + value_b2_offset), &test_cartridge::value_b2);
}

TEST_F(Overlays, AddedFunctionsReplaceEntries) {
    // Works for an address that has no entry yet as well as for one that does, where the new
    // function takes over.
    overlays::add_loaded_function(0x81000000, other_native);
    EXPECT_EQ(get_function(0x81000000), &other_native);
    overlays::add_loaded_function(patched_address, other_native);
    EXPECT_EQ(get_function(patched_address), &other_native);
    // Initialising again rebuilds the function entries, so the replacement is gone and the
    // registered patch is back.
    overlays::init_overlays();
    EXPECT_EQ(get_function(patched_address), &test_cartridge::patched);
}

TEST_F(Overlays, SectionQueriesUseTheSortedTable) {
    EXPECT_EQ(overlays::get_section_index_map().at(main_rom), main_position);
    EXPECT_EQ(overlays::get_section_index_map().at(overlay_b_rom), overlay_b_position);
    EXPECT_EQ(overlays::get_section_ram_addr(overlay_a_position), overlay_a_ram);
    EXPECT_EQ(overlays::get_section_address_index(main_position), main_index);
    EXPECT_EQ(overlays::get_section_address_index(overlay_a_position), overlay_a_index);
    EXPECT_EQ(overlays::get_section_address_index(overlay_b_position), overlay_b_index);
    EXPECT_EQ(overlays::get_section_number_map().at(overlay_a_rom), overlay_a_index);
    EXPECT_EQ(overlays::get_section_number_map().at(overlay_b_rom), overlay_b_index);
    // By number: overlay A's value_a, not what overlay B holds at the same offset.
    EXPECT_EQ(overlays::get_base_function_by_number(overlay_a_index, value_a_offset), test_cartridge::value_a);
    EXPECT_EQ(overlays::get_base_function_by_number(overlay_b_index, value_b2_offset), test_cartridge::value_b2);
    // 0xFFFE is not a table position: it selects the manually registered patch symbols, and the
    // offset is then the symbol's full address.
    EXPECT_EQ(overlays::get_base_function_by_number(0xFFFE, load_overlays_symbol), test_cartridge::load_overlays_export);
    // The cartridge has three sections, numbered 0 to 2, so 3 is the first invalid one and yields
    // null rather than a failure.
    EXPECT_EQ(overlays::get_base_function_by_number(3, 0), nullptr);
    EXPECT_TRUE(overlays::get_section_relocs(main_position).empty());
    EXPECT_TRUE(overlays::get_section_relocs(3).empty());

    struct Case {
        uint16_t position;
        uint32_t offset;
        TranslatedFunction* expected;
    };
    // Offsets must hit the exact start of a function. For a cartridge function that a patch
    // replaces, the answer is the patch, just as with a lookup by address.
    const Case cases[] = {
        {main_position, sum5_offset, test_cartridge::sum5},
        {main_position, replaced_offset, test_cartridge::patched},
        {main_position, sum5_offset + 4, nullptr},  // inside a function, not its start
        {main_position, main_size, nullptr},        // past the section
        {overlay_b_position, value_b2_offset, test_cartridge::value_b2},
        {3, 0, nullptr},  // past the table
        {0xFFFE, load_overlays_symbol, test_cartridge::load_overlays_export},
        {0xFFFE, load_overlays_symbol + 4, nullptr},
        {0xFFFE, 0x90000000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " +0x" << std::hex << c.offset);
        EXPECT_EQ(overlays::get_base_function(c.position, c.offset), c.expected);
        FuncEntry entry{};
        const bool found = overlays::get_func_entry_by_offset(c.position, c.offset, entry);
        // Manual patch symbols have a function but no FuncEntry, so the entry lookup fails for
        // 0xFFFE even where get_base_function succeeds.
        EXPECT_EQ(found, c.expected != nullptr && c.position != 0xFFFE);
        if (found) {
            EXPECT_EQ(entry.func, c.expected);
            EXPECT_EQ(entry.offset, c.offset);
        }
    }
    // Here the section is named by its ROM start and the function by its linked address; a ROM
    // address at which no section starts gives null.
    EXPECT_EQ(overlays::get_base_function_by_vram(main_rom, add64_address), &test_cartridge::add64);
    EXPECT_EQ(overlays::get_base_function_by_vram(0x1234, add64_address), nullptr);
}

TEST_F(Overlays, PatchSectionQueries) {
    EXPECT_EQ(overlays::get_patch_section_index_map().at(patch_rom), 0);
    EXPECT_EQ(overlays::get_patch_section_ram_addr(0), patch_ram);
    EXPECT_EQ(overlays::get_patch_section_rom_addr(0), patch_rom);
    // There is one patch section, so index 1 is out of range; the address queries report that as
    // -1, the function query as null.
    EXPECT_EQ(overlays::get_patch_section_ram_addr(1), -1);
    EXPECT_EQ(overlays::get_patch_section_rom_addr(1), -1);
    ASSERT_NE(overlays::get_patch_function(0, 1), nullptr);
    EXPECT_EQ(overlays::get_patch_function(0, 1)->func, &test_cartridge::map_overlay_b);
    EXPECT_EQ(overlays::get_patch_function(0, 2), nullptr);
    EXPECT_EQ(overlays::get_patch_function(1, 0), nullptr);
    FuncEntry entry{};
    EXPECT_TRUE(overlays::get_patch_func_entry_by_offset(0, map_overlay_b_offset, entry));
    EXPECT_EQ(entry.size, map_overlay_b_size);
    // The offset equal to the section's size is just past its end and must not match.
    EXPECT_FALSE(overlays::get_patch_func_entry_by_offset(0, patch_size, entry));
    auto relocs = overlays::get_patch_section_relocs(0);
    ASSERT_EQ(relocs.size(), 1u);
    EXPECT_EQ(relocs[0].target_section, 0xFFFE);
    EXPECT_TRUE(overlays::get_patch_section_relocs(1).empty());

    auto patched = overlays::get_patched_functions();
    ASSERT_EQ(patched.size(), 1u);
    // The map is keyed by the native function, which lets a caller find out from a function
    // pointer that it belongs to a patch.
    EXPECT_EQ(patched.at(&test_cartridge::patched), (std::pair<uint64_t, uint64_t>{0, 0}));
}

TEST_F(Overlays, PatchImageIsCopiedBigEndian) {
    test_cartridge::GuestMemory memory;
    auto image = overlays::get_patch_binary();
    // The size is asserted first because the std::equal below takes no end for patch_image and
    // would otherwise read beyond it.
    ASSERT_EQ(image.size(), sizeof(patch_image));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), patch_image));
    overlays::read_patch_data(memory.rdram(), patch_ram);
    EXPECT_EQ(vesk::load_u32(memory.rdram(), patch_ram), 0x03E00008u);  // jr ra
    // The instruction is 0x34020002, and in big-endian order its lowest byte, 2, sits at the
    // highest address, four plus three bytes in.
    EXPECT_EQ(vesk::load_u8(memory.rdram(), patch_ram + 7), 2);        // ori v0, zero, 2
    // The low 26 bits are 0x3C00000; shifted left by two they give 0x0F000000, and the top four
    // bits come from the jump's own address, which makes 0x8F000000.
    EXPECT_EQ(vesk::load_u32(memory.rdram(), patch_ram + patch_jump_offset), 0x0BC00000u);  // j 0x8F000000
}

// The first registration of a name wins and later ones are ignored, the reverse of
// add_loaded_function. Plain and extended exports differ in signature and live in separate name
// spaces, so a name in one is unknown in the other.
TEST_F(Overlays, ExportsKeepTheirFirstFunction) {
    overlays::register_base_export("vesk_test_export", other_native);
    overlays::register_base_export("vesk_test_export", test_cartridge::sum5);
    EXPECT_EQ(overlays::get_base_export("vesk_test_export"), &other_native);
    overlays::register_ext_base_export("vesk_test_ext", ext_native);
    overlays::register_ext_base_export("vesk_test_ext", other_ext_native);
    EXPECT_EQ(overlays::get_ext_base_export("vesk_test_ext"), &ext_native);
    EXPECT_EQ(overlays::get_base_export("vesk_test_ext"), nullptr);
    EXPECT_EQ(overlays::get_ext_base_export("vesk_test_export"), nullptr);

    // Patch exports name patch functions by address; other addresses export nothing.
    const PatchExportEntry exports[] = {{"patch_export", map_overlay_b_address}, {"not_a_patch", sum5_address}, {nullptr, 0}};
    overlays::register_base_exports(exports);
    EXPECT_EQ(overlays::get_base_export("patch_export"), &test_cartridge::map_overlay_b);
    EXPECT_EQ(overlays::get_base_export("not_a_patch"), nullptr);
}

// An event's index is its place in the null-terminated list. The terminator is not counted, and an
// unknown name gives -1 because 0 is a valid index.
TEST_F(Overlays, BaseEventsAreNumberedInOrder) {
    const char* const events[] = {"on_frame", "on_save", nullptr};
    overlays::register_base_events(events);
    EXPECT_EQ(overlays::get_base_event_index("on_frame"), 0);
    EXPECT_EQ(overlays::get_base_event_index("on_save"), 1);
    EXPECT_EQ(overlays::get_base_event_index("on_load"), -1);
    EXPECT_EQ(overlays::num_base_events(), 2u);
}

TEST_F(Overlays, DuplicateManualPatchSymbolIsFatal) {
    // The first row is a new address and passes; the second repeats a symbol that SetUp
    // registered, at 0x8F000000, and triggers the exit. The null function ends the list.
    const ManualPatchSymbol again[] = {{0x8F000010, other_native}, {load_overlays_symbol, other_native}, {0, nullptr}};
    // The pattern is matched against stderr alone, so the child first points stdout at stderr to
    // have both streams checked in one text. The redirection happens in the child and leaves this
    // process's output as it was.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            overlays::register_manual_patch_symbols(again);
        },
        testing::ExitedWithCode(1),
        "Duplicate manual patch symbol address: 8F000000\n"
        "Duplicate manual patch symbol address \\(syms.ld\\)!\n"
        "Exiting with exit status '1'. Function vesk::overlays::register_manual_patch_symbols");
}

} // namespace
