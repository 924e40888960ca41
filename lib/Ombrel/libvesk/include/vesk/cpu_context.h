#pragma once
// The register context of one emulated MIPS processor and the function type of translated code.
// The layout is an interface: natively compiled mod libraries and code translated at run time
// read it by offset.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "the low word of a register slot is its first four bytes");

// One floating-point register slot: a double, or a single in its low word.
union FpRegister {
    double d;
    uint64_t u64;
    float fl;
    uint32_t u32;
};

struct CpuContext {
    uint64_t gpr[32];       // r0..r31; 32-bit results are kept sign-extended
    FpRegister fpr[32];     // f0..f31
    uint64_t reserved[2];   // unused (HI/LO live in the translated functions' locals)
    uint8_t* odd_fpr_base;  // odd register n is the word at odd_fpr_base + 8 * (n - 1)
    uint32_t status;        // coprocessor-0 Status
    uint8_t fr_mode;        // Status bit 26 (FR), 0 or 1
};

static_assert(std::is_standard_layout_v<CpuContext> && std::is_trivially_copyable_v<CpuContext>);
static_assert(sizeof(FpRegister) == 8);
static_assert(offsetof(CpuContext, gpr) == 0);
static_assert(offsetof(CpuContext, fpr) == 256);
static_assert(offsetof(CpuContext, reserved) == 512);
static_assert(offsetof(CpuContext, odd_fpr_base) == 528);
static_assert(offsetof(CpuContext, status) == 536);
static_assert(offsetof(CpuContext, fr_mode) == 540);
static_assert(sizeof(CpuContext) == 544);

// A translated MIPS function or a native routine standing in for one.
using TranslatedFunction = void(uint8_t* rdram, CpuContext* ctx);

// Writes the Status register; a change of the FR bit switches where odd registers live.
inline void cop0_status_write(CpuContext* ctx, uint32_t value) {
    if (((value ^ ctx->status) & 0x04000000u) != 0) {
        ctx->fr_mode = static_cast<uint8_t>((value >> 26) & 1);
        ctx->odd_fpr_base = reinterpret_cast<uint8_t*>(ctx->fpr) + 4 + 4 * ctx->fr_mode;
    }
    ctx->status = value;
}

inline int64_t cop0_status_read(CpuContext* ctx) { return static_cast<int32_t>(ctx->status); }

namespace vesk {

// o32 register numbers.
enum Register : unsigned {
    r_zero = 0,
    r_v0 = 2,
    r_v1 = 3,
    r_a0 = 4,
    r_a1 = 5,
    r_a2 = 6,
    r_a3 = 7,
    r_sp = 29,
    r_ra = 31,
};

constexpr uint32_t status_fr_bit = 0x04000000u;

// A context as every thread starts: all bytes 0, FR = 0 mode. The context must not be moved
// afterwards: odd_fpr_base points into it.
inline void reset_context(CpuContext& ctx) {
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.odd_fpr_base = reinterpret_cast<uint8_t*>(ctx.fpr) + 4;
}

// 32-bit view of floating-point register n under the current FR mode.
inline uint32_t fpr_u32(const CpuContext& ctx, unsigned n) {
    uint32_t value;
    const uint8_t* at = (n & 1) != 0 ? ctx.odd_fpr_base + 8 * (n - 1) : reinterpret_cast<const uint8_t*>(&ctx.fpr[n]);
    std::memcpy(&value, at, sizeof(value));
    return value;
}

inline void set_fpr_u32(CpuContext& ctx, unsigned n, uint32_t value) {
    uint8_t* at = (n & 1) != 0 ? ctx.odd_fpr_base + 8 * (n - 1) : reinterpret_cast<uint8_t*>(&ctx.fpr[n]);
    std::memcpy(at, &value, sizeof(value));
}

inline float fpr_f32(const CpuContext& ctx, unsigned n) { return std::bit_cast<float>(fpr_u32(ctx, n)); }
inline void set_fpr_f32(CpuContext& ctx, unsigned n, float value) { set_fpr_u32(ctx, n, std::bit_cast<uint32_t>(value)); }

// Doubles are whole slots (even registers in FR = 0 mode).
inline double fpr_f64(const CpuContext& ctx, unsigned n) { return ctx.fpr[n].d; }
inline void set_fpr_f64(CpuContext& ctx, unsigned n, double value) { ctx.fpr[n].d = value; }

} // namespace vesk
