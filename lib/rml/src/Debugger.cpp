#include <RmlUi/Debugger.h>

namespace Rml::Debugger {
namespace {
Context* g_context = nullptr;
bool g_initialised = false;
bool g_visible = false;
}  // namespace

bool Initialise(Context* context) {
  g_initialised = true;
  g_context = context;
  g_visible = false;
  return true;
}

void Shutdown() {
  g_initialised = false;
  g_context = nullptr;
  g_visible = false;
}

bool SetContext(Context* context) {
  if (!g_initialised) return false;
  g_context = context;
  return true;
}

void SetVisible(bool visibility) {
  if (g_initialised) g_visible = visibility;
}

bool IsVisible() { return g_initialised && g_visible; }

}  // namespace Rml::Debugger
