// Focus order over small documents: each row names a tree, a starting element, a direction and
// the element expected (empty: none).
#include "rml_fixture.h"
#include "veskui/focus_order.h"

namespace {

struct FocusCase {
    const char* name;
    const char* body;
    const char* from; // element id; "document" for the document itself
    bool forward;
    const char* expected;
};

// Makes each button focusable, while a div or span qualifies just when its row gives it an inline
// tab-index.
constexpr char focus_style[] = "button { tab-index: auto; }";
constexpr char abc[] = R"(<button id="a"/><button id="b"/><button id="c"/>)";

// The search follows document order and wraps: from c forward the next is a, from a backward it is
// c. A focusable container comes before its own children, so inner follows box and precedes after.
// Going backward from z enters the earlier div from its end and gives y, not x. Subtrees under
// focus: none, display: none or hidden visibility are passed over as a whole.
const FocusCase focus_cases[] = {
    {"ForwardFromA", abc, "a", true, "b"},
    {"ForwardFromCWraps", abc, "c", true, "a"},
    {"BackwardFromAWraps", abc, "a", false, "c"},
    {"BackwardFromC", abc, "c", false, "b"},
    {"ContainerChildBeforeLaterSibling",
     R"(<div id="box" style="tab-index: auto"><button id="inner"/></div><button id="after"/>)", "box", true, "inner"},
    {"FocusNoneHidesSubtree",
     R"(<button id="a"/><div style="focus: none"><button id="deep"/></div><button id="c"/>)", "a", true, "c"},
    {"InvisibleSubtreeSkipped",
     R"(<button id="a"/><div style="display: none"><button id="deep"/></div><div style="visibility: hidden"><button/></div><button id="c"/>)",
     "a", true, "c"},
    {"NestedWalkUpFindsNextBranch",
     R"(<div><div><button id="a"/></div></div><div><span><button id="b"/></span></div>)", "a", true, "b"},
    {"BackwardWalksIntoEarlierBranchFromItsEnd",
     R"(<div><button id="x"/><button id="y"/></div><button id="z"/>)", "z", false, "y"},
    {"FromDocumentFirstQualifying", R"(<span><em/></span><div><button id="first"/></div><button id="second"/>)",
     "document", true, "first"},
    {"NoCandidate", R"(<div><span/></div><button style="display: none"/>)", "document", true, ""},
    {"NoCandidateFromElement", R"(<div id="lone"/>)", "lone", true, ""},
};

class FocusOrderTest : public RmlTest, public ::testing::WithParamInterface<FocusCase> {
protected:
    // Maps the reserved name to the document, which the search must also accept as its start.
    Rml::Element* element(Rml::ElementDocument* document, const std::string& id) {
        return id == "document" ? document : document->GetElementById(id);
    }
};

TEST_P(FocusOrderTest, NextFocusableElement) {
    const FocusCase& row = GetParam();
    Rml::ElementDocument* document = Load(row.body, focus_style);
    ASSERT_NE(document, nullptr);
    // The search depends on computed display, visibility, focus and tab-index, which RmlUi brings
    // up to date here.
    context->Update();
    Rml::Element* from = element(document, row.from);
    ASSERT_NE(from, nullptr);
    Rml::Element* found = veskui::get_next_focusable_element(from, row.forward);
    if (row.expected[0] == '\0') {
        EXPECT_EQ(found, nullptr);
    } else {
        ASSERT_NE(found, nullptr);
        // The document is a valid start but not a valid result, even when the search wraps past
        // it.
        EXPECT_NE(found, document);
        EXPECT_EQ(found->GetId(), row.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, FocusOrderTest, ::testing::ValuesIn(focus_cases),
                         [](const ::testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });

struct AutofocusCase {
    const char* name;
    const char* body;
    const char* expected;
};

// The mark counts just on an element that qualifies: a div without tab-index or a button under
// focus: none loses it, and the choice falls to the first qualifying element in document order.
const AutofocusCase autofocus_cases[] = {
    {"MarkedElementWins", R"(<button id="a"/><button id="b" autofocus/><button id="c"/>)", "b"},
    {"FirstQualifyingWithoutMark", R"(<div><button id="a"/></div><button id="b"/>)", "a"},
    {"MarkOnUnqualifiedElementIgnored", R"(<div autofocus><button id="a"/></div><button id="b"/>)", "a"},
    {"MarkHiddenByFocusNone", R"(<button id="a"/><div style="focus: none"><button autofocus/></div>)", "a"},
    {"NothingQualifies", R"(<div><span/></div>)", ""},
};

class AutofocusTest : public RmlTest, public ::testing::WithParamInterface<AutofocusCase> {};

TEST_P(AutofocusTest, FindAutofocusElement) {
    const AutofocusCase& row = GetParam();
    // Uses the same style as the focus order tests, so button again is the qualifying tag.
    Rml::ElementDocument* document = Load(row.body, focus_style);
    ASSERT_NE(document, nullptr);
    context->Update();
    Rml::Element* found = veskui::find_autofocus_element(document);
    // An empty expected id stands for no result at all; a found element with an empty id would
    // still fail here.
    if (row.expected[0] == '\0') {
        EXPECT_EQ(found, nullptr);
    } else {
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetId(), row.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, AutofocusTest, ::testing::ValuesIn(autofocus_cases),
                         [](const ::testing::TestParamInfo<AutofocusCase>& info) { return std::string(info.param.name); });

} // namespace
