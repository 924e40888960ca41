/*
 * Parses a SPIR-V module once into a dependency graph, then writes copies of it with
 * specialization constants filled in and, on request, the branches those constants decide removed.
 * parse indexes the instructions, buildGraph links definitions to users and branches to labels,
 * and sort puts inputs first. specialize copies the module and lets Run patch constants, fold
 * control flow, repair phis and compact the result. The edge counts from sort become reference
 * counts that Run lowers. Erased words are set to None and keep their place until compact, so
 * positions found by parse stay valid.
 */
#include "tolvo/spirv_specializer.h"

#include "spirv_opcodes.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace Tolvo {

namespace SpirvOpcodes {

// A binary search, so it depends on the ascending order of the table. lower_bound gives the first
// entry not below opcode, which may be the end or, in a gap, a larger number, hence both tests.
const OpcodeInfo *find(uint32_t opcode) {
    const OpcodeInfo *end = table + tableSize;
    const OpcodeInfo *it =
        std::lower_bound(table, end, opcode, [](const OpcodeInfo &info, uint32_t op) { return info.opcode < op; });
    return (it != end && it->opcode == opcode) ? it : nullptr;
}

const char *name(uint32_t opcode) {
    const OpcodeInfo *info = find(opcode);
    return info ? info->name : "Unknown";
}

} // namespace SpirvOpcodes

namespace {

constexpr uint32_t None = SpirvSpecializer::None;
constexpr uint32_t MagicNumber = 0x07230203U;
// The version word holds the major number in bits 16 to 23 and the minor in bits 8 to 15, so this
// is 1.6 and a plain comparison orders versions.
constexpr uint32_t MaxVersion = 0x10600U;
// Magic number, version, generator, id bound and schema; the first instruction starts at word 5.
constexpr uint32_t HeaderWords = 5;
// SpecIds index a table; larger ones would only serve to exhaust memory.
constexpr uint32_t MaxSpecId = 0xFFFFU;

enum Op : uint32_t {
    OpSource = 3,
    OpName = 5,
    OpMemberName = 6,
    OpTypeInt = 21,
    OpConstantTrue = 41,
    OpConstantFalse = 42,
    OpConstant = 43,
    OpSpecConstantTrue = 48,
    OpSpecConstantFalse = 49,
    OpSpecConstant = 50,
    OpDecorate = 71,
    OpMemberDecorate = 72,
    OpBitcast = 124,
    OpIAdd = 128,
    OpISub = 130,
    OpIMul = 132,
    OpUDiv = 134,
    OpSDiv = 135,
    OpLogicalEqual = 164,
    OpLogicalNotEqual = 165,
    OpLogicalOr = 166,
    OpLogicalAnd = 167,
    OpLogicalNot = 168,
    OpSelect = 169,
    OpIEqual = 170,
    OpINotEqual = 171,
    OpUGreaterThan = 172,
    OpSGreaterThan = 173,
    OpUGreaterThanEqual = 174,
    OpSGreaterThanEqual = 175,
    OpULessThan = 176,
    OpSLessThan = 177,
    OpULessThanEqual = 178,
    OpSLessThanEqual = 179,
    OpShiftRightLogical = 194,
    OpShiftRightArithmetic = 195,
    OpShiftLeftLogical = 196,
    OpBitwiseOr = 197,
    OpBitwiseXor = 198,
    OpBitwiseAnd = 199,
    OpNot = 200,
    OpPhi = 245,
    OpLoopMerge = 246,
    OpSelectionMerge = 247,
    OpLabel = 248,
    OpBranch = 249,
    OpBranchConditional = 250,
    OpSwitch = 251,
    OpUnreachable = 255,
};

constexpr uint32_t DecorationSpecId = 1;

// Prints to stderr and returns false whatever the message, so a failing path can report and leave
// in one statement.
bool fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
bool fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    return false;
}

// The first word of an instruction packs its length in words, itself included, above its opcode: a
// four-word OpConstant is 0x0004002B, which splits into 4 and 43.
uint32_t opcodeOf(uint32_t word) { return word & 0xFFFFU; }
uint32_t wordCountOf(uint32_t word) { return word >> 16; }
uint32_t firstWord(uint32_t wordCount, uint32_t opcode) { return (wordCount << 16) | opcode; }
// Relies on the opcodes that end a block being consecutive, 249 to 255, which takes in the kill
// and return opcodes that Op does not name.
bool isTerminator(uint32_t opcode) { return opcode >= OpBranch && opcode <= OpUnreachable; }

// Which words of an instruction are ids of other results.
struct OperandLayout {
    // Word index within the instruction, the opcode word being 0. Result types are left out
    // because buildGraph links them itself, so releasing an instruction's operands leaves the
    // count of its type alone.
    uint8_t first = 0;
    uint8_t count = 0;     // 0: none
    bool unbounded = false;
    // Words from one id to the next. OpPhi uses 2: its values sit at words 3, 5, 7 and the parent
    // labels between them.
    uint8_t stride = 1;
    int8_t skip = -1;      // operand position of a literal to step over
    bool skipString = false;
};

using LayoutTable = std::array<OperandLayout, 512>;

// An opcode left at the default yields no operands, so neither the graph nor the use counts see
// what it reads. Optional operands may be listed, since forEachOperand stops at the end of the
// instruction.
LayoutTable makeLayouts() {
    LayoutTable table{};
    auto set = [&](std::initializer_list<uint32_t> opcodes, OperandLayout layout) {
        for (uint32_t op : opcodes) table[op] = layout;
    };
    auto range = [&](uint32_t from, uint32_t to, OperandLayout layout) {
        for (uint32_t op = from; op <= to; ++op) table[op] = layout;
    };
    // Words 3 and 4, after result type and result id. Opcodes with literals behind the second id,
    // such as a vector shuffle, fit as well because the count stops before them.
    const OperandLayout two{.first = 3, .count = 2};
    set({79, 82, 86, 103}, two);
    range(128, 152, two);
    range(164, 167, two);
    range(170, 191, two);
    range(194, 199, two);
    const OperandLayout one{.first = 3, .count = 1};
    set({32, 61, 81, 83, 84, 100, 106, 124, 126, 127, 154, 155, 168, 200, 204, 205, 400}, one);
    range(109, 112, one);
    range(207, 209, one);
    set({44, 57, 65, 80}, {.first = 3, .unbounded = true});
    set({87, 88, 91, 92, 95, 98}, {.first = 3, .unbounded = true, .skip = 2});
    set({89, 90, 93, 94, 96, 97}, {.first = 3, .unbounded = true, .skip = 3});
    set({12}, {.first = 3, .unbounded = true, .skip = 1});
    set({15}, {.first = 2, .unbounded = true, .skip = 1, .skipString = true});
    set({16, 71, 72, 250, 251, 254}, {.first = 1, .count = 1});
    set({99}, {.first = 1, .unbounded = true, .skip = 3});
    set({62}, {.first = 1, .count = 2});
    set({23, 25, 27, 29}, {.first = 2, .count = 1});
    set({28}, {.first = 2, .count = 2});
    set({30, 33}, {.first = 2, .unbounded = true});
    set({54, 59}, {.first = 4, .count = 1});
    set({169, 202, 203}, {.first = 3, .count = 3});
    set({201}, {.first = 3, .count = 4});
    set({245}, {.first = 3, .unbounded = true, .stride = 2});
    return table;
}

const LayoutTable layouts = makeLayouts();

// Calls f(id) for every id operand of the instruction at inst.
template <typename F>
void forEachOperand(const uint32_t *inst, F &&f) {
    const uint32_t wordCount = wordCountOf(inst[0]);
    const uint32_t opcode = opcodeOf(inst[0]);
    if (opcode >= layouts.size()) return;
    const OperandLayout &layout = layouts[opcode];
    if (!layout.unbounded && layout.count == 0) return;
    uint32_t word = layout.first;
    uint32_t taken = 0;
    // position counts a skipped literal too, while taken counts ids alone. The word limit ends
    // instructions whose optional operands are absent, such as a variable without an initializer.
    for (int position = 0; word < wordCount && (layout.unbounded || taken < layout.count); ++position) {
        if (position == layout.skip) {
            if (layout.skipString) {
                const auto *bytes = reinterpret_cast<const char *>(inst + word);
                const size_t maxBytes = size_t(wordCount - word) * 4;
                // Bounded by the instruction: if no terminator lies inside it, word lands one past
                // wordCount and the loop ends.
                const size_t length = strnlen(bytes, maxBytes);
                // A string takes its bytes plus a terminator, rounded up to whole words: "main"
                // has 4 bytes and takes (4 + 4) / 4 = 2 words, a 3-byte name takes 1.
                word += uint32_t((length + 4) / 4);
            } else {
                word += 1;
            }
            continue;
        }
        f(inst[word]);
        ++taken;
        word += layout.stride;
    }
}

// Calls f(label) for every label a merge or branch instruction names.
template <typename F>
void forEachLabel(const uint32_t *inst, F &&f) {
    const uint32_t wordCount = wordCountOf(inst[0]);
    // parse does not check the length each branch opcode needs, so a short instruction reports
    // fewer labels here instead of reading into the next one.
    auto at = [&](uint32_t word) {
        if (word < wordCount) f(inst[word]);
    };
    switch (opcodeOf(inst[0])) {
    case OpLoopMerge:
        at(1);
        at(2);
        break;
    case OpSelectionMerge:
    case OpBranch:
        at(1);
        break;
    case OpBranchConditional:
        at(2);
        at(3);
        break;
    case OpSwitch:
        at(2);
        // After the selector and the default label come pairs of a one-word literal and a label,
        // so the case labels are at words 4, 6, 8.
        for (uint32_t word = 4; word < wordCount; word += 2) f(inst[word]);
        break;
    default:
        break;
    }
}

bool namesLabel(const uint32_t *inst, uint32_t label) {
    bool found = false;
    forEachLabel(inst, [&](uint32_t id) { found = found || id == label; });
    return found;
}

// One opcode outside this list makes parse fail, before any Run sees the module.
bool isSupported(uint32_t op) {
    auto in = [op](uint32_t from, uint32_t to) { return op >= from && op <= to; };
    switch (op) {
    case 1: case 3: case 5: case 6: case 32: case 33: case 46: case 50: case 59: case 61: case 62: case 65:
    case 71: case 72: case 103: case 106: case 124: case 154: case 155: case 400:
        return true;
    default:
        return in(10, 12) || in(14, 17) || in(19, 30) || in(41, 44) || in(54, 57) || in(79, 84) ||
               in(86, 100) || in(109, 112) || in(126, 152) || in(164, 191) || in(194, 205) ||
               in(207, 209) || in(245, 255);
    }
}

// What is known of one id while optimizing. Constant carries 32 bits, with booleans as 0 or 1.
// Variable means the value is left to run time. Unresolved marks an id not reached yet, which
// resolve reports as an error when it turns up as an operand.
struct Resolution {
    enum State : uint32_t { Unresolved = 0, Constant = 1, Variable = 2 };
    uint32_t state = Unresolved;
    uint32_t value = 0;
};

constexpr Resolution variable{Resolution::Variable, 0};
Resolution constant(uint32_t value) { return {Resolution::Constant, value}; }
// Comparisons in fold pick this overload and unsigned arithmetic picks the other. A signed result
// has to be cast to uint32_t first, because an int would match both equally well and not compile.
Resolution constant(bool value) { return {Resolution::Constant, value ? 1U : 0U}; }

// Per-thread working data of specialize, kept between calls so steady-state calls do not allocate.
struct Scratch {
    // Indexed by instruction: how many merges and branches still name a label. It starts as
    // inDegree, which has this meaning for OpLabel, as a label has no other incoming edges.
    std::vector<uint32_t> labelReferences;
    // Indexed by instruction: the uses still standing. It starts as outDegree, so uses as a result
    // type and by decorations count too.
    std::vector<uint32_t> useCounts;
    // Indexed by result id, unlike the two counters above.
    std::vector<Resolution> resolutions;
    std::vector<uint32_t> labelStack;
    std::vector<uint32_t> collected;
    // Work list of releaseOperands, apart from collected and phiValues because those are handed to
    // it as input.
    std::vector<uint32_t> operandStack;
    std::vector<uint32_t> phiValues;
};

thread_local Scratch scratch;

} // namespace

// ---------------------------------------------------------------------------------------------
// Parse
// ---------------------------------------------------------------------------------------------

void SpirvSpecializer::addEdge(uint32_t source, uint32_t target) {
    // The edges of one source form a linked list inside the shared vector: the new edge goes to
    // the front and points at the former head, and None ends the list.
    edges.push_back({target, instructions[source].firstEdge});
    instructions[source].firstEdge = uint32_t(edges.size() - 1);
}

// Keeps the pointer, not a copy, so the caller's words must stay alive and unchanged while
// specialize is in use. The tables are cleared first, which lets one object parse again, and
// parsed stays false on failure, which makes specialize refuse.
bool SpirvSpecializer::parse(const uint32_t *moduleWords, size_t byteSize) {
    instructions.clear();
    inDegree.clear();
    outDegree.clear();
    order.clear();
    resultInstructions.clear();
    specConstants.clear();
    decorations.clear();
    phis.clear();
    edges.clear();
    switchConstantId = None;
    parsed = false;
    words = moduleWords;
    wordCount = byteSize / 4;

    if (byteSize < HeaderWords * 4) return fail("Not enough words in SPIR-V.\n");
    if (words[0] != MagicNumber) return fail("Invalid SPIR-V Magic Number on header.\n");
    if (words[1] > MaxVersion)
        return fail("SPIR-V Version is too new for the library. Max version for the library is 0x%X.\n", MaxVersion);

    // Ids must lie below this bound, so the table indexed by id gets its full size here. It also
    // serves as an estimate of how many instructions and edges will follow.
    const uint32_t bound = words[3];
    resultInstructions.assign(bound, None);
    instructions.reserve(bound);
    edges.reserve(bound);

    for (size_t word = HeaderWords; word < wordCount;) {
        const uint32_t count = wordCountOf(words[word]);
        const uint32_t opcode = opcodeOf(words[word]);
        // A zero length would never advance the loop. Comparing with the words left avoids a sum
        // that could overflow, and the subtraction cannot wrap because word is below wordCount.
        if (count == 0 || count > wordCount - word)
            return fail("SPIR-V Parsing error. Invalid word count %u at word %zu.\n", count, word);
        const auto index = uint32_t(instructions.size());
        if (const SpirvOpcodes::OpcodeInfo *info = SpirvOpcodes::find(opcode); info && info->hasResult) {
            const uint32_t idWord = info->hasResultType ? 2 : 1;
            if (idWord >= count)
                return fail("SPIR-V Parsing error. Invalid word count %u at word %zu.\n", count, word);
            const uint32_t id = words[word + idWord];
            if (id >= bound) return fail("SPIR-V Parsing error. Invalid Result ID: %u.\n", id);
            resultInstructions[id] = index;
        }
        if (opcode == OpDecorate || opcode == OpMemberDecorate) decorations.push_back(index);
        if (opcode == OpPhi) phis.push_back(index);
        instructions.push_back({uint32_t(word), None});
        word += count;
    }
    // Linking needs a second pass, because branches, phis, entry points and decorations may name
    // ids defined further on.
    if (!buildGraph() || !sort()) return false;
    parsed = true;
    return true;
}

// Adds two kinds of edges. A definition points to the instructions that use it as operand, result
// type or phi parent; a merge or branch points to the labels it names. Outgoing edges of a
// definition thus count its uses, and incoming edges of a label count its references. Ids that
// become edges are checked for range and for having a definition, so Run can index by them
// directly.
bool SpirvSpecializer::buildGraph() {
    const auto bound = uint32_t(resultInstructions.size());
    bool hasSwitch = false;
    for (uint32_t index = 0; index < instructions.size(); ++index) {
        const uint32_t *inst = words + instructions[index].wordIndex;
        const uint32_t count = wordCountOf(inst[0]);
        const uint32_t opcode = opcodeOf(inst[0]);
        if (!isSupported(opcode)) return fail("%s is not supported yet.\n", SpirvOpcodes::name(opcode));

        const SpirvOpcodes::OpcodeInfo *info = SpirvOpcodes::find(opcode);
        if (info->hasResultType) {
            const uint32_t type = inst[1];
            if (type >= bound) return fail("SPIR-V Parsing error. Invalid Type ID: %u.\n", type);
            const uint32_t typeInstruction = resultInstructions[type];
            if (typeInstruction == None) return fail("SPIR-V Parsing error. Result %u is not valid.\n", type);
            addEdge(typeInstruction, index);
            // Remembers the first integer constant as the selector for folded switches. Its value
            // does not matter, since a folded switch has nothing but a default target.
            if (opcode == OpConstant && switchConstantId == None &&
                opcodeOf(words[instructions[typeInstruction].wordIndex]) == OpTypeInt)
                switchConstantId = inst[2];
        }

        bool ok = true;
        // The callback cannot stop the walk, so ok silences it after the first error.
        forEachOperand(inst, [&](uint32_t id) {
            if (!ok) return;
            if (id >= bound) {
                ok = fail("SPIR-V Parsing error. Invalid Operand ID: %u.\n", id);
            } else if (resultInstructions[id] == None) {
                ok = fail("SPIR-V Parsing error. Result %u is not valid.\n", id);
            } else {
                addEdge(resultInstructions[id], index);
            }
        });
        if (!ok) return false;

        if (opcode == OpPhi) {
            // The operand layout covers the values of a phi alone. Linking the parent labels as
            // well places the phi after the branches that lead to those parents, so these have
            // been folded, if they can be, when the phi is resolved.
            for (uint32_t word = 3; word + 1 < count; word += 2) {
                const uint32_t parent = inst[word + 1];
                if (parent >= bound || resultInstructions[parent] == None)
                    return fail("SPIR-V Parsing error. Invalid Parent ID: %u.\n", parent);
                addEdge(resultInstructions[parent], index);
            }
        }

        if (opcode == OpSwitch) hasSwitch = true;
        forEachLabel(inst, [&](uint32_t label) {
            if (!ok) return;
            if (label >= bound || resultInstructions[label] == None)
                ok = fail("SPIR-V Parsing error. Invalid Operand ID: %u.\n", label);
            else
                addEdge(index, resultInstructions[label]);
        });
        if (!ok) return false;

        if (opcode == OpDecorate && count >= 4 && inst[2] == DecorationSpecId) {
            const uint32_t target = inst[1];
            if (target >= bound || resultInstructions[target] == None)
                return fail("SPIR-V Parsing error. Invalid Operand ID: %u.\n", target);
            const uint32_t specId = inst[3];
            if (specId > MaxSpecId) return fail("SPIR-V Parsing error. SpecId %u is too large.\n", specId);
            // The table is indexed directly by spec id, so ids 0 and 5 alone give six entries.
            if (specConstants.size() <= specId) specConstants.resize(specId + 1);
            specConstants[specId] = {resultInstructions[target], index};
        }
    }
    if (hasSwitch && switchConstantId == None)
        return fail("Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction "
                    "automatically is not supported yet.\n");
    return true;
}

// Orders instructions by level, the length of the longest chain of edges leading to them, so each
// comes after what it depends on. With a type at level 0, a constant of that type is at level 1
// and the sum of two such constants at level 2. Equal levels keep module order.
bool SpirvSpecializer::sort() {
    const auto count = uint32_t(instructions.size());
    inDegree.assign(count, 0);
    outDegree.assign(count, 0);
    for (uint32_t source = 0; source < count; ++source) {
        for (uint32_t edge = instructions[source].firstEdge; edge != None; edge = edges[edge].next) {
            ++outDegree[source];
            ++inDegree[edges[edge].target];
        }
    }

    // A topological sort that counts down a copy of the in-degrees, because specialize needs the
    // originals.
    std::vector<uint32_t> remaining = inDegree;
    std::vector<uint32_t> stack;
    std::vector<uint32_t> sorted;
    sorted.reserve(count);
    for (uint32_t index = 0; index < count; ++index)
        if (remaining[index] == 0) stack.push_back(index);
    while (!stack.empty()) {
        const uint32_t source = stack.back();
        stack.pop_back();
        sorted.push_back(source);
        for (uint32_t edge = instructions[source].firstEdge; edge != None; edge = edges[edge].next)
            if (--remaining[edges[edge].target] == 0) stack.push_back(edges[edge].target);
    }
    // Instructions on a cycle, or behind one, never count down to zero and are missing from
    // sorted. A loop counter held in a phi does this: the phi feeds the addition and the addition
    // feeds the phi.
    if (sorted.size() < count)
        return fail("Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly "
                    "from loop operations).\n");

    // Walking in sorted order means a source has its final level before it raises those of its
    // targets.
    std::vector<uint32_t> level(count, 0);
    for (uint32_t source : sorted)
        for (uint32_t edge = instructions[source].firstEdge; edge != None; edge = edges[edge].next)
            level[edges[edge].target] = std::max(level[edges[edge].target], level[source] + 1);
    order.resize(count);
    std::iota(order.begin(), order.end(), 0U);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return level[a] < level[b]; });
    return true;
}

// ---------------------------------------------------------------------------------------------
// Specialise
// ---------------------------------------------------------------------------------------------

struct SpirvSpecializer::Run {
    // Its words stay as parsed, so they still tell what an instruction erased from out used to be.
    const SpirvSpecializer &s;
    // The copy being edited. Its size must not change before compact, since at turns parsed
    // positions into pointers into it.
    std::vector<uint32_t> &out;
    Scratch &sc;

    uint32_t *at(uint32_t index) { return out.data() + s.instructions[index].wordIndex; }
    bool deleted(uint32_t index) { return *at(index) == None; }
    uint32_t definer(uint32_t id) const { return id < s.resultInstructions.size() ? s.resultInstructions[id] : None; }
    // Every id the module names was checked against the bound by parse.
    Resolution &resolution(uint32_t id) { return sc.resolutions[id]; }

    // Leaves the counts alone, so a caller that wants the operands released must collect them
    // first. The early return matters because an erased instruction no longer holds its length.
    void erase(uint32_t index) {
        uint32_t *inst = at(index);
        if (*inst == None) return;
        std::fill(inst, inst + wordCountOf(inst[0]), None);
    }

    // Takes one use from the definition of each id and erases it when none remain, then does the
    // same for its operands. An id listed twice loses two uses, as it was counted twice. If an
    // undecorated comparison feeds one folded branch and nothing else, its count goes from 1 to 0,
    // it is erased, and both values it compared lose a use.
    void releaseOperands(std::vector<uint32_t> &ids) {
        std::vector<uint32_t> &stack = sc.operandStack;
        stack.assign(ids.begin(), ids.end());
        while (!stack.empty()) {
            const uint32_t index = definer(stack.back());
            stack.pop_back();
            if (index == None || deleted(index) || sc.useCounts[index] == 0) continue;
            if (--sc.useCounts[index] != 0) continue;
            forEachOperand(at(index), [&](uint32_t id) { stack.push_back(id); });
            erase(index);
        }
    }

    // Borrows collected, so a caller must not keep ids there across the call.
    void releaseOperand(uint32_t id) {
        sc.collected.assign(1, id);
        releaseOperands(sc.collected);
    }

    // Drops one reference to a label. At zero nothing names the block any more: it is erased from
    // label to terminator, and the labels named inside lose a reference in turn, through
    // labelStack instead of recursion. A label named by one branch and one merge has two
    // references and survives the loss of either.
    void releaseLabel(uint32_t label) {
        sc.labelStack.assign(1, label);
        sc.collected.clear();
        const auto count = uint32_t(s.instructions.size());
        while (!sc.labelStack.empty()) {
            const uint32_t labelIndex = definer(sc.labelStack.back());
            sc.labelStack.pop_back();
            // A function's entry block is named by no branch and starts at zero; lowering an
            // unsigned zero would wrap.
            if (labelIndex == None || sc.labelReferences[labelIndex] == 0) continue;
            if (--sc.labelReferences[labelIndex] != 0) continue;
            for (uint32_t index = labelIndex; index < count; ++index) {
                if (deleted(index)) continue;
                const uint32_t *inst = at(index);
                const uint32_t opcode = opcodeOf(inst[0]);
                forEachLabel(inst, [&](uint32_t id) { sc.labelStack.push_back(id); });
                forEachOperand(inst, [&](uint32_t id) { sc.collected.push_back(id); });
                erase(index);
                if (isTerminator(opcode)) break;
            }
        }
        // Operands wait until the dead blocks are erased. Definitions inside those blocks are then
        // skipped as deleted, and what remains to be lowered lies in surviving code.
        releaseOperands(sc.collected);
    }

    // Whether the block of a label still ends in a branch to block.
    bool branchesTo(uint32_t label, uint32_t block) {
        // Looks at the block as it stands now. Erased instructions are skipped because foldBranch
        // may put the new branch in the slot of the preceding merge and blank the old one. A merge
        // that names the block does not count, since the terminator alone passes control.
        const uint32_t labelIndex = definer(label);
        if (labelIndex == None || deleted(labelIndex)) return false;
        for (uint32_t index = labelIndex; index < s.instructions.size(); ++index) {
            if (deleted(index)) continue;
            const uint32_t *inst = at(index);
            const uint32_t opcode = opcodeOf(inst[0]);
            if (!isTerminator(opcode)) continue;
            return (opcode == OpBranch || opcode == OpBranchConditional || opcode == OpSwitch) && namesLabel(inst, block);
        }
        return false;
    }

    // Drops the pairs whose parent is gone or no longer branches to this block, then releases the
    // dropped values. With pairs at words 3-4 and 5-6 and the first parent cut off, the second
    // pair moves to words 3-4 and the length falls from 7 to 5. A phi whose parents are intact
    // stays as it is, so it can be repaired repeatedly.
    bool repairPhi(uint32_t phiIndex) {
        // The search for the label reads the parsed words, because erased instructions in out no
        // longer show their opcode.
        uint32_t labelIndex = phiIndex;
        while (labelIndex > 0 && opcodeOf(s.words[s.instructions[labelIndex - 1].wordIndex]) != OpLabel) --labelIndex;
        if (labelIndex == 0 || deleted(labelIndex - 1)) return fail("Unable to find a label before OpPhi.\n");
        const uint32_t block = s.words[s.instructions[labelIndex - 1].wordIndex + 1];

        uint32_t *inst = at(phiIndex);
        const uint32_t count = wordCountOf(inst[0]);
        uint32_t kept = 0;
        sc.phiValues.clear();
        for (uint32_t word = 3; word + 1 < count; word += 2) {
            const uint32_t value = inst[word];
            const uint32_t parent = inst[word + 1];
            if (branchesTo(parent, block)) {
                inst[3 + 2 * kept] = value;
                inst[4 + 2 * kept] = parent;
                ++kept;
            } else {
                sc.phiValues.push_back(value);
            }
        }
        const uint32_t newCount = 3 + 2 * kept;
        if (newCount < count) {
            std::fill(inst + newCount, inst + count, None);
            inst[0] = firstWord(newCount, OpPhi);
        }
        releaseOperands(sc.phiValues);
        return true;
    }

    // Turns a specialization constant into a plain one of the same length. A spec id the module
    // lacks is ignored. An id given twice in one call fails, because by then the opcode is already
    // that of a plain constant.
    bool patch(const SpirvSpecializationConstant &constant) {
        if (constant.specId >= s.specConstants.size()) return true;
        const SpecConstant &entry = s.specConstants[constant.specId];
        if (entry.constantInstruction == None) return true;
        uint32_t *inst = at(entry.constantInstruction);
        const uint32_t count = wordCountOf(inst[0]);
        switch (opcodeOf(inst[0])) {
        case OpSpecConstantTrue:
        case OpSpecConstantFalse: {
            const bool value = !constant.values.empty() && constant.values[0] != 0;
            inst[0] = firstWord(count, value ? OpConstantTrue : OpConstantFalse);
            break;
        }
        case OpSpecConstant:
            if (count < 4) return fail("Optimization error. Specialization constant has less words than expected.\n");
            // The value follows result type and result id: a 32-bit constant has 4 words and needs
            // one value word, a 64-bit one has 5 and needs two.
            if (constant.values.size() != count - 3)
                return fail("Optimization error. Value count for specialization constant %u differs from the expected "
                            "size.\n",
                            constant.specId);
            inst[0] = firstWord(count, OpConstant);
            std::copy(constant.values.begin(), constant.values.end(), inst + 3);
            break;
        default:
            return fail("Optimization error. Can't patch opCode %u.\n", opcodeOf(inst[0]));
        }
        // SPIR-V allows a SpecId decoration on specialization constants only, so it goes together
        // with the old opcode.
        erase(entry.decorationInstruction);
        return true;
    }

    // Works on unsigned 32-bit values, which wrap on overflow as SPIR-V integer arithmetic does.
    // resolve calls it when no id operand is Variable, so a and b are known for the operations
    // computed here. Opcodes not listed, floating-point arithmetic among them, give Variable.
    Resolution fold(const uint32_t *inst) {
        const uint32_t count = wordCountOf(inst[0]);
        // Only the folded opcodes hold ids at words 3 and 4; a word the instruction lacks reads as 0.
        auto a = [&] { return count > 3 ? resolution(inst[3]).value : 0U; };
        auto b = [&] { return count > 4 ? resolution(inst[4]).value : 0U; };
        // The same bits read as signed: 0xFFFFFFFF is greater than 1 for OpUGreaterThan, but is -1
        // and not greater for OpSGreaterThan.
        auto sa = [&] { return int32_t(a()); };
        auto sb = [&] { return int32_t(b()); };
        switch (opcodeOf(inst[0])) {
        case OpConstantTrue: return constant(1U);
        case OpConstantFalse: return constant(0U);
        case OpConstant: {
            const uint32_t type = definer(inst[1]);
            const uint32_t *typeInst = s.words + s.instructions[type].wordIndex;
            // Tracks integer constants of 32 bits, the width being word 2 of the type. A float or
            // 64-bit constant becomes Variable, and with it what is computed from it.
            if (count == 4 && opcodeOf(typeInst[0]) == OpTypeInt && wordCountOf(typeInst[0]) >= 3 && typeInst[2] == 32)
                return constant(inst[3]);
            return variable;
        }
        case OpBitcast: return constant(a());
        case OpIAdd: return constant(a() + b());
        case OpISub: return constant(a() - b());
        case OpIMul: return constant(a() * b());
        // No value is defined for these divisions: the result stays for the GPU to compute.
        case OpUDiv: return b() == 0 ? variable : constant(a() / b());
        // The second case is the lowest integer divided by -1: the result 2147483648 does not fit
        // in int32_t, and the division would be undefined in C++ as well.
        case OpSDiv: return (b() == 0 || (a() == 0x80000000U && b() == 0xFFFFFFFFU)) ? variable : constant(uint32_t(sa() / sb()));
        case OpLogicalEqual: return constant((a() != 0) == (b() != 0));
        case OpLogicalNotEqual: return constant((a() != 0) != (b() != 0));
        case OpLogicalOr: return constant(a() != 0 || b() != 0);
        case OpLogicalAnd: return constant(a() != 0 && b() != 0);
        case OpLogicalNot: return constant(a() == 0);
        // Words 3 to 5 are the condition, the value if true and the value if false. All three are
        // constant at this point, so a known condition over run-time values has already become
        // Variable.
        case OpSelect: return count < 6 ? variable : a() != 0 ? resolution(inst[4]) : resolution(inst[5]);
        case OpIEqual: return constant(a() == b());
        case OpINotEqual: return constant(a() != b());
        case OpUGreaterThan: return constant(a() > b());
        case OpSGreaterThan: return constant(sa() > sb());
        case OpUGreaterThanEqual: return constant(a() >= b());
        case OpSGreaterThanEqual: return constant(sa() >= sb());
        case OpULessThan: return constant(a() < b());
        case OpSLessThan: return constant(sa() < sb());
        case OpULessThanEqual: return constant(a() <= b());
        case OpSLessThanEqual: return constant(sa() <= sb());
        // The mask keeps the distance below 32, beyond which C++ leaves shifts undefined; a
        // distance of 33 acts as 1.
        case OpShiftRightLogical: return constant(a() >> (b() & 31));
        case OpShiftRightArithmetic: return constant(uint32_t(sa() >> (b() & 31)));
        case OpShiftLeftLogical: return constant(a() << (b() & 31));
        case OpBitwiseOr: return constant(a() | b());
        case OpBitwiseXor: return constant(a() ^ b());
        case OpBitwiseAnd: return constant(a() & b());
        case OpNot: return constant(~a());
        default: return variable;
        }
    }

    // Records what is known of a result once its operands are settled. The sorted order is what
    // makes an Unresolved operand an error. One Variable operand makes the result Variable; with
    // no id operands, as for types and plain constants, fold decides alone.
    bool resolve(uint32_t index, const SpirvOpcodes::OpcodeInfo &info) {
        const uint32_t *inst = at(index);
        const uint32_t result = inst[info.hasResultType ? 2 : 1];
        if (opcodeOf(inst[0]) == OpPhi) {
            if (!repairPhi(index)) return false;
            // Read after repairPhi, which may have shortened the instruction.
            const uint32_t count = wordCountOf(inst[0]);
            bool isVariable = false;
            for (uint32_t word = 3; word + 1 < count; word += 2)
                isVariable = isVariable || resolution(inst[word]).state == Resolution::Variable;
            // Five words mean a single pair, so the phi equals that value. With two or more pairs
            // left it is Variable, even if the values agree.
            resolution(result) = (!isVariable && count == 5) ? resolution(inst[3]) : variable;
            return true;
        }
        bool ok = true;
        bool isVariable = false;
        forEachOperand(inst, [&](uint32_t id) {
            if (!ok) return;
            const Resolution &operand = resolution(id);
            if (operand.state == Resolution::Unresolved)
                ok = fail("Error in resolution of the operations. Operand %u was not solved.\n", id);
            else if (operand.state == Resolution::Variable)
                isVariable = true;
        });
        if (!ok) return false;
        resolution(result) = isVariable ? variable : fold(inst);
        return true;
    }

    // Turns a conditional branch with a known condition into a plain OpBranch to the side taken,
    // and releases the other side, the selection merge and the condition. If a merge stands
    // directly before, the branch is written over it, because SPIR-V wants a selection merge
    // followed by a conditional branch or switch. Otherwise it takes the slot of the old branch.
    void foldBranch(uint32_t index) {
        uint32_t *inst = at(index);
        const uint32_t count = wordCountOf(inst[0]);
        const uint32_t condition = inst[1];
        const bool taken = resolution(condition).value != 0;
        const uint32_t target = taken ? inst[2] : inst[3];
        releaseLabel(taken ? inst[3] : inst[2]);

        const uint32_t wordIndex = s.instructions[index].wordIndex;
        // The distance of three words and the exact first word show that the merge is adjacent and
        // not erased. A loop merge has at least four words, fails the test and stays.
        const bool merged = index > 0 && s.instructions[index - 1].wordIndex + 3 == wordIndex &&
                            out[wordIndex - 3] == firstWord(3, OpSelectionMerge);
        uint32_t *branch = inst;
        if (merged) {
            releaseLabel(out[wordIndex - 2]);
            branch = inst - 3;
            inst[-1] = None;
        }
        std::fill(inst, inst + count, None);
        branch[0] = firstWord(2, OpBranch);
        branch[1] = target;
        releaseOperand(condition);
    }

    // Leaves a three-word OpSwitch with just a default target, so a selection merge before it
    // keeps the switch it needs. With selector 2, cases 1 to A and 2 to B, and default D, B
    // becomes the default while A and D lose a reference. If no case matches, D stays and the
    // cases are released.
    void foldSwitch(uint32_t index) {
        // The rewritten switch names the constant: count that use before any block goes, or a
        // released case could take the constant with it.
        ++sc.useCounts[definer(s.switchConstantId)];
        uint32_t *inst = at(index);
        const uint32_t count = wordCountOf(inst[0]);
        const uint32_t selector = inst[1];
        const uint32_t value = resolution(selector).value;
        uint32_t match = None;
        for (uint32_t word = 3; word + 1 < count; word += 2)
            if (inst[word] == value) match = word;
        for (uint32_t word = 3; word + 1 < count; word += 2)
            if (word != match) releaseLabel(inst[word + 1]);
        uint32_t target = inst[2];
        if (match != None) {
            target = inst[match + 1];
            releaseLabel(inst[2]);
        }
        std::fill(inst + 3, inst + count, None);
        inst[0] = firstWord(3, OpSwitch);
        inst[1] = s.switchConstantId;
        inst[2] = target;
        releaseOperand(selector);
    }

    // In sorted order a condition is settled before the branch that reads it. Folded values are
    // not written back: an OpIAdd with a known result stays in the module unless its uses
    // disappear, and what is known serves to decide branches and switches.
    bool optimize() {
        for (uint32_t index : s.order) {
            if (deleted(index)) continue;
            const uint32_t *inst = at(index);
            const uint32_t opcode = opcodeOf(inst[0]);
            const uint32_t count = wordCountOf(inst[0]);
            const SpirvOpcodes::OpcodeInfo *info = SpirvOpcodes::find(opcode);
            if (info && info->hasResult) {
                if (!resolve(index, *info)) return false;
            } else if (opcode == OpBranchConditional && count >= 4) {
                if (resolution(inst[1]).state == Resolution::Constant) foldBranch(index);
            } else if (opcode == OpSwitch && count >= 3) {
                if (resolution(inst[1]).state == Resolution::Constant) foldSwitch(index);
            }
        }
        // A module may not refer to an id it does not define, so the decorations of erased
        // instructions go too.
        for (uint32_t decoration : s.decorations) {
            if (deleted(decoration)) continue;
            const uint32_t target = definer(at(decoration)[1]);
            if (target != None && deleted(target)) erase(decoration);
        }
        return true;
    }

    // Moves the surviving instructions together behind the header and cuts the vector to length.
    // Reading by parsed position still works here because written never passes the instruction
    // being read. The id bound in the header stays; it may exceed the ids in use.
    void compact(bool optimizing) {
        size_t written = HeaderWords;
        for (uint32_t index = 0; index < s.instructions.size(); ++index) {
            const uint32_t *inst = at(index);
            if (*inst == None) continue;
            const uint32_t count = wordCountOf(inst[0]);
            const uint32_t opcode = opcodeOf(inst[0]);
            if (count == 0) continue;
            // Names have no operand layout, so they hold no use and could refer to an erased id.
            // They are debug information, and dropping them does not change what the shader
            // computes.
            if (optimizing && (opcode == OpSource || opcode == OpName || opcode == OpMemberName)) continue;
            std::memmove(out.data() + written, inst, size_t(count) * 4);
            written += count;
        }
        out.resize(written);
    }
};

// Only reads the specializer and keeps its working data per thread, so several threads may
// specialize one parsed module into separate outputs while no parse is running. If it fails after
// the copy, output holds a half-edited module that must not be used.
bool SpirvSpecializer::specialize(const SpirvSpecializer &specializer, const SpirvSpecializationConstant *constants,
                                  uint32_t constantCount, std::vector<uint32_t> &output, bool optimize) {
    if (!specializer.parsed) return fail("SPIR-V specializer has no parsed module.\n");
    Scratch &sc = scratch;
    sc.labelReferences.assign(specializer.inDegree.begin(), specializer.inDegree.end());
    sc.useCounts.assign(specializer.outDegree.begin(), specializer.outDegree.end());
    sc.resolutions.assign(specializer.resultInstructions.size(), Resolution{});
    output.assign(specializer.words, specializer.words + specializer.wordCount);

    Run run{specializer, output, sc};
    // Patching comes before optimize, which treats a remaining OpSpecConstant as Variable and
    // would fold nothing that depends on it.
    for (uint32_t i = 0; i < constantCount; ++i)
        if (!run.patch(constants[i])) return false;
    if (optimize && !run.optimize()) return false;
    // Needed even for phis that optimize has repaired: no edge places a phi after the branches
    // into its own block, so a later fold may have cut off another parent.
    for (uint32_t phi : specializer.phis)
        if (!run.deleted(phi) && !run.repairPhi(phi)) return false;
    run.compact(optimize);
    return true;
}

} // namespace Tolvo
