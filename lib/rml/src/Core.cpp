/*
 * Runs the toolkit's life from start to end and holds its one shared state: the started flag, the
 * two interfaces and the list that owns the contexts. Initialise must come before CreateContext,
 * which refuses to work without it. Contexts are looked up by unique name, and both creation and
 * removal are reported to the plugins. Shutdown takes everything down again, after which
 * Initialise can start afresh.
 */
#include <RmlUi/Core.h>

#include "ElementStyle.h"
#include "FontEngine.h"
#include "PluginRegistry.h"
#include "TextureDatabase.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace Rml {
namespace {

struct CoreState {
  bool initialised = false;
  SystemInterface* system_interface = nullptr;
  RenderInterface* render_interface = nullptr;
  Vector<UniquePtr<Context>> contexts;
};

// Never destroyed: a process that ends without Shutdown leaves its contexts and documents to the
// end of the process. Destroying them with the static state would unload documents into tables
// already freed (the event table, the factory) and call listeners and plugins of the program
// that may be gone too. They stay reachable through this reference.
CoreState& core() {
  static CoreState& state = *new CoreState;
  return state;
}

SystemInterface& default_system_interface() {
  static SystemInterface system_interface;
  return system_interface;
}

}  // namespace

// A repeated call changes nothing and returns true. The flag is set before the plugins are told,
// so a plugin may create a context from within that notification.
bool Initialise() {
  CoreState& c = core();
  if (c.initialised) return true;
  StyleSheetSpecification::Initialise();
  InitialiseDefaultComputedValues();
  Factory::Initialise();
  c.initialised = true;
  PluginRegistry::NotifyInitialise();
  return true;
}

// Contexts go first, because unloading their documents still needs the factory and the plugins.
// The render interface is cleared last since FontEngine::Shutdown takes it. Removing by name
// empties the list because CreateContext allows no duplicate names.
void Shutdown() {
  CoreState& c = core();
  if (!c.initialised) return;
  while (!c.contexts.empty()) RemoveContext(c.contexts.back()->GetName());
  PluginRegistry::NotifyShutdown();
  TextureDatabase::ReleaseAll();
  FontEngine::Shutdown(c.render_interface);
  Factory::Shutdown();
  StyleSheetSpecification::Shutdown();
  c.initialised = false;
  c.system_interface = nullptr;
  c.render_interface = nullptr;
}

bool IsInitialised() { return core().initialised; }

bool LoadFontFace(const String& file_path, bool fallback_face, Style::FontWeight weight) {
  return FontEngine::LoadFontFace(file_path, fallback_face, weight);
}

bool ReleaseTexture(const String& source) { return TextureDatabase::Release(source); }

// The pointer is borrowed, and passing null brings back the built-in default.
void SetSystemInterface(SystemInterface* system_interface) { core().system_interface = system_interface; }
SystemInterface* GetSystemInterface() {
  return core().system_interface ? core().system_interface : &default_system_interface();
}
void SetRenderInterface(RenderInterface* render_interface) { core().render_interface = render_interface; }
RenderInterface* GetRenderInterface() { return core().render_interface; }

// The list owns the context, so the returned pointer ends with RemoveContext or Shutdown. A null
// render interface selects the one set at this moment.
Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface) {
  CoreState& c = core();
  if (!c.initialised) {
    Log::Message(Log::LT_ERROR, "Cannot create context '%s' before Rml::Initialise.", name.c_str());
    return nullptr;
  }
  if (GetContext(name)) {
    Log::Message(Log::LT_WARNING, "A context named '%s' exists already.", name.c_str());
    return nullptr;
  }
  c.contexts.push_back(std::make_unique<Context>(name, render_interface ? render_interface : c.render_interface));
  Context* context = c.contexts.back().get();
  // The size is set before the notification, so plugins meet a context that already has its
  // dimensions.
  context->SetDimensions(dimensions);
  PluginRegistry::NotifyContextCreate(context);
  return context;
}

// The context leaves the list before its documents unload, so code called meanwhile can no longer
// find it by name. It is destroyed on return, after the plugins have had their last look at it.
bool RemoveContext(const String& name) {
  auto& contexts = core().contexts;
  auto it = std::find_if(contexts.begin(), contexts.end(), [&](const auto& c) { return c->GetName() == name; });
  if (it == contexts.end()) return false;
  UniquePtr<Context> context = std::move(*it);
  contexts.erase(it);
  context->UnloadAllDocuments();
  PluginRegistry::NotifyContextDestroy(context.get());
  return true;
}

Context* GetContext(const String& name) {
  for (const auto& c : core().contexts)
    if (c->GetName() == name) return c.get();
  return nullptr;
}

Context* GetContext(int index) {
  auto& contexts = core().contexts;
  return index >= 0 && size_t(index) < contexts.size() ? contexts[size_t(index)].get() : nullptr;
}

int GetNumContexts() { return static_cast<int>(core().contexts.size()); }

void RegisterPlugin(Plugin* plugin) { PluginRegistry::Register(plugin, core().initialised); }

void UnregisterPlugin(Plugin* plugin) { PluginRegistry::Unregister(plugin, core().initialised); }

// Text beyond 1023 characters is cut off, as vsnprintf keeps the last byte for the terminator.
void Log::Message(Log::Type type, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  GetSystemInterface()->LogMessage(type, buffer);
}

}  // namespace Rml
