#include "register_plan.h"

#include "N64Vesk/instruction.h"
#include "N64Vesk/operations.h"
#include "N64Vesk/translation_context.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace N64Vesk {

namespace {

constexpr uint32_t kSpecial = 0x00;
constexpr uint32_t kRegimm = 0x01;
constexpr uint32_t kJ = 0x02;
constexpr uint32_t kJal = 0x03;
constexpr uint32_t kCop0 = 0x10;
constexpr uint32_t kCop1 = 0x11;
constexpr uint32_t kLui = 0x0F;

bool is_call(const Instruction& instruction) {
    switch (instruction.id()) {
    case InstrId::Jal: case InstrId::Jalr: case InstrId::Bal: case InstrId::Bgezal: case InstrId::Bltzal: case InstrId::Bgezall:
    case InstrId::Bltzall: case InstrId::Syscall: case InstrId::Break:
        return true;
    default:
        return false;
    }
}

// The fields of the word that name general registers (over-counting an unused one only
// changes the ranking).
void count_registers(uint32_t word, uint64_t weight, std::array<uint64_t, 32>& uses) {
    const uint32_t opcode = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    switch (opcode) {
    case kSpecial: uses[rs] += weight; uses[rt] += weight; uses[rd] += weight; return;
    case kRegimm: uses[rs] += weight; return;
    case kJ: case kJal: return;
    case kLui: uses[rt] += weight; return;
    case kCop0: uses[rt] += weight; return;
    case kCop1:
        // The moves between register files; the rest name floating-point registers only.
        if (rs == 0 || rs == 1 || rs == 2 || rs == 4 || rs == 5 || rs == 6) uses[rt] += weight;
        return;
    case 0x31: case 0x35: case 0x39: case 0x3D: uses[rs] += weight; return;  // lwc1, ldc1, swc1, sdc1
    default: uses[rs] += weight; uses[rt] += weight; return;
    }
}

// The floating-point register an operand names, and whether as a word of the odd-register view.
struct FloatOperand {
    int n = -1;
    bool word = false;
};

FloatOperand float_operand(OperandKind kind, const Instruction& i) {
    switch (kind) {
    case OperandKind::FdF32: case OperandKind::FdF64: case OperandKind::FdDoubleword: return {int(i.fd()), false};
    case OperandKind::FsF32: case OperandKind::FsF64: case OperandKind::FsDoubleword: return {int(i.fs()), false};
    case OperandKind::FtF32: case OperandKind::FtF64: case OperandKind::FtDoubleword: return {int(i.ft()), false};
    case OperandKind::FdLowWord: return {int(i.fd()), true};
    case OperandKind::FsLowWord: return {int(i.fs()), true};
    case OperandKind::FtLowWord: return {int(i.ft()), true};
    default: return {};
    }
}

void count_floats(const Instruction& instruction, uint64_t weight, std::array<uint64_t, 32>& uses,
                  std::array<bool, 32>& reachable) {
    const uint32_t opcode = instruction.word() >> 26;
    if (opcode != kCop1 && opcode != 0x31 && opcode != 0x35 && opcode != 0x39 && opcode != 0x3D) return;
    std::array<OperandKind, 3> kinds{OperandKind::Zero, OperandKind::Zero, OperandKind::Zero};
    if (const auto row = binary_ops.find(instruction.id()); row != binary_ops.end())
        kinds = {row->second.output, row->second.inputs[0], row->second.inputs[1]};
    else if (const auto row = unary_ops.find(instruction.id()); row != unary_ops.end())
        kinds = {row->second.output, row->second.input, OperandKind::Zero};
    else if (const auto row = store_ops.find(instruction.id()); row != store_ops.end())
        kinds[0] = row->second.value;
    for (OperandKind kind : kinds) {
        const FloatOperand f = float_operand(kind, instruction);
        if (f.n < 0) continue;
        uses[f.n] += weight;
        if (f.word && (f.n & 1) != 0) reachable[f.n] = reachable[f.n - 1] = true;
    }
}

// The registers whose uses pay for what keeping them costs, best first.
std::vector<uint32_t> ranked(const std::array<uint64_t, 32>& uses, uint64_t cost, uint32_t first,
                             const std::array<bool, 32>& excluded) {
    std::vector<uint32_t> kept;
    for (uint32_t r = first; r < 32; ++r)
        if (uses[r] > cost && !excluded[r]) kept.push_back(r);
    std::stable_sort(kept.begin(), kept.end(), [&](uint32_t a, uint32_t b) { return uses[a] > uses[b]; });
    return kept;
}

} // namespace

RegisterPlan plan_kept_registers(const FunctionRecord& function) {
    const size_t n = function.words.size();
    std::vector<Instruction> instructions;
    instructions.reserve(n);
    for (size_t i = 0; i < n; ++i) instructions.emplace_back(host_order_word(function.words[i]), function.vram + uint32_t(4 * i));

    // Each branch back to an earlier instruction of the function closes a loop, its delay slot
    // included.
    std::vector<uint32_t> depth(n + 1, 0);  // differences first, then the depth of each instruction
    for (size_t i = 0; i < n; ++i) {
        const Instruction& instruction = instructions[i];
        if (!instruction.is_branch() && instruction.id() != InstrId::J) continue;
        const uint32_t target = instruction.target();
        if (target < function.vram || target > instruction.vram()) continue;
        ++depth[(target - function.vram) / 4];
        --depth[std::min(i + 2, n)];
    }
    std::partial_sum(depth.begin(), depth.end(), depth.begin());

    std::array<uint64_t, 32> uses{}, float_uses{};
    std::array<bool, 32> reachable{}, none{};
    uint64_t call_cost = 0, self_call_cost = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t weight = uint64_t{1} << (3 * std::min<uint32_t>(depth[i], 4));
        count_registers(instructions[i].word(), weight, uses);
        count_floats(instructions[i], weight, float_uses, reachable);
        if (is_call(instructions[i])) call_cost += 2 * weight;
        if (instructions[i].id() == InstrId::Jal && instructions[i].target() == function.vram) self_call_cost += 2 * weight;
    }
    // A kept register is loaded at entry, stored at return, and stored and loaded around calls;
    // not around a call of the function itself, whose body keeps it in the same host register.
    // Float registers go through the context around every call.
    const uint64_t cost = 2 + call_cost;
    return {ranked(uses, cost - self_call_cost, 1, none), ranked(float_uses, cost, 0, reachable)};
}

} // namespace N64Vesk
