// The kit over asmjit's x86-64 assembler (System V calling convention).
//
// Register map: r0 rax, r1 rsi, r2 rdx, r3 r8, r4 rdi, r5 r10, r6 rcx, r7 r9; s0 rbx, s1 rbp,
// s2 r12, s3 r13, s4 r14, s5 r15; stack rsp; fr0 xmm0.
// r11 holds intermediate values, rcx shift counts where the host lacks BMI2, xmm1 float
// intermediates; none of them carries anything from one kit operation to the next. The spare, a
// second intermediate (absolute addresses, wide constants, shift counts, rdx across a divide,
// a float comparison's parity), is r9; where the function lends R7, an operation that needs one
// takes a register none of its operands names and keeps that register's value on the stack
// while it runs.
//
// Every store still goes to memory, but the kit remembers which registers hold the 8 bytes (or
// the low 4 bytes) at [base + offset] of a memory operand they were last stored to or loaded
// from, and reads those registers in place of the memory until the register or the memory
// changes. Labels and calls
// forget everything, and so does any operation that does not keep the record itself.
#include "N64Vesk/emitter_kit.h"

#include "code_memory.h"
#include "platform/thread.h"

#include <asmjit/x86.h>
#include <algorithm>
#include <cstring>
#include <vector>

namespace N64Vesk::kit {

namespace x86 = asmjit::x86;
using asmjit::Imm;
using x86::Gp;
using x86::Xmm;

bool guest_base_instructions() { return platform::thread_segment_instructions(); }

bool every_register_shifts() {
    static const bool bmi2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi2") != 0;
    }();
    return bmi2;
}

namespace {

// The first 16 bytes of a block hold its allocated size, for free_code.
constexpr size_t header_size = 16;
constexpr int max_saveds = 6;

const Gp& gp(Reg r) {
    static const Gp map[] = {x86::rax, x86::rsi, x86::rdx, x86::r8, x86::rdi, x86::r10, x86::rcx, x86::r9, x86::rbx,
                             x86::rbp, x86::r12, x86::r13, x86::r14, x86::r15, x86::rsp};
    return map[static_cast<int>(r)];
}

Gp sized(const Gp& r, Size size) { return size == Size::W64 ? Gp(r.r64()) : Gp(r.r32()); }

bool fits32(int64_t value) { return value == static_cast<int32_t>(value); }

// add, sub, and, or or xor.
asmjit::InstId arithmetic_id(Op2 op) {
    return op == Op2::Add   ? x86::Inst::kIdAdd
           : op == Op2::Sub ? x86::Inst::kIdSub
           : op == Op2::And ? x86::Inst::kIdAnd
           : op == Op2::Or  ? x86::Inst::kIdOr
                            : x86::Inst::kIdXor;
}

bool uses(const Operand& o, Reg r) {
    switch (o.kind) {
    case Operand::Kind::Register:
    case Operand::Kind::Memory: return o.base == r;
    case Operand::Kind::Guest: return o.index == r;
    default: return false;
    }
}

bool is_xmm(const Operand& o) { return o.kind == Operand::Kind::Xmm; }
bool is_absolute(const Operand& o) { return o.kind == Operand::Kind::Absolute; }
Xmm xmm_of(const Operand& o) { return x86::xmm(static_cast<uint32_t>(o.value)); }

bool is_memory(const Operand& o) {
    return o.kind == Operand::Kind::Memory || o.kind == Operand::Kind::Guest || o.kind == Operand::Kind::Absolute;
}

// Whether an integer operation takes the spare for its right operand (besides an absolute
// operand's address): a constant that fits no instruction, a value from a slot register or a
// shift count.
bool takes_spare(Op2 op, Size size, const Operand& b) {
    if (is_xmm(b)) return true;
    if (b.kind == Operand::Kind::Immediate) return size == Size::W64 && !fits32(b.value);
    const bool shift = op == Op2::Shl || op == Op2::Lshr || op == Op2::Ashr || op == Op2::MShl || op == Op2::MLshr ||
                       op == Op2::MAshr || op == Op2::Rotl;
    return shift && (op == Op2::Rotl || b.kind != Operand::Kind::Register);
}

x86::CondCode cond_code(Cond cond) {
    switch (cond) {
    case Cond::Equal: return x86::CondCode::kE;
    case Cond::NotEqual: return x86::CondCode::kNE;
    case Cond::Less: return x86::CondCode::kB;
    case Cond::GreaterEqual: return x86::CondCode::kAE;
    case Cond::Greater: return x86::CondCode::kA;
    case Cond::LessEqual: return x86::CondCode::kBE;
    case Cond::SigLess: return x86::CondCode::kL;
    case Cond::SigGreaterEqual: return x86::CondCode::kGE;
    case Cond::SigGreater: return x86::CondCode::kG;
    case Cond::SigLessEqual: return x86::CondCode::kLE;
    // fcmp compares b with a: a < b is "above", a <= b "above or equal"; both false when unordered.
    case Cond::FLess: return x86::CondCode::kA;
    case Cond::FLessEqual: return x86::CondCode::kAE;
    case Cond::FEqual: return x86::CondCode::kE;  // with PF clear, see flags
    }
    return x86::CondCode::kE;
}

struct FailFlag : asmjit::ErrorHandler {
    bool failed = false;
    void handleError(asmjit::Error, const char*, asmjit::BaseEmitter*) override { failed = true; }
};

// A register's known content: the 8 bytes at [base + offset], or only their low 4 bytes.
struct Known {
    bool valid = false;
    bool low_word = false;
    uint32_t base = 0;  // host register id
    int32_t offset = 0;
};

struct JumpRecord {
    asmjit::Label site;       // the jump's own target, bound to the chosen label at generation
    asmjit::Label slot;       // rewritable calls: the slot holding the target
    uint32_t target = UINT32_MAX;
};

} // namespace

struct Compiler::Impl {
    asmjit::CodeHolder code;
    FailFlag errors;
    x86::Assembler a;
    asmjit::Section* data = nullptr;
    std::vector<asmjit::Label> labels;
    std::vector<JumpRecord> jumps;
    int saveds = 0;
    int frame_bytes = 0;  // locals and padding below the saved registers
    bool has_locals = false;
    bool generated = false;
    uint8_t* block = nullptr;
    Known known[16];  // by host register id
    int rotation = 0;
    std::vector<std::pair<uint32_t, uint32_t>> separate_bases;
    bool r7_lent = false;
    bool host_calls = true;  // the function keeps the stack aligned for calls of the host
    // The spare of the operation running (none where R7 is lent and no Borrow stands), and what
    // pushes of the kit's own moved the stack by meanwhile.
    Gp spare_reg = x86::r9;
    int stack_shift = 0;

    Impl() : a(init()) {
        a.addEncodingOptions(asmjit::EncodingOptions::kOptimizedAlign);  // padding in long nops
        a.embedUInt64(0, header_size / 8);
    }

    asmjit::CodeHolder* init() {
        asmjit::Environment env = asmjit::Environment::host();
        code.init(env);
        code.setErrorHandler(&errors);
        return &code;
    }

    // Padding alone is pushed and popped: the processor follows pushes, pops, calls and returns
    // in its own copy of rsp, and a sub or add of rsp between them makes the next call or return
    // wait for the arithmetic.
    void open_frame(int local_bytes, bool aligned = true) {
        const int locals = (local_bytes + 7) & ~7;
        has_locals = locals != 0;
        frame_bytes = locals + (!aligned || (8 + 8 * saveds + locals) % 16 == 0 ? 0 : 8);
        if (padding_only()) a.push(x86::rax);
        else if (frame_bytes != 0) a.sub(x86::rsp, frame_bytes);
    }
    bool padding_only() const { return frame_bytes == 8 && !has_locals; }

    // rax is free at a return, and at a tail call (which takes its target in r11).
    void epilogue() {
        if (padding_only()) a.pop(x86::rax);
        else if (frame_bytes != 0) a.add(x86::rsp, frame_bytes);
        for (int i = saveds - 1; i >= 0; --i) a.pop(gp(static_cast<Reg>(static_cast<int>(Reg::S0) + i)));
    }

    void own_r7() {
        r7_lent = false;
        spare_reg = x86::r9;
    }

    // The spare; generation fails where an operation takes it without a Borrow while R7 is lent.
    Gp spare() {
        if (spare_reg.isValid()) return spare_reg;
        errors.failed = true;
        return x86::r11;
    }

    // Sets the spare aside, where R7 is lent, for an operation that needs it: one with an
    // absolute operand among named (its operands), or where needed says so.
    struct Borrow {
        Impl& k;
        Gp saved, previous;
        Borrow(Impl& k_, std::initializer_list<Operand> named, bool needed = false) : k(k_), previous(k_.spare_reg) {
            needed = needed || std::any_of(named.begin(), named.end(), is_absolute);
            if (!needed || !k.r7_lent) return;
            // Never one that an operation takes implicitly (rax, rcx, rdx, rsi) or the stack.
            static const Reg candidates[] = {Reg::R5, Reg::R3, Reg::R4, Reg::S2, Reg::S3, Reg::S4, Reg::S5, Reg::S0, Reg::S1};
            for (Reg r : candidates)
                if (std::none_of(named.begin(), named.end(), [&](const Operand& o) { return uses(o, r); })) {
                    saved = gp(r);
                    break;
                }
            k.a.push(saved);
            k.stack_shift += 8;
            k.spare_reg = saved;
        }
        ~Borrow() {
            if (!saved.isValid()) return;
            k.a.pop(saved);
            k.stack_shift -= 8;
            k.spare_reg = previous;
            k.wrote(saved);
        }
    };

    x86::Mem memory(const Operand& o, uint32_t bytes) {
        const int32_t shift = o.base == Reg::Stack ? stack_shift : 0;
        switch (o.kind) {
        case Operand::Kind::Memory:
            if (o.base == Reg::Stack && !has_locals) errors.failed = true;  // a function without locals
            return x86::ptr(gp(o.base), static_cast<int32_t>(o.value) + shift, bytes);
        case Operand::Kind::Guest: {
            if (o.index == Reg::Stack) errors.failed = true;
            // A 32-bit address: the window's place, from the GS segment's base.
            x86::Mem m = x86::ptr(gp(o.index).r32(), static_cast<int32_t>(o.value), bytes);
            m.setSegment(x86::gs);
            return m;
        }
        // The spare also serves source(), which no operation needs along with an absolute
        // operand's address (see op2u).
        case Operand::Kind::Absolute: {
            const Gp address = spare();
            a.mov(address, Imm(o.value));
            wrote(address);
            return x86::ptr(address, 0, bytes);
        }
        default: errors.failed = true; return x86::ptr(x86::r11, 0, bytes);
        }
    }

    void forget_all() {
        for (Known& k : known) k.valid = false;
    }

    // For operations that do not keep the record of register contents themselves.
    struct ForgetAfter {
        Impl& k;
        ~ForgetAfter() { k.forget_all(); }
    };

    // r changed: it no longer holds anything, and memory addressed through it is another.
    void wrote(const Gp& r) {
        const uint32_t id = r.id();
        known[id].valid = false;
        for (Known& k : known)
            if (k.base == id) k.valid = false;
    }

    bool separate(uint32_t a_base, uint32_t b_base) const {
        for (const auto& [x, y] : separate_bases)
            if ((x == a_base && y == b_base) || (x == b_base && y == a_base)) return true;
        return false;
    }

    // bytes at dst were written: forget what they may overlap.
    void stored(const Operand& dst, uint32_t bytes) {
        for (Known& k : known) {
            if (!k.valid) continue;
            if (dst.kind == Operand::Kind::Guest) continue;  // nothing known lies in guest memory
            if (dst.kind == Operand::Kind::Memory && gp(dst.base).id() == k.base) {
                if (dst.value + bytes <= k.offset || k.offset + 8 <= dst.value) continue;
            } else if (dst.kind == Operand::Kind::Memory && separate(gp(dst.base).id(), k.base)) {
                continue;
            }
            k.valid = false;
        }
    }

    // r holds the 8 bytes of the memory operand m now.
    void remember(const Gp& r, const Operand& m, bool low_word = false) {
        if (m.kind != Operand::Kind::Memory || gp(m.base).id() == r.id()) return;
        known[r.id()] = {true, low_word, gp(m.base).id(), static_cast<int32_t>(m.value)};
    }

    bool holds(uint32_t id, const Operand& m, bool low_word) const {
        const Known& k = known[id];
        return m.kind == Operand::Kind::Memory && k.valid && k.base == gp(m.base).id() && k.offset == m.value &&
               (low_word || !k.low_word);
    }

    // The register holding the memory operand's 8 bytes (or its low 4 bytes when low_word),
    // or an invalid one. A low-word holder comes first: it is the value before its extension.
    Gp holder(const Operand& m, bool low_word = false) const {
        Gp full;
        for (uint32_t id = 0; id < 16; ++id) {
            if (!holds(id, m, low_word)) continue;
            if (known[id].low_word) return x86::gpq(id);
            if (!full.isValid()) full = x86::gpq(id);
        }
        return full;
    }

    // What a copy of src of that width holds.
    Known content_of(Move width, const Operand& src) const {
        const bool narrow = width != Move::W64;
        if (src.kind == Operand::Kind::Register) {
            Known k = known[gp(src.base).id()];
            if (narrow && width != Move::W32 && width != Move::U32 && width != Move::S32) return {};
            k.low_word = k.low_word || narrow;
            return k;
        }
        if (src.kind == Operand::Kind::Memory && (width == Move::W64 || width == Move::W32 || width == Move::U32 || width == Move::S32))
            return {true, narrow, gp(src.base).id(), static_cast<int32_t>(src.value)};
        return {};
    }

    // Loads src into register d, extended by width.
    void load(Move width, const Gp& d, const Operand& src) {
        const Known content = content_of(width, src);
        load_unrecorded(width, d, src);
        wrote(d);
        if (content.valid && content.base != d.id()) known[d.id()] = content;
    }

    // The intermediate register holding nothing known, or the one known longest.
    Gp free_intermediate() {
        if (r7_lent) return x86::r11;
        static const Gp pool[] = {x86::r11, x86::r9};
        for (const Gp& r : pool)
            if (!known[r.id()].valid) return r;
        const Gp r = pool[rotation];
        rotation = (rotation + 1) % 2;
        return r;
    }

    void load_from(Move width, const Gp& d, const Gp& s) {
        const Gp d64 = d.r64(), d32 = d.r32();
        switch (width) {
        case Move::W64: if (s.id() != d.id()) a.mov(d64, s.r64()); break;
        case Move::W32: case Move::U32: a.mov(d32, s.r32()); break;
        case Move::S32: a.movsxd(d64, s.r32()); break;
        case Move::U16: a.movzx(d32, s.r16()); break;
        case Move::S16: a.movsx(d64, s.r16()); break;
        case Move::U8: a.movzx(d32, s.r8()); break;
        case Move::S8: a.movsx(d64, s.r8()); break;
        }
    }

    void load_unrecorded(Move width, const Gp& d, const Operand& src) {
        const Gp d64 = d.r64(), d32 = d.r32();
        if (src.kind == Operand::Kind::Immediate) {
            int64_t v = src.value;
            switch (width) {
            case Move::W64: break;
            case Move::W32: case Move::U32: v = static_cast<uint32_t>(v); break;
            case Move::S32: v = static_cast<int32_t>(v); break;
            case Move::U16: v = static_cast<uint16_t>(v); break;
            case Move::S16: v = static_cast<int16_t>(v); break;
            case Move::U8: v = static_cast<uint8_t>(v); break;
            case Move::S8: v = static_cast<int8_t>(v); break;
            }
            // A 32-bit move clears the upper word, in fewer bytes.
            if (v >= 0 && v <= int64_t{UINT32_MAX}) a.mov(d32, Imm(v));
            else a.mov(d64, Imm(v));
            return;
        }
        if (src.kind == Operand::Kind::Register) {
            load_from(width, d, gp(src.base));
            return;
        }
        if (is_xmm(src)) {
            switch (width) {
            case Move::W64: a.movq(d64, xmm_of(src)); return;
            case Move::W32: case Move::U32: a.movd(d32, xmm_of(src)); return;
            case Move::S32: a.movd(d32, xmm_of(src)); a.movsxd(d64, d32); return;
            default: errors.failed = true; return;
            }
        }
        if (const Gp held = holder(src, width != Move::W64); held.isValid()) {
            load_from(width, d, held);
            return;
        }
        if (!is_memory(src)) {
            errors.failed = true;
            return;
        }
        switch (width) {
        case Move::W64: a.mov(d64, memory(src, 8)); break;
        case Move::W32: case Move::U32: a.mov(d32, memory(src, 4)); break;
        case Move::S32: a.movsxd(d64, memory(src, 4)); break;
        case Move::U16: a.movzx(d32, memory(src, 2)); break;
        case Move::S16: a.movsx(d64, memory(src, 2)); break;
        case Move::U8: a.movzx(d32, memory(src, 1)); break;
        case Move::S8: a.movsx(d64, memory(src, 1)); break;
        }
    }

    static uint32_t bytes_of(Move width) {
        switch (width) {
        case Move::W64: return 8;
        case Move::U8: case Move::S8: return 1;
        case Move::U16: case Move::S16: return 2;
        default: return 4;
        }
    }

    // A register's 8 or 4 bytes into a slot register (4 bytes: its low word only).
    void to_xmm(Move width, const Operand& dst, const Gp& v) {
        if (width == Move::W64) {
            a.movq(xmm_of(dst), v.r64());
        } else if (width == Move::W32 || width == Move::U32 || width == Move::S32) {
            a.movd(x86::xmm1, v.r32());
            a.movss(xmm_of(dst), x86::xmm1);
        } else {
            errors.failed = true;
        }
    }

    void store(Move width, const Operand& dst, const Gp& v) {
        if (is_xmm(dst)) return to_xmm(width, dst, v);
        const uint32_t bytes = bytes_of(width);
        const Gp part = bytes == 8 ? Gp(v.r64()) : bytes == 4 ? Gp(v.r32()) : bytes == 2 ? Gp(v.r16()) : Gp(v.r8());
        a.mov(memory(dst, bytes), part);
        stored(dst, bytes);
        if (bytes == 8) remember(v, dst);
    }

    // The value of an operand as a register or an immediate that fits an instruction.
    asmjit::Operand source(const Operand& b, Size size) {
        if (b.kind == Operand::Kind::Register) return sized(gp(b.base), size);
        if (b.kind == Operand::Kind::Immediate) {
            const int64_t v = size == Size::W64 ? b.value : static_cast<int32_t>(b.value);
            if (fits32(v)) return Imm(v);
            const Gp r = spare();
            a.mov(r.r64(), Imm(v));
            wrote(r);
            return sized(r, size);
        }
        if (is_xmm(b)) {
            const Gp r = spare();
            load(size == Size::W64 ? Move::W64 : Move::W32, r, b);
            return sized(r, size);
        }
        if (const Gp held = holder(b, size == Size::W32); held.isValid()) return sized(held, size);
        return memory(b, size == Size::W64 ? 8 : 4);
    }

    // t := t op b. A 64-bit operation that leaves t as it is emits nothing unless its flags
    // are needed.
    void apply(Op2 op, Size size, const Gp& t, const Operand& b, bool set_flags = true) {
        if (!set_flags && size == Size::W64 && b.kind == Operand::Kind::Immediate &&
            ((b.value == 0 && op != Op2::And && op != Op2::Mul) || (b.value == -1 && op == Op2::And)))
            return;
        // 2^31 fits no immediate, its negation does: the other operation with it needs no spare.
        if (!set_flags && size == Size::W64 && b.kind == Operand::Kind::Immediate && (op == Op2::Add || op == Op2::Sub) &&
            b.value != INT64_MIN && !fits32(b.value) && fits32(-b.value)) {
            apply_emitted(op == Op2::Add ? Op2::Sub : Op2::Add, size, t, imm(-b.value));
            wrote(t);
            return;
        }
        apply_emitted(op, size, t, b);
        wrote(t);
    }

    void apply_emitted(Op2 op, Size size, const Gp& t, const Operand& b) {
        switch (op) {
        case Op2::Shl: case Op2::Lshr: case Op2::Ashr: case Op2::MShl: case Op2::MLshr: case Op2::MAshr: case Op2::Rotl: {
            const asmjit::InstId id = op == Op2::Shl || op == Op2::MShl    ? x86::Inst::kIdShl
                                      : op == Op2::Lshr || op == Op2::MLshr ? x86::Inst::kIdShr
                                      : op == Op2::Rotl                     ? x86::Inst::kIdRol
                                                                            : x86::Inst::kIdSar;
            if (b.kind == Operand::Kind::Immediate) {
                a.emit(id, t, Imm(b.value & (size == Size::W64 ? 63 : 31)));
            } else if (every_register_shifts() && op == Op2::Rotl) {
                // rcx may hold a kept value: it is set aside while it takes the count.
                const Gp count = spare();
                load(Move::W32, count.r32(), b);
                const Gp value = t.id() == x86::rcx.id() ? sized(x86::r11, size) : t;
                if (value != t) a.mov(value, t);
                a.push(x86::rcx);
                a.mov(x86::ecx, count.r32());
                a.emit(id, value, x86::cl);
                a.pop(x86::rcx);
                if (value != t) a.mov(t, value);
                wrote(value);
            } else if (every_register_shifts()) {
                const Gp count = b.kind == Operand::Kind::Register ? sized(gp(b.base), size) : sized(spare(), size);
                if (b.kind != Operand::Kind::Register) load(size == Size::W64 ? Move::W64 : Move::W32, count, b);
                const asmjit::InstId by_register = id == x86::Inst::kIdShl   ? x86::Inst::kIdShlx
                                                   : id == x86::Inst::kIdShr ? x86::Inst::kIdShrx
                                                                             : x86::Inst::kIdSarx;
                a.emit(by_register, t, t, count);
            } else {
                load(Move::W32, x86::ecx, b);
                a.emit(id, t, x86::cl);
            }
            return;
        }
        default: break;
        }
        if (op == Op2::Mul) {
            a.emit(x86::Inst::kIdImul, t, source(b, size));
            return;
        }
        a.emit(arithmetic_id(op), t, source(b, size));
    }

    // The register an operand already is, or r11 loaded with it.
    Gp in_register(const Operand& o, Size size, const Gp& spare = x86::r11) {
        if (o.kind == Operand::Kind::Register) return sized(gp(o.base), size);
        load(size == Size::W64 ? Move::W64 : Move::W32, spare, o);
        return sized(spare, size);
    }

    void shuffle_arguments(const Signature& signature) {
        if (signature.args[0] != Arg::None && signature.args[0] != Arg::F32 && signature.args[0] != Arg::F64)
            a.mov(x86::rdi, x86::rax);
    }

    Xmm float_in(const Operand& o, bool is_double, const Xmm& spare) {
        if (o.kind == Operand::Kind::Float) return x86::xmm0;
        if (is_xmm(o)) return xmm_of(o);
        if (is_double) a.movsd(spare, memory(o, 8));
        else a.movss(spare, memory(o, 4));
        return spare;
    }

    void float_out(const Operand& o, bool is_double, const Xmm& v) {
        if (o.kind == Operand::Kind::Float) {
            if (v != x86::xmm0) a.movaps(x86::xmm0, v);
        } else if (is_xmm(o)) {
            // Only the value's own bytes change, as in memory.
            if (v == xmm_of(o)) return;
            if (is_double) a.movsd(xmm_of(o), v);
            else a.movss(xmm_of(o), v);
        } else if (is_double) {
            a.movsd(memory(o, 8), v);
        } else {
            a.movss(memory(o, 4), v);
        }
    }

    // A float operand given as its source for an instruction that takes memory directly.
    asmjit::Operand float_source(const Operand& o, bool is_double) {
        if (o.kind == Operand::Kind::Float) return x86::xmm0;
        if (is_xmm(o)) return xmm_of(o);
        return memory(o, is_double ? 8 : 4);
    }

    Jump new_jump(const asmjit::Label& site, const asmjit::Label& slot = {}) {
        jumps.push_back({site, slot, UINT32_MAX});
        return {static_cast<uint32_t>(jumps.size() - 1)};
    }
};

Compiler::Compiler() : impl_(std::make_unique<Impl>()) {}

Compiler::~Compiler() = default;

Label Compiler::label() {
    asmjit::Label l = impl_->a.newLabel();
    impl_->a.bind(l);
    impl_->forget_all();  // code jumps here from elsewhere
    impl_->labels.push_back(l);
    return {static_cast<uint32_t>(impl_->labels.size() - 1)};
}

void Compiler::align(uint32_t bytes) { impl_->a.align(asmjit::AlignMode::kCode, bytes); }

uint64_t Compiler::mark() const { return impl_->a.offset() << 24 | impl_->labels.size(); }

void Compiler::enter(bool args_to_saved, int, int, int saveds, int local_bytes) {
    auto& a = impl_->a;
    if (saveds > max_saveds || (args_to_saved && saveds < 2) || local_bytes < 0 || local_bytes > 4096) {
        impl_->errors.failed = true;
        return;
    }
    impl_->saveds = saveds;
    impl_->host_calls = true;
    impl_->own_r7();
    // Calls find the stack 16-byte aligned: the return address and the pushes come on top of it.
    for (int i = 0; i < saveds; ++i) a.push(gp(static_cast<Reg>(static_cast<int>(Reg::S0) + i)));
    impl_->open_frame(local_bytes);
    if (args_to_saved) {
        a.mov(gp(Reg::S0), x86::rdi);
        a.mov(gp(Reg::S1), x86::rsi);
    } else {
        a.mov(gp(Reg::R0), x86::rdi);  // r1 is rsi already
    }
    impl_->forget_all();
}

void Compiler::enter_body(int local_bytes, bool calls_host) {
    if (local_bytes < 0 || local_bytes > 4096) {
        impl_->errors.failed = true;
        return;
    }
    impl_->saveds = 0;
    impl_->host_calls = calls_host;
    impl_->own_r7();
    impl_->open_frame(local_bytes, calls_host);
    impl_->forget_all();
}

void Compiler::lend_r7(bool lent) {
    impl_->wrote(x86::r9);
    if (!lent) return impl_->own_r7();
    impl_->r7_lent = true;
    impl_->spare_reg = Gp();
}

// Without the instructions the system exchanges the base: a host call, which the entry's
// aligned stack allows.
void Compiler::set_guest_base(Reg base) {
    if (!impl_->has_locals || impl_->saveds == 0) impl_->errors.failed = true;  // not an entry with a local
    if (guest_base_instructions()) {
        Impl::ForgetAfter forget{*impl_};
        impl_->a.rdgsbase(x86::r11);
        impl_->a.mov(x86::qword_ptr(x86::rsp), x86::r11);
        impl_->a.wrgsbase(gp(base));
        return;
    }
    mov(Move::W64, reg(Reg::R0), reg(base));
    icall({.result = Arg::Pointer, .args = {Arg::Pointer}}, imm(int64_t(&platform::exchange_thread_segment_base)));
    mov(Move::W64, mem(Reg::Stack, 0), reg(Reg::R0));
}

void Compiler::restore_guest_base() {
    if (!impl_->has_locals || impl_->saveds == 0) impl_->errors.failed = true;
    mov(Move::W64, reg(Reg::R0), mem(Reg::Stack, 0));
    if (guest_base_instructions()) impl_->a.wrgsbase(x86::rax);
    else icall({.result = Arg::Pointer, .args = {Arg::Pointer}}, imm(int64_t(&platform::exchange_thread_segment_base)));
}

void Compiler::guest_base(Reg out) {
    auto& a = impl_->a;
    if (guest_base_instructions()) a.rdgsbase(gp(out));
    else a.mov(gp(out), gp(Reg::S0));
    impl_->wrote(gp(out));
}

void Compiler::separate_memory(Reg a, Reg b) {
    if (!impl_->separate(gp(a).id(), gp(b).id())) impl_->separate_bases.emplace_back(gp(a).id(), gp(b).id());
}

void Compiler::return_void() {
    Impl::ForgetAfter forget{*impl_};
    impl_->epilogue();
    impl_->a.ret();
}

void Compiler::mov(Move width, Operand dst, Operand src) {
    Impl::Borrow borrow{*impl_, {dst, src}};
    if (dst.kind == Operand::Kind::Register) {
        impl_->load(width, gp(dst.base), src);
        return;
    }
    auto& a = impl_->a;
    const bool word = width == Move::W32 || width == Move::U32 || width == Move::S32;
    if (is_xmm(dst)) {
        if (width != Move::W64 && !word) {
            impl_->errors.failed = true;
        } else if (width == Move::U32) {
            // No merge with the register's old bytes: nothing waits for them.
            if (is_xmm(src)) a.movaps(xmm_of(dst), xmm_of(src));
            else if (is_memory(src)) a.movss(xmm_of(dst), impl_->memory(src, 4));
            else a.movd(xmm_of(dst), impl_->in_register(src, Size::W32));
        } else if (is_xmm(src)) {
            if (width == Move::W64) a.movaps(xmm_of(dst), xmm_of(src));
            else a.movss(xmm_of(dst), xmm_of(src));
        } else if (is_memory(src)) {
            if (width == Move::W64) {
                a.movsd(xmm_of(dst), impl_->memory(src, 8));
            } else {
                a.movss(x86::xmm1, impl_->memory(src, 4));
                a.movss(xmm_of(dst), x86::xmm1);
            }
        } else {
            const Gp v = src.kind == Operand::Kind::Register ? gp(src.base) : x86::r11;
            if (src.kind != Operand::Kind::Register) impl_->load(Move::W64, x86::r11, src);
            impl_->to_xmm(width, dst, v);
        }
        return;
    }
    if (is_xmm(src) && is_memory(dst) && (width == Move::W64 || word)) {
        if (width == Move::W64) a.movsd(impl_->memory(dst, 8), xmm_of(src));
        else a.movss(impl_->memory(dst, 4), xmm_of(src));
        impl_->stored(dst, width == Move::W64 ? 8 : 4);
        return;
    }
    if (!is_memory(dst)) {
        impl_->errors.failed = true;
        return;
    }
    if (src.kind == Operand::Kind::Immediate && (Impl::bytes_of(width) < 8 || fits32(src.value))) {
        const uint32_t bytes = Impl::bytes_of(width);
        const int64_t v = bytes == 8 ? src.value : bytes == 4 ? static_cast<int32_t>(src.value)
                        : bytes == 2 ? static_cast<int16_t>(src.value) : static_cast<int8_t>(src.value);
        impl_->a.mov(impl_->memory(dst, bytes), Imm(v));
        impl_->stored(dst, bytes);
        return;
    }
    const Gp v = src.kind == Operand::Kind::Register ? gp(src.base) : x86::r11;
    if (src.kind != Operand::Kind::Register) impl_->load(width, x86::r11, src);
    impl_->store(width, dst, v);
}

void Compiler::mov_exchanged(Operand dst, Operand src) {
    auto& k = *impl_;
    if (!is_xmm(dst) && !is_xmm(src)) {
        op2(Op2::Rotl, Size::W64, dst, src, imm(32));
        return;
    }
    Impl::Borrow borrow{k, {dst, src}};
    if (is_xmm(dst) && (is_xmm(src) || is_memory(src))) {
        if (is_memory(src)) k.a.movq(xmm_of(dst), k.memory(src, 8));
        k.a.pshufd(xmm_of(dst), is_memory(src) ? xmm_of(dst) : xmm_of(src), Imm(0xE1));
        return;
    }
    if (is_xmm(src) && is_memory(dst)) {
        k.a.pshufd(x86::xmm1, xmm_of(src), Imm(0xE1));
        k.a.movq(k.memory(dst, 8), x86::xmm1);
        k.stored(dst, 8);
        return;
    }
    // Between a slot register and an integer register.
    const Gp t = dst.kind == Operand::Kind::Register ? gp(dst.base) : x86::r11;
    k.load(Move::W64, t, src);
    k.a.rol(t, Imm(32));
    k.wrote(t);
    if (dst.kind != Operand::Kind::Register) k.store(Move::W64, dst, t);
}

void Compiler::mov_sign_extended(Operand dst, Reg src) {
    auto& k = *impl_;
    Impl::Borrow borrow{k, {dst, reg(src)}};
    if (dst.kind == Operand::Kind::Register) {
        k.load(Move::S32, gp(dst.base), reg(src));
        return;
    }
    // Extended in another register, so that code reading the low word of dst next can take
    // src without waiting for the extension.
    const Gp t = dst.kind == Operand::Kind::Absolute ? Gp(x86::r11) : k.free_intermediate();
    k.a.movsxd(t, gp(src).r32());
    k.wrote(t);
    k.store(Move::W64, dst, t);
    k.remember(gp(src), dst, true);
}

void Compiler::op2(Op2 op, Size size, Operand dst, Operand a, Operand b, bool set_flags) {
    auto& k = *impl_;
    Impl::Borrow borrow{k, {dst, a, b}, takes_spare(op, size, b)};  // push and pop keep the flags
    const bool commutes = op == Op2::Add || op == Op2::And || op == Op2::Or || op == Op2::Xor || op == Op2::Mul;
    if (commutes && dst.kind == Operand::Kind::Register && uses(b, dst.base) && !uses(a, dst.base)) std::swap(a, b);
    // An operation that leaves its left operand as it is (x | 0, x & -1, x + 0, a shift by 0) is
    // a copy.
    if (!set_flags && size == Size::W64 && b.kind == Operand::Kind::Immediate &&
        ((b.value == 0 && op != Op2::And && op != Op2::Mul) || (b.value == -1 && op == Op2::And))) {
        if (dst != a) mov(Move::W64, dst, a);
        return;
    }
    // A register or a constant combined into a memory operand in place.
    const bool arithmetic = op == Op2::Add || op == Op2::Sub || op == Op2::And || op == Op2::Or || op == Op2::Xor;
    if (arithmetic && dst.kind == Operand::Kind::Memory && dst == a &&
        (b.kind == Operand::Kind::Register ||
         (b.kind == Operand::Kind::Immediate && fits32(size == Size::W64 ? b.value : static_cast<int32_t>(b.value))))) {
        const uint32_t bytes = size == Size::W64 ? 8 : 4;
        k.a.emit(arithmetic_id(op), k.memory(dst, bytes), k.source(b, size));
        k.stored(dst, bytes);
        return;
    }
    // A sum of registers, or of a register and a constant, into another register in one step.
    if (op == Op2::Add && !set_flags && dst.kind == Operand::Kind::Register && a.kind == Operand::Kind::Register &&
        a.base != dst.base && ((b.kind == Operand::Kind::Register && b.base != Reg::Stack) ||
                               (b.kind == Operand::Kind::Immediate && fits32(b.value)))) {
        const Gp d = sized(gp(dst.base), size);
        const x86::Mem sum = b.kind == Operand::Kind::Register
                                 ? x86::ptr(gp(a.base), gp(b.base))
                                 : x86::ptr(gp(a.base), static_cast<int32_t>(size == Size::W64 ? b.value : static_cast<int32_t>(b.value)));
        k.a.lea(d, sum);
        k.wrote(d);
        return;
    }
    // x86 sets the flags of every result anyway.
    const bool direct = dst.kind == Operand::Kind::Register && !uses(b, dst.base);
    const Gp t = sized(direct ? gp(dst.base) : x86::r11, size);
    const bool in_place = a.kind == Operand::Kind::Register && gp(a.base).id() == t.id();
    // A 32-bit operation reads only the low word, and its result clears the upper one.
    if (!in_place && !(size == Size::W32 && k.holds(t.id(), a, true)))
        k.load(size == Size::W64 ? Move::W64 : Move::W32, t, a);
    k.apply(op, size, t, b, set_flags);
    if (direct) return;
    if (dst.kind == Operand::Kind::Register) {
        k.a.mov(sized(gp(dst.base), size), t);
        k.wrote(gp(dst.base));
    } else {
        k.store(size == Size::W64 ? Move::W64 : Move::W32, dst, t);
    }
}

void Compiler::op2u(Op2 op, Size size, Operand a, Operand b) {
    Impl::Borrow borrow{*impl_, {a, b}, takes_spare(op, size, b)};
    if (op == Op2::Sub || op == Op2::And) {
        const asmjit::InstId id = op == Op2::Sub ? x86::Inst::kIdCmp : x86::Inst::kIdTest;
        if (const Gp held = impl_->holder(a, size == Size::W32); held.isValid()) {
            impl_->a.emit(id, sized(held, size), impl_->source(b, size));
            return;
        }
        if (is_memory(a) && !is_memory(b) && !is_xmm(b) && !(b.kind == Operand::Kind::Immediate && !fits32(b.value))) {
            impl_->a.emit(id, impl_->memory(a, size == Size::W64 ? 8 : 4), impl_->source(b, size));
            return;
        }
        const Gp left = impl_->in_register(a, size);
        impl_->a.emit(id, left, impl_->source(b, size));
        return;
    }
    const Gp t = sized(x86::r11, size);
    impl_->load(size == Size::W64 ? Move::W64 : Move::W32, t, a);
    impl_->apply(op, size, t, b);
}

void Compiler::lmul(bool is_signed) {
    Impl::ForgetAfter forget{*impl_};
    Impl::Borrow borrow{*impl_, {}, true};
    auto& a = impl_->a;
    const Gp saved = impl_->spare();
    a.mov(saved, x86::rdx);
    if (is_signed) a.imul(x86::rsi);
    else a.mul(x86::rsi);
    a.mov(x86::rsi, x86::rdx);
    a.mov(x86::rdx, saved);
}

void Compiler::divmod(bool is_signed, Size size) {
    Impl::ForgetAfter forget{*impl_};
    Impl::Borrow borrow{*impl_, {}, true};
    auto& a = impl_->a;
    const Gp saved = impl_->spare();
    a.mov(saved, x86::rdx);
    if (size == Size::W64) {
        if (is_signed) {
            a.cqo();
            a.idiv(x86::rsi);
        } else {
            a.xor_(x86::edx, x86::edx);
            a.div(x86::rsi);
        }
        a.mov(x86::rsi, x86::rdx);
    } else {
        if (is_signed) {
            a.cdq();
            a.idiv(x86::esi);
        } else {
            a.xor_(x86::edx, x86::edx);
            a.div(x86::esi);
        }
        a.mov(x86::esi, x86::edx);
    }
    a.mov(x86::rdx, saved);
}

void Compiler::select(Cond cond, Size size, Reg dst, Operand src) {
    Impl::ForgetAfter forget{*impl_};
    Impl::Borrow borrow{*impl_, {reg(dst), src}};
    auto& a = impl_->a;
    if (cond >= Cond::FEqual) {
        impl_->errors.failed = true;
        return;
    }
    const Gp d = sized(gp(dst), size);
    if (is_memory(src)) {
        a.cmov(cond_code(cond), d, impl_->memory(src, size == Size::W64 ? 8 : 4));
        return;
    }
    const Gp s = src.kind == Operand::Kind::Register ? sized(gp(src.base), size) : sized(x86::r11, size);
    if (src.kind != Operand::Kind::Register) a.mov(x86::r11, Imm(src.value));  // mov keeps the flags
    a.cmov(cond_code(cond), d, s);
}

void Compiler::flags(Cond cond, Operand dst) {
    Impl::Borrow borrow{*impl_, {dst}, cond == Cond::FEqual};  // push and pop keep the flags
    auto& a = impl_->a;
    a.set(cond_code(cond), x86::r11b);
    if (cond == Cond::FEqual) {
        const Gp parity = impl_->spare();
        a.set(x86::CondCode::kNP, parity.r8());
        a.and_(x86::r11b, parity.r8());
        impl_->wrote(parity);
    }
    a.movzx(x86::r11d, x86::r11b);
    impl_->wrote(x86::r11);
    if (dst.kind == Operand::Kind::Register) {
        a.mov(gp(dst.base), x86::r11);
        impl_->wrote(gp(dst.base));
    } else {
        impl_->store(Move::W64, dst, x86::r11);
    }
}

void Compiler::fop1(FOp1 op, Operand dst, Operand src) {
    Impl::ForgetAfter forget{*impl_};
    Impl::Borrow borrow{*impl_, {dst, src}};
    auto& a = impl_->a;
    auto& k = *impl_;
    const Xmm t = x86::xmm1;
    switch (op) {
    case FOp1::MovF32: case FOp1::MovF64: {
        const bool dbl = op == FOp1::MovF64;
        k.float_out(dst, dbl, k.float_in(src, dbl, t));
        return;
    }
    // Straight into a slot register: the conversions write only the bytes of their result.
    case FOp1::ConvF64FromF32: case FOp1::ConvF32FromF64: {
        const bool to_double = op == FOp1::ConvF64FromF32;
        const Xmm r = is_xmm(dst) ? xmm_of(dst) : t;
        a.emit(to_double ? x86::Inst::kIdCvtss2sd : x86::Inst::kIdCvtsd2ss, r, k.float_source(src, !to_double));
        k.float_out(dst, to_double, r);
        return;
    }
    case FOp1::ConvF32FromS32: case FOp1::ConvF64FromS32: case FOp1::ConvF32FromSW: case FOp1::ConvF64FromSW: {
        const bool wide = op == FOp1::ConvF32FromSW || op == FOp1::ConvF64FromSW;
        const bool dbl = op == FOp1::ConvF64FromS32 || op == FOp1::ConvF64FromSW;
        const Size size = wide ? Size::W64 : Size::W32;
        a.xorps(t, t);
        const asmjit::Operand s = is_memory(src) ? asmjit::Operand(k.memory(src, wide ? 8 : 4))
                                                 : asmjit::Operand(k.in_register(src, size));
        a.emit(dbl ? x86::Inst::kIdCvtsi2sd : x86::Inst::kIdCvtsi2ss, t, s);
        k.float_out(dst, dbl, t);
        return;
    }
    case FOp1::ConvS32FromF32: case FOp1::ConvS32FromF64: case FOp1::ConvSWFromF32: case FOp1::ConvSWFromF64: {
        const bool wide = op == FOp1::ConvSWFromF32 || op == FOp1::ConvSWFromF64;
        const bool dbl = op == FOp1::ConvS32FromF64 || op == FOp1::ConvSWFromF64;
        const Gp r = wide ? Gp(x86::r11) : Gp(x86::r11d);
        a.emit(dbl ? x86::Inst::kIdCvttsd2si : x86::Inst::kIdCvttss2si, r, k.float_source(src, dbl));
        if (dst.kind == Operand::Kind::Register) a.mov(sized(gp(dst.base), wide ? Size::W64 : Size::W32), r);
        else k.store(wide ? Move::W64 : Move::W32, dst, x86::r11);  // a slot register too
        return;
    }
    case FOp1::NegF32: case FOp1::AbsF32: {
        if (src.kind == Operand::Kind::Float || is_xmm(src)) a.movd(x86::r11d, k.float_in(src, false, x86::xmm1));
        else a.mov(x86::r11d, k.memory(src, 4));
        if (op == FOp1::NegF32) a.xor_(x86::r11d, Imm(static_cast<int32_t>(0x80000000u)));
        else a.and_(x86::r11d, Imm(0x7FFFFFFF));
        if (dst.kind == Operand::Kind::Float) a.movd(x86::xmm0, x86::r11d);
        else k.store(Move::W32, dst, x86::r11);
        return;
    }
    case FOp1::NegF64: case FOp1::AbsF64: {
        if (src.kind == Operand::Kind::Float || is_xmm(src)) a.movq(x86::r11, k.float_in(src, true, x86::xmm1));
        else a.mov(x86::r11, k.memory(src, 8));
        if (op == FOp1::NegF64) a.btc(x86::r11, Imm(63));
        else a.btr(x86::r11, Imm(63));
        if (dst.kind == Operand::Kind::Float) a.movq(x86::xmm0, x86::r11);
        else k.store(Move::W64, dst, x86::r11);
        return;
    }
    }
}

void Compiler::fop2(FOp2 op, Operand dst, Operand a, Operand b) {
    Impl::ForgetAfter forget{*impl_};
    Impl::Borrow borrow{*impl_, {dst, a, b}};
    auto& k = *impl_;
    const bool dbl = op == FOp2::AddF64 || op == FOp2::SubF64 || op == FOp2::MulF64 || op == FOp2::DivF64;
    const bool commutes = op == FOp2::AddF32 || op == FOp2::AddF64 || op == FOp2::MulF32 || op == FOp2::MulF64;
    if (commutes && is_xmm(dst) && is_xmm(b) && b.value == dst.value) std::swap(a, b);
    // In a slot register itself when that keeps the rest of it: a single's upper bytes stay in
    // place only when the destination is the first operand.
    const bool same_a = is_xmm(dst) && is_xmm(a) && dst.value == a.value;
    const bool in_dst = is_xmm(dst) && !(is_xmm(b) && b.value == dst.value) && (same_a || dbl);
    const Xmm t = in_dst ? xmm_of(dst) : x86::xmm1;
    if (const Xmm in = k.float_in(a, dbl, t); in != t) k.a.movaps(t, in);
    asmjit::InstId id = 0;
    switch (op) {
    case FOp2::AddF32: id = x86::Inst::kIdAddss; break;
    case FOp2::AddF64: id = x86::Inst::kIdAddsd; break;
    case FOp2::SubF32: id = x86::Inst::kIdSubss; break;
    case FOp2::SubF64: id = x86::Inst::kIdSubsd; break;
    case FOp2::MulF32: id = x86::Inst::kIdMulss; break;
    case FOp2::MulF64: id = x86::Inst::kIdMulsd; break;
    case FOp2::DivF32: id = x86::Inst::kIdDivss; break;
    case FOp2::DivF64: id = x86::Inst::kIdDivsd; break;
    }
    k.a.emit(id, t, k.float_source(b, dbl));
    k.float_out(dst, dbl, t);
}

void Compiler::fcmp(bool is_double, Operand a, Operand b) {
    Impl::ForgetAfter forget{*impl_};
    Impl::Borrow borrow{*impl_, {a, b}};
    auto& k = *impl_;
    const Xmm right = k.float_in(b, is_double, x86::xmm1);
    k.a.emit(is_double ? x86::Inst::kIdUcomisd : x86::Inst::kIdUcomiss, right, k.float_source(a, is_double));
}

Jump Compiler::jump() {
    asmjit::Label site = impl_->a.newLabel();
    impl_->a.jmp(site);
    return impl_->new_jump(site);
}

Jump Compiler::cmp_jump(Cond cond, Size size, Operand a, Operand b) {
    if (cond >= Cond::FEqual) {
        impl_->errors.failed = true;
        return {};
    }
    op2u(Op2::Sub, size, a, b);
    asmjit::Label site = impl_->a.newLabel();
    impl_->a.j(cond_code(cond), site);
    return impl_->new_jump(site);
}

Jump Compiler::flags_jump(Cond cond) {
    if (cond >= Cond::FEqual) {
        impl_->errors.failed = true;
        return {};
    }
    asmjit::Label site = impl_->a.newLabel();
    impl_->a.j(cond_code(cond), site);
    return impl_->new_jump(site);
}

void Compiler::flags_jump_to(Cond cond, Label label) {
    if (cond >= Cond::FEqual || !label.valid() || label.id >= impl_->labels.size()) {
        impl_->errors.failed = true;
        return;
    }
    impl_->a.j(cond_code(cond), impl_->labels[label.id]);
}

void Compiler::ijump(Reg target) {
    Impl::ForgetAfter forget{*impl_};
    impl_->a.jmp(gp(target));
}

void Compiler::set_label(Jump jump, Label label) {
    if (!jump.valid() || jump.id >= impl_->jumps.size() || !label.valid()) {
        impl_->errors.failed = true;
        return;
    }
    impl_->jumps[jump.id].target = label.id;
}

Jump Compiler::call(Signature signature) {
    Impl::ForgetAfter forget{*impl_};
    impl_->shuffle_arguments(signature);
    asmjit::Label site = impl_->a.newLabel();
    impl_->a.call(site);
    return impl_->new_jump(site);
}

Jump Compiler::call_rewritable(Signature signature, uint64_t initial_target) {
    Impl::ForgetAfter forget{*impl_};
    auto& k = *impl_;
    if (!k.host_calls) k.errors.failed = true;
    if (k.data == nullptr) {
        k.code.newSection(&k.data, ".data", SIZE_MAX, asmjit::SectionFlags::kNone,
                          static_cast<uint32_t>(round_to_pages(1)));
    }
    asmjit::Label slot = k.a.newLabel();
    k.a.section(k.data);
    k.a.bind(slot);
    k.a.embedUInt64(initial_target);
    k.a.section(k.code.textSection());
    k.shuffle_arguments(signature);
    k.a.call(x86::qword_ptr(slot));
    Jump jump = k.new_jump({}, slot);
    k.jumps[jump.id].target = UINT32_MAX - 1;  // needs no label
    return jump;
}

void Compiler::icall(Signature signature, Operand target, bool tail) {
    Impl::ForgetAfter forget{*impl_};
    auto& a = impl_->a;
    if (!impl_->host_calls) impl_->errors.failed = true;
    impl_->shuffle_arguments(signature);
    if (target.kind == Operand::Kind::Register && !tail) {
        a.call(gp(target.base));
        return;
    }
    {
        Impl::Borrow borrow{*impl_, {target}};
        impl_->load(Move::W64, x86::r11, target);
    }
    if (tail) {
        impl_->epilogue();
        a.jmp(x86::r11);
        return;
    }
    a.call(x86::r11);
}

GeneratedCode Compiler::generate() {
    auto& k = *impl_;
    if (k.generated) return {};
    k.generated = true;
    for (const JumpRecord& jump : k.jumps) {
        if (jump.target == UINT32_MAX - 1) continue;
        if (jump.target == UINT32_MAX) return {};
        const asmjit::LabelEntry* to = k.code.labelEntry(k.labels[jump.target]);
        k.code.bindLabel(jump.site, to->section()->id(), to->offset());
    }
    if (k.errors.failed) return {};
    if (k.code.flatten() != asmjit::kErrorOk || k.code.resolveUnresolvedLinks() != asmjit::kErrorOk) return {};
    const size_t size = round_to_pages(k.code.codeSize());
    uint8_t* block = allocate_code_block(size);
    if (block == nullptr) return {};
    if (k.code.relocateToBase(reinterpret_cast<uintptr_t>(block)) != asmjit::kErrorOk ||
        k.code.copyFlattenedData(block, size, asmjit::CopySectionFlags::kPadTargetBuffer) != asmjit::kErrorOk) {
        release_code_block(block, size);
        return {};
    }
    std::memcpy(block, &size, sizeof(size));
    const size_t code_size = k.data != nullptr ? static_cast<size_t>(k.data->offset()) : size;
    if (!seal_code_block(block, code_size)) {
        release_code_block(block, size);
        return {};
    }
    k.block = block;
    return {block, size, 0};
}

uintptr_t Compiler::label_address(Label label) const {
    return reinterpret_cast<uintptr_t>(impl_->block) + impl_->code.labelOffsetFromBase(impl_->labels[label.id]);
}

uintptr_t Compiler::jump_patch_address(Jump jump) const {
    return reinterpret_cast<uintptr_t>(impl_->block) + impl_->code.labelOffsetFromBase(impl_->jumps[jump.id].slot);
}

void free_code(void* code) {
    if (code == nullptr) return;
    size_t size;
    std::memcpy(&size, code, sizeof(size));
    release_code_block(static_cast<uint8_t*>(code), size);
}

void set_jump_addr(uintptr_t patch_address, uintptr_t new_target, intptr_t executable_offset) {
    auto* slot = reinterpret_cast<uint64_t*>(patch_address - executable_offset);
    __atomic_store_n(slot, static_cast<uint64_t>(new_target), __ATOMIC_RELEASE);
}

} // namespace N64Vesk::kit
