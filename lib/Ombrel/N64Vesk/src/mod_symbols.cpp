/*
 * Reads a binary mod symbol file into a TranslationContext and, when the mod's image is at hand,
 * copies each function's instruction words out of it. A parser makes one forward pass: header,
 * string data, then the tables in a fixed order, with later tables checked against what earlier
 * ones registered or what the header counts. It writes into the context as it goes, so a failed
 * pass leaves partial records behind; parse_mod_symbols clears them, parse_mod_symbols_data does
 * not. Function words are filled in only after the whole pass has succeeded.
 */
#include "N64Vesk/mod_symbols.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace N64Vesk {
namespace {

// Eight characters with no terminating zero, so it is compared with memcmp over its size and not
// as a C string.
constexpr char kMagic[8] = {'N', '6', '4', 'V', 'S', 'Y', 'M', 'S'};
constexpr uint32_t kVersion = 1;
// 8 bytes of magic, 4 of version and ten 32-bit counts: 8 + 4 + 40 = 52.
constexpr size_t kHeaderSize = 52;
// Seven 32-bit words: flags, rom, vram, size, bss size, function count, relocation count.
constexpr size_t kSectionHeaderSize = 28;
constexpr size_t kFunctionEntrySize = 8;
// The section offset is at 0, the type in the single byte at 4, the target offset at 8 and the
// target at 12.
constexpr size_t kRelocationEntrySize = 16;

// This and the import target also have the local section bit set, so they must be tested before
// it: taken as a local section, 0xFFFFFFFD would mean index 65533.
constexpr uint32_t kEventTarget = 0xFFFFFFFD;
constexpr uint32_t kImportTarget = 0xFFFFFFFE;
constexpr uint32_t kLocalSectionBit = 0x80000000;

// Assembles a little-endian word byte by byte, so neither the host's byte order nor the alignment
// of the pointer matters: 78 56 34 12 gives 0x12345678. The casts come before the shifts so that a
// high top byte is not shifted into the sign bit of an int.
uint32_t read_u32(const uint8_t* at) {
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

// Walks the file front to back; every read is checked against what is left.
class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> data) : data_(data) {}

    // Whether count entries of entry_size bytes are left, and if so a pointer to the first.
    const uint8_t* take(size_t count, size_t entry_size) {
        const size_t bytes = count * entry_size;  // count is 32-bit, so this cannot overflow
        // offset_ never passes the size, so the subtraction cannot wrap. On failure the offset
        // stays where it was.
        if (bytes > data_.size() - offset_)
            return nullptr;
        // A count of 0 returns the current position and not null, so an empty table is not
        // mistaken for a failed read.
        const uint8_t* at = data_.data() + offset_;
        offset_ += bytes;
        return at;
    }
    bool at_end() const { return offset_ == data_.size(); }

private:
    std::span<const uint8_t> data_;
    size_t offset_ = 0;
};

// The fields stand in the order of the header's words, because run fills them by position. The
// tables follow in the same order, except that the string data, whose size comes last, is stored
// before all of them.
struct Header {
    uint32_t sections, dependencies, imports, dependency_events, replacements, exports, callbacks, events, hooks,
        string_data_size;
};

// Meant for one run over one file. It keeps references to the map and the context and points into
// the file's bytes, so all three must outlive it. Section and function numbers in the file are
// used directly as indices into the context's vectors, which therefore have to be empty at the
// start.
class Parser {
public:
    Parser(std::span<const uint8_t> file, const SectionVromMap& sections_by_vrom, TranslationContext& context)
        : cursor_(file), sections_by_vrom_(sections_by_vrom), context_(context) {}

    bool run() {
        // Steps over the magic and the version without looking at them; parse_mod_symbols compares
        // both before it calls run.
        const uint8_t* at = cursor_.take(1, kHeaderSize);
        if (at == nullptr)
            return false;
        header_ = {read_u32(at + 12), read_u32(at + 16), read_u32(at + 20), read_u32(at + 24), read_u32(at + 28),
                   read_u32(at + 32), read_u32(at + 36), read_u32(at + 40), read_u32(at + 44), read_u32(at + 48)};
        // The header and the entries of every table are multiples of 4 bytes long, so with this
        // the whole file stays on word boundaries.
        if (header_.string_data_size % 4 != 0) {
            std::printf("String data size of %zu is not a multiple of 4\n", size_t(header_.string_data_size));
            return false;
        }
        strings_ = cursor_.take(1, header_.string_data_size);
        if (strings_ == nullptr)
            return false;
        // This is the order in the file and also the order of need: imports and dependency events
        // look up dependencies, exports look up functions, and callbacks look up both functions
        // and dependency events. The chain stops at the first failure, and bytes left over after
        // the hooks fail the file too.
        return sections() && dependencies() && imports() && dependency_events() && replacements() && exports() &&
               callbacks() && events() && hooks() && cursor_.at_end();
    }

    // Byte size of each function. Words are sized only once the file is known to be sound (and,
    // when reading a mod, its code to lie inside the image), so a file cannot make us allocate
    // more than it can deliver.
    const std::vector<uint32_t>& function_sizes() const { return function_sizes_; }

private:
    // A name given by (start, size) inside the string data, or false with the message of kind.
    bool name(const char* kind, size_t index, const uint8_t* entry, std::string& out) {
        const uint32_t start = read_u32(entry);
        const uint32_t size = read_u32(entry + 4);
        // Written with a subtraction because start + size could wrap: start 0xFFFFFFFF with size 4
        // would add up to 3 and pass. With 16 bytes of string data and size 4, the highest start
        // allowed is 12. The first test keeps the subtraction from going below zero.
        if (size > header_.string_data_size || start > header_.string_data_size - size) {
            std::printf("%s %zu has a name start of %u and size of %u, which extend beyond the string data's "
                        "total size of %zu\n",
                        kind, index, start, size, size_t(header_.string_data_size));
            return false;
        }
        // The length comes from the entry, as the strings need no terminator. The bytes are
        // copied, so the name does not depend on the file afterwards.
        out.assign(reinterpret_cast<const char*>(strings_) + start, size);
        return true;
    }

    // Each section header is followed directly by that section's functions and then its
    // relocations, so the next header can be found only by taking both tables first.
    bool sections() {
        for (size_t i = 0; i < header_.sections; ++i) {
            const uint8_t* at = cursor_.take(1, kSectionHeaderSize);
            if (at == nullptr)
                return false;
            const uint32_t flags = read_u32(at);
            SectionRecord& section = context_.sections.emplace_back();
            section.rom = read_u32(at + 4);
            section.vram = read_u32(at + 8);
            section.size = read_u32(at + 12);
            section.bss_size = read_u32(at + 16);
            // The section header has no name field, so sections are named by position, starting
            // with mod_section_0.
            section.name = "mod_section_" + std::to_string(i);
            section.relocatable = true;
            section.fixed_address = (flags & 1) != 0;
            section.globally_loaded = (flags & 2) != 0;
            const uint32_t function_count = read_u32(at + 20);
            const uint32_t relocation_count = read_u32(at + 24);
            // Together with the next test this lets through only both flags or neither: of the low
            // two bits, 0 and 3 pass while 1 and 2 are refused. Higher bits are ignored.
            if (section.fixed_address && !section.globally_loaded) {
                std::printf("Fixed address sections that aren't globally loaded aren't currently supported\n");
                return false;
            }
            if (section.globally_loaded && !section.fixed_address) {
                std::printf("A globally loaded section must have a fixed address\n");
                return false;
            }
            // Taking the whole table before using an entry bounds the count by the file's length:
            // 0xFFFFFFFF functions would need nearly 32 GiB, so such a count fails here before a
            // record is added.
            const uint8_t* functions = cursor_.take(function_count, kFunctionEntrySize);
            if (functions == nullptr) {
                std::printf("Failed to read funcs (count: %d)\n", int(function_count));
                return false;
            }
            const uint8_t* relocations = cursor_.take(relocation_count, kRelocationEntrySize);
            if (relocations == nullptr) {
                std::printf("Failed to read relocs (count: %d)\n", int(relocation_count));
                return false;
            }
            if (!section_functions(i, functions, function_count) ||
                !section_relocations(i, relocations, relocation_count))
                return false;
        }
        return true;
    }

    bool section_functions(size_t i, const uint8_t* entries, uint32_t count) {
        const SectionRecord& section = context_.sections[i];
        for (size_t l = 0; l < count; ++l) {
            const uint32_t offset = read_u32(entries + l * kFunctionEntrySize);
            const uint32_t size = read_u32(entries + l * kFunctionEntrySize + 4);
            // The file offset is what must be aligned, not the offset in the section: rom 0x1002
            // with offset 2 passes as 0x1004. The sum is taken in 64 bits so that it cannot wrap.
            if ((uint64_t(section.rom) + offset) % 4 != 0) {
                std::printf("Function %zu in section %zu file offset is not a multiple of 4\n", l, i);
                return false;
            }
            // Sizes are later divided by 4 to count words, so a remainder would be lost. A size of
            // 0 is accepted.
            if (size % 4 != 0) {
                std::printf("Function %zu in section %zu size is not a multiple of 4\n", l, i);
                return false;
            }
            // Keeps every function inside its section, whose bytes are checked against the image.
            if (uint64_t(offset) + size > section.size) {
                std::printf("Function %zu in section %zu extends past the end of its section\n", l, i);
                return false;
            }
            // Functions are numbered across all sections in file order, and exports and callbacks
            // refer to them by this number. The index is read before the record is added.
            const size_t index = context_.functions.size();
            FunctionRecord& function = context_.functions.emplace_back();
            function.vram = section.vram + offset;
            function.rom = section.rom + offset;
            // Pushed once for every function added, so that entry i is the size of function i.
            function_sizes_.push_back(size);
            function.section_index = uint16_t(i);
            // The address maps to a list, since functions may share one, for example where a
            // function of size 0 sits at the start of another.
            context_.functions_by_vram[function.vram].push_back(index);
        }
        return true;
    }

    bool section_relocations(size_t i, const uint8_t* entries, uint32_t count) {
        SectionRecord& section = context_.sections[i];
        // Reserving by the file's count is fine here because the caller has already taken that
        // many entries from the file. The reserves in the table readers below rest on the same
        // order.
        section.relocs.reserve(count);
        // Compared only from the second entry on, so a first offset of 0 is accepted. After that
        // offsets must rise strictly: 0, 4, 4 fails at the third.
        uint32_t previous_offset = 0;
        for (size_t j = 0; j < count; ++j) {
            const uint8_t* at = entries + j * kRelocationEntrySize;
            const uint32_t offset = read_u32(at);
            const uint32_t target_offset = read_u32(at + 8);
            const uint32_t target = read_u32(at + 12);
            // A relocation patches a word of the section's own bytes.
            if (uint64_t(offset) + 4 > section.size) {
                std::printf("Reloc %zu in section %zu has an offset of 0x%08X outside the section's size of 0x%08X\n",
                            j, i, offset, section.size);
                return false;
            }
            // Translation walks them in this order and would pass over one out of it.
            if (j > 0 && offset <= previous_offset) {
                std::printf("Reloc %zu in section %zu has an offset of 0x%08X, not above the previous reloc's 0x%08X\n",
                            j, i, offset, previous_offset);
                return false;
            }
            previous_offset = offset;
            // reference_symbol is set below for events, imports and sections found by vrom; for
            // the mod's own sections it keeps its default.
            Relocation reloc;
            reloc.address = section.vram + offset;
            reloc.type = at[4];
            // R_MIPS_26, R_MIPS_HI16 and R_MIPS_LO16 patch an instruction: off a word they would apply to none.
            if (reloc.type >= 4 && reloc.type <= 6 && offset % 4 != 0) {
                std::printf("Reloc %zu in section %zu of type %u has an offset of 0x%08X that is not a multiple of 4\n",
                            j, i, unsigned(reloc.type), offset);
                return false;
            }
            // For these two targets the offset field is an index into the event or import table.
            // Both tables come later in the file, so the index is checked against the header's
            // counts; should a table turn out shorter than its count, taking it fails the file
            // anyway.
            if (target == kEventTarget || target == kImportTarget) {
                const bool event = target == kEventTarget;
                const uint32_t available = event ? header_.events : header_.imports;
                if (target_offset >= available) {
                    std::printf("Reloc %zu in section %zu references %s %u, but only %zu exist\n", j, i,
                                event ? "event" : "import", target_offset, size_t(available));
                    return false;
                }
                reloc.target_section = event ? kEventSection : kImportSection;
                reloc.symbol_index = target_offset;
                reloc.reference_symbol = true;
            } else if (target & kLocalSectionBit) {
                // The low 16 bits are the section index, so 0x80000002 means section 2. It is
                // checked against the header's count and not the sections read so far, which lets
                // a relocation point to a later section.
                const uint32_t index = target & 0xFFFF;
                if (index >= header_.sections) {
                    std::printf("Reloc %zu in section %zu references local section %u, but only %zu exist\n", j, i,
                                index, size_t(header_.sections));
                    return false;
                }
                reloc.target_section = uint16_t(index);
                reloc.target_section_offset = target_offset;
            } else {
                // With the top bit clear, the target is the vrom of a section outside the mod, and
                // the map turns it into that section's index.
                const auto found = sections_by_vrom_.find(target);
                if (found == sections_by_vrom_.end()) {
                    std::printf("Reloc %zu in section %zu has a target section vrom (%08X) that doesn't match any "
                                "original section\n",
                                j, i, target);
                    return false;
                }
                reloc.target_section = found->second;
                reloc.target_section_offset = target_offset;
                reloc.reference_symbol = true;
            }
            section.relocs.push_back(reloc);
        }
        return true;
    }

    bool dependencies() {
        const uint8_t* entries = cursor_.take(header_.dependencies, 12);
        if (entries == nullptr) {
            std::printf("Failed to read dependencies (count: %zu)\n", size_t(header_.dependencies));
            return false;
        }
        for (size_t i = 0; i < header_.dependencies; ++i) {
            std::string dependency;
            // The name's start and size are the second and third words of the entry; the first is
            // not read.
            if (!name("Dependency", i, entries + i * 12 + 4, dependency))
                return false;
            // A repeated name keeps its first index and takes no new one: A, A, B registers A as 0
            // and B as 1, and these are the numbers that imports and dependency events are looked
            // up by.
            if (context_.dependencies_by_name.contains(dependency))
                continue;
            // The map needs its own copy of the name before the string is moved into the vector,
            // and the index is the vector's size before that push.
            context_.dependencies_by_name.emplace(dependency, context_.dependencies.size());
            context_.dependencies.push_back(std::move(dependency));
            // Both per-dependency maps grow together with the dependencies, so an index checked
            // against the dependencies is valid for them as well.
            context_.dependency_events_by_name.emplace_back();
            context_.dependency_imports_by_name.emplace_back();
        }
        return true;
    }

    // Dependency indices are checked against the dependencies registered, which are fewer than
    // the header counts when a name repeats.
    bool imports() {
        const uint8_t* entries = cursor_.take(header_.imports, 12);
        if (entries == nullptr) {
            std::printf("Failed to read imports (count: %zu)\n", size_t(header_.imports));
            return false;
        }
        for (size_t i = 0; i < header_.imports; ++i) {
            ImportRecord import;
            if (!name("Import", i, entries + i * 12, import.name))
                return false;
            const uint32_t dependency = read_u32(entries + i * 12 + 8);
            if (dependency >= context_.dependencies.size()) {
                std::printf("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n", i,
                            dependency, context_.dependencies.size());
                return false;
            }
            import.section_index = kImportSection;
            import.is_function = true;
            import.dependency_index = dependency;
            // When a dependency's import name repeats, the map points to the last one, yet every
            // import stays in the vector: relocations refer to imports by their place in the
            // table, so dropping one would shift those after it.
            context_.dependency_imports_by_name[dependency].insert_or_assign(import.name, context_.imports.size());
            context_.imports.push_back(std::move(import));
        }
        return true;
    }

    bool dependency_events() {
        const uint8_t* entries = cursor_.take(header_.dependency_events, 12);
        if (entries == nullptr) {
            std::printf("Failed to read dependency events (count: %zu)\n", size_t(header_.dependency_events));
            return false;
        }
        for (size_t i = 0; i < header_.dependency_events; ++i) {
            std::string event;
            if (!name("Dependency event", i, entries + i * 12, event))
                return false;
            const uint32_t dependency = read_u32(entries + i * 12 + 8);
            // Unlike an import, an event of an unknown dependency is passed over without failing
            // the file.
            if (dependency >= context_.dependencies.size())
                continue;
            auto& by_name = context_.dependency_events_by_name[dependency];
            // Neither a repeated event nor one passed over above takes a number. If the first
            // entry is skipped, the second becomes dependency event 0, and callbacks are checked
            // against this shorter numbering.
            if (by_name.contains(event))
                continue;
            by_name.emplace(event, context_.dependency_events.size());
            context_.dependency_events.push_back({dependency, std::move(event)});
        }
        return true;
    }

    bool replacements() {
        const uint8_t* entries = cursor_.take(header_.replacements, 16);
        if (entries == nullptr) {
            std::printf("Failed to read replacements (count: %zu)\n", size_t(header_.replacements));
            return false;
        }
        context_.replacements.reserve(header_.replacements);
        for (size_t i = 0; i < header_.replacements; ++i) {
            const uint8_t* at = entries + i * 16;
            // The four words fill the record's fields in order, so the order in which those fields
            // are declared is part of reading the format. The hooks below work the same way.
            context_.replacements.push_back({read_u32(at), read_u32(at + 4), read_u32(at + 8), read_u32(at + 12)});
        }
        return true;
    }

    bool exports() {
        const uint8_t* entries = cursor_.take(header_.exports, 12);
        if (entries == nullptr) {
            std::printf("Failed to read exports (count: %zu)\n", size_t(header_.exports));
            return false;
        }
        context_.exports.reserve(header_.exports);
        for (size_t i = 0; i < header_.exports; ++i) {
            const uint8_t* at = entries + i * 12;
            const uint32_t function_index = read_u32(at);
            if (function_index >= context_.functions.size()) {
                std::printf("Export %zu has a function index of %u, but the symbol file only has %zu functions\n", i,
                            function_index, context_.functions.size());
                return false;
            }
            std::string export_name;
            if (!name("Export", i, at + 4, export_name))
                return false;
            FunctionRecord& function = context_.functions[function_index];
            // During a parse only this method names functions, so a name already present means an
            // earlier export took this function. Each function can thus carry one export name.
            if (!function.name.empty()) {
                std::printf("Function %u is exported twice (%s and %s)\n", function_index, function.name.c_str(),
                            export_name.c_str());
                return false;
            }
            context_.exports.push_back(function_index);
            function.name = std::move(export_name);
        }
        return true;
    }

    // As with imports, the index is checked against the dependency events actually registered.
    bool callbacks() {
        const uint8_t* entries = cursor_.take(header_.callbacks, 8);
        if (entries == nullptr) {
            std::printf("Failed to read callbacks (count: %zu)\n", size_t(header_.callbacks));
            return false;
        }
        context_.callbacks.reserve(header_.callbacks);
        for (size_t i = 0; i < header_.callbacks; ++i) {
            const uint32_t event_index = read_u32(entries + i * 8);
            const uint32_t function_index = read_u32(entries + i * 8 + 4);
            if (event_index >= context_.dependency_events.size()) {
                std::printf("Callback %zu is connected to dependency event %u, but only %zu dependency events were "
                            "specified\n",
                            i, event_index, context_.dependency_events.size());
                return false;
            }
            if (function_index >= context_.functions.size()) {
                std::printf("Callback %zu uses function %u, but only %zu functions were specified\n", i,
                            function_index, context_.functions.size());
                return false;
            }
            // The file gives the event first and the function second; the record takes them the
            // other way round.
            context_.callbacks.push_back({function_index, event_index});
        }
        return true;
    }

    bool events() {
        const uint8_t* entries = cursor_.take(header_.events, 8);
        if (entries == nullptr) {
            std::printf("Failed to read events (count: %zu)\n", size_t(header_.events));
            return false;
        }
        context_.event_symbols.reserve(header_.events);
        for (size_t i = 0; i < header_.events; ++i) {
            SymbolRecord event;
            if (!name("Event", i, entries + i * 8, event.name))
                return false;
            event.section_index = kEventSection;
            event.is_function = true;
            // The index i is also the event's place in event_symbols, the same number that event
            // relocations store as symbol_index. If a name repeats, lookup by name finds the last
            // event while the earlier ones keep their places.
            context_.reference_symbols_by_name.insert_or_assign(event.name, std::pair<uint16_t, size_t>{kEventSection, i});
            context_.event_symbols.push_back(std::move(event));
        }
        return true;
    }

    bool hooks() {
        const uint8_t* entries = cursor_.take(header_.hooks, 16);
        if (entries == nullptr) {
            std::printf("Failed to read hooks (count: %zu)\n", size_t(header_.hooks));
            return false;
        }
        context_.hooks.reserve(header_.hooks);
        for (size_t i = 0; i < header_.hooks; ++i) {
            const uint8_t* at = entries + i * 16;
            context_.hooks.push_back({read_u32(at), read_u32(at + 4), read_u32(at + 8), read_u32(at + 12)});
        }
        return true;
    }

    Cursor cursor_;
    const SectionVromMap& sections_by_vrom_;
    TranslationContext& context_;
    Header header_{};
    // Points into the caller's file data and is not a copy. It is set before the first table is
    // read, since name depends on it.
    const uint8_t* strings_ = nullptr;
    std::vector<uint32_t> function_sizes_;
};

} // namespace

// For use without the image: functions get the right number of words, all zero. The caller passes
// a context with no sections or functions yet, as nothing is cleared here, and on false has to
// expect partial records in it.
bool parse_mod_symbols_data(std::span<const uint8_t> symbols, const SectionVromMap& sections_by_vrom,
                            TranslationContext& context) {
    Parser parser(symbols, sections_by_vrom, context);
    if (!parser.run())
        return false;
    // Sizes are matched to functions by index, which holds because the parser added them in pairs.
    // A size of 0x20 gives 8 words.
    for (size_t i = 0; i < context.functions.size(); ++i)
        context.functions[i].words.assign(parser.function_sizes()[i] / 4, 0);
    return true;
}

ModSymbolsResult parse_mod_symbols(std::span<const uint8_t> symbols, std::span<const uint8_t> image,
                                   const SectionVromMap& sections_by_vrom, TranslationContext& context) {
    // Cleared before the first check, so that every result other than Good leaves the context
    // empty, even when the file is refused at once.
    context = {};
    // 12 bytes cover the magic and the version, so both can be read before the parser checks the
    // full header. A file with the right start but fewer than 52 bytes gets past here and comes
    // back as Malformed.
    if (symbols.size() < 12 || std::memcmp(symbols.data(), kMagic, sizeof(kMagic)) != 0)
        return ModSymbolsResult::NotASymbolFile;
    if (read_u32(symbols.data() + 8) != kVersion)
        return ModSymbolsResult::UnsupportedVersion;
    Parser parser(symbols, sections_by_vrom, context);
    if (!parser.run()) {
        context = {};
        return ModSymbolsResult::Malformed;
    }
    for (const SectionRecord& section : context.sections) {
        // Added in 64 bits: rom 0xFFFFFFF0 with size 0x20 gives 0x100000010 and not 0x10. The bss
        // size is left out, so only the section's stored bytes must lie in the image.
        if (uint64_t(section.rom) + section.size > image.size()) {
            context = {};
            return ModSymbolsResult::OutsideImage;
        }
    }
    for (size_t i = 0; i < context.functions.size(); ++i) {
        FunctionRecord& function = context.functions[i];
        const uint32_t size = parser.function_sizes()[i];
        // Tests the stored 32-bit file offset itself, as that is where the copy below reads from.
        if (uint64_t(function.rom) + size > image.size()) {
            context = {};
            return ModSymbolsResult::OutsideImage;
        }
        function.words.resize(size / 4);
        // An empty vector may return a null pointer, which memcpy must not be given even for 0
        // bytes. The words keep the image's byte order, since the bytes are copied without
        // swapping.
        if (size != 0)
            std::memcpy(function.words.data(), image.data() + function.rom, size);
    }
    return ModSymbolsResult::Good;
}

} // namespace N64Vesk
