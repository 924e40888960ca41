/*
 * Writes the given lines to a temporary source file, runs the cross assembler and then objcopy as
 * child processes, and reads the raw .text bytes back as 32-bit words. A marker word appended
 * after the code shows where to cut the result. Each failure path records a test failure and
 * returns an empty vector, so the caller keeps running.
 */
#include "mips_assembler.h"

#include <platform/process.h>
#include <test_support/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace N64Vesk::test {
namespace {
constexpr uint32_t kEndMarker = 0xFFFFFFFF;  // no instruction the tests assemble
}

std::vector<uint32_t> assemble(const std::vector<std::string>& lines) {
    test_support::TempDir dir;
    {
        // The inner scope closes the stream, so the whole source is on disk before the assembler
        // opens it.
        std::ofstream source(dir / "code.s");
        source << "\t.set noreorder\n\t.set noat\n\t.set gp=64\n\t.text\n";
        for (const std::string& line : lines)
            source << line << "\n";
        // The section is padded to its alignment; the marker shows where the code ends.
        source << "\t.word " << kEndMarker << "\n";
    }
    const platform::ProcessResult assembled =
        platform::run_process({MIPS_AS, "-march=vr4300", "-mabi=32", "-EB", "-o", (dir / "code.o").string(),
                               (dir / "code.s").string()});
    if (assembled.exit_code != 0) {
        ADD_FAILURE() << "the assembler rejected the code";
        return {};
    }
    const platform::ProcessResult copied = platform::run_process(
        {MIPS_OBJCOPY, "-O", "binary", "-j", ".text", (dir / "code.o").string(), (dir / "code.bin").string()});
    if (copied.exit_code != 0) {
        ADD_FAILURE() << "objcopy failed";
        return {};
    }
    std::ifstream binary(dir / "code.bin", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(binary), {}};
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        words.push_back(uint32_t(uint8_t(bytes[i])) << 24 | uint32_t(uint8_t(bytes[i + 1])) << 16 |
                        uint32_t(uint8_t(bytes[i + 2])) << 8 | uint32_t(uint8_t(bytes[i + 3])));
    // Two instructions padded to 16 bytes read back as code, code, marker, padding: this loop
    // drops the padding, and the pop after the check drops the marker.
    while (!words.empty() && words.back() != kEndMarker)
        words.pop_back();
    if (words.empty()) {
        ADD_FAILURE() << "no end marker in the assembled code";
        return {};
    }
    words.pop_back();
    return words;
}

} // namespace N64Vesk::test
