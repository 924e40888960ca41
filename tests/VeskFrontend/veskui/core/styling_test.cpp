/*
 * Checks how the built-in style rules, a user style file and a document's own sheet are layered.
 * Each test calls init_styling with a path and only then creates a document, so the document picks
 * up the combined base sheet. Results are judged by counting compiled rules and by asking which
 * source and selector supplied a given property, which shows the winning layer even where two
 * layers could give the same value.
 */
#include "ui_fixture.h"

#include "veskui/color_element.h"
#include "veskui/color_parser.h"
#include "veskui/fonts.h"
#include "veskui/styling.h"
#include "veskui/theme.h"

#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

#include <RmlUi/Core/StyleSheetContainer.h>

using namespace veskui;

namespace {

// The font is registered before the base set-up and the colour parser after it. Both precede
// init_styling, which the tests call themselves with different files.
class StylingTest : public UiTest {
protected:
    void SetUp() override {
        register_primary_font("DejaVuSans.ttf", "Sans");
        UiTest::SetUp();
        // As at UI start-up: the base rules name theme colours.
        register_color_parser();
    }
    // The rule and source that gave an element's property.
    static std::string source_of(Rml::Element* element, Rml::PropertyId id) {
        element->GetComputedValues();
        const Rml::Property* p = element->GetProperty(id);
        // A property with no source did not come from a style sheet rule, so it is reported as
        // none instead of being dereferenced.
        if (p == nullptr || p->source == nullptr) return "none";
        // Gives the sheet's name and the selector, for example "vesk.rcss p" for a p rule in the
        // user file.
        return p->source->url + " " + p->source->rule_name;
    }
    test_support::TempDir dir;
};

TEST_F(StylingTest, AnEmptyUserFileGivesExactlyTheBuiltInRules) {
    test_support::write_file_text(dir / "vesk.rcss", "");
    init_styling(dir / "vesk.rcss");
    Rml::StyleSheetContainer built_in;
    // The name passed here is only a label for the parsed sheet. The expected count comes from
    // parsing the same CSS separately, so adding a built-in rule does not break the test.
    built_in.LoadStyleSheetContainer(build_body_css(), "veskui base styles");
    Rml::ElementDocument* document = rml_context->CreateDocument();
    ASSERT_NE(document->GetStyleSheetContainer(), nullptr);
    EXPECT_EQ(document->GetStyleSheet()->GetNumRules(), built_in.GetCompiledStyleSheet()->GetNumRules());
    // Guards against an empty pass: two sheets that both failed to load would also have equal
    // counts.
    EXPECT_GT(built_in.GetCompiledStyleSheet()->GetNumRules(), 10);
    EXPECT_EQ(source_of(document, Rml::PropertyId::Color), "veskui base styles body");
}

TEST_F(StylingTest, UserRulesFollowTheBuiltInOnes) {
    // Two rules, matching the + 2 in the count below. The body rule sets only the colour, so it
    // overrides that one property and leaves the built-in font size in force.
    test_support::write_file_text(dir / "vesk.rcss", "p { text-align: right; }\nbody { color: #010203; }\n");
    init_styling(dir / "vesk.rcss");
    const ContextId context = open_shown_context();
    Element* p = context.create_element(context.get_root_element(), 0, "p", false);
    Rml::ElementDocument* document = context.get_document();
    EXPECT_EQ(document->GetStyleSheet()->GetNumRules(), [] {
        Rml::StyleSheetContainer built_in;
        built_in.LoadStyleSheetContainer(build_body_css(), "");
        return built_in.GetCompiledStyleSheet()->GetNumRules() + 2;
    }());
    EXPECT_EQ(source_of(p->get_rml_element(), Rml::PropertyId::TextAlign), "vesk.rcss p");
    EXPECT_EQ(p->get_rml_element()->GetComputedValues().text_align(), Rml::Style::TextAlign::Right);
    EXPECT_EQ(document->GetComputedValues().color(), (Rml::Colourb{1, 2, 3, 255}));
    EXPECT_EQ(source_of(document, Rml::PropertyId::FontSize), "veskui base styles body");
}

TEST_F(StylingTest, ADocumentsOwnSheetIsCombinedWithTheBase) {
    test_support::write_file_text(dir / "vesk.rcss", "");
    init_styling(dir / "vesk.rcss");
    // The class rule meets no competition and must survive the merge, while the body font size
    // clashes with a built-in rule of equal specificity.
    Rml::ElementDocument* document = rml_context->LoadDocumentFromMemory(
        "<rml><head><style>.own { opacity: 0.5; } body { font-size: 31px; }</style></head>"
        "<body><div class='own'/></body></rml>");
    ASSERT_NE(document, nullptr);
    Rml::Element* own = document->GetFirstChild();
    own->GetComputedValues();
    EXPECT_FLOAT_EQ(own->GetComputedValues().opacity(), 0.5f);
    EXPECT_EQ(source_of(own, Rml::PropertyId::BoxSizing), "veskui base styles *, *:before, *:after");
    // The base follows the document's own rules, so it wins a tie.
    EXPECT_EQ(source_of(document, Rml::PropertyId::FontSize), "veskui base styles body");
}

TEST_F(StylingTest, AMissingUserFileLeavesTheBuiltInRules) {
    // Nothing was written at this path, so loading the user file fails and the built-in rules must
    // still be applied.
    init_styling(dir / "missing.rcss");
    Rml::ElementDocument* document = rml_context->CreateDocument();
    EXPECT_EQ(source_of(document, Rml::PropertyId::Color), "veskui base styles body");
}

TEST_F(StylingTest, TheShippedStyleSheetLoadsAfterTheBuiltInRules) {
    init_styling(std::filesystem::path(ASSETS_DIR) / "vesk.rcss");
    // Registered before the document is parsed, because a tag's element type is chosen when the
    // element is created.
    register_color_element();
    Rml::ElementDocument* document = rml_context->LoadDocumentFromMemory("<rml><body><vesk-color/></body></rml>");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(source_of(document->GetFirstChild(), Rml::PropertyId::FontWeight), "vesk.rcss vesk-color");
    EXPECT_EQ(source_of(document, Rml::PropertyId::Color), "veskui base styles body");
}

} // namespace
