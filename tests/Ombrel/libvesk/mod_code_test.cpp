// Code mods given their code at game start: live translations of MIPS C built by the test mod
// kit, code tables compiled into the program, and native libraries beside the container.
#include "../N64Vesk/mod_symbols_writer.h"
#include "N64Vesk/translation_context.h"
#include "mod_loading_fixture.h"
#include "mod_manager_fixture.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "test_cartridge/cartridge.h"
#include "vesk/guest_memory.h"
#include "vesk/mod_events.h"
#include "vesk/mod_hooks.h"
#include "vesk/overlays.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

using namespace mod_loading;

// The two files the mod kit builds, held as bytes so that tests can damage a copy before packing
// it into a container.
struct KitMod {
    std::string symbols;
    std::string binary;
    std::vector<Entry> files() const { return {{"mod_syms.bin", symbols}, {"mod_binary.bin", binary}}; }
};

KitMod kit_mod(const std::string& folder) {
    return {mod_fixtures::read_file(fs::path(folder) / "mod_syms.bin"),
            mod_fixtures::read_file(fs::path(folder) / "mod_binary.bin")};
}

// Folders of one mod built at two optimization levels. The packed container lies beside each
// folder, under the same name with ".nvm" added.
const std::string kit_levels[] = {ARITHMETIC_MOD_O0, ARITHMETIC_MOD_O2};

// Declared early because SetUp registers it by name; the definition stands further down.
void doubles(uint8_t*, CpuContext* ctx);

// The kit mod calls into the test cartridge's code, whose sections must be known when it loads,
// and imports a function of the base game.
class ModCode : public CodeModLoading {
protected:
    // The game's functions and sections are registered before a test opens any mod, since loading
    // resolves a mod's references to the game against them.
    void SetUp() override {
        CodeModLoading::SetUp();
        test_cartridge::register_code();
        vesk::overlays::init_overlays();
        vesk::overlays::register_base_export("host_double", doubles);
    }

    // The reference points into the manager, so it must not be kept across unload().
    static const mods::OpenedMod& mod(const std::string& id) {
        return mods::ModManagerTestAccess::mod(mods::mod_manager(), id);
    }

    // Guest address at which the mod's function of that index was loaded.
    static uint32_t loaded_address(const std::string& id, size_t function_index) {
        // The function's distance from the start of its section is carried over to where that
        // section was loaded: a function at 0x80500004 in a section linked at 0x80500000 and
        // loaded at base ends up at base + 4.
        const mods::OpenedMod& m = mod(id);
        const N64Vesk::FunctionRecord& f = m.translation_context->functions.at(function_index);
        return f.vram - m.translation_context->sections[f.section_index].vram + m.section_load_addresses[f.section_index];
    }
    static uint32_t export_address(const std::string& id, const std::string& name) {
        // An unknown export name makes at() throw, which fails the test.
        return loaded_address(id, mod(id).exports_by_name.at(name));
    }

    // What linking does last: tells the code where its sections lie.
    static void place_sections(const std::string& id) {
        // Tests of translated kit code do this after load_code() and before the first call(),
        // because the code works out the addresses of its own data from these values.
        const mods::OpenedMod& m = mod(id);
        for (size_t s = 0; s < m.section_load_addresses.size(); s++)
            m.code_handle->set_local_section_address(s, int32_t(m.section_load_addresses[s]));
    }

    // Calls the function at a guest address through the function lookup; v0.
    int64_t call(uint32_t address, std::initializer_list<int32_t> arguments = {}) {
        // Each call starts from a reset context, so arguments and results of an earlier call
        // cannot leak into this one. The context stays readable afterwards for checks of other
        // registers.
        vesk::reset_context(context);
        context.gpr[vesk::r_sp] = vesk::sign_extend(0x810FFF00);
        unsigned reg = vesk::r_a0;
        // Arguments fill the registers upwards from a0, so at most four can be passed; a fifth
        // belongs on the guest stack in the o32 convention and would land in an unrelated register
        // here.
        for (int32_t argument : arguments) context.gpr[reg++] = vesk::sign_extend(uint32_t(argument));
        // The lookup ends the program when no function was loaded at exactly this address, which
        // the wild call test relies on.
        get_function(address)(rdram(), &context);
        return int64_t(context.gpr[vesk::r_v0]);
    }

    static void unload() {
        // The manager is shared by the whole program, and changes to it are made under its mutex.
        // Tests that loop over several builds unload at the end of a round, so the next one starts
        // without loaded mods.
        std::lock_guard lock(mods::mod_mutex());
        mods::mod_manager().unload_mods();
    }

    CpuContext context{};
};

uint32_t greeting_hash() {
    // The same sum as the mod's own C code computes over its greeting: start at 5381, then
    // multiply by 33 and add each byte, wrapping at 32 bits. The text here has to match the one in
    // the mod.
    uint32_t hash = 5381;
    for (char c : std::string("Veskiled mods")) hash = hash * 33 + uint8_t(c);
    return hash;
}

// This stub and the next return different numbers, so a test can tell which entry of a table or
// which import was reached.
void returns_11(uint8_t*, CpuContext* ctx) { ctx->gpr[vesk::r_v0] = 11; }
void returns_22(uint8_t*, CpuContext* ctx) { ctx->gpr[vesk::r_v0] = 22; }

// Two functions; marker makes the files, and so their key, differ.
std::vector<Entry> two_function_files(uint32_t marker, bool hooked) {
    N64Vesk::test::SymbolFileWriter w;
    // One section of two one-word functions, at offsets 0 and 4.
    w.sections = {{.rom = 0, .vram = 0x80500000, .size = 8, .functions = {{0, 4}, {4, 4}}}};
    if (hooked) {
        // Function 0 replaces a base function that function 1 hooks.
        w.replacements = {{0, 0x1000, 0x80001000, 0}};
        w.hooks = {{1, 0x1000, 0x80001000, 0}};
    }
    // The marker is the second code word. Mods with equal symbol files therefore still get
    // different keys, and a table registered for one does not match another.
    return {{"mod_syms.bin", as_string(w.bytes())}, {"mod_binary.bin", words({0, marker})}};
}

uint64_t key_of(const std::vector<Entry>& files) {
    // Relies on the order in which the files are listed, symbols first and code second. The key
    // function takes them the other way round.
    const std::string& symbols = files[0].data;
    const std::string& code = files[1].data;
    return mods::mod_code_key({reinterpret_cast<const uint8_t*>(code.data()), code.size()},
                              {reinterpret_cast<const uint8_t*>(symbols.data()), symbols.size()});
}

TEST_F(ModCode, KitModsRunTheirCCodeFromTheirLoadedAddresses) {
    for (const std::string& level : kit_levels) {
        SCOPED_TRACE(level);
        open({{"a.nvm", "a", "", kit_mod(level).files()}});
        ASSERT_EQ(load_code(), "");
        place_sections("a");

        const uint32_t apply = export_address("a", "mod_apply");
        // The load address must fall inside the space the load reported, not at the address the
        // mod was linked for.
        EXPECT_GE(apply, base);
        EXPECT_LT(apply, base + code_size);
        // 1 + 4 + 9 + ... + 100 = 385.
        EXPECT_EQ(call(export_address("a", "mod_sum_of_squares"), {10}), 385);
        // Through the function pointers of its data, which loading relocated.
        EXPECT_EQ(call(apply, {0, 7, 5}), 12);
        // The first argument picks the operation: 0 adds, 1 multiplies and 2 subtracts, so 1 with
        // 7 and 5 gives 35.
        EXPECT_EQ(call(apply, {1, 7, 5}), 35);
        EXPECT_EQ(call(apply, {2, 7, 5}), 2);
        EXPECT_EQ(call(apply, {2, -3, 4}), -7);
        // The same choice of operation through a second function: 6 * -4 = -24 and 6 - -4 = 10.
        const uint32_t apply_tail = export_address("a", "mod_apply_tail");
        EXPECT_EQ(call(apply_tail, {1, 6, -4}), -24);
        EXPECT_EQ(call(apply_tail, {2, 6, -4}), 10);
        // Counts the four mod_apply calls above; the two through mod_apply_tail do not add to it.
        // Another mod_apply call in this test would change the number.
        EXPECT_EQ(call(export_address("a", "mod_calls")), 4);  // its bss started at 0
        EXPECT_EQ(uint32_t(call(export_address("a", "mod_greeting_hash"))), greeting_hash());

        // Exports as linking finds them.
        mods::GenericFunction found;
        // The export search and the lookup by address must lead to the same translated function,
        // while a name that the mod does not export is not found.
        ASSERT_TRUE(mod("a").find_export("mod_apply", found));
        EXPECT_EQ(std::get<TranslatedFunction*>(found), get_function(apply));
        EXPECT_FALSE(mod("a").find_export("add", found));
        unload();
    }
}

void doubles(uint8_t*, CpuContext* ctx) {
    // The product is taken in 32 bits and then sign-extended, as a guest register holds it:
    // 0x40000000 doubles to 0x80000000 and is returned as 0xFFFFFFFF80000000.
    ctx->gpr[vesk::r_v0] = vesk::sign_extend(uint32_t(ctx->gpr[vesk::r_a0]) * 2);
}

// A call from mod code to an address where no function was loaded ends the program with the
// address, also when the address lies inside one of the mod's own functions.
TEST_F(ModCode, AWildCallFromModCodeEndsTheProgramNamingTheAddress) {
    open({{"a.nvm", "a", "", kit_mod(MISBEHAVING_MOD).files()}});
    ASSERT_EQ(load_code(), "");
    place_sections("a");
    const uint32_t caller = export_address("a", "mod_call_address");
    // An address away from the mod, one inside the calling function but past its start, and a null
    // pointer.
    for (const uint32_t address : {0x80700000u, caller + 4, 0u}) {
        char message[64];
        std::snprintf(message, sizeof(message), "Failed to find function at 0x%08X\n", address);
        // Each call runs in a child process that exits with code 1, so the mod stays loaded here
        // for the next address.
        EXPECT_EXIT(call(caller, {int32_t(address)}), testing::ExitedWithCode(1), message);
    }
}

// The kit builds of one mod written as authors write them (fixtures/author_mod.c: jump tables,
// float and double math, 64-bit integers, division, struct copies, recursion, function pointers,
// relocated data, an import and a call into the game) give, loaded and translated, the results
// the same code gives under qemu-mips.
TEST_F(ModCode, AuthorModsGiveTheResultsOfTheirCodeUnderQemu) {
    // The build passes the variants as one string of name|folder pairs separated by commas. The
    // name only labels failures; the folder holds the kit's files and the reference program.
    std::istringstream variants(AUTHOR_MODS);
    std::string variant;
    while (std::getline(variants, variant, ',')) {
        const std::string name = variant.substr(0, variant.find('|'));
        const std::string folder = variant.substr(variant.find('|') + 1);
        SCOPED_TRACE(name);
        const platform::ProcessResult run = platform::run_process({QEMU_MIPS, folder + "/reference.elf"});
        ASSERT_EQ(run.exit_code, 0);
        std::vector<uint32_t> expected;
        for (size_t at = 0; at + 4 <= run.output.size(); at += 4) {
            uint32_t word = 0;
            // The reference program prints raw big-endian words, as MIPS stores them, so the bytes
            // are joined with the highest first: 00 00 01 02 becomes 0x102.
            for (size_t b = 0; b < 4; b++) word = word << 8 | uint8_t(run.output[at + b]);
            expected.push_back(word);
        }
        ASSERT_FALSE(expected.empty());
        // The first word is the number of results that follow, so a shortened output is noticed
        // before anything is compared.
        ASSERT_EQ(expected.size(), expected[0] + 1);

        open({{"a.nvm", "a", "", kit_mod(folder).files()}});
        ASSERT_EQ(load_code(), "");
        place_sections("a");
        std::string detail;
        // run_all calls into the game and uses an import. Both have to be bound before it starts,
        // because this test does by hand what linking would do.
        ASSERT_EQ(mod("a").code_handle->populate_reference_symbols(*mod("a").translation_context, detail),
                  mods::CodeLoadStatus::Good);
        mod("a").code_handle->set_imported_function(0, doubles);
        constexpr uint32_t out = 0x80800000;
        // run_all stores its results at the guest address it is given and returns how many it
        // wrote.
        const uint32_t count = uint32_t(call(export_address("a", "run_all"), {int32_t(out)}));
        ASSERT_EQ(count, expected[0]);
        for (uint32_t i = 0; i < count; i++)
            EXPECT_EQ(vesk::load_u32(rdram(), out + 4 * i), expected[i + 1]) << "result " << i;
        unload();
    }
}

TEST_F(ModCode, AKitContainerLoadsAndItsImportReachesTheBoundFunction) {
    for (const std::string& level : kit_levels) {
        SCOPED_TRACE(level);
        // Sets up a mods folder without containers. The kit's finished container is then copied in
        // as it is, and a second scan picks it up.
        open({});
        fs::copy_file(level + ".nvm", mods::get_mods_directory() / "kit.nvm");
        // Keeps what the scan prints out of the test's output.
        testing::internal::CaptureStdout();
        mods::scan_mods();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(load_code(), "");
        EXPECT_EQ(output.substr(0, output.find('\n')), "Loading mod kit");
        place_sections("kit");
        EXPECT_EQ(mod("kit").translation_context->imports.at(0).name, "host_double");
        mod("kit").code_handle->set_imported_function(0, doubles);
        // 20 doubled by the bound host function, plus 1 added in the mod; 41 shows that the import
        // was called and its result came back.
        EXPECT_EQ(call(export_address("kit", "mod_twice_plus_one"), {20}), 41);
        EXPECT_EQ(call(export_address("kit", "mod_sum_of_squares"), {3}), 14);
        unload();
    }
}

TEST_F(ModCode, CallsIntoTheGameReachItsFunctionsOnceBound) {
    using namespace test_cartridge::layout;
    for (const std::string& level : kit_levels) {
        SCOPED_TRACE(level);
        open({{"a.nvm", "a", "", kit_mod(level).files()}});
        ASSERT_EQ(load_code(), "");
        place_sections("a");
        std::string detail;
        ASSERT_EQ(mod("a").code_handle->populate_reference_symbols(*mod("a").translation_context, detail),
                  mods::CodeLoadStatus::Good);
        // The game function adds five numbers. Under o32 the fifth is passed on the guest stack,
        // so the sum also checks that both sides agree on the stack layout.
        EXPECT_EQ(call(export_address("a", "mod_sum5_plus_100"), {10}), 10 + 1 + 2 + 3 + 4 + 100);
        unload();
    }

    // jal to an offset of the main section where no function starts.
    N64Vesk::test::SymbolFileWriter w;
    // The relocation supplies the target of the jal at offset 0. Four bytes past the start of sum5
    // lies inside that function, so no symbol matches.
    w.sections = {{.rom = 0, .vram = 0x80500000, .size = 16, .functions = {{0, 16}},
                   .relocs = {{.offset = 0, .type = 4, .target_offset = sum5_offset + 4, .target = main_rom}}}};
    // jal with an empty target field, nop, jr ra, nop.
    const std::vector<Entry> files{{"mod_syms.bin", as_string(w.bytes())},
                                   {"mod_binary.bin", words({0x0C000000, 0, 0x03E00008, 0})}};
    open({{"a.nvm", "a", "", files}});
    // The message gives the offset within the section: sum5 starts at 0x28, and 4 more is 0x2c.
    EXPECT_EQ(load_code(), box("a name: Failed to load mod code (Reference symbol does not exist:section: 0 func offset: 0x2c)\n"));
    std::string detail;

    // The same walk fills a compiled-in table's reference array, in relocation order.
    static TranslatedFunction* const functions[] = {returns_11};
    // One entry for each of the two relocations set up below. These arrays and cells are static
    // because the registered table points at them and loading writes through those pointers.
    static TranslatedFunction* references[2] = {};
    static uint32_t base_event_cell = 0;
    static int32_t* reference_addresses_cell = nullptr;
    static int32_t section_address_cells[1] = {};
    static const mods::CompiledCodeTable table{.num_funcs = 1, .functions = functions,
                                               .reference_symbol_funcs = references,
                                               .base_event_index = &base_event_cell,
                                               .reference_section_addresses = &reference_addresses_cell,
                                               .section_addresses = section_address_cells};
    // Two calls to different game functions, so that a swapped order in the reference array would
    // show.
    w.sections[0].relocs = {{.offset = 0, .type = 4, .target_offset = sum5_offset, .target = main_rom},
                            {.offset = 8, .type = 4, .target_offset = add64_offset, .target = main_rom}};
    const std::vector<Entry> compiled{{"mod_syms.bin", as_string(w.bytes())},
                                      {"mod_binary.bin", words({0x0C000000, 0, 0x0C000000, 0})}};
    {
        // The table has to be registered before the mod is loaded, because the load looks for one
        // under the key of the mod's two files.
        std::lock_guard lock(mods::mod_mutex());
        mods::mod_manager().register_compiled_code(key_of(compiled), table);
    }
    open({{"c.nvm", "c", "", compiled}});
    ASSERT_EQ(load_code(), "");
    EXPECT_EQ(mod("c").code_handle->populate_reference_symbols(*mod("c").translation_context, detail),
              mods::CodeLoadStatus::Good);
    EXPECT_EQ(references[0], &test_cartridge::sum5);
    EXPECT_EQ(references[1], &test_cartridge::add64);
}

TEST_F(ModCode, EventsOfEachModStartAtItsBaseEventIndex) {
    const KitMod kit = kit_mod(ARITHMETIC_MOD_O2);
    // Both mods contain the same code and declare one event each, so the base index is all that
    // tells their events apart.
    open({{"a.nvm", "a", "", kit.files()}, {"b.nvm", "b", "", kit.files()}});
    ASSERT_EQ(load_code(), "");
    // The order comes from the manager and not from the list above; the mod at position i gets
    // event i.
    const std::vector<std::string> ids = opened_ids(2);
    for (size_t i = 0; i < ids.size(); i++) {
        place_sections(ids[i]);
        // A value neither mod can produce, so a search that reported success without writing the
        // index would fail.
        uint64_t event = 99;
        ASSERT_TRUE(mod(ids[i]).find_event("mod_ready", event));
        EXPECT_EQ(event, i);
        // A function's name is not an event, although this function is the one that triggers the
        // event.
        EXPECT_FALSE(mod(ids[i]).find_event("mod_announce", event));
        call(export_address(ids[i], "mod_announce"));  // no callbacks: returns at once
    }
    // The later mod's code triggers global event 1 (the line goes to standard output).
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            mods::resize_events(1);
            call(export_address(ids[1], "mod_announce"));
        },
        testing::ExitedWithCode(1), "Event 1 triggered, but only 1 events have been registered!");
}

TEST_F(ModCode, AReplacingFunctionRunsTheHooksOfTheFunctionItReplaces) {
    // other_mod is not present. As an optional dependency it does not stop the load, and the
    // callback on its event is still recorded.
    open({{"h.nvm", "h", R"("optional_dependencies": ["other_mod"])", kit_mod(HOOKING_MOD).files()}});
    const std::vector<uint8_t> rom = test_cartridge::rom_bytes();
    vesk::set_rom_contents(rom); // add64 is translated again from it
    // Taken before loading, to show afterwards that the ROM was neither moved nor changed while
    // functions were translated from it.
    const uint8_t* const image = vesk::get_rom().data();
    ASSERT_EQ(load_code(), "");
    // The translation read the game's image where it lies and left it as it was.
    EXPECT_EQ(vesk::get_rom().data(), image);
    EXPECT_TRUE(std::ranges::equal(vesk::get_rom(), rom));
    const N64Vesk::TranslationContext& context = *mod("h").translation_context;
    const uint32_t replacement = uint32_t(mod("h").exports_by_name.at("mod_replacement"));
    ASSERT_EQ(context.replacements.size(), 1u);
    EXPECT_EQ(context.replacements[0].function_index, replacement);
    // The replaced function is recorded by its address in the game, which the hook on its entry
    // must name as well.
    EXPECT_EQ(context.replacements[0].original_vram, 0x80100028u);
    ASSERT_EQ(context.callbacks.size(), 1u);
    EXPECT_EQ(context.dependency_events.at(context.callbacks[0].dependency_event_index).event_name, "some_event");
    EXPECT_EQ(context.dependencies.at(context.dependency_events[0].dependency_index), "other_mod");

    // One slot per hooked place in the order met; the replaced function's entry slot is served
    // by the replacing function, the other one is left to the base game.
    using Access = mods::ModManagerTestAccess;
    // A key is the ROM address of the section, the guest address, and whether the hook runs at the
    // return. The entry hook at 0x80100028 gets slot 0, the return hook at 0x80100040 slot 1.
    EXPECT_EQ(Access::hook_table(mods::mod_manager()),
              (std::map<mods::HookKey, size_t>{{{0x1000, 0x80100028, false}, 0}, {{0x1000, 0x80100040, true}, 1}}));
    EXPECT_EQ(Access::served_hooks(mods::mod_manager()), (std::vector<bool>{true, false}));
    // The replacing function runs slot 0 as it starts.
    const uint32_t address = loaded_address("h", replacement);
    EXPECT_EQ(call(address, {4}), 5);
    // The child takes all slots away before the call, so it stops at the first slot the function
    // triggers, which shows that slot 0 is built into the replacement. EXPECT_EXIT matches
    // standard error only, so standard output is sent there first.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            mods::resize_hook_slots(0);
            call(address, {4});
        },
        testing::ExitedWithCode(1), "Hook slot 0 triggered, but only 0 hook slots have been registered!");
}

// ---- Damaged files

uint32_t read_u32(const std::string& s, size_t at) {
    // Little-endian. Each char goes through uint8_t first: where char is signed, a byte such as
    // 0x80 would otherwise widen to 0xFFFFFF80 and spoil the higher bytes.
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
void write_u32(std::string& s, size_t at, uint32_t v) {
    // Writes over four existing bytes, lowest first, and leaves the file's length as it was.
    for (int i = 0; i < 4; i++) s[at + i] = char(v >> (8 * i));
}

// Offsets of the fields of a symbol file with two sections.
struct SymbolLayout {
    size_t first_section;
    size_t first_relocation;
    size_t second_section;
    explicit SymbolLayout(const std::string& s) {
        // The header takes 52 bytes, and its last word is the number of bytes between it and the
        // first section.
        first_section = 52 + read_u32(s, 48);
        // A section record has 28 bytes, with its function count at 20 and relocation count at 24.
        // Functions of 8 bytes and relocations of 16 follow it. With 2 functions and 3
        // relocations, the relocations start 44 bytes into the section and the next section 92.
        first_relocation = first_section + 28 + 8 * read_u32(s, first_section + 20);
        second_section = first_relocation + 16 * read_u32(s, first_section + 24);
    }
};

TEST_F(ModCode, DamagedKitFilesFailBeforeAnythingIsWritten) {
    const KitMod kit = kit_mod(ARITHMETIC_MOD_O2);
    const SymbolLayout layout(kit.symbols);
    // Without a relocation, first_relocation would already point at the second section, and the
    // relocation cases would damage the wrong record.
    ASSERT_GT(read_u32(kit.symbols, layout.first_section + 24), 0u);  // the code has relocations
    // Changes one word in a copy, so the cases stay independent and each fails for a single
    // reason.
    auto forged = [&](size_t at, uint32_t value) {
        KitMod m = kit;
        write_u32(m.symbols, at, value);
        return m;
    };
    KitMod unordered = kit;  // the first two relocations swapped
    std::swap_ranges(unordered.symbols.begin() + ptrdiff_t(layout.first_relocation),
                     unordered.symbols.begin() + ptrdiff_t(layout.first_relocation + 16),
                     unordered.symbols.begin() + ptrdiff_t(layout.first_relocation + 16));
    struct Case {
        std::string name;
        KitMod files;
    };
    // Section word 12 is its size in the code file and word 20 its function count; a relocation
    // starts with its offset and ends with its target section. An offset equal to the section's
    // size is the first one outside it. A count of 0xFFFFFFFF times 8 bytes no longer fits in 32
    // bits.
    const Case cases[] = {
        {"symbol file cut in half", {kit.symbols.substr(0, kit.symbols.size() / 2), kit.binary}},
        {"symbol file of a header only", {kit.symbols.substr(0, 52), kit.binary}},
        {"symbol file with a byte too many", {kit.symbols + '\0', kit.binary}},
        {"code file cut short", {kit.symbols, kit.binary.substr(0, kit.binary.size() - 8)}},
        {"code section past the code file", forged(layout.first_section + 12, 0x00100000)},
        {"function count past the file", forged(layout.first_section + 20, 0xFFFFFFFF)},
        {"relocation outside its section",
         forged(layout.first_relocation, read_u32(kit.symbols, layout.first_section + 12))},
        {"relocation naming a section that does not exist", forged(layout.first_relocation + 12, 0x80000009)},
        {"relocations out of address order", unordered},
        {"relocation of an instruction off its word",
         forged(layout.first_relocation, read_u32(kit.symbols, layout.first_relocation) + 1)},
        {"data section reaching past guest memory", forged(layout.second_section + 16, 0x20000000)},
    };
    for (const Case& c : cases) {
        // A known pattern, so that a write at the load base would show even if it wrote zeros.
        std::fill(memory.begin(), memory.end(), 0xAA);
        open({{"a.nvm", "a", "", c.files.files()}});
        EXPECT_EQ(load_code(), box("a name: Failed to load mod code (Failed to parse mod symbol file)\n")) << c.name;
        EXPECT_EQ(vesk::load_u32(rdram(), base), 0xAAAAAAAAu) << c.name;
        // A rejected mod must not claim any space either.
        EXPECT_EQ(code_size, 0u) << c.name;
    }
}

// Seeded damage anywhere in the symbol file, loaded into guest memory committed as the
// runtime's is: a load either fails reading the symbols with nothing written, or keeps its
// writes inside the space it reports (unless a section claims a fixed address). Checked in a
// window of 16 MiB on either side of the base.
TEST_F(ModCode, RandomlyDamagedSymbolFilesStayInsideTheirSpace) {
    // Uses a reservation of the runtime's size instead of the fixture's own buffer, because a
    // damaged size or address can make a load touch memory far from the base.
    guest = static_cast<uint8_t*>(platform::reserve_memory(vesk::guest_reservation_size));
    ASSERT_NE(guest, nullptr);
    ASSERT_TRUE(platform::commit_memory(guest, vesk::guest_committed_size));
    constexpr uint32_t window = 0x1000000;
    uint8_t* const low = vesk::guest_pointer(guest, base - window);
    // Compared a block at a time: a byte loop over 32 MiB a round is slow in sanitizer builds.
    static const std::vector<uint8_t> filler(0x10000, 0xAA);
    auto untouched = [](const uint8_t* from, size_t size) {
        // The last block may be shorter than the filler: a size of 0x18000 is compared as 0x10000
        // and then 0x8000 bytes.
        for (size_t at = 0; at < size; at += filler.size()) {
            if (std::memcmp(from + at, filler.data(), std::min(filler.size(), size - at)) != 0) return false;
        }
        return true;
    };

    const KitMod kit = kit_mod(ARITHMETIC_MOD_O2);
    // The fixed seed gives the same damage on every run, and failures print the position of the
    // changed byte, so a failing round can be repeated.
    std::mt19937 random(40);
    for (int round = 0; round < 150; round++) {
        KitMod damaged = kit;
        const size_t at = random() % damaged.symbols.size();
        // The new byte can equal the old one. The file is then intact and simply loads, which the
        // checks below allow.
        damaged.symbols[at] = char(random());
        std::fill(low, low + 2 * window, 0xAA);
        open({{"a.nvm", "a", "", damaged.files()}});
        const std::string result = load_code();
        bool fixed = false;
        // A section with a fixed address is written where it asks to be, which may be outside the
        // reported space, so such rounds skip the checks on writes.
        for (const N64Vesk::SectionRecord& section : mod("a").translation_context->sections)
            fixed = fixed || section.fixed_address;
        // Only a parse failure promises that nothing was written. A load that fails later, in
        // translation for example, may have placed sections and is checked like a successful one.
        if (result.find("(Failed to parse mod symbol file)") != std::string::npos) {
            EXPECT_EQ(code_size, 0u) << at;
            EXPECT_TRUE(untouched(low, 2 * window)) << at;
        } else if (!fixed) {
            EXPECT_TRUE(untouched(low, window)) << at;
            // Keeps window - code_size from wrapping below zero. Space that reaches beyond the
            // window leaves nothing above it to compare.
            if (code_size < window) {
                EXPECT_TRUE(untouched(low + window + code_size, window - code_size)) << at;
            }
        }
        unload();
    }
    // Released only after the last round has unloaded its mod.
    platform::release_memory(guest, vesk::guest_reservation_size);
}

// Functions whose code ends without a return: none at all, a load, and a call of an import
// in the way of a function that expects it never to return. Each returns at its end.
TEST_F(ModCode, CodeRunningPastTheEndOfItsFunctionReturns) {
    N64Vesk::test::SymbolFileWriter w;
    w.dependencies = {w.name("*")};
    w.imports = {{w.name("returns_11"), 0}};
    // Three functions of 0, 4 and 8 bytes, the first two both starting at offset 0. The relocation
    // turns the jal at offset 4 into a call of import 0.
    w.sections = {{.rom = 0, .vram = 0x80500000, .size = 12, .functions = {{0, 0}, {0, 4}, {4, 8}},
                   .relocs = {{.offset = 4, .type = 4, .target_offset = 0, .target = 0xFFFFFFFE}}}};
    // The last li sits in the delay slot of the jal and runs before the call, so the import's 11
    // replaces its 9.
    const std::string code = words({0x24020007, 0x0C000000, 0x24020009});  // li v0,7; jal; li v0,9
    vesk::overlays::register_base_export("returns_11", returns_11);
    open({{"a.nvm", "a", "", {{"mod_syms.bin", as_string(w.bytes())}, {"mod_binary.bin", code}}}});
    ASSERT_EQ(load_code(), "");
    // The empty function leaves the preset 99 alone, the load gives 7 and the call gives 11.
    for (const auto& [function, v0] : {std::pair{0, 99}, {1, 7}, {2, 11}}) {
        vesk::reset_context(context);
        context.gpr[vesk::r_sp] = vesk::sign_extend(0x810FFF00);
        context.gpr[vesk::r_v0] = 99;
        // Fetched by index, because two of the functions share one address and a lookup by address
        // could not tell them apart.
        std::get<TranslatedFunction*>(mod("a").code_handle->get_function_handle(size_t(function)))(rdram(), &context);
        EXPECT_EQ(context.gpr[vesk::r_v0], uint64_t(v0)) << function;
    }
}

TEST_F(ModCode, CodeTheTranslatorRejectsFailsTheLoad) {
    N64Vesk::test::SymbolFileWriter w;
    w.sections = {{.rom = 0, .vram = 0x80500000, .size = 8, .functions = {{0, 8}}}};
    // The symbol file is well formed, so the load gets past parsing and fails on the first code
    // word, which the translator does not accept.
    open({{"a.nvm", "a", "", {{"mod_syms.bin", as_string(w.bytes())}, {"mod_binary.bin", words({0x00000034, 0})}}}});
    EXPECT_EQ(load_code(), box("a name: Failed to load mod code (Failed to veskile mod)\n"));
    // A failed translation leaves no code behind for the mod.
    EXPECT_EQ(mod("a").code_handle, nullptr);
}

// ---- Code compiled into the program

TEST_F(ModCode, CodeKeyIsFnv1aOverTheCodeFileThenTheSymbolFile) {
    auto key = [](std::string code, std::string symbols) {
        return mods::mod_code_key({reinterpret_cast<const uint8_t*>(code.data()), code.size()},
                                  {reinterpret_cast<const uint8_t*>(symbols.data()), symbols.size()});
    };
    // Without input the hash stays at the 64-bit FNV offset basis.
    EXPECT_EQ(key("", ""), 0xCBF29CE484222325ull);
    EXPECT_EQ(key("a", ""), 0xAF63DC4C8601EC8Cull);
    EXPECT_EQ(key("foo", "bar"), 0x85944171F73967E8ull);
    // The two files are hashed as one run of bytes with nothing between them: "foo" then "bar"
    // gives the same key as an empty code file followed by "foobar".
    EXPECT_EQ(key("", "foobar"), 0x85944171F73967E8ull);
    EXPECT_NE(key("bar", "foo"), key("foo", "bar"));
}

TEST_F(ModCode, ACompiledTableFoundByTheKeyServesTheMod) {
    static TranslatedFunction* const functions[] = {returns_11, returns_22};
    // 0xFFFF is not an index this mod can get, so the 0 checked below must have been written by
    // the load.
    static uint32_t base_event_cell = 0xFFFF;
    static int32_t* reference_addresses_cell = nullptr;
    static int32_t table_section_addresses[1] = {};
    static const mods::CompiledCodeTable table{.num_funcs = 2, .functions = functions,
                                               .base_event_index = &base_event_cell,
                                               .reference_section_addresses = &reference_addresses_cell,
                                               .section_addresses = table_section_addresses};
    // Claims one function while the symbol file lists two; the load compares the counts and
    // refuses the table.
    static const mods::CompiledCodeTable short_table = [] {
        mods::CompiledCodeTable t = table;
        t.num_funcs = 1;
        return t;
    }();

    struct Case {
        std::string name;
        std::vector<Entry> files;
        // A reference, so the tables have to outlive the cases.
        const mods::CompiledCodeTable& table;
        std::string text;
    };
    // Each case has its own marker because a registered table stays in the manager under its key.
    // The last one fails because compiled code cannot have a hook call added at load time, as a
    // live translation can.
    const Case cases[] = {
        {"matching table", two_function_files(1, false), table, ""},
        {"table of another size", two_function_files(2, false), short_table,
         box("a name: Failed to load mod code (Failed to load offline mod library:a)\n")},
        {"replaced function with hooks", two_function_files(3, true), table,
         box("a name: Failed to load mod code (Offline veskiled mod has a function hooked by another mod)\n")},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard lock(mods::mod_mutex());
            mods::mod_manager().register_compiled_code(key_of(c.files), c.table);
        }
        open({{"a.nvm", "a", "", c.files}});
        // Set back before each load, so a value written in an earlier round cannot pass for a new
        // one.
        base_event_cell = 0xFFFF;
        EXPECT_EQ(load_code(), c.text) << c.name;
        if (c.text.empty()) {
            // The table's functions sit at the mod's addresses, with its cells written.
            EXPECT_EQ(call(base), 11);
            EXPECT_EQ(call(base + 4), 22);
            EXPECT_EQ(base_event_cell, 0u);
            EXPECT_EQ(reference_addresses_cell, section_addresses);
            EXPECT_EQ(table_section_addresses[0], int32_t(base)) << "linking tells the table where its section lies";
        }
        unload();
    }
}

// ---- Native libraries

const fs::path native_mods = NATIVE_MODS;

// Eight functions; the first is exported as "mod_add", the others go by their index.
std::vector<Entry> offline_files() {
    N64Vesk::test::SymbolFileWriter w;
    N64Vesk::test::WrittenSection section{.rom = 0, .vram = 0x80500000, .size = 32};
    // Eight functions of 4 bytes fill the 32 bytes of the section. The code file holds only zeros,
    // because the library beside the container supplies the functions.
    for (uint32_t i = 0; i < 8; i++) section.functions.push_back({4 * i, 4});
    w.sections = {section};
    w.exports = {{0, w.name("mod_add")}};
    return {{"mod_syms.bin", as_string(w.bytes())}, {"mod_binary.bin", std::string(32, '\0')}};
}

// A live code mod of one function.
std::vector<Entry> tiny_files() {
    N64Vesk::test::SymbolFileWriter w;
    w.sections = {{.rom = 0, .vram = 0x80500000, .size = 8, .functions = {{0, 8}}}};
    return {{"mod_syms.bin", as_string(w.bytes())}, {"mod_binary.bin", words({0x03E00008, 0})}};  // jr ra; nop
}

class NativeModLibraries : public ModCode {
protected:
    // Copies a fixture library to a path under the application folder.
    void place(const std::string& fixture, const fs::path& to) {
        // Called after open() and before load_code(). A library already at the path is
        // overwritten, so the same file name can stand for different fixtures.
        fs::create_directories(to.parent_path());
        fs::copy_file(native_mods / (fixture + ".dll"), to, fs::copy_options::overwrite_existing);
    }
    fs::path mods_dir() const { return mods::get_mods_directory(); }
};

TEST_F(NativeModLibraries, LibraryFailuresAndTheirDetails) {
    struct Case {
        std::string name;
        std::string container;
        std::string extra;                                    // manifest members
        std::vector<std::pair<std::string, std::string>> libraries;  // fixture, file name in the mods folder
        std::string detail;                                   // empty: the full path of x.offline.dll
    };
    // The container's name decides which library is needed: x.offline.nvm takes its functions from
    // x.offline.dll, while m.nvm has live code and names extra libraries in its manifest. A
    // library that lacks one of the functions is reported just as a missing one is.
    const Case cases[] = {
        {"no library beside the container", "x.offline.nvm", "", {}, ""},
        {"API version 2", "x.offline.nvm", "", {{"v2.offline", "x.offline.dll"}},
         "Mod DLL has an unsupported API version:x.offline.dll:2"},
        {"no API version", "x.offline.nvm", "", {{"nv.offline", "x.offline.dll"}},
         "Mod DLL does not specify an API version:x.offline.dll"},
        {"a function missing from the library", "x.offline.nvm", "", {{"part.offline", "x.offline.dll"}}, ""},
        {"manifest library without the export", "m.nvm", R"("native_libraries": {"extra": ["foo"]})",
         {{"plain", "extra.dll"}}, "Failed to find native export:extra:foo"},
        {"two manifest libraries exporting one name", "m.nvm", R"("native_libraries": {"one": ["foo"], "two": ["foo"]})",
         {{"foo", "one.dll"}, {"foo", "two.dll"}}, "Duplicate exports in mod:foo"},
        {"manifest library absent", "m.nvm", R"("native_libraries": {"absent": []})", {},
         "Failed to load mod library:absent.dll"},
        {"manifest library without an API version", "m.nvm", R"("native_libraries": {"extra": []})",
         {{"nv.offline", "extra.dll"}}, "Mod DLL does not specify an API version:extra.dll"},
    };
    for (const Case& c : cases) {
        const bool offline = c.container.ends_with(".offline.nvm");
        // Offline containers get the eight-function symbol file that matches the fixture
        // libraries; the others get a small live mod, so that only the manifest's libraries can
        // fail.
        open({{c.container, "a", c.extra, offline ? offline_files() : tiny_files()}});
        for (const auto& [fixture, file] : c.libraries) place(fixture, mods_dir() / file);
        // Built at run time because the full path depends on the test's folder.
        const std::string detail =
            c.detail.empty() ? "Failed to load offline mod library:" + (mods_dir() / "x.offline.dll").string()
                             : c.detail;
        EXPECT_EQ(load_code(), box("a name: Failed to load mod code (" + detail + ")\n")) << c.name;
        unload();
    }
}

TEST_F(NativeModLibraries, NamesThatLeaveTheModsFolderAreNeverLoaded) {
    // Each name would reach a real library; "link.dll" is a link to one outside the folder.
    const std::string names[] = {"../outside", "sub/extra", "sub\\extra", "<absolute>", "C:outside", "..", ".",
                                 "link", ""};
    test_support::TempDir elsewhere;
    place("foo", elsewhere / "outside.dll");
    // Copied from the array, since the placeholder for the absolute path is replaced before use.
    for (std::string name : names) {
        if (name == "<absolute>") name = (elsewhere / "outside").string();
        // Written through the JSON library so that the backslash in one of the names is escaped in
        // the manifest.
        const std::string libraries =
            "\"native_libraries\": " + nlohmann::json::object({{name, nlohmann::json::array({"foo"})}}).dump();
        open({{"m.nvm", "a", libraries, tiny_files()}});
        const fs::path app = mods_dir().parent_path();
        place("foo", app / "outside.dll");
        place("foo", mods_dir() / "sub" / "extra.dll");
        // create_symlink throws if the link already exists, so each round relies on open()
        // providing a new folder.
        fs::create_symlink(app / "outside.dll", mods_dir() / "link.dll");
        // The test takes this variable as the sign that a library was loaded into the process. It
        // is cleared first, so one loaded by an earlier test does not count.
        unsetenv("VESK_NATIVE_MOD_LOADED");
        EXPECT_EQ(load_code(), box("a name: Failed to load mod code (Failed to load mod library:" + name + ".dll)\n"))
            << name;
        EXPECT_EQ(std::getenv("VESK_NATIVE_MOD_LOADED"), nullptr) << name;
        unload();
    }
}

TEST_F(NativeModLibraries, AnOfflineModRunsFromItsLibraryThroughTheLookup) {
    open({{"a.nvm", "a", "", kit_mod(ARITHMETIC_MOD_O2).files()},
          {"x.offline.nvm", "x", R"("native_libraries": {"foo": ["foo"]})", offline_files()}});
    place("x.offline", mods_dir() / "x.offline.dll");
    place("foo", mods_dir() / "foo.dll");
    ASSERT_EQ(load_code(), "");
    // The kit mod owns one event. If it was opened first, the offline mod's events start at 1,
    // otherwise at 0.
    const int64_t base_event = opened_ids(2)[0] == "a" ? 1 : 0;  // after the live mod's one event

    EXPECT_EQ(call(loaded_address("x", 0), {2, 3}), 5);
    // This library function returns the base event index, which shows that the load passed the
    // index on to the library.
    EXPECT_EQ(call(loaded_address("x", 1)), base_event);
    CpuContext fresh{};
    vesk::reset_context(fresh);
    // call() resets its context in the same way, so the library has to report the status of a
    // freshly reset one, sign-extended from 32 bits.
    EXPECT_EQ(call(loaded_address("x", 2)), int64_t(int32_t(fresh.status)));
    EXPECT_EQ(call(loaded_address("x", 7)), 7);  // "mod_func_7"
    EXPECT_EQ(mod("x").code_handle->get_base_event_index(), uint32_t(base_event));

    mods::GenericFunction found;
    ASSERT_TRUE(mod("x").find_export("mod_add", found));
    EXPECT_EQ(std::get<TranslatedFunction*>(found), get_function(loaded_address("x", 0)));
    // A function from a manifest library is found through the same search as an export from the
    // symbol file.
    ASSERT_TRUE(mod("x").find_export("foo", found));
    // Called without the address lookup, on the context left by the last call(); only v0 is
    // checked.
    std::get<TranslatedFunction*>(found)(rdram(), &context);
    EXPECT_EQ(context.gpr[vesk::r_v0], 0xF00u);
    uint64_t event = 0;
    EXPECT_FALSE(mod("x").find_event("mod_ready", event));
}

// A container found through a relative mods folder, with the working folder gone by the time
// the game starts: no library path can be made absolute.
class ModLibraryPaths : public mod_fixtures::ModManagerTest {};

TEST_F(ModLibraryPaths, APathThatCannotBeMadeAbsoluteFailsTheLoad) {
    struct Restore {
        fs::path previous = fs::current_path();
        // Runs even when an ASSERT leaves the test early. Later tests need a working folder that
        // exists, and this test deletes its own.
        ~Restore() { fs::current_path(previous); }
    } restore;
    vesk::set_project_version({1, 0, 0, ""});
    const fs::path work = dir / "work";
    fs::create_directories(work / "mods");
    std::vector<Entry> offline = offline_files();
    offline.push_back({"mod.json", mod_fixtures::manifest("x")});
    mod_fixtures::write_zip(work / "mods" / "x.offline.nvm", offline);
    std::vector<Entry> tiny = tiny_files();
    tiny.push_back({"mod.json", mod_fixtures::manifest("m", R"("native_libraries": {"extra": []})")});
    mod_fixtures::write_zip(work / "mods" / "m.nvm", tiny);
    // Must come before the scan, which is given the relative path "mods".
    ASSERT_EQ(chdir(work.c_str()), 0);
    testing::internal::CaptureStdout();
    manager->scan_mods_folder("mods");
    testing::internal::GetCapturedStdout();
    manager->load_mods_config();
    // Deletes the current working folder, so from here on a relative path can no longer be turned
    // into an absolute one.
    fs::remove_all(work);  // the open containers stay readable

    std::vector<uint8_t> memory(0x1100000, 0);
    GameEntry game;
    game.mod_game_id = "halvex";
    uint32_t size = 0;
    testing::internal::CaptureStdout();
    const std::vector<mods::ModLoadErrorDetails> errors = manager->load_mods(game, "", memory.data(), base, size);
    testing::internal::GetCapturedStdout();
    std::map<std::string, std::string> details;
    // Collected by mod id, because the test does not depend on the order in which the errors are
    // reported.
    for (const mods::ModLoadErrorDetails& e : errors) details[e.mod_id] = e.error_param;
    // The manifest library is reported by file name alone, the offline library by its path, which
    // is still relative here.
    EXPECT_EQ(details, (std::map<std::string, std::string>{
                           {"m", "Failed to load mod library:extra.dll"},
                           {"x", "Failed to load offline mod library:mods/x.offline.dll"}}));
}

} // namespace
