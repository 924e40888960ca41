/*
 * Checks how jump tables are recovered from MIPS code, at three levels: instruction by
 * instruction, over a whole hand-written function, and against tables a compiler really built. For
 * the first, walk feeds assembled lines to analyze_instruction with the register and stack state
 * carried along. For the second, fixture lays code and table data into one big-endian image and
 * analyze runs analyze_function on it. The last test reads a compiled image, its symbols and its
 * assembly listing, and compares what analyze_function finds with the listing. Pseudo instructions
 * are switched off before any words are decoded.
 */
#include "N64Vesk/function_analysis.h"

#include "mips_assembler.h"

#include <platform/process.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

namespace N64Vesk {
namespace {

// Load address of the code. Its upper half is 0x8001, so a lui of 0x8001 in the whole-function
// tests points into the same image.
constexpr uint32_t kBase = 0x80010000;

// Word i gets the address vram + 4 * i, so the third word at kBase is 0x80010008. The addresses
// that the tests expect for addu, lw and jr follow from this.
std::vector<Instruction> decode_all(const std::vector<uint32_t>& words, uint32_t vram) {
    std::vector<Instruction> instructions;
    for (size_t i = 0; i < words.size(); ++i)
        instructions.emplace_back(words[i], vram + 4 * uint32_t(i));
    return instructions;
}

// Outcome of one run: understood turns false at the first instruction analyze_instruction rejects,
// and tables keeps what was recorded up to that point.
struct Walk {
    bool understood = false;
    std::vector<JumpTableInfo> tables;
    std::string errors;
};

// analyze_instruction over assembled lines starting at kBase.
Walk walk(const std::vector<std::string>& lines) {
    disable_pseudo_instructions();
    Walk result;
    RegisterStates registers{};
    std::vector<RegisterTrack> stack;
    // Every capture has to be ended by GetCapturedStderr before another can begin, which is why
    // the loop below leaves with break and not with return.
    testing::internal::CaptureStderr();
    result.understood = true;
    for (const Instruction& instruction : decode_all(test::assemble(lines), kBase)) {
        if (!analyze_instruction(instruction, result.tables, registers, stack, false)) {
            result.understood = false;
            break;
        }
    }
    result.errors = testing::internal::GetCapturedStderr();
    return result;
}

// Each case is a short sequence that should or should not record one table. The table address is
// the lui value plus a single low part, taken from either the addiu or the lw: 0x8010 in the lui
// and -4 in the lw give 0x80100000 - 4 = 0x800FFFFC.
TEST(FunctionAnalysis, RecognisesTableLoads) {
    const struct {
        const char* what;
        std::vector<std::string> code;
        // When this is false the remaining fields are omitted from the initialiser and are zero.
        // The loop skips them, so they carry no expectation.
        bool recorded;
        uint32_t table;
        uint8_t addend;
        // Addresses of the three instructions that make up the jump. In the spill case lw_vram is
        // still the load from the table at kBase + 8, not the reload from the stack at kBase + 20.
        uint32_t addu_vram, lw_vram, jr_vram;
    } cases[] = {
        {"lui, addu, lw with offset, jr",
         {"lui $4,0x8010", "addu $4,$4,$15", "lw $25,0x1234($4)", "jr $25", "nop"},
         true, 0x80101234, 15, kBase + 4, kBase + 8, kBase + 12},
        {"the index added from the other side", {"lui $4,0x8010", "addu $5,$14,$4", "lw $25,-4($5)", "jr $25"},
         true, 0x800FFFFC, 14, kBase + 4, kBase + 8, kBase + 12},
        {"lui, addiu, addu, lw 0, jr",
         {"lui $4,0x8010", "addiu $4,$4,0x10", "addu $4,$4,$15", "lw $25,0($4)", "jr $25"},
         true, 0x80100010, 15, kBase + 8, kBase + 12, kBase + 16},
        {"a second addiu forgets the value",
         {"lui $4,0x8010", "addiu $4,$4,0x10", "addiu $4,$4,0x10", "addu $4,$4,$15", "lw $25,0($4)", "jr $25"},
         false},
        {"addiu and an offset together are not followed",
         {"lui $4,0x8010", "addiu $4,$4,0x10", "addu $4,$4,$15", "lw $25,8($4)", "jr $25"}, false},
        {"the table address spilled to the stack and reloaded",
         {"lui $4,0x8010", "addu $4,$4,$15", "lw $25,0x20($4)", "sw $25,16($29)", "or $25,$0,$0", "lw $24,16($29)",
          "jr $24"},
         true, 0x80100020, 15, kBase + 4, kBase + 8, kBase + 24},
        {"a move through or keeps the value",
         {"lui $4,0x8010", "or $6,$4,$0", "addu $6,$6,$15", "lw $25,0x40($6)", "or $24,$0,$25", "jr $24"},
         true, 0x80100040, 15, kBase + 8, kBase + 12, kBase + 20},
        {"an instruction writing the register in between",
         {"lui $4,0x8010", "addu $4,$4,$15", "lw $25,0x20($4)", "sll $25,$25,2", "jr $25"}, false},
        {"a load into the base register in between",
         {"lui $4,0x8010", "lbu $4,0($5)", "addu $4,$4,$15", "lw $25,0x20($4)", "jr $25"}, false},
        {"jr ra never records a table", {"lui $31,0x8010", "addu $31,$31,$15", "lw $31,0($31)", "jr $31"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Walk result = walk(c.code);
        // Holds for the unrecorded cases too: losing track of a register value means no table, not
        // a failed analysis.
        EXPECT_TRUE(result.understood);
        // An ASSERT leaves the test function at once, so tables[0] below is read only when it
        // exists.
        ASSERT_EQ(result.tables.size(), c.recorded ? 1u : 0u);
        if (!c.recorded)
            continue;
        const JumpTableInfo& table = result.tables[0];
        EXPECT_EQ(table.vram, c.table);
        EXPECT_EQ(table.addend_register, c.addend);
        EXPECT_EQ(table.addu_vram, c.addu_vram);
        EXPECT_EQ(table.lw_vram, c.lw_vram);
        EXPECT_EQ(table.jr_vram, c.jr_vram);
        EXPECT_FALSE(table.got_relative);
    }
}

// Unlike a lost register value, a stack offset that is misaligned or negative makes
// analyze_instruction return false and report it on stderr. An offset of -6 is both, and the
// expected message shows that alignment is checked first.
TEST(FunctionAnalysis, StackAccessesItCannotFollow) {
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"lw $4,6($29)", "Invalid alignment on offset for lw from stack: 6\n"},
        {"lw $4,-8($29)", "Negative offset for lw from stack: -8\n"},
        {"lw $4,-6($29)", "Invalid alignment on offset for lw from stack: -6\n"},
        {"sw $4,18($29)", "Invalid alignment on offset for sw to stack: 18\n"},
        {"sw $4,-4($29)", "Negative offset for sw to stack: -4\n"},
    };
    for (const auto& c : cases) {
        const Walk result = walk({"lui $4,0x8010", c.code, "jr $31"});
        EXPECT_FALSE(result.understood) << c.code;
        // The whole captured text is compared, so a second message, or any other output on stderr,
        // would fail the case too.
        EXPECT_EQ(result.errors, c.message);
    }
    // A slot far beyond the frame seen so far is simply a fresh one.
    EXPECT_TRUE(walk({"lw $4,0x7ffc($29)", "sw $4,0x4000($29)"}).understood);
}

// One section at kBase holding the code (the function is its first code_words words) and the
// data after it.
struct Fixture {
    TranslationContext context;
    std::vector<Instruction> instructions;
};

// code_words must not exceed the number of assembled words, since that many are copied from the
// front. The rest is data and is never decoded as instructions. The gp value is stored in the
// section next to has_gp, which says whether there is one.
Fixture fixture(const std::vector<std::string>& lines, size_t code_words, bool has_gp = false, uint32_t gp = 0) {
    disable_pseudo_instructions();
    Fixture f;
    const std::vector<uint32_t> words = test::assemble(lines);
    // Bytes are stored most significant first, so the word 0x80010014 becomes 80 01 00 14.
    for (uint32_t w : words)
        for (int shift : {24, 16, 8, 0})
            f.context.code_bytes.push_back(uint8_t(w >> shift));
    // The section spans code and data alike, so a table placed after the function is still found
    // inside it.
    f.context.sections.push_back({.rom = 0, .vram = kBase, .size = uint32_t(words.size() * 4), .gp_value = gp,
                                  .has_gp = has_gp});
    FunctionRecord function;
    function.vram = kBase;
    function.words.assign(code_words, 0);  // only the size matters to the analysis
    f.context.functions.push_back(function);
    f.instructions = decode_all({words.begin(), words.begin() + code_words}, kBase);
    return f;
}

// good is the return value of analyze_function, and output is what it printed to stdout. The tests
// show output when good is unexpectedly false.
struct Analysis {
    bool good;
    std::vector<JumpTableInfo> tables;
    std::string output;
};

Analysis analyze(const Fixture& f) {
    Analysis result;
    testing::internal::CaptureStdout();
    result.good = analyze_function(f.context, f.context.functions[0], f.instructions, result.tables);
    result.output = testing::internal::GetCapturedStdout();
    return result;
}

// Twelve instructions fill 0x80010000 to 0x8001002C, so 0x80010030 is the first address outside
// the function. The first table holds three words from 0x80010040, which puts the second at
// 0x8001004C. Element 13 of this list is the first table's .word line, and other tests replace it
// by that index.
const std::vector<std::string> kTwoTables = {
    "lui $4,0x8001",      "addu $4,$4,$15", "lw $25,0x40($4)", "jr $25", "nop",
    "lui $5,0x8001",      "addu $5,$5,$14", "lw $24,0x4c($5)", "jr $24", "nop",
    "jr $31",             "nop",
    ".org 0x40",          ".word 0x80010014, 0x80010028, 0x80010010",  // first table
    ".word 0x80010028, 0x80010024",                                     // second table
    ".word 0x80010000, 0x8001002c, 0x80010030",                         // the last in-range entry is 0x8001002c
};

// The two tables end for different reasons. The first stops at 0x8001004C because the second
// starts there, although the next word, 0x80010028, would be a valid target. The second has no
// table after it and runs on until 0x80010030, which lies outside the function.
TEST(FunctionAnalysis, TablesEndAtTheNextTableOrTheFirstTargetOutside) {
    Fixture f = fixture(kTwoTables, 12);
    const Analysis result = analyze(f);
    ASSERT_TRUE(result.good) << result.output;
    ASSERT_EQ(result.tables.size(), 2u);
    const JumpTableInfo& first = result.tables[0];
    EXPECT_EQ(first.vram, 0x80010040u);
    EXPECT_EQ(first.rom, 0x40u);
    EXPECT_EQ(first.section_index, 0u);
    EXPECT_EQ(first.entries, (std::vector<uint32_t>{0x80010014, 0x80010028, 0x80010010}));
    EXPECT_EQ(first.jr_vram, 0x8001000Cu);
    const JumpTableInfo& second = result.tables[1];
    EXPECT_EQ(second.vram, 0x8001004Cu);
    EXPECT_EQ(second.addend_register, 14);
    EXPECT_EQ(second.entries, (std::vector<uint32_t>{0x80010028, 0x80010024, 0x80010000, 0x8001002C}));
}

// A table whose first word is no address in the function is a table of function pointers (a
// tail call through it at -O2), not a switch: it is left out and its jr stays an indirect call.
TEST(FunctionAnalysis, TablesWithoutTargetsInTheFunctionAreLeftOut) {
    std::vector<std::string> code = kTwoTables;
    code[13] = ".word 0x80010030, 0x80010028, 0x80010010";  // first entry just past the function
    const Analysis result = analyze(fixture(code, 12));
    EXPECT_TRUE(result.good);
    // Leaving a table out is an ordinary result: the analysis succeeds and prints nothing.
    EXPECT_EQ(result.output, "");
    ASSERT_EQ(result.tables.size(), 1u);
    // The surviving table belongs to the second jr, the ninth instruction: 0x80010000 + 8 * 4 =
    // 0x80010020.
    EXPECT_EQ(result.tables[0].jr_vram, 0x80010020u);
    EXPECT_EQ(result.tables[0].entries, (std::vector<uint32_t>{0x80010028, 0x80010024, 0x80010000, 0x8001002C}));

    // A table address beyond every section and beyond the code bytes.
    const Analysis outside = analyze(fixture({"lui $4,0x8050", "addu $4,$4,$15", "lw $25,0($4)", "jr $25", "nop"}, 5));
    // An address that no section contains drops the table without failing the function.
    EXPECT_TRUE(outside.good);
    EXPECT_TRUE(outside.tables.empty());
}

// A table of function pointers may begin with the function that jumps through it: holding only
// the function's own start, it is no switch either. A switch may still have a case at the start.
TEST(FunctionAnalysis, TablesHoldingOnlyTheFunctionsOwnStartAreLeftOut) {
    // Reading stops at the first target outside the function, so the first case yields only the
    // start address even though its third word is in range. The third case is kept because
    // 0x80010028 is a target other than the start.
    const struct {
        const char* first_table;
        std::vector<uint32_t> entries;  // of the table at 0x80010040; none when left out
    } cases[] = {
        {".word 0x80010000, 0x80010030, 0x80010010", {}},                      // itself, then past the end
        {".word 0x80010000, 0x80010000, 0x90000000", {}},                      // itself twice
        {".word 0x80010000, 0x80010028, 0x90000000", {0x80010000, 0x80010028}}, // a case at the start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_table);
        std::vector<std::string> code = kTwoTables;
        code[13] = c.first_table;
        const Analysis result = analyze(fixture(code, 12));
        ASSERT_TRUE(result.good) << result.output;
        // The second table is unchanged in every case, so it is found each time and comes last.
        // Only the presence of the first one varies.
        ASSERT_EQ(result.tables.size(), c.entries.empty() ? 1u : 2u);
        EXPECT_EQ(result.tables.back().vram, 0x8001004Cu);
        if (!c.entries.empty()) {
            EXPECT_EQ(result.tables[0].entries, c.entries);
        }
    }
}

// Both jumps record the table at 0x80010030. A table ends where the next one begins, so the
// duplicate must not count as the next one: the list would then end at its own start and be empty.
// The word 0x90000000 ends it here.
TEST(FunctionAnalysis, TwoJumpsThroughOneTableShareItsTargets) {
    const Analysis result = analyze(fixture({"lui $4,0x8001", "addu $4,$4,$15", "lw $25,0x30($4)", "jr $25", "nop",
                                             "addu $4,$4,$15", "lw $24,0x30($4)", "jr $24", "nop", "jr $31", "nop",
                                             "nop", ".word 0x80010024, 0x80010010, 0x90000000"},
                                            12));
    ASSERT_TRUE(result.good) << result.output;
    ASSERT_EQ(result.tables.size(), 2u);
    for (const JumpTableInfo& table : result.tables) {
        EXPECT_EQ(table.vram, 0x80010030u);
        EXPECT_EQ(table.entries, (std::vector<uint32_t>{0x80010024, 0x80010010}));
    }
}

// The table address is 0x80020000 + 8, in a different section from the code. Its place in the
// image comes from that section's own base: 0x20 + 8 = 0x28. The entries still have to point into
// the function, so the zero after them ends the table.
TEST(FunctionAnalysis, TableInAnotherSection) {
    Fixture f = fixture({"lui $4,0x8002", "addu $4,$4,$15", "lw $25,8($4)", "jr $25", "nop", "jr $31", "nop", "nop",
                         ".word 0, 0, 0x80010014, 0x80010004, 0"},
                        8);
    // Bytes 0x20.. of the image are a data section loaded at 0x80020000.
    f.context.sections[0].size = 0x20;
    f.context.sections.push_back({.rom = 0x20, .vram = 0x80020000, .size = 0x14});
    const Analysis result = analyze(f);
    ASSERT_TRUE(result.good) << result.output;
    ASSERT_EQ(result.tables.size(), 1u);
    EXPECT_EQ(result.tables[0].section_index, 1u);
    EXPECT_EQ(result.tables[0].rom, 0x28u);
    EXPECT_EQ(result.tables[0].entries, (std::vector<uint32_t>{0x80010014, 0x80010004}));
}

// GOT-relative pattern: the table's address comes from a GOT entry at gp + 0x10 and its entries
// are offsets from gp.
const std::vector<std::string> kGotTable = {
    "lw $1,0x10($28)", "addu $1,$1,$15", "lw $25,0x20($1)", "addu $25,$25,$28", "jr $25", "nop", "jr $31", "nop",
    ".org 0x60",       ".word 0xFFFFFF94, 0xFFFFFF98, 0x7FFFFFF0",  // gp - 0x6C, gp - 0x68, then outside
    ".org 0x90",       ".word 0x40",                                 // the GOT entry
};

// With gp at 0x80010080 the GOT entry lies at 0x80010090 and holds 0x40, so the table is at
// 0x80010000 + 0x40 + 0x20. Each entry is added to gp in 32 bits: 0xFFFFFF94 gives 0x80010014,
// while 0x7FFFFFF0 wraps round to 0x00010070 and ends the table.
TEST(FunctionAnalysis, GotRelativeTable) {
    Fixture f = fixture(kGotTable, 8, true, 0x80010080);
    const Analysis result = analyze(f);
    ASSERT_TRUE(result.good) << result.output;
    ASSERT_EQ(result.tables.size(), 1u);
    const JumpTableInfo& table = result.tables[0];
    EXPECT_TRUE(table.got_relative);
    EXPECT_EQ(table.got_offset, 0x10u);
    EXPECT_EQ(table.vram, 0x80010060u);  // lw offset + GOT word + section vram
    EXPECT_EQ(table.entries, (std::vector<uint32_t>{0x80010014, 0x80010018}));
    EXPECT_EQ(table.addend_register, 15);
    EXPECT_EQ(table.jr_vram, 0x80010010u);

    // Without a GP value the same code is no table at all.
    EXPECT_TRUE(analyze(fixture(kGotTable, 8)).tables.empty());

    // A GOT entry beyond the code bytes is not read.
    Fixture beyond = fixture(kGotTable, 8, true, 0x80011000);
    // The GOT entry would be at 0x80011010, offset 0x1010 in a far smaller image. Here the
    // function fails as a whole, whereas an absolute table address outside every section is merely
    // left out.
    const Analysis failed = analyze(beyond);
    EXPECT_FALSE(failed.good);
    EXPECT_TRUE(failed.tables.empty());
}

// ---- Switch statements compiled by GCC -------------------------------------------------------

std::string read_file(const std::string& path) {
    // A file that cannot be opened gives an empty string, not an error. The caller asserts that
    // the image is not empty, and an empty listing fails its minimum table count.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// size is 0 for symbols that nm lists without one.
struct Symbol {
    uint32_t address;
    uint32_t size;
};

// Jump tables exactly as the compiler wrote them: table label to its entries' labels.
std::map<std::string, std::vector<std::string>> compiler_tables(const std::string& assembly) {
    std::map<std::string, std::vector<std::string>> tables;
    // Both patterns must match a whole line. A .word entry is filed under the latest label seen,
    // and a label gains a map entry only through its first .word. Ordinary branch labels therefore
    // never appear, and no list in the result is empty.
    const std::regex label(R"(^(\$L\d+):$)");
    const std::regex entry(R"(^\s*\.word\s+(\$L\d+)$)");
    std::istringstream lines(assembly);
    std::string line, current;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, label))
            current = match[1];
        else if (std::regex_match(line, match, entry))
            tables[current].push_back(match[1]);
    }
    return tables;
}

TEST(FunctionAnalysis, FindsTheJumpTablesOfCompiledSwitches) {
    disable_pseudo_instructions();
    const std::string base = JUMP_TABLE_FIXTURE;
    const std::string image = read_file(base + ".bin");
    ASSERT_FALSE(image.empty());
    // The -S option adds symbol sizes, which give the length of each function below.
    const platform::ProcessResult nm = platform::run_process({MIPS_NM, "-S", "-n", base + ".elf"});
    ASSERT_EQ(nm.exit_code, 0);
    std::map<std::string, Symbol> symbols;
    std::map<std::string, Symbol> functions;
    const std::regex symbol_line(R"(^([0-9a-f]+) (?:([0-9a-f]+) )?([A-Za-z]) (\S+)$)");
    std::istringstream nm_lines(nm.output);
    std::string line;
    std::smatch match;
    while (std::getline(nm_lines, line)) {
        if (!std::regex_match(line, match, symbol_line))
            continue;
        // The address is parsed as 64 bits and cut to 32, so a sign-extended form such as
        // ffffffff80010000 is accepted as well.
        const Symbol symbol{uint32_t(std::stoull(match[1], nullptr, 16)),
                            match[2].matched ? uint32_t(std::stoul(match[2], nullptr, 16)) : 0};
        // All symbols are kept, not just functions, because the $L labels of tables and their
        // entries are looked up here. A label missing from the .elf would make the at() calls
        // below throw.
        symbols[match[4]] = symbol;
        if (match[3] == "T")
            functions[match[4]] = symbol;
    }
    const auto tables = compiler_tables(read_file(base + ".s"));
    ASSERT_GE(tables.size(), 4u) << "the compiler built fewer jump tables than the fixture expects";

    size_t tables_matched = 0;
    TranslationContext context;
    context.code_bytes.assign(image.begin(), image.end());
    context.sections.push_back({.rom = 0, .vram = kBase, .size = uint32_t(image.size())});
    for (const auto& [name, symbol] : functions) {
        SCOPED_TRACE(name);
        FunctionRecord function;
        function.vram = symbol.address;
        // The image is loaded at kBase, so an address minus kBase is its offset in the file.
        function.rom = symbol.address - kBase;
        std::vector<uint32_t> words;
        // Words are assembled from big-endian bytes. The cast to uint8_t comes first because char
        // may be signed: a byte of 0x8F would otherwise widen to 0xFFFFFF8F and overwrite the
        // bytes above it.
        for (uint32_t at = function.rom; at < function.rom + symbol.size; at += 4)
            words.push_back(uint32_t(uint8_t(image[at])) << 24 | uint32_t(uint8_t(image[at + 1])) << 16 |
                            uint32_t(uint8_t(image[at + 2])) << 8 | uint8_t(image[at + 3]));
        function.words = words;
        const std::vector<Instruction> instructions = decode_all(words, function.vram);

        // The compiler's tables whose targets lie in this function, by address.
        std::map<uint32_t, std::vector<uint32_t>> expected;
        for (const auto& [table, entries] : tables) {
            std::vector<uint32_t> targets;
            for (const std::string& entry : entries)
                targets.push_back(symbols.at(entry).address);
            // A table is assigned to a function by its first target alone. Keying the map by
            // address puts the expected tables in ascending order.
            if (targets.front() >= symbol.address && targets.front() < symbol.address + symbol.size)
                expected[symbols.at(table).address] = targets;
        }

        std::vector<JumpTableInfo> found;
        EXPECT_TRUE(analyze_function(context, function, instructions, found));
        // A wrong count is recorded as a failure and the next function is tried. Skipping the
        // comparison also keeps want from running past the end of expected.
        if (found.size() != expected.size()) {
            ADD_FAILURE() << found.size() << " tables found, the compiler built " << expected.size();
            continue;
        }
        tables_matched += found.size();
        // Tables are compared pairwise, so analyze_function has to return them in ascending
        // address order too.
        auto want = expected.begin();
        for (const JumpTableInfo& table : found) {
            EXPECT_EQ(table.vram, want->first);
            EXPECT_EQ(table.entries, want->second);
            EXPECT_EQ(table.rom, table.vram - kBase);
            // The recorded sequence is the compiler's: an addu of the index, a lw, a jr.
            const Instruction& addu = instructions[(table.addu_vram - function.vram) / 4];
            EXPECT_EQ(addu.id(), InstrId::Addu);
            // The index may be either operand of the addu, since the order does not change the
            // sum.
            EXPECT_TRUE(addu.rs() == table.addend_register || addu.rt() == table.addend_register);
            EXPECT_EQ(instructions[(table.lw_vram - function.vram) / 4].id(), InstrId::Lw);
            EXPECT_EQ(instructions[(table.jr_vram - function.vram) / 4].id(), InstrId::Jr);
            ++want;
        }
    }
    // Catches a table that no function accounted for, for instance one whose first target lies in
    // none of the functions examined, which the comparison inside the loop would not notice.
    EXPECT_EQ(tables_matched, tables.size());
}

} // namespace
} // namespace N64Vesk
