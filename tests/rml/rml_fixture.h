#pragma once
// A live toolkit with one context per test, torn down afterwards.

#include <RmlUi/Core.h>
#include <gtest/gtest.h>

class RmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Rml::Initialise());
    context = Rml::CreateContext("main", {800, 600});
    ASSERT_NE(context, nullptr);
  }
  void TearDown() override { Rml::Shutdown(); }

  // A shown document built from RML body markup and an optional style sheet.
  Rml::ElementDocument* Load(const std::string& body, const std::string& rcss = "") {
    const std::string rml = "<rml><head><style>" + rcss + "</style></head><body>" + body + "</body></rml>";
    Rml::ElementDocument* document = context->LoadDocumentFromMemory(rml);
    EXPECT_NE(document, nullptr);
    if (document) document->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
    return document;
  }

  // Places an element's border box at (x, y) with the given size, relative to the context.
  static void Place(Rml::Element* element, float x, float y, float w, float h) {
    element->SetBox(Rml::Box(Rml::Vector2f(w, h)));
    element->SetOffset({x, y}, nullptr);
  }

  Rml::Context* context = nullptr;
};

// Records the events a listener sees.
struct RecordingListener : Rml::EventListener {
  struct Seen {
    std::string type;
    Rml::Element* current;
    Rml::Element* target;
    Rml::EventPhase phase;
  };
  std::vector<Seen> seen;
  bool stop = false;
  void ProcessEvent(Rml::Event& event) override {
    seen.push_back({event.GetType(), event.GetCurrentElement(), event.GetTargetElement(), event.GetPhase()});
    if (stop) event.StopPropagation();
  }
  std::vector<std::string> Types() const {
    std::vector<std::string> out;
    for (const Seen& s : seen) out.push_back(s.type);
    return out;
  }
};
