#pragma once
// The compiled reference program: its image and symbols, its symbol file, a guest memory to
// run its translation in, and its results under qemu-mips.
#include "N64Vesk/live_translation.h"
#include "N64Vesk/translation_context.h"
#include "mod_symbols_writer.h"
#include "vesk/cpu_context.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace N64Vesk::test {

struct ReferenceProgram {
    std::string elf;
    uint32_t base = 0;               // vram of the first image byte
    uint32_t text_size = 0;          // code and read-only data
    std::vector<uint8_t> image;      // code, read-only data and data (big-endian)
    std::map<std::string, std::pair<uint32_t, uint32_t>> functions;  // name: vram, size
};

// level is "O0" or "O2". Empty image when the files cannot be read.
ReferenceProgram load_reference_program(const std::string& level);

// One section holding every function. Calls to the functions named in imports become import
// relocations (import i for imports[i], of dependency 0).
SymbolFileWriter symbol_file_of(const ReferenceProgram& program, const std::vector<std::string>& imports = {});

// The qemu-mips run: each group's words, or nothing when the run failed.
std::vector<std::vector<uint32_t>> reference_groups(const ReferenceProgram& program);

// A 4 GiB reservation laid out as the runtime's guest memory, with 32 MiB committed from guest
// address 0x00400000 (low programs) and 1 MiB from 0x80000000.
class GuestSpace {
public:
    static constexpr uint32_t kLowStart = 0x00400000;
    static constexpr uint32_t kLowSize = 0x02000000;
    static constexpr uint32_t kStackTop = kLowStart + kLowSize - 0x100;
    static constexpr uint32_t kScratch = kLowStart + kLowSize - 0x200000;  // results of the groups
    GuestSpace();
    ~GuestSpace();
    GuestSpace(const GuestSpace&) = delete;
    GuestSpace& operator=(const GuestSpace&) = delete;
    uint8_t* rdram() const { return rdram_; }
    bool good() const { return good_; }
    // A fresh context with the stack pointer set.
    CpuContext& fresh_context();

private:
    uint8_t* rdram_ = nullptr;
    bool good_ = false;
    CpuContext ctx_;
};

// Inputs whose runtime exits do nothing, except the function lookup of calls through registers,
// which finds the functions of the batch last made current; section addresses are the run-time
// load address of each section.
LiveGeneratorInputs quiet_inputs(const int32_t* section_addresses);

// A translated batch of every function of a context.
struct Batch {
    TranslationContext context;
    LiveGeneratorOutput output;
    bool good = false;
    size_t instructions = 0;
    NativeFunction* function(const std::string& name) const;
    // Calls through registers of code that runs from now on find their targets in this batch.
    void make_current() const;
};
Batch translate_batch(TranslationContext context, const LiveGeneratorInputs& inputs);

} // namespace N64Vesk::test
