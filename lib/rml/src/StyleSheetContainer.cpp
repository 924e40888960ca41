/*
 * Wraps a single StyleSheet and forwards loading from a stream or a string, and merging, to it.
 */
#include <RmlUi/Core/StyleSheetContainer.h>

#include <RmlUi/Core/Stream.h>

namespace Rml {

StyleSheetContainer::StyleSheetContainer() = default;
StyleSheetContainer::~StyleSheetContainer() = default;

bool StyleSheetContainer::LoadStyleSheetContainer(Stream* stream, int begin_line_number) {
  if (!stream) return false;
  String text;
  // Reading starts at the stream's current position and takes at most Length() bytes.
  stream->Read(text, stream->Length());
  return sheet_.ParseText(text, stream->GetSourceURL().GetURL(), begin_line_number);
}

bool StyleSheetContainer::LoadStyleSheetContainer(const String& text, const String& source_url, int begin_line_number) {
  return sheet_.ParseText(text, source_url, begin_line_number);
}

void StyleSheetContainer::MergeStyleSheetContainer(const StyleSheetContainer& other) { sheet_.Merge(other.sheet_); }

SharedPtr<StyleSheetContainer> StyleSheetContainer::CombineStyleSheetContainer(const StyleSheetContainer& other) const {
  auto combined = std::make_shared<StyleSheetContainer>();
  // Neither source is changed. This sheet goes first, so the rules of other follow it in source
  // order when specificities are equal.
  combined->sheet_.Merge(sheet_);
  combined->sheet_.Merge(other.sheet_);
  return combined;
}

}  // namespace Rml
