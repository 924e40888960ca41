#pragma once
// The registered plugins, told about events in registration order.

#include <RmlUi/Core/Plugin.h>

namespace Rml::PluginRegistry {

// Registration once per plugin; a plugin that comes or goes while the toolkit runs (`started`)
// is started or shut down on its own, as the others were or will be.
void Register(Plugin* plugin, bool started);
void Unregister(Plugin* plugin, bool started);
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
