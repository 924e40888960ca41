/*
 * Converts between UTF-8 and UTF-16 by decoding one code point at a time and encoding it again.
 * Both directions are strict: the first malformed sequence drops everything converted so far and
 * gives an empty string, so a caller can't tell bad input from empty input by the result alone.
 */
#include "d3d12/d3d12_text.h"

#include <cstdint>

namespace drenn {

std::u16string utf8ToWide(const char* text, size_t length) {
    std::u16string wide;
    if (text == nullptr) return wide;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t i = 0;
    while (i < length) {
        const uint8_t lead = bytes[i];
        uint32_t point;
        size_t extra;
        // The lead byte's high bits give the number of continuation bytes, and its low bits the
        // top of the code point. A stray continuation byte or a lead of 0xF8 and above matches no
        // case.
        if (lead < 0x80) { point = lead; extra = 0; }
        else if ((lead & 0xE0) == 0xC0) { point = lead & 0x1F; extra = 1; }
        else if ((lead & 0xF0) == 0xE0) { point = lead & 0x0F; extra = 2; }
        else if ((lead & 0xF8) == 0xF0) { point = lead & 0x07; extra = 3; }
        else return {};
        if (extra >= length - i && extra > 0) return {};  // cut off by the end
        for (size_t k = 1; k <= extra; k++) {
            const uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80) return {};
            point = point << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point are not UTF-8.
        static constexpr uint32_t Least[] = {0, 0x80, 0x800, 0x10000};
        // Least is indexed by the number of continuation bytes: C0 80 decodes to 0, below the 0x80
        // that two bytes must reach, and is refused.
        if (point < Least[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {};
        if (point >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper and lower ten bits give the pair D83D DE00.
            point -= 0x10000;
            wide.push_back(char16_t(0xD800 + (point >> 10)));
            wide.push_back(char16_t(0xDC00 + (point & 0x3FF)));
        } else {
            wide.push_back(char16_t(point));
        }
        i += extra + 1;
    }
    return wide;
}

std::string wideToUtf8(const char16_t* text, size_t length) {
    std::string utf8;
    if (text == nullptr) return utf8;
    for (size_t i = 0; i < length; i++) {
        uint32_t point = text[i];
        if (point >= 0xD800 && point <= 0xDBFF) {
            // A high surrogate must be followed by a low one; the length test comes first so that
            // text[i + 1] stays inside the input.
            if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return {};
            point = 0x10000 + ((point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low surrogate is consumed here, besides the loop's own step.
            i++;
        } else if (point >= 0xDC00 && point <= 0xDFFF) {
            return {};
        }
        if (point < 0x80) {
            utf8.push_back(char(point));
        } else if (point < 0x800) {
            utf8.push_back(char(0xC0 | point >> 6));
            utf8.push_back(char(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            // U+20AC becomes E2 82 AC: four bits, then six and six.
            utf8.push_back(char(0xE0 | point >> 12));
            utf8.push_back(char(0x80 | (point >> 6 & 0x3F)));
            utf8.push_back(char(0x80 | (point & 0x3F)));
        } else {
            utf8.push_back(char(0xF0 | point >> 18));
            utf8.push_back(char(0x80 | (point >> 12 & 0x3F)));
            utf8.push_back(char(0x80 | (point >> 6 & 0x3F)));
            utf8.push_back(char(0x80 | (point & 0x3F)));
        }
    }
    return utf8;
}

} // namespace drenn
