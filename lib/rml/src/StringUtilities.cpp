/*
 * Provides the text helpers that the style sheet code builds on: trimming, splitting and joining
 * lists, ASCII case handling and UTF-8 conversion. The functions keep no state between calls. Case
 * changes touch A to Z and a to z, so bytes of multi-byte UTF-8 characters pass through unchanged.
 */
#include <RmlUi/Core/StringUtilities.h>

#include <algorithm>

namespace Rml::StringUtilities {

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

String StripWhitespace(const String& string) {
  size_t begin = 0, end = string.size();
  while (begin < end && IsWhitespace(string[begin])) ++begin;
  while (end > begin && IsWhitespace(string[end - 1])) --end;
  return string.substr(begin, end - begin);
}

// Appends to string_list without clearing it. Parts are trimmed and empty ones dropped, so "a; ;b"
// split at ';' adds just "a" and "b". Delimiters inside quotes or parentheses do not split:
// "rgb(1,2),x" split at ',' gives "rgb(1,2)" and "x".
void ExpandString(StringList& string_list, const String& string, char delimiter) {
  int depth = 0;
  char quote = 0;
  size_t start = 0;
  auto flush = [&](size_t end) {
    String part = StripWhitespace(string.substr(start, end - start));
    if (!part.empty()) string_list.push_back(std::move(part));
  };
  for (size_t i = 0; i < string.size(); ++i) {
    const char c = string[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // A stray ')' must not push the depth below zero, or later delimiters would no longer split.
      depth = std::max(0, depth - 1);
    } else if (c == delimiter && depth == 0) {
      flush(i);
      start = i + 1;
    }
  }
  // The last part has no delimiter after it, so it is flushed here.
  flush(string.size());
}

void JoinString(String& string, const StringList& string_list, char delimiter) {
  for (size_t i = 0; i < string_list.size(); ++i) {
    if (i) string += delimiter;
    string += string_list[i];
  }
}

String ToLower(String string) {
  for (char& c : string)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return string;
}

String ToUpper(String string) {
  for (char& c : string)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return string;
}

bool StringCompareCaseInsensitive(const String& a, const String& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Needs it != end on entry, since the first byte is read unchecked. At least one byte is consumed
// even on failure, so a decoding loop advances.
char32_t DecodeUtf8(const char*& it, const char* end) {
  const auto b0 = static_cast<unsigned char>(*it++);
  if (b0 < 0x80) return b0;
  int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
  if (extra < 0 || b0 > 0xF4) return 0xFFFD;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
  // extra bytes. E2 82 AC goes 0x2, 0x82, 0x20AC.
  char32_t c = b0 & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    // The offending byte is left unread, so the next call can start a character with it.
    if (it == end || (static_cast<unsigned char>(*it) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(*it++) & 0x3F);
  }
  static constexpr char32_t min_value[] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, such as C0 80 for zero, as well as surrogates and values past the
  // Unicode range.
  if (c < min_value[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  return c;
}

// Expects a valid code point, since the value is not checked here. 0x20AC takes the three-byte
// branch and yields E2 82 AC.
void AppendUtf8(String& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace Rml::StringUtilities
