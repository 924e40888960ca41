// Hooks and events in mod order, the saved contexts of hook runs, and code mods linked against
// the test cartridge: a replaced and a hooked function of its code, and loads undone.
#include "../N64Vesk/mod_symbols_writer.h"
#include "mod_loading_fixture.h"
#include "mod_manager_fixture.h"
#include "test_cartridge/cartridge.h"
#include "test_cartridge/native_call.h"
#include "vesk/mod_events.h"
#include "vesk/mod_hooks.h"
#include "vesk/overlays.h"

#include <array>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

using namespace mod_loading;

// Log shared by the hook functions below and the tests that read it. A hook appends one line when
// it runs, so the vector records both the order of the runs and the registers each one was handed.
// It is global to the process, so the fixture clears it before a test starts.
std::vector<std::string> calls;
// Called before a hook changes anything, so the line shows what the hook received, not what it
// leaves behind: "entry 1 a0=7 v0=8" for a0 = 7 and v0 = 8.
void log_call(const std::string& what, const CpuContext* ctx) {
    calls.push_back(what + " a0=" + std::to_string(ctx->gpr[vesk::r_a0]) + " v0=" + std::to_string(ctx->gpr[vesk::r_v0]));
}

// The number is a template argument because hooks are registered as plain function pointers, which
// can carry no data. After logging, the hook overwrites a0 and v0; if a run passed one hook's
// registers on to the next, the second line would read a0=1001 v0=2001 instead of the caller's
// values.
template <int N>
void entry_hook(uint8_t*, CpuContext* ctx) {
    log_call("entry " + std::to_string(N), ctx);
    ctx->gpr[vesk::r_a0] = 1000 + N;
    ctx->gpr[vesk::r_v0] = 2000 + N;
}
// Writes 3000 + N, a range entry_hook does not use, so a value that leaked into a later log line
// would tell which hook it came from.
template <int N>
void return_hook(uint8_t*, CpuContext* ctx) {
    log_call("return " + std::to_string(N), ctx);
    ctx->gpr[vesk::r_v0] = 3000 + N;
}

// Two opened mods; first comes before second in the mod order.
class HooksAndEvents : public ModLoading {
protected:
    // The tests need to know which mod comes first, but the names do not settle it: the positions
    // are asked for and the two indices swapped if needed. The lock is held while the manager is
    // read.
    void SetUp() override {
        open({{"a", "a"}, {"b", "b"}});
        std::lock_guard lock(mods::mod_mutex());
        mods::ModManager& m = mods::mod_manager();
        first = mods::ModManagerTestAccess::index(m, "a");
        second = mods::ModManagerTestAccess::index(m, "b");
        if (m.get_mod_order_position(first) > m.get_mod_order_position(second)) std::swap(first, second);
        calls.clear();
    }
    // Run it after the last registration and before the first run: the tests add the later mod
    // first on purpose, and only sorting brings callbacks and hooks into mod order.
    void sort() {
        std::lock_guard lock(mods::mod_mutex());
        mods::sort_event_callbacks(mods::mod_manager());
        mods::sort_hooks(mods::mod_manager());
    }
    // Opened indices of the two mods, ordered by SetUp so that first has the lower position in the
    // mod order.
    size_t first = 0, second = 0;
    CpuContext ctx{};
};

TEST_F(HooksAndEvents, HooksNestInModOrderAndCallbacksRunInIt) {
    mods::resize_hook_slots(2);
    // Slot 1 plays the return side and runs in reverse mod order. Mods then nest like brackets:
    // entry 1, entry 2, the function, return 2, return 1.
    mods::set_hook_slot_order(1, true);
    // Registered in load order: the later mod first.
    mods::add_hook(0, second, entry_hook<2>);
    mods::add_hook(0, first, entry_hook<1>);
    mods::add_hook(1, second, return_hook<2>);
    mods::add_hook(1, first, return_hook<1>);
    mods::resize_events(1);
    // Events take the same kind of function as hooks, so the entry hooks serve as callbacks here.
    // They run forwards in mod order, like slot 0.
    mods::register_event_callback(0, second, entry_hook<2>);
    mods::register_event_callback(0, first, entry_hook<1>);
    sort();

    // 7 and 8 differ from everything the hooks write. Seeing them again in the second hook's line,
    // and in ctx at the end, shows that a hook's writes reach neither the next hook nor the
    // caller.
    ctx.gpr[vesk::r_a0] = 7;
    ctx.gpr[vesk::r_v0] = 8;
    run_hook(nullptr, &ctx, 0);
    calls.push_back("function");
    run_hook(nullptr, &ctx, 1);
    vesk_trigger_event(nullptr, &ctx, 0);
    // Each starts from the caller's registers, and the caller keeps its own.
    EXPECT_EQ(calls, (std::vector<std::string>{"entry 1 a0=7 v0=8", "entry 2 a0=7 v0=8", "function",
                                               "return 2 a0=7 v0=8", "return 1 a0=7 v0=8", "entry 1 a0=7 v0=8",
                                               "entry 2 a0=7 v0=8"}));
    EXPECT_EQ(ctx.gpr[vesk::r_a0], 7u);
    EXPECT_EQ(ctx.gpr[vesk::r_v0], 8u);
}

// The slot and the event exist but nothing is registered on them, which is different from an index
// past the end: that one ends the process.
TEST_F(HooksAndEvents, EmptySlotsAndEventsReturnAtOnce) {
    mods::resize_hook_slots(1);
    mods::resize_events(1);
    ctx.gpr[vesk::r_a0] = 5;
    // Copied before the runs so that the whole context can be compared byte by byte afterwards,
    // not just the one register that was set.
    const CpuContext before = ctx;
    run_hook(nullptr, &ctx, 0);
    vesk_trigger_event(nullptr, &ctx, 0);
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof(ctx)), 0);
    EXPECT_TRUE(calls.empty());
}

// Saved a0 as the innermost hook run on this thread sees it.
std::vector<uint64_t> saved_a0;
// Reads the saved context rather than its own ctx argument, since the saved one is what the
// nesting test is about.
void inner_hook(uint8_t*, CpuContext*) { saved_a0.push_back(mods::current_hook_context().gpr[vesk::r_a0]); }
// Reads the saved a0 before and after starting a nested run. The second reading shows whether the
// nested run removed its own entry and uncovered the outer one again.
void outer_hook(uint8_t* rdram, CpuContext* ctx) {
    saved_a0.push_back(mods::current_hook_context().gpr[vesk::r_a0]);
    ctx->gpr[vesk::r_a0] = 2; // the hooked function it calls gets other arguments
    run_hook(rdram, ctx, 1);
    saved_a0.push_back(mods::current_hook_context().gpr[vesk::r_a0]);
}

TEST_F(HooksAndEvents, ANestedHookRunReadsItsOwnSavedContext) {
    mods::resize_hook_slots(2);
    mods::add_hook(0, first, outer_hook);
    mods::add_hook(1, first, inner_hook);
    saved_a0.clear();
    ctx.gpr[vesk::r_a0] = 1;
    run_hook(nullptr, &ctx, 0);
    // Slot 0 is run with a0 = 1, so the outer hook reads 1. It sets its own a0 to 2 and runs slot
    // 1, whose saved context holds 2. Back in the outer hook the reading is 1 again: neither the
    // changed register nor the nested run altered the outer saved context.
    EXPECT_EQ(saved_a0, (std::vector<uint64_t>{1, 2, 1}));
    EXPECT_EQ(mods::current_hook_context().gpr[vesk::r_a0], 0u) << "the bottom entry once the runs ended";

    // Filled with 99 first, so the comparison with zero can only succeed if the new thread really
    // copied a context over it. The join makes sure that the copy is finished before seen is read.
    CpuContext seen{};
    seen.gpr[vesk::r_v0] = 99;
    std::thread([&] { seen = mods::current_hook_context(); }).join();
    const CpuContext zero{};
    EXPECT_EQ(std::memcmp(&seen, &zero, sizeof(zero)), 0) << "a thread that ran no hook";
}

// The index used is equal to the table's size, the smallest one that is out of range: slot 3 of 3
// and event 2 of 2.
TEST_F(HooksAndEvents, IndicesPastTheTablesEndTheProcess) {
    mods::resize_hook_slots(3);
    mods::resize_events(2);
    // The statement runs in a child process, so the exit does not end the test program.
    // EXPECT_EXIT matches only what the child writes to stderr; the dup2 sends stdout there too,
    // so that text printed to either stream is seen. The (.|\n)* in the pattern allows other
    // output between the two messages.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            run_hook(nullptr, &ctx, 3);
        },
        testing::ExitedWithCode(1),
        "Hook slot 3 triggered, but only 3 hook slots have been registered!\n(.|\n)*"
        "Encountered an error with loaded mods: hook slot out of bounds");
    // The same check for the event table, which has its own size and its own messages.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            vesk_trigger_event(nullptr, &ctx, 2);
        },
        testing::ExitedWithCode(1),
        "Event 2 triggered, but only 2 events have been registered!\n(.|\n)*"
        "Encountered an error with loaded mods: event index out of bounds");
}

// ---- Code mods linked against the test cartridge

struct KitFiles {
    // The contents of the two files, not their paths; files() pairs them with the names they get
    // inside the mod.
    std::string symbols, binary;
    std::vector<Entry> files() const { return {{"mod_syms.bin", symbols}, {"mod_binary.bin", binary}}; }
};
// Reads a mod that was built beforehand; folder is one of the build directories that the tests
// name by macro.
KitFiles kit_mod(const std::string& folder) {
    return {mod_fixtures::read_file(fs::path(folder) / "mod_syms.bin"),
            mod_fixtures::read_file(fs::path(folder) / "mod_binary.bin")};
}

// Reads host machine code through the function's address. Sixteen bytes cover the 12 that a
// redirect overwrites and four after it, so a comparison also notices a write that goes too far.
std::array<uint8_t, 16> first_bytes(TranslatedFunction* function) {
    std::array<uint8_t, 16> bytes;
    std::memcpy(bytes.data(), reinterpret_cast<const void*>(function), bytes.size());
    return bytes;
}

// Loads into guest memory as the runtime lays it out, the cartridge's ROM stored.
class CartridgeMods : public CodeModLoading {
protected:
    // The cartridge's code is registered before the overlays are initialised, and the ROM is set
    // before a test loads a mod. guest points into memory, which belongs to this fixture, so it
    // must not be used once the fixture's members are destroyed.
    void SetUp() override {
        test_cartridge::register_code();
        vesk::overlays::init_overlays();
        vesk::set_rom_contents(test_cartridge::rom_bytes());
        guest = memory.rdram();
    }
    test_cartridge::GuestMemory memory;
};

// The mod's add64 returns the counts of its sum5 hooks: entries high, returns low.
uint64_t add64_result(uint8_t* rdram) {
    // Adds 0x00000000FFFFFFFF and 1, passed as high and low words. The cartridge's own add64 gives
    // 0x0000000100000000, so v0 = 1 and v1 = 0. The mod's counts after a single hooked call would
    // be 1 and 1, so the two functions can be told apart.
    const CpuContext ctx = test_cartridge::call(test_cartridge::add64, rdram, {0, 0xFFFFFFFF, 0, 1});
    // Both registers are cut to 32 bits before they are joined: a sign-extended v1 would otherwise
    // set bits in the half that belongs to v0.
    return uint64_t(uint32_t(ctx.gpr[vesk::r_v0])) << 32 | uint32_t(ctx.gpr[vesk::r_v1]);
}

TEST_F(CartridgeMods, AReplacedFunctionJumpsToTheModAndAHookedOneRunsItsHooks) {
    using test_cartridge::add64;
    using test_cartridge::sum5;
    // Taken before the first load; the redirect check and the restore checks of both passes
    // compare against these bytes.
    const std::array<uint8_t, 16> add64_before = first_bytes(add64);
    const std::array<uint8_t, 16> sum5_before = first_bytes(sum5);
    // Both builds go through load, check and unload in the same process, so the second pass also
    // proves that the first left functions that can be patched again.
    for (const char* level : {COUNTER_MOD_O0, COUNTER_MOD_O2}) {
        SCOPED_TRACE(level);
        open({{"c.nvm", "c", "", kit_mod(level).files()}});
        ASSERT_EQ(load_code(), "");
        // No sum5 call has happened since this load, so both counts start at zero, also in the
        // second pass.
        EXPECT_EQ(add64_result(rdram()), 0u);
        // The sums must stay 15 and 150 although hooks run around them. The two calls leave two
        // entries in the high word and two returns in the low word, which the next add64 reports.
        EXPECT_EQ(test_cartridge::result(test_cartridge::call(sum5, rdram(), {1, 2, 3, 4, 5})), 15u);
        EXPECT_EQ(test_cartridge::result(test_cartridge::call(sum5, rdram(), {10, 20, 30, 40, 50})), 150u);
        EXPECT_EQ(add64_result(rdram()), 0x0000000200000002u);

        // mov rax, imm64; jmp rax over the first 12 bytes; the rest as it was.
        const std::array<uint8_t, 16> redirect = first_bytes(add64);
        // Bytes 2 to 9 hold the jump's target address. It depends on where the mod's code was
        // placed, so only the opcode bytes around it are compared.
        EXPECT_EQ(redirect[0], 0x48);
        EXPECT_EQ(redirect[1], 0xB8);
        EXPECT_EQ(redirect[10], 0xFF);
        EXPECT_EQ(redirect[11], 0xE0);
        EXPECT_TRUE(std::equal(redirect.begin() + 12, redirect.end(), add64_before.begin() + 12));
        // A hooked function is redirected at its start just like a replaced one.
        EXPECT_EQ(first_bytes(sum5)[0], 0x48);

        // Its data and its jump table are found where the section was loaded.
        const mods::OpenedMod& m = mods::ModManagerTestAccess::mod(mods::mod_manager(), "c");
        // The export's name leads to a function index, and the index to a native function.
        // std::get throws if the handle holds another kind of function.
        auto* classify =
            std::get<TranslatedFunction*>(m.code_handle->get_function_handle(m.exports_by_name.at("mod_classify")));
        // Inputs with the signed results expected for them. The call's result is cast to int32_t
        // first, so that 0xFFFFFFFE, for instance, equals the 2 - 4 = -2 expected for input 4.
        const std::pair<uint32_t, int32_t> classified[] = {{0, 11}, {1, 23}, {2, 2 ^ 0x35}, {3, 48}, {4, 2 - 4},
                                                           {5, -1}, {6, 36}, {9, 90}, {10, -1}};
        for (const auto& [value, expected] : classified)
            EXPECT_EQ(int32_t(test_cartridge::result(test_cartridge::call(classify, rdram(), {value}))), expected)
                << value;
        // Makes the results above meaningful: with the section at its link address, data
        // references would be right even if nobody had relocated them.
        EXPECT_NE(m.section_load_addresses.at(0), 0x80A00000u) << "loaded away from its link address";

        {
            // The inner block gives the lock back before the functions are called again below.
            std::lock_guard lock(mods::mod_mutex());
            mods::mod_manager().unload_mods();
        }
        EXPECT_EQ(first_bytes(add64), add64_before);
        EXPECT_EQ(first_bytes(sum5), sum5_before);
        // The true sum again, not the counts, so the call reaches the cartridge's own code.
        EXPECT_EQ(add64_result(rdram()), 0x0000000100000000u);
    }
}

// Both mods hold the same files and so replace the same function. One conflict fails the whole
// load, and the redirects of both mods must be gone afterwards.
TEST_F(CartridgeMods, ConflictingReplacementsFailAndPutEveryFunctionBack) {
    using test_cartridge::add64;
    const std::array<uint8_t, 16> add64_before = first_bytes(add64);
    const std::array<uint8_t, 16> sum5_before = first_bytes(test_cartridge::sum5);
    const KitFiles files = kit_mod(COUNTER_MOD_O2);
    open({{"a.nvm", "a", "", files.files()}, {"b.nvm", "b", "", files.files()}});
    // The test does not assume which mod is linked first: the ids are fetched, and the message
    // must blame the second and name the first as the one in its way.
    const std::vector<std::string> ids = opened_ids(2);
    EXPECT_EQ(load_code(), box(ids[1] + " name: Failed to load mod code (Conflicts with other mod:" + ids[0] + ")\n"));
    EXPECT_EQ(first_bytes(add64), add64_before);
    EXPECT_EQ(first_bytes(test_cartridge::sum5), sum5_before);
    EXPECT_EQ(add64_result(rdram()), 0x0000000100000000u);
}

// Overlay A (numbered 2) stays at its link address while overlay B (numbered 1) is mapped
// elsewhere; the mod's %hi/%lo references find each where the runtime put it, and its call
// reaches overlay A's function.
TEST_F(CartridgeMods, AModReferencingOverlaysByAddressFindsThemWhereTheyAreLoaded) {
    using namespace test_cartridge::layout;
    // Where overlay B is mapped, away from its link address. Expected addresses in B are built
    // from this value, those in A from overlay_a_ram.
    constexpr uint32_t moved = 0x80300000;
    vesk::overlays::load_overlays(overlay_b_rom, moved, overlay_b_size);
    const std::vector<uint8_t> rom = test_cartridge::rom_bytes();
    // The overlay's bytes are also needed in guest memory, because the last check reads one of its
    // instructions as data at the new address.
    vesk::copy_to_guest(rdram(), moved, rom.data() + overlay_b_rom, overlay_b_size);
    for (const char* level : {OVERLAY_REFERENCE_MOD_O0, OVERLAY_REFERENCE_MOD_O2}) {
        SCOPED_TRACE(level);
        open({{"r.nvm", "r", "", kit_mod(level).files()}});
        ASSERT_EQ(load_code(), "");
        const mods::OpenedMod& m = mods::ModManagerTestAccess::mod(mods::mod_manager(), "r");
        // Calls an export by name without arguments and returns its result; at() throws if the mod
        // does not export that name.
        auto run = [&](const char* name) {
            const mods::GenericFunction f = m.code_handle->get_function_handle(m.exports_by_name.at(name));
            return test_cartridge::result(test_cartridge::call(std::get<TranslatedFunction*>(f), rdram(), {}));
        };
        EXPECT_EQ(run("call_value_a"), 0xAu);
        // Overlay A was not mapped elsewhere, so its link address plus the offset is right, while
        // the next check needs the moved base for B.
        EXPECT_EQ(run("address_of_value_a"), overlay_a_ram + value_a_offset);
        EXPECT_EQ(run("address_of_value_b2"), moved + value_b2_offset);
        EXPECT_EQ(run("call_value_b2"), 0xB2u);
        // This instruction loads 0xB2, the value that call_value_b2 returned just above, so the
        // data reference and the call agree on the same function.
        EXPECT_EQ(run("second_word_of_value_b2"), 0x340200B2u) << "ori v0,zero,0xb2";
        std::lock_guard lock(mods::mod_mutex());
        mods::mod_manager().unload_mods();
    }
}

// ---- Hand-made mods: function i < imports calls import i; the last one returns 42, exported as
// "answer". Callbacks and hooks name functions by index.
struct HandMod {
    // In place of a mod id, "*" stands for the base game and "." for the mod itself. Function i
    // calls import i, so a first import also decides what function 0 does.
    std::vector<std::pair<std::string, std::string>> imports{};   // dependency, function
    std::vector<std::pair<std::string, std::string>> callbacks{}; // dependency, event; function 0
    // Function 0 is "answer" when there are no imports, so a replaced function then returns 42. A
    // flags value of 1 forces the replacement over the patch layer.
    std::vector<std::vector<uint32_t>> replacements{};            // function, section rom, vram, flags
    // Flags 0 hooks the entry and 1 the return. The tests let function 0 import plain_export, so
    // that runs of the hooks can be counted on the host side.
    std::vector<std::vector<uint32_t>> hooks{};                   // function, section rom, vram, flags
    // Events the mod declares itself; its own callbacks reach them through the dependency ".".
    std::vector<std::string> events{};

    std::vector<Entry> files() const {
        N64Vesk::test::SymbolFileWriter w;
        std::vector<std::string> dependencies;
        // Returns the index of a dependency and adds it on first use. Two imports from "opt"
        // therefore share index 0. The local list and the writer's list grow together, which keeps
        // their indices equal.
        auto dependency = [&](const std::string& name) {
            auto found = std::find(dependencies.begin(), dependencies.end(), name);
            if (found != dependencies.end()) return uint32_t(found - dependencies.begin());
            dependencies.push_back(name);
            w.dependencies.push_back(w.name(name));
            return uint32_t(dependencies.size() - 1);
        };
        N64Vesk::test::WrittenSection section{.rom = 0, .vram = 0x80500000};
        std::vector<uint32_t> code;
        // A calling function is four instructions, 16 bytes: jal, nop, jr ra, nop. With two
        // imports they start at offsets 0 and 16, "answer" follows at 32 and the section is 40
        // bytes long.
        for (size_t i = 0; i < imports.size(); i++) {
            section.functions.push_back({uint32_t(4 * code.size()), 16});
            // The relocation lies on the jal, the function's first instruction, whose own target
            // field is zero. target_offset holds the number of the import to call, so imports must
            // be written in the same order as the functions.
            section.relocs.push_back({.offset = uint32_t(4 * code.size()), .type = 4, .target_offset = uint32_t(i),
                                      .target = 0xFFFFFFFE});
            code.insert(code.end(), {0x0C000000, 0, 0x03E00008, 0});
            const uint32_t d = dependency(imports[i].first);
            w.imports.push_back({w.name(imports[i].second), d});
        }
        // The last function's index equals the number of imports: 0 without imports, 2 with two.
        const uint32_t answer = uint32_t(section.functions.size());
        section.functions.push_back({uint32_t(4 * code.size()), 8});
        // jr ra, then ori v0,zero,42 in its delay slot, which still executes before the return
        // takes effect.
        code.insert(code.end(), {0x03E00008, 0x3402002A});
        section.size = uint32_t(4 * code.size());
        // The section is copied here, so its functions, relocations and size have to be complete
        // by now.
        w.sections = {section};
        w.exports = {{answer, w.name("answer")}};
        // Each callback gets an event entry of its own, and its index is the one just appended.
        // The dependency index may be one that an import already created.
        for (const auto& [dep, event] : callbacks) {
            const uint32_t d = dependency(dep);
            w.dependency_events.push_back({w.name(event), d});
            w.callbacks.push_back({uint32_t(w.dependency_events.size() - 1), 0});
        }
        for (const std::string& event : events) w.events.push_back(w.name(event));
        w.replacements = replacements;
        w.hooks = hooks;
        std::string binary;
        for (uint32_t word : code) binary += words({word});
        return {{"mod_syms.bin", as_string(w.bytes())}, {"mod_binary.bin", binary}};
    }
};

// Number of plain_export runs since SetUp; the hook tests use it to see that the mod's hooks ran.
uint64_t host_calls = 0;
// The mod index last passed to extended_export. SetUp sets it to 99, so that a real index 0
// differs from a function that was not called.
uint64_t extended_index = 0;
// The result 11 tells it apart from extended_export's 22 and from the 42 of a mod's own "answer".
void plain_export(uint8_t*, CpuContext* ctx) {
    host_calls++;
    ctx->gpr[vesk::r_v0] = 11;
}
// An extended export has a third parameter, the index of the calling mod, which the mod's code
// itself does not pass.
void extended_export(uint8_t*, CpuContext* ctx, uint64_t mod_index) {
    extended_index = mod_index;
    ctx->gpr[vesk::r_v0] = 22;
}

class LinkedMods : public CartridgeMods {
protected:
    void SetUp() override {
        CartridgeMods::SetUp();
        // "both_export" is registered under both kinds with different functions, so the result
        // reveals which one an import is bound to.
        vesk::overlays::register_base_export("plain_export", plain_export);
        vesk::overlays::register_base_export("both_export", plain_export);
        vesk::overlays::register_ext_base_export("both_export", extended_export);
        vesk::overlays::register_ext_base_export("extended_export", extended_export);
        host_calls = 0;
        extended_index = 99;
    }
    static const mods::OpenedMod& mod(const std::string& id) {
        return mods::ModManagerTestAccess::mod(mods::mod_manager(), id);
    }
    static size_t index(const std::string& id) { return mods::ModManagerTestAccess::index(mods::mod_manager(), id); }
    static size_t trampolines() { return mods::ModManagerTestAccess::trampoline_count(mods::mod_manager()); }
    // Function i of the mod, called natively; v0.
    uint32_t call_function(const std::string& id, size_t function) {
        // Here the function is given by index rather than by export name, because HandMod exports
        // only its last function.
        const mods::GenericFunction f = mod(id).code_handle->get_function_handle(function);
        return test_cartridge::result(test_cartridge::call(std::get<TranslatedFunction*>(f), rdram(), {}));
    }
};

TEST_F(LinkedMods, ImportsBindToTheBaseGameTheModItselfOrAnotherMod) {
    // The trampoline column is 1 only for the extended export: its extra mod index has to be
    // supplied between the mod's call and the host function. The other imports need none.
    const struct {
        std::string dependency, function;
        uint32_t result;
        size_t trampolines;
    } cases[] = {
        {"*", "plain_export", 11, 0},
        {"*", "both_export", 11, 0}, // the plain one wins
        {"*", "extended_export", 22, 1},
        {".", "answer", 42, 0},
        {"b", "answer", 42, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dependency + ":" + c.function);
        // A dependency on another mod must also be declared in the manifest. "*" and "." need no
        // such entry.
        const std::string extra = c.dependency == "b" ? R"("dependencies": ["b"])" : "";
        open({{"a.nvm", "a", extra, HandMod{.imports = {{c.dependency, c.function}}}.files()},
              {"b.nvm", "b", "", HandMod{}.files()}});
        ASSERT_EQ(load_code(), "");
        // Function 0 of "a" does nothing but call its import, so its v0 is what the bound function
        // returned. For "." that is function 1 of the same mod.
        EXPECT_EQ(call_function("a", 0), c.result);
        EXPECT_EQ(trampolines(), c.trampolines);
        if (c.result == 22) {
            EXPECT_EQ(extended_index, index("a")) << "the importing mod's opened index";
        }
        std::lock_guard lock(mods::mod_mutex());
        mods::mod_manager().unload_mods();
        // Trampolines belong to the load and must not pile up from case to case.
        EXPECT_EQ(trampolines(), 0u);
    }
}

// Loading succeeds although "opt" is not there, since a mod may check for it and never make the
// call. The failure is put off until an import is called.
TEST_F(LinkedMods, ImportsFromAnOptionalDependencyThatIsMissingEndTheProgramWhenCalled) {
    open({{"a.nvm", "a", R"("optional_dependencies": ["opt"])",
           HandMod{.imports = {{"opt", "first"}, {"opt", "second"}}}.files()}});
    ASSERT_EQ(load_code(), "");
    // One for each import, because the message has to name the function that was called, and the
    // two differ in it.
    EXPECT_EQ(trampolines(), 2u);
    // Function 1 calls the second import, so the message must say "second". The exit happens in a
    // child process. Unlike in the index tests, stdout is not redirected, so the message must
    // reach stderr itself.
    EXPECT_EXIT(call_function("a", 1), testing::ExitedWithCode(1),
                "Fatal error in mod \"a name\": Called function \"second\" in unmet optional dependency \"opt\".\n");
}

// Two pairs of cases show close distinctions. A callback on an optional dependency that is not
// loaded is accepted, but one on an undeclared dependency fails. A replacement of the patch
// layer's function fails with flags 0 and succeeds with flags 1.
TEST_F(LinkedMods, LinkingFailuresAndTheirOrder) {
    using namespace test_cartridge::layout;
    const uint32_t add64 = add64_address, replaced = replaced_address;
    // Function addresses must match a function's start exactly: add64 begins at 0x80100040, so
    // add64 + 4 gives the 0x80100044 in the message. When several things are wrong, only the first
    // is reported, as the case with an import and a callback shows.
    const struct {
        const char* what;
        HandMod mod;
        std::string extra;
        std::string line; // of mod "a"; empty: the load succeeds
    } cases[] = {
        {"missing base export", {.imports = {{"*", "nothing"}}}, "", "Imported function not found:*:nothing"},
        {"missing export of the mod", {.imports = {{".", "nothing"}}}, "", "Imported function not found:.:nothing"},
        {"this game has no base events", {.callbacks = {{"*", "boot"}}}, "", "Event for callback not found:*:boot"},
        {"the mod's own event", {.callbacks = {{".", "ready"}}, .events = {"ready"}}, "", ""},
        {"missing event of the mod", {.callbacks = {{".", "ready"}}}, "", "Event for callback not found:.:ready"},
        {"optional dependency not loaded", {.callbacks = {{"opt", "ready"}}}, R"("optional_dependencies": ["opt"])", ""},
        {"imports before callbacks", {.imports = {{"*", "nothing"}}, .callbacks = {{"*", "boot"}}}, "",
         "Imported function not found:*:nothing"},
        {"replaced twice", {.replacements = {{0, main_rom, add64, 0}, {0, main_rom, add64, 0}}}, "",
         "Conflicts with other mod:a"},
        {"no base function there", {.replacements = {{0, main_rom, add64 + 4, 0}}}, "",
         "Function to be replaced does not exist:section: 0x1000 func: 0x80100044"},
        {"replaced by the patch layer", {.replacements = {{0, main_rom, replaced, 0}}}, "",
         "Attempted to replace a function that's been patched by the base vesk:section: 0x1000 func: 0x80100060"},
        {"forced over the patch layer", {.replacements = {{0, main_rom, replaced, 1}}}, "", ""},
        {"callback on an undeclared dependency", {.callbacks = {{"x", "ready"}}}, "",
         "Dependency is present in mod symbols but not in the manifest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open({{"a.nvm", "a", c.extra, c.mod.files()}});
        const std::string expected = c.line.empty() ? "" : box("a name: Failed to load mod code (" + c.line + ")\n");
        EXPECT_EQ(load_code(), expected);
        // Has to be checked before the unload below. The mod has no imports, so function 0 is
        // "answer" and the patched function returns 42 instead of 2.
        if (std::string(c.what) == "forced over the patch layer") {
            EXPECT_EQ(test_cartridge::result(test_cartridge::call(test_cartridge::patched, rdram(), {})), 42u)
                << "the patch layer's function is the one redirected";
        }
        // After a failed load no function may stay redirected, also when an earlier replacement of
        // the same mod was valid, as in "replaced twice".
        if (!c.line.empty()) {
            EXPECT_EQ(mods::ModManagerTestAccess::patched_count(mods::mod_manager()), 0u);
        }
        std::lock_guard lock(mods::mod_mutex());
        mods::mod_manager().unload_mods();
    }
    // With the forced replacement unloaded, the patch layer's own result is back.
    EXPECT_EQ(test_cartridge::result(test_cartridge::call(test_cartridge::patched, rdram(), {})), 2u);
}

TEST_F(LinkedMods, HooksWhereNoFunctionOrOnlyARuntimeRoutineStartsFail) {
    using namespace test_cartridge::layout;
    // The first address lies 4 bytes into sum5, which starts at 0x80100028, so no function begins
    // there. The second is a function's start, but one that the runtime provides itself.
    const struct {
        uint32_t vram;
        std::string line;
    } cases[] = {
        {sum5_address + 4, "Function to be hooked does not exist:section: 0x1000 func: 0x8010002c"},
        {get_mem_size_address, "Function is not hookable:section: 0x1000 func: 0x80100054"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        open({{"a.nvm", "a", "", HandMod{.hooks = {{0, main_rom, c.vram, 0}}}.files()}});
        // Unlike the linking failures above, this message has no mod name before the colon.
        EXPECT_EQ(load_code(), box(": Failed to load mod code (" + c.line + ")\n"));
    }
}

TEST_F(LinkedMods, AHookedFunctionReachesTheFunctionsItCallsThroughTheLookup) {
    using namespace test_cartridge::layout;
    // The hooked function is translated anew and finds add64 by its guest address at run time, so
    // the main section has to be mapped before the call.
    vesk::overlays::load_overlays(main_rom, main_ram, main_size);
    const std::array<uint8_t, 16> before = first_bytes(test_cartridge::call_add64);
    open({{"a.nvm", "a", "",
           HandMod{.imports = {{"*", "plain_export"}}, .hooks = {{0, main_rom, call_add64_address, 0},
                                                                  {0, main_rom, call_add64_address, 1}}}
               .files()}});
    ASSERT_EQ(load_code(), "");
    EXPECT_EQ(first_bytes(test_cartridge::call_add64)[0], 0x48);
    const CpuContext ctx = test_cartridge::call(test_cartridge::call_add64, rdram(), {5, 0xFFFFFFFF, 7, 2});
    // The low words give 0xFFFFFFFF + 2 = 0x100000001: v1 is 1 and 1 is carried. The high word is
    // 5 + 7 + 1 = 13, and call_add64 itself adds the last 1, which makes 14. The hooks' own v0 of
    // 11 must not show up here.
    EXPECT_EQ(uint32_t(ctx.gpr[vesk::r_v0]), 5u + 7u + 1u + 1u);
    EXPECT_EQ(uint32_t(ctx.gpr[vesk::r_v1]), 1u);
    EXPECT_EQ(host_calls, 2u) << "the entry and the return hook";
    {
        std::lock_guard lock(mods::mod_mutex());
        mods::mod_manager().unload_mods();
    }
    EXPECT_EQ(first_bytes(test_cartridge::call_add64), before);
}

// pick_b's section is relocatable and mapped away from its link address: its translation with
// hooks finds the jump table, and the relocated table address, under the section's number.
TEST_F(LinkedMods, AHookedFunctionOfARelocatableSectionSwitchesThroughItsJumpTable) {
    using namespace test_cartridge::layout;
    using test_cartridge::pick_b;
    // Mapped before the mod is loaded, at an address that is not the overlay's link address, so
    // that an unrelocated jump table address would lead to the wrong place.
    vesk::overlays::load_overlays(overlay_b_rom, 0x80300000, overlay_b_size);
    const std::array<uint8_t, 16> before = first_bytes(pick_b);
    open({{"a.nvm", "a", "",
           HandMod{.imports = {{"*", "plain_export"}},
                   .hooks = {{0, overlay_b_rom, pick_b_address, 0}, {0, overlay_b_rom, pick_b_address, 1}}}
               .files()}});
    ASSERT_EQ(load_code(), "");
    EXPECT_EQ(first_bytes(pick_b)[0], 0x48);
    // One input for each of three jump table entries, with results that differ, so that a wrong
    // entry cannot pass unnoticed.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0x10}, {1, 0x20}, {2, 0x30}};
    for (const auto& [index, expected] : cases)
        EXPECT_EQ(test_cartridge::result(test_cartridge::call(pick_b, rdram(), {index})), expected) << index;
    // Three calls with two hooks each.
    EXPECT_EQ(host_calls, 6u) << "the entry and the return hook of each call";
    {
        std::lock_guard lock(mods::mod_mutex());
        mods::mod_manager().unload_mods();
    }
    EXPECT_EQ(first_bytes(pick_b), before);
    // The original code must still find its jump table after the hooked translation is gone.
    EXPECT_EQ(test_cartridge::result(test_cartridge::call(pick_b, rdram(), {2})), 0x30u);
}

TEST_F(LinkedMods, AHookOnAFunctionThePatchLayerFillsTranslatesThePatchFunctionAgain) {
    using namespace test_cartridge::layout;
    // The hook names the cartridge's replaced_address, but the host function that runs for it is
    // the patch layer's, so that is the one whose bytes change.
    const std::array<uint8_t, 16> patched_before = first_bytes(test_cartridge::patched);
    open({{"a.nvm", "a", "",
           HandMod{.imports = {{"*", "plain_export"}}, .hooks = {{0, main_rom, replaced_address, 0},
                                                                  {0, main_rom, replaced_address, 1}}}
               .files()}});
    ASSERT_EQ(load_code(), "");
    // The patch layer's result, which shows that the new translation was made from the patch
    // function and that the hooks' v0 of 11 was dropped.
    EXPECT_EQ(test_cartridge::result(test_cartridge::call(test_cartridge::patched, rdram(), {})), 2u);
    EXPECT_EQ(host_calls, 2u) << "the entry and the return hook";
    {
        std::lock_guard lock(mods::mod_mutex());
        mods::mod_manager().unload_mods();
    }
    EXPECT_EQ(first_bytes(test_cartridge::patched), patched_before);
}

// The patch layer's function is turned into a trap, which the translator refuses: the second pass
// fails after the first redirected sum5, and sum5 gets its bytes back.
TEST_F(LinkedMods, AFailingSecondPassPutsBackWhatTheFirstRedirected) {
    using namespace test_cartridge::layout;
    // A copy is damaged, so patch_image itself stays intact and can be registered again below.
    std::array<uint8_t, sizeof(patch_image)> broken;
    std::copy(std::begin(patch_image), std::end(patch_image), broken.begin());
    // Traps if zero equals zero, which is always true.
    const uint32_t teq_zero_zero = 0x00000034;
    // Guest code is big-endian, so the highest byte is stored first: 00 00 00 34. It overwrites
    // the function's second instruction, at offset 4.
    for (int b = 0; b < 4; b++) broken[patched_offset + 4 + b] = uint8_t(teq_zero_zero >> (24 - 8 * b));
    test_cartridge::register_patch_image(broken.data());
    const std::array<uint8_t, 16> sum5_before = first_bytes(test_cartridge::sum5);
    const std::array<uint8_t, 16> patched_before = first_bytes(test_cartridge::patched);
    // Two hooks for two passes: sum5 comes from the cartridge's code and is redirected first, the
    // other function comes from the damaged patch image.
    open({{"a.nvm", "a", "",
           HandMod{.imports = {{"*", "plain_export"}}, .hooks = {{0, main_rom, sum5_address, 0},
                                                                  {0, main_rom, replaced_address, 0}}}
               .files()}});
    EXPECT_EQ(load_code(), box(": Failed to load mod code (Code mod loading internal error)\n"));
    // Has to be done before the test ends: broken is a local array, and other tests need the real
    // patch code.
    test_cartridge::register_patch_image(patch_image);
    EXPECT_EQ(first_bytes(test_cartridge::sum5), sum5_before);
    EXPECT_EQ(first_bytes(test_cartridge::patched), patched_before);
    // Matching bytes alone would not show that the function still works, so it is called as well.
    // The zero host_calls below confirms that its hook did not run.
    EXPECT_EQ(test_cartridge::result(test_cartridge::call(test_cartridge::sum5, rdram(), {1, 2, 3, 4, 5})), 15u);
    EXPECT_EQ(host_calls, 0u);
}

} // namespace
