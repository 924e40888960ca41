/*
 * Checks how a microcode is recognised from digests of its text and data in guest memory, and
 * which command table the lookup hands back. A test typically fills segments with seeded random
 * bytes, enters digests of their prefixes into the shared databases and looks the pair up. The
 * text match yields candidate descriptors and the data match decides between them; the chosen one
 * sets the family, flags and handlers of the returned table. The entries hold the descriptors'
 * addresses, so the descriptors have static storage and outlive the test bodies.
 */
#include "interpreter_fixture.h"

#include "tolvo/gbi_manager.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvo_test;

namespace {

// Each test fills its own segments, so the digests it enters match nothing else.
class GBIManagerTest : public ::testing::Test {
protected:
    Tolvo::GBI *lookup(uint32_t text, uint32_t data) { return manager.getGBIForUcode(guest.rdram, guest.size, text, data); }

    Guest guest;
    Tolvo::GBIManager manager;
};

// The two descriptors differ in every field, so a wrong pick shows in the family, the flags and
// the two feature values alike.
const Tolvo::GBIDescriptor shortF3D{"Short F3D", uint32_t(Tolvo::GBIFamily::F3D), 0, 0, 0};
const Tolvo::GBIDescriptor longF3DEX2{"Long F3DEX2", uint32_t(Tolvo::GBIFamily::F3DEX2), 0x01000100, 1, 1};

TEST_F(GBIManagerTest, LongestMatchingTextPrefixWins) {
    fillRandom(guest.rdram, 0x10000, 8192, 101);
    fillRandom(guest.rdram, 0x20000, 2048, 102);
    // Both text entries match at first, and the 6000-byte one is taken because it is longer. It
    // names the F3DEX2 descriptor alone, so the lookup has one candidate although the data entry
    // allows both.
    Tolvo::addGBIDatabaseEntry(Tolvo::gbiTextDatabase(), {3000, digest(guest.rdram + 0x10000, 3000), {&shortF3D, &longF3DEX2}});
    Tolvo::addGBIDatabaseEntry(Tolvo::gbiTextDatabase(), {6000, digest(guest.rdram + 0x10000, 6000), {&longF3DEX2}});
    Tolvo::addGBIDatabaseEntry(Tolvo::gbiDataDatabase(), {1000, digest(guest.rdram + 0x20000, 1000), {&shortF3D, &longF3DEX2}});
    Tolvo::GBI *gbi = lookup(0x10000, 0x20000);
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->family, uint32_t(Tolvo::GBIFamily::F3DEX2));
    EXPECT_EQ(gbi->flags, 0x01000100u);
    EXPECT_EQ(gbi->pointLighting, 1);
    EXPECT_EQ(gbi->vertexAlphaFeature, 1);
    EXPECT_EQ(gbi->handlers[0xDF] != nullptr, true) << "F3DEX2 end of list";
    EXPECT_EQ(gbi->constants.at(int(Tolvo::GBIConstant::CullBoth)), 0x600);

    // With the longer prefix changed only the shorter entry matches, and its last shared
    // descriptor is taken.
    guest.rdram[0x10000 + 4000] ^= 1;
    gbi = lookup(0x10000, 0x20000);
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->family, uint32_t(Tolvo::GBIFamily::F3DEX2));
}

TEST_F(GBIManagerTest, SharedTextIsToldApartByData) {
    static const Tolvo::GBIDescriptor versions[3] = {
        {"V1", uint32_t(Tolvo::GBIFamily::F3D), 0x000, 0, 0},
        {"V2", uint32_t(Tolvo::GBIFamily::F3D), 0x100, 0, 0},
        {"V3", uint32_t(Tolvo::GBIFamily::F3D), 0x10000, 0, 0},
    };
    fillRandom(guest.rdram, 0x10000, 4096, 201);
    Tolvo::addGBIDatabaseEntry(Tolvo::gbiTextDatabase(), {4000, digest(guest.rdram + 0x10000, 4000), {&versions[0], &versions[1], &versions[2]}});
    for (uint32_t i = 0; i < 3; i++) {
        fillRandom(guest.rdram, 0x20000 + i * 0x1000, 2048, 210 + i);
        Tolvo::addGBIDatabaseEntry(Tolvo::gbiDataDatabase(), {1500, digest(guest.rdram + 0x20000 + i * 0x1000, 1500), {&versions[i]}});
    }
    // The flags are read straight after each lookup because versions of one family fill the same
    // table: the next lookup puts its own flags there.
    for (uint32_t i = 0; i < 3; i++) {
        Tolvo::GBI *gbi = lookup(0x10000, 0x20000 + i * 0x1000);
        ASSERT_NE(gbi, nullptr);
        EXPECT_EQ(gbi->flags, versions[i].flags);
    }
    // Two versions of one family share one table.
    EXPECT_EQ(lookup(0x10000, 0x20000), lookup(0x10000, 0x21000));
}

TEST_F(GBIManagerTest, ExtraDataEntryOverridesAnEqualSizeDataMatch) {
    static const Tolvo::GBIDescriptor older{"Older", uint32_t(Tolvo::GBIFamily::F3D), 0, 0, 0};
    static const Tolvo::GBIDescriptor newer{"Newer", uint32_t(Tolvo::GBIFamily::F3D), 0x100, 0, 0};
    fillRandom(guest.rdram, 0x10000, 4096, 301);
    fillRandom(guest.rdram, 0x20000, 2048, 302);
    // One digest and one size serve both data entries, so nothing but the database they are in
    // tells them apart; the extra one has to win.
    const uint64_t data = digest(guest.rdram + 0x20000, 1200);
    Tolvo::addGBIDatabaseEntry(Tolvo::gbiTextDatabase(), {3500, digest(guest.rdram + 0x10000, 3500), {&older, &newer}});
    Tolvo::addGBIDatabaseEntry(Tolvo::gbiDataDatabase(), {1200, data, {&older}});
    Tolvo::addGBIDatabaseEntry(Tolvo::gbiExtraDataDatabase(), {1200, data, {&newer}});
    Tolvo::GBI *gbi = lookup(0x10000, 0x20000);
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->flags, 0x100u);
}

TEST_F(GBIManagerTest, FailuresPrintTheirMessageAndReturnNull) {
    static const Tolvo::GBIDescriptor textOnly{"Text only", uint32_t(Tolvo::GBIFamily::F3D), 0, 0, 0};
    static const Tolvo::GBIDescriptor dataOnly{"Data only", uint32_t(Tolvo::GBIFamily::F3D), 0, 0, 0};
    fillRandom(guest.rdram, 0x10000, 4096, 401);
    fillRandom(guest.rdram, 0x20000, 2048, 402);
    // Each segment is recognised by itself, but the two descriptor lists have no member in common,
    // which is a failure of its own with its own message.
    Tolvo::addGBIDatabaseEntry(Tolvo::gbiTextDatabase(), {3600, digest(guest.rdram + 0x10000, 3600), {&textOnly}});
    Tolvo::addGBIDatabaseEntry(Tolvo::gbiDataDatabase(), {1300, digest(guest.rdram + 0x20000, 1300), {&dataOnly}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(lookup(0x10000, 0x20000), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to find a GBI that is shared between the text and data segment"),
              std::string::npos);

    // An unknown microcode whose data names itself prints what it finds.
    const char name[] = "RSP Gfx ucode F3DEX       fifo 2.08  Yoshitaka Yasumoto 1999 Nintendo.\n";
    for (uint32_t i = 0; i + 1 < sizeof(name); i++) {
        guest.writeByte(0x30100 + i, uint8_t(name[i]));
    }
    // The text size comes from an address and a length less one: 0x1000 at 0x410 plus 0x037F at
    // 0x414, plus one, is 0x1380. The data size is the upper half of the word at 0x380, 0x0420.
    const uint32_t words[][2] = {{0x410, 0x00001000}, {0x380, 0x04200000}};
    for (const auto &word : words) {
        for (uint32_t b = 0; b < 4; b++) {
            guest.writeByte(0x30000 + word[0] + b, uint8_t(word[1] >> (24 - 8 * b)));
        }
    }
    guest.writeByte(0x30000 + 0x414, 0x03);
    guest.writeByte(0x30000 + 0x415, 0x7F);
    testing::internal::CaptureStderr();
    EXPECT_EQ(lookup(0x40000, 0x30000), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to find a matching GBI in the current database. This game is not supported in HLE.\n"), std::string::npos);
    EXPECT_NE(err.find("Detected name in data: RSP Gfx ucode F3DEX       fifo 2.08  Yoshitaka Yasumoto 1999 Nintendo.\n"),
              std::string::npos);
    EXPECT_NE(err.find("Detected text size is 0x1380\n"), std::string::npos);
    EXPECT_NE(err.find("Estimated data size is 0x420\n"), std::string::npos);
}

TEST_F(GBIManagerTest, SegmentsAtTheEndOfMemoryAreNotReadPastIt) {
    // The built-in entries are up to 6352 bytes long; a text address 100 bytes from the end
    // can only be compared with nothing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(lookup(guest.size - 100, guest.size - 50), nullptr);
    // For an address beyond guest.size, the unsigned count of bytes left, size minus address,
    // would wrap to a huge length unless that is checked first.
    EXPECT_EQ(lookup(0xFFFFF8, 0xFFFFF8), nullptr);
    testing::internal::GetCapturedStderr();
}

TEST_F(GBIManagerTest, PlaceholderEntryPrintsTheDigestItNeeds) {
    static const Tolvo::GBIDescriptor placeholder{"Placeholder", uint32_t(Tolvo::GBIFamily::F3D), 0, 0, 0};
    fillRandom(guest.rdram, 0x10000, 4096, 501);
    // A digest with all bits set marks an entry whose digest is still to be found. The lookup
    // prints the digest of that many bytes on standard output, 0xD10 being 3344, while the failure
    // messages go to standard error and are discarded here.
    Tolvo::addGBIDatabaseEntry(Tolvo::gbiTextDatabase(), {3344, ~uint64_t(0), {&placeholder}});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    lookup(0x10000, 0x20000);
    testing::internal::GetCapturedStderr();
    char expected[64];
    std::snprintf(expected, sizeof(expected), "HASH: 0x%016llXULL SIZE: 0xD10\n", (unsigned long long)digest(guest.rdram + 0x10000, 3344));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(expected), std::string::npos);
}

TEST_F(GBIManagerTest, RecognisedUnsupportedMicrocodeBindsATableThatIsNotWalked) {
    static const Tolvo::GBIDescriptor unsupported{"Unsupported", uint32_t(Tolvo::GBIFamily::Unsupported), 0, 0, 0};
    fillRandom(guest.rdram, 0x10000, 4096, 601);
    fillRandom(guest.rdram, 0x20000, 2048, 602);
    Tolvo::addGBIDatabaseEntry(Tolvo::gbiTextDatabase(), {3700, digest(guest.rdram + 0x10000, 3700), {&unsupported}});
    Tolvo::addGBIDatabaseEntry(Tolvo::gbiDataDatabase(), {1400, digest(guest.rdram + 0x20000, 1400), {&unsupported}});
    Tolvo::GBI *gbi = lookup(0x10000, 0x20000);
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->family, 0u);
    EXPECT_NE(gbi->handlers[0xF6], nullptr) << "RDP commands in display-list numbering";
    // These are the end-of-list commands of F3DEX2 and F3D. With neither in the table, a walk
    // would have nothing to stop it, so such a list must not be walked.
    EXPECT_EQ(gbi->handlers[0xDF], nullptr);
    EXPECT_EQ(gbi->handlers[0xB8], nullptr);

    Renderer renderer(guest);
    // Setting the fill colour would leave a trace if the first command were dispatched.
    guest.write(0x1000, {command(0xF7000000, 0x12345678), command(0xDF000000, 0)});
    testing::internal::CaptureStderr();
    // The entries were made in the databases and not in `manager`, so the renderer's interpreter
    // finds them as well.
    renderer.interpreter.loadUCodeGBI(0x10000, 0x20000, true);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("recognised but not supported"), std::string::npos);
    renderer.interpreter.processDisplayLists(0x1000, guest.at(0x1000));
    EXPECT_EQ(renderer.rdp().fillColors[0], 0u) << "nothing of the list is dispatched";
}

TEST_F(GBIManagerTest, RDPTableUsesRawNumbering) {
    Tolvo::GBI *raw = manager.getGBIForRDP();
    EXPECT_EQ(raw->family, uint32_t(Tolvo::GBIFamily::RDP));
    for (uint32_t command = 0x08; command <= 0x0F; command++) {
        EXPECT_NE(raw->handlers[command], nullptr);
    }
    EXPECT_NE(raw->handlers[0x36], nullptr);
    // Raw commands are six bits wide: 0x36 here is 0xF6 in a display list, and the raw table
    // leaves that slot empty.
    EXPECT_EQ(raw->handlers[0xF6], nullptr);
    EXPECT_EQ(manager.getGBIForRDP(), raw);
}

} // namespace
