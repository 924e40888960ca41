// RAM images without a GPU: guest-memory byte order and bounds, tagged snapshots, and CPU-write
// detection by hash.

#include "tolvo/framebuffer_manager.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace Tolvo;

// Each case appends its tags in ascending order at one address, then looks up tag 5. With tags 2
// and 7 the answer is 2, because 7 is later than the tag asked for; with only 6 and 7 there is no
// answer.
TEST(RangedByteBuffer, FindTakesTheLastRangeNotAfterTheTag) {
    struct Case {
        const char *name;
        std::vector<uint32_t> tags;
        uint32_t address;
        std::optional<uint32_t> found;
    };
    const uint32_t A = 0x1000;
    const Case cases[] = {
        {"tags 2, 5, 7", {2, 5, 7}, A, 5},
        {"tags 2, 7", {2, 7}, A, 2},
        {"only later tags", {6, 7}, A, std::nullopt},
        {"another address", {2, 5}, A + 4, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RangedByteBuffer buffer;
        for (uint32_t tag : c.tags) {
            // The contents follow from the tag, so the bytes themselves show which append was
            // returned: tag 5 stores 5, 6, 7.
            const uint8_t bytes[3] = {uint8_t(tag), uint8_t(tag + 1), uint8_t(tag + 2)};
            buffer.append(tag, A, bytes, 3);
        }
        const std::optional<RangedByteBuffer::Range> range = buffer.find(5, c.address);
        // Must stop the test on a mismatch, since the checks below dereference c.found whenever a
        // range was returned.
        ASSERT_EQ(range.has_value(), c.found.has_value());
        if (range) {
            EXPECT_EQ(range->tag, *c.found);
            EXPECT_EQ(range->size, 3u);
            EXPECT_EQ(buffer.data(*range)[0], *c.found) << "the range's own bytes";
            EXPECT_EQ(buffer.data(*range)[2], *c.found + 2);
        }
    }
}

// The lookups wait until all three appends are done, so the first ranges must still give their own
// bytes after 1510 bytes have gone in.
TEST(RangedByteBuffer, SnapshotsSurviveGrowthAndResetForgetsThem) {
    RangedByteBuffer buffer;
    std::vector<uint8_t> big(1000);
    // Values wrap at 256, so byte 500 holds 244 and byte 999 holds 231.
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i);
    buffer.append(1, 0x100, big.data(), 10);
    buffer.append(1, 0x200, big.data(), 1000);
    buffer.append(2, 0x300, big.data() + 500, 500);
    EXPECT_EQ(buffer.data(*buffer.find(1, 0x100))[9], 9);
    EXPECT_EQ(buffer.data(*buffer.find(1, 0x200))[999], uint8_t(999));
    // Tag 9 was never appended; the lookup falls back to tag 2, whose data began at big[500].
    EXPECT_EQ(buffer.data(*buffer.find(9, 0x300))[0], uint8_t(500));
    buffer.reset();
    // The same lookup would have found the tag 1 range before the reset.
    EXPECT_FALSE(buffer.find(9, 0x100).has_value());
}

class GuestMemory : public ::testing::Test {
protected:
    // Host words hold console bytes A at A XOR 3: console byte 0 is the word's top byte.
    GuestMemory() : memory(64, 0) {
        // Console byte i holds 0x40 + i, so 0x40 sits at memory[3] and 0x41 at memory[2]. The
        // values run from 0x40 to 0x7F and so differ from the zero, 0xAA and 0x11 the test uses.
        for (uint32_t i = 0; i < memory.size(); i++) memory[i ^ 3] = uint8_t(0x40 + i);
    }
    std::vector<uint8_t> memory;
    // Points into memory's storage, so it has to be declared after memory, and memory must not be
    // resized while the span is in use.
    RDRAMSpan rdram{memory.data(), 64};
};

TEST_F(GuestMemory, ReadsAndWritesEveryByteAtItsConsolePosition) {
    struct Case {
        uint64_t address;
        uint32_t bytes;
    };
    // Runs that start and end inside words, shorter than a word, and straddling RDRAM's end.
    const Case cases[] = {{0, 8}, {1, 3}, {5, 6}, {6, 1}, {58, 6}, {60, 10}, {64, 4}, {0xFFFFFFFFull, 4}, {0x100000040ull, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        // The 0xAA filling shows that bytes past the end are really set to zero and not just left
        // alone.
        std::vector<uint8_t> read(c.bytes, 0xAA);
        rdram.read(c.address, read.data(), c.bytes);
        for (uint32_t i = 0; i < c.bytes; i++) {
            // The sum is 64 bits wide: 0xFFFFFFFF + 1 stays beyond the end, where a 32-bit sum
            // would wrap to console byte 0.
            const uint64_t at = c.address + i;
            // For the run {60, 10}, the first four bytes are 0x7C to 0x7F and the other six are
            // zero.
            EXPECT_EQ(read[i], at < 64 ? uint8_t(0x40 + at) : 0) << "byte " << i;
        }
        std::vector<uint8_t> before = memory;
        const std::vector<uint8_t> ones(c.bytes, 0x11);
        rdram.write(c.address, ones.data(), c.bytes);
        // Goes over all 64 host bytes, not just the run, so a write that strays outside it is seen
        // too. For {5, 6}, console bytes 5 to 10 are host bytes 6, 5, 4, 11, 10 and 9.
        for (uint32_t host = 0; host < 64; host++) {
            const uint64_t console = host ^ 3;
            const bool written = console >= c.address && console < c.address + c.bytes;
            EXPECT_EQ(memory[host], written ? 0x11 : before[host]) << "host byte " << host;
        }
        memory = before;
    }
}

TEST(FramebufferRAMImages, SnapshotsHoldConsoleBytesInsideRDRAM) {
    std::vector<uint8_t> memory(256);
    // Each console byte holds its own address, so a snapshot's expected contents can be worked out
    // from where its image starts.
    for (uint32_t i = 0; i < memory.size(); i++) memory[i ^ 3] = uint8_t(i);
    const RDRAMSpan rdram{memory.data(), 256};
    FramebufferManager manager;
    // An 8-bit image of 6 bytes per row starting inside a word, and one running past RDRAM.
    Framebuffer &inside = manager.get(0x11, 1, 6, 3);
    inside.imageBytes = 18;
    Framebuffer &past = manager.get(250, 1, 8, 2);
    past.imageBytes = 16;
    RangedByteBuffer snapshots;
    // Takes both images under tag 4, each found again by its own start address.
    manager.storeRAMImages(snapshots, rdram, 4);

    const auto first = snapshots.find(4, 0x11);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->size, 18u);
    for (uint32_t i = 0; i < 18; i++) EXPECT_EQ(snapshots.data(*first)[i], uint8_t(0x11 + i));
    const auto second = snapshots.find(4, 250);
    ASSERT_TRUE(second.has_value());
    // Only the six bytes left inside RDRAM are kept.
    ASSERT_EQ(second->size, 6u);
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(snapshots.data(*second)[i], uint8_t(250 + i)) << i;
}

TEST(FramebufferRAMImages, CPUWritesAreFoundByHash) {
    std::vector<uint8_t> memory(4096, 0);
    const RDRAMSpan rdram{memory.data(), 4096};
    FramebufferManager manager;
    // 8-bit, 6 rows of 5 bytes from console address 0x101: both ends inside words.
    Framebuffer &framebuffer = manager.get(0x101, 1, 5, 6);
    framebuffer.imageBytes = 30;
    // This image starts far beyond the 4096 bytes of RDRAM and must not show up as changed. The
    // earlier reference is still used after this call, so get() has to leave it valid.
    Framebuffer &beyond = manager.get(0xFFFFF000, 2, 320, 240);
    beyond.imageBytes = 320 * 240 * 2;
    std::vector<Framebuffer *> changed;
    // The first call only sets the baseline hashes, and its result is not checked; the second
    // compares unchanged memory with them.
    manager.findChangedInRAM(rdram, changed, true);
    manager.findChangedInRAM(rdram, changed, true);
    EXPECT_TRUE(changed.empty()) << "hashes were updated";

    struct Case {
        uint32_t console;
        bool found;
    };
    // The first and last bytes of the image, and a byte of another page.
    const Case cases[] = {{0x101, true}, {0x101 + 29, true}, {0x400, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.console);
        const uint8_t value = 0x5A;
        rdram.write(c.console, &value, 1);
        // Passing false asks for the comparison without taking new hashes. The list has to be
        // refilled and not appended to, or the second case would count two entries.
        manager.findChangedInRAM(rdram, changed, false);
        EXPECT_EQ(changed.size(), c.found ? 1u : 0u);
        if (c.found) {
            EXPECT_EQ(changed[0], &framebuffer);
        }
        // Makes the bytes just written the new baseline, so that the next case sees only its own
        // write.
        manager.findChangedInRAM(rdram, changed, true);
    }

    // Only framebuffers drawn this frame are hashed again.
    const uint8_t value = 0x33;
    rdram.write(0x102, &value, 1);
    // With a frame height of zero the hashing skips this framebuffer, so the write at 0x102 is
    // still reported. Once the height is 6 again, hashing takes the write in and nothing is left
    // to find.
    framebuffer.frameHeight = 0;
    manager.hashRAMImages(rdram);
    manager.findChangedInRAM(rdram, changed, false);
    EXPECT_EQ(changed.size(), 1u);
    framebuffer.frameHeight = 6;
    manager.hashRAMImages(rdram);
    manager.findChangedInRAM(rdram, changed, false);
    EXPECT_TRUE(changed.empty());
}

} // namespace
