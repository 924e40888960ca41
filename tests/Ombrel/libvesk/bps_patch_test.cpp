/*
 * Feeds hand-built and randomly generated BPS patches to the patcher and checks both its result
 * code and the bytes it leaves in the target. Patches come from a small chained builder that
 * writes numbers, actions and the twelve-byte footer, so a row can also leave out or distort a
 * part that a normal encoder would get right. A second group of tests encodes random source and
 * target pairs with that same builder and expects the patcher to give the target back. Results in
 * use are 0 for success, 1 for a malformed patch and 2 for a source of the wrong size.
 */
#include "vesk/bps_patch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using vesk::mods::apply_bps_patch;
using Bytes = std::vector<uint8_t>;

// Hand assembly of patches: numbers, actions and the footer.
struct Patch {
    // Starts with the signature; a row that tests a wrong one replaces the whole field through
    // aggregate initialisation.
    Bytes bytes{'B', 'P', 'S', '1'};

    // Writes seven bits per byte, lowest first, with the high bit set on the last byte only. The
    // decrement after each unfinished byte gives every value exactly one encoding: 127 becomes FF,
    // and 128 becomes 00 80, because the remaining 1 is stored as 0.
    Patch& number(uint64_t value) {
        for (;;) {
            const uint8_t low = value & 0x7F;
            value >>= 7;
            if (value == 0) {
                bytes.push_back(low | 0x80);
                return *this;
            }
            bytes.push_back(low);
            value--;
        }
    }
    // The sign goes in the lowest bit and the magnitude above it, so -4 becomes 9 and 4 becomes 8.
    // Adding 1 before negating keeps INT64_MIN from overflowing.
    Patch& signed_number(int64_t value) {
        const uint64_t magnitude = value < 0 ? uint64_t(-(value + 1)) + 1 : uint64_t(value);
        return number((magnitude << 1) | (value < 0 ? 1 : 0));
    }
    // The closing zero is the metadata length, so rows that want metadata write the three numbers
    // themselves.
    Patch& header(uint64_t source_size, uint64_t target_size) { return number(source_size).number(target_size).number(0); }
    // An action number holds length - 1 above a two-bit action code, so a length of 8 gives 7 * 4
    // + 0 = 28. The length must be at least 1, since 0 would wrap around.
    Patch& source_read(uint64_t length) { return number(((length - 1) << 2) | 0); }
    Patch& target_read(const Bytes& data) {
        number(((data.size() - 1) << 2) | 1);
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    // The delta is relative to where the previous source copy ended, not to the output position.
    // Target copies keep a separate offset of their own.
    Patch& source_copy(uint64_t length, int64_t delta) { return number(((length - 1) << 2) | 2).signed_number(delta); }
    Patch& target_copy(uint64_t length, int64_t delta) { return number(((length - 1) << 2) | 3).signed_number(delta); }
    Patch& raw(const Bytes& data) {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    // Returns a copy and leaves the builder unchanged, so one patch can be finished with several
    // fills. Rows that use the bytes directly have no proper footer, and their last twelve bytes
    // take its place.
    Bytes footer(uint8_t fill = 0) const {
        Bytes out = bytes;
        out.insert(out.end(), 12, fill);
        return out;
    }
};

// Each byte is its index plus 10, so an expected target shows which source positions were read.
const Bytes source8{10, 11, 12, 13, 14, 15, 16, 17};

TEST(BpsPatch, HandAssembledPatches) {
    // A marker value that no row expects as output, used to see that a failed patch leaves the
    // caller's target alone.
    const Bytes untouched{0xEE};
    struct Case {
        std::string name;
        Bytes patch;
        int32_t result;
        Bytes target; // expected on success
    };
    // In the row with three source copies the offset starts at 0: +4 reads indexes 4 and 5 and
    // ends at 6, -4 goes back to 2 and reads 2 and 3, and 0 carries on at 4 and 5. The rows with
    // huge numbers check that lengths and offsets are bounded without wrapping; UINT64_MAX with
    // its low two bits cleared is a source read of 2^62 bytes.
    const Case cases[] = {
        {"only the signature", {'B', 'P', 'S', '1'}, 1, {}},
        {"wrong signature", Patch{{'B', 'P', 'S', '2'}}.header(8, 8).source_read(8).footer(), 1, {}},
        {"source of another size", Patch{}.header(9, 8).source_read(8).footer(), 2, {}},
        {"whole source read", Patch{}.header(8, 8).source_read(8).footer(), 0, source8},
        {"source read past the source", Patch{}.header(8, 9).source_read(9).footer(), 1, {}},
        {"action running past the footer", Patch{}.header(8, 10).target_read({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}).raw(Bytes(4, 0)).bytes, 1, {}},
        {"bytes before the footer read as an action", Patch{}.header(8, 8).source_read(8).raw({0x05}).footer(), 1, {}},
        {"run of the last byte", Patch{}.header(8, 24).source_read(8).target_copy(16, 7).footer(), 0,
         [] {
             // The copy starts at index 7, the last byte written so far, and each step reads the
             // byte the step before it produced. Sixteen steps therefore repeat 17, which only
             // works when the copy runs byte by byte.
             Bytes t = source8;
             t.insert(t.end(), 16, 17);
             return t;
         }()},
        {"target copy at the end", Patch{}.header(8, 9).source_read(8).target_copy(1, 8).footer(), 1, {}},
        {"source copies move and advance", Patch{}.header(8, 6).source_copy(2, 4).source_copy(2, -4).source_copy(2, 0).footer(),
         0, {14, 15, 12, 13, 14, 15}},
        {"negative source copy offset", Patch{}.header(8, 2).source_copy(2, -1).footer(), 1, {}},
        {"declared target size not produced", Patch{}.header(8, 100).source_read(4).footer(), 0, {10, 11, 12, 13}},
        {"metadata is skipped",
         Patch{}.number(8).number(3).number(3).raw({'a', 'b', 'c'}).target_read({7, 8, 9}).footer(), 0, {7, 8, 9}},
        {"metadata longer than the patch", Patch{}.number(8).number(3).number(100).footer(), 1, {}},
        {"truncated header", Patch{}.number(8).raw({0x01}).bytes, 1, {}},
        {"shorter than its header and footer", Patch{}.header(8, 8).raw(Bytes(11, 0)).bytes, 1, {}},
        {"huge declared target size", Patch{}.header(8, UINT64_MAX).source_read(8).footer(), 0, source8},
        {"number above 64 bits", Patch{}.raw(Bytes(10, 0x7F)).raw({0xFF}).number(8).number(0).footer(), 1, {}},
        {"source read length near 2^64", Patch{}.header(8, 8).number(UINT64_MAX & ~uint64_t{3}).footer(), 1, {}},
        {"target read length near 2^64", Patch{}.header(8, 8).number(UINT64_MAX & ~uint64_t{2}).footer(), 1, {}},
        {"source copy offset near 2^64", Patch{}.header(8, 1).source_copy(1, INT64_MAX).footer(), 1, {}},
        {"target copy length near 2^64",
         Patch{}.header(8, 8).source_read(1).number(UINT64_MAX).signed_number(0).footer(), 1, {}},
        {"target copy past the size limit",
         Patch{}.header(8, 8).source_read(1).target_copy(vesk::mods::max_bps_target_size, 0).footer(), 1, {}},
    };
    for (const Case& c : cases) {
        Bytes target = untouched;
        EXPECT_EQ(apply_bps_patch(source8, c.patch, target), c.result) << c.name;
        EXPECT_EQ(target, c.result == 0 ? c.target : untouched) << c.name;
    }
}

TEST(BpsPatch, FooterChecksumsAreNotRead) {
    const Patch patch = Patch{}.header(8, 3).target_read({1, 2, 3});
    for (const uint8_t fill : {0x00, 0x5A, 0xFF}) {
        Bytes target;
        EXPECT_EQ(apply_bps_patch(source8, patch.footer(fill), target), 0) << int(fill);
        EXPECT_EQ(target, (Bytes{1, 2, 3})) << int(fill);
    }
}

// A small encoder: walks the target and picks, per stretch, whichever action reproduces it.
Bytes encode(const Bytes& source, const Bytes& target, std::mt19937& rng) {
    Patch patch;
    patch.header(source.size(), target.size());
    // These two offsets mirror the ones the patcher keeps, and they must move after each copy
    // exactly as it moves them, or later deltas would point elsewhere.
    int64_t source_offset = 0;
    int64_t target_offset = 0;
    size_t pos = 0;
    auto match = [&](auto at, size_t limit) {
        size_t n = 0;
        while (pos + n < target.size() && n < limit && at(n) == target[pos + n])
            n++;
        return n;
    };
    while (pos < target.size()) {
        // Between 1 and 12 bytes, cut to what is left, so every turn advances and the loop ends.
        const size_t want = std::min<size_t>(1 + rng() % 12, target.size() - pos);
        // Source read at the same position.
        if (pos < source.size()) {
            // A source read uses the output position itself and leaves both copy offsets
            // untouched.
            const size_t n = match([&](size_t i) { return source[pos + i]; }, std::min(want, source.size() - pos));
            if (n > 0) {
                patch.source_read(n);
                pos += n;
                continue;
            }
        }
        // Source copy from anywhere, searched from a random start.
        bool done = false;
        for (size_t k = 0; k < source.size() && !done; k++) {
            // A new random number is drawn on each turn, so the probed positions can repeat. If
            // none matches, the target copy or the literal bytes below take the stretch.
            const size_t from = (k + rng()) % source.size();
            const size_t n = match([&](size_t i) { return source[from + i]; }, std::min(want, source.size() - from));
            if (n > 0) {
                patch.source_copy(n, int64_t(from) - source_offset);
                source_offset = int64_t(from + n);
                pos += n;
                done = true;
            }
        }
        // Target copy, overlapping its own output when it starts close behind.
        for (size_t from = 0; from < pos && !done; from++) {
            // This may compare bytes at or after pos, which the patcher will have written by the
            // time it reads them. With pos 1 and a target of 5 5 5 5, a copy from 0 can cover all
            // three remaining bytes.
            const size_t n = match([&](size_t i) { return target[from + i]; }, want);
            if (n > 0) {
                patch.target_copy(n, int64_t(from) - target_offset);
                target_offset = int64_t(from + n);
                pos += n;
                done = true;
            }
        }
        if (!done) {
            patch.target_read(Bytes(target.begin() + pos, target.begin() + pos + want));
            pos += want;
        }
    }
    return patch.footer();
}

TEST(BpsPatch, RoundTripOfRandomPairs) {
    // Fixed seeds make every run the same, and the seed printed on failure is enough to repeat a
    // case.
    for (uint32_t seed = 1; seed <= 40; seed++) {
        std::mt19937 rng(seed);
        Bytes source(1 + rng() % 300);
        for (uint8_t& b : source)
            b = uint8_t(rng() % 6); // few values, so copies are found
        Bytes target = source;
        // Between 0 and 399 bytes, so the target may be empty, shorter than the source or longer
        // than it.
        target.resize(rng() % 400);
        for (size_t i = 0; i < target.size(); i++) {
            switch (rng() % 4) {
            case 0: target[i] = uint8_t(rng()); break;
            // Repeating the previous byte builds runs, which give overlapping target copies
            // something to match.
            case 1: target[i] = i > 0 ? target[i - 1] : 0; break;
            default: break; // keeps the source byte or the resize's zero
            }
        }
        const Bytes patch = encode(source, target, rng);
        Bytes out;
        ASSERT_EQ(apply_bps_patch(source, patch, out), 0) << seed;
        EXPECT_EQ(out, target) << seed;
    }
}

} // namespace
