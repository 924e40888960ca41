/*
 * Exercises elements and documents through the public interface: tree edits and ownership,
 * attributes and classes, local properties, visibility, closing, plugins, memory use and style
 * sheets. Elements are owned through ElementPtr: appending hands one over and returns a plain
 * pointer, removing hands it back, and dropping it releases the element through its instancer.
 * Most tests use the RmlTest fixture with its running toolkit; the two on plugin start-up use
 * plain TEST because they call Initialise and Shutdown themselves.
 */
#include "rml_fixture.h"

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// Declared by hand with C linkage; the AddressSanitizer runtime supplies the definition.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

TEST_F(RmlTest, TreeOperationsKeepOwnershipAndOrder) {
  Rml::ElementDocument* doc = context->CreateDocument();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetTagName(), "body");
  EXPECT_EQ(doc->GetContext(), context);
  Rml::Element* a = doc->AppendChild(doc->CreateElement("div"));
  Rml::Element* c = doc->AppendChild(doc->CreateElement("div"));
  // Passing false adds a child outside the normal content. It is counted only by
  // GetNumChildren(true) and sits behind the ordinary children, at index 3 here after a, b and c.
  Rml::Element* bar = doc->AppendChild(doc->CreateElement("scrollbar"), false);
  Rml::Element* b = doc->InsertBefore(doc->CreateElement("p"), c);
  EXPECT_EQ(doc->GetNumChildren(), 3);
  EXPECT_EQ(doc->GetNumChildren(true), 4);
  EXPECT_EQ(doc->GetChild(1), b);
  EXPECT_EQ(doc->GetChild(3), bar);
  // The scrollbar is skipped, so c is still the last child.
  EXPECT_EQ(doc->GetLastChild(), c);
  EXPECT_EQ(a->GetNextSibling(), b);
  EXPECT_EQ(c->GetPreviousSibling(), b);
  EXPECT_EQ(b->GetOwnerDocument(), doc);
  EXPECT_EQ(b->GetContext(), context);

  // The removed pointer now owns the element, which keeps b valid while it has neither parent nor
  // document.
  Rml::ElementPtr removed = doc->RemoveChild(b);
  ASSERT_EQ(removed.get(), b);
  EXPECT_EQ(b->GetParentNode(), nullptr);
  EXPECT_EQ(b->GetOwnerDocument(), nullptr);
  EXPECT_EQ(doc->GetNumChildren(), 2);
  EXPECT_EQ(doc->RemoveChild(b), nullptr);  // no longer a child
  // Attaching it again restores the owner document, even below a different parent.
  a->AppendChild(std::move(removed));
  EXPECT_EQ(b->GetParentNode(), a);
  EXPECT_EQ(b->GetOwnerDocument(), doc);
  // The returned pointer is a temporary, so the scrollbar is destroyed at the end of this
  // statement and bar must not be used again.
  EXPECT_EQ(doc->RemoveChild(bar).get(), bar);
  EXPECT_EQ(doc->GetNumChildren(true), 2);
}

// 16 000 nested elements would overflow the stack in the next update: the tree stops at its
// depth, whether children are added one under the other or as a subtree built detached.
TEST_F(RmlTest, TreesStopAtTheirDepthAndStillUpdate) {
  Rml::ElementDocument* doc = context->CreateDocument();
  ASSERT_NE(doc, nullptr);
  doc->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
  Rml::Element* deepest = doc;
  int added = 0;
  // A refused append returns null and ends the loop, leaving deepest at the last element that was
  // accepted. The 16000 bound only stops the loop if there is no limit.
  for (Rml::Element* next = doc; next != nullptr && added < 16000; ++added) {
    deepest = next;
    next = deepest->AppendChild(doc->CreateElement("div"));
  }
  EXPECT_LT(added, 16000);
  EXPECT_EQ(deepest->GetTreeDepth(), Rml::Element::MaxTreeDepth);
  // Inserting obeys the same limit as appending; a null sibling means there is nothing to insert
  // before.
  EXPECT_EQ(deepest->InsertBefore(doc->CreateElement("div"), nullptr), nullptr);

  // Built detached: a chain of three fits two levels below the top only.
  auto chain = [&] {
    Rml::ElementPtr top = doc->CreateElement("div");
    top->AppendChild(doc->CreateElement("div"))->AppendChild(doc->CreateElement("div"));
    return top;
  };
  // With deepest at depth M, this ancestor is at M - 3, so a chain of three ends exactly at M. One
  // level further down, at M - 2, its last element would be at M + 1, and the whole chain is
  // refused.
  Rml::Element* room_for_three = deepest->GetParentNode()->GetParentNode()->GetParentNode();
  EXPECT_EQ(deepest->GetParentNode()->GetParentNode()->AppendChild(chain()), nullptr);
  EXPECT_NE(room_for_three->AppendChild(chain()), nullptr);
  // Walks the tree at its full permitted depth, which must fit on the stack.
  context->Update();
}

TEST_F(RmlTest, IdsClassesAndAttributes) {
  Rml::ElementDocument* doc = Load("<div id='outer'><span id='inner'/></div>");
  Rml::Element* inner = doc->GetElementById("inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(doc->GetElementById("missing"), nullptr);
  // SetId also changes the id attribute and the lookup: the new id is found at once and the old
  // one no longer is.
  inner->SetId("Button-42");
  EXPECT_EQ(inner->GetId(), "Button-42");
  EXPECT_EQ(inner->GetAttribute<Rml::String>("id", ""), "Button-42");
  EXPECT_EQ(doc->GetElementById("Button-42"), inner);
  EXPECT_EQ(doc->GetElementById("inner"), nullptr);

  inner->SetAttribute("disabled", true);
  EXPECT_TRUE(inner->HasAttribute("disabled"));
  EXPECT_TRUE(inner->GetAttribute<bool>("disabled", false));
  inner->RemoveAttribute("disabled");
  EXPECT_FALSE(inner->HasAttribute("disabled"));
  // Stored as text and converted when read as an int.
  inner->SetAttribute("value", "12");
  EXPECT_EQ(inner->GetAttribute<int>("value", 0), 12);
  EXPECT_EQ(inner->GetAttribute<Rml::String>("missing", "dflt"), "dflt");

  // Repeated spaces and duplicate names are dropped, and the first occurrence keeps its place.
  inner->SetClassNames("a  b a");
  EXPECT_EQ(inner->GetClassNames(), "a b");
  inner->SetClass("b", false);
  inner->SetClass("c", true);
  EXPECT_EQ(inner->GetClassNames(), "a c");
  EXPECT_FALSE(inner->IsClassSet("b"));
  inner->SetPseudoClass("checked", true);
  EXPECT_TRUE(inner->IsPseudoClassSet("checked"));
  inner->SetPseudoClass("checked", false);
  EXPECT_FALSE(inner->IsPseudoClassSet("checked"));
}

TEST_F(RmlTest, LocalPropertiesByIdAndName) {
  Rml::ElementDocument* doc = Load("<div id='d'/>");
  Rml::Element* d = doc->GetElementById("d");
  // Keyword values are set by their number; 5 reads back as Flex in the computed values.
  EXPECT_TRUE(d->SetProperty(Rml::PropertyId::Display, Rml::Property(5, Rml::Unit::KEYWORD)));
  EXPECT_EQ(d->GetComputedValues().display(), Rml::Style::Display::Flex);
  const Rml::Property* local = d->GetLocalProperty(Rml::PropertyId::Display);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->Get<int>(), 5);
  EXPECT_FALSE(d->SetProperty(Rml::PropertyId::Invalid, Rml::Property(1, Rml::Unit::KEYWORD)));
  EXPECT_FALSE(d->SetProperty("no-such-property", "1"));
  // The name is known but the value does not parse, which is refused just like an unknown name.
  EXPECT_FALSE(d->SetProperty("width", "wide"));
  // Two values mean vertical, then horizontal, so margin-left becomes 2px. Removing the shorthand
  // later has to clear the separate sides it was split into.
  EXPECT_TRUE(d->SetProperty("margin", "1px 2px"));
  EXPECT_EQ(d->GetLocalProperty("margin-left")->ToString(), "2px");
  d->RemoveProperty("margin");
  EXPECT_EQ(d->GetLocalProperty("margin-left"), nullptr);
  EXPECT_TRUE(d->SetProperty("border", "1px red"));
  d->RemoveProperty("border");  // nested shorthands, and values "0" would not parse as
  EXPECT_EQ(d->GetLocalProperty("border-top-color"), nullptr);
  EXPECT_EQ(d->GetLocalProperty("border-left-width"), nullptr);
  // An inherited property not set anywhere reads the default.
  EXPECT_EQ(d->GetProperty("font-size")->ToString(), "12px");
  EXPECT_EQ(d->GetProperty<int>("tab-index"), 0);
}

TEST_F(RmlTest, VisibilityOwnAndAncestors) {
  Rml::ElementDocument* doc = Load("<div id='p'><div id='c'/></div>");
  Rml::Element* p = doc->GetElementById("p");
  Rml::Element* c = doc->GetElementById("c");
  p->SetProperty("display", "none");
  EXPECT_FALSE(p->IsVisible());
  // The display property is not inherited, so the child does not count as hidden unless its
  // ancestors are asked too.
  EXPECT_TRUE(c->IsVisible());       // own visibility only
  EXPECT_FALSE(c->IsVisible(true));  // with ancestors
  p->RemoveProperty("display");
  p->SetProperty("visibility", "hidden");
  EXPECT_FALSE(c->IsVisible());  // visibility is inherited
  doc->Hide();
  EXPECT_FALSE(doc->IsVisible());
}

// Counts releases so the test can see elements go back to the instancer that made them.
struct CountingInstancer : Rml::ElementInstancer {
  // The two counts match once the elements made here have been released.
  int made = 0, released = 0;
  Rml::ElementPtr InstanceElement(Rml::Element*, const Rml::String& tag, const Rml::XMLAttributes&) override {
    ++made;
    return Rml::ElementPtr(new Rml::Element(tag));
  }
  // The delete pairs with the new in InstanceElement; the two must change together.
  void ReleaseElement(Rml::Element* element) override {
    ++released;
    delete element;
  }
};

TEST_F(RmlTest, ElementsAreReleasedByTheirInstancer) {
  CountingInstancer instancer;
  Rml::Factory::RegisterElementInstancer("card", &instancer);
  Rml::ElementDocument* doc = Load("<card><card/></card>");
  EXPECT_EQ(instancer.made, 2);
  Rml::ElementPtr removed = doc->RemoveChild(doc->GetChild(0));
  // Releasing the outer card releases the nested one with it, hence two.
  removed.reset();
  EXPECT_EQ(instancer.released, 2);
}

TEST_F(RmlTest, ClosedDocumentsLeaveAtTheNextUpdate) {
  Rml::ElementDocument* a = context->LoadDocumentFromMemory("<rml><body id='a'/></rml>");
  Rml::ElementDocument* b = context->LoadDocumentFromMemory("<rml><body id='b'/></rml>");
  EXPECT_EQ(context->GetDocument("b"), b);
  EXPECT_EQ(context->GetNumDocuments(), 2);
  a->Close();
  // Closing twice must act as closing once: the update below takes the count from 2 to 1.
  a->Close();
  EXPECT_EQ(context->GetNumDocuments(), 2);
  context->Update();
  EXPECT_EQ(context->GetNumDocuments(), 1);
  EXPECT_EQ(context->GetDocument(0), b);
  EXPECT_EQ(context->GetDocument("a"), nullptr);
}

struct DocumentPlugin : Rml::Plugin {
  // Asks for document events only, which is why OnInitialise stays uncalled even though it is
  // overridden.
  int GetEventClasses() override { return EVT_DOCUMENT; }
  void OnInitialise() override { ++initialised; }
  void OnDocumentLoad(Rml::ElementDocument* document) override { loaded.push_back(document); }
  void OnDocumentUnload(Rml::ElementDocument* document) override { unloaded.push_back(document); }
  int initialised = 0;
  std::vector<Rml::ElementDocument*> loaded, unloaded;
};

TEST_F(RmlTest, DocumentPluginSeesCreatedAndLoadedDocuments) {
  DocumentPlugin plugin;
  Rml::RegisterPlugin(&plugin);
  EXPECT_EQ(plugin.initialised, 0);  // only basic-class plugins hear about start-up
  Rml::ElementDocument* created = context->CreateDocument("body");
  Rml::ElementDocument* loaded = context->LoadDocumentFromMemory("<rml><body/></rml>");
  // Both ways of making a document report a load, in the order of the calls.
  EXPECT_EQ(plugin.loaded, (std::vector<Rml::ElementDocument*>{created, loaded}));
  context->UnloadDocument(created);
  EXPECT_EQ(plugin.unloaded, std::vector<Rml::ElementDocument*>{created});
  // The plugin is a local object, so it has to be unregistered before it goes out of scope.
  Rml::UnregisterPlugin(&plugin);
}

struct BasicPlugin : Rml::Plugin {
  int GetEventClasses() override { return EVT_BASIC; }
  void OnInitialise() override { ++initialised; }
  void OnShutdown() override { ++shut_down; }
  void OnContextCreate(Rml::Context*) override { ++contexts; }
  int initialised = 0, shut_down = 0, contexts = 0;
};

TEST(RmlCore, PluginRegisteredAfterInitialiseStartsAtOnce) {
  BasicPlugin early, late;
  // Registered before the start, so Initialise calls it; the other one joins a running toolkit and
  // is called from RegisterPlugin itself.
  Rml::RegisterPlugin(&early);
  ASSERT_TRUE(Rml::Initialise());
  EXPECT_EQ(early.initialised, 1);
  Rml::RegisterPlugin(&late);
  EXPECT_EQ(late.initialised, 1);
  Rml::CreateContext("c", {10, 10});
  EXPECT_EQ(late.contexts, 1);
  Rml::Shutdown();
  EXPECT_EQ(early.shut_down, 1);
  EXPECT_EQ(late.shut_down, 1);
}

// Start and end calls must stay paired per plugin, whatever the number of register and unregister
// calls. The final Shutdown must not end a plugin that has already left.
TEST(RmlCore, PluginStartsAndEndsOnceHoweverOftenItIsRegistered) {
  BasicPlugin late, stranger;
  ASSERT_TRUE(Rml::Initialise());
  Rml::RegisterPlugin(&late);
  Rml::RegisterPlugin(&late);
  EXPECT_EQ(late.initialised, 1);
  Rml::UnregisterPlugin(&stranger);  // never registered: nothing to end
  EXPECT_EQ(stranger.shut_down, 0);
  Rml::UnregisterPlugin(&late);
  Rml::UnregisterPlugin(&late);
  EXPECT_EQ(late.shut_down, 1);
  Rml::Shutdown();
  EXPECT_EQ(late.shut_down, 1);
}

// Bytes the heap has handed out and not taken back.
long heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer replaces malloc, so glibc's own statistics would miss these allocations.
  return long(__sanitizer_get_current_allocated_bytes());
#else
  // The fields of mallinfo2 are size_t, whereas the older mallinfo uses int and wraps on large
  // heaps.
  return long(mallinfo2().uordblks);
#endif
}

// Ids are matched as text: ids no selector names never enter the shared name table, so a UI that
// keeps making elements with fresh ids does not keep their names forever.
TEST_F(RmlTest, UniqueElementIdsLeaveNoMemoryBehind) {
  // The sheet names only the id late, which the second half of the test relies on.
  Rml::ElementDocument* doc = Load("<div id='host'/>", "#late { color: #0000ff; }");
  Rml::Element* host = doc->GetElementById("host");
  auto make_and_drop = [&](int first, int count) {
    for (int i = first; i < first + count; ++i) {
      Rml::Element* e = host->AppendChild(doc->CreateElement("div"));
      e->SetId("element-" + std::to_string(i));
      EXPECT_EQ(host->GetElementById(e->GetId()), e);
      // The returned owner is discarded, so the element is freed right here.
      host->RemoveChild(e);
    }
  };
  make_and_drop(0, 1000);  // settles the allocator
  const long before = heap_in_use();
  make_and_drop(1000, 50000);
  // The limit is 262144 bytes for 50000 elements, about 5 bytes each, so keeping even the text of
  // every id would exceed it.
  EXPECT_LT(heap_in_use() - before, 256 * 1024);

  // Matching still sees ids, also one given before any selector named it.
  Rml::Element* early = host->AppendChild(doc->CreateElement("p"));
  early->SetId("earlier-than-its-rule");
  Rml::Element* late = host->AppendChild(doc->CreateElement("p"));
  late->SetId("late");
  EXPECT_EQ(late->GetComputedValues().color(), Rml::Colourb(0, 0, 255));
  auto sheet = std::make_shared<Rml::StyleSheetContainer>();
  sheet->LoadStyleSheetContainer("#earlier-than-its-rule { color: #ff0000; }");
  // The new sheet names an id that was set earlier, so replacing the sheet has to match existing
  // elements again.
  doc->SetStyleSheetContainer(sheet);
  EXPECT_EQ(early->GetComputedValues().color(), Rml::Colourb(255, 0, 0));
}

TEST_F(RmlTest, StyleSheetLoadedFromAMemoryStream) {
  const std::string text = "p { color: red; }";
  Rml::StreamMemory stream(reinterpret_cast<const Rml::byte*>(text.data()), text.size());
  // The URL serves as a plain label here; it comes back below as the source of the property.
  stream.SetSourceURL(Rml::URL("base styles"));
  auto sheet = Rml::Factory::InstanceStyleSheetStream(&stream);
  ASSERT_TRUE(sheet);
  Rml::ElementDocument* doc = Load("<p id='p'/>");
  doc->SetStyleSheetContainer(sheet);
  EXPECT_EQ(doc->GetElementById("p")->GetComputedValues().color(), Rml::Colourb(255, 0, 0));
  const Rml::Property* p = doc->GetElementById("p")->GetProperty("color");
  // Stops the test before a null property or a missing source is dereferenced.
  ASSERT_TRUE(p && p->source);
  EXPECT_EQ(p->source->url, "base styles");
}

}  // namespace
