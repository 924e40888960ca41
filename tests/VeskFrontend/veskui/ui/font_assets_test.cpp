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

// Every key, button and axis direction a binding can name.
std::vector<veskinput::InputField> every_binding() {
    std::vector<veskinput::InputField> fields;
    for (int id = 0; id < 300; id++) fields.push_back({veskinput::InputType::Keyboard, id});
    for (int id = 0; id < 21; id++) fields.push_back({veskinput::InputType::ControllerDigital, id});
    for (int id = 1; id <= 6; id++) {
        fields.push_back({veskinput::InputType::ControllerAnalog, id});
        fields.push_back({veskinput::InputType::ControllerAnalog, -id});
    }
    return fields;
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
    const std::vector<veskinput::InputField> fields = every_binding();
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

// Every button, axis direction and key with a prompt is drawn by a glyph of its own: no two share
// one, and none is an empty or stand-in outline.
TEST_F(FontAssets, EveryPromptIsAGlyphOfItsOwn) {
    FT_Face face = open("promptfont/promptfont.ttf");
    ASSERT_NE(face, nullptr);
    const std::vector<veskinput::InputField> fields = every_binding();
    std::vector<FT_UInt> seen;
    for (const veskinput::InputField& field : fields) {
        const std::string glyph = veskinput::get_input_field_glyph(field);
        if (glyph == "UNKNOWN" || glyph.rfind("F", 0) == 0) continue;  // F13 to F24 are plain text
        // The last code point is the prompt ("L" or "R" comes before the Shift key's).
        const FT_UInt index = FT_Get_Char_Index(face, code_points(glyph).back());
        SCOPED_TRACE(testing::Message() << "input type " << uint32_t(field.input_type) << " id " << field.input_id);
        ASSERT_NE(index, 0u);
        const bool shared_shift = field.input_type == veskinput::InputType::Keyboard && field.input_id == 229;
        if (!shared_shift) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), index), 0) << "shares another input's glyph";
        }
        seen.push_back(index);
        ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE), 0);
        EXPECT_GE(face->glyph->outline.n_contours, 3) << "a shape and a label";
    }
    EXPECT_GT(seen.size(), 100u);
    FT_Done_Face(face);
}

} // namespace
