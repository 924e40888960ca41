#pragma once
// The style sheet of a document, as loaded from one or more sources.

#include "StyleSheet.h"

namespace Rml {

class Stream;

class StyleSheetContainer {
 public:
  StyleSheetContainer();
  ~StyleSheetContainer();

  bool LoadStyleSheetContainer(Stream* stream, int begin_line_number = 1);
  bool LoadStyleSheetContainer(const String& text, const String& source_url = "", int begin_line_number = 1);
  // Appends the rules of `other` to this container.
  void MergeStyleSheetContainer(const StyleSheetContainer& other);
  // A new container with this container's rules followed by those of `other`.
  SharedPtr<StyleSheetContainer> CombineStyleSheetContainer(const StyleSheetContainer& other) const;

  const StyleSheet* GetCompiledStyleSheet() const { return &sheet_; }

 private:
  StyleSheet sheet_;
};

}  // namespace Rml
