/*
 * Exercises the memory calls on real pages: reserving, committing, decommitting, changing and
 * querying protection, and the results on failure. The fixture's tests work in a 4 GiB reservation
 * with its first 512 MiB committed; the others allocate a few pages themselves. Accesses that must
 * fault run inside EXPECT_DEATH, where a child process takes the fault and the test carries on.
 */
#include "platform/memory.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr size_t GiB = 1024ull * 1024 * 1024;
constexpr size_t MiB = 1024ull * 1024;

// googletest builds a new fixture for each test, so bytes written by one test are not seen by the
// next.
class GuestSizedReservation : public testing::Test {
protected:
    void SetUp() override {
        base_ = static_cast<uint8_t*>(platform::reserve_memory(4 * GiB));
        ASSERT_NE(base_, nullptr);
        ASSERT_TRUE(platform::commit_memory(base_, 512 * MiB));
    }
    void TearDown() override { platform::release_memory(base_, 4 * GiB); }
    uint8_t* base_ = nullptr;
};

TEST_F(GuestSizedReservation, CommittedRangeIsZeroedAndWritableAtBothEnds) {
    EXPECT_EQ(base_[0], 0);
    EXPECT_EQ(base_[512 * MiB - 1], 0);
    base_[0] = 0x5A;
    base_[512 * MiB - 1] = 0xA5;
    std::memset(base_ + 100 * MiB, 0x11, 4096);
    EXPECT_EQ(base_[0], 0x5A);
    EXPECT_EQ(base_[512 * MiB - 1], 0xA5);
    // The last byte of the 4096-byte fill, which starts at 100 MiB.
    EXPECT_EQ(base_[100 * MiB + 4095], 0x11);
}

TEST_F(GuestSizedReservation, AccessPastCommittedRangeFaults) {
    // The first byte after the committed part, and below it the last byte of the reservation: both
    // are reserved but not committed. volatile keeps the compiler from dropping the accesses.
    volatile uint8_t* past = base_ + 512 * MiB;
    EXPECT_DEATH({ *past = 1; }, "");
    volatile uint8_t* far = base_ + 4 * GiB - 1;
    EXPECT_DEATH({ (void)*far; }, "");
}

TEST_F(GuestSizedReservation, DecommitDropsContentsAndFaultsAgain) {
    const size_t page = platform::page_size();
    // A nonzero value, so that the zero read after the second commit proves the contents were
    // dropped.
    base_[page] = 7;
    ASSERT_TRUE(platform::decommit_memory(base_ + page, page));
    volatile uint8_t* p = base_ + page;
    EXPECT_DEATH({ (void)*p; }, "");
    ASSERT_TRUE(platform::commit_memory(base_ + page, page));
    EXPECT_EQ(base_[page], 0);
}

TEST(MemoryProtection, ReadOnlyPageFaultsOnWriteButReads) {
    const size_t page = platform::page_size();
    auto* p = static_cast<uint8_t*>(platform::allocate_memory(page, platform::Protection::ReadWrite));
    ASSERT_NE(p, nullptr);
    p[10] = 42;
    ASSERT_TRUE(platform::protect_memory(p, page, platform::Protection::ReadOnly));
    EXPECT_EQ(p[10], 42);
    volatile uint8_t* vp = p;
    EXPECT_DEATH({ vp[10] = 1; }, "");
    ASSERT_TRUE(platform::protect_memory(p, page, platform::Protection::ReadWrite));
    p[10] = 43;
    EXPECT_EQ(p[10], 43);
    platform::release_memory(p, page);
}

TEST(MemoryProtection, ExecutablePageRunsWrittenCode) {
    const size_t page = platform::page_size();
    auto* p = static_cast<uint8_t*>(platform::allocate_memory(page, platform::Protection::ReadWrite));
    ASSERT_NE(p, nullptr);
    const uint8_t code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};  // mov eax, 42; ret
    std::memcpy(p, code, sizeof(code));
    // The code is copied in while the page is writable; once it is ReadExecute, a write would
    // fault.
    ASSERT_TRUE(platform::protect_memory(p, page, platform::Protection::ReadExecute));
    auto fn = reinterpret_cast<int (*)()>(p);
    EXPECT_EQ(fn(), 42);
    platform::release_memory(p, page);
}

TEST(MemoryProtection, FailuresReturnFalse) {
    // Not page aligned: the OS refuses.
    auto* p = static_cast<uint8_t*>(platform::allocate_memory(platform::page_size(), platform::Protection::ReadWrite));
    EXPECT_FALSE(platform::protect_memory(p + 1, 16, platform::Protection::ReadOnly));
    // 2^62 bytes is more than a process can address.
    EXPECT_EQ(platform::reserve_memory(size_t{1} << 62), nullptr);
    platform::release_memory(p, platform::page_size());
}

} // namespace

namespace {

TEST(MemoryProtection, QueryReadsEachPagesProtection) {
    const size_t page = platform::page_size();
    auto* p = static_cast<uint8_t*>(platform::allocate_memory(3 * page, platform::Protection::ReadWrite));
    ASSERT_NE(p, nullptr);
    // The three pages end up ReadWrite, ReadExecute and NoAccess. The offsets page - 1 and page
    // test both sides of a boundary, and 2 * page + 7 an address inside a page.
    ASSERT_TRUE(platform::protect_memory(p + page, page, platform::Protection::ReadExecute));
    ASSERT_TRUE(platform::protect_memory(p + 2 * page, page, platform::Protection::NoAccess));
    const struct {
        size_t offset;
        platform::Protection expected;
    } cases[] = {{0, platform::Protection::ReadWrite}, {page - 1, platform::Protection::ReadWrite},
                 {page, platform::Protection::ReadExecute}, {2 * page + 7, platform::Protection::NoAccess}};
    for (const auto& c : cases) {
        // Starts as a value that no case expects, so a query that returns true without storing a
        // result is noticed.
        platform::Protection found = platform::Protection::ReadWriteExecute;
        ASSERT_TRUE(platform::query_protection(p + c.offset, found)) << c.offset;
        EXPECT_EQ(found, c.expected) << c.offset;
    }
    platform::release_memory(p, 3 * page);
    platform::Protection found;
    EXPECT_FALSE(platform::query_protection(p, found)) << "an address no mapping holds";
}

} // namespace
