#pragma once
// Element, event-listener and style-sheet creation.

#include "ElementInstancer.h"

namespace Rml {

class EventListenerInstancer;
class Stream;
class StyleSheetContainer;

class Factory {
 public:
  // The instancer for tag `name` ("*" is the fallback for every tag without one). Not owned.
  static void RegisterElementInstancer(const String& name, ElementInstancer* instancer);
  static ElementInstancer* GetElementInstancer(const String& tag);
  static ElementPtr InstanceElement(Element* parent, const String& instancer, const String& tag,
                                    const XMLAttributes& attributes);
  // Parses RML markup into children of `parent`; false when the markup is malformed (the
  // children made up to the fault are kept).
  static bool InstanceElementText(Element* parent, const String& rml);

  // The instancer for inline event attributes. Not owned.
  static void RegisterEventListenerInstancer(EventListenerInstancer* instancer);
  static EventListener* InstanceEventListener(const String& value, Element* element);

  static SharedPtr<StyleSheetContainer> InstanceStyleSheetString(const String& string);
  static SharedPtr<StyleSheetContainer> InstanceStyleSheetStream(Stream* stream);

  // Used by Rml::Initialise and Rml::Shutdown.
  static void Initialise();
  static void Shutdown();
};

}  // namespace Rml
