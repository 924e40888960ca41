/*
 * Tests native replacements for 64-bit arithmetic helpers and for two OS services by filling guest
 * registers, running the function and reading the registers back. A 64-bit integer travels as two
 * 32-bit halves, high half first, and a 32-bit result is held sign-extended in its 64-bit
 * register. Division cases cover zero divisors and overflow, where the guest expects fixed results
 * that C++ division doesn't define. The display processor test is a sequence in which each step
 * starts from the status the previous one left.
 */
#include "zentil/natives.h"

#include "test_cartridge/native_call.h"
#include "test_cartridge/shared_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using test_cartridge::call;
using test_cartridge::result;

// Joins the halves from registers 2 and 3. Both are cut to 32 bits first; otherwise the sign
// extension of the low half would overwrite the high half.
uint64_t pair_result(const CpuContext& ctx) {
    return (uint64_t(uint32_t(ctx.gpr[2])) << 32) | uint32_t(ctx.gpr[3]);
}

TEST(ArithmeticNatives, SixtyFourBitHelpers) {
    struct Case {
        const char* name;
        TranslatedFunction* native;
        uint64_t a;
        uint64_t b;
        uint64_t expected;
    };
    // Dividing by zero gives all ones when unsigned and 1 for the signed -5, while the remainder
    // is the dividend itself. The smallest signed value divided by -1 stays as it is. 0x100000001
    // squared needs 65 bits, and the top one is lost.
    const Case cases[] = {
        {"unsigned divide", __ull_div_vesk, 0x0000000100000000, 2, 0x80000000},
        {"unsigned divide, large", __ull_div_vesk, 0xFFFFFFFFFFFFFFFF, 0x10, 0x0FFFFFFFFFFFFFFF},
        {"unsigned divide by zero", __ull_div_vesk, 12345, 0, 0xFFFFFFFFFFFFFFFF},
        {"signed divide rounds to zero", __ll_div_vesk, uint64_t(-7), 2, uint64_t(-3)},
        {"signed divide, negative divisor", __ll_div_vesk, 7, uint64_t(-2), uint64_t(-3)},
        {"signed divide, overflow", __ll_div_vesk, 0x8000000000000000, uint64_t(-1), 0x8000000000000000},
        {"signed divide by zero", __ll_div_vesk, uint64_t(-5), 0, 1},
        {"multiply keeps the low half", __ll_mul_vesk, 0x100000001, 0x100000001, 0x0000000200000001},
        {"multiply, negative", __ll_mul_vesk, uint64_t(-3), 5, uint64_t(-15)},
        {"unsigned remainder", __ull_rem_vesk, 0xFFFFFFFFFFFFFFFF, 10, 5},
        {"unsigned remainder by zero", __ull_rem_vesk, 99, 0, 99},
    };
    uint8_t* rdram = test_cartridge::shared_guest_memory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each operand takes two argument registers: 0x0000000100000000 divided by 2 is passed as
        // 1, 0, 0, 2.
        CpuContext ctx = call(c.native, rdram, {uint32_t(c.a >> 32), uint32_t(c.a), uint32_t(c.b >> 32), uint32_t(c.b)});
        EXPECT_EQ(pair_result(ctx), c.expected);
        // Both halves come back sign-extended.
        EXPECT_EQ(ctx.gpr[2], vesk::sign_extend(uint32_t(c.expected >> 32)));
        // An expected low half of 0x80000000, for example, has to be in the register as
        // 0xFFFFFFFF80000000.
        EXPECT_EQ(ctx.gpr[3], vesk::sign_extend(uint32_t(c.expected)));
    }
}

TEST(ArithmeticNatives, ConversionsToAndFromFloatingPoint) {
    uint8_t* rdram = test_cartridge::shared_guest_memory();
    CpuContext ctx = call(__ull_to_d_vesk, rdram, {0x80000000, 0x00000001});
    EXPECT_EQ(ctx.fpr[0].d, double(0x8000000000000001ull));
    ctx = call(__ull_to_f_vesk, rdram, {0xFFFFFFFF, 0xFFFFFFFF});
    // A float can't hold 64 one bits, so the value rounds up to 2 to the power of 64.
    EXPECT_EQ(ctx.fpr[0].fl, 18446744073709551616.0f);

    struct Case {
        float value;
        int64_t expected;
    };
    // Fractions are cut off towards zero, so -2.5 gives -2 and -0.5 gives 0. The last value, -2 to
    // the power of 40, doesn't fit in 32 bits and so checks the high half.
    for (Case c : {Case{-2.5f, -2}, Case{2.9f, 2}, Case{-0.5f, 0}, Case{-1099511627776.0f, -1099511627776}}) {
        SCOPED_TRACE(c.value);
        CpuContext in;
        vesk::reset_context(in);
        // The argument is a float in floating-point register 12, so the context is prepared by
        // hand instead of from a list of integer arguments.
        in.fpr[12].fl = c.value;
        __f_to_ll_vesk(rdram, &in);
        EXPECT_EQ(int64_t(pair_result(in)), c.expected);
    }
    CpuContext in;
    vesk::reset_context(in);
    in.fpr[12].fl = -2.5f;
    __f_to_ll_vesk(rdram, &in);
    EXPECT_EQ(in.gpr[2], 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(in.gpr[3], 0xFFFFFFFFFFFFFFFEull);
}

TEST(OsNatives, VirtualToPhysical) {
    struct Case {
        uint32_t address;
        uint32_t expected;
    };
    // Addresses from 0x80000000 to 0xBFFFFFFF lose their top three bits, so 0xA4000040 becomes
    // 0x04000040. Those below and above that range come back unchanged.
    const Case cases[] = {
        {0x80000000, 0x00000000}, {0x80123456, 0x00123456}, {0xA4000040, 0x04000040},
        {0xBFFFFFFF, 0x1FFFFFFF}, {0x00001000, 0x00001000}, {0xC0000000, 0xC0000000},
        {0x7FFFFFFF, 0x7FFFFFFF},
    };
    uint8_t* rdram = test_cartridge::shared_guest_memory();
    for (Case c : cases) {
        SCOPED_TRACE(c.address);
        CpuContext ctx = call(osVirtualToPhysical_vesk, rdram, {c.address});
        EXPECT_EQ(ctx.gpr[2], vesk::sign_extend(c.expected));
    }
}

TEST(OsNatives, DisplayProcessorStatusRequests) {
    uint8_t* rdram = test_cartridge::shared_guest_memory();
    auto status = [&] { return result(call(osDpGetStatus_vesk, rdram, {})); };
    // The status is kept between calls, so this relies on nothing having changed it earlier in the
    // process. The steps below end at 0x80 again.
    EXPECT_EQ(status(), 0x80u);
    struct Step {
        uint32_t mask;
        uint32_t expected;
    };
    // Requests come in pairs of bits, the lower to clear and the higher to set. 0x08 sets status
    // bit 0x02, giving 0x82; 0x22 then adds 0x01 and 0x04, giving 0x87.
    const Step steps[] = {
        {0x08, 0x82},       // freeze on
        {0x03, 0x82},       // both halves of a pair: unchanged
        {0x02 | 0x20, 0x87}, // DMEM DMA and flush on
        {0x01, 0x86},       // DMEM DMA off
        {0x04 | 0x10, 0x80}, // freeze and flush off
        {0xC0, 0x80},       // other bits are ignored
    };
    for (Step step : steps) {
        SCOPED_TRACE(step.mask);
        call(osDpSetStatus_vesk, rdram, {step.mask});
        EXPECT_EQ(status(), step.expected);
    }
}

} // namespace
