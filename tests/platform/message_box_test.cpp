#include "platform/message_box.h"
#include "test_support/unattended_dialogs.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(MessageBox, InstalledSinkReceivesMessagesInsteadOfADialog) {
    struct Seen {
        platform::MessageBoxKind kind;
        std::string title, message;
    };
    std::vector<Seen> seen;
    platform::set_message_box_sink([&](platform::MessageBoxKind k, const std::string& t, const std::string& m) {
        seen.push_back({k, t, m});
    });
    platform::show_message_box(platform::MessageBoxKind::Error, "Halvex: Veskiled", "Failed to initialize the renderer");
    platform::show_message_box(platform::MessageBoxKind::Warning, "T", "second");
    test_support::use_unattended_dialogs();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, platform::MessageBoxKind::Error);
    EXPECT_EQ(seen[0].title, "Halvex: Veskiled");
    EXPECT_EQ(seen[0].message, "Failed to initialize the renderer");
    EXPECT_EQ(seen[1].kind, platform::MessageBoxKind::Warning);
}

} // namespace
