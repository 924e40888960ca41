#pragma once
// Small text helpers.

#include "Types.h"

namespace Rml::StringUtilities {

// Splits at `delimiter` outside quotes and brackets; parts are trimmed and empty ones dropped.
void ExpandString(StringList& string_list, const String& string, char delimiter = ',');
// Joins with `delimiter`.
void JoinString(String& string, const StringList& string_list, char delimiter = ',');
String ToLower(String string);
String ToUpper(String string);
String StripWhitespace(const String& string);
bool IsWhitespace(char c);
// ASCII case-insensitive equality.
bool StringCompareCaseInsensitive(const String& a, const String& b);
// Decodes one UTF-8 character at `it`, advancing it; invalid bytes give U+FFFD.
char32_t DecodeUtf8(const char*& it, const char* end);
void AppendUtf8(String& out, char32_t c);

}  // namespace Rml::StringUtilities
