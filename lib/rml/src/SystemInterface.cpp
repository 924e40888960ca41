/*
 * Plain implementations of the library's system services: timing, string translation, path joining
 * and logging. The cursor, keyboard and clipboard-setting calls do nothing, and reading the
 * clipboard yields empty text.
 */
#include <RmlUi/Core/SystemInterface.h>

#include <chrono>
#include <cstdio>

namespace Rml {

double SystemInterface::GetElapsedTime() {
  // The first call fixes the zero point, so that call returns about 0.
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int SystemInterface::TranslateString(String& translated, const String& input) {
  translated = input;
  return 0;
}

void SystemInterface::JoinPath(String& translated_path, const String& document_path, const String& path) {
  // Absolute paths, query-only paths and anything containing a colon pass through unchanged.
  // Otherwise "ui/menu.rml" with "a.png" gives "ui/a.png".
  if (path.empty() || path[0] == '/' || path[0] == '?' || path.find(':') != String::npos) {
    translated_path = path;
    return;
  }
  const size_t slash = document_path.find_last_of("/\\");
  translated_path = slash == String::npos ? path : document_path.substr(0, slash + 1) + path;
}

bool SystemInterface::LogMessage(Log::Type type, const String& message) {
  static const char* const prefixes[] = {"", "[error] ", "[assert] ", "[warning] ", "[info] ", "[debug] "};
  std::fprintf(stderr, "rml: %s%s\n", type < Log::LT_MAX ? prefixes[type] : "", message.c_str());
  // False is returned for asserts alone.
  return type != Log::LT_ASSERT;
}

void SystemInterface::SetMouseCursor(const String&) {}
void SystemInterface::SetClipboardText(const String&) {}
void SystemInterface::GetClipboardText(String& text) { text.clear(); }
void SystemInterface::ActivateKeyboard(Vector2f, float) {}
void SystemInterface::DeactivateKeyboard() {}

}  // namespace Rml
