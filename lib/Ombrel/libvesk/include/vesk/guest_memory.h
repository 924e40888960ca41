#pragma once
// Guest memory: one 4 GiB host reservation (rdram) of which the first 512 MiB are committed.
// A guest address A (32-bit, KSEG0) lives at rdram + A + 0x80000000 modulo 2^32, so every
// address lands inside the reservation. Words are in host byte order; halfwords are at A ^ 2,
// bytes at A ^ 3; a doubleword is two words, the upper half first.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace vesk {

constexpr uint64_t guest_reservation_size = 0x100000000ull;
constexpr uint64_t guest_committed_size = 0x20000000ull;
// Memory size of the console as the game sees it.
constexpr uint32_t game_memory_size = 0x800000u;
// Runtime data above the game's memory.
constexpr uint32_t cart_handle_address = 0x80800000u;
constexpr uint32_t patch_code_address = 0x80801000u;
constexpr uint32_t mod_code_address = 0x81000000u;

// Offset of a guest address in the reservation. Takes the low 32 bits of a sign-extended
// register value, which identifies the address.
constexpr uint32_t guest_offset(uint32_t address) { return address + 0x80000000u; }

inline uint8_t* guest_pointer(uint8_t* rdram, uint32_t address) { return rdram + guest_offset(address); }
inline const uint8_t* guest_pointer(const uint8_t* rdram, uint32_t address) { return rdram + guest_offset(address); }

// The guest address of a host pointer into guest memory.
inline uint32_t guest_address(const uint8_t* rdram, const void* host) {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(host) - rdram) + 0x80000000u;
}

// A 32-bit value as a register holds it.
constexpr uint64_t sign_extend(uint32_t value) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))); }

inline uint32_t load_u32(const uint8_t* rdram, uint32_t address) {
    uint32_t value;
    std::memcpy(&value, guest_pointer(rdram, address), sizeof(value));
    return value;
}
inline int32_t load_s32(const uint8_t* rdram, uint32_t address) { return static_cast<int32_t>(load_u32(rdram, address)); }
inline void store_u32(uint8_t* rdram, uint32_t address, uint32_t value) {
    std::memcpy(guest_pointer(rdram, address), &value, sizeof(value));
}

inline uint16_t load_u16(const uint8_t* rdram, uint32_t address) {
    uint16_t value;
    std::memcpy(&value, guest_pointer(rdram, address ^ 2), sizeof(value));
    return value;
}
inline int16_t load_s16(const uint8_t* rdram, uint32_t address) { return static_cast<int16_t>(load_u16(rdram, address)); }
inline void store_u16(uint8_t* rdram, uint32_t address, uint16_t value) {
    std::memcpy(guest_pointer(rdram, address ^ 2), &value, sizeof(value));
}

inline uint8_t load_u8(const uint8_t* rdram, uint32_t address) { return *guest_pointer(rdram, address ^ 3); }
inline int8_t load_s8(const uint8_t* rdram, uint32_t address) { return static_cast<int8_t>(load_u8(rdram, address)); }
inline void store_u8(uint8_t* rdram, uint32_t address, uint8_t value) { *guest_pointer(rdram, address ^ 3) = value; }

inline uint64_t load_u64(const uint8_t* rdram, uint32_t address) {
    return (static_cast<uint64_t>(load_u32(rdram, address)) << 32) | load_u32(rdram, address + 4);
}
inline void store_u64(uint8_t* rdram, uint32_t address, uint64_t value) {
    store_u32(rdram, address, static_cast<uint32_t>(value >> 32));
    store_u32(rdram, address + 4, static_cast<uint32_t>(value));
}

inline float load_f32(const uint8_t* rdram, uint32_t address) { return std::bit_cast<float>(load_u32(rdram, address)); }
inline void store_f32(uint8_t* rdram, uint32_t address, float value) { store_u32(rdram, address, std::bit_cast<uint32_t>(value)); }
inline double load_f64(const uint8_t* rdram, uint32_t address) { return std::bit_cast<double>(load_u64(rdram, address)); }
inline void store_f64(uint8_t* rdram, uint32_t address, double value) { store_u64(rdram, address, std::bit_cast<uint64_t>(value)); }

// Bytes of committed guest memory from address on; 0 when address lies outside it.
constexpr uint64_t committed_bytes_from(uint32_t address) {
    const uint64_t offset = guest_offset(address);
    return offset < guest_committed_size ? guest_committed_size - offset : 0;
}

// The NUL-terminated guest string at address, byte i at (address + i) ^ 3. It also ends at the
// end of committed guest memory, so an unterminated string is never read past it.
inline std::string read_guest_string(const uint8_t* rdram, uint32_t address) {
    const uint64_t limit = committed_bytes_from(address);
    std::string text;
    for (uint64_t i = 0; i < limit; ++i) {
        const uint8_t byte = load_u8(rdram, static_cast<uint32_t>(address + i));
        if (byte == 0) break;
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

// Copies big-endian bytes (cartridge or save data) into guest memory: byte i goes to guest
// address (address + i) ^ 3.
inline void copy_to_guest(uint8_t* rdram, uint32_t address, const uint8_t* bytes, size_t size) {
    size_t i = 0;
    for (; i < size && ((address + i) & 3) != 0; ++i) store_u8(rdram, static_cast<uint32_t>(address + i), bytes[i]);
    for (; i + 4 <= size; i += 4) {
        uint32_t word;
        std::memcpy(&word, bytes + i, sizeof(word));
        store_u32(rdram, static_cast<uint32_t>(address + i), __builtin_bswap32(word));
    }
    for (; i < size; ++i) store_u8(rdram, static_cast<uint32_t>(address + i), bytes[i]);
}

// The reverse: guest bytes from address on into big-endian order.
inline void copy_from_guest(const uint8_t* rdram, uint32_t address, uint8_t* bytes, size_t size) {
    size_t i = 0;
    for (; i < size && ((address + i) & 3) != 0; ++i) bytes[i] = load_u8(rdram, static_cast<uint32_t>(address + i));
    for (; i + 4 <= size; i += 4) {
        uint32_t word = __builtin_bswap32(load_u32(rdram, static_cast<uint32_t>(address + i)));
        std::memcpy(bytes + i, &word, sizeof(word));
    }
    for (; i < size; ++i) bytes[i] = load_u8(rdram, static_cast<uint32_t>(address + i));
}

} // namespace vesk
