/*
 * Collects the records of a mod symbol file in plain vectors and serialises them to the byte
 * layout the tests feed on. A caller first puts each name into the shared string pool through
 * name(), stores the returned reference in a record, and calls bytes() once the vectors are
 * filled. Records refer to each other by position in their vectors, and nothing is validated on
 * the way out, so malformed input can be written as easily as good input.
 */
#pragma once
// Test-side writer of mod symbol files, built from the format alone so that it checks the reader.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace N64Vesk::test {

// A byte range in the unpadded string pool. Names are stored without a terminator, so the size is
// the one thing that marks where a name ends.
struct NameRef {
    uint32_t start = 0;
    uint32_t size = 0;
};

struct WrittenFunction {
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct WrittenReloc {
    uint32_t offset = 0;
    uint8_t type = 0;
    uint32_t target_offset = 0;  // or symbol index
    uint32_t target = 0;
};

// The designated initialisers in full_example() must follow this field order, and fields they
// leave out keep their defaults, such as a bss_size of 0 for the second section.
struct WrittenSection {
    uint32_t flags = 0;
    uint32_t rom = 0;
    uint32_t vram = 0;
    uint32_t size = 0;
    uint32_t bss_size = 0;
    std::vector<WrittenFunction> functions{};
    std::vector<WrittenReloc> relocs{};
};

struct SymbolFileWriter {
    uint32_t version = 1;
    std::string strings;
    std::vector<WrittenSection> sections;
    std::vector<NameRef> dependencies;
    std::vector<std::pair<NameRef, uint32_t>> imports;            // name, dependency
    std::vector<std::pair<NameRef, uint32_t>> dependency_events;  // name, dependency
    std::vector<std::vector<uint32_t>> replacements;               // four words each
    std::vector<std::pair<uint32_t, NameRef>> exports;            // function, name
    std::vector<std::pair<uint32_t, uint32_t>> callbacks;         // dependency event, function
    std::vector<NameRef> events;
    std::vector<std::vector<uint32_t>> hooks;                      // four words each

    // The start is taken before the text is appended. Equal texts are not merged: after "*", the
    // first "dep_a" gets {1, 5} and the second {6, 5}.
    NameRef name(std::string_view text) {
        const NameRef ref{uint32_t(strings.size()), uint32_t(text.size())};
        strings += text;
        return ref;
    }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        // Emits the lowest byte first whatever the host's byte order, so 0x80001234 becomes 34 12
        // 00 80.
        auto u32 = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(v >> (8 * i)));
        };
        // Padding goes into a copy, so later name() calls still append right after the last name.
        // The size rounds up to a multiple of four: the 69 bytes of full_example() become 72.
        std::string padded = strings;
        padded.resize((padded.size() + 3) & ~size_t(3), '\0');
        out.insert(out.end(), {'N', '6', '4', 'V', 'S', 'Y', 'M', 'S'});
        // Eleven words follow the eight magic bytes, which puts the string pool at offset 52. The
        // last one is the padded size, not the used one.
        for (size_t count : {size_t(version), sections.size(), dependencies.size(), imports.size(),
                             dependency_events.size(), replacements.size(), exports.size(), callbacks.size(),
                             events.size(), hooks.size(), padded.size()})
            u32(uint32_t(count));
        out.insert(out.end(), padded.begin(), padded.end());
        // Functions and relocations directly follow their own section's seven words, before the
        // next section begins.
        for (const WrittenSection& s : sections) {
            for (uint32_t v : {s.flags, s.rom, s.vram, s.size, s.bss_size, uint32_t(s.functions.size()),
                               uint32_t(s.relocs.size())})
                u32(v);
            for (const WrittenFunction& f : s.functions) {
                u32(f.offset);
                u32(f.size);
            }
            for (const WrittenReloc& r : s.relocs) {
                u32(r.offset);
                // The type takes one byte and three zeros fill its word, which keeps each
                // relocation at 16 bytes.
                out.insert(out.end(), {r.type, 0, 0, 0});
                u32(r.target_offset);
                u32(r.target);
            }
        }
        for (const NameRef& d : dependencies) {
            u32(0);
            u32(d.start);
            u32(d.size);
        }
        for (const auto& [n, dependency] : imports) {
            u32(n.start);
            u32(n.size);
            u32(dependency);
        }
        for (const auto& [n, dependency] : dependency_events) {
            u32(n.start);
            u32(n.size);
            u32(dependency);
        }
        // The header counts rows, not words, so a row without exactly four words shifts everything
        // written after it.
        for (const auto& words : replacements)
            for (uint32_t v : words)
                u32(v);
        for (const auto& [function, n] : exports) {
            u32(function);
            u32(n.start);
            u32(n.size);
        }
        for (const auto& [event, function] : callbacks) {
            u32(event);
            u32(function);
        }
        for (const NameRef& e : events) {
            u32(e.start);
            u32(e.size);
        }
        for (const auto& words : hooks)
            for (uint32_t v : words)
                u32(v);
        return out;
    }
};

// Two sections (flags 0 and 3) with relocations of every target kind, a repeated dependency
// name, a repeated dependency event and one of each other record. Its code needs 0x28 bytes of
// image, and its last relocation a game section at vrom 0x1000.
inline SymbolFileWriter full_example() {
    SymbolFileWriter w;
    const auto base = w.name("*");
    const auto dep = w.name("dep_a");
    w.dependencies = {base, dep, w.name("dep_a")};
    w.imports = {{w.name("func_x"), 1}, {w.name("func_y"), 0}};
    const auto ev_a = w.name("ev_a");
    w.dependency_events = {{ev_a, 1}, {ev_a, 1}, {w.name("ev_b"), 0}};
    w.replacements = {{0, 0x1000, 0x80001234, 1}};
    // Neither section has a third function, so index 2 only fits a count running across sections:
    // it is the single function of the second one.
    w.exports = {{2, w.name("exported_fn")}, {0, w.name("first_fn")}};
    // Event 1 is the second of the two equal "ev_a" entries.
    w.callbacks = {{1, 2}};
    w.events = {w.name("my_event"), w.name("other_event")};
    w.hooks = {{1, 0x2000, 0x80005678, 1}};
    w.sections = {
        {.flags = 0, .rom = 0, .vram = 0x81000000, .size = 0x20, .bss_size = 0x10,
         .functions = {{0, 0x10}, {0x10, 0x10}},
         .relocs = {{0x0, 5, 0x100, 0x80000001}, {0x4, 4, 1, 0xFFFFFFFE}, {0x8, 4, 1, 0xFFFFFFFD},
                    {0xC, 6, 0x44, 0x00001000}}},
        {.flags = 3, .rom = 0x20, .vram = 0x81000100, .size = 0x8, .functions = {{0, 8}}},
    };
    return w;
}

} // namespace N64Vesk::test
