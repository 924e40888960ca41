#pragma once
// The code-emitter kit: a small x86-64 instruction layer with a fixed register model, labels
// bound after the fact and calls whose targets can be replaced once the code runs. The kit
// knows nothing about MIPS.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace N64Vesk::kit {

// Scratch registers are free across the function and clobbered by calls; saved registers keep
// their values across calls and are restored by return; r4 carries the first argument of every
// call, so any call clobbers it. Stack is the stack pointer, the base of the function's locals;
// nothing writes it. R6 is a scratch register only where every_register_shifts(): elsewhere
// it holds the count of a shift by a register. R7 is the kit's own unless the function lends it
// (lend_r7).
enum class Reg : uint8_t { R0, R1, R2, R3, R4, R5, R6, R7, S0, S1, S2, S3, S4, S5, Stack };

// Whether the host shifts by a count in any register (BMI2), which leaves R6 free.
bool every_register_shifts();
// Whether the code sets and reads the guest base itself, which leaves S0 free (see
// set_guest_base).
bool guest_base_instructions();

struct Operand {
    enum class Kind : uint8_t {
        Register,   // base
        Immediate,  // value
        Memory,     // [base + value]
        Guest,      // guest memory, at (index + value) modulo 2^32 (see set_guest_base)
        Absolute,   // [value]
        Float,      // fr0
        Xmm,        // float register value (2 to 15): a 64-bit slot in its low half
    };
    Kind kind = Kind::Immediate;
    Reg base = Reg::R0;
    Reg index = Reg::R0;
    int64_t value = 0;
    bool operator==(const Operand&) const = default;
};

constexpr Operand reg(Reg r) { return {.kind = Operand::Kind::Register, .base = r}; }
constexpr Operand imm(int64_t value) { return {.kind = Operand::Kind::Immediate, .value = value}; }
constexpr Operand mem(Reg base, int32_t offset = 0) { return {.kind = Operand::Kind::Memory, .base = base, .value = offset}; }
// Guest memory is a 4 GiB window from the thread's guest base: the low word of index plus
// offset, modulo 2^32, is the place in it. Nothing else the code reaches lies in it.
constexpr Operand guest(Reg index, int32_t offset = 0) {
    return {.kind = Operand::Kind::Guest, .index = index, .value = offset};
}
inline Operand absolute(const void* address) {
    return {.kind = Operand::Kind::Absolute, .value = static_cast<int64_t>(reinterpret_cast<uintptr_t>(address))};
}
// The one float scratch register: float argument and result of calls.
constexpr Operand fr0{.kind = Operand::Kind::Float};
// A float register that holds an 8-byte slot through a function: every call clobbers it. Moves
// treat it like memory (a 32-bit move writes only its low 4 bytes), float operations like fr0.
constexpr int first_slot_xmm = 2, last_slot_xmm = 15;
constexpr Operand slot_xmm(int index) { return {.kind = Operand::Kind::Xmm, .value = index}; }

// Width and signedness of a move. W32 writes 4 bytes to memory and zero-extends into a register;
// the narrower forms extend their value to 64 bits when the destination is a register. Into a
// slot register W32 writes its low 4 bytes only, U32 writes them and may change the rest.
enum class Move : uint8_t { W64, W32, U8, S8, U16, S16, U32, S32 };

enum class Size : uint8_t { W64, W32 };

// Shl, Lshr and Ashr take the count modulo the width, as the masked forms do. Mul keeps the low
// half of the product.
enum class Op2 : uint8_t { Add, Sub, And, Or, Xor, Shl, Lshr, Ashr, MShl, MLshr, MAshr, Rotl, Mul };

// Unsigned relations are Less to LessEqual; Sig* are signed; F* hold after fcmp and are false
// when either operand is NaN.
enum class Cond : uint8_t {
    Equal, NotEqual,
    Less, GreaterEqual, Greater, LessEqual,
    SigLess, SigGreaterEqual, SigGreater, SigLessEqual,
    FEqual, FLess, FLessEqual,
};

enum class FOp1 : uint8_t {
    MovF32, MovF64,
    ConvF64FromF32, ConvF32FromF64,
    ConvF32FromS32, ConvF64FromS32, ConvF32FromSW, ConvF64FromSW,
    ConvS32FromF32, ConvS32FromF64, ConvSWFromF32, ConvSWFromF64,  // truncating
    NegF32, NegF64, AbsF32, AbsF64,
};

enum class FOp2 : uint8_t { AddF32, AddF64, SubF32, SubF64, MulF32, MulF64, DivF32, DivF64 };

// Argument and result types of a call: integers in r0, r1, r2 in order, a float in fr0.
enum class Arg : uint8_t { None, Pointer, Word, Int32, F32, F64 };
struct Signature {
    Arg result = Arg::None;
    Arg args[3] = {Arg::None, Arg::None, Arg::None};
};

struct Label {
    uint32_t id = UINT32_MAX;
    bool valid() const { return id != UINT32_MAX; }
};
struct Jump {
    uint32_t id = UINT32_MAX;
    bool valid() const { return id != UINT32_MAX; }
};

// Executable memory holding everything a compiler emitted. executable_offset is what the
// executable address differs from the written one (always 0 here, kept for patching calls).
struct GeneratedCode {
    void* code = nullptr;
    size_t size = 0;
    intptr_t executable_offset = 0;
};

class Compiler {
public:
    Compiler();
    ~Compiler();
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    // A label at the current position.
    Label label();
    // Pads with no-operation instructions up to the next multiple of bytes from the start of the
    // code block (which starts on a page).
    void align(uint32_t bytes);
    // Changes whenever code is emitted or a label bound.
    uint64_t mark() const;

    // Starts a function of two pointer arguments: moved to s0 and s1 when args_to_saved, kept
    // in r0 and r1 otherwise. Saves the first `saveds` saved registers (at most 6) and reserves
    // local_bytes of locals from [stack + 0].
    void enter(bool args_to_saved, int scratches, int float_scratches, int saveds, int local_bytes = 0);
    // Starts a function that only calls (call, set_label) of this compiler reach: it saves no
    // registers, its caller's s0 and s1 are its own, and it reserves local_bytes of locals from
    // [stack + 0]. A function without locals fails the generation where it reaches the stack.
    // One that calls the host (icall, call_rewritable), or a body that may, keeps the stack
    // aligned for it; one that calls neither can be entered at any alignment and sets none aside
    // (its generation fails where it calls the host).
    void enter_body(int local_bytes, bool calls_host = true);
    // From here until the next enter or enter_body (or lend_r7(false)), R7 is the function's: the
    // few operations that need a second register of the kit's own set one aside on the stack
    // while they run.
    void lend_r7(bool lent = true);
    // In a function that enter reserved at least 8 bytes of locals for: the thread's guest base
    // becomes the address in base, and what it was goes to [stack + 0] for restore_guest_base.
    // Where !guest_base_instructions(), both call the host, and S0 must hold that address from
    // here on, in this function and the bodies it calls.
    void set_guest_base(Reg base);
    void restore_guest_base();
    // The guest base's address into out.
    void guest_base(Reg out);
    // Memory reached through a never overlaps memory reached through b, so a store through
    // one leaves what the kit knows of the other.
    void separate_memory(Reg a, Reg b);
    // Restores the saved registers of the latest enter and returns.
    void return_void();

    void mov(Move width, Operand dst, Operand src);
    // dst := src's 8 bytes with their two 4-byte halves exchanged; a slot register stays out
    // of the integer registers.
    void mov_exchanged(Operand dst, Operand src);
    // dst := src's low word sign-extended to 64 bits; src keeps its value.
    void mov_sign_extended(Operand dst, Reg src);
    // dst := a op b. With set_flags the host flags of the result are kept for the next
    // jump, select or flags on a condition that fits the operation (Sub: every integer relation,
    // the others: Equal and NotEqual).
    void op2(Op2 op, Size size, Operand dst, Operand a, Operand b, bool set_flags = false);
    // The same without a result: sets the flags only.
    void op2u(Op2 op, Size size, Operand a, Operand b);
    // r1:r0 := r0 * r1 as a 128-bit product.
    void lmul(bool is_signed);
    // r0 := r0 / r1, r1 := r0 % r1. The caller keeps r1 non-zero and away from overflow.
    void divmod(bool is_signed, Size size);
    // dst := src when the condition holds.
    void select(Cond cond, Size size, Reg dst, Operand src);
    // dst := 1 when the condition holds, else 0 (64-bit write).
    void flags(Cond cond, Operand dst);

    void fop1(FOp1 op, Operand dst, Operand src);
    void fop2(FOp2 op, Operand dst, Operand a, Operand b);
    // Compares a with b as floats (double when is_double) for FEqual, FLess, FLessEqual.
    void fcmp(bool is_double, Operand a, Operand b);

    Jump jump();
    Jump cmp_jump(Cond cond, Size size, Operand a, Operand b);
    // Jumps on the flags the latest op2u, set_flags op2 or cmp_jump left (integer relations).
    Jump flags_jump(Cond cond);
    // The same to a label already emitted, in the short form where it reaches.
    void flags_jump_to(Cond cond, Label label);
    void ijump(Reg target);
    // Binds a jump or a direct call to a label; may come before or after the label is emitted.
    void set_label(Jump jump, Label label);

    // A direct call, bound later with set_label.
    Jump call(Signature signature);
    // A call through a slot that set_jump_addr can rewrite after generation.
    Jump call_rewritable(Signature signature, uint64_t initial_target);
    // Calls a host function at a constant address or in a register; a tail call returns from the
    // current function first and the callee returns straight to its caller.
    void icall(Signature signature, Operand target, bool tail = false);

    // Lays out and relocates everything into executable memory; an empty result when code
    // cannot be generated (an unbound jump, an encoding error, no memory). The compiler takes
    // no further code afterwards.
    GeneratedCode generate();
    // After generate: where a label ended up, and where a rewritable call keeps its target.
    uintptr_t label_address(Label label) const;
    uintptr_t jump_patch_address(Jump jump) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Releases what generate returned.
void free_code(void* code);
// Redirects the rewritable call whose slot is at patch_address; safe while the code runs.
void set_jump_addr(uintptr_t patch_address, uintptr_t new_target, intptr_t executable_offset);

} // namespace N64Vesk::kit
