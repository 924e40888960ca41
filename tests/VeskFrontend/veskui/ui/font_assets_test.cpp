// The font assets the build makes: the families the program names, and a prompt face that has a
// glyph for every code point the input prompts show.
#include "veskinput/game_input.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<char32_t> code_points(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        char32_t value = length == 1 ? byte : byte & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < text.size(); k++) value = (value << 6) | (text[i + k] & 0x3F);
        out.push_back(value);
        i += length;
    }
    return out;
}

class FontAssets : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&library), 0); }
    void TearDown() override { FT_Done_FreeType(library); }
    FT_Face open(const std::string& file) {
        FT_Face face = nullptr;
        EXPECT_EQ(FT_New_Face(library, (std::string(FONT_ASSETS_DIR) + "/" + file).c_str(), 0, &face), 0) << file;
        return face;
    }
    FT_Library library = nullptr;
};

TEST_F(FontAssets, FamiliesAreTheOnesTheProgramRegisters) {
    struct Expected {
        const char* file;
        const char* family;
        bool bold;
    };
    for (const Expected& e : {Expected{"ChiaroNormal.otf", "Chiaro", false}, Expected{"ChiaroBold.otf", "Chiaro", true},
                              Expected{"promptfont/promptfont.ttf", "promptfont", false}}) {
        SCOPED_TRACE(e.file);
        FT_Face face = open(e.file);
        ASSERT_NE(face, nullptr);
        EXPECT_STREQ(face->family_name, e.family);
        EXPECT_EQ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0, e.bold);
        FT_Done_Face(face);
    }
    FT_Face emoji = open("NotoEmoji-Regular.ttf");
    ASSERT_NE(emoji, nullptr);
    EXPECT_NE(FT_Get_Char_Index(emoji, 0x263A), 0u);  // a smiling face
    FT_Done_Face(emoji);
}

TEST_F(FontAssets, PromptFaceHasEveryGlyphThePromptsShow) {
    FT_Face face = open("promptfont/promptfont.ttf");
    ASSERT_NE(face, nullptr);
    std::vector<veskinput::InputField> fields;
    for (int id = 0; id < 300; id++) fields.push_back({veskinput::InputType::Keyboard, id});
    for (int id = 0; id < 21; id++) fields.push_back({veskinput::InputType::ControllerDigital, id});
    for (int id = 1; id <= 6; id++) {
        fields.push_back({veskinput::InputType::ControllerAnalog, id});
        fields.push_back({veskinput::InputType::ControllerAnalog, -id});
    }
    int checked = 0;
    for (const veskinput::InputField& field : fields) {
        const std::string glyph = veskinput::get_input_field_glyph(field);
        if (glyph == "UNKNOWN") continue;
        for (char32_t c : code_points(glyph)) {
            EXPECT_NE(FT_Get_Char_Index(face, c), 0u) << "U+" << std::hex << uint32_t(c) << " of input id "
                                                      << std::dec << field.input_id;
            checked++;
        }
    }
    EXPECT_GT(checked, 60);
    FT_Done_Face(face);
}

// The everyday keys show a key symbol of their own, not the square that stands in for a glyph
// the base face lacks (Print Screen shows that square).
TEST_F(FontAssets, PromptsOfCommonKeysAreNotTheMissingGlyphSquare) {
    FT_Face face = open("promptfont/promptfont.ttf");
    ASSERT_NE(face, nullptr);
    auto glyph_of = [&](int32_t scancode) {
        const std::vector<char32_t> points = code_points(veskinput::get_input_field_glyph({veskinput::InputType::Keyboard, scancode}));
        return points.empty() ? 0u : FT_Get_Char_Index(face, points.back());
    };
    const FT_UInt square = glyph_of(70);
    ASSERT_NE(square, 0u);
    const struct {
        int32_t scancode;
        const char* key;
    } keys[] = {{40, "Enter"},   {41, "Escape"},    {42, "Backspace"}, {43, "Tab"},      {44, "Space"},
                {57, "Caps Lock"}, {74, "Home"},   {75, "Page Up"},   {76, "Delete"},   {77, "End"},
                {78, "Page Down"}, {79, "Right"},  {80, "Left"},      {81, "Down"},     {82, "Up"},
                {225, "Left Shift"}};
    std::vector<FT_UInt> seen;
    for (const auto& k : keys) {
        const FT_UInt glyph = glyph_of(k.scancode);
        EXPECT_NE(glyph, 0u) << k.key;
        EXPECT_NE(glyph, square) << k.key;
        if (k.scancode != 225) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), glyph), 0) << k.key << " shares another key's symbol";
        }
        seen.push_back(glyph);
    }
    FT_Done_Face(face);
}

} // namespace
