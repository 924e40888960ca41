/*
 * Records the generator calls for one function as events, then replays them to a LiveGenerator
 * with advice on which guest registers to store, reload or leave unextended at each. The recording
 * methods just append an event with the registers it uses, defines and kills. From the finished
 * list, transfers() builds the control flow, solves forward and backward dataflow problems over it
 * and marks operations that can be fused. replay() hands each event's advice over right before
 * emitting it. Recording has to be complete first, since labels bind by name over the whole list,
 * and the operation descriptors and the context are kept by pointer, so they must outlive the
 * recording.
 */
#include "function_recording.h"

#include "live_generator_internal.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace N64Vesk {

namespace {

// HI and LO share the mask word of the general registers, which is why code that wants only real
// registers strips them with ~hi_lo.
constexpr RegisterSet hi_lo{RegisterSet::hi | RegisterSet::lo, 0};

// Register 0 gives the empty set: it is constant, so reading or writing it creates no dependency.
// Float register 0 is an ordinary register and gets its bit.
RegisterSet gpr(uint32_t n) { return (n & 31) == 0 ? RegisterSet{} : RegisterSet{uint64_t{1} << (n & 31), 0}; }
RegisterSet fpr(uint32_t n) { return {0, uint32_t{1} << (n & 31)}; }

RegisterSet operand(OperandKind kind, const InstructionFields& f) {
    switch (kind) {
    case OperandKind::Rd: return gpr(f.rd);
    case OperandKind::Rs: return gpr(f.rs);
    case OperandKind::Rt: return gpr(f.rt);
    case OperandKind::FdF32: case OperandKind::FdF64: case OperandKind::FdLowWord: case OperandKind::FdReserved:
    case OperandKind::FdDoubleword: return fpr(f.fd);
    case OperandKind::FsF32: case OperandKind::FsF64: case OperandKind::FsLowWord: case OperandKind::FsReserved:
    case OperandKind::FsDoubleword: return fpr(f.fs);
    case OperandKind::FtF32: case OperandKind::FtF64: case OperandKind::FtLowWord: case OperandKind::FtReserved:
    case OperandKind::FtDoubleword: return fpr(f.ft);
    case OperandKind::Hi: return {RegisterSet::hi, 0};
    case OperandKind::Lo: return {RegisterSet::lo, 0};
    // Immediates and the constant zero name no register and add nothing to uses or defs.
    default: return {};
    }
}

// Whether writing the operand replaces all of it: a single or a word keeps the rest of its slot.
bool written_whole(OperandKind kind) {
    switch (kind) {
    case OperandKind::Rd: case OperandKind::Rs: case OperandKind::Rt: case OperandKind::Hi: case OperandKind::Lo:
    case OperandKind::FdF64: case OperandKind::FsF64: case OperandKind::FtF64:
    case OperandKind::FdDoubleword: case OperandKind::FsDoubleword: case OperandKind::FtDoubleword: return true;
    default: return false;
    }
}

// A backward fixpoint over the control flow (first and successors as in transfers): before[i] is
// step(i, after[i]), after[i] the union of before at i's successors.
template <typename Set, typename Step>
void solve_backward(const std::vector<uint32_t>& first, const std::vector<uint32_t>& successors, std::vector<Set>& before,
                    std::vector<Set>& after, const Step& step) {
    // first holds one entry more than there are events: the successors of i are
    // successors[first[i]] up to, not including, successors[first[i + 1]]. An empty first would
    // wrap this subtraction.
    const size_t n = first.size() - 1;
    before.assign(n, Set{});
    after.assign(n, Set{});
    // The sets start empty and grow until a full pass changes nothing. That ends because each step
    // yields a larger or equal set for a larger input, and the sets are finite.
    for (bool changed = true; changed;) {
        changed = false;
        // Going from the last event to the first carries a fact through straight code in a single
        // pass; backward jumps are what need further passes.
        for (size_t i = n; i-- > 0;) {
            Set joined{};
            for (uint32_t s = first[i]; s < first[i + 1]; ++s) joined = joined | before[successors[s]];
            after[i] = joined;
            if (const Set b = step(i, joined); !(b == before[i])) {
                before[i] = b;
                changed = true;
            }
        }
    }
}

// A forward fixpoint over the control flow that holds on every way: before[i] is the
// intersection of step(k, before[k]) over the events k that lead to i, start at the first event.
// Events no way reaches are left out of reached.
template <typename Step>
std::vector<RegisterSet> solve_forward_on_every_way(const std::vector<uint32_t>& first, const std::vector<uint32_t>& successors,
                                                    const RegisterSet& start, std::vector<bool>& reached, const Step& step) {
    const size_t n = first.size() - 1;
    // The full set is the neutral start for an intersection. An event that nothing reaches keeps
    // it, so callers must look at reached before trusting before[i].
    std::vector<RegisterSet> before(n, RegisterSet::all());
    reached.assign(n, false);
    if (n == 0) return before;
    reached[0] = true, before[0] = start;
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < n; ++i) {
            if (!reached[i]) continue;
            const RegisterSet out = step(i, before[i]);
            for (uint32_t s = first[i]; s < first[i + 1]; ++s) {
                const uint32_t to = successors[s];
                // The first way in sets the value and later ones cut it down: {a0, a1} from one
                // way and {a1} from another leave {a1}. Ways from events not yet reached take no
                // part until they are.
                const RegisterSet joined = reached[to] ? before[to] & out : out;
                if (!reached[to] || !(joined == before[to])) {
                    reached[to] = true;
                    before[to] = joined;
                    changed = true;
                }
            }
        }
    }
    return before;
}

} // namespace

// The floating-point slots an operation reads all 8 bytes of.
uint32_t FunctionRecording::wide_reads(const Event& e) {
    auto wide = [&](OperandKind kind) {
        switch (kind) {
        case OperandKind::FdF64: case OperandKind::FsF64: case OperandKind::FtF64: case OperandKind::FdDoubleword:
        case OperandKind::FsDoubleword: case OperandKind::FtDoubleword: return operand(kind, e.fields).fprs;
        default: return uint32_t{0};
        }
    };
    // A double addition gives the slots of both inputs, a single one gives none, as its operands
    // leave the upper half of the slot unread.
    switch (e.kind) {
    case Kind::Binary: {
        const auto& op = *static_cast<const BinaryOpDesc*>(e.op);
        return wide(op.inputs[0]) | wide(op.inputs[1]);
    }
    case Kind::Unary: return wide(static_cast<const UnaryOpDesc*>(e.op)->input);
    case Kind::Store: return wide(static_cast<const StoreOpDesc*>(e.op)->value);
    default: return 0;
    }
}

// The general register an mfc1 writes, or an mtc1 reads; -1 for every other event.
int FunctionRecording::word_from_float(const Event& e) {
    if (e.kind != Kind::Unary) return -1;
    const auto& op = *static_cast<const UnaryOpDesc*>(e.op);
    // The register may be 0, so callers ask for more than 0 to skip a move into the constant
    // register.
    return op.kind == UnaryOpKind::SignExtendWord && live::is_low_word(op.input) ? live::gpr_field(op.output, e.fields) : -1;
}

// The part of e.uses whose upper 32 bits matter to the result. Whatever is left out here may sit
// in its host register without sign extension, so a missing register would let stale upper bits
// into a 64-bit result. narrow names registers that this event can compare or copy by their low
// word.
RegisterSet FunctionRecording::full_gpr_reads(const Event& e, const RegisterSet& narrow) {
    switch (e.kind) {
    case Kind::Binary: {
        const auto& op = *static_cast<const BinaryOpDesc*>(e.op);
        // addu v0, a0, a1 depends on the low words alone and so reads neither register whole,
        // while a 64-bit or of the same two reads both.
        if (live::is_word_operation(op.kind)) return e.uses & ~(operand(op.inputs[0], e.fields) | operand(op.inputs[1], e.fields));
        if (live::is_low_word_mask(op, e.fields)) return e.uses & ~operand(op.inputs[0], e.fields);
        if (live::is_load(op.kind)) {
            // Only the base's low word makes the place in guest memory; ldl and ldr merge into
            // all of their output, which may be the base.
            const RegisterSet merged = op.kind == BinaryOpKind::LoadDoublewordLeft || op.kind == BinaryOpKind::LoadDoublewordRight
                                           ? operand(op.output, e.fields)
                                           : RegisterSet{};
            // For lw t0, 4(a0) nothing remains. For ldl a0, 0(a0) the base is also what the load
            // merges into, so merged brings a0 back.
            return e.uses & (~gpr(e.fields.rs) | merged) & ~narrow;
        }
        return e.uses & ~narrow;
    }
    case Kind::Store: {
        // Only the base's low word makes the place in guest memory.
        const auto& op = *static_cast<const StoreOpDesc*>(e.op);
        const RegisterSet value = operand(op.value, e.fields);
        const RegisterSet whole = live::stores_low_bytes(op.kind) ? RegisterSet{} : value;
        // sd a0, 0(a0) reads a0 whole as the value although it is the base as well; sw a0, 0(a0)
        // reads only its low word.
        return e.uses & ((~gpr(e.fields.rs) & ~value) | whole) & ~narrow;
    }
    case Kind::Branch: return e.uses & ~narrow;
    case Kind::MulDiv: {
        // The 32-bit multiplies and divides take low words; the doubleword ones read their
        // operands whole.
        const bool word = e.id == InstrId::Mult || e.id == InstrId::Multu || e.id == InstrId::Div || e.id == InstrId::Divu;
        return word ? RegisterSet{} : e.uses;
    }
    default: return e.uses;
    }
}

namespace {

// li: a 16-bit constant, sign- or zero-extended as the operation extends it, into a register.
bool is_constant_load(const BinaryOpDesc& op, const InstructionFields& f) {
    const bool adds = op.kind == BinaryOpKind::AddWord || op.kind == BinaryOpKind::AddDoubleword;
    const bool ors = op.kind == BinaryOpKind::Or || op.kind == BinaryOpKind::Xor;
    // An immediate with a relocation is not yet the final number, so it is no constant here. The
    // last test also refuses register 0 as destination, where the constant would vanish.
    return f.reloc_type == 0 && live::gpr_field(op.inputs[0], f) == 0 &&
           ((adds && op.inputs[1] == OperandKind::ImmSignExtended) || (ors && op.inputs[1] == OperandKind::ImmZeroExtended)) &&
           live::gpr_field(op.output, f) > 0;
}

// A register that holds a sign-extended word, or a constant.
bool sign_extended_operand(OperandKind kind, const InstructionFields& f, const RegisterSet& sign_extended) {
    if (live::is_word_constant(kind)) return true;
    const int n = live::gpr_field(kind, f);
    // Register 0 holds zero, which is its own sign extension. A negative field, meaning no general
    // register, does not qualify.
    return n == 0 || (n > 0 && sign_extended.has_gpr(uint32_t(n)));
}

} // namespace

// Tells whether the register written by e ends up with bits 63 to 32 equal to bit 31.
// sign_extended is what is known before e, and moves and bitwise operations depend on it. A false
// answer only costs an optimization; a wrong true would let a comparison ignore real upper bits.
bool FunctionRecording::writes_sign_extended(const Event& e, const RegisterSet& sign_extended) {
    if (e.kind == Kind::Unary) {
        const auto& op = *static_cast<const UnaryOpDesc*>(e.op);
        if (live::gpr_field(op.output, e.fields) <= 0) return false;
        switch (op.kind) {
        case UnaryOpKind::Identity: return live::gpr_field(op.input, e.fields) >= 0 && sign_extended_operand(op.input, e.fields, sign_extended);
        case UnaryOpKind::LoadUpperImmediate: return e.fields.reloc_type == 0;
        case UnaryOpKind::SignExtendWord: case UnaryOpKind::ToSigned32: return true;
        default: return false;
        }
    }
    if (e.kind != Kind::Binary) return false;
    const auto& op = *static_cast<const BinaryOpDesc*>(e.op);
    if (live::gpr_field(op.output, e.fields) <= 0) return false;
    // Word results are sign-extended by definition, and byte or halfword loads fit in 32 bits
    // either way. The unsigned word load is not in the list: 0x80000000 loaded by it has a zero
    // upper half.
    switch (op.kind) {
    case BinaryOpKind::AddWord: case BinaryOpKind::SubWord: case BinaryOpKind::ShiftLeftWord:
    case BinaryOpKind::ShiftRightLogicalWord: case BinaryOpKind::ShiftRightArithmeticWord:
    case BinaryOpKind::LoadWord: case BinaryOpKind::LoadHalfword: case BinaryOpKind::LoadHalfwordUnsigned:
    case BinaryOpKind::LoadByte: case BinaryOpKind::LoadByteUnsigned: return true;
    case BinaryOpKind::And:
        // A zero-extended immediate leaves at most 0xFFFF, whatever the other operand's upper half
        // holds.
        if (op.inputs[1] == OperandKind::ImmZeroExtended) return true;
        [[fallthrough]];
    case BinaryOpKind::Or: case BinaryOpKind::Xor: case BinaryOpKind::Nor:
        // If in both inputs bits 63 to 31 are all alike, a bitwise operation gives a result whose
        // bits 63 to 31 are all alike as well.
        return sign_extended_operand(op.inputs[0], e.fields, sign_extended) &&
               sign_extended_operand(op.inputs[1], e.fields, sign_extended);
    // A comparison writes 0 or 1.
    default: return live::is_comparison(op.kind);
    }
}

// The registers e may read by their low word alone. Sign extension keeps both signed and unsigned
// order, so comparing -1 with 1 gives the same answer in 32 bits as in 64. This holds only when
// both operands are extended, hence the all-or-nothing helper.
RegisterSet FunctionRecording::narrow_reads(const Event& e, const RegisterSet& sign_extended) {
    if (e.flow != Flow::Plain || e.fields.reloc_type != 0) return {};
    auto both = [&](const std::array<OperandKind, 2>& inputs) {
        return sign_extended_operand(inputs[0], e.fields, sign_extended) && sign_extended_operand(inputs[1], e.fields, sign_extended)
                   ? operand(inputs[0], e.fields) | operand(inputs[1], e.fields)
                   : RegisterSet{};
    };
    switch (e.kind) {
    case Kind::Binary: {
        const auto& op = *static_cast<const BinaryOpDesc*>(e.op);
        if (live::is_comparison(op.kind)) return both(op.inputs);
        // An or with register 0 is a move, so copying the low word of an extended source loses
        // nothing.
        if (op.kind == BinaryOpKind::Or && (live::gpr_field(op.inputs[0], e.fields) == 0 || live::gpr_field(op.inputs[1], e.fields) == 0))
            return both(op.inputs);
        return {};
    }
    case Kind::Branch: {
        const auto& op = *static_cast<const BranchConditionDesc*>(e.op);
        // Other modifiers change an operand before the comparison, so such a branch keeps its
        // 64-bit reads.
        const bool plain = (op.modifiers[0] == UnaryOpKind::Identity || op.modifiers[0] == UnaryOpKind::ToSigned64) &&
                           op.modifiers[1] == UnaryOpKind::Identity;
        return plain ? both(op.inputs) : RegisterSet{};
    }
    default: return {};
    }
}

int FunctionRecording::word_to_float(const Event& e) {
    if (e.kind != Kind::Unary) return -1;
    const auto& op = *static_cast<const UnaryOpDesc*>(e.op);
    // The reverse of word_from_float: a general register copied into the low word of a float slot.
    return op.kind == UnaryOpKind::Identity && live::is_low_word(op.output) ? live::gpr_field(op.input, e.fields) : -1;
}

FunctionRecording::Event& FunctionRecording::add(Kind kind, Flow flow) {
    // The reference is good until the next event is appended, so each recording method fills it in
    // before it returns.
    Event& event = events.emplace_back();
    event.kind = kind;
    event.flow = flow;
    return event;
}

void FunctionRecording::binary_op(const BinaryOpDesc& op, const InstructionFields& fields) {
    Event& e = add(Kind::Binary);
    // The descriptor is kept by address, not copied.
    e.op = &op;
    e.fields = fields;
    e.uses = operand(op.inputs[0], fields) | operand(op.inputs[1], fields);
    e.defs = operand(op.output, fields);
    // A write that leaves part of the old value in place has to count as a read as well. A single
    // result keeps the other half of its slot, and ldl keeps the bytes it does not load; treated
    // as a kill, the old value would be dropped as dead just before it is needed.
    if (written_whole(op.output) && !live::merges(op.kind)) e.kills = e.defs;
    else e.uses = e.uses | e.defs;
}

void FunctionRecording::unary_op(const UnaryOpDesc& op, const InstructionFields& fields) {
    // These conversions go through a host function, which clobbers registers that must be stored
    // before it and reloaded after.
    Event& e = add(Kind::Unary, live::is_host_conversion(op.kind) ? Flow::Spill : Flow::Plain);
    e.op = &op;
    e.fields = fields;
    e.uses = operand(op.input, fields);
    e.defs = operand(op.output, fields);
    if (written_whole(op.output)) e.kills = e.defs;
    else e.uses = e.uses | e.defs;
}

void FunctionRecording::store_op(const StoreOpDesc& op, const InstructionFields& fields) {
    Event& e = add(Kind::Store);
    e.op = &op;
    e.fields = fields;
    // The base of a store is taken from rs whatever the value is. Nothing is defined, so a store
    // ends the life of no register.
    e.uses = operand(op.value, fields) | gpr(fields.rs);
}

void FunctionRecording::function_start(const std::string& function_name, size_t func_index) {
    Event& e = add(Kind::Start, Flow::Start);
    e.name = function_name;
    e.index = func_index;
}

void FunctionRecording::function_end() { add(Kind::End); }

void FunctionRecording::call_by_lookup(uint32_t target_vram) { add(Kind::CallLookup, Flow::Sync).a = target_vram; }

void FunctionRecording::call_by_register(uint32_t reg) {
    Event& e = add(Kind::CallRegister, Flow::Sync);
    e.a = reg;
    e.uses = gpr(reg);
}

void FunctionRecording::call_reference_symbol(const TranslationContext& context_, uint16_t section_index,
                                              size_t symbol_index, uint32_t target_section_offset) {
    // One pointer serves the whole recording; every method that receives a context overwrites it,
    // and replay passes the last one on for all events.
    context = &context_;
    Event& e = add(Kind::CallReference, Flow::Sync);
    e.section = section_index;
    e.index = symbol_index;
    e.a = target_section_offset;
}

void FunctionRecording::call_function(const TranslationContext& context_, size_t function_index) {
    context = &context_;
    add(Kind::CallFunction, Flow::Sync).index = function_index;
}

void FunctionRecording::call_by_name(const std::string& function_name) { add(Kind::CallName, Flow::Sync).name = function_name; }

void FunctionRecording::goto_label(const std::string& label_name) { add(Kind::Goto).name = label_name; }

void FunctionRecording::label(const std::string& label_name) { add(Kind::Label).name = label_name; }

void FunctionRecording::branch_condition(const BranchConditionDesc& op, const InstructionFields& fields) {
    Event& e = add(Kind::Branch);
    e.op = &op;
    e.fields = fields;
    e.uses = operand(op.inputs[0], fields) | operand(op.inputs[1], fields);
}

void FunctionRecording::branch_close() { add(Kind::BranchClose); }

void FunctionRecording::switch_start(const TranslationContext& context_, const JumpTableInfo& jtbl, uint32_t reg) {
    context = &context_;
    Event& e = add(Kind::Switch, Flow::Switch);
    // The table is copied into tables and the event keeps its index, so the caller's JumpTableInfo
    // need not survive.
    e.index = tables.size();
    tables.push_back(jtbl);
    e.a = reg;
    e.uses = gpr(reg);
    // The range is empty until switch_case extends it.
    e.cases_begin = e.cases_end = static_cast<uint32_t>(cases.size());
}

void FunctionRecording::switch_case(uint32_t, const std::string& target_label) {
    cases.push_back(target_label);
    // Searches from the end for the latest switch. Its labels form one range in cases, so the
    // cases of a switch must all be added before the next switch starts.
    for (auto e = events.rbegin(); e != events.rend(); ++e)
        if (e->kind == Kind::Switch) {
            e->cases_end = static_cast<uint32_t>(cases.size());
            return;
        }
}

void FunctionRecording::function_return(const TranslationContext& context_, size_t func_index) {
    context = &context_;
    add(Kind::Return, Flow::Return).index = func_index;
}

void FunctionRecording::add_status_read(Kind kind, uint32_t reg) {
    // Reading into register 0 emits nothing.
    Event& e = add(kind, reg == 0 ? Flow::Plain : Flow::Sync);
    e.a = reg;
    // A read into register 0 has an empty set here, matching its Plain flow.
    e.defs = e.kills = gpr(reg);
}

void FunctionRecording::add_status_write(Kind kind, uint32_t reg) {
    Event& e = add(kind, Flow::Sync);
    e.a = reg;
    e.uses = gpr(reg);
}

void FunctionRecording::cop0_status_read(uint32_t reg) { add_status_read(Kind::Cop0Read, reg); }

void FunctionRecording::cop0_status_write(uint32_t reg) { add_status_write(Kind::Cop0Write, reg); }

void FunctionRecording::cop1_cs_read(uint32_t reg) { add_status_read(Kind::Cop1Read, reg); }

void FunctionRecording::cop1_cs_write(uint32_t reg) { add_status_write(Kind::Cop1Write, reg); }

void FunctionRecording::muldiv(InstrId instr_id, uint32_t reg1, uint32_t reg2) {
    Event& e = add(Kind::MulDiv);
    e.id = instr_id;
    e.a = reg1;
    e.b = reg2;
    e.uses = gpr(reg1) | gpr(reg2);
    // Both HI and LO are replaced, so neither old value is needed past this event.
    e.defs = e.kills = hi_lo;
}

void FunctionRecording::syscall(uint32_t instr_vram) { add(Kind::Syscall, Flow::Sync).a = instr_vram; }

void FunctionRecording::do_break(uint32_t instr_vram) { add(Kind::Break, Flow::Sync).a = instr_vram; }

void FunctionRecording::pause_self() { add(Kind::Pause, Flow::Sync); }

void FunctionRecording::trigger_event(uint32_t event_index) { add(Kind::TriggerEvent, Flow::Sync).a = event_index; }

// The registers the function itself may touch, with or without those it just reads. Events whose
// effect on registers is unknown here end the walk with the full set. A call of a known function
// adds nothing; callees() lists those, so a caller can add their sets itself.
RegisterSet FunctionRecording::gathered(bool with_reads) const {
    RegisterSet touched;
    for (const Event& e : events) {
        switch (e.kind) {
        case Kind::CallLookup: case Kind::CallRegister: case Kind::CallReference: case Kind::CallName:
        case Kind::Syscall: case Kind::Break: case Kind::Pause: case Kind::TriggerEvent: case Kind::Cop0Read:
        case Kind::Cop0Write:
            return RegisterSet::all();
        default: touched = touched | (with_reads ? e.uses : RegisterSet{}) | e.defs;
        }
    }
    return touched;
}

std::vector<size_t> FunctionRecording::callees() const {
    std::vector<size_t> callees;
    for (const Event& e : events)
        if (e.kind == Kind::CallFunction) callees.push_back(e.index);
    // In order of the calls, so a function called twice appears twice.
    return callees;
}

bool FunctionRecording::calls_host() const {
    // A switch calls the runtime where its register is out of the table's range.
    return std::any_of(events.begin(), events.end(), [](const Event& e) {
        return e.kind == Kind::Switch ||
               (e.kind != Kind::CallFunction && (e.flow == Flow::Sync || e.flow == Flow::Spill));
    });
}

// Combines the analyses into one RegisterTransfer per event. The order matters: dirty and
// sign-extended registers come forward from the control flow, narrow and full reads need the
// latter, and liveness needs all of them. keeping is asked about each directly called function;
// own_handed are the registers this function receives in host registers, and given_as_they_are
// those it may give back without extending them.
std::vector<RegisterTransfer> FunctionRecording::transfers(const Keeping& keeping, const RegisterSet& own_handed,
                                                          const RegisterSet& given_as_they_are) const {
    const size_t n = events.size();
    // What each call leaves in its host registers untouched, and what it hands over and back.
    std::vector<RegisterSet> across(n), handed(n), as_they_are(n), written_first(n);
    for (size_t i = 0; i < n; ++i)
        if (events[i].kind == Kind::CallFunction) {
            const CallKeeping k = keeping(events[i].index);
            across[i] = k.across & ~hi_lo;
            // The sets are cut so that across and handed are disjoint and the other two lie within
            // handed. HI and LO are left out because they are function locals that a call does not
            // touch.
            handed[i] = k.handed & ~hi_lo & ~across[i];
            as_they_are[i] = k.as_they_are & handed[i];
            written_first[i] = k.written_first & handed[i];
        }
    const RegisterSet own = own_handed & ~hi_lo, given = given_as_they_are & own;
    const ControlFlow flow = control_flow();
    const RegisterSet float_copies = float_copy_registers();
    const std::vector<RegisterSet> dirty = dirty_before(flow, across, handed, own);
    const std::vector<RegisterSet> sign_extended = sign_extended_before(flow, across);
    std::vector<RegisterSet> narrow(n), full_reads(n);
    for (size_t i = 0; i < n; ++i) {
        narrow[i] = narrow_reads(events[i], sign_extended[i]);
        full_reads[i] = full_gpr_reads(events[i], narrow[i]);
    }
    const Liveness analysis = liveness(flow, dirty, across, handed, as_they_are, written_first, own, given, full_reads);
    const std::vector<RegisterSet>& live_after = analysis.live_after;
    const std::vector<RegisterSet>& wide_after = analysis.wide_after;
    const std::vector<uint32_t>& upper_live_after = analysis.upper_live_after;

    std::vector<RegisterTransfer> transfers(n);
    for (size_t i = 0; i < n; ++i) {
        const Event& e = events[i];
        RegisterTransfer& t = transfers[i];
        switch (e.flow) {
        case Flow::Start:
            // What the caller handed over is already in place; the rest of what is live comes from
            // the context.
            t.reload = live_after[i] & ~own, t.float_copies = float_copies, t.handed = own;
            t.locals = uses_locals();
            break;
        case Flow::Sync:
            // Say s0 and a0 are dirty and live after a call, and only s0 is in across: s0 is
            // neither stored nor reloaded, while a0 is stored before the call and reloaded after
            // it.
            t = {dirty[i] & ~across[i] & ~handed[i], live_after[i] & ~e.kills & ~across[i] & ~handed[i]};
            t.handed = handed[i];
            break;
        // A host function does not look at the guest context, so only what is needed afterwards is
        // saved, and the same set is brought back.
        case Flow::Spill: t.store = t.reload = live_after[i] & ~e.kills; break;
        case Flow::Return: t.store = dirty[i] & ~own, t.kept_unextended = given; break;
        // The way out for an index beyond the table returns, so the context has to be up to date
        // before the jump.
        case Flow::Switch: t.store = dirty[i]; break;
        case Flow::Plain:
            // A jump or label extends only the registers whose upper word is read after it; so does
            // the way on from a branch whose delay slot ran before it, as after the slot's last
            // operation. A mult or divide reloads what its host call clobbered.
            if (e.kind == Kind::MulDiv) {
                t.reload = live_after[i];
            } else {
                // The live registers are split by whether their upper word is read later: those
                // that need it are extended, the others are named as left unextended.
                t.reload = live_after[i] & wide_after[i];
                t.kept_unextended = live_after[i] & ~wide_after[i];
            }
            t.narrow_reads = narrow[i];
            break;
        }
        // mfc1 writes its copy itself; every other write, and every host call (which clobbers
        // all XMM registers), takes the copies from their registers afterwards.
        if (const int from = word_from_float(e); from > 0) {
            t.float_copies = float_copies & gpr(static_cast<uint32_t>(from));
        } else {
            const bool host_call = e.flow == Flow::Start || e.flow == Flow::Sync || e.flow == Flow::Spill;
            t.refreshed_copies = float_copies & (host_call ? e.defs | live_after[i] : e.defs);
        }
        // An mtc1 can take its source from the float copy instead of the general register.
        if (const int to = word_to_float(e); to > 0) t.float_copies = float_copies & gpr(static_cast<uint32_t>(to));
        if (e.flow == Flow::Plain) t.free_upper_halves.fprs = ~upper_live_after[i];
        // An edge to a label at or before i closes a loop. A label with several such edges counts
        // as a short loop if one of them is short.
        for (uint32_t s = flow.first[i]; s < flow.first[i + 1]; ++s)
            if (const uint32_t to = flow.successors[s]; to <= i && events[to].kind == Kind::Label) {
                transfers[to].loop_head = true;
                transfers[to].short_loop |= short_loop(to, i);
            }
    }
    fuse_products(live_after, transfers);
    // Reads the refreshed_copies and narrow_reads filled in above, so it has to follow the loop.
    fuse_compares(flow, analysis.live_before, transfers);
    copy_stack_doublewords(flow.first, flow.successors, transfers);
    return transfers;
}

// True at the first event that needs a function local. Multiplies, merging loads and partial
// stores count whatever their registers are; the others count when an operand lives in a local,
// and a unary operation also when it carries a relocation.
bool FunctionRecording::uses_locals() const {
    for (const Event& e : events) {
        const InstructionFields& f = e.fields;
        switch (e.kind) {
        case Kind::MulDiv: return true;
        case Kind::Binary: {
            const auto& op = *static_cast<const BinaryOpDesc*>(e.op);
            if (live::merges(op.kind) || live::in_locals(op.output, f) || live::in_locals(op.inputs[0], f) ||
                live::in_locals(op.inputs[1], f))
                return true;
            break;
        }
        case Kind::Unary: {
            const auto& op = *static_cast<const UnaryOpDesc*>(e.op);
            if (f.reloc_type != 0 || live::in_locals(op.output, f) || live::in_locals(op.input, f)) return true;
            break;
        }
        case Kind::Store: {
            const auto& op = *static_cast<const StoreOpDesc*>(e.op);
            if (live::is_partial_store(op.kind) || live::in_locals(op.value, f)) return true;
            break;
        }
        case Kind::Branch: {
            const auto& op = *static_cast<const BranchConditionDesc*>(e.op);
            if (live::in_locals(op.inputs[0], f) || live::in_locals(op.inputs[1], f)) return true;
            break;
        }
        default: break;
        }
    }
    return false;
}

FunctionRecording::ControlFlow FunctionRecording::control_flow() const {
    const size_t n = events.size();
    // Where control goes after each call's code: labels bind to their first definition, a
    // branch skips to its close.
    std::unordered_map<std::string_view, uint32_t> labels;
    // Successors are stored as one flat list. For branch, goto L, close, label L, the branch leads
    // to 1 and 2, the goto and the close to 3, and the label to nothing, so successors is {1, 2,
    // 3, 3} and first is {0, 2, 3, 4, 4}.
    ControlFlow flow;
    std::vector<uint32_t>& close_of = flow.close_of;
    close_of.assign(n, UINT32_MAX);
    size_t open = SIZE_MAX;
    for (size_t i = 0; i < n; ++i) {
        const Event& e = events[i];
        if (e.kind == Kind::Label) labels.emplace(e.name, static_cast<uint32_t>(i));
        // One open branch is remembered at a time, so a second branch before the close takes its
        // place. A branch without a close keeps UINT32_MAX.
        if (e.kind == Kind::Branch) open = i;
        if (e.kind == Kind::BranchClose && open != SIZE_MAX) {
            close_of[open] = static_cast<uint32_t>(i);
            open = SIZE_MAX;
        }
    }
    std::vector<uint32_t>& first = flow.first;
    std::vector<uint32_t>& successors = flow.successors;
    first.resize(n + 1);
    auto add_label = [&](std::string_view name) {
        // A jump to a label that was not recorded gets no edge.
        if (const auto found = labels.find(name); found != labels.end()) successors.push_back(found->second);
    };
    for (size_t i = 0; i < n; ++i) {
        const Event& e = events[i];
        first[i] = static_cast<uint32_t>(successors.size());
        const bool falls_through = e.kind != Kind::Goto && e.kind != Kind::Return && e.kind != Kind::Switch && e.kind != Kind::End;
        // The last event has nothing to fall into. Calls do fall through: control comes back after
        // them.
        if (falls_through && i + 1 < n) successors.push_back(static_cast<uint32_t>(i + 1));
        if (e.kind == Kind::Goto) add_label(e.name);
        if (e.kind == Kind::Branch && close_of[i] != UINT32_MAX) successors.push_back(close_of[i]);
        if (e.kind == Kind::Switch)
            for (uint32_t c = e.cases_begin; c < e.cases_end; ++c) add_label(cases[c]);
    }
    // The closing entry makes first[i + 1] valid for the last event too.
    first[n] = static_cast<uint32_t>(successors.size());
    return flow;
}

RegisterSet FunctionRecording::float_copy_registers() const {
    // General registers that an mfc1 writes and an mtc1 reads keep a float copy of their low
    // word, so that the value goes from float register to float register.
    RegisterSet from_float, to_float;
    for (const Event& e : events) {
        if (const int from = word_from_float(e); from > 0) from_float = from_float | gpr(static_cast<uint32_t>(from));
        if (const int to = word_to_float(e); to > 0) to_float = to_float | gpr(static_cast<uint32_t>(to));
    }
    // A register on one side only gains nothing from a copy, which would just have to be kept up
    // to date.
    return from_float & to_float;
}

std::vector<RegisterSet> FunctionRecording::dirty_before(const ControlFlow& flow, const std::vector<RegisterSet>& across,
                                                         const std::vector<RegisterSet>& handed, const RegisterSet& own) const {
    const size_t n = events.size();
    const std::vector<uint32_t>& first = flow.first;
    const std::vector<uint32_t>& successors = flow.successors;
    // Forward: the registers that may have been written since they were last in the context
    // (those handed over in host registers count as written).
    std::vector<RegisterSet> dirty(n);  // before each call
    // A register counts as dirty if it is so on some way in, hence the union. A store too many is
    // harmless, while a missed one would leave an old value in the context.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < n; ++i) {
            const Event& e = events[i];
            // A call cleans what it stored: a dirty register outside across and handed is in the
            // context by then. Registers in across keep their state, and those handed back count
            // as written because their newest value is in the host register. At the start, own is
            // dirty for that same reason.
            const RegisterSet after = e.flow == Flow::Start ? own
                                      : e.flow == Flow::Sync ? ((dirty[i] & across[i]) | e.defs | handed[i]) & ~hi_lo
                                                             : (dirty[i] | e.defs) & ~hi_lo;
            for (uint32_t s = first[i]; s < first[i + 1]; ++s) {
                RegisterSet& into = dirty[successors[s]];
                if (const RegisterSet merged = into | after; !(merged == into)) {
                    into = merged;
                    changed = true;
                }
            }
        }
    }
    return dirty;
}

// Sums up the function for its callers: which registers it may read before writing them, which of
// those it reads whole, which it has certainly written by each exit, and which hold sign-extended
// words there. Calls inside are treated as unknown, with the recursive call as the one exception.
FunctionRecording::EntryUse FunctionRecording::entry_use() const {
    const size_t n = events.size();
    EntryUse use;
    if (n == 0) return use;
    const ControlFlow flow = control_flow();
    // Empty across sets mean that a call leaves nothing known to be sign-extended.
    const std::vector<RegisterSet> sign_extended = sign_extended_before(flow, std::vector<RegisterSet>(n));
    std::vector<RegisterSet> full_reads(n);
    for (size_t i = 0; i < n; ++i) full_reads[i] = full_gpr_reads(events[i], narrow_reads(events[i], sign_extended[i]));
    // Backward: read (whole) before written whole. Anything but a plain operation may store or
    // hand on every register; a return gives them back as they are. A call of the function itself
    // stores none and hands its kept registers over in place; what it reads whole the function
    // reads whole from its start anyway, so it counts as reading nothing.
    const size_t self = events[0].kind == Kind::Start ? events[0].index : SIZE_MAX;
    std::vector<RegisterSet> before, after;
    // The first pass counts every read, the second only those of all 64 bits. The recursion
    // exception applies in the second pass alone.
    for (const bool whole : {false, true}) {
        solve_backward(flow.first, flow.successors, before, after, [&](size_t i, const RegisterSet& out) {
            const Event& e = events[i];
            switch (e.flow) {
            case Flow::Plain: return (whole ? full_reads[i] : e.uses) | (out & ~e.kills);
            case Flow::Start: return out;
            case Flow::Return: return RegisterSet{};
            // Calls and switches may need any register, so before them everything counts as read.
            default: return whole && e.kind == Kind::CallFunction && e.index == self ? out : RegisterSet::all();
            }
        });
        (whole ? use.read_whole : use.read) = before[0];
    }
    // Forward, on every way: written whole since the start (a call counts as writing nothing). A
    // switch counts as a return: its error returns.
    std::vector<bool> reached;
    const std::vector<RegisterSet> written =
        solve_forward_on_every_way(flow.first, flow.successors, RegisterSet{}, reached, [&](size_t i, const RegisterSet& in) {
            const Event& e = events[i];
            const bool plain = e.flow == Flow::Plain || e.flow == Flow::Spill;
            // Only kills count, not partial writes, and only general registers. A conversion that
            // spills still writes its own result, so it is treated like a plain event.
            return plain ? in | RegisterSet{e.kills.gprs & ~hi_lo.gprs, 0} : in;
        });
    // Each exit reached cuts these down by intersection. Where no exit is reached, as in an
    // endless loop, the general registers stay full, since no return contradicts them.
    use.written = use.words_out = RegisterSet::all();
    for (size_t i = 0; i < n; ++i)
        if (reached[i] && (events[i].flow == Flow::Return || events[i].flow == Flow::Switch || events[i].kind == Kind::End)) {
            use.written = use.written & written[i];
            use.words_out = use.words_out & sign_extended[i];
        }
    // The float slots are left out because the forward steps above follow general registers only.
    use.written.fprs = use.words_out.fprs = 0;
    return use;
}

bool FunctionRecording::short_loop(size_t head, size_t back) const {
    // About what fits a 64-byte block of host code.
    constexpr size_t most_events = 12;
    // The distance may be 12, which makes 13 events counting both ends. The head must not lie
    // after the back edge, or the subtraction wraps.
    if (back - head > most_events) return false;
    for (size_t i = head; i <= back; ++i) {
        const Event& e = events[i];
        const bool plain = e.kind == Kind::Binary || e.kind == Kind::Unary || e.kind == Kind::Store ||
                           e.kind == Kind::MulDiv || e.kind == Kind::Label || e.kind == Kind::Goto ||
                           e.kind == Kind::Branch || e.kind == Kind::BranchClose;
        // A call, switch or conversion through a host function rules the loop out, since each
        // brings far more host code than one event suggests.
        if (!plain || e.flow != Flow::Plain) return false;
    }
    return true;
}

std::vector<RegisterSet> FunctionRecording::sign_extended_before(const ControlFlow& flow,
                                                                 const std::vector<RegisterSet>& across) const {
    // Nothing is known at the start, a call keeps only what it leaves alone, and every other write
    // tells by its operation.
    std::vector<bool> reached;
    return solve_forward_on_every_way(flow.first, flow.successors, RegisterSet{}, reached, [&](size_t i, const RegisterSet& in) {
        const Event& e = events[i];
        RegisterSet out;
        switch (e.flow) {
        case Flow::Start: break;
        // A register in across comes back untouched, so what was known of it still holds.
        case Flow::Sync: out = in & across[i]; break;
        default: {
            // The old fact about the destination is dropped first. addu v0, v0, a0 makes v0
            // extended whatever it was, while a doubleword addition into v0 makes it unknown.
            const RegisterSet written{e.defs.gprs & ~hi_lo.gprs, 0};
            out = (in & ~written) | (writes_sign_extended(e, in) ? written : RegisterSet{});
        }
        }
        return RegisterSet{out.gprs & ~hi_lo.gprs, 0};
    });
}

FunctionRecording::Liveness FunctionRecording::liveness(const ControlFlow& flow, const std::vector<RegisterSet>& dirty,
                                                        const std::vector<RegisterSet>& across,
                                                        const std::vector<RegisterSet>& handed,
                                                        const std::vector<RegisterSet>& as_they_are,
                                                        const std::vector<RegisterSet>& written_first, const RegisterSet& own,
                                                        const RegisterSet& given_as_they_are,
                                                        const std::vector<RegisterSet>& full_reads) const {
    const std::vector<uint32_t>& first = flow.first;
    const std::vector<uint32_t>& successors = flow.successors;
    Liveness result;
    std::vector<RegisterSet>& live_after = result.live_after;
    std::vector<RegisterSet>& wide_after = result.wide_after;
    std::vector<uint32_t>& upper_live_after = result.upper_live_after;
    // Backward: the registers whose host register must hold their value, because the code
    // reads them, a write-back stores them before they are written again, or a call or a return
    // hands them over. HI and LO are function locals: a call keeps them, a return ends them.
    std::vector<RegisterSet>& live = result.live_before;
    // The registers that must be in their host register, solved first because the wide solve below
    // falls back on this result.
    solve_backward(first, successors, live, live_after, [&](size_t i, const RegisterSet& after) {
        const Event& e = events[i];
        switch (e.flow) {
        case Flow::Sync:
            // Before a call four groups are needed: what it uses itself, what it stores, what it
            // hands over unless the callee writes it before reading it, and what stays in place
            // and is needed afterwards. A register that is merely reloaded after the call is not
            // live before it.
            return e.uses | (dirty[i] & ~across[i] & ~handed[i]) | (handed[i] & ~written_first[i]) |
                   (after & (hi_lo | across[i]));
        // What is written back and what the caller expects in host registers.
        case Flow::Return: return dirty[i] | own;
        // The switch error returns as well.
        case Flow::Switch: return e.uses | dirty[i] | own | after;
        case Flow::Start: return after;
        case Flow::Plain: case Flow::Spill: break;
        }
        return e.uses | (after & ~e.kills);
    });

    // Backward: the general registers whose upper word may be read before they are written
    // whole: all 64 bits are read by everything but the 32-bit operations on them (and every
    // write-back stores all of them), so only these need the sign extension of a 32-bit result
    // at a jump or label.
    std::vector<RegisterSet> wide;
    // wide_after[i] tells whether the extension at i can be left out. In daddu v0, a0, a1 the
    // upper words of both inputs count; in addu they do not, so an unextended a0 may pass through
    // it.
    solve_backward(first, successors, wide, wide_after, [&](size_t i, const RegisterSet& after) {
        const Event& e = events[i];
        switch (e.flow) {
        case Flow::Plain: return full_reads[i] | (after & ~e.kills);
        // What a call stores to the context or hands over extended, and what stays for after it.
        case Flow::Sync:
            return e.uses | (dirty[i] & ~across[i] & ~handed[i]) | (handed[i] & ~as_they_are[i]) | (after & across[i]);
        // A return extends what it writes back or gives back extended.
        case Flow::Return: return live[i] & ~given_as_they_are;
        // Conversions, switches and the start store, load or jump with whole registers, so
        // everything live counts as wide.
        default: return live[i];
        }
    });

    // Backward, per floating-point slot: whether its upper half is read before the slot is
    // written whole. Everything but plain operations may store whole slots, which reads them.
    std::vector<uint32_t> upper_live;
    // Here the set is a bare mask of the 32 slots. A slot whose bit is clear after an event has an
    // upper half that nothing will read, which transfers() reports as free.
    solve_backward(first, successors, upper_live, upper_live_after, [&](size_t i, uint32_t after) {
        const Event& e = events[i];
        return e.flow == Flow::Plain ? wide_reads(e) | (after & ~e.kills.fprs) : ~uint32_t{0};
    });
    return result;
}

void FunctionRecording::fuse_products(const std::vector<RegisterSet>& live_after, std::vector<RegisterTransfer>& transfers) const {
    const size_t n = events.size();
    // A mult's LO that only a later mflo reads goes to the mflo's register at once, when nothing
    // between (plain data only) touches HI, LO or that register; so does its HI that only a later
    // mfhi reads, when LO is not read.
    constexpr size_t max_distance = 8;
    for (size_t i = 0; i < n; ++i) {
        // Only the 32-bit multiplies qualify.
        if (events[i].kind != Kind::MulDiv || (events[i].id != InstrId::Mult && events[i].id != InstrId::Multu)) continue;
        for (size_t j = i + 1; j < n && j - i <= max_distance; ++j) {
            const Event& e = events[j];
            const int rd = e.kind == Kind::Unary ? live::gpr_field(static_cast<const UnaryOpDesc*>(e.op)->output, e.fields) : -1;
            // Zero stands in when j is no unary operation with a general destination, so the test
            // below fails.
            const OperandKind input = rd >= 0 ? static_cast<const UnaryOpDesc*>(e.op)->input : OperandKind::Zero;
            if (rd >= 0 && static_cast<const UnaryOpDesc*>(e.op)->kind == UnaryOpKind::Identity &&
                (input == OperandKind::Lo || input == OperandKind::Hi)) {
                const bool high = input == OperandKind::Hi;
                // Taking the high half needs HI dead after the mfhi and LO dead from the multiply
                // on; taking the low half needs LO dead after the mflo.
                bool untouched = high ? (live_after[j].gprs & RegisterSet::hi) == 0 && (live_after[i].gprs & RegisterSet::lo) == 0
                                      : (live_after[j].gprs & RegisterSet::lo) == 0;
                // The destination is now written at the multiply, so an event in between that read
                // it would see the product too early, and one that wrote it would destroy the
                // product.
                for (size_t k = i + 1; k < j && untouched; ++k)
                    untouched = ((events[k].uses | events[k].defs) & (hi_lo | gpr(uint32_t(rd)))) == RegisterSet{};
                // The distance is stored, not the index: a mult at 10 and its mflo at 12 give 2.
                // Zero means not fused.
                if (untouched) transfers[i].product_to_mflo = static_cast<uint8_t>(j - i), transfers[i].product_high = high;
                // The first read of HI or LO decides; a later one is not tried.
                break;
            }
            const bool plain_data = (e.kind == Kind::Binary || e.kind == Kind::Unary || e.kind == Kind::Store) && e.flow == Flow::Plain;
            if (!plain_data) break;
        }
    }
}

void FunctionRecording::fuse_compares(const ControlFlow& flow, const std::vector<RegisterSet>& live_before,
                                      std::vector<RegisterTransfer>& transfers) const {
    const size_t n = events.size();
    // slt and friends followed by beq/bne of their result against zero, with only plain data
    // between that leaves the result and the inputs alone; a delay slot that runs before the
    // branch (delay_slot_before_branch) counts as between. So is a constant (li) that beq/bne
    // compares with another register and nothing reads on either way after it.
    constexpr size_t max_distance = 8;
    auto plain_data = [](const Event& e) {
        return (e.kind == Kind::Binary || e.kind == Kind::Unary || e.kind == Kind::Store || e.kind == Kind::MulDiv) &&
               e.flow == Flow::Plain;
    };
    // A delay slot that runs before its branch runs for the way to the target as well: a
    // comparison there stays.
    std::vector<bool> slot_before_branch(n);
    // For a slot of length s, moved is s + 1, the goto sits at b + moved and the close right after
    // it, so the fall-through's copy of the slot starts at b + moved + 2. Those are the events
    // that replay emits ahead of the branch.
    for (size_t b = 0; b < n; ++b)
        if (const size_t moved = delay_slot_before_branch(b); moved != 0)
            for (size_t k = 0; k + 1 < moved; ++k) slot_before_branch[b + moved + 2 + k] = true;
    for (size_t i = 0; i < n; ++i) {
        const Event& compare = events[i];
        if (compare.kind != Kind::Binary || compare.fields.reloc_type != 0 || slot_before_branch[i]) continue;
        const auto& op = *static_cast<const BinaryOpDesc*>(compare.op);
        const bool constant = is_constant_load(op, compare.fields);
        if (!live::is_comparison(op.kind) && !constant) continue;
        const int rd = live::gpr_field(op.output, compare.fields);
        // slt a0, a0, a1 is refused below: its result overwrites an input, which the fused branch
        // would still have to read.
        const RegisterSet inputs = operand(op.inputs[0], compare.fields) | operand(op.inputs[1], compare.fields);
        // A result with a float copy keeps its comparison: the branch writes only the register.
        if (rd <= 0 || !((inputs & compare.defs) == RegisterSet{}) || transfers[i].refreshed_copies.has_gpr(uint32_t(rd)))
            continue;
        const RegisterSet result = gpr(uint32_t(rd));
        for (size_t j = i + 1; j < n && j - i <= max_distance; ++j) {
            const Event& e = events[j];
            if (e.kind == Kind::Branch) {
                const auto& branch = *static_cast<const BranchConditionDesc*>(e.op);
                auto zero = [&](OperandKind kind) { return kind == OperandKind::Zero || live::gpr_field(kind, e.fields) == 0; };
                const int a = live::gpr_field(branch.inputs[0], e.fields), b = live::gpr_field(branch.inputs[1], e.fields);
                // Only a plain 64-bit equality test qualifies. For a comparison the other side
                // must be zero; for a constant exactly one side may be its register, since the
                // other has to remain a register to compare with.
                bool fused = (branch.comparison == BinaryOpKind::Equal || branch.comparison == BinaryOpKind::NotEqual) &&
                             !branch.link && branch.modifiers[0] == UnaryOpKind::Identity &&
                             branch.modifiers[1] == UnaryOpKind::Identity && e.fields.reloc_type == 0 &&
                             (constant ? (a == rd) != (b == rd)
                                       : (a == rd && zero(branch.inputs[1])) || (b == rd && zero(branch.inputs[0])));
                // Where each way starts once the branch has decided: a delay slot that runs
                // before it runs before the result is written, so it must not read it either.
                const size_t moved = delay_slot_before_branch(j);
                // The slot runs between comparison and branch once it is moved, so it must leave
                // the inputs as they are.
                for (size_t k = 1; fused && k < moved; ++k)
                    fused = ((events[j + k].defs & inputs) | (events[j + k].uses & result)) == RegisterSet{};
                const size_t close = flow.close_of[j];
                if (!fused || close == UINT32_MAX) break;
                // With a moved slot, the way to the target starts at the goto and the other way
                // after the second copy of the slot. Otherwise they start right after the branch
                // and at its close.
                const size_t taken = moved != 0 ? j + moved : j + 1, not_taken = moved != 0 ? close + moved : close;
                // Past the last event nothing is known, so the result counts as read there.
                const bool read_taken = taken >= n || live_before[taken].has_gpr(uint32_t(rd));
                const bool read_not_taken = not_taken >= n || live_before[not_taken].has_gpr(uint32_t(rd));
                if (constant) {
                    // The constant's register is never written once fused, so neither way may read
                    // it. A comparison's result can still be written on the ways that do.
                    if (!read_taken && !read_not_taken) transfers[i].compare_to_branch = static_cast<uint8_t>(j - i);
                    break;
                }
                transfers[i].compare_to_branch = static_cast<uint8_t>(j - i);
                // The branch now compares the inputs of the slt, so it takes over that event's
                // narrow reads in place of its own.
                transfers[j].narrow_reads = transfers[i].narrow_reads;
                // Says which register gets the result, which value goes with the taken way (bne is
                // taken on 1, beq on 0), and on which ways it has to be written at all.
                transfers[j].fused_result = {static_cast<uint8_t>(rd), branch.comparison == BinaryOpKind::NotEqual,
                                             read_taken, read_not_taken};
                break;
            }
            // Stops at the first event that reads or writes the result, changes an input or is no
            // plain data operation, since the comparison cannot move past it.
            if (!plain_data(e) || !(((e.uses | e.defs) & result) == RegisterSet{}) || !((e.defs & inputs) == RegisterSet{}))
                break;
        }
    }
}

std::pair<BranchConditionDesc, InstructionFields> FunctionRecording::emitted_branch(size_t branch, size_t compare) const {
    const auto& recorded = *static_cast<const BranchConditionDesc*>(events[branch].op);
    // compare is an index plus one, so that 0 can mean no fused comparison.
    if (compare == 0) return {recorded, events[branch].fields};
    const Event& c = events[compare - 1];
    const auto& op = *static_cast<const BinaryOpDesc*>(c.op);
    if (is_constant_load(op, c.fields)) {
        // The constant's register gives way to the constant itself.
        BranchConditionDesc with_constant = recorded;
        InstructionFields fields = events[branch].fields;
        const int rd = live::gpr_field(op.output, c.fields);
        for (OperandKind& input : with_constant.inputs)
            if (live::gpr_field(input, fields) == rd) input = op.inputs[1];
        // The registers still come from the branch; only its immediate, which would be the branch
        // offset, gives way to the constant.
        fields.imm16 = c.fields.imm16;
        return {with_constant, fields};
    }
    // bne on the result is taken where the relation holds, beq where it fails.
    static constexpr BinaryOpKind failed[] = {BinaryOpKind::NotEqual, BinaryOpKind::Equal, BinaryOpKind::GreaterEqual,
                                              BinaryOpKind::Greater, BinaryOpKind::LessEqual, BinaryOpKind::Less};
    // slt v0, a0, a1 with beq v0, zero is taken where a0 < a1 fails, so the relation becomes
    // GreaterEqual. The lookup depends on the enum order Equal, NotEqual, Less, LessEqual,
    // Greater, GreaterEqual.
    const BinaryOpKind relation = recorded.comparison == BinaryOpKind::NotEqual
                                      ? op.kind
                                      : failed[static_cast<size_t>(op.kind) - static_cast<size_t>(BinaryOpKind::Equal)];
    const UnaryOpKind sign = op.modifiers[0] == UnaryOpKind::ToSigned64 ? UnaryOpKind::ToSigned64 : UnaryOpKind::Identity;
    // The operands are now those of the comparison, so its fields replace the branch's; likely
    // still comes from the branch.
    return {BranchConditionDesc{relation, {sign, UnaryOpKind::Identity}, op.inputs, false, recorded.likely}, c.fields};
}

// The bytes [lo, hi) relative to its base register that a load or store reaches: exact for whole
// accesses, a bound for the partial ones. Base 32 stands for an address not from a register.
FunctionRecording::Reach FunctionRecording::reach(const Event& e) {
    Reach r;
    int32_t width = 0;
    bool exact = true;
    if (e.kind == Kind::Binary) {
        const auto& op = *static_cast<const BinaryOpDesc*>(e.op);
        switch (op.kind) {
        case BinaryOpKind::LoadDoubleword: width = 8; break;
        case BinaryOpKind::LoadWord: case BinaryOpKind::LoadWordUnsigned: width = 4; break;
        case BinaryOpKind::LoadHalfword: case BinaryOpKind::LoadHalfwordUnsigned: width = 2; break;
        case BinaryOpKind::LoadByte: case BinaryOpKind::LoadByteUnsigned: width = 1; break;
        case BinaryOpKind::LoadWordLeft: case BinaryOpKind::LoadWordRight: width = 4, exact = false; break;
        case BinaryOpKind::LoadDoublewordLeft: case BinaryOpKind::LoadDoublewordRight: width = 8, exact = false; break;
        // Not a load, so the reach comes back without its memory mark and callers skip it.
        default: return r;
        }
        r.base = op.inputs[0] == OperandKind::Rs && op.inputs[1] == OperandKind::ImmSignExtended ? e.fields.rs : 32;
    } else if (e.kind == Kind::Store) {
        switch (static_cast<const StoreOpDesc*>(e.op)->kind) {
        case StoreOpKind::StoreDoubleword: case StoreOpKind::StoreDoublewordFromFpr: width = 8; break;
        case StoreOpKind::StoreWord: case StoreOpKind::StoreWordFromFpr: width = 4; break;
        case StoreOpKind::StoreHalfword: width = 2; break;
        case StoreOpKind::StoreByte: width = 1; break;
        case StoreOpKind::StoreWordLeft: case StoreOpKind::StoreWordRight: width = 4, exact = false; break;
        case StoreOpKind::StoreDoublewordLeft: case StoreOpKind::StoreDoublewordRight: width = 8, exact = false; break;
        }
        r.store = true;
        r.base = e.fields.rs;
    } else {
        return r;
    }
    r.memory = true;
    r.exact = exact;
    // The displacement is not final with a relocation, so the access may be anywhere.
    if (e.fields.reloc_type != 0) r.base = 32;
    const int32_t offset = static_cast<int16_t>(e.fields.imm16);
    // A partial access reaches the aligned word or doubleword around its address.
    r.lo = exact ? offset : offset - (width - 1);
    // An sw at offset 4 covers [4, 8). An lwl there gets [1, 8), since the aligned word around its
    // address may begin up to three bytes earlier.
    r.hi = offset + width;
    return r;
}

// Picks stack doublewords that are loaded repeatedly and could be kept in host registers, then
// marks the loads that find a valid copy. Each candidate offset gets its own forward solve. The
// result lands in the transfers: the Start event carries the chosen offsets, and every other event
// carries one bit per copy.
void FunctionRecording::copy_stack_doublewords(const std::vector<uint32_t>& first, const std::vector<uint32_t>& successors,
                                               std::vector<RegisterTransfer>& transfers) const {
    using live::not_on_stack;
    using live::stack_pointer;
    const size_t n = events.size();
    auto load_offset = [&](const Event& e) {
        return e.kind == Kind::Binary ? live::stack_doubleword_load(*static_cast<const BinaryOpDesc*>(e.op), e.fields)
                                      : not_on_stack;
    };
    auto store_offset = [&](const Event& e) {
        return e.kind == Kind::Store ? live::stack_doubleword_store(*static_cast<const StoreOpDesc*>(e.op), e.fields)
                                     : not_on_stack;
    };
    // Each candidate costs a full solve over all events, so only the first 16 distinct offsets are
    // tried.
    constexpr size_t max_candidates = 16;
    std::vector<int32_t> candidates;
    for (const Event& e : events)
        if (const int32_t offset = load_offset(e); offset != not_on_stack && candidates.size() < max_candidates &&
                                                   std::find(candidates.begin(), candidates.end(), offset) == candidates.end())
            candidates.push_back(offset);
    if (candidates.empty()) return;

    // Turns the successor lists around by counting: each target's count goes one place up, and the
    // running sum makes pred_first[i] the start of i's predecessors in preds. The copy in at moves
    // on as the slots fill.
    std::vector<uint32_t> pred_first(n + 1, 0), preds(successors.size());
    for (uint32_t s : successors) ++pred_first[s + 1];
    for (size_t i = 0; i < n; ++i) pred_first[i + 1] += pred_first[i];
    {
        std::vector<uint32_t> at(pred_first.begin(), pred_first.end() - 1);
        for (size_t i = 0; i < n; ++i)
            for (uint32_t s = first[i]; s < first[i + 1]; ++s) preds[at[successors[s]]++] = static_cast<uint32_t>(i);
    }
    std::vector<Reach> reaches(n);
    for (size_t i = 0; i < n; ++i) reaches[i] = reach(events[i]);

    // Forward, per doubleword: whether the copy holds what memory holds (valid), and whether its
    // first and its last byte have been accessed since sp last changed (touched), so that filling
    // the copy reads nothing the code itself would not. Every jump to a label must bring a valid
    // copy; the way in that falls through may bring a touched one and fill it.
    constexpr uint8_t valid = 1, first_touched = 2, last_touched = 4, touched = 6, everything = 7;
    struct Chosen {
        int32_t offset;
        size_t reads;
        std::vector<uint8_t> in;
        std::vector<bool> filled;
    };
    std::vector<Chosen> chosen;
    for (const int32_t offset : candidates) {
        auto step = [&](size_t i, uint8_t s) -> uint8_t {
            const Event& e = events[i];
            // The copies are dropped at the start and at a call, which may write the stack or
            // clobber the host register.
            if (e.flow == Flow::Start || e.flow == Flow::Sync) return 0;
            if (e.flow == Flow::Spill) s &= ~valid;  // host calls clobber every XMM register
            if (const Reach& r = reaches[i]; r.memory) {
                const bool on_stack = r.base == stack_pointer;
                // A store through another register may point anywhere, including into this
                // doubleword. One through sp does harm only if its bytes overlap: for offset 16,
                // an sw at 20 does and one at 24 does not.
                if (r.store && (!on_stack || (r.lo < offset + 8 && offset < r.hi))) s &= ~valid;
                if (on_stack && r.exact) {
                    // Two word accesses at 16 and 20 touch the first and last byte of the
                    // doubleword at 16. Partial accesses are skipped, as their reach is only a
                    // bound.
                    if (r.lo <= offset && offset < r.hi) s |= first_touched;
                    if (r.lo <= offset + 7 && offset + 7 < r.hi) s |= last_touched;
                }
                // A doubleword load or store at this very offset leaves the copy equal to memory,
                // overriding the invalidation above.
                if (store_offset(e) == offset || load_offset(e) == offset) s = everything;
            }
            // Once sp moves, the same offset names different memory.
            if (e.defs.has_gpr(stack_pointer)) return 0;
            return s;
        };
        // Starts from the best state and takes bits away, so that a copy can stay valid around a
        // loop; starting from nothing, the back edge would keep it invalid for good.
        std::vector<uint8_t> in(n, everything), out(n, everything);
        std::vector<bool> filled(n, false);
        for (bool changed = true; changed;) {
            changed = false;
            for (size_t i = 0; i < n; ++i) {
                uint8_t before = everything;  // code no jump reaches (after a goto) runs never
                bool fill = false;
                const uint32_t p0 = pred_first[i], p1 = pred_first[i + 1];
                if (p0 != p1) {
                    uint8_t others = everything, fallen = everything;
                    bool falls = false, jumped = false;
                    for (uint32_t p = p0; p < p1; ++p) {
                        // Only the event directly before i falls into it; other predecessors jump
                        // there. A goto to the label right behind it counts as falling.
                        if (preds[p] + 1 == i) falls = true, fallen &= out[preds[p]];
                        else jumped = true, others &= out[preds[p]];
                    }
                    // Filling at a loop head lets the loop run on the copy although the code
                    // before it had none. Both end bytes must have been touched on the way in, so
                    // the additional 8-byte read reaches no new memory.
                    fill = events[i].kind == Kind::Label && falls && jumped && (others & valid) != 0 &&
                           (fallen & valid) == 0 && (fallen & touched) == touched;
                    before = others & (fill ? fallen | valid : fallen);
                }
                const uint8_t after = step(i, before);
                if (before != in[i] || after != out[i] || fill != filled[i]) {
                    in[i] = before, out[i] = after, filled[i] = fill;
                    changed = true;
                }
            }
        }
        size_t reads = 0;
        // Counts loads in the code, not how often they run. A candidate without a valid load
        // brings nothing and is dropped.
        for (size_t i = 0; i < n; ++i) reads += load_offset(events[i]) == offset && (in[i] & valid) != 0;
        if (reads != 0) chosen.push_back({offset, reads, std::move(in), std::move(filled)});
    }
    // Most loads first; equal counts keep the order in which the offsets first appear.
    std::stable_sort(chosen.begin(), chosen.end(), [](const Chosen& a, const Chosen& b) { return a.reads > b.reads; });
    if (chosen.size() > RegisterTransfer::max_stack_copies) chosen.resize(RegisterTransfer::max_stack_copies);
    if (chosen.empty()) return;

    const auto start_event = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.flow == Flow::Start; });
    if (start_event == events.end()) return;
    RegisterTransfer& start = transfers[size_t(start_event - events.begin())];
    start.stack_copy_count = static_cast<uint8_t>(chosen.size());
    for (size_t k = 0; k < chosen.size(); ++k) {
        start.stack_copy_offsets[k] = static_cast<int16_t>(chosen[k].offset);
        for (size_t i = 0; i < n; ++i) {
            // Bit k stands for the k-th chosen offset, the same position as in the Start event's
            // list.
            if (load_offset(events[i]) == chosen[k].offset && (chosen[k].in[i] & valid) != 0)
                transfers[i].stack_copies_valid |= static_cast<uint8_t>(1u << k);
            if (chosen[k].filled[i]) transfers[i].stack_copies_filled |= static_cast<uint8_t>(1u << k);
        }
    }
}

size_t FunctionRecording::label_past_dead_code(size_t go) const {
    for (size_t i = go + 1; i < events.size(); ++i) {
        const Event& e = events[i];
        // The first label met decides. If it has another name, some jump may reach the code after
        // it, so that code has to stay. Zero can mean no match because a label behind the goto has
        // an index of at least 1.
        if (e.kind == Kind::Label) return e.name == events[go].name ? i : 0;
        // The close is where the branch lands when it is not taken, so what follows it is live.
        if (e.kind == Kind::BranchClose || e.kind == Kind::Start || e.kind == Kind::End) return 0;
    }
    return 0;
}

size_t FunctionRecording::delay_slot_before_branch(size_t branch) const {
    // Branch, delay slot, goto, close, the same delay slot again: the fall-through's copy
    // follows at once, so no label reaches it.
    const Event& b = events[branch];
    if (b.kind != Kind::Branch) return 0;
    size_t go = branch + 1;
    while (go < events.size() && events[go].kind != Kind::Goto) ++go;
    const size_t slot = go - branch - 1;
    // Needs room for the close and a second copy of the slot. If no goto was found, go is the
    // event count and this test fails before events[go + 1] is read.
    if (go + 2 + slot > events.size() || events[go + 1].kind != Kind::BranchClose) return 0;
    for (size_t k = 0; k < slot; ++k) {
        const Event& d = events[branch + 1 + k];
        const Event& again = events[go + 2 + k];
        const bool plain_data = (d.kind == Kind::Binary || d.kind == Kind::Unary || d.kind == Kind::Store ||
                                 d.kind == Kind::MulDiv) && d.flow == Flow::Plain;
        // The slot must not write what the branch reads, as it would then change the decision. The
        // two copies have to match in every recorded detail, because just one of them will be
        // emitted.
        if (!plain_data || !((d.defs & b.uses) == RegisterSet{}) || again.kind != d.kind || again.op != d.op ||
            again.id != d.id || again.a != d.a || again.b != d.b ||
            std::memcmp(&again.fields, &d.fields, sizeof(InstructionFields)) != 0)
            return 0;
    }
    // One more than the slot's length, so an empty slot gives 1 and stays distinct from 0 for no
    // match. The goto is at branch plus this value.
    return slot + 1;
}

// Emits the recording into g. Without transfers the events go out one by one with empty advice,
// except that dead code after a goto is still dropped. With them, fused and moved events are
// skipped in their old place and emitted as part of another. g keeps advice for its next
// operation, so transfer_next must come right before the call it belongs to.
void FunctionRecording::replay(LiveGenerator& g, bool with_transfers, const Keeping& keeping,
                               const RegisterSet& handed, const RegisterSet& given_as_they_are) const {
    std::vector<RegisterTransfer> transfer;
    if (with_transfers) transfer = transfers(keeping, handed, given_as_they_are);
    std::vector<bool> taken_by_mult(events.size());
    std::vector<size_t> fused_compare(events.size());  // at a branch: its comparison's index + 1
    for (size_t i = 0; i < events.size(); ++i) {
        if (taken_by_mult[i]) continue;
        if (const size_t to = with_transfers ? transfer[i].compare_to_branch : 0; to != 0) {
            // The comparison emits nothing here and leaves its index with the branch, which is
            // later in the list and so has not been replayed yet.
            fused_compare[i + to] = i + 1;
            continue;
        }
        // Code nothing reaches is left out, and the goto past it falls through to its label.
        if (const size_t to = events[i].kind == Kind::Goto ? label_past_dead_code(i) : 0; to != 0) {
            // One less than the label, because the loop's increment follows.
            i = to - 1;
            continue;
        }
        if (const size_t to = with_transfers ? transfer[i].product_to_mflo : 0; to != 0) {
            const Event& mflo = events[i + to];
            g.transfer_next(transfer[i]);
            g.multiply_to(events[i].id, events[i].a, events[i].b,
                          uint32_t(live::gpr_field(static_cast<const UnaryOpDesc*>(mflo.op)->output, mflo.fields)),
                          transfer[i].product_high);
            // The mflo itself is skipped, so the float copy it would have refreshed is refreshed
            // here, right after its register is written.
            if (!(transfer[i + to].refreshed_copies == RegisterSet{})) g.refresh_float_copies(transfer[i + to].refreshed_copies);
            taken_by_mult[i + to] = true;
            continue;
        }
        // A delay slot that leaves the branch's registers alone runs before it, once for both
        // paths, and the branch jumps to its target directly.
        if (const size_t moved = with_transfers ? delay_slot_before_branch(i) : 0; moved != 0) {
            const size_t slot = moved - 1, go = i + moved;
            for (size_t k = 0; k < slot; ++k) {
                const RegisterTransfer& taken = transfer[i + 1 + k];
                const RegisterTransfer& fallen = transfer[go + 2 + k];
                // The single emitted slot serves both ways, so needs are joined and permissions
                // intersected: a register is reloaded if either way needs it, while an upper half
                // is free, or a copy valid, only if that holds on both.
                RegisterTransfer both = {taken.store | fallen.store, taken.reload | fallen.reload,
                                         taken.float_copies & fallen.float_copies,
                                         taken.refreshed_copies | fallen.refreshed_copies,
                                         taken.free_upper_halves & fallen.free_upper_halves};
                both.stack_copies_valid = taken.stack_copies_valid & fallen.stack_copies_valid;
                both.narrow_reads = taken.narrow_reads & fallen.narrow_reads;
                replay_event(g, events[go + 2 + k], both);
            }
            // Read at the target, and after the delay slot on the way that falls through.
            RegisterTransfer jump;
            jump.fused_result = transfer[i].fused_result;
            jump.narrow_reads = transfer[i].narrow_reads;
            jump.reload = transfer[go].reload;
            // In this advice store does not mean a write-back: it carries what the fall-through
            // needs after its copy of the slot, or after the close when the slot is empty, while
            // reload carries what the target needs.
            jump.store = transfer[go + 1 + slot].reload;
            jump.kept_unextended = transfer[go + 1 + slot].kept_unextended;
            g.transfer_next(jump);
            const auto [branch, fields] = emitted_branch(i, fused_compare[i]);
            g.branch_to(branch, fields, events[go].name);
            // Everything up to the end of the second slot copy has been dealt with; the loop goes
            // on behind it.
            i = go + 1 + slot;
            continue;
        }
        // The slot could not be moved, so the branch keeps its place and block structure and only
        // its condition changes.
        if (fused_compare[i] != 0) {
            const auto [branch, fields] = emitted_branch(i, fused_compare[i]);
            g.transfer_next(transfer[i]);
            g.branch_condition(branch, fields);
            continue;
        }
        replay_event(g, events[i], with_transfers ? transfer[i] : RegisterTransfer{});
    }
    // Clears the last advice so that it cannot act on something emitted after this recording.
    g.transfer_next({});
}

void FunctionRecording::replay_event(LiveGenerator& g, const Event& e, const RegisterTransfer& transfer) const {
    g.transfer_next(transfer);
    {
        switch (e.kind) {
        case Kind::Binary: g.binary_op(*static_cast<const BinaryOpDesc*>(e.op), e.fields); break;
        case Kind::Unary: g.unary_op(*static_cast<const UnaryOpDesc*>(e.op), e.fields); break;
        case Kind::Store: g.store_op(*static_cast<const StoreOpDesc*>(e.op), e.fields); break;
        case Kind::Start: g.function_start(e.name, e.index); break;
        case Kind::End: g.function_end(); break;
        case Kind::CallLookup: g.call_by_lookup(e.a); break;
        case Kind::CallRegister: g.call_by_register(e.a); break;
        case Kind::CallReference: g.call_reference_symbol(*context, e.section, e.index, e.a); break;
        case Kind::CallFunction: g.call_function(*context, e.index); break;
        case Kind::CallName: g.call_by_name(e.name); break;
        case Kind::Goto: g.goto_label(e.name); break;
        case Kind::Label: g.label(e.name); break;
        case Kind::Branch: g.branch_condition(*static_cast<const BranchConditionDesc*>(e.op), e.fields); break;
        case Kind::BranchClose: g.branch_close(); break;
        // The generator gets the whole table; the recorded case labels served the control flow and
        // are not replayed.
        case Kind::Switch: g.switch_start(*context, tables[e.index], e.a); break;
        case Kind::Return: g.function_return(*context, e.index); break;
        case Kind::Cop0Read: g.cop0_status_read(e.a); break;
        case Kind::Cop0Write: g.cop0_status_write(e.a); break;
        case Kind::Cop1Read: g.cop1_cs_read(e.a); break;
        case Kind::Cop1Write: g.cop1_cs_write(e.a); break;
        case Kind::MulDiv: g.muldiv(e.id, e.a, e.b); break;
        case Kind::Syscall: g.syscall(e.a); break;
        case Kind::Break: g.do_break(e.a); break;
        case Kind::Pause: g.pause_self(); break;
        case Kind::TriggerEvent: g.trigger_event(e.a); break;
        }
    }
    // Comes after the operation because the copies are taken from the registers it has just
    // written or reloaded.
    if (!(transfer.refreshed_copies == RegisterSet{})) g.refresh_float_copies(transfer.refreshed_copies);
}

} // namespace N64Vesk
