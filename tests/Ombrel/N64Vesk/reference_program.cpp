/*
 * The compiled program is read from its ELF symbols and flat image, described as a symbol file,
 * and translated function by function into a batch; the same ELF run under qemu-mips gives the
 * words to compare with. Guest memory and a CPU context for running the batch come from
 * GuestSpace. Calls through registers are resolved by one file-level pointer to the current batch,
 * so make_current has to precede running code that makes such calls. Failed reads and runs show as
 * empty results or a false good flag.
 */
#include "reference_program.h"

#include "N64Vesk/instruction.h"
#include "N64Vesk/mod_symbols.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "vesk/guest_memory.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace N64Vesk::test {

namespace {

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The bytes are widened before shifting, since a byte of 0x80 or more shifted by 24 as an int
// would reach the sign bit. The caller makes sure that at + 3 is in range.
uint32_t big_endian_word(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Not owned: the batch must stay alive and in place while its code runs.
const Batch* current_batch = nullptr;

// The context's function indices also index output.functions. Where several functions share an
// address the first is taken; an unknown address gives null.
NativeFunction* lookup_in_current_batch(uint32_t vram) {
    if (current_batch == nullptr)
        return nullptr;
    const auto found = current_batch->context.functions_by_vram.find(vram);
    return found == current_batch->context.functions_by_vram.end() || found->second.empty()
               ? nullptr
               : current_batch->output.functions.at(found->second.front());
}

constexpr uint32_t kJal = 3;
constexpr uint32_t kJ = 2;

} // namespace

ReferenceProgram load_reference_program(const std::string& level) {
    ReferenceProgram program;
    const std::string base = std::string(REFERENCE_PROGRAM) + "_" + level;
    program.elf = base + ".elf";
    const platform::ProcessResult symbols = platform::run_process({MIPS_OBJDUMP, "-t", program.elf});
    if (symbols.exit_code != 0)
        return program;
    // "address flags section size name"; F among the flags marks a function.
    const std::regex line_pattern(R"(^([0-9a-f]{8}) (.{7}) (\S+)\s+([0-9a-f]{8}) (\S+)$)");
    std::istringstream lines(symbols.output);
    std::string line;
    std::smatch match;
    uint32_t text_end = 0;
    // Starts at the largest value so that the first function found replaces it.
    program.base = UINT32_MAX;
    while (std::getline(lines, line)) {
        if (!std::regex_match(line, match, line_pattern))
            continue;
        const uint32_t address = uint32_t(std::stoul(match[1], nullptr, 16));
        const uint32_t size = uint32_t(std::stoul(match[4], nullptr, 16));
        // Checked apart from the functions, as the end marker need not carry the F flag or a size.
        if (match[5] == "reference_text_end")
            text_end = address;
        if (match[2].str().find('F') != std::string::npos && size != 0) {
            program.functions[match[5]] = {address, size};
            program.base = std::min(program.base, address);
        }
    }
    // text_end is still 0 when the marker was not found, so that case ends here too, with an empty
    // image.
    if (program.functions.empty() || text_end <= program.base)
        return program;
    program.text_size = text_end - program.base;
    program.image = read_bytes(base + ".bin");
    // A longer image is fine, as data follows the text; a shorter one would let later word reads
    // run past its end.
    if (program.image.size() < program.text_size)
        program.image.clear();
    return program;
}

// Needs a loaded image, and each import must name a function of the program, or at() throws.
SymbolFileWriter symbol_file_of(const ReferenceProgram& program, const std::vector<std::string>& imports) {
    SymbolFileWriter writer;
    writer.dependencies = {writer.name("reference")};
    std::map<uint32_t, uint32_t> import_by_vram;
    for (size_t i = 0; i < imports.size(); ++i) {
        writer.imports.push_back({writer.name(imports[i]), 0});
        import_by_vram[program.functions.at(imports[i]).first] = uint32_t(i);
    }
    WrittenSection section{.flags = 0, .rom = 0, .vram = program.base, .size = program.text_size};
    // By address, each exported under its own name so that the batch's functions carry it.
    std::map<uint32_t, std::pair<std::string, uint32_t>> by_address;
    // Imported functions are left out of the section. Names sharing an address collapse into one
    // entry, the alphabetically last, because the map is walked in name order.
    for (const auto& [name, where] : program.functions)
        if (!import_by_vram.contains(where.first))
            by_address[where.first] = {name, where.second};
    for (const auto& [vram, named] : by_address) {
        const auto& [name, size] = named;
        const std::pair<uint32_t, uint32_t> where{vram, size};
        // Must precede the push below: the current size is the index the function is about to get.
        writer.exports.push_back({uint32_t(section.functions.size()), writer.name(name)});
        section.functions.push_back({where.first - program.base, where.second});
        for (uint32_t at = where.first; at < where.first + where.second; at += 4) {
            const uint32_t word = big_endian_word(program.image, at - program.base);
            const uint32_t opcode = word >> 26;
            if (opcode != kJal && opcode != kJ)
                continue;
            // The jump holds a word index within the 256 MiB region of its delay slot: 0x0C100400
            // at 0x00400000 gives 0x100400 << 2 = 0x00401000.
            const uint32_t target = ((at + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
            if (const auto import = import_by_vram.find(target); import != import_by_vram.end())
                section.relocs.push_back({.offset = at - program.base, .type = 4, .target_offset = import->second,
                                          .target = 0xFFFFFFFE});  // an import
        }
    }
    writer.sections.push_back(section);
    return writer;
}

// The output is read as groups one after another, each a big-endian count followed by that many
// words.
std::vector<std::vector<uint32_t>> reference_groups(const ReferenceProgram& program) {
    const platform::ProcessResult run = platform::run_process({QEMU_MIPS, program.elf, "groups"});
    std::vector<std::vector<uint32_t>> groups;
    if (run.exit_code != 0)
        return groups;
    const std::vector<uint8_t> bytes(run.output.begin(), run.output.end());
    for (size_t at = 0; at + 4 <= bytes.size();) {
        const uint32_t count = big_endian_word(bytes, at);
        at += 4;
        // The product is taken in size_t because a count of 0x40000000 would wrap to 0 in 32 bits.
        // One cut-off group discards them all.
        if (bytes.size() - at < 4 * size_t(count))
            return {};
        std::vector<uint32_t>& group = groups.emplace_back();
        for (uint32_t i = 0; i < count; ++i, at += 4)
            group.push_back(big_endian_word(bytes, at));
    }
    return groups;
}

GuestSpace::GuestSpace() {
    rdram_ = static_cast<uint8_t*>(platform::reserve_memory(vesk::guest_reservation_size));
    // The null test comes first so that no guest pointer is formed from a failed reservation.
    good_ = rdram_ != nullptr && platform::commit_memory(vesk::guest_pointer(rdram_, kLowStart), kLowSize) &&
            platform::commit_memory(vesk::guest_pointer(rdram_, 0x80000000u), 0x100000);
}

GuestSpace::~GuestSpace() {
    if (rdram_ != nullptr)
        platform::release_memory(rdram_, vesk::guest_reservation_size);
}

// Returns the same object each time, so results of the last run must be read before the next call.
CpuContext& GuestSpace::fresh_context() {
    vesk::reset_context(ctx_);
    // Registers are 64 bits wide and hold 32-bit addresses sign-extended; the stack starts at
    // 0x023FFF00.
    ctx_.gpr[vesk::r_sp] = vesk::sign_extend(kStackTop);
    return ctx_;
}

LiveGeneratorInputs quiet_inputs(const int32_t* section_addresses) {
    LiveGeneratorInputs inputs;
    inputs.cop0_status_write = ::cop0_status_write;
    inputs.cop0_status_read = ::cop0_status_read;
    inputs.switch_error = [](const char*, uint32_t, uint32_t) {};
    inputs.do_break = [](uint32_t) {};
    inputs.get_function = lookup_in_current_batch;
    inputs.syscall_handler = [](uint8_t*, CpuContext*, uint32_t) {};
    inputs.pause_self = [](uint8_t*) {};
    inputs.trigger_event = [](uint8_t*, CpuContext*, uint32_t) {};
    // Only the pointer is stored, so the array must outlive the use of these inputs.
    inputs.local_section_addresses = section_addresses;
    inputs.reference_section_addresses = section_addresses;
    return inputs;
}

NativeFunction* Batch::function(const std::string& name) const {
    for (size_t i = 0; i < context.functions.size(); ++i)
        if (context.functions[i].name == name)
            return output.functions.at(i);
    return nullptr;
}

void Batch::make_current() const { current_batch = this; }

// The batch owns the context it is given, so callers translating repeatedly pass a copy.
Batch translate_batch(TranslationContext context, const LiveGeneratorInputs& inputs) {
    disable_pseudo_instructions();
    Batch batch;
    batch.context = std::move(context);
    LiveGenerator generator(batch.context.functions.size(), inputs);
    bool all = true;
    // Stops at the first function that fails, which leaves good false.
    for (size_t i = 0; i < batch.context.functions.size() && all; ++i) {
        // A stream without a buffer discards whatever is written to it.
        std::ostream no_text(nullptr);
        all = translate_function_live(generator, batch.context, i, no_text, {}, true);
        batch.instructions += batch.context.functions[i].words.size();
    }
    // Runs after a failure as well; good needs both the translations and this step to succeed.
    batch.output = generator.finish();
    batch.good = all && batch.output.good;
    return batch;
}

} // namespace N64Vesk::test
