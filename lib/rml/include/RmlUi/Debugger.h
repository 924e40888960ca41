#pragma once
// The debugger overlay's switch. It keeps its context and visibility only; nothing is drawn.

namespace Rml {
class Context;
}

namespace Rml::Debugger {

bool Initialise(Context* context);
void Shutdown();
bool SetContext(Context* context);
void SetVisible(bool visibility);
// False before Initialise and after Shutdown.
bool IsVisible();

}  // namespace Rml::Debugger
