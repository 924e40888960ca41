/*
 * Pins down, with exact bytes and register values, what translated guest code relies on: where
 * guest addresses land in host memory, how the context lays out its floating-point registers, how
 * arguments and results travel, and how rounding and fatal stops behave. The memory tests share
 * one guest memory per suite, and the calling-convention tests add a fresh context with a stack
 * pointer on top of it. Values are mostly written through one path and read through another, so a
 * store and a load with the same mistake cannot cancel out.
 */
#include "test_cartridge/cartridge.h"
#include "vesk/calling_convention.h"
#include "vesk/cpu_context.h"
#include "vesk/guest_memory.h"
#include "vesk/rounding_mode.h"
#include "vesk/runtime_routines.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace vesk;

// Creates the guest memory once per suite and clears only its first 4 KiB before each test. A test
// that writes above 0x80000FFF has to restore those bytes itself, or later tests in the suite
// would see them.
class GuestMemoryTest : public testing::Test {
protected:
    static void SetUpTestSuite() { memory = new test_cartridge::GuestMemory(); }
    static void TearDownTestSuite() { delete memory; }
    void SetUp() override { std::memset(rdram, 0, 0x1000); }

    static inline test_cartridge::GuestMemory* memory = nullptr;
    // Valid as an initializer because GoogleTest runs SetUpTestSuite before it constructs the
    // first fixture object.
    uint8_t* rdram = memory->rdram();
};

TEST_F(GuestMemoryTest, AccessesLandAtTheirHostOffsets) {
    struct Case {
        const char* what;
        void (*store)(uint8_t*);
        size_t host_offset;
        std::vector<uint8_t> host_bytes;
    };
    // Words are kept in host little-endian order, so a byte's offset is XORed with 3 and a
    // halfword's with 2: the byte at +1 lands at 1 ^ 3 = 2, the halfword at +2 at 2 ^ 2 = 0. A
    // doubleword is two such words with the upper one first, so 1.0, which is 0x3FF00000 00000000,
    // begins with 00 00 F0 3F.
    const Case cases[] = {
        {"byte at the base", [](uint8_t* r) { store_u8(r, 0x80000000, 0xAB); }, 3, {0xAB}},
        {"byte at +1", [](uint8_t* r) { store_u8(r, 0x80000001, 0xCD); }, 2, {0xCD}},
        {"halfword at +2", [](uint8_t* r) { store_u16(r, 0x80000002, 0x1234); }, 0, {0x34, 0x12}},
        {"halfword at +0", [](uint8_t* r) { store_u16(r, 0x80000000, 0x1234); }, 2, {0x34, 0x12}},
        {"word at +4 unchanged", [](uint8_t* r) { store_u32(r, 0x80000004, 0x11223344); }, 4, {0x44, 0x33, 0x22, 0x11}},
        {"doubleword: upper word first", [](uint8_t* r) { store_u64(r, 0x80000010, 0x0102030405060708ull); },
         0x10, {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05}},
        {"double: upper half at the address", [](uint8_t* r) { store_f64(r, 0x80000010, 1.0); },
         0x10, {0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00}},
        {"last committed word", [](uint8_t* r) { store_u32(r, 0x9FFFFFFC, 0xA1B2C3D4); }, 0x1FFFFFFC, {0xD4, 0xC3, 0xB2, 0xA1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept and put back afterwards because the last case writes at 0x1FFFFFFC, far outside the
        // range that SetUp clears.
        std::vector<uint8_t> before(rdram + c.host_offset, rdram + c.host_offset + c.host_bytes.size());
        c.store(rdram);
        EXPECT_EQ(std::vector<uint8_t>(rdram + c.host_offset, rdram + c.host_offset + c.host_bytes.size()), c.host_bytes);
        std::memcpy(rdram + c.host_offset, before.data(), before.size());
    }
}

TEST_F(GuestMemoryTest, LoadsReadBackWhatStoresWroteWithSignExtension) {
    store_u32(rdram, 0x80000100, 0x80FF7F01);
    // Big-endian view of the word: bytes 80 FF 7F 01 at +0..+3.
    EXPECT_EQ(load_u8(rdram, 0x80000100), 0x80);
    EXPECT_EQ(load_s8(rdram, 0x80000100), -128);
    EXPECT_EQ(load_u8(rdram, 0x80000103), 0x01);
    EXPECT_EQ(load_u16(rdram, 0x80000100), 0x80FF);
    EXPECT_EQ(load_s16(rdram, 0x80000100), static_cast<int16_t>(0x80FF));
    EXPECT_EQ(load_u16(rdram, 0x80000102), 0x7F01);
    EXPECT_EQ(load_s32(rdram, 0x80000100), static_cast<int32_t>(0x80FF7F01));
    store_f32(rdram, 0x80000104, -2.5f);
    EXPECT_EQ(load_f32(rdram, 0x80000104), -2.5f);
    store_u64(rdram, 0x80000108, 0xFEDCBA9876543210ull);
    EXPECT_EQ(load_u64(rdram, 0x80000108), 0xFEDCBA9876543210ull);
    // The upper half sits at the lower address, so a word load from the doubleword's own address
    // yields it.
    EXPECT_EQ(load_u32(rdram, 0x80000108), 0xFEDCBA98u);
}

TEST_F(GuestMemoryTest, EveryGuestAddressMapsInsideTheReservation) {
    EXPECT_EQ(guest_pointer(rdram, 0x80000000), rdram);
    EXPECT_EQ(guest_pointer(rdram, 0x80800000), rdram + 0x800000);
    // The offset is the address minus 0x80000000 modulo 2^32, so 0x7FFFFFFF wraps to 0xFFFFFFFF,
    // the last byte of a 4 GiB span. These checks only compare pointers; nothing is read or
    // written there.
    EXPECT_EQ(guest_pointer(rdram, 0x7FFFFFFF), rdram + 0xFFFFFFFFull);
    EXPECT_EQ(guest_pointer(rdram, 0x00000000), rdram + 0x80000000ull);
    // A sign-extended register value identifies the same address.
    const uint64_t reg = 0xFFFFFFFF80067000ull;
    EXPECT_EQ(guest_pointer(rdram, static_cast<uint32_t>(reg)), rdram + 0x67000);
    EXPECT_EQ(guest_address(rdram, rdram + 0x67000), 0x80067000u);
    EXPECT_EQ(sign_extend(0x80067000u), reg);
}

TEST_F(GuestMemoryTest, TouchingPastTheCommittedPartFaults) {
    // Offset 0x20000000 comes directly after the last committed word at 0x1FFFFFFC. The store runs
    // in a child process, so the fault does not end the test program.
    EXPECT_DEATH(store_u32(rdram, 0xA0000000, 1), "");
}

TEST_F(GuestMemoryTest, BigEndianCopiesMatchByteWiseXor3) {
    std::vector<uint8_t> source(37);
    // Distinct, nonzero bytes make a swapped, missing or stray byte visible against the cleared
    // memory.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(0x40 + i);
    // The starts cover every alignment within a word, and the sizes range from nothing through
    // part of a word to several words with a tail. For start 1 and size 3, guest offsets 0x11,
    // 0x12 and 0x13 map to host offsets 0x12, 0x11 and 0x10. Comparing all 0x100 bytes also
    // catches writes beside the target.
    for (uint32_t start : {0u, 1u, 2u, 3u, 5u}) {
        for (size_t size : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{9}, size_t{37}}) {
            SCOPED_TRACE(testing::Message() << "start +" << start << " size " << size);
            std::memset(rdram, 0, 0x100);
            copy_to_guest(rdram, 0x80000010 + start, source.data(), size);
            std::vector<uint8_t> expected(0x100, 0);
            for (size_t i = 0; i < size; ++i) expected[(0x10 + start + i) ^ 3] = source[i];
            ASSERT_EQ(std::vector<uint8_t>(rdram, rdram + 0x100), expected);
            std::vector<uint8_t> back(size);
            copy_from_guest(rdram, 0x80000010 + start, back.data(), size);
            EXPECT_EQ(back, std::vector<uint8_t>(source.begin(), source.begin() + size));
        }
    }
}

TEST(CpuContext, FreshContextIsZeroInFr0Mode) {
    CpuContext ctx;
    // Filled with garbage first, so that the zeros found below can only come from reset_context.
    std::memset(&ctx, 0xCC, sizeof(ctx));
    reset_context(ctx);
    EXPECT_EQ(ctx.odd_fpr_base, reinterpret_cast<uint8_t*>(&ctx.fpr[0]) + 4);
    // This pointer is the one member that is not zero after a reset. Once it has been checked and
    // nulled, the whole object can be compared at once, padding included.
    ctx.odd_fpr_base = nullptr;
    const std::vector<uint8_t> zero(sizeof(ctx), 0);
    EXPECT_EQ(std::memcmp(&ctx, zero.data(), sizeof(ctx)), 0);
}

TEST(CpuContext, StatusWritesSwitchWhereOddRegistersLive) {
    CpuContext ctx;
    reset_context(ctx);
    // FR = 0: odd register 3 is the upper word of fpr[2].
    set_fpr_u32(ctx, 3, 0x3F800000);
    // Writing the even register must leave the upper word, just filled through register 3, as it
    // was.
    set_fpr_u32(ctx, 2, 0x00000001);
    EXPECT_EQ(ctx.fpr[2].u64, 0x3F80000000000001ull);
    EXPECT_EQ(ctx.fpr[3].u64, 0u);

    // A write that keeps bit 26 changes only the Status word.
    uint8_t* base = ctx.odd_fpr_base;
    cop0_status_write(&ctx, 0x00000001);
    EXPECT_EQ(ctx.odd_fpr_base, base);
    EXPECT_EQ(ctx.fr_mode, 0);
    EXPECT_EQ(ctx.status, 1u);

    // FR = 1: odd register 3 is the low word of its own slot.
    cop0_status_write(&ctx, status_fr_bit | 1);
    // The switch moves only the place where odd registers are looked up, not their contents:
    // register 3 now reads the untouched fpr[3], and writing it leaves fpr[2] alone.
    EXPECT_EQ(ctx.fr_mode, 1);
    EXPECT_EQ(ctx.odd_fpr_base, reinterpret_cast<uint8_t*>(&ctx.fpr[1]));
    EXPECT_EQ(fpr_u32(ctx, 3), 0u);
    set_fpr_f32(ctx, 3, 2.0f);
    EXPECT_EQ(ctx.fpr[3].u32, 0x40000000u);
    EXPECT_EQ(ctx.fpr[2].u64, 0x3F80000000000001ull);

    // Back to FR = 0: register 3 reads the upper word of fpr[2] again.
    cop0_status_write(&ctx, 0);
    EXPECT_EQ(ctx.fr_mode, 0);
    // 0x3F800000, written through register 3 at the start, is the bit pattern of 1.0f.
    EXPECT_EQ(fpr_f32(ctx, 3), 1.0f);
}

TEST(CpuContext, StatusReadSignExtends) {
    CpuContext ctx;
    reset_context(ctx);
    cop0_status_write(&ctx, 0x80000001);
    EXPECT_EQ(static_cast<uint64_t>(cop0_status_read(&ctx)), 0xFFFFFFFF80000001ull);
}

class CallingConvention : public GuestMemoryTest {
protected:
    void SetUp() override {
        GuestMemoryTest::SetUp();
        reset_context(ctx);
        // The stack pointer lies inside the cleared 4 KiB, so stack arguments that a test does not
        // store read as zero.
        ctx.gpr[r_sp] = sign_extend(0x80000800);
    }
    CpuContext ctx;
};

TEST_F(CallingConvention, FifthArgumentComesFromTheStack) {
    ctx.gpr[r_a0] = 1;
    ctx.gpr[r_a1] = 2;
    ctx.gpr[r_a2] = 3;
    ctx.gpr[r_a3] = sign_extend(0xFFFFFFFF);  // -1
    store_u32(rdram, 0x80000810, 100);
    store_u32(rdram, 0x80000814, 7);  // sixth
    // Argument n beyond the fourth lies at sp + 4 * n, since the first four words are reserved for
    // the register arguments: index 4 is at 0x80000810, index 5 at 0x80000814.
    EXPECT_EQ(arg_u32(rdram, ctx, 4), 100u);
    EXPECT_EQ(arg_u32(rdram, ctx, 5), 7u);
    EXPECT_EQ(arg_s32(rdram, ctx, 3), -1);
    test_cartridge::sum5(rdram, &ctx);
    // 1 + 2 + 3 - 1 + 100 = 105; the sixth value, 7, must not be counted.
    EXPECT_EQ(ctx.gpr[r_v0], 105u);
}

TEST_F(CallingConvention, SixtyFourBitValuesTravelInRegisterPairs) {
    // 0x0000000100000000 + 0x0000000080000000 through the cartridge's add64.
    ctx.gpr[r_a0] = 1;
    ctx.gpr[r_a1] = 0;
    ctx.gpr[r_a2] = 0;
    ctx.gpr[r_a3] = sign_extend(0x80000000);
    // The first register of a pair holds the upper word. Only the low 32 bits of each register may
    // count: the sign extension in a3 would otherwise spill into the upper half of the second
    // value.
    EXPECT_EQ(arg_u64(ctx, 0), 0x100000000ull);
    EXPECT_EQ(arg_u64(ctx, 2), 0x80000000ull);
    test_cartridge::add64(rdram, &ctx);
    EXPECT_EQ(ctx.gpr[r_v0], 1u);
    EXPECT_EQ(ctx.gpr[r_v1], 0xFFFFFFFF80000000ull);

    // A native function must return the same register pair as the translated add64 did for this
    // sum, with each half sign-extended on its own.
    CpuContext native;
    reset_context(native);
    set_return_u64(native, 0x0000000180000000ull);
    EXPECT_EQ(native.gpr[r_v0], 1u);
    EXPECT_EQ(native.gpr[r_v1], 0xFFFFFFFF80000000ull);
    set_return_u32(native, 0x80000000);
    EXPECT_EQ(native.gpr[r_v0], 0xFFFFFFFF80000000ull);
}

TEST_F(CallingConvention, FloatingPointArgumentsAndResults) {
    set_fpr_f32(ctx, 12, 1.5f);
    set_fpr_f32(ctx, 14, -4.0f);
    EXPECT_EQ(arg_f32(ctx, 0), 1.5f);
    EXPECT_EQ(arg_f32(ctx, 1), -4.0f);
    // Writes the full 64-bit slot, replacing the 1.5f that occupied its lower word.
    ctx.fpr[12].d = 0.25;
    EXPECT_EQ(arg_f64(ctx, 0), 0.25);
    set_return_f32(ctx, 3.0f);
    EXPECT_EQ(ctx.fpr[0].u32, 0x40400000u);
    set_return_f64(ctx, -1.0);
    EXPECT_EQ(ctx.fpr[0].u64, 0xBFF0000000000000ull);
}

TEST_F(CallingConvention, MemorySizeNativeReturnsTheGamesMemory) {
    // A different value is placed in the result register first, so the check passes only if the
    // native function writes it.
    ctx.gpr[r_v0] = 0x1234;
    osGetMemSize_vesk(rdram, &ctx);
    EXPECT_EQ(ctx.gpr[r_v0], 0x800000u);
}

TEST(RoundingMode, ConversionsFollowTheRoundingModeOfTheThread) {
    struct Case {
        uint32_t rm;
        long half_up, half_down;  // lrintf(2.5), lrintf(-2.5)
        long frac_up, frac_down;  // lrint(2.7), lrint(-2.7)
    };
    const Case cases[] = {
        {0, 2, -2, 3, -3},  // to nearest, ties to even
        {1, 2, -2, 2, -2},  // toward zero
        {2, 3, -2, 3, -2},  // upward
        {3, 2, -3, 2, -3},  // downward
    };
    // On a thread of its own, as each guest thread is; the test thread's mode stays untouched.
    std::thread([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.rm);
            set_fcsr_rounding_mode(c.rm | 4);  // only RM & 3 counts
            EXPECT_EQ(fcsr_rounding_mode(), c.rm);
            // Volatile keeps the compiler from converting the constants at build time, where the
            // mode set above would have no effect.
            volatile float half = 2.5f;
            volatile double frac = 2.7;
            EXPECT_EQ(std::lrintf(half), c.half_up);
            EXPECT_EQ(std::lrintf(-half), c.half_down);
            EXPECT_EQ(std::lrint(frac), c.frac_up);
            EXPECT_EQ(std::lrint(-frac), c.frac_down);
        }
    }).join();
    // The last mode set on the other thread was 3, so a mode shared between threads would show up
    // here.
    EXPECT_EQ(fcsr_rounding_mode(), 0u);
}

// The redirection happens in the death test's child process, so the standard output of the test
// program itself is unchanged.
TEST(RuntimeRoutines, SwitchErrorAndBreakEndTheProcessWithTheirLine) {
    // Both print to standard output; send it where the death test looks.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            switch_error("func_80012340", 0x80012358, 0x80090000);
        },
        testing::ExitedWithCode(1), "Switch-case out of bounds in func_80012340 at 0x80012358 for jump table at 0x80090000\n");
    // This statement runs in a new child, which does not inherit the redirection made in the first
    // one and needs its own.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            do_break(0x80001234);
        },
        testing::ExitedWithCode(1), "Encountered break at original vram 0x80001234\n");
}

} // namespace
