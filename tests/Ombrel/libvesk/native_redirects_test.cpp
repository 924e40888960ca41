// Redirects written over native code in executable mappings, undone from the saved bytes.
#include "platform/memory.h"
#include "test_support/temp_dir.h"
#include "vesk/native_redirects.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Six bytes long, while a redirect takes twelve, so writing one also covers bytes behind the
// function; those must be saved and restored too.
constexpr uint8_t returns_7[] = {0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3}; // mov eax, 7; ret
int returns_9() { return 9; }

// Native code of its own, executable and not writable, at an offset into two pages.
class CodePages : public testing::Test {
protected:
    void SetUp() override {
        pages = static_cast<uint8_t*>(platform::allocate_memory(2 * page, platform::Protection::ReadWrite));
        ASSERT_NE(pages, nullptr);
        // 0xCC is the x86 breakpoint instruction, so a jump that lands beside the placed code
        // traps at once instead of running on.
        std::memset(pages, 0xCC, 2 * page);
    }
    void TearDown() override { platform::release_memory(pages, 2 * page); }
    // Code at the offset, then the pages made read-execute.
    uint8_t* place(size_t offset) {
        // Needs writable pages, so a test that places code a second time must first switch them
        // back to read-write.
        std::memcpy(pages + offset, returns_7, sizeof(returns_7));
        EXPECT_TRUE(platform::protect_memory(pages, 2 * page, platform::Protection::ReadExecute));
        return pages + offset;
    }
    platform::Protection protection(size_t offset) const {
        platform::Protection p = platform::Protection::NoAccess;
        EXPECT_TRUE(platform::query_protection(pages + offset, p));
        return p;
    }
    const size_t page = platform::page_size();
    uint8_t* pages = nullptr;
};

TEST_F(CodePages, ARedirectJumpsToItsTargetAndTheSavedBytesPutTheCodeBack) {
    // Inside one page, and across the page boundary.
    for (const size_t offset : {size_t{64}, page - 6}) {
        SCOPED_TRACE(offset);
        uint8_t* code = place(offset);
        std::array<uint8_t, 16> before;
        std::memcpy(before.data(), code, before.size());
        auto* function = reinterpret_cast<TranslatedFunction*>(code);
        std::array<uint8_t, 16> saved{};
        ASSERT_TRUE(vesk::write_redirect(function, reinterpret_cast<const void*>(returns_9), saved));
        EXPECT_EQ(saved, before);
        const uint64_t target = reinterpret_cast<uintptr_t>(returns_9);
        // Starting from the old bytes means that the last four of the sixteen must come through
        // unchanged, as the redirect fills only the first twelve.
        std::array<uint8_t, 16> expected = before;
        // 48 B8 loads a 64-bit constant into rax; the target follows with its lowest byte first,
        // and FF E0 jumps to rax. An absolute jump reaches any address, however far the target is
        // from the code.
        expected[0] = 0x48;
        expected[1] = 0xB8;
        for (int i = 0; i < 8; i++) expected[2 + i] = uint8_t(target >> (8 * i));
        expected[10] = 0xFF;
        expected[11] = 0xE0;
        EXPECT_EQ(std::memcmp(code, expected.data(), expected.size()), 0);
        EXPECT_EQ(reinterpret_cast<int (*)()>(code)(), 9);
        // Both pages must be executable and unwritable again, whichever of them the write touched.
        EXPECT_EQ(protection(0), platform::Protection::ReadExecute);
        EXPECT_EQ(protection(page), platform::Protection::ReadExecute);

        ASSERT_TRUE(vesk::write_native_code(function, saved.data(), saved.size()));
        EXPECT_EQ(std::memcmp(code, before.data(), before.size()), 0);
        EXPECT_EQ(reinterpret_cast<int (*)()>(code)(), 7);
        // The next round's place() copies into these pages and would fault while they are
        // read-execute.
        ASSERT_TRUE(platform::protect_memory(pages, 2 * page, platform::Protection::ReadWrite));
    }
}

// Code in a read-only file mapping cannot be made writable: the failure is reported and
// nothing is written.
TEST(NativeRedirects, CodeThatCannotBeMadeWritableIsLeftAlone) {
    test_support::TempDir dir;
    const std::string path = (dir / "code.bin").string();
    std::vector<char> bytes(platform::page_size(), char(0xCC));
    std::memcpy(bytes.data(), returns_7, sizeof(returns_7));
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before it is mapped.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A shared mapping of a descriptor opened read-only cannot gain write permission later, which
    // is what makes the redirect fail. The mapping outlives the close of the descriptor below.
    void* mapping = mmap(nullptr, bytes.size(), PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(mapping, MAP_FAILED);
    std::array<uint8_t, 16> saved{};
    EXPECT_FALSE(vesk::write_redirect(reinterpret_cast<TranslatedFunction*>(mapping),
                                      reinterpret_cast<const void*>(returns_9), saved));
    EXPECT_EQ(std::memcmp(mapping, bytes.data(), bytes.size()), 0);
    // The function still runs and returns 7, so the failed attempt left the pages executable as
    // well as unchanged.
    EXPECT_EQ(reinterpret_cast<int (*)()>(mapping)(), 7);
    munmap(mapping, bytes.size());

    // An address no mapping holds.
    EXPECT_FALSE(vesk::write_native_code(reinterpret_cast<TranslatedFunction*>(mapping), saved.data(), saved.size()));
}

} // namespace
