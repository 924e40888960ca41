/*
 * Gives mod code its callable services: configuration values, versions, paths, save selection,
 * dependency status and the return value of a hooked function. Each wrapper takes arguments from
 * the guest's a0 to a2 registers, calls the host side and puts any result in v0, v0 and v1, or f0.
 * Strings go back as new blocks on the guest heap, which the mod has to release. The two register
 * functions publish the wrappers by name, and those needing the calling mod's index go through the
 * extended registration.
 */
#include "vesk/mod_api_exports.h"

#include "vesk/calling_convention.h"
#include "vesk/guest_memory.h"
#include "vesk/heap.h"
#include "vesk/mod_facade.h"
#include "vesk/mod_hooks.h"
#include "vesk/overlays.h"
#include "vesk/saves.h"

#include <cmath>
#include <filesystem>
#include <variant>

namespace vesk::mods {

namespace {

// A new guest heap block holding text and its 0, its size text's length with the low 4 bits
// cleared plus 16: its guest address, or 0 (nothing written) when the heap cannot supply it.
uint32_t write_guest_string(uint8_t* rdram, const std::string& text) {
    // A length of 15 gives 16 bytes, exactly enough with the closing 0; a length of 16 gives 32.
    return heap_write_guest_string(rdram, text, (static_cast<uint32_t>(text.size()) & ~uint32_t{15}) + 16);
}

std::string path_text(const std::filesystem::path& path) {
    // Goes through u8string so the guest gets UTF-8 on every platform, whatever the native path
    // encoding. A relative path is resolved against the current directory.
    const std::u8string text = std::filesystem::absolute(path).u8string();
    return std::string(text.begin(), text.end());
}

// Shared by the three getters: a0 holds the guest address of the option's name. The result is a
// variant, and each getter converts the alternatives it knows.
config::ConfigValue config_value(const uint8_t* rdram, const CpuContext& ctx, uint64_t mod_index) {
    return get_mod_config_value(mod_index, read_mod_string_arg(rdram, static_cast<uint32_t>(ctx.gpr[r_a0])));
}

// A number of -3.7 becomes -3 and returns 0xFFFFFFFD. The clamp uses the signed range, so
// 3000000000.0 returns 0x7FFFFFFF even though it would fit an unsigned word. A string value gives
// 0.
void vesk_get_config_u32(uint8_t* rdram, CpuContext* ctx, uint64_t mod_index) {
    const config::ConfigValue value = config_value(rdram, *ctx, mod_index);
    uint32_t result = 0;
    if (const uint32_t* index = std::get_if<uint32_t>(&value)) {
        result = *index;
    } else if (const double* number = std::get_if<double>(&value)) {
        // Truncated toward 0; values outside the 32-bit range (and NaN) saturate instead of
        // being undefined.
        const double truncated = std::trunc(*number);
        // NaN is tested first because it fails both comparisons below and would otherwise reach
        // the cast.
        result = std::isnan(truncated)           ? 0u
                 : truncated >= 2147483647.0     ? 0x7FFFFFFFu
                 : truncated <= -2147483648.0    ? 0x80000000u
                                                 : static_cast<uint32_t>(static_cast<int32_t>(truncated));
    } else if (const bool* flag = std::get_if<bool>(&value)) {
        result = *flag ? 1 : 0;
    }
    set_return_u32(*ctx, result);
}

// Every 32-bit index is exact as a double, so nothing is lost here. A string value gives 0.0.
void vesk_get_config_double(uint8_t* rdram, CpuContext* ctx, uint64_t mod_index) {
    const config::ConfigValue value = config_value(rdram, *ctx, mod_index);
    double result = 0.0;
    if (const uint32_t* index = std::get_if<uint32_t>(&value)) {
        result = *index;
    } else if (const double* number = std::get_if<double>(&value)) {
        result = *number;
    } else if (const bool* flag = std::get_if<bool>(&value)) {
        result = *flag ? 1.0 : 0.0;
    }
    set_return_f64(*ctx, result);
}

void vesk_get_config_string(uint8_t* rdram, CpuContext* ctx, uint64_t mod_index) {
    const config::ConfigValue value = config_value(rdram, *ctx, mod_index);
    const std::string* text = std::get_if<std::string>(&value);
    // The mod sees 0 both for a value that is not a string and for an exhausted heap.
    set_return_u32(*ctx, text == nullptr ? 0 : write_guest_string(rdram, *text));
}

void vesk_free_config_string(uint8_t* rdram, CpuContext* ctx) {
    const uint32_t address = static_cast<uint32_t>(ctx->gpr[r_a0]);
    // The result is dropped, so an address that is not a live block is ignored without the warning
    // vesk_free prints.
    if (address != 0) heap_free_guest(rdram, guest_pointer(rdram, address));
}

// A word that lies outside guest memory (a null pointer, say) is not written.
void store_version_number(uint8_t* rdram, uint64_t address, uint32_t value) {
    // Requires room for the whole word, so an address in the last three bytes of guest memory is
    // skipped too.
    if (committed_bytes_from(static_cast<uint32_t>(address)) >= 4) store_u32(rdram, static_cast<uint32_t>(address), value);
}

// Each number is checked on its own, so a mod may pass a null pointer for the parts it does not
// want.
void vesk_get_mod_version(uint8_t* rdram, CpuContext* ctx, uint64_t mod_index) {
    const Version version = get_mod_version(mod_index);
    store_version_number(rdram, ctx->gpr[r_a0], version.major);
    store_version_number(rdram, ctx->gpr[r_a1], version.minor);
    store_version_number(rdram, ctx->gpr[r_a2], version.patch);
}

void vesk_change_save_file(uint8_t* rdram, CpuContext* ctx, uint64_t mod_index) {
    const std::string name = read_mod_string_arg(rdram, static_cast<uint32_t>(ctx->gpr[r_a0]));
    // The mod's id goes along with the name, so the host knows which mod asked for the change.
    change_save_file(get_mod_id(mod_index), name);
}

void vesk_get_save_file_path(uint8_t* rdram, CpuContext* ctx) {
    // This and the two path functions below allocate a new block on each call; 0 means the heap
    // could not supply one.
    set_return_u32(*ctx, write_guest_string(rdram, path_text(vesk::get_save_file_path())));
}

void vesk_get_mod_folder_path(uint8_t* rdram, CpuContext* ctx) {
    set_return_u32(*ctx, write_guest_string(rdram, path_text(get_mods_directory())));
}

void vesk_get_mod_file_path(uint8_t* rdram, CpuContext* ctx, uint64_t mod_index) {
    set_return_u32(*ctx, write_guest_string(rdram, path_text(get_mod_path(mod_index))));
}

void vesk_is_dependency_met(uint8_t* rdram, CpuContext* ctx, uint64_t mod_index) {
    const std::string id = read_mod_string_arg(rdram, static_cast<uint32_t>(ctx->gpr[r_a0]));
    // Passes on the status's numeric value, so renumbering that enum would change what mods
    // receive.
    set_return_u32(*ctx, static_cast<uint32_t>(get_dependency_status(mod_index, id)));
}

// Reads the registers saved for the current hook, not the caller's ctx, whose v0 belongs to the
// code now running.
uint32_t saved_v0() { return static_cast<uint32_t>(current_hook_context().gpr[r_v0]); }

void veskhook_get_return_32(uint8_t*, CpuContext* ctx) { set_return_u32(*ctx, saved_v0()); }
void veskhook_get_return_s16(uint8_t*, CpuContext* ctx) {
    // Narrows first, then widens with the sign: a saved 0x0000FFFE is -2 and fills v0 with
    // 0xFFFFFFFFFFFFFFFE. The unsigned version below returns 0xFFFE with the upper bits 0.
    ctx->gpr[r_v0] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(saved_v0())));
}
void veskhook_get_return_u16(uint8_t*, CpuContext* ctx) { ctx->gpr[r_v0] = static_cast<uint16_t>(saved_v0()); }
void veskhook_get_return_s8(uint8_t*, CpuContext* ctx) {
    // The same for a byte: a saved 0x80 returns -128.
    ctx->gpr[r_v0] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(saved_v0())));
}
void veskhook_get_return_u8(uint8_t*, CpuContext* ctx) { ctx->gpr[r_v0] = static_cast<uint8_t>(saved_v0()); }
void veskhook_get_return_64(uint8_t*, CpuContext* ctx) {
    const CpuContext& saved = current_hook_context();
    // A 64-bit result travels as two 32-bit halves, the high one in v0 and the low one in v1. Each
    // is sign-extended by itself, as a 32-bit value is held in a 64-bit register.
    ctx->gpr[r_v0] = sign_extend(static_cast<uint32_t>(saved.gpr[r_v0]));
    ctx->gpr[r_v1] = sign_extend(static_cast<uint32_t>(saved.gpr[r_v1]));
}
// Copies only the 32-bit view of f0 and leaves the rest of the slot as it was.
void veskhook_get_return_float(uint8_t*, CpuContext* ctx) { ctx->fpr[0].u32 = current_hook_context().fpr[0].u32; }
// A double result fills the whole f0 slot in either FR mode.
void veskhook_get_return_double(uint8_t*, CpuContext* ctx) { ctx->fpr[0].u64 = current_hook_context().fpr[0].u64; }

} // namespace

std::string read_mod_string_arg(const uint8_t* rdram, uint32_t address) { return read_guest_string(rdram, address); }

void register_mod_api_exports() {
    using overlays::register_ext_base_export;
    // Functions with a mod_index parameter use the extended registration and the others the plain
    // one. The two take different signatures, so adding or dropping the parameter means changing
    // the call here too.
    register_ext_base_export("vesk_get_config_u32", vesk_get_config_u32);
    register_ext_base_export("vesk_get_config_double", vesk_get_config_double);
    register_ext_base_export("vesk_get_config_string", vesk_get_config_string);
    overlays::register_base_export("vesk_free_config_string", vesk_free_config_string);
    register_ext_base_export("vesk_get_mod_version", vesk_get_mod_version);
    register_ext_base_export("vesk_change_save_file", vesk_change_save_file);
    overlays::register_base_export("vesk_get_save_file_path", vesk_get_save_file_path);
    overlays::register_base_export("vesk_get_mod_folder_path", vesk_get_mod_folder_path);
    register_ext_base_export("vesk_get_mod_file_path", vesk_get_mod_file_path);
    register_ext_base_export("vesk_is_dependency_met", vesk_is_dependency_met);
}

void register_hook_return_exports() {
    using overlays::register_base_export;
    // Signed, unsigned and pointer results share one function, since a 32-bit register result is
    // returned the same way for each.
    register_base_export("veskhook_get_return_s32", veskhook_get_return_32);
    register_base_export("veskhook_get_return_u32", veskhook_get_return_32);
    register_base_export("veskhook_get_return_ptr", veskhook_get_return_32);
    register_base_export("veskhook_get_return_s16", veskhook_get_return_s16);
    register_base_export("veskhook_get_return_u16", veskhook_get_return_u16);
    register_base_export("veskhook_get_return_s8", veskhook_get_return_s8);
    register_base_export("veskhook_get_return_u8", veskhook_get_return_u8);
    register_base_export("veskhook_get_return_s64", veskhook_get_return_64);
    register_base_export("veskhook_get_return_u64", veskhook_get_return_64);
    register_base_export("veskhook_get_return_float", veskhook_get_return_float);
    register_base_export("veskhook_get_return_double", veskhook_get_return_double);
}

} // namespace vesk::mods
