#pragma once
// UTF-8 and UTF-16 conversion for the native names and adapter descriptions.
#include <cstddef>
#include <string>

namespace drenn {

// Both give an empty string for empty input and for input that is not well-formed.
std::u16string utf8ToWide(const char* text, size_t length);
std::string wideToUtf8(const char16_t* text, size_t length);

} // namespace drenn
