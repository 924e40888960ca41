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

  // Places an element's border box at (x, y) with the given size, relative to the context, by
  // absolute positioning inside the nearest ancestor placed this way (so layout keeps it there).
  static void Place(Rml::Element* element, float x, float y, float w, float h) {
    Rml::Vector2f origin;
    for (Rml::Element* p = element->GetParentNode(); p; p = p->GetParentNode())
      if (const Rml::Property* left = p->GetLocalProperty("left"))
        origin += {left->Get<float>(), p->GetLocalProperty("top")->Get<float>()};
    element->SetProperty("position", "absolute");
    element->SetProperty("left", std::to_string(x - origin.x) + "px");
    element->SetProperty("top", std::to_string(y - origin.y) + "px");
    element->SetProperty("width", std::to_string(w) + "px");
    element->SetProperty("height", std::to_string(h) + "px");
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
