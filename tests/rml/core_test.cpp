#include <RmlUi/Core.h>
#include <RmlUi/Debugger.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct CapturingSystem : Rml::SystemInterface {
  std::vector<std::string> messages;
  bool LogMessage(Rml::Log::Type, const Rml::String& message) override {
    messages.push_back(message);
    return true;
  }
};

TEST(RmlCore, ContextsByNameAndLifetime) {
  CapturingSystem system;
  Rml::SetSystemInterface(&system);
  EXPECT_EQ(Rml::CreateContext("early", {1, 1}), nullptr);  // before Initialise
  ASSERT_TRUE(Rml::Initialise());
  EXPECT_TRUE(Rml::Initialise());
  Rml::Context* main = Rml::CreateContext("main", {1920, 1080});
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->GetDimensions(), Rml::Vector2i(1920, 1080));
  EXPECT_EQ(Rml::CreateContext("main", {1, 1}), nullptr);  // name taken
  EXPECT_EQ(Rml::GetContext("main"), main);
  EXPECT_EQ(Rml::GetContext(0), main);
  EXPECT_EQ(Rml::GetNumContexts(), 1);
  main->CreateDocument();
  EXPECT_TRUE(Rml::RemoveContext("main"));
  EXPECT_FALSE(Rml::RemoveContext("main"));
  EXPECT_EQ(Rml::GetNumContexts(), 0);
  Rml::Shutdown();
  EXPECT_FALSE(Rml::IsInitialised());
  EXPECT_EQ(Rml::StyleSheetSpecification::GetParser("color"), nullptr);
  EXPECT_GE(system.messages.size(), 2u);  // both refusals were logged
  Rml::SetSystemInterface(nullptr);
}

TEST(RmlCore, DebuggerKeepsItsVisibilityWhileInitialised) {
  EXPECT_FALSE(Rml::Debugger::IsVisible());
  Rml::Debugger::SetVisible(true);
  EXPECT_FALSE(Rml::Debugger::IsVisible());
  ASSERT_TRUE(Rml::Debugger::Initialise(nullptr));
  Rml::Debugger::SetVisible(!Rml::Debugger::IsVisible());
  EXPECT_TRUE(Rml::Debugger::IsVisible());
  Rml::Debugger::Shutdown();
  EXPECT_FALSE(Rml::Debugger::IsVisible());
}

TEST(RmlCore, StaticDocumentOutlivesShutdown) {
  // A document made directly, outside any context, as an empty placeholder.
  auto* placeholder = new Rml::ElementDocument("");
  ASSERT_TRUE(Rml::Initialise());
  EXPECT_EQ(placeholder->GetContext(), nullptr);
  EXPECT_FALSE(placeholder->Focus());
  Rml::Shutdown();
  delete placeholder;
}

// A program may end without Shutdown while documents are loaded: the toolkit's own tables go
// with the process then, and so do the documents, without unloading into freed tables or calling
// the program's listeners, which may be gone by then.
struct UnloadReporter : Rml::EventListener {
  void ProcessEvent(Rml::Event& event) override { std::fprintf(stderr, "%s seen\n", event.GetType().c_str()); }
};

TEST(RmlCore, AProcessEndingWithoutShutdownLeavesItsDocumentsLoaded) {
  EXPECT_EXIT(
      {
        static UnloadReporter reporter;
        if (!Rml::Initialise()) std::_Exit(2);
        Rml::Context* context = Rml::CreateContext("main", {800, 600});
        Rml::ElementDocument* document =
            context->LoadDocumentFromMemory("<rml><body><div id='a'>text</div></body></rml>");
        if (document == nullptr) std::_Exit(3);
        document->Show();
        document->AddEventListener("unload", &reporter);
        document->AddEventListener("custom", &reporter);
        document->DispatchEvent("custom", {});
        context->Update();
        std::exit(0);
      },
      testing::ExitedWithCode(0), testing::AllOf(testing::HasSubstr("custom seen"), testing::Not(testing::HasSubstr("unload seen"))));
}

}  // namespace
