#pragma once
// The UI toolkit: documents of elements styled by style sheets, with events and input, in
// contexts. It knows nothing of windows or GPUs: the system and render interfaces supply them.

#include "Core/Box.h"
#include "Core/ComputedValues.h"
#include "Core/Context.h"
#include "Core/Element.h"
#include "Core/ElementDocument.h"
#include "Core/ElementInstancer.h"
#include "Core/ElementText.h"
#include "Core/Elements/ElementFormControl.h"
#include "Core/Elements/ElementFormControlInput.h"
#include "Core/Elements/ElementFormControlSelect.h"
#include "Core/Elements/ElementImage.h"
#include "Core/Elements/ElementSVG.h"
#include "Core/Event.h"
#include "Core/EventListener.h"
#include "Core/Factory.h"
#include "Core/ID.h"
#include "Core/Input.h"
#include "Core/Log.h"
#include "Core/Plugin.h"
#include "Core/Property.h"
#include "Core/PropertyDefinition.h"
#include "Core/PropertyDictionary.h"
#include "Core/PropertyParser.h"
#include "Core/Matrix4.h"
#include "Core/RenderInterface.h"
#include "Core/RenderInterfaceCompatibility.h"
#include "Core/StreamMemory.h"
#include "Core/StringUtilities.h"
#include "Core/StyleSheet.h"
#include "Core/StyleSheetContainer.h"
#include "Core/StyleSheetSpecification.h"
#include "Core/StyleTypes.h"
#include "Core/SystemInterface.h"
#include "Core/Transform.h"
#include "Core/Types.h"
#include "Core/URL.h"
#include "Core/Unit.h"
#include "Core/Variant.h"
#include "Core/Vertex.h"

namespace Rml {

// Sets up the property tables and factories; the system interface must be set before (a default
// one is used otherwise). True when ready (also when already initialised).
bool Initialise();
// Destroys every context and its documents, tells the plugins, and clears the tables.
void Shutdown();
bool IsInitialised();

void SetSystemInterface(SystemInterface* system_interface);
SystemInterface* GetSystemInterface();
void SetRenderInterface(RenderInterface* render_interface);
RenderInterface* GetRenderInterface();

// A new context; null when the name is taken or the toolkit is not initialised. Without its own
// render interface the context uses the global one.
Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface = nullptr);
bool RemoveContext(const String& name);
Context* GetContext(const String& name);
Context* GetContext(int index);
int GetNumContexts();

// Adds a font face from a file; family, style and (with FontWeight::Auto) weight come from the
// file. Fallback faces supply glyphs the chosen face lacks.
bool LoadFontFace(const String& file_path, bool fallback_face = false,
                  Style::FontWeight weight = Style::FontWeight::Auto);
// Releases the texture loaded for `source` from every render interface; true when one was released.
bool ReleaseTexture(const String& source);

// When already initialised, the plugin's OnInitialise runs at once. Not owned.
void RegisterPlugin(Plugin* plugin);
void UnregisterPlugin(Plugin* plugin);

}  // namespace Rml
