#pragma once
// The console compiler's o32 convention as natives see it: integer arguments in a0..a3 and on
// the guest stack from sp + 0x10, 64-bit integers in register pairs (upper half first),
// floating-point arguments in f12 and f14, results in v0/v1 or f0.
#include "vesk/cpu_context.h"
#include "vesk/guest_memory.h"

namespace vesk {

// Integer argument n (0-based) as 32 bits: a0..a3, then the stack words at sp + 0x10 on.
inline uint32_t arg_u32(const uint8_t* rdram, const CpuContext& ctx, unsigned n) {
    if (n < 4) return static_cast<uint32_t>(ctx.gpr[r_a0 + n]);
    return load_u32(rdram, static_cast<uint32_t>(ctx.gpr[r_sp]) + 0x10 + 4 * (n - 4));
}
inline int32_t arg_s32(const uint8_t* rdram, const CpuContext& ctx, unsigned n) {
    return static_cast<int32_t>(arg_u32(rdram, ctx, n));
}

// A 64-bit argument in the register pair starting at argument n (0: a0/a1, 2: a2/a3).
inline uint64_t arg_u64(const CpuContext& ctx, unsigned n) {
    return (ctx.gpr[r_a0 + n] << 32) | static_cast<uint32_t>(ctx.gpr[r_a0 + n + 1]);
}

// Floating-point argument n (0: f12, 1: f14).
inline float arg_f32(const CpuContext& ctx, unsigned n) { return fpr_f32(ctx, 12 + 2 * n); }
inline double arg_f64(const CpuContext& ctx, unsigned n) { return fpr_f64(ctx, 12 + 2 * n); }

inline void set_return_u32(CpuContext& ctx, uint32_t value) { ctx.gpr[r_v0] = sign_extend(value); }
inline void set_return_u64(CpuContext& ctx, uint64_t value) {
    ctx.gpr[r_v0] = sign_extend(static_cast<uint32_t>(value >> 32));
    ctx.gpr[r_v1] = sign_extend(static_cast<uint32_t>(value));
}
inline void set_return_f32(CpuContext& ctx, float value) { set_fpr_f32(ctx, 0, value); }
inline void set_return_f64(CpuContext& ctx, double value) { set_fpr_f64(ctx, 0, value); }

} // namespace vesk
