#pragma once
// What the toolkit needs of the platform: time, cursors, clipboard, text and paths, logging.

#include "Log.h"
#include "Types.h"

namespace Rml {

class SystemInterface {
 public:
  virtual ~SystemInterface() = default;

  // Seconds since an arbitrary start.
  virtual double GetElapsedTime();
  // Number of substitutions made; the default copies the text.
  virtual int TranslateString(String& translated, const String& input);
  // Joins `path` to the folder of `document_path`; absolute paths and sources starting with "?"
  // are returned unchanged.
  virtual void JoinPath(String& translated_path, const String& document_path, const String& path);
  // False asks the caller to stop (assertion messages); the default prints to standard error.
  virtual bool LogMessage(Log::Type type, const String& message);
  virtual void SetMouseCursor(const String& cursor_name);
  virtual void SetClipboardText(const String& text);
  virtual void GetClipboardText(String& text);
  virtual void ActivateKeyboard(Vector2f caret_position, float line_height);
  virtual void DeactivateKeyboard();
};

}  // namespace Rml
