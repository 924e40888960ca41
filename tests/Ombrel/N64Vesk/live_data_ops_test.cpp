// The code of the live generator's data operations, run natively: registers and guest memory
// after each table row.
#include "live_fixture.h"

#include <bit>
#include <cfenv>
#include <cmath>

namespace N64Vesk::test {
namespace {

using I = InstrId;

// A 32-bit result sits sign-extended in a 64-bit MIPS register, so expected values for word
// operations go through this: sx(0x80000000) is 0xFFFFFFFF80000000, while sx(0x7FFFFFFF) stays
// 0x7FFFFFFF.
uint64_t sx(uint32_t v) { return vesk::sign_extend(v); }

TEST(LiveDataOps, IntegerRowsGiveTheMipsResults) {
    // Output in register 2; rs is register 4, rt register 5 (the I-type rows write rt = 2).
    struct Case {
        I id;
        uint64_t rs, rt;
        // Shift amount for the R-type rows and immediate for the I-type rows; the i_type test in
        // the loop decides which field receives it.
        uint32_t sa_or_imm;
        uint64_t expected;
    };
    // Some rows hang on how the immediate or shift is widened. Daddiu adds 0x8000 as -0x8000 over
    // all 64 bits, 0x80000000 - 0x8000 = 0x7FFF8000, whereas Ori zero-extends the same immediate
    // and gives 0x8000. The forms ending in 32 add 32 to the shift amount: Dsll32 by 31 moves bit
    // 0 to bit 63, and Dsrl32 by 0 moves bit 63 to bit 31.
    const Case cases[] = {
        {I::Addu, 0x7FFFFFFF, 1, 0, sx(0x80000000)},
        {I::Addu, 0x00000001FFFFFFFFull, 1, 0, 0},  // only the low words count
        {I::Subu, 0, 1, 0, ~0ull},
        {I::Daddu, 0x7FFFFFFFFFFFFFFFull, 1, 0, 0x8000000000000000ull},
        {I::Dsubu, 0, 1, 0, ~0ull},
        {I::Addiu, sx(0x80000000), 0, 0xFFFF, 0x7FFFFFFF},
        {I::Daddiu, 0x80000000, 0, 0x8000, 0x7FFF8000},
        {I::And, 0xFF00FF00FF00FF00ull, 0x0FF00FF00FF00FF0ull, 0, 0x0F000F000F000F00ull},
        {I::Or, 0xF0, 0x0F, 0, 0xFF},
        {I::Nor, 0xF0, 0x0F, 0, ~0xFFull},
        {I::Xor, ~0ull, 0x1234, 0, ~0x1234ull},
        {I::Andi, ~0ull, 0, 0xFFFF, 0xFFFF},
        {I::Ori, 0, 0, 0x8000, 0x8000},
        {I::Xori, 0xFFFF, 0, 0x00FF, 0xFF00},
        {I::Sll, 0, 0x40000001, 1, sx(0x80000002)},
        {I::Srl, 0, sx(0x80000000), 4, 0x08000000},
        {I::Sra, 0, sx(0x80000000), 4, sx(0xF8000000)},
        {I::Sllv, 33, 1, 0, 2},                      // count modulo 32
        {I::Srlv, 36, sx(0x80000000), 0, 0x08000000},
        {I::Srav, 4, sx(0x80000000), 0, sx(0xF8000000)},
        {I::Dsllv, 65, 1, 0, 2},                     // count modulo 64
        {I::Dsrlv, 64 + 60, 0x8000000000000000ull, 0, 8},
        {I::Dsrav, 60, 0x8000000000000000ull, 0, ~7ull},
        {I::Dsll, 0, 1, 31, 0x80000000},
        {I::Dsll32, 0, 1, 31, 0x8000000000000000ull},
        {I::Dsrl, 0, 0x8000000000000000ull, 3, 0x1000000000000000ull},
        {I::Dsrl32, 0, 0x8000000000000000ull, 0, 0x80000000},
        {I::Dsra, 0, 0x8000000000000000ull, 3, 0xF000000000000000ull},
        {I::Dsra32, 0, 0x8000000000000000ull, 31, ~0ull},
        {I::Slt, ~0ull, 0, 0, 1},
        {I::Sltu, ~0ull, 0, 0, 0},
        {I::Slt, 5, 5, 0, 0},
        {I::Slti, ~0ull, 0, 0x0000, 1},
        {I::Sltiu, 5, 0, 0xFFFF, 1},  // the sign-extended immediate compared unsigned
        {I::Sltiu, ~0ull, 0, 0xFFFF, 0},
        {I::Lui, 0, 0, 0x8001, sx(0x80010000)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "instruction " << int(k.id) << std::hex << " rs " << k.rs << " rt " << k.rt);
        // Every immediate instruction in the table must be listed here. One left out would be
        // built by r_fields, which puts its immediate into sa and leaves imm16 at its default.
        const bool i_type = k.id == I::Addiu || k.id == I::Daddiu || k.id == I::Andi || k.id == I::Ori ||
                            k.id == I::Xori || k.id == I::Slti || k.id == I::Sltiu || k.id == I::Lui;
        const InstructionFields fields = i_type ? i_fields(2, 4, uint16_t(k.sa_or_imm)) : r_fields(2, 4, 5, k.sa_or_imm);
        // A new guest for each row, so a result left in register 2 by an earlier row cannot
        // satisfy a later one.
        Guest guest;
        guest.ctx.gpr[4] = k.rs;
        guest.ctx.gpr[5] = k.rt;
        ASSERT_TRUE(run_one(guest, [&](LiveGenerator& g) { emit_row(g, k.id, fields); }));
        EXPECT_EQ(guest.ctx.gpr[2], k.expected);
        // The output register differs from both inputs, so rs must come through unchanged.
        EXPECT_EQ(guest.ctx.gpr[4], k.rs);
    }
}

TEST(LiveDataOps, RegisterZeroIsNeverWrittenAndReadsAsZero) {
    Guest guest;
    // A nonzero slot exposes both kinds of mistake: a read that uses the slot yields 0x1234
    // instead of 0, and a write to r0 replaces the 0x1234 checked at the end.
    guest.ctx.gpr[0] = 0x1234;  // whatever the slot holds, r0 reads as 0
    guest.ctx.gpr[4] = 7;
    ASSERT_TRUE(run_one(guest, [](LiveGenerator& g) {
        emit_row(g, I::Addu, r_fields(0, 4, 4));
        emit_row(g, I::Addiu, i_fields(0, 4, 1));
        emit_row(g, I::Lw, i_fields(0, 4, 0));  // would fault at guest address 7 + base
        // Reading r0 from its slot would make register 2 0x1234, and the addiu below would give
        // 0x1233 instead of 0 + -1, which is all ones.
        emit_row(g, I::Or, r_fields(2, 0, 0));
        emit_row(g, I::Addiu, i_fields(3, 0, 0xFFFF));
    }));
    EXPECT_EQ(guest.ctx.gpr[0], 0x1234u);
    EXPECT_EQ(guest.ctx.gpr[2], 0u);
    EXPECT_EQ(guest.ctx.gpr[3], ~0ull);
}

// Big-endian bytes 00 11 22 ... FF from 0x80000100, as the console sees them.
void fill_pattern(Guest& guest) {
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(0x11 * i);
    // The bytes go in by guest address through copy_to_guest, so the test does not depend on how
    // the backing buffer orders them.
    vesk::copy_to_guest(guest.base(), 0x80000100, bytes, sizeof(bytes));
}

TEST(LiveDataOps, LoadsReadTheConsoleByteOrder) {
    struct Case {
        I id;
        uint16_t offset;
        uint64_t expected;
    };
    // The bytes from 0x99 up have their top bit set, which separates the signed loads from the
    // unsigned ones: Lb at offset 9 gives sx(0xFFFFFF99), Lbu gives 0x99. Offsets below 8 show
    // that a clear sign bit adds nothing.
    const Case cases[] = {
        {I::Lb, 0, 0}, {I::Lb, 1, 0x11}, {I::Lb, 9, sx(0xFFFFFF99)}, {I::Lbu, 9, 0x99}, {I::Lb, 0xFFFF, 0x77},
        {I::Lh, 2, 0x2233}, {I::Lh, 8, sx(0xFFFF8899)}, {I::Lhu, 10, 0xAABB}, {I::Lw, 4, 0x44556677},
        {I::Lw, 8, sx(0x8899AABB)}, {I::Lwu, 8, 0x8899AABB}, {I::Ld, 8, 0x8899AABBCCDDEEFFull},
        {I::Ld, 0, 0x0011223344556677ull},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "instruction " << int(k.id) << " offset " << k.offset);
        Guest guest;
        fill_pattern(guest);
        // Offset 0xFFFF means -1. The base moves up to 0x80000108 for that row, so the load
        // reaches 0x80000107, where the pattern holds 0x77; a zero-extended offset would miss it.
        guest.ctx.gpr[4] = k.offset == 0xFFFF ? sx(0x80000108) : sx(0x80000100);
        ASSERT_TRUE(run_one(guest, [&](LiveGenerator& g) { emit_row(g, k.id, i_fields(2, 4, k.offset)); }));
        EXPECT_EQ(guest.ctx.gpr[2], k.expected);
    }
}

TEST(LiveDataOps, StoresWriteTheConsoleByteOrder) {
    struct Case {
        I id;
        uint16_t offset;
        std::vector<uint8_t> bytes;  // from 0x80000100 on
    };
    // The stored register is 0x123456789ABCDEF0. Narrow stores take its low end, so Sb writes F0
    // and Sh writes DE F0 with the more significant byte at the lower address. The zeros in a row
    // are neighbours that must stay untouched.
    const Case cases[] = {
        {I::Sb, 1, {0, 0xF0, 0, 0}},
        {I::Sb, 3, {0, 0, 0, 0xF0}},
        {I::Sh, 2, {0, 0, 0xDE, 0xF0}},
        {I::Sh, 0, {0xDE, 0xF0, 0, 0}},
        {I::Sw, 4, {0, 0, 0, 0, 0x9A, 0xBC, 0xDE, 0xF0}},
        {I::Sd, 0, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "instruction " << int(k.id) << " offset " << k.offset);
        Guest guest;
        guest.ctx.gpr[4] = sx(0x80000100);
        guest.ctx.gpr[5] = 0x123456789ABCDEF0ull;
        ASSERT_TRUE(run_one(guest, [&](LiveGenerator& g) { emit_row(g, k.id, i_fields(5, 4, k.offset)); }));
        std::vector<uint8_t> bytes(k.bytes.size());
        vesk::copy_from_guest(guest.base(), 0x80000100, bytes.data(), bytes.size());
        EXPECT_EQ(bytes, k.bytes);
        // The eight bytes after the expected ones must still be zero, as the guest's memory starts
        // out zeroed. This catches a store that writes more than its own width.
        uint8_t after[8];
        vesk::copy_from_guest(guest.base(), 0x80000100 + uint32_t(k.bytes.size()), after, 8);
        EXPECT_EQ(std::vector<uint8_t>(after, after + 8), std::vector<uint8_t>(8, 0));
    }
}

// The unaligned forms modelled byte by byte on a big-endian memory: lane 0 is a register's
// least significant byte.
uint64_t load_left_right(const uint8_t* memory, uint32_t address, uint64_t old, bool left, int size) {
    // k is the byte's position within its aligned unit: address 5 with size 4 gives k = 1 and
    // aligned = 4.
    const uint32_t k = address % size, aligned = address - k;
    uint64_t r = old;
    auto set_lane = [&](int lane, uint8_t byte) { r = (r & ~(0xFFull << (8 * lane))) | (uint64_t(byte) << (8 * lane)); };
    if (left) {
        // The left form fills from the top lane downwards, up to the end of the unit. With size 4
        // and k = 1, bytes 5, 6 and 7 go to lanes 3, 2 and 1, and lane 0 keeps its old value.
        for (uint32_t i = 0; i < size - k; ++i) set_lane(size - 1 - int(i), memory[aligned + k + i]);
    } else {
        // The right form fills from lane 0 upwards, back to the start of the unit. With size 4 and
        // k = 1, byte 5 goes to lane 0 and byte 4 to lane 1; lanes 2 and 3 keep their old values.
        for (uint32_t i = 0; i <= k; ++i) set_lane(int(i), memory[aligned + k - i]);
    }
    // A word load sign-extends once it has replaced lane 3, the one with the word's sign bit. The
    // left form does so at every k, the right form only at k = 3; for a smaller k the register's
    // upper 32 bits stay as they were.
    if (size == 4 && (left || k == 3)) r = sx(uint32_t(r));
    return r;
}

// Mirror of load_left_right: the same lanes pair with the same bytes, but the copy runs from
// register to memory. For size 4 and k = 1 the left form writes lanes 3, 2 and 1 to bytes 5, 6 and
// 7 and leaves byte 4 alone.
void store_left_right(uint8_t* memory, uint32_t address, uint64_t value, bool left, int size) {
    const uint32_t k = address % size, aligned = address - k;
    auto lane = [&](int i) { return uint8_t(value >> (8 * i)); };
    if (left) {
        for (uint32_t i = 0; i < size - k; ++i) memory[aligned + k + i] = lane(size - 1 - int(i));
    } else {
        for (uint32_t i = 0; i <= k; ++i) memory[aligned + k - i] = lane(int(i));
    }
}

TEST(LiveDataOps, UnalignedLoadsAndStoresAtEveryAlignment) {
    struct Form {
        I id;
        bool left;
        int size;
        bool store;
    };
    const Form forms[] = {{I::Lwl, true, 4, false}, {I::Lwr, false, 4, false}, {I::Ldl, true, 8, false},
                          {I::Ldr, false, 8, false}, {I::Swl, true, 4, true}, {I::Swr, false, 4, true},
                          {I::Sdl, true, 8, true}, {I::Sdr, false, 8, true}};
    uint8_t pattern[16];
    // All 16 values differ, so a byte taken from the wrong place shows. Bytes 4 to 7, which the
    // word forms load, are C5 D6 E7 F8; their set top bits make a sign extension visible against
    // the 0x01234567 in the upper half of old.
    for (int i = 0; i < 16; ++i) pattern[i] = uint8_t(0x81 + 0x11 * i);
    const uint64_t old = 0x0123456789ABCDEFull;
    for (const Form& form : forms) {
        for (int k = 0; k < form.size; ++k) {
            SCOPED_TRACE(testing::Message() << "instruction " << int(form.id) << " byte " << k);
            Guest guest;
            vesk::copy_to_guest(guest.base(), 0x80000100, pattern, sizeof(pattern));
            guest.ctx.gpr[4] = sx(0x80000100);
            guest.ctx.gpr[5] = old;
            // Addresses the second unit of the pattern, so rounding down must stop at that unit
            // rather than at the base. The largest offset is 8 + 7 = 15, still inside the 16
            // bytes. The model can use the offset as its address because 0x80000100 is itself a
            // multiple of 8.
            const uint16_t offset = uint16_t(form.size + k);
            ASSERT_TRUE(run_one(guest, [&](LiveGenerator& g) { emit_row(g, form.id, i_fields(5, 4, offset)); }));
            uint8_t memory[16];
            std::memcpy(memory, pattern, sizeof(memory));
            if (form.store) {
                // The model changes a host copy of the pattern, and comparing all 16 bytes also
                // proves that nothing around the stored bytes changed.
                store_left_right(memory, offset, old, form.left, form.size);
                uint8_t actual[16];
                vesk::copy_from_guest(guest.base(), 0x80000100, actual, sizeof(actual));
                EXPECT_EQ(std::vector<uint8_t>(actual, actual + 16), std::vector<uint8_t>(memory, memory + 16));
            } else {
                EXPECT_EQ(guest.ctx.gpr[5], load_left_right(memory, offset, old, form.left, form.size));
            }
        }
    }
}

TEST(LiveDataOps, FloatingPointWordsFollowTheFpuMode) {
    // In 32-bit FPU mode an odd register is the upper half of its even partner's slot.
    for (bool fr : {false, true}) {
        SCOPED_TRACE(fr ? "FR=1" : "FR=0");
        Guest guest;
        // Only the FR=1 pass sets the mode; the other relies on the state that reset_context
        // leaves.
        if (fr) ::cop0_status_write(&guest.ctx, vesk::status_fr_bit);
        vesk::store_u32(guest.base(), 0x80000100, 0x3F800000);
        vesk::store_u32(guest.base(), 0x80000104, 0x40000000);
        vesk::store_u64(guest.base(), 0x80000108, 0x1122334455667788ull);
        // The two halves differ from each other and from the loaded values, so the checks can tell
        // which half of a slot was written and which was kept.
        for (auto& slot : guest.ctx.fpr) slot.u64 = 0xAAAAAAAABBBBBBBBull;
        guest.ctx.gpr[4] = sx(0x80000100);
        guest.ctx.gpr[6] = sx(0xC0000000);
        ASSERT_TRUE(run_one(guest, [](LiveGenerator& g) {
            emit_row(g, I::Lwc1, {.rs = 4, .ft = 3, .imm16 = 0});
            emit_row(g, I::Lwc1, {.rs = 4, .ft = 6, .imm16 = 4});
            emit_row(g, I::Mtc1, {.rt = 6, .fs = 9});
            // Reads f3 back through the same register view that lwc1 wrote it with, so register 7
            // gets 0x3F800000 in both modes although the word lies in different slots.
            emit_row(g, I::Mfc1, {.rt = 7, .fs = 3});
            emit_row(g, I::Swc1, {.rs = 4, .ft = 9, .imm16 = 0x10});
            emit_row(g, I::Ldc1, {.rs = 4, .ft = 12, .imm16 = 8});
            emit_row(g, I::Sdc1, {.rs = 4, .ft = 12, .imm16 = 0x18});
            // The 64-bit moves carry the double from f12 through register 8 to f14. Even registers
            // are used for the 64-bit transfers, so the expected slots are the same in both modes.
            emit_row(g, I::Dmfc1, {.rt = 8, .fs = 12});
            emit_row(g, I::Dmtc1, {.rt = 8, .fs = 14});
        }));
        if (fr) {
            // With FR=1 each odd register has its own slot: f3 changes only the low half of slot
            // 3, and slot 2 keeps its fill.
            EXPECT_EQ(guest.ctx.fpr[3].u64, 0xAAAAAAAA3F800000ull);
            EXPECT_EQ(guest.ctx.fpr[2].u64, 0xAAAAAAAABBBBBBBBull);
            EXPECT_EQ(guest.ctx.fpr[9].u64, 0xAAAAAAAAC0000000ull);
        } else {
            EXPECT_EQ(guest.ctx.fpr[2].u64, 0x3F800000BBBBBBBBull);  // f3 is f2's upper half
            EXPECT_EQ(guest.ctx.fpr[3].u64, 0xAAAAAAAABBBBBBBBull);
            EXPECT_EQ(guest.ctx.fpr[8].u64, 0xC0000000BBBBBBBBull);
        }
        EXPECT_EQ(guest.ctx.fpr[6].u64, 0xAAAAAAAA40000000ull);  // even: only the low half
        EXPECT_EQ(guest.ctx.gpr[7], 0x3F800000u);
        EXPECT_EQ(vesk::load_u32(guest.base(), 0x80000110), 0xC0000000u);
        EXPECT_EQ(guest.ctx.fpr[12].u64, 0x1122334455667788ull);
        EXPECT_EQ(vesk::load_u64(guest.base(), 0x80000118), 0x1122334455667788ull);
        EXPECT_EQ(guest.ctx.gpr[8], 0x1122334455667788ull);
        EXPECT_EQ(guest.ctx.fpr[14].u64, 0x1122334455667788ull);
    }
}

TEST(LiveDataOps, SingleArithmeticUsesTheRegistersOwnSlotInEitherFpuMode) {
    // Unlike lwc1 and mtc1, single-precision arithmetic on an odd register reads and writes that
    // register's own slot, also in 32-bit FPU mode.
    Guest guest;
    guest.ctx.fpr[0].u64 = 0x4000000000000000ull;  // f1 would be 2.0 through the odd view
    guest.ctx.fpr[1].fl = 1.5f;
    guest.ctx.fpr[3].fl = 0.25f;
    ASSERT_TRUE(run_one(guest, [](LiveGenerator& g) { emit_row(g, I::AddS, f_fields(5, 1, 3)); }));
    // 1.5 + 0.25 from slots 1 and 3. Through the odd view f1 would be read as 2.0, and the sum
    // would land in the upper half of slot 4, which is why that slot must still be zero.
    EXPECT_EQ(guest.ctx.fpr[5].fl, 1.75f);
    EXPECT_EQ(guest.ctx.fpr[4].u64, 0u);
}

TEST(LiveDataOps, MovSCopiesTheWholeSlotInEitherFpuMode) {
    // In 32-bit FPU mode that carries the odd partner along: $f17 lands in $f31, where the CPU
    // leaves $f31 as it was.
    for (bool fr : {false, true}) {
        SCOPED_TRACE(fr ? "FR=1" : "FR=0");
        Guest guest;
        if (fr) ::cop0_status_write(&guest.ctx, vesk::status_fr_bit);
        guest.ctx.fpr[16].u64 = 0x1111111122222222ull;
        guest.ctx.fpr[30].u64 = 0xAAAAAAAABBBBBBBBull;
        ASSERT_TRUE(run_one(guest, [](LiveGenerator& g) { emit_row(g, I::MovS, f_fields(30, 16, 0)); }));
        // A copy of the low word alone would leave 0xAAAAAAAA22222222 here.
        EXPECT_EQ(guest.ctx.fpr[30].u64, 0x1111111122222222ull);
        EXPECT_EQ(guest.ctx.fpr[16].u64, 0x1111111122222222ull);
    }
}

// Puts a float in the low half of a slot under a fixed upper half. As an operand it shows that the
// upper half is ignored; as an expected value it demands that the upper half of f0 is kept. The
// literal's suffix selects the overload, so 1.5f and 1.5 build different slots.
uint64_t bits(float v) { return 0xAAAAAAAA00000000ull | std::bit_cast<uint32_t>(v); }
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

TEST(LiveDataOps, FloatArithmeticComparisonsAndConversions) {
    struct Case {
        I id;
        uint64_t fs, ft;
        uint64_t expected;  // in f0; comparisons: the condition flag, read through bc1t
    };
    // Word results are written as raw slots: -2.75f truncated is -2, hence FFFFFFFE under the kept
    // upper half, and 1e10f does not fit a word and gives 80000000. The word inputs work the same
    // way, with FFFFFFFD standing for -3, while CvtDL reads the whole slot.
    const Case cases[] = {
        {I::AddS, bits(1.5f), bits(2.25f), bits(3.75f)},
        {I::SubD, bits(1.5), bits(2.25), bits(-0.75)},
        {I::MulS, bits(-2.0f), bits(3.0f), bits(-6.0f)},
        {I::DivD, bits(1.0), bits(4.0), bits(0.25)},
        {I::SqrtS, bits(2.25f), 0, bits(1.5f)},
        {I::SqrtD, bits(2.25), 0, bits(1.5)},
        {I::NegS, bits(2.0f), 0, bits(-2.0f)},
        {I::AbsD, bits(-2.0), 0, bits(2.0)},
        {I::MovD, bits(-2.0), 0, bits(-2.0)},
        {I::CvtDS, bits(0.5f), 0, bits(0.5)},
        {I::CvtSD, bits(0.5), 0, bits(0.5f)},
        {I::CvtSW, 0xAAAAAAAAFFFFFFFDull, 0, bits(-3.0f)},
        {I::CvtDW, 0xAAAAAAAAFFFFFFFDull, 0, bits(-3.0)},
        {I::CvtDL, 0xFFFFFFFFFFFFFFFDull, 0, bits(-3.0)},
        {I::CvtSL, 0x0000000100000000ull, 0, bits(4294967296.0f)},
        {I::CvtLD, bits(-3e10), 0, uint64_t(int64_t(-3e10))},
        {I::TruncWS, bits(-2.75f), 0, 0xAAAAAAAAFFFFFFFEull},
        {I::TruncWD, bits(2.75), 0, 0xAAAAAAAA00000002ull},
        {I::RoundWS, bits(2.5f), 0, 0xAAAAAAAA00000003ull},  // halfway away from zero
        {I::RoundWS, bits(-2.5f), 0, 0xAAAAAAAAFFFFFFFDull},
        {I::RoundWD, bits(3.5), 0, 0xAAAAAAAA00000004ull},
        {I::CeilWS, bits(-2.5f), 0, 0xAAAAAAAAFFFFFFFEull},
        {I::CeilWD, bits(2.1), 0, 0xAAAAAAAA00000003ull},
        {I::FloorWS, bits(-2.5f), 0, 0xAAAAAAAAFFFFFFFDull},
        {I::FloorWD, bits(2.9), 0, 0xAAAAAAAA00000002ull},
        {I::CvtWS, bits(1e10f), 0, 0xAAAAAAAA80000000ull},  // out of range
        {I::CEqS, bits(1.0f), bits(1.0f), 1},
        {I::CLtS, bits(1.0f), bits(1.0f), 0},
        {I::CLeS, bits(1.0f), bits(1.0f), 1},
        {I::CLtD, bits(-1.0), bits(1.0), 1},
        {I::CEqD, bits(std::nan("")), bits(std::nan("")), 0},
        {I::CFS, bits(1.0f), bits(1.0f), 0},
        // The unordered relations hold when an operand is NaN, the ordered ones do not.
        {I::CUnS, bits(std::nanf("")), bits(1.0f), 1},
        {I::CUnS, bits(1.0f), bits(1.0f), 0},
        {I::CUnD, bits(1.0), bits(std::nan("")), 1},
        {I::CNgleD, bits(-1.0), bits(2.0), 0},
        {I::CUeqS, bits(std::nanf("")), bits(1.0f), 1},
        {I::CUeqS, bits(1.0f), bits(1.0f), 1},
        {I::CNglD, bits(1.0), bits(2.0), 0},
        {I::CUltS, bits(1.0f), bits(2.0f), 1},
        {I::CUltS, bits(2.0f), bits(2.0f), 0},
        {I::CUltD, bits(std::nan("")), bits(2.0), 1},
        {I::CNgeS, bits(3.0f), bits(2.0f), 0},
        {I::CUleS, bits(2.0f), bits(2.0f), 1},
        {I::CUleD, bits(3.0), bits(2.0), 0},
        {I::CNgtD, bits(2.0), bits(std::nan("")), 1},
        {I::COltS, bits(std::nanf("")), bits(1.0f), 0},
        {I::CLeD, bits(1.0), bits(std::nan("")), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "instruction " << int(k.id));
        Guest guest;
        guest.ctx.fpr[2].u64 = k.fs;
        guest.ctx.fpr[4].u64 = k.ft;
        // Same upper half as bits(float) uses, so a single-precision or word result matches only
        // if the instruction leaves that half alone.
        guest.ctx.fpr[0].u64 = 0xAAAAAAAA00000000ull;
        // The table tells comparisons apart by their output kind. The count test must come first,
        // because at() throws for the unary rows, which are not in binary_ops.
        const bool comparison = binary_ops.count(k.id) != 0 && binary_ops.at(k.id).output == OperandKind::FpCondition;
        ASSERT_TRUE(run_one(guest, [&](LiveGenerator& g) {
            emit_row(g, k.id, f_fields(0, 2, 4));
            if (comparison) {
                // v0 := 1 when bc1t would branch.
                g.branch_condition(conditional_branch_ops.at(I::Bc1t), {});
                // Sits between branch_condition and branch_close, so it runs only when the
                // condition flag is set; otherwise register 2 keeps its reset value, 0.
                g.binary_op(binary_ops.at(I::Addiu), i_fields(2, 0, 1));
                g.branch_close();
            }
        }));
        EXPECT_EQ(comparison ? guest.ctx.gpr[2] : guest.ctx.fpr[0].u64, k.expected);
    }
}

TEST(LiveDataOps, RoundingModeSetByCtc1DrivesConversionsAndReadsBackThroughCfc1) {
    struct Case {
        uint64_t mode;  // the value written with ctc1; only bits 0-1 count
        int32_t of_2_5, of_minus_2_5, of_1_5;
    };
    // The modes are 0 nearest with ties to even, 1 toward zero, 2 up and 3 down. 1.5 is needed to
    // tell 0 from 1, as both turn 2.5 into 2 and -2.5 into -2. The last two rows have extra high
    // bits set: 0xFFFFFFF4 acts as mode 0 and 0xFFFFFF07 as mode 3.
    const Case cases[] = {{0, 2, -2, 2}, {1, 2, -2, 1}, {2, 3, -2, 2}, {3, 2, -3, 1}, {0xFFFFFFF4, 2, -2, 2}, {0xFFFFFF07, 2, -3, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode);
        Guest guest;
        guest.ctx.gpr[4] = k.mode;
        guest.ctx.fpr[2].fl = 2.5f;
        guest.ctx.fpr[4].d = -2.5;
        guest.ctx.fpr[6].fl = 1.5f;
        guest.ctx.fpr[8].d = 2.5;
        ASSERT_TRUE(run_one(guest, [](LiveGenerator& g) {
            // The arguments of cop1_cs_write and cop1_cs_read are general register numbers: the
            // mode comes from register 4 and is read back into register 5. The write has to
            // precede the conversions it governs.
            g.cop1_cs_write(4);
            emit_row(g, I::CvtWS, f_fields(10, 2, 0));
            emit_row(g, I::CvtWD, f_fields(12, 4, 0));
            emit_row(g, I::CvtWS, f_fields(14, 6, 0));
            emit_row(g, I::CvtLD, f_fields(16, 8, 0));
            emit_row(g, I::RoundWS, f_fields(22, 2, 0));  // not affected by the mode
            g.cop1_cs_read(5);
        }));
        // Puts the host's rounding mode back to nearest, so a mode set by the generated code does
        // not carry over into later rows or tests.
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(int32_t(guest.ctx.fpr[10].u32), k.of_2_5);
        EXPECT_EQ(int32_t(guest.ctx.fpr[12].u32), k.of_minus_2_5);
        EXPECT_EQ(int32_t(guest.ctx.fpr[14].u32), k.of_1_5);
        EXPECT_EQ(int64_t(guest.ctx.fpr[16].u64), k.of_2_5);
        // 2.5 rounds away from zero to 3 in every row, even where the mode makes cvt.w.s give 2.
        EXPECT_EQ(int32_t(guest.ctx.fpr[22].u32), 3);
        EXPECT_EQ(guest.ctx.gpr[5], k.mode & 3);
    }
}

TEST(LiveDataOps, RelocatedImmediatesReadTheSectionAddressesWhenTheyRun) {
    // Both tables are zero while the code is generated, so an address fixed at that point would be
    // wrong. They are indexed by section: local uses entry 2, reference entry 1.
    static int32_t local[3] = {0, 0, 0};
    static int32_t reference[2] = {0, 0};
    LiveGeneratorInputs inputs = recording_inputs();
    inputs.local_section_addresses = local;
    inputs.reference_section_addresses = reference;
    // Drives the generator directly instead of through run_one, which calls the function straight
    // after finish() and leaves no moment to fill in the tables.
    LiveGenerator g(1, inputs);
    g.function_start("f", 0);
    // lui/addiu pair against section 2 + 0x9000, lw and sw against it, then a reference symbol.
    const InstructionFields hi{.rt = 2, .imm16 = 0, .reloc_type = 5, .reloc_section_index = 2, .reloc_target_section_offset = 0x9000};
    // The low half reuses the section and offset of hi and adds to the register that lui wrote.
    // Relocation type 5 is the high half, type 6 the low half.
    InstructionFields lo = hi;
    lo.rs = 2;
    lo.reloc_type = 6;
    g.unary_op(unary_ops.at(I::Lui), hi);
    g.binary_op(binary_ops.at(I::Addiu), lo);
    InstructionFields load = lo;
    load.rt = 3;
    load.rs = 0;
    // Register 4 gets a high half of its own, shared by the lw at 0x9000 and the sw at 0x9004.
    // That works because both addresses round to the same high half, 0x8001.
    g.unary_op(unary_ops.at(I::Lui), {.rt = 4, .reloc_type = 5, .reloc_section_index = 2, .reloc_target_section_offset = 0x9000});
    load.rs = 4;
    g.binary_op(binary_ops.at(I::Lw), load);
    InstructionFields store = load;
    store.rt = 3;
    store.reloc_target_section_offset = 0x9004;
    g.store_op(store_ops.at(I::Sw), store);
    // The reference tag switches the lookup to the reference table: entry 1 plus offset 4 gives
    // 0x80001000 + 4 = 0x80001004.
    g.unary_op(unary_ops.at(I::Lui), {.rt = 6, .reloc_tag_as_reference = true, .reloc_type = 5, .reloc_section_index = 1});
    g.binary_op(binary_ops.at(I::Addiu),
                {.rs = 6, .rt = 6, .reloc_tag_as_reference = true, .reloc_type = 6, .reloc_section_index = 1, .reloc_target_section_offset = 4});
    g.function_return(empty_context(), 0);
    g.function_end();
    LiveGeneratorOutput out = g.finish();
    ASSERT_TRUE(out.good);
    // Filled in after translation: the code reads them when it runs.
    local[2] = int32_t(0x80000800);  // + 0x9000 = 0x80009800, whose low half is negative
    reference[1] = int32_t(0x80001000);
    Guest guest;
    vesk::store_u32(guest.base(), 0x80009800, 0xCAFEF00D);
    out.functions[0](guest.base(), &guest.ctx);
    // Since the low half 0x9800 is added as -0x6800, the high half has to be 0x8001 rather than
    // 0x8000: 0x80010000 - 0x6800 = 0x80009800.
    EXPECT_EQ(guest.ctx.gpr[2], sx(0x80009800));
    EXPECT_EQ(guest.ctx.gpr[3], sx(0xCAFEF00D));
    // The sw stored the word that lw had just put in register 3, four bytes further on.
    EXPECT_EQ(vesk::load_u32(guest.base(), 0x80009804), 0xCAFEF00Du);
    EXPECT_EQ(guest.ctx.gpr[6], sx(0x80001004));
}

} // namespace
} // namespace N64Vesk::test
