#pragma once
// The registered plugins, told about events in registration order.

#include <RmlUi/Core/Plugin.h>

namespace Rml::PluginRegistry {

void Register(Plugin* plugin);
void Unregister(Plugin* plugin);
void NotifyInitialise();
// Tells every plugin and forgets them all.
void NotifyShutdown();
void NotifyContextCreate(Context* context);
void NotifyContextDestroy(Context* context);
void NotifyDocumentOpen(Context* context, const String& document_path);
void NotifyDocumentLoad(ElementDocument* document);
void NotifyDocumentUnload(ElementDocument* document);
void NotifyElementCreate(Element* element);
void NotifyElementDestroy(Element* element);

}  // namespace Rml::PluginRegistry
