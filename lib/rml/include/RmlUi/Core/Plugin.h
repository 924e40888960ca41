#pragma once
// Extensions told about the toolkit's life: start and end, contexts, documents and elements.

#include "Types.h"

namespace Rml {

class Plugin {
 public:
  enum { EVT_BASIC = 1 << 0, EVT_DOCUMENT = 1 << 1, EVT_ELEMENT = 1 << 2, EVT_ALL = EVT_BASIC | EVT_DOCUMENT | EVT_ELEMENT };

  virtual ~Plugin() = default;
  // Which of the calls below the plugin wants (basic: start, end and contexts).
  virtual int GetEventClasses() { return EVT_ALL; }
  virtual void OnInitialise() {}
  virtual void OnShutdown() {}
  virtual void OnContextCreate(Context* /*context*/) {}
  virtual void OnContextDestroy(Context* /*context*/) {}
  // Before a document is parsed from RML.
  virtual void OnDocumentOpen(Context* /*context*/, const String& /*document_path*/) {}
  // After a document was loaded or created.
  virtual void OnDocumentLoad(ElementDocument* /*document*/) {}
  virtual void OnDocumentUnload(ElementDocument* /*document*/) {}
  virtual void OnElementCreate(Element* /*element*/) {}
  virtual void OnElementDestroy(Element* /*element*/) {}
};

}  // namespace Rml
