/*
 * Rebuilds a target file from a source file and a BPS patch, both held in memory. The header's
 * sizes are checked first; then a loop decodes actions, each appending bytes from the source, the
 * patch or the output so far. One reader carries its position through header and actions, so reads
 * must stay in the format's order. The result is 0 on success, 2 for a source of the wrong size
 * and 1 for other failures, and the caller's target changes only on 0.
 */
#include "vesk/bps_patch.h"

#include <cstring>
#include <new>
#include <optional>

namespace vesk::mods {
namespace {

constexpr size_t footer_size = 12;

// A cursor over the patch. pos must not pass the end, since remaining() subtracts it unsigned.
class PatchReader {
public:
    explicit PatchReader(std::span<const uint8_t> patch) : patch(patch) {}

    // The format's variable-length number; empty when the patch ends first or the value
    // does not fit 64 bits.
    std::optional<uint64_t> number() {
        // Each byte gives seven bits, lowest first, and a set top bit ends the number. The new
        // weight is also added after an unfinished byte: 0xFF is 127, and 0x00 0x80 is 0 + 128 + 0
        // = 128.
        uint64_t value = 0;
        uint64_t weight = 1;
        while (pos < patch.size()) {
            const uint8_t b = patch[pos++];
            uint64_t part = 0;
            if (__builtin_mul_overflow(uint64_t{b & 0x7Fu}, weight, &part) ||
                __builtin_add_overflow(value, part, &value))
                return std::nullopt;
            if (b & 0x80)
                return value;
            if (__builtin_mul_overflow(weight, uint64_t{128}, &weight) || __builtin_add_overflow(value, weight, &value))
                return std::nullopt;
        }
        return std::nullopt;
    }

    // Odd numbers are negative; the result is meant for wrapping addition to an offset.
    std::optional<uint64_t> signed_number() {
        const std::optional<uint64_t> n = number();
        if (!n)
            return std::nullopt;
        // The lowest bit is the sign: 5 has magnitude 2 and yields 2^64 - 2, which moves an offset
        // back by two when added.
        const uint64_t magnitude = *n >> 1;
        return (*n & 1) ? uint64_t{0} - magnitude : magnitude;
    }

    size_t remaining() const { return patch.size() - pos; }

    std::span<const uint8_t> patch;
    size_t pos = 0;
};

// True when [offset, offset + length) lies within size bytes.
bool fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

int32_t run_actions(std::span<const uint8_t> source, PatchReader& reader, size_t actions_end,
                    std::vector<uint8_t>& output) {
    // Both offsets persist between actions: a copy's delta counts from where the last copy of its
    // kind ended.
    uint64_t source_offset = 0;
    uint64_t target_offset = 0;
    while (reader.pos < actions_end) {
        const std::optional<uint64_t> word = reader.number();
        if (!word)
            return 1;
        // The low two bits pick the action and the rest is the length less one: 14 is action 2
        // with length 3 + 1 = 4.
        const uint64_t length = (*word >> 2) + 1;
        if (!fits(output.size(), length, max_bps_target_size))
            return 1;
        switch (*word & 3) {
        case 0: // source read
            if (!fits(output.size(), length, source.size()))
                return 1;
            output.insert(output.end(), source.begin() + output.size(), source.begin() + output.size() + length);
            break;
        case 1: // target read
            if (length > reader.remaining())
                return 1;
            output.insert(output.end(), reader.patch.begin() + reader.pos, reader.patch.begin() + reader.pos + length);
            reader.pos += length;
            break;
        case 2: { // source copy
            const std::optional<uint64_t> delta = reader.signed_number();
            if (!delta)
                return 1;
            // A delta that leads before the start wraps to a huge offset, which fits() rejects.
            source_offset += *delta;
            if (!fits(source_offset, length, source.size()))
                return 1;
            output.insert(output.end(), source.begin() + source_offset, source.begin() + source_offset + length);
            source_offset += length;
            break;
        }
        default: { // target copy, which may read bytes it has just written
            const std::optional<uint64_t> delta = reader.signed_number();
            if (!delta)
                return 1;
            target_offset += *delta;
            if (target_offset >= output.size())
                return 1;
            size_t write = output.size();
            output.resize(output.size() + length);
            // Copied byte by byte because the run may overlap itself: with output AB, offset 0 and
            // length 4, it appends ABAB. The read starts below the old end, so it stays behind the
            // write.
            for (uint64_t i = 0; i < length; i++)
                output[write++] = output[target_offset++];
            break;
        }
        }
    }
    // A number or target read can run on into the footer; that leaves pos beyond actions_end and
    // fails here.
    return reader.pos == actions_end ? 0 : 1;
}

} // namespace

int32_t apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                        std::vector<uint8_t>& target) {
    if (patch.size() <= 4 || std::memcmp(patch.data(), "BPS1", 4) != 0)
        return 1;
    PatchReader reader(patch);
    reader.pos = 4;
    const std::optional<uint64_t> source_size = reader.number();
    const std::optional<uint64_t> target_size = reader.number();
    const std::optional<uint64_t> metadata_size = reader.number();
    if (!source_size || !target_size || !metadata_size)
        return 1;
    // The metadata and the footer must both fit after the header.
    if (*metadata_size > reader.remaining() || footer_size > reader.remaining() - *metadata_size)
        return 1;
    reader.pos += *metadata_size;
    if (*source_size != source.size())
        return 2;

    try {
        std::vector<uint8_t> output;
        // The declared size only reserves room, and only when it is plausible.
        if (*target_size <= max_bps_target_size)
            output.reserve(*target_size);
        const int32_t result = run_actions(source, reader, patch.size() - footer_size, output);
        if (result != 0)
            return result;
        // Built aside and moved in last, so a failed patch leaves target as it was.
        target = std::move(output);
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

} // namespace vesk::mods
