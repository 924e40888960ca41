/*
 * Maps tag names to the instancers that build elements, and makes elements, listeners and style
 * sheets on request. The lookups work on one static state: Initialise fills the map with built-in
 * instancers, registration adds or replaces entries, and Shutdown empties it. Markup is first
 * parsed into nodes, which InstanceRmlNodes then receives together with the parent.
 */
#include <RmlUi/Core/Factory.h>

#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementText.h>
#include <RmlUi/Core/Elements/ElementFormControlInput.h>
#include <RmlUi/Core/Elements/ElementFormControlSelect.h>
#include <RmlUi/Core/Elements/ElementImage.h>
#include <RmlUi/Core/Elements/ElementSVG.h>
#include <RmlUi/Core/EventListener.h>
#include <RmlUi/Core/StyleSheetContainer.h>

#include "PluginRegistry.h"
#include "RmlParser.h"

namespace Rml {
namespace {

// The built-in instancers live here by value, while the map holds plain pointers and owns nothing,
// so a registered instancer must outlive its entry.
struct FactoryState {
  ElementInstancerGeneric<Element> element;
  ElementInstancerGeneric<ElementDocument> document;
  ElementInstancerGeneric<ElementText> text;
  ElementInstancerGeneric<ElementFormControlInput> input;
  ElementInstancerGeneric<ElementFormControlSelect> select;
  ElementInstancerGeneric<ElementImage> image;
  ElementInstancerGeneric<ElementSVG> svg;
  UnorderedMap<String, ElementInstancer*> instancers;
  EventListenerInstancer* event_listener_instancer = nullptr;
};

FactoryState& state() {
  static FactoryState s;
  return s;
}

}  // namespace

// Running it again drops custom element instancers but keeps the event listener instancer, which
// Shutdown clears.
void Factory::Initialise() {
  FactoryState& s = state();
  s.instancers.clear();
  s.instancers["*"] = &s.element;
  s.instancers["body"] = &s.document;
  s.instancers["#text"] = &s.text;
  s.instancers["input"] = &s.input;
  s.instancers["select"] = &s.select;
  s.instancers["img"] = &s.image;
  s.instancers["svg"] = &s.svg;
}

void Factory::Shutdown() {
  state().instancers.clear();
  state().event_listener_instancer = nullptr;
}

void Factory::RegisterElementInstancer(const String& name, ElementInstancer* instancer) {
  state().instancers[name] = instancer;
}

// Unknown tags use the "*" entry, which registration may have replaced; with an empty map, as
// after Shutdown, the plain built-in instancer still answers.
ElementInstancer* Factory::GetElementInstancer(const String& tag) {
  FactoryState& s = state();
  auto it = s.instancers.find(tag);
  if (it != s.instancers.end()) return it->second;
  it = s.instancers.find("*");
  return it != s.instancers.end() ? it->second : &s.element;
}

ElementPtr Factory::InstanceElement(Element* parent, const String& instancer, const String& tag,
                                    const XMLAttributes& attributes) {
  ElementInstancer* chosen = GetElementInstancer(instancer);
  ElementPtr element = chosen->InstanceElement(parent, tag, attributes);
  if (!element) return nullptr;
  element->instancer_ = chosen;
  // Attributes are set before plugins are notified, so a plugin sees the element with them in
  // place.
  if (!attributes.empty()) element->SetAttributes(attributes);
  PluginRegistry::NotifyElementCreate(element.get());
  return element;
}

bool Factory::InstanceElementText(Element* parent, const String& rml) {
  Vector<RmlNode> nodes;
  const bool ok = ParseRml(rml, nodes);
  // Runs even when parsing failed, so whatever nodes ParseRml left in the list are still used,
  // while the caller gets false.
  InstanceRmlNodes(parent, nodes);
  return ok;
}

void Factory::RegisterEventListenerInstancer(EventListenerInstancer* instancer) {
  state().event_listener_instancer = instancer;
}

EventListener* Factory::InstanceEventListener(const String& value, Element* element) {
  EventListenerInstancer* instancer = state().event_listener_instancer;
  return instancer ? instancer->InstanceEventListener(value, element) : nullptr;
}

SharedPtr<StyleSheetContainer> Factory::InstanceStyleSheetString(const String& string) {
  auto container = std::make_shared<StyleSheetContainer>();
  container->LoadStyleSheetContainer(string);
  return container;
}

SharedPtr<StyleSheetContainer> Factory::InstanceStyleSheetStream(Stream* stream) {
  if (!stream) return nullptr;
  auto container = std::make_shared<StyleSheetContainer>();
  container->LoadStyleSheetContainer(stream);
  return container;
}

}  // namespace Rml
