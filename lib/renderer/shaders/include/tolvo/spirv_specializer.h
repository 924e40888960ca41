#pragma once

// Specialises SPIR-V modules on the CPU: patches specialization constants into ordinary
// constants, folds the integer and boolean expressions that depend only on constants, and
// removes the blocks that the known branches can no longer reach. Parse once per module; after
// that any number of threads may specialise from the same specializer at once.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tolvo {

struct SpirvSpecializationConstant {
    uint32_t specId = 0;
    std::vector<uint32_t> values;
};

class SpirvSpecializer {
public:
    static constexpr uint32_t None = 0xFFFFFFFFU;

    struct Instruction {
        uint32_t wordIndex;
        uint32_t firstEdge;
    };

    struct Edge {
        uint32_t target;
        uint32_t next;
    };

    struct SpecConstant {
        uint32_t constantInstruction = None;
        uint32_t decorationInstruction = None;
    };

    // Reads the module (not copied: it must outlive the specializer), builds the instruction
    // graph and sorts it. Prints the reason and returns false on failure.
    bool parse(const uint32_t *words, size_t byteSize);

    // Writes the module with the given constants into output. Prints the reason and returns
    // false on failure.
    static bool specialize(const SpirvSpecializer &specializer, const SpirvSpecializationConstant *constants,
                           uint32_t constantCount, std::vector<uint32_t> &output, bool optimize);

private:
    struct Run;

    bool buildGraph();
    bool sort();
    void addEdge(uint32_t source, uint32_t target);

    const uint32_t *words = nullptr;
    size_t wordCount = 0;
    std::vector<Instruction> instructions;
    std::vector<uint32_t> inDegree;
    std::vector<uint32_t> outDegree;
    std::vector<uint32_t> order;
    std::vector<uint32_t> resultInstructions;
    std::vector<SpecConstant> specConstants;
    std::vector<uint32_t> decorations;
    std::vector<uint32_t> phis;
    std::vector<Edge> edges;
    uint32_t switchConstantId = None;
    // Set only by a parse that succeeded; a module that failed to parse is never specialised.
    bool parsed = false;
};

} // namespace Tolvo
