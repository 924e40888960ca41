/*
 * Keeps a list of plugin pointers and passes each event, in registration order, to the plugins
 * whose event class mask asks for it. The list does not own them, so a plugin must stay alive
 * while it is registered. Register and Unregister also refresh a count of element listeners, which
 * lets element events return early when it is zero.
 */
#include "PluginRegistry.h"

#include <algorithm>
#include <atomic>

namespace Rml::PluginRegistry {
namespace {

Vector<Plugin*>& plugins() {
  static Vector<Plugin*> list;
  return list;
}
// Element events come for every element made or destroyed: skip the walk when nobody listens.
std::atomic<int> element_listeners{0};

bool listens(Plugin* plugin, int event_class) { return plugin->GetEventClasses() & event_class; }

template <typename F> void notify(int event_class, F&& f) {
  const Vector<Plugin*> snapshot = plugins();  // a plugin may register or unregister others
  for (Plugin* plugin : snapshot)
    if (listens(plugin, event_class)) f(plugin);
}

// Recounts from scratch after a plugin is added or removed; one that changes its mask in between
// is not counted anew until the next such change.
void count_element_listeners() {
  int n = 0;
  for (Plugin* p : plugins())
    if (listens(p, Plugin::EVT_ELEMENT)) ++n;
  element_listeners = n;
}

}  // namespace

void Register(Plugin* plugin, bool started) {
  if (!plugin || std::find(plugins().begin(), plugins().end(), plugin) != plugins().end()) return;
  plugins().push_back(plugin);
  count_element_listeners();
  // Before the start, OnInitialise is left to NotifyInitialise, so it is not called twice.
  if (started && listens(plugin, Plugin::EVT_BASIC)) plugin->OnInitialise();
}

void Unregister(Plugin* plugin, bool started) {
  if (std::find(plugins().begin(), plugins().end(), plugin) == plugins().end()) return;
  // The plugin is still listed during its OnShutdown, so events raised from there can reach it.
  if (started && listens(plugin, Plugin::EVT_BASIC)) plugin->OnShutdown();
  std::erase(plugins(), plugin);
  count_element_listeners();
}

void NotifyInitialise() { notify(Plugin::EVT_BASIC, [](Plugin* p) { p->OnInitialise(); }); }

void NotifyShutdown() {
  notify(Plugin::EVT_BASIC, [](Plugin* p) { p->OnShutdown(); });
  plugins().clear();
  // Reset along with the list, so elements destroyed after shutdown skip the walk.
  element_listeners = 0;
}

void NotifyContextCreate(Context* c) { notify(Plugin::EVT_BASIC, [c](Plugin* p) { p->OnContextCreate(c); }); }
void NotifyContextDestroy(Context* c) { notify(Plugin::EVT_BASIC, [c](Plugin* p) { p->OnContextDestroy(c); }); }
void NotifyDocumentOpen(Context* c, const String& path) {
  notify(Plugin::EVT_DOCUMENT, [&](Plugin* p) { p->OnDocumentOpen(c, path); });
}
void NotifyDocumentLoad(ElementDocument* d) { notify(Plugin::EVT_DOCUMENT, [d](Plugin* p) { p->OnDocumentLoad(d); }); }
void NotifyDocumentUnload(ElementDocument* d) {
  notify(Plugin::EVT_DOCUMENT, [d](Plugin* p) { p->OnDocumentUnload(d); });
}
void NotifyElementCreate(Element* e) {
  if (element_listeners) notify(Plugin::EVT_ELEMENT, [e](Plugin* p) { p->OnElementCreate(e); });
}
void NotifyElementDestroy(Element* e) {
  if (element_listeners) notify(Plugin::EVT_ELEMENT, [e](Plugin* p) { p->OnElementDestroy(e); });
}

}  // namespace Rml::PluginRegistry
