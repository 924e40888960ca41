#include "vesk/calling_convention.h"
#include "zentil/natives.h"

#include <limits>

using namespace vesk;

// The console's helpers leave division by zero undefined; these give what the CPU's own 64-bit
// divide leaves behind (an all-ones or sign-based quotient, the dividend as remainder).

void __ull_div_vesk(uint8_t*, CpuContext* ctx) {
    uint64_t a = arg_u64(*ctx, 0);
    uint64_t b = arg_u64(*ctx, 2);
    set_return_u64(*ctx, b == 0 ? ~uint64_t(0) : a / b);
}

void __ll_div_vesk(uint8_t*, CpuContext* ctx) {
    auto a = int64_t(arg_u64(*ctx, 0));
    auto b = int64_t(arg_u64(*ctx, 2));
    int64_t quotient;
    if (b == 0) {
        quotient = a < 0 ? 1 : -1;
    } else if (a == std::numeric_limits<int64_t>::min() && b == -1) {
        quotient = a;
    } else {
        quotient = a / b;
    }
    set_return_u64(*ctx, uint64_t(quotient));
}

void __ll_mul_vesk(uint8_t*, CpuContext* ctx) { set_return_u64(*ctx, arg_u64(*ctx, 0) * arg_u64(*ctx, 2)); }

void __ull_rem_vesk(uint8_t*, CpuContext* ctx) {
    uint64_t a = arg_u64(*ctx, 0);
    uint64_t b = arg_u64(*ctx, 2);
    set_return_u64(*ctx, b == 0 ? a : a % b);
}

void __ull_to_d_vesk(uint8_t*, CpuContext* ctx) { set_return_f64(*ctx, double(arg_u64(*ctx, 0))); }

void __ull_to_f_vesk(uint8_t*, CpuContext* ctx) { set_return_f32(*ctx, float(arg_u64(*ctx, 0))); }

void __f_to_ll_vesk(uint8_t*, CpuContext* ctx) {
    set_return_u64(*ctx, uint64_t(int64_t(arg_f32(*ctx, 0))));
}
