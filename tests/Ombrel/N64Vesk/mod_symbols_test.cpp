/*
 * Feeds in-memory symbol files to parse_mod_symbols and checks the result code, the text printed
 * to stdout and the contents of the TranslationContext. The files come from SymbolFileWriter,
 * often as test::full_example(), changed either as records before they are serialised or as bytes
 * afterwards. Calls go through the local parse(), which captures stdout and supplies kGameSections
 * as the known game sections. After a rejected file, expect_empty() shows that no partly read
 * records stay in the context.
 */
#include "N64Vesk/mod_symbols.h"

#include "mod_symbols_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace N64Vesk {
namespace {

using test::SymbolFileWriter;

// Maps a game section's vrom to its section index. A relocation that targets vrom 0x1000 must come
// out with target section 7, while 0x3000 has to stay absent because a malformed case relies on
// it.
const SectionVromMap kGameSections{{0x00001000, 7}, {0x00002000, 9}};

// The step of 7 is odd, so the byte values repeat only after 256 bytes. Code copied from a wrong
// offset in these small images therefore compares unequal: byte 0 is 0x01, byte 0x10 is 0x71.
std::vector<uint8_t> image_of(size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = uint8_t(i * 7 + 1);
    return image;
}

// Rounds the string size up to the next multiple of 4, so 5 becomes 8 and 8 stays 8. The records
// after the strings start at this padded size.
size_t padded_strings(const SymbolFileWriter& w) { return (w.strings.size() + 3) & ~size_t(3); }

// Overwrites four bytes in little-endian order. There is no bounds check, so at + 4 must not
// exceed the size of the vector.
void put_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

struct Parsed {
    ModSymbolsResult result;
    std::string output;
};

// The context belongs to the caller and is not reset here, so tests can pass a used one to see
// what the parser does with old contents. C stdio may still hold printed text in its buffer, hence
// the flush before the captured output is read.
Parsed parse(const std::vector<uint8_t>& symbols, const std::vector<uint8_t>& image, TranslationContext& context) {
    testing::internal::CaptureStdout();
    const ModSymbolsResult result = parse_mod_symbols(symbols, image, kGameSections, context);
    std::fflush(stdout);
    return {result, testing::internal::GetCapturedStdout()};
}

// Holds both for a valid file without records and for a rejected one, even if the rejection comes
// after many records were already read.
void expect_empty(const TranslationContext& c) {
    EXPECT_TRUE(c.sections.empty());
    EXPECT_TRUE(c.functions.empty());
    EXPECT_TRUE(c.functions_by_vram.empty());
    EXPECT_TRUE(c.dependencies.empty());
    EXPECT_TRUE(c.dependencies_by_name.empty());
    EXPECT_TRUE(c.imports.empty());
    EXPECT_TRUE(c.dependency_events.empty());
    EXPECT_TRUE(c.exports.empty());
    EXPECT_TRUE(c.callbacks.empty());
    EXPECT_TRUE(c.event_symbols.empty());
    EXPECT_TRUE(c.reference_symbols_by_name.empty());
    EXPECT_TRUE(c.replacements.empty());
    EXPECT_TRUE(c.hooks.empty());
}

TEST(ModSymbols, ReadsEveryRecordOfAWrittenFile) {
    // Section 0 takes 0x20 bytes and the single function of section 1 takes 8, so 0x28 bytes is
    // the smallest image that holds the code.
    const std::vector<uint8_t> image = image_of(0x28);
    TranslationContext c;
    const Parsed parsed = parse(test::full_example().bytes(), image, c);
    ASSERT_EQ(parsed.result, ModSymbolsResult::Good) << parsed.output;
    EXPECT_EQ(parsed.output, "");

    ASSERT_EQ(c.sections.size(), 2u);
    const SectionRecord& s0 = c.sections[0];
    EXPECT_EQ(s0.name, "mod_section_0");
    EXPECT_EQ(s0.rom, 0u);
    EXPECT_EQ(s0.vram, 0x81000000u);
    EXPECT_EQ(s0.size, 0x20u);
    EXPECT_EQ(s0.bss_size, 0x10u);
    EXPECT_TRUE(s0.relocatable);
    EXPECT_FALSE(s0.fixed_address);
    EXPECT_FALSE(s0.globally_loaded);
    EXPECT_FALSE(s0.has_gp);
    EXPECT_EQ(c.sections[1].name, "mod_section_1");
    EXPECT_TRUE(c.sections[1].fixed_address);
    EXPECT_TRUE(c.sections[1].globally_loaded);

    ASSERT_EQ(s0.relocs.size(), 4u);
    // Addresses are the section's vram plus the offset in the file, so offset 4 becomes
    // 0x81000004. For imports and events the file keeps the index in the target offset; the parser
    // moves it to symbol_index, leaves the offset 0 and sets a special section number. Only the
    // relocation to a section of the mod itself is not a reference symbol.
    const struct {
        uint32_t address, target_offset, symbol;
        uint16_t section;
        uint8_t type;
        bool reference;
    } relocs[] = {
        {0x81000000, 0x100, 0, 1, 5, false},             // local section 1
        {0x81000004, 0, 1, kImportSection, 4, true},      // import 1
        {0x81000008, 0, 1, kEventSection, 4, true},       // event 1
        {0x8100000C, 0x44, 0, 7, 6, true},                // game section at vrom 0x1000
    };
    for (size_t j = 0; j < 4; ++j) {
        const Relocation& r = s0.relocs[j];
        EXPECT_EQ(r.address, relocs[j].address) << j;
        EXPECT_EQ(r.target_section_offset, relocs[j].target_offset) << j;
        EXPECT_EQ(r.symbol_index, relocs[j].symbol) << j;
        EXPECT_EQ(r.target_section, relocs[j].section) << j;
        EXPECT_EQ(r.type, relocs[j].type) << j;
        EXPECT_EQ(r.reference_symbol, relocs[j].reference) << j;
    }

    ASSERT_EQ(c.functions.size(), 3u);
    // Function names come from the export records. Exports name functions 2 and 0, so function 1
    // keeps an empty name. The rom value is an offset into the whole image: function 2 starts its
    // section, which lies at 0x20.
    const struct {
        uint32_t vram, rom;
        uint16_t section;
        const char* name;
    } functions[] = {{0x81000000, 0, 0, "first_fn"}, {0x81000010, 0x10, 0, ""}, {0x81000100, 0x20, 1, "exported_fn"}};
    for (size_t i = 0; i < 3; ++i) {
        const FunctionRecord& f = c.functions[i];
        EXPECT_EQ(f.vram, functions[i].vram);
        EXPECT_EQ(f.rom, functions[i].rom);
        EXPECT_EQ(f.section_index, functions[i].section);
        EXPECT_EQ(f.name, functions[i].name);
        // Each word holds four image bytes in file order.
        ASSERT_EQ(f.words.size() * 4, i < 2 ? 0x10u : 8u);
        // Comparing memory instead of word values keeps the check independent of the host's byte
        // order.
        EXPECT_EQ(std::memcmp(f.words.data(), image.data() + f.rom, f.words.size() * 4), 0);
        // The map holds a list of function indexes for an address; here the addresses differ, so
        // each list has one entry.
        EXPECT_EQ(c.functions_by_vram.at(f.vram), std::vector<size_t>{i});
    }

    // The file has three dependency entries but two distinct names. A repeated name is merged, and
    // the indexes below refer to this merged list.
    EXPECT_EQ(c.dependencies, (std::vector<std::string>{"*", "dep_a"}));
    EXPECT_EQ(c.dependencies_by_name.at("dep_a"), 1u);
    ASSERT_EQ(c.imports.size(), 2u);
    EXPECT_EQ(c.imports[0].name, "func_x");
    EXPECT_EQ(c.imports[0].dependency_index, 1u);
    EXPECT_EQ(c.imports[0].section_index, kImportSection);
    EXPECT_TRUE(c.imports[0].is_function);
    EXPECT_EQ(c.imports[1].dependency_index, 0u);
    // The outer index is the dependency and the inner map leads from a name to the position in
    // imports. Import 0 belongs to dependency 1 and import 1 to dependency 0, so mixing up the two
    // indexes would fail here.
    ASSERT_EQ(c.dependency_imports_by_name.size(), 2u);
    EXPECT_EQ(c.dependency_imports_by_name[1].at("func_x"), 0u);
    EXPECT_EQ(c.dependency_imports_by_name[0].at("func_y"), 1u);

    ASSERT_EQ(c.dependency_events.size(), 2u);  // the repeated ev_a of dependency 1 is not added again
    EXPECT_EQ(c.dependency_events[0].dependency_index, 1u);
    EXPECT_EQ(c.dependency_events[0].event_name, "ev_a");
    EXPECT_EQ(c.dependency_events[1].event_name, "ev_b");
    // Same layout as for the imports: dependency first, then event name to position in
    // dependency_events.
    EXPECT_EQ(c.dependency_events_by_name[1].at("ev_a"), 0u);
    EXPECT_EQ(c.dependency_events_by_name[0].at("ev_b"), 1u);

    ASSERT_EQ(c.replacements.size(), 1u);
    EXPECT_EQ(c.replacements[0].original_vram, 0x80001234u);
    EXPECT_EQ(c.replacements[0].flags, 1u);
    // Exports keep the order of the file and are not sorted by function index.
    EXPECT_EQ(c.exports, (std::vector<size_t>{2, 0}));
    ASSERT_EQ(c.callbacks.size(), 1u);
    EXPECT_EQ(c.callbacks[0].function_index, 2u);
    EXPECT_EQ(c.callbacks[0].dependency_event_index, 1u);
    ASSERT_EQ(c.event_symbols.size(), 2u);
    EXPECT_EQ(c.event_symbols[1].name, "other_event");
    EXPECT_EQ(c.event_symbols[1].section_index, kEventSection);
    // An event of the mod can be found by name as a pair of the special event section and its
    // position in event_symbols.
    EXPECT_EQ(c.reference_symbols_by_name.at("other_event"), (std::pair<uint16_t, size_t>{kEventSection, 1}));
    ASSERT_EQ(c.hooks.size(), 1u);
    EXPECT_EQ(c.hooks[0].function_index, 1u);
    // The hook keeps the vrom as written. It is not turned into section index 9, although
    // kGameSections has an entry for 0x2000.
    EXPECT_EQ(c.hooks[0].original_section_vrom, 0x2000u);
    EXPECT_EQ(c.hooks[0].original_vram, 0x80005678u);
}

TEST(ModSymbols, HeaderOnlyFileIsAnEmptyMod) {
    TranslationContext c;
    // A leftover function from earlier use must be gone after parsing, which shows that the parser
    // clears the context even when the file brings no records.
    c.functions.emplace_back();
    const Parsed parsed = parse(SymbolFileWriter{}.bytes(), {}, c);
    EXPECT_EQ(parsed.result, ModSymbolsResult::Good);
    // The last header field, the string data size, sits at offset 48 and is 4 bytes long, which
    // gives 52.
    EXPECT_EQ(SymbolFileWriter{}.bytes().size(), 52u);
    expect_empty(c);
}

TEST(ModSymbols, RejectsWhatIsNoSymbolFileOfThisVersion) {
    // A file that is too short and one with a wrong magic byte share a result, while another
    // version has its own. The context is reused because only the result code matters here.
    std::vector<uint8_t> good = SymbolFileWriter{}.bytes();
    std::vector<uint8_t> short_file(good.begin(), good.begin() + 11);
    std::vector<uint8_t> bad_magic = good;
    bad_magic[3] = 'X';
    SymbolFileWriter v2;
    v2.version = 2;
    TranslationContext c;
    EXPECT_EQ(parse(short_file, {}, c).result, ModSymbolsResult::NotASymbolFile);
    EXPECT_EQ(parse(bad_magic, {}, c).result, ModSymbolsResult::NotASymbolFile);
    EXPECT_EQ(parse(v2.bytes(), {}, c).result, ModSymbolsResult::UnsupportedVersion);
    // Magic and version present, header cut short.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
    EXPECT_EQ(parse(cut, {}, c).result, ModSymbolsResult::Malformed);
}

// One way to break the full example, with the exact text the parser must print for it.
struct MalformedCase {
    const char* what;
    // Changes records before they are serialised, for faults the writer can express. May be null.
    std::function<void(SymbolFileWriter&)> edit;
    // Patches the finished bytes, for counts and sizes that must disagree with the data that
    // follows, or for a file of the wrong length. May be null.
    std::function<void(std::vector<uint8_t>&, const SymbolFileWriter&)> edit_bytes;
    // Must be set. An empty string means that the file is rejected without any output.
    std::function<std::string(const SymbolFileWriter&)> message;
};

std::string fixed(const char* text) { return text; }

// The first section header follows the 52-byte file header and the padded strings. The cases below
// patch its function count at +20 and its relocation count at +24.
size_t section0_header(const SymbolFileWriter& w) { return 52 + padded_strings(w); }

TEST(ModSymbols, RejectsEachMalformedRecordWithItsMessage) {
    // Each case should break one rule and leave the checks before it satisfied, since the expected
    // output is a single message. For section 0 with 0x20 bytes, a function at 0x10 of size 0x14
    // ends at 0x24 and is refused. One at 0xFFFFFFF0 of size 0x20 would end at 0x10 if the sum
    // were kept in 32 bits and would seem to fit, so the end has to be computed without wrapping.
    const MalformedCase cases[] = {
        {"string data size not a multiple of 4", nullptr,
         [](auto& b, auto&) { put_u32(b, 48, 6); },
         [](auto&) { return fixed("String data size of 6 is not a multiple of 4\n"); }},
        {"string data longer than the file", nullptr, [](auto& b, auto&) { put_u32(b, 48, 0x10000); },
         [](auto&) { return fixed(""); }},
        {"fixed address without global loading", [](auto& w) { w.sections[0].flags = 1; }, nullptr,
         [](auto&) { return fixed("Fixed address sections that aren't globally loaded aren't currently supported\n"); }},
        {"global loading without fixed address", [](auto& w) { w.sections[0].flags = 2; }, nullptr,
         [](auto&) { return fixed("A globally loaded section must have a fixed address\n"); }},
        {"function entries past the end", nullptr,
         [](auto& b, auto& w) { put_u32(b, section0_header(w) + 20, 100000); },
         [](auto&) { return fixed("Failed to read funcs (count: 100000)\n"); }},
        {"relocation entries past the end", nullptr,
         [](auto& b, auto& w) { put_u32(b, section0_header(w) + 24, 100000); },
         [](auto&) { return fixed("Failed to read relocs (count: 100000)\n"); }},
        {"misaligned function", [](auto& w) { w.sections[0].functions[1].offset = 0x12; }, nullptr,
         [](auto&) { return fixed("Function 1 in section 0 file offset is not a multiple of 4\n"); }},
        {"function size not a multiple of 4", [](auto& w) { w.sections[0].functions[1].size = 0xE; }, nullptr,
         [](auto&) { return fixed("Function 1 in section 0 size is not a multiple of 4\n"); }},
        {"function past its section", [](auto& w) { w.sections[0].functions[1].size = 0x14; }, nullptr,
         [](auto&) { return fixed("Function 1 in section 0 extends past the end of its section\n"); }},
        {"function offset wrapping past 4 GiB",
         [](auto& w) { w.sections[0].functions[1] = {0xFFFFFFF0, 0x20}; }, nullptr,
         [](auto&) { return fixed("Function 1 in section 0 extends past the end of its section\n"); }},
        {"relocation past its section", [](auto& w) { w.sections[0].relocs[3].offset = 0x1E; }, nullptr,
         [](auto&) {
             // Offset 0x1E lies inside the section, but its four bytes would end at 0x22, so the
             // whole word must fit. The offset is also not a multiple of 4, and this message shows
             // that the bounds are checked first.
             return fixed("Reloc 3 in section 0 has an offset of 0x0000001E outside the section's size of 0x00000020\n");
         }},
        {"relocation below the one before it",
         [](auto& w) { std::swap(w.sections[0].relocs[1], w.sections[0].relocs[2]); }, nullptr,
         [](auto&) {
             // After the swap the offsets run 0, 8, 4, 0xC. Entry 1 still passes, and entry 2 is
             // the first one that goes down.
             return fixed("Reloc 2 in section 0 has an offset of 0x00000004, not above the previous reloc's 0x00000008\n");
         }},
        {"two relocations of one word", [](auto& w) { w.sections[0].relocs[1].offset = 0; }, nullptr,
         [](auto&) {
             // Offsets must rise strictly, so an equal offset is refused as well as a lower one.
             return fixed("Reloc 1 in section 0 has an offset of 0x00000000, not above the previous reloc's 0x00000000\n");
         }},
        {"instruction relocation off a word", [](auto& w) { w.sections[0].relocs[3].offset = 0xE; }, nullptr,
         [](auto&) {
             // 0xE is above the previous offset 8 and its word ends at 0x12, inside the section,
             // so only the alignment rule is broken.
             return fixed("Reloc 3 in section 0 of type 6 has an offset of 0x0000000E that is not a multiple of 4\n");
         }},
        {"local section that does not exist", [](auto& w) { w.sections[0].relocs[0].target = 0x80000002; }, nullptr,
         [](auto&) { return fixed("Reloc 0 in section 0 references local section 2, but only 2 exist\n"); }},
        {"game section vrom that does not exist", [](auto& w) { w.sections[0].relocs[3].target = 0x3000; }, nullptr,
         [](auto&) {
             // The vrom is printed as eight hex digits without a prefix, unlike the offsets in the
             // messages above. A target with the top bit set, as in the case before, names a
             // section of the mod instead and is not looked up by vrom.
             return fixed("Reloc 3 in section 0 has a target section vrom (00003000) that doesn't match any original "
                          "section\n");
         }},
        {"import relocation beyond the imports", [](auto& w) { w.sections[0].relocs[1].target_offset = 2; }, nullptr,
         [](auto&) { return fixed("Reloc 1 in section 0 references import 2, but only 2 exist\n"); }},
        {"event relocation beyond the events", [](auto& w) { w.sections[0].relocs[2].target_offset = 2; }, nullptr,
         [](auto&) { return fixed("Reloc 2 in section 0 references event 2, but only 2 exist\n"); }},
        // Three dependency entries but two names: index 2 passes the header count, not the registered one.
        {"import of a dependency that was merged away", [](auto& w) { w.imports[0].second = 2; }, nullptr,
         [](auto&) { return fixed("Import 0 belongs to dependency 2, but only 2 dependencies were specified\n"); }},
        {"export of a function that does not exist", [](auto& w) { w.exports[0].first = 3; }, nullptr,
         [](auto&) { return fixed("Export 0 has a function index of 3, but the symbol file only has 3 functions\n"); }},
        {"function exported twice", [](auto& w) { w.exports[1].first = 2; }, nullptr,
         [](auto&) { return fixed("Function 2 is exported twice (exported_fn and first_fn)\n"); }},
        // Three dependency event entries but two registered: index 2 passes the header count only.
        {"callback on a dependency event that was merged away", [](auto& w) { w.callbacks[0].first = 2; }, nullptr,
         [](auto&) {
             // The limit is the number of events left after merging, just as for the dependencies
             // of imports.
             return fixed("Callback 0 is connected to dependency event 2, but only 2 dependency events were specified\n");
         }},
        {"callback of a function that does not exist", [](auto& w) { w.callbacks[0].second = 3; }, nullptr,
         [](auto&) { return fixed("Callback 0 uses function 3, but only 3 functions were specified\n"); }},
        {"one byte after the hooks", nullptr, [](auto& b, auto&) { b.push_back(0); },
         [](auto&) { return fixed(""); }},
        {"hooks cut short", nullptr, [](auto& b, auto&) { b.pop_back(); },
         [](auto&) { return fixed("Failed to read hooks (count: 1)\n"); }},
    };
    for (const MalformedCase& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        // A fresh example and a fresh context for each case keep one edit from leaking into the
        // next.
        SymbolFileWriter w = test::full_example();
        if (test_case.edit)
            test_case.edit(w);
        // Record edits must come before this call and byte edits after it, because the bytes are a
        // separate copy of what the writer holds.
        std::vector<uint8_t> bytes = w.bytes();
        if (test_case.edit_bytes)
            test_case.edit_bytes(bytes, w);
        TranslationContext c;
        const Parsed parsed = parse(bytes, image_of(0x28), c);
        EXPECT_EQ(parsed.result, ModSymbolsResult::Malformed);
        EXPECT_EQ(parsed.output, test_case.message(w));
        // The cut hooks come at the very end of the file, so there the parser has to throw away
        // records of the other kinds that it had already read.
        expect_empty(c);
    }
}

TEST(ModSymbols, ArraysThatDoNotFitTheFile) {
    const struct {
        // Byte position of the array's count in the file header.
        size_t header_offset;
        // The word the parser uses for this array in its message.
        const char* name;
    } arrays[] = {{16, "dependencies"}, {20, "imports"},   {24, "dependency events"}, {28, "replacements"},
                  {32, "exports"},      {36, "callbacks"}, {40, "events"},            {44, "hooks"}};
    for (const auto& array : arrays) {
        std::vector<uint8_t> bytes = test::full_example().bytes();
        // For a record size that is a multiple of 4, this count times the size is a multiple of
        // 2^32 and becomes 0 in 32 bits. A size check in 32-bit arithmetic would accept it, so
        // this also covers the overflow, not just a count that is too large.
        put_u32(bytes, array.header_offset, 0x40000000);
        TranslationContext c;
        const Parsed parsed = parse(bytes, image_of(0x28), c);
        EXPECT_EQ(parsed.result, ModSymbolsResult::Malformed) << array.name;
        EXPECT_EQ(parsed.output, fmt::format("Failed to read {} (count: 1073741824)\n", array.name));
    }
}

TEST(ModSymbols, NamesMustLieInsideTheStringData) {
    // One record of each named kind, all named by the same (start, size) in 8 bytes of strings.
    auto file_with_name = [](test::NameRef ref) {
        SymbolFileWriter w;
        w.strings = "abcdefgh";
        // One 8-byte function gives the export something to name, and an 8-byte image is enough to
        // hold it.
        w.sections = {{.size = 8, .functions = {{0, 8}}}};
        w.dependencies = {ref};
        w.imports = {{ref, 0}};
        w.dependency_events = {{ref, 0}};
        w.exports = {{0, ref}};
        w.events = {ref};
        return w;
    };
    TranslationContext c;
    // Start 4 and size 4 end exactly at 8, the size of the string data, which is the last position
    // still allowed.
    const Parsed good = parse(file_with_name({4, 4}).bytes(), image_of(8), c);
    ASSERT_EQ(good.result, ModSymbolsResult::Good) << good.output;
    EXPECT_EQ(c.dependencies[0], "efgh");
    EXPECT_EQ(c.imports[0].name, "efgh");
    EXPECT_EQ(c.dependency_events[0].event_name, "efgh");
    // The function gets this name through its export record.
    EXPECT_EQ(c.functions[0].name, "efgh");
    EXPECT_EQ(c.event_symbols[0].name, "efgh");

    // The parser stops at the first bad name and reads the kinds in the order of this table. With
    // the same bad name everywhere, only the dependency would ever be reported, so each entry
    // gives the kinds before its own the valid name (0, 1), which is "a".
    const struct {
        const char* kind;
        std::function<void(SymbolFileWriter&)> keep_only_this_bad;
    } kinds[] = {
        {"Dependency", [](auto&) {}},
        {"Import", [](auto& w) { w.dependencies = {{0, 1}}; }},
        {"Dependency event", [](auto& w) { w.dependencies = {{0, 1}}, w.imports[0].first = {0, 1}; }},
        {"Export",
         [](auto& w) { w.dependencies = {{0, 1}}, w.imports[0].first = {0, 1}, w.dependency_events[0].first = {0, 1}; }},
        {"Event",
         [](auto& w) {
             // The event comes last, so the four kinds before it need valid names.
             w.dependencies = {{0, 1}}, w.imports[0].first = {0, 1}, w.dependency_events[0].first = {0, 1};
             w.exports[0].second = {0, 1};
         }},
    };
    // The first name ends at 9, one byte past the strings. The second would end at 4 if start plus
    // size wrapped in 32 bits, and so would look valid.
    for (test::NameRef bad : {test::NameRef{5, 4}, test::NameRef{0xFFFFFFFC, 8}}) {
        for (const auto& kind : kinds) {
            SymbolFileWriter w = file_with_name(bad);
            kind.keep_only_this_bad(w);
            const Parsed parsed = parse(w.bytes(), image_of(8), c);
            EXPECT_EQ(parsed.result, ModSymbolsResult::Malformed) << kind.kind;
            // Each file has one record of a kind, hence the fixed index 0. Start and size are
            // printed as unsigned decimals, exactly as stored in the file.
            EXPECT_EQ(parsed.output, fmt::format("{} 0 has a name start of {} and size of {}, which extend beyond the "
                                                 "string data's total size of 8\n",
                                                 kind.kind, bad.start, bad.size));
        }
    }
}

TEST(ModSymbols, CodeMustLieInsideTheImage) {
    TranslationContext c;
    const std::vector<uint8_t> symbols = test::full_example().bytes();
    // The last function ends exactly at the end of the image.
    EXPECT_EQ(parse(symbols, image_of(0x28), c).result, ModSymbolsResult::Good);
    // One byte less cuts into the last function. This has its own result and prints nothing, since
    // the symbol file itself is well formed.
    const Parsed short_image = parse(symbols, image_of(0x27), c);
    EXPECT_EQ(short_image.result, ModSymbolsResult::OutsideImage);
    EXPECT_EQ(short_image.output, "");
    // The context was filled by the successful parse above, so this also shows that a failed parse
    // leaves no older contents behind.
    expect_empty(c);

    // A section longer than the image, although its functions fit.
    SymbolFileWriter w;
    // The function ends at 0x18, inside the 0x20-byte image, but the section runs from 0x10 to
    // 0x50.
    w.sections = {{.rom = 0x10, .size = 0x40, .functions = {{0, 8}}}};
    EXPECT_EQ(parse(w.bytes(), image_of(0x20), c).result, ModSymbolsResult::OutsideImage);
    expect_empty(c);
    w.sections[0].rom = 0xFFFFFFF0;  // rom + size wraps in 32 bits
    // Without functions, only the range of the section itself can cause the rejection.
    w.sections[0].functions.clear();
    EXPECT_EQ(parse(w.bytes(), image_of(0x20), c).result, ModSymbolsResult::OutsideImage);
}

TEST(ModSymbols, DependencyEventOfAnUnregisteredDependencyIsSkipped) {
    SymbolFileWriter w;
    const auto name = w.name("dep");
    // The second entry merges into the first, so only dependency 0 is registered, although the
    // file has two entries.
    w.dependencies = {name, name};
    // The event "ev" names index 1, which no longer exists after merging. Unlike an import with
    // such an index, which makes the file malformed, it is dropped silently and parsing continues
    // with "ok".
    w.dependency_events = {{w.name("ev"), 1}, {w.name("ok"), 0}};
    TranslationContext c;
    const Parsed parsed = parse(w.bytes(), {}, c);
    ASSERT_EQ(parsed.result, ModSymbolsResult::Good);
    EXPECT_EQ(parsed.output, "");
    // The skipped event leaves no gap, so "ok" moves to position 0 although it is the second entry
    // in the file.
    ASSERT_EQ(c.dependency_events.size(), 1u);
    EXPECT_EQ(c.dependency_events[0].event_name, "ok");
}

} // namespace
} // namespace N64Vesk
