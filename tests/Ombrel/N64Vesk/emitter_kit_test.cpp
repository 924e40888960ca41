// Every kit operation, run natively on tables of inputs. Test functions take (input words,
// output words): s0 points at the inputs, s1 at the outputs.
#include "N64Vesk/emitter_kit.h"
#include "platform/thread.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <span>

namespace N64Vesk::kit {
namespace {

using Body = std::function<void(Compiler&)>;
using TestFunction = void(const uint64_t* in, uint64_t* out);

// Owns the generated code of one body and gives it back on destruction, so the function pointer is
// good only while the object lives.
class Built {
public:
    // The entry label is taken before enter(), so a call through it runs the frame setup as well.
    // Body runs between that setup and the return and must not emit a return of its own. The
    // fourth argument of enter() is the number of saved registers; five cover S0 to S4, so a body
    // may use S2 freely.
    explicit Built(const Body& body, int local_bytes = 0) {
        Compiler c;
        const Label entry = c.label();
        c.enter(true, 4, 1, 5, local_bytes);
        body(c);
        c.return_void();
        code_ = c.generate();
        // A label's address is asked for only once generate() has produced code. After a failure
        // fn_ stays null, which is what ok() reports.
        if (code_.code != nullptr) fn_ = reinterpret_cast<TestFunction*>(c.label_address(entry));
    }
    ~Built() { free_code(code_.code); }
    bool ok() const { return fn_ != nullptr; }
    // Needs ok() to be true, since it calls through fn_ without a test. The arrays must be at
    // least as long as the words the body reads and writes.
    void run(const uint64_t* in, uint64_t* out) const { fn_(in, out); }

private:
    GeneratedCode code_;
    TestFunction* fn_ = nullptr;
};

// The fill is not zero and has the top bit of each byte set, so bytes an operation left alone
// differ from bytes it cleared or filled with a sign.
constexpr uint64_t kFill = 0xA5A5A5A5A5A5A5A5ull;

// Runs body with in[] and returns out[0..3], pre-filled with kFill.
std::array<uint64_t, 4> run(const Body& body, std::array<uint64_t, 4> in = {}, int local_bytes = 0) {
    // Built stays in scope until the results are in out, and the code is freed at the return.
    Built built(body, local_bytes);
    // ASSERT macros work only in functions returning void, so a failed generation is recorded here
    // and the call below is skipped. The caller then gets four words of kFill, and its own checks
    // go on without a jump through null.
    EXPECT_TRUE(built.ok());
    std::array<uint64_t, 4> out;
    out.fill(kFill);
    if (built.ok()) built.run(in.data(), out.data());
    return out;
}

// Word i lies 8 * i bytes from the register, so in_word(2) is [s0 + 16]. Both helpers rely on S0
// and S1 keeping what enter() put there, so a body must not overwrite those two.
Operand in_word(int i) { return mem(Reg::S0, 8 * i); }
Operand out_word(int i) { return mem(Reg::S1, 8 * i); }

// Values on both sides of the 32-bit and 64-bit sign boundaries. 0x80000000 and 0xFFFFFFFF80000000
// share their low word and differ only above it, so a constant widened with the wrong extension
// shows up.
const uint64_t kValues[] = {0,
                            1,
                            0x7FFFFFFFull,
                            0x80000000ull,
                            0xFFFFFFFFull,
                            0xFFFFFFFF80000000ull,
                            0x8000000000000000ull,
                            0xFFFFFFFFFFFFFFFFull,
                            0x123456789ABCDEF0ull,
                            0x00000000000000A1ull,
                            0x0000000000000021ull,
                            0xFEDCBA9876543210ull};

TEST(EmitterKit, MovesExtendLoadsAndWriteOnlyTheirWidth) {
    // For each width, extend gives the whole 64-bit register expected after a load, and bytes
    // tells how much of memory a store may touch.
    struct Case {
        Move width;
        uint64_t (*extend)(uint64_t);
        int bytes;
    };
    const Case cases[] = {
        {Move::W64, [](uint64_t v) { return v; }, 8},
        {Move::W32, [](uint64_t v) { return v & 0xFFFFFFFF; }, 4},
        {Move::U32, [](uint64_t v) { return v & 0xFFFFFFFF; }, 4},
        {Move::S32, [](uint64_t v) { return uint64_t(int64_t(int32_t(v))); }, 4},
        {Move::U16, [](uint64_t v) { return v & 0xFFFF; }, 2},
        {Move::S16, [](uint64_t v) { return uint64_t(int64_t(int16_t(v))); }, 2},
        {Move::U8, [](uint64_t v) { return v & 0xFF; }, 1},
        {Move::S8, [](uint64_t v) { return uint64_t(int64_t(int8_t(v))); }, 1},
    };
    for (const Case& k : cases) {
        for (uint64_t v : {0x123456789ABCDEF0ull, 0xFEDCBA9876548281ull, 0x0000000000007F7Full}) {
            SCOPED_TRACE(testing::Message() << "width " << int(k.width) << " value " << std::hex << v);
            // Shifting a 64-bit one by 64 is undefined, so the 8-byte width gets its mask apart.
            // For 2 bytes the mask is (1 << 16) - 1 = 0xFFFF.
            const uint64_t narrow_mask = k.bytes == 8 ? ~0ull : (1ull << (8 * k.bytes)) - 1;
            const auto out = run(
                [&](Compiler& c) {
                    c.mov(k.width, reg(Reg::R0), in_word(0));          // load from memory
                    c.mov(Move::W64, out_word(0), reg(Reg::R0));
                    c.mov(Move::W64, reg(Reg::R1), in_word(0));
                    c.mov(k.width, reg(Reg::R2), reg(Reg::R1));        // register to register
                    c.mov(Move::W64, out_word(1), reg(Reg::R2));
                    c.mov(k.width, out_word(2), reg(Reg::R1));         // store from a register
                    // The constant passed is the whole 64-bit value even for a narrow store, so
                    // the kit has to take its low bytes itself.
                    c.mov(k.width, out_word(3), imm(int64_t(v)));      // store a constant
                },
                {v});
            // With S16 and 0xFEDCBA9876548281, the low half 0x8281 has its sign bit set, so both
            // registers must read 0xFFFFFFFFFFFF8281.
            EXPECT_EQ(out[0], k.extend(v));
            EXPECT_EQ(out[1], k.extend(v));
            // With the same value and a 2-byte width, memory must read 0xA5A5A5A5A5A58281: the two
            // low bytes are stored and the other six still hold the fill.
            EXPECT_EQ(out[2], (kFill & ~narrow_mask) | (v & narrow_mask));
            EXPECT_EQ(out[3], (kFill & ~narrow_mask) | (v & narrow_mask));
        }
    }
    // Absolute addressing and 64-bit constants; absolute addressing leaves r5 alone.
    static uint64_t cell = 0x1122334455667788ull;
    const auto out = run(
        [](Compiler& c) {
            // R5 is given a value that is read back only at the end, after both absolute accesses.
            // The ~1ull expected of out[2] is this -2.
            c.mov(Move::W64, reg(Reg::R5), imm(-2));
            // Source and destination are both in memory, so the kit has to carry the value through
            // a register that the body did not name.
            c.mov(Move::W64, out_word(0), in_word(1));
            c.mov(Move::W64, reg(Reg::R2), absolute(&cell));
            c.mov(Move::W64, out_word(1), reg(Reg::R2));
            // The constant does not fit in 32 bits and the target is an absolute address. It comes
            // after the load above, so out[1] holds the old contents of cell and cell itself the
            // new ones.
            c.mov(Move::W64, absolute(&cell), imm(0x0102030405060708ll));
            c.mov(Move::W64, out_word(2), reg(Reg::R5));
        },
        {0, 0xCAFEF00Dull});
    EXPECT_EQ(out[0], 0xCAFEF00Dull);
    EXPECT_EQ(out[1], 0x1122334455667788ull);
    EXPECT_EQ(cell, 0x0102030405060708ull);
    EXPECT_EQ(out[2], ~1ull);
}

// Guest memory is a 4 GiB window from the thread's guest base, addressed by the low word of the
// index plus the offset, modulo 2^32; the base the thread had comes back at the return.
TEST(EmitterKit, GuestMemoryIsAWindowFromTheThreadsGuestBase) {
    Compiler c;
    const Label entry = c.label();
    // This test builds its function by hand because the guest base has to be set and restored
    // between the frame setup and the return.
    c.enter(true, 4, 1, 2, 8);
    c.set_guest_base(Reg::S0);  // the window starts at in[]
    // Only the low word, 8, counts as the index, so guest(R0, 0) is in[1]. Were the upper word
    // used, the address would fall far outside the array.
    c.mov(Move::W64, reg(Reg::R0), imm(int64_t(0xFFFFFFFF00000008ull)));  // an upper word to ignore
    c.mov(Move::W64, out_word(0), guest(Reg::R0, 0));
    c.mov(Move::W64, reg(Reg::R4), imm(0xFFFFFFFC));  // wraps round to 8
    // 0xFFFFFFFC + 12 is 0x100000008, which wraps to 8 within the window, so this reads in[1] once
    // more. An address computed in 64 bits would read 4 GiB past it.
    c.mov(Move::W64, out_word(1), guest(Reg::R4, 12));
    c.mov(Move::W64, reg(Reg::R3), imm(32));
    // 32 - 8 = 24 is the byte offset of in[3]. Four bytes are written, and as the upper half of
    // in[3] starts at zero the whole word reads 77.
    c.mov(Move::W32, guest(Reg::R3, -8), imm(77));
    // 32 - 16 = 16 is the offset of in[2], which holds 41, so a guest operand inside an addition
    // gives 42.
    c.op2(Op2::Add, Size::W64, reg(Reg::R5), guest(Reg::R3, -16), imm(1));
    c.mov(Move::W64, out_word(2), reg(Reg::R5));
    c.guest_base(Reg::R2);
    c.mov(Move::W64, out_word(3), reg(Reg::R2));
    // The restore has to run before the return, since after it the thread would go on with a base
    // pointing into in[].
    c.restore_guest_base();
    c.return_void();
    const GeneratedCode code = c.generate();
    ASSERT_NE(code.code, nullptr);
    static int marker;
    // A recognisable base is put in place for the call, so that the generated code's restore can
    // be told from a base that was merely left at its usual value.
    void* const before = platform::exchange_thread_segment_base(&marker);
    uint64_t in[4] = {1, 0x1111222233334444ull, 41, 0}, out[4] = {};
    reinterpret_cast<TestFunction*>(c.label_address(entry))(in, out);
    // One exchange does two jobs: the value it returns shows that the generated code brought the
    // marker back, and the value it stores gives the thread its own base again.
    EXPECT_EQ(platform::exchange_thread_segment_base(before), &marker);
    EXPECT_EQ(out[0], 0x1111222233334444ull);
    EXPECT_EQ(out[1], 0x1111222233334444ull);
    EXPECT_EQ(in[3], 77u);
    EXPECT_EQ(out[2], 42u);
    EXPECT_EQ(out[3], uint64_t(reinterpret_cast<uintptr_t>(in)));
    free_code(code.code);
}

// The model for the kit's integer operations. A W32 result comes back zero-extended to 64 bits,
// which is also what the tests expect in a destination register.
uint64_t reference(Op2 op, Size size, uint64_t a, uint64_t b) {
    const bool w = size == Size::W64;
    // Counts are taken modulo the operand width, and this also keeps the C++ shifts below defined.
    // A count of 33 shifts by 33 at W64 but by 1 at W32, and 0x41 shifts by 1 at both.
    const unsigned count = unsigned(b) & (w ? 63 : 31);
    uint64_t r = 0;
    switch (op) {
    case Op2::Add: r = a + b; break;
    case Op2::Sub: r = a - b; break;
    case Op2::And: r = a & b; break;
    case Op2::Or: r = a | b; break;
    case Op2::Xor: r = a ^ b; break;
    case Op2::Shl: case Op2::MShl: r = w ? a << count : uint32_t(a) << count; break;
    case Op2::Lshr: case Op2::MLshr: r = w ? a >> count : uint32_t(a) >> count; break;
    // The value must be signed at its own width before it is shifted. At W32, 0xFFFFFFFF80000000
    // by 33 takes the low word as a negative number and shifts it by 1, giving 0xC0000000.
    case Op2::Ashr: case Op2::MAshr: r = w ? uint64_t(int64_t(a) >> count) : uint32_t(int32_t(a) >> count); break;
    case Op2::Rotl: r = w ? std::rotl(a, int(count)) : std::rotl(uint32_t(a), int(count)); break;
    case Op2::Mul: r = a * b; break;
    }
    // Add, Sub and the bitwise cases work on 64 bits at both sizes. The low word of their result
    // does not depend on the upper halves, so cutting it here is enough for W32.
    return w ? r : r & 0xFFFFFFFF;
}

// Each operation at both sizes on each pair of inputs, traced, with the result the host's own
// arithmetic gives.
void for_each_operation(std::span<const Op2> ops, std::span<const std::pair<uint64_t, uint64_t>> pairs,
                        const std::function<void(Op2, Size, uint64_t a, uint64_t b, uint64_t expected)>& check) {
    for (Op2 op : ops)
        for (Size size : {Size::W64, Size::W32})
            for (auto [a, b] : pairs) {
                // The trace stays in scope during the call to check, so a failure inside the
                // caller's lambda is reported with its operation, size and inputs.
                SCOPED_TRACE(testing::Message() << "op " << int(op) << " size " << int(size) << std::hex << " a " << a << " b " << b);
                check(op, size, a, b, reference(op, size, a, b));
            }
}

// The kit reads registers in place of memory they hold; each case changes that memory or that
// register behind the first read, or reaches the read from two paths.
TEST(EmitterKit, MemoryHeldInRegistersIsReadAgainAfterItChanges) {
    // The expected array lists the four output words in full. Words a body leaves alone are given
    // as kFill, so a stray store also fails the case.
    struct Case {
        const char* name;
        Body body;
        std::array<uint64_t, 4> in;
        std::array<uint64_t, 4> expected;
    };
    const Operand r0 = reg(Reg::R0), r1 = reg(Reg::R1);
    const Case cases[] = {
        {"store over the upper word",
         [&](Compiler& c) {
             c.mov(Move::W64, r0, in_word(0));
             // The store changes the upper half of in[0] while r0 still holds the old 5. The
             // second read must give 0x100000005, and taking r0 in its place would give 5.
             c.mov(Move::W32, mem(Reg::S0, 4), imm(1));
             c.mov(Move::W64, out_word(0), in_word(0));
         },
         {5}, {0x100000005ull, kFill, kFill, kFill}},
        {"store through another pointer to the same memory",
         [&](Compiler& c) {
             c.mov(Move::W64, r1, reg(Reg::S0));
             c.mov(Move::W64, r0, in_word(0));
             // r1 holds the same address as s0, but the operand names another register. A store
             // through any pointer may therefore hit memory held under another name, and the
             // addition has to read 9 where r0 still has 5.
             c.mov(Move::W64, mem(Reg::R1, 0), imm(9));
             c.op2(Op2::Add, Size::W64, out_word(0), in_word(0), imm(0));
         },
         {5}, {9, kFill, kFill, kFill}},
        {"register overwritten by an operation",
         [&](Compiler& c) {
             c.mov(Move::W64, out_word(0), in_word(0));
             // The operation puts 7 + 1 = 8 into r0. If the kit noted that r0 held out[0] from the
             // move above, that note must end here, or out[1] would get 8 in place of 5.
             c.op2(Op2::Add, Size::W64, r0, in_word(1), imm(1));
             c.mov(Move::W64, out_word(1), out_word(0));
         },
         {5, 7}, {5, 5, kFill, kFill}},
        {"two paths meet at a label",
         [&](Compiler& c) {
             c.mov(Move::W64, r0, imm(42));
             // in[1] is 7, so the jump is taken and r0 reaches the label holding 42. Only the path
             // that falls through has in[0] in r0, so what is known on that path alone cannot be
             // used after the label.
             const Jump taken = c.cmp_jump(Cond::Equal, Size::W64, in_word(1), imm(7));
             c.mov(Move::W64, r0, in_word(0));
             c.set_label(taken, c.label());
             c.mov(Move::W64, out_word(0), in_word(0));
         },
         {5, 7}, {5, kFill, kFill, kFill}},
        {"low word rewritten",
         [&](Compiler& c) {
             c.op2(Op2::Add, Size::W32, r0, in_word(0), imm(1));
             c.mov_sign_extended(out_word(0), Reg::R0);
             // out[0] held the sign-extended 6 whose low word is also in r0. This narrower store
             // replaces that low word, so the addition after it must see 0x10.
             c.mov(Move::W32, out_word(0), imm(0x10));
             c.op2(Op2::Add, Size::W32, r0, out_word(0), imm(0));
             c.mov_sign_extended(out_word(1), Reg::R0);
         },
         {5}, {0x10, 0x10, kFill, kFill}},
        {"a held low word is not the whole doubleword",
         [&](Compiler& c) {
             // The 32-bit addition leaves r0 as 0x00000000FFFFFFFF, while the sign-extended store
             // puts all ones in out[0]. Their low words match but their upper words do not.
             c.op2(Op2::Add, Size::W32, r0, in_word(0), imm(0));
             c.mov_sign_extended(out_word(0), Reg::R0);
             c.mov(Move::W64, out_word(1), r0);
             // A 64-bit read of out[0] must go to memory and give all ones. Using r0 would give
             // 0xFFFFFFFF here and make the comparison with -1 below come out unequal.
             c.op2(Op2::Add, Size::W64, out_word(2), out_word(0), imm(0));
             c.op2u(Op2::Sub, Size::W64, out_word(0), imm(-1));
             c.flags(Cond::Equal, out_word(3));
         },
         {0xFFFFFFFFull}, {~0ull, 0xFFFFFFFFull, ~0ull, 1}},
        {"call between",
         [&](Compiler& c) {
             c.mov(Move::W64, r0, in_word(0));
             c.mov(Move::W64, r1, in_word(0));
             // The unary plus turns the lambda into a plain function pointer. The function
             // overwrites rax and rsi, as a callee may under the calling convention, with 3 and 4,
             // so a read that still trusted a register from before the call would not give 5.
             c.icall({}, imm(static_cast<int64_t>(reinterpret_cast<uintptr_t>(+[] {
                         asm volatile("mov $3, %%rax\n\tmov $4, %%rsi" ::: "rax", "rsi");
                     }))));
             c.mov(Move::W64, out_word(0), in_word(0));
             c.op2(Op2::Add, Size::W64, out_word(1), in_word(0), imm(0));
         },
         {5}, {5, 5, kFill, kFill}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Two of the bodies store into their inputs, so they work on a copy and the table stays as
        // it is.
        std::array<uint64_t, 4> in = k.in;
        Built built(k.body);
        ASSERT_TRUE(built.ok());
        std::array<uint64_t, 4> out;
        out.fill(kFill);
        built.run(in.data(), out.data());
        EXPECT_EQ(out, k.expected);
    }
}

TEST(EmitterKit, IntegerOperationsInEveryOperandForm) {
    const Op2 ops[] = {Op2::Add, Op2::Sub, Op2::And, Op2::Or, Op2::Xor, Op2::Shl, Op2::Lshr,
                       Op2::Ashr, Op2::MShl, Op2::MLshr, Op2::MAshr, Op2::Rotl};
    // The second values serve as operands and as shift counts. 33 and 0x41 exceed at least one
    // width, and 0x80000000 as a constant would change value if it were sign-extended from 32 bits
    // at W64.
    const std::pair<uint64_t, uint64_t> pairs[] = {
        {0x123456789ABCDEF0ull, 4}, {0xFFFFFFFF80000000ull, 33}, {0x8000000000000000ull, 63},
        {0x00000000FFFFFFFFull, 0x7FFFFFFFull}, {5, 0xFFFFFFFFFFFFFFFFull}, {0xFEDCBA9876543210ull, 0x41},
        {0x7FFFFFFF, 0x80000000}};
    for_each_operation(ops, pairs, [&](Op2 op, Size size, uint64_t a, uint64_t b, uint64_t expected) {
        const auto out = run(
            [&](Compiler& c) {
                c.mov(Move::W64, reg(Reg::R0), in_word(0));
                c.mov(Move::W64, reg(Reg::R5), in_word(1));
                c.op2(op, size, reg(Reg::R2), reg(Reg::R0), reg(Reg::R5));  // registers
                c.mov(Move::W64, out_word(0), reg(Reg::R2));
                // Both operands and the result are in memory. At W32 this may write only four
                // bytes of out[1].
                c.op2(op, size, out_word(1), in_word(0), in_word(1));     // memory
                // The result's register is also the right operand. Copying the left operand into
                // it first would lose b, which matters for Sub, the shifts and the rotation.
                c.op2(op, size, reg(Reg::R5), reg(Reg::R0), reg(Reg::R5));  // result over b
                c.mov(Move::W64, out_word(2), reg(Reg::R5));
                // The constant may need all 64 bits. With a = 0x7FFFFFFF and b = 0x80000000, Add
                // at W64 must give 0xFFFFFFFF, so b has to count as positive.
                c.op2(op, size, reg(Reg::S2), reg(Reg::R0), imm(int64_t(b)));  // constant
                c.mov(Move::W64, out_word(3), reg(Reg::S2));
            },
            {a, b});
        EXPECT_EQ(out[0], expected);
        // A 32-bit result clears the upper half of a register but leaves the upper half of memory
        // alone, so out[1] is expected to keep 0xA5A5A5A5 there while the other three words have
        // zeros.
        const uint64_t in_memory = size == Size::W64 ? expected : (kFill & ~0xFFFFFFFFull) | expected;
        EXPECT_EQ(out[1], in_memory);
        EXPECT_EQ(out[2], expected);
        EXPECT_EQ(out[3], expected);
    });
    // A constant minus the result's own register (negu and friends).
    for (Size size : {Size::W64, Size::W32}) {
        for (auto [a, b] : pairs) {
            SCOPED_TRACE(testing::Message() << "size " << int(size) << std::hex << " a " << a << " b " << b);
            const auto out = run(
                [&](Compiler& c) {
                    c.mov(Move::W64, reg(Reg::R5), in_word(1));
                    // Loading the constant into R5 first would destroy the value to be subtracted.
                    // With a = 5 and b = all ones, which is -1, the result at W64 is 6.
                    c.op2(Op2::Sub, size, reg(Reg::R5), imm(int64_t(a)), reg(Reg::R5));
                    c.mov(Move::W64, out_word(0), reg(Reg::R5));
                },
                {a, b});
            EXPECT_EQ(out[0], reference(Op2::Sub, size, a, b));
        }
    }
}

// A memory operand combined with a register or a constant in place, and the operations that
// leave their left operand as it is, into memory and into a register.

TEST(EmitterKit, ShiftsByARegisterLeaveR6ToWhatItHolds) {
    // Where the host shifts by any register, r6 is a register like the others: it keeps its
    // value through a shift or rotation by another register and takes a result or a count.
    if (!every_register_shifts()) GTEST_SKIP() << "the host shifts by cl only";
    const Op2 ops[] = {Op2::Shl, Op2::Lshr, Op2::Ashr, Op2::MShl, Op2::MLshr, Op2::MAshr, Op2::Rotl};
    const std::pair<uint64_t, uint64_t> pairs[] = {{0x123456789ABCDEF0ull, 4}, {0xFFFFFFFF80000000ull, 33},
                                                   {0xFEDCBA9876543210ull, 0x41}, {0x7FFFFFFF, 1}};
    constexpr uint64_t held = 0x0BADF00D0BADF00Dull;
    for_each_operation(ops, pairs, [&](Op2 op, Size size, uint64_t a, uint64_t b, uint64_t expected) {
        const auto out = run(
            [&](Compiler& c) {
                c.mov(Move::W64, reg(Reg::R0), in_word(0));
                c.mov(Move::W64, reg(Reg::R5), in_word(1));
                c.mov(Move::W64, reg(Reg::R6), in_word(2));
                c.op2(op, size, reg(Reg::R2), reg(Reg::R0), reg(Reg::R5));  // beside a value in r6
                c.mov(Move::W64, out_word(0), reg(Reg::R2));
                c.mov(Move::W64, out_word(1), reg(Reg::R6));
                c.op2(op, size, reg(Reg::R6), reg(Reg::R0), reg(Reg::R5));  // into r6
                c.mov(Move::W64, out_word(2), reg(Reg::R6));
                // R6 still holds the last result, so the count is loaded again before the case in
                // which one register is both count and destination.
                c.mov(Move::W64, reg(Reg::R6), in_word(1));
                c.op2(op, size, reg(Reg::R6), reg(Reg::R0), reg(Reg::R6));  // over its count in r6
                c.mov(Move::W64, out_word(3), reg(Reg::R6));
            },
            {a, b, held});
        EXPECT_EQ(out[0], expected);
        EXPECT_EQ(out[1], held);
        EXPECT_EQ(out[2], expected);
        EXPECT_EQ(out[3], expected);
    });
}
TEST(EmitterKit, OperationsThatNeedASecondRegisterLeaveALentR7ToWhatItHolds) {
    // With R7 lent, each operation that needs a second register of the kit's own runs beside a
    // value held in R7 (or on R7 itself): out0 takes its result, out1 R7 afterwards. A local at
    // [stack + 8] is read and written while the kit has a register set aside on the stack.
    constexpr uint64_t held = 0x0BADF00D0BADF00Dull, a = 0xFFFFFFFF80000001ull;
    static uint64_t cell = 0;
    // The local is the second word of the 16 bytes of locals requested in run() below. If the kit
    // moves the stack pointer to set a register aside, this operand must still reach the same
    // word.
    const Operand local = mem(Reg::Stack, 8);
    struct Case {
        const char* operation;
        Body body;
        // Most cases leave R7 at held. The last one operates on R7 itself and so states its own
        // expected value.
        uint64_t result, r7 = held;
    };
    const Case cases[] = {
        {"a wide constant added to a local in place",
         [&](Compiler& c) {
             c.mov(Move::W64, local, in_word(1));
             // The constant needs more than 32 bits, so it cannot be an immediate of a 64-bit add
             // on the host and has to pass through a register.
             c.op2(Op2::Add, Size::W64, local, local, imm(0x123456789ll));
             c.mov(Move::W64, out_word(0), local);
         },
         a + 0x123456789ull},
        {"a wide constant and a register into a local",
         [&](Compiler& c) {
             c.mov(Move::W64, reg(Reg::R0), in_word(1));
             c.op2(Op2::Xor, Size::W64, local, reg(Reg::R0), imm(0x0F0F0F0F0F0Fll));
             c.mov(Move::W64, out_word(0), local);
         },
         a ^ 0x0F0F0F0F0F0Full},
        {"an absolute store and load",
         [&](Compiler& c) {
             c.mov(Move::W64, absolute(&cell), in_word(1));
             c.mov(Move::W64, out_word(0), absolute(&cell));
         },
         a},
        {"a divide",
         [&](Compiler& c) {
             c.mov(Move::W64, reg(Reg::R0), in_word(1));
             c.mov(Move::W64, reg(Reg::R1), imm(7));
             // R0 is divided by R1 as unsigned numbers, so a counts as a large positive value.
             // Only the quotient is checked here.
             c.divmod(false, Size::W64);
             c.mov(Move::W64, out_word(0), reg(Reg::R0));
         },
         a / 7},
        {"a long multiply",
         [&](Compiler& c) {
             c.mov(Move::W64, reg(Reg::R0), in_word(1));
             c.mov(Move::W64, reg(Reg::R1), imm(3));
             c.lmul(false);
             c.mov(Move::W64, out_word(0), reg(Reg::R0));
         },
         a * 3},
        {"a float equality",
         [&](Compiler& c) {
             c.fcmp(true, in_word(2), in_word(2));
             c.flags(Cond::FEqual, out_word(0));
         },
         1},
        {"a shift by a count in a local",
         [&](Compiler& c) {
             c.mov(Move::W64, local, imm(36));
             c.mov(Move::W64, reg(Reg::R0), in_word(1));
             // The count comes from the stack, so the kit must read it at the right place whatever
             // it has set aside. Only the lowest of a's low 28 bits is set, so a << 36 is
             // 0x1000000000.
             c.op2(Op2::Shl, Size::W64, reg(Reg::R2), reg(Reg::R0), local);
             c.mov(Move::W64, out_word(0), reg(Reg::R2));
         },
         a << 36},
        {"a rotation by a register",
         [&](Compiler& c) {
             c.mov(Move::W64, reg(Reg::R0), in_word(1));
             c.mov(Move::W64, reg(Reg::R5), imm(8));
             c.op2(Op2::Rotl, Size::W64, reg(Reg::R2), reg(Reg::R0), reg(Reg::R5));
             c.mov(Move::W64, out_word(0), reg(Reg::R2));
         },
         std::rotl(a, 8)},
        {"a wide constant added to the register the kit would set aside first",
         [&](Compiler& c) {
             c.mov(Move::W64, reg(Reg::R5), in_word(1));
             // R5 is both operand and result. If the kit borrowed it for the wide constant, the
             // value to be added to would be gone.
             c.op2(Op2::Add, Size::W64, reg(Reg::R5), reg(Reg::R5), imm(0x100000000ll));
             c.mov(Move::W64, out_word(0), reg(Reg::R5));
         },
         a + 0x100000000ull},
        {"a wide constant added to R7 itself",
         [&](Compiler& c) {
             c.op2(Op2::Add, Size::W64, reg(Reg::R7), reg(Reg::R7), imm(0x100000000ll));
             c.mov(Move::W64, out_word(0), reg(Reg::R7));
         },
         held + 0x100000000ull, held + 0x100000000ull},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.operation);
        const auto out = run(
            [&](Compiler& c) {
                // From here on R7 belongs to the body, so it is lent before the first value goes
                // into it. The kit then has to find its second register elsewhere and put back
                // what that one held.
                c.lend_r7();
                c.mov(Move::W64, reg(Reg::R7), in_word(0));
                k.body(c);
                c.mov(Move::W64, out_word(1), reg(Reg::R7));
            },
            {held, a, std::bit_cast<uint64_t>(1.5)}, 16);
        EXPECT_EQ(out[0], k.result);
        EXPECT_EQ(out[1], k.r7);
    }
}

TEST(EmitterKit, InPlaceMemoryOperationsAndIdentities) {
    const Op2 ops[] = {Op2::Add, Op2::Sub, Op2::And, Op2::Or, Op2::Xor, Op2::Shl, Op2::MAshr, Op2::Rotl};
    // A b of 0 leaves the left operand unchanged under Add, Sub, Or, Xor and the shifts, and a b
    // of all ones does so under And. Work the kit might drop for such constants must still give a
    // correct result.
    const std::pair<uint64_t, uint64_t> pairs[] = {{0x123456789ABCDEF0ull, 0}, {0xFFFFFFFF80000000ull, 0x7FFFFFFFull},
                                                   {5, 0xFFFFFFFFFFFFFFFFull}, {0x7FFFFFFF, 1}};
    for_each_operation(ops, pairs, [&](Op2 op, Size size, uint64_t a, uint64_t b, uint64_t expected) {
        // In place, a 32-bit operation keeps the upper half of the operand that was there. Adding
        // 0x7FFFFFFF to 0xFFFFFFFF80000000 at W32 leaves all ones in memory.
        const uint64_t in_memory = size == Size::W64 ? expected : (a & ~0xFFFFFFFFull) | uint32_t(expected);
        const auto out = run(
            [&](Compiler& c) {
                c.mov(Move::W64, reg(Reg::R5), in_word(1));
                // The input is first copied to the output word in full, so that the next operation
                // has the same memory as left operand and result, with a known upper half.
                c.mov(Move::W64, out_word(0), in_word(0));
                c.op2(op, size, out_word(0), out_word(0), reg(Reg::R5));  // register into memory
                c.mov(Move::W64, out_word(1), in_word(0));
                c.op2(op, size, out_word(1), out_word(1), imm(int64_t(b)));  // constant into memory
                c.mov(Move::W64, reg(Reg::R0), in_word(0));
                c.op2(op, size, out_word(2), reg(Reg::R0), imm(int64_t(b)));  // register to memory
                // Even when the constant changes nothing, a W32 result in a register loses its
                // upper half. 0x123456789ABCDEF0 plus 0 must become 0x9ABCDEF0.
                c.op2(op, size, reg(Reg::S2), in_word(0), imm(int64_t(b)));   // memory to register
                c.mov(Move::W64, out_word(3), reg(Reg::S2));
            },
            {a, b});
        EXPECT_EQ(out[0], in_memory);
        EXPECT_EQ(out[1], in_memory);
        // Unlike the first two words, out[2] was not loaded before the operation, so at W32 its
        // upper half is still the fill.
        EXPECT_EQ(out[2], size == Size::W64 ? expected : (kFill & ~0xFFFFFFFFull) | expected);
        EXPECT_EQ(out[3], expected);
    });
}

// The model for the integer conditions. The unqualified names compare unsigned and the Sig names
// signed; a floating-point condition would come out false here.
bool holds(Cond cond, Size size, uint64_t a, uint64_t b) {
    if (size == Size::W32) {
        a = uint32_t(a);
        b = uint32_t(b);
    }
    // At W32 the inputs were cut to their low words above, so the sign is taken from bit 31.
    // 0x80000000 against 0x7FFFFFFF is then Greater but also SigLess, whereas at W64 both are
    // positive.
    const int64_t sa = size == Size::W64 ? int64_t(a) : int32_t(a), sb = size == Size::W64 ? int64_t(b) : int32_t(b);
    switch (cond) {
    case Cond::Equal: return a == b;
    case Cond::NotEqual: return a != b;
    case Cond::Less: return a < b;
    case Cond::GreaterEqual: return a >= b;
    case Cond::Greater: return a > b;
    case Cond::LessEqual: return a <= b;
    case Cond::SigLess: return sa < sb;
    case Cond::SigGreaterEqual: return sa >= sb;
    case Cond::SigGreater: return sa > sb;
    case Cond::SigLessEqual: return sa <= sb;
    default: return false;
    }
}

TEST(EmitterKit, ConditionsDriveFlagsSelectAndCompareAndJump) {
    const Cond conds[] = {Cond::Equal, Cond::NotEqual, Cond::Less, Cond::GreaterEqual, Cond::Greater,
                          Cond::LessEqual, Cond::SigLess, Cond::SigGreaterEqual, Cond::SigGreater, Cond::SigLessEqual};
    // The pair 0x100000000 and 0x7FFFFFFF changes order with the size: at W64 the first is
    // greater, at W32 it is 0 and therefore less.
    const std::pair<uint64_t, uint64_t> pairs[] = {{1, 2}, {2, 1}, {5, 5}, {0xFFFFFFFFFFFFFFFFull, 1},
                                                   {1, 0xFFFFFFFFFFFFFFFFull}, {0x100000000ull, 0x7FFFFFFFull},
                                                   {0x80000000, 0x7FFFFFFF}};
    for (Cond cond : conds) {
        for (Size size : {Size::W64, Size::W32}) {
            for (auto [a, b] : pairs) {
                SCOPED_TRACE(testing::Message() << "cond " << int(cond) << " size " << int(size) << std::hex << " a " << a << " b " << b);
                const auto out = run(
                    [&](Compiler& c) {
                        // op2u subtracts for the condition alone and stores no result, so flags()
                        // right after it turns the comparison into a 0 or 1 filling the whole
                        // output word.
                        c.op2u(Op2::Sub, size, in_word(0), in_word(1));
                        c.flags(cond, out_word(0));
                        // R0 gets its default of 10 before the subtraction, so that nothing stands
                        // between the operation that sets the condition and the select that uses
                        // it.
                        c.mov(Move::W64, reg(Reg::R0), imm(10));
                        // The last argument asks the operation to leave a condition for the select
                        // that follows, in addition to storing its result in R1.
                        c.op2(Op2::Sub, size, reg(Reg::R1), in_word(0), in_word(1), true);
                        c.select(cond, Size::W64, Reg::R0, imm(20));
                        c.mov(Move::W64, out_word(1), reg(Reg::R0));
                        // The output starts at 0, and 1 is stored only on the taken path. The jump
                        // named done carries the other path past that store.
                        c.mov(Move::W64, out_word(2), imm(0));
                        c.mov(Move::W64, reg(Reg::R2), in_word(0));
                        const Jump taken = c.cmp_jump(cond, size, reg(Reg::R2), in_word(1));
                        const Jump done = c.jump();
                        c.set_label(taken, c.label());
                        c.mov(Move::W64, out_word(2), imm(1));
                        c.set_label(done, c.label());
                    },
                    {a, b});
                const bool expected = holds(cond, size, a, b);
                EXPECT_EQ(out[0], expected ? 1u : 0u);
                EXPECT_EQ(out[1], expected ? 20u : 10u);
                EXPECT_EQ(out[2], expected ? 1u : 0u);
            }
        }
    }
    // Equality after a logical operation.
    const auto out = run([](Compiler& c) {
        // 0x0F & 0xF0 is 0. After a logical operation Equal means that the result is zero, so this
        // gives 1, as does a value combined by Xor with itself.
        c.op2u(Op2::And, Size::W64, in_word(0), imm(0xF0));
        c.flags(Cond::Equal, out_word(0));
        c.op2(Op2::Xor, Size::W64, reg(Reg::R0), in_word(0), in_word(0), true);
        c.flags(Cond::Equal, out_word(1));
    }, {0x0F});
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1], 1u);
}

TEST(EmitterKit, LongMultiplyAndDivide) {
    struct Case {
        uint64_t a, b;
    };
    // No case divides by zero, not even in the low words used at W32, and none divides the lowest
    // signed value by -1. Either would be undefined in the reference arithmetic below, so new
    // cases have to keep to this.
    const Case cases[] = {{3, 7}, {0xFFFFFFFFFFFFFFFFull, 2}, {0x8000000000000000ull, 0x8000000000000003ull},
                          {0x123456789ABCDEF0ull, 0xFEDCBA9876543210ull}, {100, 0xFFFFFFFFFFFFFFF9ull},
                          {0xFFFFFFFF80000000ull, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.a << " " << k.b);
        for (bool is_signed : {false, true}) {
            const auto out = run([&](Compiler& c) {
                c.mov(Move::W64, reg(Reg::R0), in_word(0));
                c.mov(Move::W64, reg(Reg::R1), in_word(1));
                c.mov(Move::W64, reg(Reg::R2), imm(77));  // kept
                // The operands are in R0 and R1, and the product comes back with its low half in
                // R0 and its high half in R1. R2 takes no part and must survive.
                c.lmul(is_signed);
                c.mov(Move::W64, out_word(0), reg(Reg::R0));
                c.mov(Move::W64, out_word(1), reg(Reg::R1));
                c.mov(Move::W64, out_word(2), reg(Reg::R2));
            }, {k.a, k.b});
            // The operands are widened to 128 bits before the multiplication. For all ones times 2
            // the low half is the same either way, but the high half is all ones when signed (-1 *
            // 2 = -2) and 1 when unsigned.
            const unsigned __int128 product = is_signed ? (unsigned __int128)((__int128)int64_t(k.a) * int64_t(k.b))
                                                        : (unsigned __int128)k.a * k.b;
            EXPECT_EQ(out[0], uint64_t(product));
            EXPECT_EQ(out[1], uint64_t(product >> 64));
            EXPECT_EQ(out[2], 77u);
        }
        for (Size size : {Size::W64, Size::W32}) {
            for (bool is_signed : {false, true}) {
                const auto out = run([&](Compiler& c) {
                    c.mov(Move::W64, reg(Reg::R0), in_word(0));
                    c.mov(Move::W64, reg(Reg::R1), in_word(1));
                    c.mov(Move::W64, reg(Reg::R2), imm(77));
                    c.divmod(is_signed, size);
                    // The quotient is in R0 and the remainder in R1. At W32 only four bytes are
                    // stored, so the test makes no demand on the upper halves of the registers.
                    c.mov(size == Size::W64 ? Move::W64 : Move::U32, out_word(0), reg(Reg::R0));
                    c.mov(size == Size::W64 ? Move::W64 : Move::U32, out_word(1), reg(Reg::R1));
                    c.mov(Move::W64, out_word(2), reg(Reg::R2));
                }, {k.a, k.b});
                uint64_t q, r;
                if (size == Size::W64) {
                    if (is_signed) {
                        // C++ division rounds toward zero and the remainder takes the sign of the
                        // dividend: 100 by -7 gives -14 and 2. As unsigned numbers the same inputs
                        // give 0 and 100.
                        q = uint64_t(int64_t(k.a) / int64_t(k.b));
                        r = uint64_t(int64_t(k.a) % int64_t(k.b));
                    } else {
                        q = k.a / k.b;
                        r = k.a % k.b;
                    }
                } else if (is_signed) {
                    // At W32 only the low words are divided. 0xFFFFFFFF80000000 by 3 becomes
                    // -2147483648 by 3, with quotient -715827882 and remainder -2.
                    q = uint32_t(int32_t(k.a) / int32_t(k.b));
                    r = uint32_t(int32_t(k.a) % int32_t(k.b));
                } else {
                    q = uint32_t(k.a) / uint32_t(k.b);
                    r = uint32_t(k.a) % uint32_t(k.b);
                }
                if (size == Size::W32) {
                    // The four-byte stores above left the upper half of each output word at the
                    // fill, so the expected words take it too.
                    q = (kFill & ~0xFFFFFFFFull) | uint32_t(q);
                    r = (kFill & ~0xFFFFFFFFull) | uint32_t(r);
                }
                EXPECT_EQ(out[0], q) << "signed " << is_signed << " size " << int(size);
                EXPECT_EQ(out[1], r) << "signed " << is_signed << " size " << int(size);
                EXPECT_EQ(out[2], 77u);
            }
        }
    }
}

// Puts the bits of a float in the low word with zeros above, which is where a single-precision
// load from an input word finds them. 1.5f becomes 0x3FC00000.
uint64_t f32(float v) { return std::bit_cast<uint32_t>(v); }
uint64_t f64(double v) { return std::bit_cast<uint64_t>(v); }

TEST(EmitterKit, FloatOperations) {
    const float nan32 = std::numeric_limits<float>::quiet_NaN();
    const double nan64 = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, double> pairs[] = {{1.5, 2.25}, {-3.0, 0.5}, {1e10, -1e-3}, {2.0, 2.0}, {0.0, -0.0}};
    const FOp2 ops32[] = {FOp2::AddF32, FOp2::SubF32, FOp2::MulF32, FOp2::DivF32};
    const FOp2 ops64[] = {FOp2::AddF64, FOp2::SubF64, FOp2::MulF64, FOp2::DivF64};
    for (auto [x, y] : pairs) {
        SCOPED_TRACE(testing::Message() << x << " " << y);
        const float fx = float(x), fy = float(y);
        // The order has to match ops32 and ops64, as one index picks both the operation and its
        // expected value.
        const float e32[] = {fx + fy, fx - fy, fx * fy, fx / fy};
        const double e64[] = {x + y, x - y, x * y, x / y};
        for (int i = 0; i < 4; ++i) {
            const auto o32 = run([&](Compiler& c) {
                c.fop2(ops32[i], out_word(0), in_word(0), in_word(1));
                c.fop1(FOp1::MovF32, fr0, in_word(1));
                // fr0 is the right operand and the result together. Loading the left operand into
                // it first would lose y, which shows in subtraction and division.
                c.fop2(ops32[i], fr0, in_word(0), fr0);
                c.fop1(FOp1::MovF32, out_word(1), fr0);
            }, {f32(fx), f32(fy)});
            // Results are compared as bits. As floats, the NaN from 0.0 / -0.0 would not equal
            // itself, and a wrong sign on a zero would go unseen.
            EXPECT_EQ(uint32_t(o32[0]), f32(e32[i]));
            EXPECT_EQ(o32[0] >> 32, kFill >> 32);  // single precision writes 4 bytes
            EXPECT_EQ(uint32_t(o32[1]), f32(e32[i]));
            const auto o64 = run([&](Compiler& c) { c.fop2(ops64[i], out_word(0), in_word(0), in_word(1)); },
                                 {f64(x), f64(y)});
            EXPECT_EQ(o64[0], f64(e64[i]));
        }
        // Comparisons: a op b.
        for (bool dbl : {false, true}) {
            const auto out = run([&](Compiler& c) {
                c.fcmp(dbl, in_word(0), in_word(1));
                c.flags(Cond::FEqual, out_word(0));
                // The comparison is issued again for each condition, so the test does not ask a
                // condition to outlast the flags() that used it. The third one takes its left
                // operand from a register.
                c.fcmp(dbl, in_word(0), in_word(1));
                c.flags(Cond::FLess, out_word(1));
                c.fop1(dbl ? FOp1::MovF64 : FOp1::MovF32, fr0, in_word(0));
                c.fcmp(dbl, fr0, in_word(1));
                c.flags(Cond::FLessEqual, out_word(2));
            }, {dbl ? f64(x) : f32(fx), dbl ? f64(y) : f32(fy)});
            EXPECT_EQ(out[0], (dbl ? x == y : fx == fy) ? 1u : 0u);
            EXPECT_EQ(out[1], (dbl ? x < y : fx < fy) ? 1u : 0u);
            EXPECT_EQ(out[2], (dbl ? x <= y : fx <= fy) ? 1u : 0u);
        }
    }
    // NaN makes every comparison false.
    for (bool dbl : {false, true}) {
        const auto out = run([&](Compiler& c) {
            for (int i = 0; i < 3; ++i) {
                c.fcmp(dbl, in_word(0), in_word(1));
                c.flags(i == 0 ? Cond::FEqual : i == 1 ? Cond::FLess : Cond::FLessEqual, out_word(i));
            }
        }, {dbl ? f64(nan64) : f32(nan32), dbl ? f64(nan64) : f32(nan32)});
        // Each word is 0 or 1, so the sum is 0 only when none of the three held. Even a NaN
        // compared with itself is not FEqual.
        EXPECT_EQ(out[0] + out[1] + out[2], 0u);
    }
}

TEST(EmitterKit, FloatConversionsAndSignOperations) {
    struct Case {
        FOp1 op;
        uint64_t in;
        uint64_t expected;
        uint64_t written_mask;  // the bytes of the output word the operation writes
    };
    const uint64_t lo = 0xFFFFFFFFull, all = ~0ull;
    // Conversions to integers drop the fraction, so -2.75 becomes -2. The double 1e12 is out of
    // range for 32 bits and is expected as 0x80000000. Each expected value must lie within its
    // written_mask, because the check below joins it to the fill.
    const Case cases[] = {
        {FOp1::MovF32, f32(-2.5f), f32(-2.5f), lo},
        {FOp1::MovF64, f64(-2.5), f64(-2.5), all},
        {FOp1::ConvF64FromF32, f32(0.1f), f64(double(0.1f)), all},
        {FOp1::ConvF32FromF64, f64(0.1), f32(float(0.1)), lo},
        {FOp1::ConvF32FromS32, 0xFFFFFFFDull, f32(-3.0f), lo},
        {FOp1::ConvF64FromS32, 0x80000000ull, f64(-2147483648.0), all},
        {FOp1::ConvF32FromSW, 0xFFFFFFFFFFFFFFFEull, f32(-2.0f), lo},
        {FOp1::ConvF64FromSW, 0x0010000000000001ull, f64(4503599627370497.0), all},
        {FOp1::ConvS32FromF32, f32(-2.75f), 0xFFFFFFFEull, lo},
        {FOp1::ConvS32FromF64, f64(1e12), 0x80000000ull, lo},
        {FOp1::ConvSWFromF32, f32(-1e12f), uint64_t(int64_t(-1e12f)), all},
        {FOp1::ConvSWFromF64, f64(3.99), 3, all},
        {FOp1::NegF32, f32(1.5f), f32(-1.5f), lo},
        {FOp1::NegF64, f64(-0.0), f64(0.0), all},
        {FOp1::AbsF32, f32(-7.0f), f32(7.0f), lo},
        {FOp1::AbsF64, f64(-7.0), f64(7.0), all},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "op " << int(k.op));
        const auto out = run([&](Compiler& c) {
            c.fop1(k.op, out_word(0), in_word(0));  // memory to memory
            // Through registers: integers in r0, floats in fr0.
            const bool int_in = k.op >= FOp1::ConvF32FromS32 && k.op <= FOp1::ConvF64FromSW;
            // Both ranges depend on the order of the enumerators in FOp1. A conversion added
            // outside them would be run as one between floats.
            const bool int_out = k.op >= FOp1::ConvS32FromF32 && k.op <= FOp1::ConvSWFromF64;
            Operand src = in_word(0);
            if (int_in) {
                // The whole word is loaded even for the 32-bit conversions, which must then look
                // at the low half alone: 0x00000000FFFFFFFD is -3 to ConvF32FromS32.
                c.mov(Move::W64, reg(Reg::R0), in_word(0));
                src = reg(Reg::R0);
            } else {
                c.fop1(FOp1::MovF64, fr0, in_word(0));
                src = fr0;
            }
            if (int_out) {
                c.fop1(k.op, reg(Reg::R1), src);
                c.mov(Move::W64, out_word(1), reg(Reg::R1));
            } else {
                c.fop1(k.op, fr0, src);
                c.fop1(FOp1::MovF64, out_word(1), fr0);
            }
        }, {k.in});
        EXPECT_EQ(out[0], (kFill & ~k.written_mask) | k.expected);
        // The register form is checked only within the written bytes, since the full register is
        // stored and its upper part is not promised for the narrower results. The memory form
        // above must also leave the fill intact.
        EXPECT_EQ(out[1] & k.written_mask, k.expected);
    }
}

// Each argument gets its own decimal place, so 1, 2 and 3 give 123 and any swap of registers shows
// in the digits.
uint64_t host_add3(uint64_t a, uint64_t b, uint64_t c) { return a * 100 + b * 10 + c; }
double host_half(double v) { return v / 2; }
uint64_t host_one() { return 1; }
uint64_t host_two() { return 2; }

TEST(EmitterKit, CallsReachTheirTargetsAndKeepSavedRegisters) {
    Compiler c;
    const Label entry = c.label();
    c.enter(true, 4, 1, 5);
    // S2 to S4 are set before the first of four calls and stored after the last, so a call that
    // failed to preserve one of them is caught at the end.
    c.mov(Move::W64, reg(Reg::S2), imm(0x5252));
    c.mov(Move::W64, reg(Reg::S3), imm(0x5353));
    c.mov(Move::W64, reg(Reg::S4), imm(0x5454));
    c.mov(Move::W64, reg(Reg::R0), imm(1));
    c.mov(Move::W64, reg(Reg::R1), imm(2));
    c.mov(Move::W64, reg(Reg::R2), imm(3));
    // The arguments are taken from R0, R1 and R2 in order, and the word result arrives in R0.
    c.icall({.result = Arg::Word, .args = {Arg::Word, Arg::Word, Arg::Word}}, imm(int64_t(&host_add3)));
    c.mov(Move::W64, mem(Reg::S1, 0), reg(Reg::R0));
    c.fop1(FOp1::MovF64, fr0, mem(Reg::S0, 0));
    c.mov(Move::W64, reg(Reg::R3), imm(int64_t(&host_half)));
    // The target is called through a register here. The double goes in and comes back in fr0, so
    // R3 is free to hold the address.
    c.icall({.result = Arg::F64, .args = {Arg::F64}}, reg(Reg::R3));
    c.fop1(FOp1::MovF64, mem(Reg::S1, 8), fr0);
    // A direct call to a label of the same code, bound after both exist.
    c.mov(Move::W64, reg(Reg::R0), reg(Reg::S0));
    c.mov(Move::W64, reg(Reg::R1), reg(Reg::S1));
    // The callee does not exist yet, so the call is kept as a Jump and bound further down. R0 and
    // R1 carry the two pointers, which the callee's own enter() moves into S0 and S1.
    const Jump direct = c.call({.args = {Arg::Pointer, Arg::Pointer}});
    const Jump rewritable = c.call_rewritable({.result = Arg::Word}, uint64_t(&host_one));
    c.mov(Move::W64, mem(Reg::S1, 24), reg(Reg::R0));
    c.mov(Move::W64, mem(Reg::S1, 32), reg(Reg::S2));
    c.mov(Move::W64, mem(Reg::S1, 40), reg(Reg::S3));
    c.mov(Move::W64, mem(Reg::S1, 48), reg(Reg::S4));
    c.return_void();
    // The callee: out[2] := in[1], with its own frame.
    const Label callee = c.label();
    c.enter(true, 4, 1, 5);
    c.mov(Move::W64, reg(Reg::S2), imm(0));  // the caller's s2 is restored on return
    c.mov(Move::W64, reg(Reg::R0), mem(Reg::S0, 8));
    c.mov(Move::W64, mem(Reg::S1, 16), reg(Reg::R0));
    c.return_void();
    // Binding has to come before generate(), which produces no code while a jump is left without a
    // target.
    c.set_label(direct, callee);
    const GeneratedCode code = c.generate();
    ASSERT_NE(code.code, nullptr);
    auto* fn = reinterpret_cast<TestFunction*>(c.label_address(entry));
    uint64_t in[2] = {f64(9.0), 4242};
    uint64_t out[7] = {};
    fn(in, out);
    EXPECT_EQ(out[0], 123u);
    EXPECT_EQ(out[1], f64(4.5));
    EXPECT_EQ(out[2], 4242u);
    EXPECT_EQ(out[3], 1u);
    EXPECT_EQ(out[4], 0x5252u);
    EXPECT_EQ(out[5], 0x5353u);
    EXPECT_EQ(out[6], 0x5454u);
    // The rewritable call goes to its new target from then on.
    set_jump_addr(c.jump_patch_address(rewritable), uintptr_t(&host_two), code.executable_offset);
    // The same code runs again without being regenerated, so out[3] turns from 1 to 2 through the
    // changed target alone.
    fn(in, out);
    EXPECT_EQ(out[3], 2u);
    free_code(code.code);
}

void tail_target(const uint64_t* a, uint64_t* b, uint64_t value) { b[0] = a[0] + value; }

TEST(EmitterKit, TailCallKeepsArgumentsAndIndirectJumpFollowsATable) {
    Compiler c;
    const Label entry = c.label();
    c.enter(false, 3, 0, 0);  // the arguments stay in r0 and r1
    c.mov(Move::W64, reg(Reg::R2), imm(1000));
    // The final argument makes this a tail call: no return is emitted after it, and tail_target
    // returns straight to the test. R0 and R1 still hold the test's own arguments, with 1000 added
    // as the third.
    c.icall({.args = {Arg::Pointer, Arg::Pointer, Arg::Word}}, imm(int64_t(&tail_target)), true);
    // A dispatch through an array of label addresses.
    static const void* table[2];
    const Label dispatch = c.label();
    c.enter(true, 4, 1, 5);
    c.mov(Move::W64, reg(Reg::R0), mem(Reg::S0, 0));
    // Each table entry is an 8-byte address, so the index is multiplied by 8 with a shift of 3.
    // in[0] has to be 0 or 1 to stay inside the table.
    c.op2(Op2::Shl, Size::W64, reg(Reg::R0), reg(Reg::R0), imm(3));
    // The address of the table is fixed in the code while its entries are still empty. That works
    // because the table is static and is filled before the first dispatch.
    c.op2(Op2::Add, Size::W64, reg(Reg::R0), reg(Reg::R0), imm(int64_t(table)));
    c.mov(Move::W64, reg(Reg::R0), mem(Reg::R0));
    c.ijump(Reg::R0);
    const Label case0 = c.label();
    c.mov(Move::W64, mem(Reg::S1, 0), imm(100));
    c.return_void();
    const Label case1 = c.label();
    c.mov(Move::W64, mem(Reg::S1, 0), imm(101));
    c.return_void();
    const GeneratedCode code = c.generate();
    ASSERT_NE(code.code, nullptr);
    // Label addresses exist only after generation, so the entries are written here, before either
    // case is run.
    table[0] = reinterpret_cast<const void*>(c.label_address(case0));
    table[1] = reinterpret_cast<const void*>(c.label_address(case1));
    uint64_t in[1] = {5}, out[1] = {};
    reinterpret_cast<TestFunction*>(c.label_address(entry))(in, out);
    // tail_target adds the 1000 from R2 to the 5 in in[0].
    EXPECT_EQ(out[0], 1005u);
    for (uint64_t i : {1u, 0u}) {
        in[0] = i;
        reinterpret_cast<TestFunction*>(c.label_address(dispatch))(in, out);
        EXPECT_EQ(out[0], 100 + i);
    }
    free_code(code.code);
}

// Whatever the code before it, an aligned label starts on the boundary, and the padding runs
// through as no-operations.
TEST(EmitterKit, AlignedCodeStartsOnTheBoundaryAndRunsThroughItsPadding) {
    // The number of additions varies the length of the code in front of the aligned label, and so
    // how much padding is needed.
    for (int before = 0; before < 12; ++before) {
        SCOPED_TRACE(testing::Message() << "additions before " << before);
        Compiler c;
        const Label entry = c.label();
        c.enter(true, 4, 1, 5);
        c.mov(Move::W64, reg(Reg::R0), mem(Reg::S0, 0));
        // The constants 1 to before sum to before * (before + 1) / 2. With three additions the
        // result must be 7 + 6 + 1000 = 1013, which also shows that the padding left R0 alone.
        for (int k = 0; k < before; ++k) c.op2(Op2::Add, Size::W64, reg(Reg::R0), reg(Reg::R0), imm(k + 1));
        c.align(32);
        const Label aligned = c.label();
        c.op2(Op2::Add, Size::W64, reg(Reg::R0), reg(Reg::R0), imm(1000));
        c.mov(Move::W64, mem(Reg::S1, 0), reg(Reg::R0));
        c.return_void();
        const GeneratedCode code = c.generate();
        ASSERT_NE(code.code, nullptr);
        EXPECT_EQ(c.label_address(aligned) % 32, 0u);
        uint64_t in[1] = {7}, out[1] = {};
        reinterpret_cast<TestFunction*>(c.label_address(entry))(in, out);
        EXPECT_EQ(out[0], uint64_t(7 + before * (before + 1) / 2 + 1000));
        free_code(code.code);
    }
}

TEST(EmitterKit, ConstantsIntoRegistersTakeTheirWidthsValue) {
    const std::pair<Move, uint64_t (*)(uint64_t)> widths[] = {
        {Move::W64, [](uint64_t v) { return v; }},
        {Move::W32, [](uint64_t v) { return v & 0xFFFFFFFF; }},
        {Move::S32, [](uint64_t v) { return uint64_t(int64_t(int32_t(v))); }},
        {Move::U16, [](uint64_t v) { return v & 0xFFFF; }},
    };
    for (const auto& [width, extend] : widths)
        for (uint64_t v : kValues) {
            SCOPED_TRACE(testing::Message() << "width " << int(width) << " value " << std::hex << v);
            const auto out = run([&](Compiler& c) {
                // The register starts with all bits set, so a constant move that writes only part
                // of it leaves ones behind. For 0x80000000, W32 must give zeros above the low word
                // and S32 ones.
                c.mov(Move::W64, reg(Reg::R3), imm(-1));
                c.mov(width, reg(Reg::R3), imm(int64_t(v)));
                c.mov(Move::W64, out_word(0), reg(Reg::R3));
            });
            EXPECT_EQ(out[0], extend(v));
        }
}

// Misalignment is gathered with OR, so one bad call among several stays visible. Both globals are
// reset before each run.
uintptr_t frame_misalignment = 0;
int host_calls = 0;
void note_frame() {
    // With the stack aligned to 16 bytes at a call, the return address and the saved frame pointer
    // take 16 bytes together, so the low four bits of the frame address are zero.
    frame_misalignment |= reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) & 15;
    ++host_calls;
}

// An entry calls a body that calls another; each calls the host, which finds the stack aligned
// whatever the entry saves and the bodies' locals. The inner body keeps a value in a local
// across its host call.
TEST(EmitterKit, BodiesKeepTheStackAlignedForHostCalls) {
    // Five and six saved registers differ by 8 bytes, half of the 16-byte alignment, so one fixed
    // amount of padding cannot serve both.
    for (int saveds : {5, 6})
        for (int locals : {0, 8, 48}) {
            SCOPED_TRACE(testing::Message() << saveds << " saved registers, " << locals << " bytes of locals");
            Compiler c;
            const Label entry = c.label();
            c.enter(true, 4, 1, saveds);
            const Jump outer_call = c.call({});
            c.icall({}, imm(int64_t(&note_frame)));
            c.return_void();
            const Label outer = c.label();
            c.enter_body(locals);
            const Jump inner_call = c.call({});
            c.icall({}, imm(int64_t(&note_frame)));
            c.return_void();
            const Label inner = c.label();
            c.enter_body(locals);
            // A body without locals may not address the stack, so in that case a constant stands
            // in and the check on out[0] is the same for each size.
            if (locals != 0) c.mov(Move::W64, mem(Reg::Stack, 0), imm(77));
            c.icall({}, imm(int64_t(&note_frame)));
            // S1 is still the entry's output pointer, since the bodies work with the registers the
            // entry set up. The local is read after the host call, which must not have reached it.
            c.mov(Move::W64, out_word(0), locals != 0 ? mem(Reg::Stack, 0) : imm(77));
            c.return_void();
            c.set_label(outer_call, outer);
            c.set_label(inner_call, inner);
            const GeneratedCode code = c.generate();
            ASSERT_NE(code.code, nullptr);
            frame_misalignment = 0;
            host_calls = 0;
            uint64_t in[1] = {}, out[1] = {};
            reinterpret_cast<TestFunction*>(c.label_address(entry))(in, out);
            // The count shows that the three host calls were really made. Without it, code that
            // skipped them would pass the alignment check.
            EXPECT_EQ(host_calls, 3);
            EXPECT_EQ(frame_misalignment, 0u);
            EXPECT_EQ(out[0], 77u);
            free_code(code.code);
        }
}

// Bodies that call no host code set no padding aside: an inner one's locals sit right below the
// outer one's return address and locals, and neither overwrites the other. Such a body cannot call
// the host.
TEST(EmitterKit, BodiesThatCallNoHostCodeKeepTheirLocalsApartAndCannotCallIt) {
    {
        Compiler c;
        const Label entry = c.label();
        c.enter(true, 4, 1, 5);
        const Jump outer_call = c.call({});
        c.return_void();
        const Label outer = c.label();
        // The second argument declares that the body makes no host call. It may still call other
        // bodies, as it does below.
        c.enter_body(8, false);
        c.mov(Move::W64, mem(Reg::Stack, 0), imm(5));
        const Jump inner_call = c.call({});
        // The local is read only after the inner body has written its two, so an overlap would
        // turn this 5 into 7 or 9.
        c.mov(Move::W64, out_word(0), mem(Reg::Stack, 0));
        c.return_void();
        const Label inner = c.label();
        c.enter_body(16, false);
        c.mov(Move::W64, mem(Reg::Stack, 0), imm(7));
        c.mov(Move::W64, mem(Reg::Stack, 8), imm(9));
        c.op2(Op2::Add, Size::W64, reg(Reg::R0), mem(Reg::Stack, 0), mem(Reg::Stack, 8));
        c.mov(Move::W64, out_word(1), reg(Reg::R0));
        c.return_void();
        c.set_label(outer_call, outer);
        c.set_label(inner_call, inner);
        const GeneratedCode code = c.generate();
        ASSERT_NE(code.code, nullptr);
        uint64_t in[1] = {}, out[2] = {};
        reinterpret_cast<TestFunction*>(c.label_address(entry))(in, out);
        EXPECT_EQ(out[0], 5u);
        EXPECT_EQ(out[1], 16u);
        free_code(code.code);
    }
    for (bool rewritable : {false, true}) {
        SCOPED_TRACE(rewritable ? "a rewritable call" : "a call of a host function");
        Compiler c;
        c.enter(true, 4, 1, 5);
        const Jump call = c.call({});
        c.return_void();
        const Label body = c.label();
        c.enter_body(0, false);
        // A rewritable call counts as a host call, as its target can be any function later on. The
        // target of 0 is not reached because no code comes out.
        if (rewritable) c.call_rewritable({}, 0);
        else c.icall({}, imm(int64_t(&note_frame)));
        c.return_void();
        c.set_label(call, body);
        // The call to the body is bound, so an unbound jump is not what stops generation here.
        // There is no code to free.
        EXPECT_EQ(c.generate().code, nullptr);
    }
}

TEST(EmitterKit, ABodyWithoutLocalsThatReachesTheStackGeneratesNothing) {
    // The run with 8 bytes of locals is the control: the same load at offset 0 is accepted once
    // the body has a local there.
    for (int locals : {0, 8}) {
        Compiler c;
        c.enter(true, 4, 1, 5);
        const Jump call = c.call({});
        c.return_void();
        const Label body = c.label();
        c.enter_body(locals);
        c.mov(Move::W64, reg(Reg::R0), mem(Reg::Stack, 0));
        c.return_void();
        c.set_label(call, body);
        const GeneratedCode code = c.generate();
        EXPECT_EQ(code.code != nullptr, locals != 0) << locals << " bytes of locals";
        free_code(code.code);
    }
}

TEST(EmitterKit, AnUnboundJumpGeneratesNothing) {
    Compiler c;
    c.enter(true, 4, 1, 5);
    // The returned Jump is dropped on purpose, so nothing gives it a target and generate() has to
    // refuse the whole function.
    c.jump();
    c.return_void();
    EXPECT_EQ(c.generate().code, nullptr);
}

} // namespace
} // namespace N64Vesk::kit
