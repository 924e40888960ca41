/*
 * Shows an overlay document with a text panel that describes the element under the mouse.
 * Initialise registers a plugin, remembers the context and builds the overlay hidden; SetVisible
 * then shows or hides it. On each update the panel asks its context for the hovered element and
 * rewrites its text if that changed. The state sits in globals of this namespace, which the plugin
 * callbacks clear when the context or the toolkit goes away.
 */
#include <RmlUi/Core.h>
#include <RmlUi/Debugger.h>

#include <cstdio>

namespace Rml::Debugger {
namespace {

// The result goes through SetInnerRML, where these three characters would be read as markup. Each
// input character is handled once, so the ampersand of a finished entity is not escaped again.
String escape(const String& text) {
  String out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

// The panel rewrites its text on every context update from the element under the mouse.
class InfoPanel : public Element {
 public:
  explicit InfoPanel(Context* context) : Element("div"), context_(context) {}

 protected:
  void OnUpdate() override {
    Element* hover = context_->GetHoverElement();
    // Hovering the overlay itself keeps the last text, so the panel never describes its own
    // elements.
    if (hover != nullptr && hover->GetOwnerDocument() == GetOwnerDocument()) return;
    String text;
    // The panel writes in the face of what it describes; the overlay has no style sheet.
    if (hover != nullptr && hover->GetComputedValues().font_family() != GetComputedValues().font_family())
      SetProperty("font-family", hover->GetComputedValues().font_family());
    if (hover == nullptr) {
      text = "no element under the mouse";
    } else {
      const Vector2f offset = hover->GetAbsoluteOffset(BoxArea::Border);
      const Vector2f size = hover->GetBox().GetSize(BoxArea::Border);
      char box[96];
      // An element at 8, 8 sized 360 by 20 reads "box 8.0, 8.0  360.0 x 20.0". Output that does
      // not fit the buffer is cut, not overrun.
      std::snprintf(box, sizeof box, "box %.1f, %.1f  %.1f x %.1f", offset.x, offset.y, size.x, size.y);
      text = "&lt;" + escape(hover->GetTagName()) + "&gt;<br/>id: " + escape(hover->GetId()) +
             "<br/>class: " + escape(hover->GetClassNames()) + "<br/>" + box;
    }
    // SetInnerRML throws away the child elements and builds new ones, which dirties the layout, so
    // it runs only when the text differs.
    if (text != shown_) {
      shown_ = text;
      SetInnerRML(text);
    }
  }

 private:
  Context* context_;
  String shown_;
};

// Both pointers are borrowed: the context owns the document. Either may be null while
// g_initialised is true, for instance after the context was destroyed.
Context* g_context = nullptr;
ElementDocument* g_document = nullptr;
bool g_initialised = false;
bool g_visible = false;

// Forgets the overlay when its context or the toolkit goes away first.
class OverlayPlugin : public Plugin {
 public:
  int GetEventClasses() override { return EVT_BASIC; }
  // The toolkit empties its plugin list itself after this call.
  void OnShutdown() override;
  // RemoveContext has unloaded the documents by now, so the pointers are just dropped. The
  // initialised and visible flags stay, and a later SetContext brings the overlay back in the same
  // state.
  void OnContextDestroy(Context* context) override {
    if (context == g_context) {
      g_context = nullptr;
      g_document = nullptr;
    }
  }
};
OverlayPlugin g_plugin;
bool g_plugin_registered = false;

void remove_overlay() {
  if (g_context != nullptr && g_document != nullptr) g_context->UnloadDocument(g_document);
  g_document = nullptr;
}

void build_overlay() {
  if (g_context == nullptr) return;
  g_document = g_context->CreateDocument("body");
  if (g_document == nullptr) return;
  g_document->SetId("rml-debugger");
  g_document->SetProperty("position", "absolute");
  g_document->SetProperty("left", "0px");
  g_document->SetProperty("top", "0px");
  g_document->SetProperty("width", "0px");
  g_document->SetProperty("height", "0px");
  // The mouse passes through the overlay, so hovering still reaches the elements below it.
  g_document->SetProperty("pointer-events", "none");
  Element* panel = g_document->AppendChild(ElementPtr(new InfoPanel(g_context)));
  panel->SetId("rml-debugger-panel");
  panel->SetProperty("display", "block");
  panel->SetProperty("position", "absolute");
  panel->SetProperty("left", "8px");
  panel->SetProperty("top", "8px");
  panel->SetProperty("width", "360px");
  panel->SetProperty("padding", "6px");
  panel->SetProperty("background-color", "#101018e0");
  panel->SetProperty("color", "#f0f0a0");
  panel->SetProperty("font-size", "14px");
}

void apply_visibility() {
  if (g_document == nullptr) return;
  if (g_visible) {
    g_document->PullToFront();
    // Showing without focus leaves the keyboard with the program's own document.
    g_document->Show(ModalFlag::None, FocusFlag::None);
  } else {
    g_document->Hide();
  }
}

void OverlayPlugin::OnShutdown() {
  remove_overlay();
  g_initialised = false;
  g_context = nullptr;
  g_visible = false;
  g_plugin_registered = false;
}

}  // namespace

// A second call moves the overlay to the new context and hides it again, whereas SetContext keeps
// the visibility.
bool Initialise(Context* context) {
  if (g_initialised) remove_overlay();
  if (!g_plugin_registered) {
    RegisterPlugin(&g_plugin);
    g_plugin_registered = true;
  }
  g_initialised = true;
  g_context = context;
  g_visible = false;
  build_overlay();
  apply_visibility();
  return true;
}

void Shutdown() {
  if (g_initialised) remove_overlay();
  g_initialised = false;
  g_context = nullptr;
  g_visible = false;
  if (g_plugin_registered) {
    // The flag drops before the call, so a nested Shutdown would not unregister twice.
    g_plugin_registered = false;
    UnregisterPlugin(&g_plugin);
  }
}

// A null context is accepted and simply leaves no overlay.
bool SetContext(Context* context) {
  if (!g_initialised) return false;
  remove_overlay();
  g_context = context;
  build_overlay();
  apply_visibility();
  return true;
}

void SetVisible(bool visibility) {
  if (!g_initialised) return;
  g_visible = visibility;
  apply_visibility();
}

bool IsVisible() { return g_initialised && g_visible; }

ElementDocument* GetOverlayDocument() { return g_document; }

}  // namespace Rml::Debugger
