#pragma once
// The debugger overlay: while visible, a panel in the corner of its context names the element
// under the mouse (tag, id, classes) and gives its border box. The panel takes no mouse input.

namespace Rml {
class Context;
class ElementDocument;
}

namespace Rml::Debugger {

bool Initialise(Context* context);
void Shutdown();
// Moves the overlay to another context; false before Initialise.
bool SetContext(Context* context);
void SetVisible(bool visibility);
// False before Initialise and after Shutdown.
bool IsVisible();
// The overlay's document in its context; null while there is none.
ElementDocument* GetOverlayDocument();

}  // namespace Rml::Debugger
