#include "register_plan.h"

#include "N64Vesk/instruction.h"
#include "N64Vesk/operations.h"
#include "N64Vesk/translation_context.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <span>
#include <utility>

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

bool is_likely(InstrId id) {
    const auto row = conditional_branch_ops.find(id);
    return row != conditional_branch_ops.end() && row->second.likely;
}

bool has_delay_slot(const Instruction& instruction) {
    const InstrId id = instruction.id();
    return instruction.is_branch() || id == InstrId::J || id == InstrId::Jal || id == InstrId::Jr || id == InstrId::Jalr;
}

// Each instruction's successors (or predecessors, reversed), in one array.
struct Adjacency {
    std::vector<uint32_t> first, items;
    std::span<const uint32_t> of(uint32_t k) const { return {items.data() + first[k], items.data() + first[k + 1]}; }
};

Adjacency adjacency(size_t n, const std::vector<std::pair<uint32_t, uint32_t>>& edges, bool reversed) {
    Adjacency a{std::vector<uint32_t>(n + 1, 0), std::vector<uint32_t>(edges.size())};
    for (const auto& [from, to] : edges) ++a.first[(reversed ? to : from) + 1];
    std::partial_sum(a.first.begin(), a.first.end(), a.first.begin());
    std::vector<uint32_t> at(a.first.begin(), a.first.end() - 1);
    for (const auto& [from, to] : edges) a.items[at[reversed ? to : from]++] = reversed ? from : to;
    return a;
}

// Where control goes after each instruction. Calls return to the instruction after their delay
// slot; a jump through a table (a register other than ra) leads to the code that nothing else
// leads to.
std::vector<std::pair<uint32_t, uint32_t>> control_edges(const FunctionRecord& function, const std::vector<Instruction>& instructions) {
    const size_t n = instructions.size();
    auto index_of = [&](uint32_t vram) { return size_t(vram - function.vram) / 4; };
    auto inside = [&](uint32_t vram) { return vram >= function.vram && index_of(vram) < n && (vram & 3) == 0; };
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    edges.reserve(2 * n);
    auto edge = [&](size_t from, size_t to) {
        if (to < n) edges.emplace_back(uint32_t(from), uint32_t(to));
    };
    for (size_t i = 0; i < n; ++i) {
        const Instruction& instruction = instructions[i];
        if (i > 0 && has_delay_slot(instructions[i - 1])) {
            // A delay slot goes where its branch goes.
            const Instruction& branch = instructions[i - 1];
            const InstrId id = branch.id();
            const bool call = is_call(branch), to_target = branch.is_branch() || id == InstrId::J;
            const bool unconditional = id == InstrId::B || id == InstrId::J || (id == InstrId::Beq && branch.rs() == branch.rt());
            if (call || (!unconditional && !is_likely(id) && id != InstrId::Jr)) edge(i, i + 1);
            if (to_target && !call && inside(branch.target())) edge(i, index_of(branch.target()));
            continue;
        }
        edge(i, i + 1);
        // A likely branch skips its delay slot when not taken.
        if (is_likely(instruction.id()) && !is_call(instruction)) edge(i, i + 2);
    }
    std::vector<uint8_t> reached(n, 0);
    for (const auto& [from, to] : edges) reached[to] = 1;
    std::vector<uint32_t> unreached;
    for (size_t i = 1; i < n; ++i)
        if (reached[i] == 0) unreached.push_back(uint32_t(i));
    for (size_t i = 0; i + 1 < n; ++i)
        if (instructions[i].id() == InstrId::Jr && instructions[i].rs() != 31)
            for (uint32_t k : unreached) edge(i + 1, k);
    return edges;
}

constexpr uint32_t unreachable = UINT32_MAX;

// The instructions reachable from the entry: each one's place in the depth-first post-order
// (unreachable elsewhere) and its immediate dominator.
struct Dominators {
    std::vector<uint32_t> post, idom;
    bool reachable(uint32_t k) const { return idom[k] != unreachable; }
    bool dominates(uint32_t head, uint32_t k) const {
        for (;; k = idom[k]) {
            if (k == head) return true;
            if (k == 0) return false;
        }
    }
};

Dominators dominators(size_t n, const Adjacency& successors, const Adjacency& predecessors) {
    Dominators d{std::vector<uint32_t>(n, unreachable), std::vector<uint32_t>(n, unreachable)};
    std::vector<uint32_t> order;
    {
        std::vector<std::pair<uint32_t, size_t>> stack;
        std::vector<uint8_t> seen(n, 0);
        if (n > 0) {
            stack.emplace_back(0, 0);
            seen[0] = 1;
        }
        while (!stack.empty()) {
            auto& [k, next] = stack.back();
            if (next < successors.of(k).size()) {
                const uint32_t s = successors.of(k)[next++];
                if (seen[s] == 0) {
                    seen[s] = 1;
                    stack.emplace_back(s, 0);
                }
                continue;
            }
            d.post[k] = uint32_t(order.size());
            order.push_back(k);
            stack.pop_back();
        }
    }
    if (n > 0) d.idom[0] = 0;
    auto intersect = [&](uint32_t a, uint32_t b) {
        while (a != b) {
            while (d.post[a] < d.post[b]) a = d.idom[a];
            while (d.post[b] < d.post[a]) b = d.idom[b];
        }
        return a;
    };
    // Over the reverse post-order until nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t r = order.size(); r-- > 0;) {
            const uint32_t k = order[r];
            if (k == 0) continue;
            uint32_t dom = unreachable;
            for (uint32_t p : predecessors.of(k))
                if (d.reachable(p)) dom = dom == unreachable ? p : intersect(p, dom);
            if (dom != d.idom[k]) {
                d.idom[k] = dom;
                changed = true;
            }
        }
    }
    return d;
}

// How many loops each instruction is in. A jump to an instruction that every way there from the
// function's entry passes (its head) closes a loop: the instructions that lead back to the jump
// without passing the head. Each jump back makes a loop of its own, so a loop that shares its
// head with a loop inside it (a rotated nest) still counts as two there.
std::vector<uint32_t> loop_depths(const FunctionRecord& function, const std::vector<Instruction>& instructions) {
    const size_t n = instructions.size();
    const std::vector<std::pair<uint32_t, uint32_t>> edges = control_edges(function, instructions);
    const Adjacency successors = adjacency(n, edges, false), predecessors = adjacency(n, edges, true);
    const Dominators d = dominators(n, successors, predecessors);

    std::vector<uint32_t> depth(n, 0);
    std::vector<uint8_t> in_loop(n, 0);
    std::vector<uint32_t> body, work;
    for (uint32_t head = 0; head < n; ++head) {
        if (!d.reachable(head)) continue;
        for (uint32_t tail : predecessors.of(head)) {
            // Only a jump back to an instruction the depth-first walk was still inside can close
            // a loop.
            if (!d.reachable(tail) || d.post[tail] > d.post[head] || !d.dominates(head, tail)) continue;
            body.assign(1, head);
            in_loop[head] = 1;
            if (in_loop[tail] == 0) {
                in_loop[tail] = 1;
                work.push_back(tail);
            }
            while (!work.empty()) {
                const uint32_t k = work.back();
                work.pop_back();
                body.push_back(k);
                for (uint32_t p : predecessors.of(k))
                    if (d.reachable(p) && in_loop[p] == 0) {
                        in_loop[p] = 1;
                        work.push_back(p);
                    }
            }
            // A loop that calls the function itself: each of its calls enters the function once, so
            // over the whole recursion it runs about as often as the entry does. It counts as none.
            const bool recursive = std::any_of(body.begin(), body.end(), [&](uint32_t k) {
                return instructions[k].id() == InstrId::Jal && instructions[k].target() == function.vram;
            });
            for (uint32_t k : body) {
                if (!recursive) ++depth[k];
                in_loop[k] = 0;
            }
        }
    }
    return depth;
}

bool is_load_or_store(uint32_t opcode) { return (opcode >= 0x20 && opcode <= 0x3F) || opcode == 0x1A || opcode == 0x1B; }

// The fields of the word that name general registers (over-counting an unused one only
// changes the ranking). A load's or store's value counts twice: between guest memory and the
// context it takes two host instructions, where a kept register takes one.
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
    default: uses[rs] += weight; uses[rt] += (is_load_or_store(opcode) ? 2 : 1) * weight; return;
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

    const std::vector<uint32_t> depth = loop_depths(function, instructions);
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
