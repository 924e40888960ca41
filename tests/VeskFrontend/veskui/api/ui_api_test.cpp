// The UI exports called as mod code calls them: by their registered names, with a CpuContext
// over guest memory, in a live toolkit context.
#include "ui_fixture.h"

#include "test_cartridge/shared_memory.h"
#include "test_support/child_test.h"
#include "veskui/label.h"
#include "veskui/radio.h"
#include "veskui/slider.h"
#include "veskui/style.h"
#include "veskui/ui_exports.h"

#include "vesk/calling_convention.h"
#include "vesk/guest_memory.h"
#include "vesk/heap.h"
#include "vesk/overlays.h"

#include <bit>
#include <functional>
#include <regex>

using namespace veskui;
using Rml::PropertyId;

namespace {

// As a parent, this handle makes a detached element. As the target of the element calls below, it
// ends the process with a fatal error.
constexpr uint32_t no_element = 0xFFFFFFFF;
// Stands for the root element of the open context, both as a parent and as the target of a setter.
constexpr uint32_t root = 0xFFFFFFFE;
// This address and the stack below lie under 0x81000000, where SetUp starts the guest heap.
constexpr uint32_t data = 0x80200000;  // guest strings and words the tests pass
// call() loads this into sp. Arguments past the fourth are read from stack + 0x10 upwards, so a
// test writes them there before the call.
constexpr uint32_t stack = 0x80300000;

// Float arguments travel in integer registers as their raw bit pattern: 100.0f is passed as
// 0x42C80000.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

// Gives each test reset registers, a freshly initialised guest heap and an open, shown context.
// The guest memory itself is shared, so a test writes the strings and words it needs and puts back
// what it changes outside its own areas.
class UiApiTest : public UiTest {
protected:
    // Runs once per suite, and UiApiFatalTest inherits it, so in one process the exports may be
    // registered a second time.
    static void SetUpTestSuite() { register_ui_exports(); }
    void SetUp() override {
        UiTest::SetUp();
        rdram = test_cartridge::shared_guest_memory();
        vesk::init_heap(rdram, 0x81000000);
        vesk::reset_context(ctx);
        // Exports such as veskui_create_element need an open context, so every test starts with
        // one and passes its slot_id.
        context = open_shown_context();
    }

    // The export with a0.. set from args; v0 afterwards.
    uint64_t call(const char* name, std::initializer_list<uint32_t> args) {
        // The lookup goes through the registry rather than the C++ symbol, so an export missing
        // from the registration shows up here with its name.
        TranslatedFunction* function = vesk::overlays::get_base_export(name);
        EXPECT_NE(function, nullptr) << name;
        unsigned n = 0;
        // Registers are 64 bits wide and hold 32-bit values sign-extended: 0xFFFFFFFE goes in as
        // 0xFFFFFFFFFFFFFFFE. Only a0 to a3 carry arguments, so callers pass at most four here and
        // put any others on the guest stack.
        for (uint32_t a : args) ctx.gpr[vesk::r_a0 + n++] = vesk::sign_extend(a);
        ctx.gpr[vesk::r_sp] = vesk::sign_extend(stack);
        function(rdram, &ctx);
        // v0 is not cleared before the call, so for an export without a result this is whatever an
        // earlier call left there.
        return ctx.gpr[vesk::r_v0];
    }
    uint32_t put_string(uint32_t at, const std::string& text) {
        // The loop runs one step past the text to write the terminating zero, so "a" takes two
        // bytes. Returning the address lets the call stand directly in an argument list.
        for (size_t i = 0; i <= text.size(); ++i) vesk::store_u8(rdram, at + uint32_t(i), i < text.size() ? text[i] : 0);
        return at;
    }
    // Takes the full v0 value and cuts it to its low 32 bits, which undoes the sign extension and
    // leaves the resource id.
    Element* element(uint64_t handle) { return ContextId::get_resource_element(ResourceId{uint32_t(handle)}); }
    uint32_t create_div(uint32_t parent = root) { return uint32_t(call("veskui_create_element", {context.slot_id, parent})); }

    uint8_t* rdram = nullptr;
    // Registers keep their values between the calls of one test. Some checks rely on that by
    // planting a value first and looking at it afterwards.
    CpuContext ctx{};
    ContextId context = ContextId::null();
};

// Each shape: the export's arguments decoded into the same properties as the setter called
// directly with the numbers they stand for.
TEST_F(UiApiTest, StyleSettersDecodeTheirArgumentsAsEachShapeSays) {
    vesk::store_u32(rdram, data, 0x01020304);  // guest bytes 1, 2, 3, 4 at data..data+3
    // Each row pairs the raw argument words with the equivalent direct call on Style. The
    // comparison is between the two resulting property maps, so no RmlUi values need to be written
    // out here.
    const struct {
        const char* name;
        std::vector<uint32_t> args;  // after a0
        std::function<void(Style&)> direct;
    } cases[] = {
        {"veskui_set_left", {0x42C80000, 0}, [](Style& s) { s.set_left(100.0f, Unit::Px); }},
        {"veskui_set_font_size", {bits(12.5f), 2}, [](Style& s) { s.set_font_size(12.5f, Unit::Percent); }},
        {"veskui_set_border_bottom_right_radius", {bits(3.0f), 1},
         [](Style& s) { s.set_border_bottom_right_radius(3.0f, Unit::Dp); }},
        {"veskui_set_opacity", {bits(0.25f)}, [](Style& s) { s.set_opacity(0.25f); }},
        {"veskui_set_flex_shrink", {bits(2.0f)}, [](Style& s) { s.set_flex_shrink(2.0f); }},
        {"veskui_set_position", {0}, [](Style& s) { s.set_position(Position::Absolute); }},
        {"veskui_set_flex_direction", {2}, [](Style& s) { s.set_flex_direction(FlexDirection::RowReverse); }},
        {"veskui_set_font_weight", {700}, [](Style& s) { s.set_font_weight(700); }},
        {"veskui_set_text_align", {2}, [](Style& s) { s.set_text_align(TextAlign::Center); }},
        {"veskui_set_drag", {1}, [](Style& s) { s.set_drag(Drag::Drag); }},
        {"veskui_set_border_top_color", {data}, [](Style& s) { s.set_border_top_color({1, 2, 3, 4}); }},
        {"veskui_set_color", {data}, [](Style& s) { s.set_color({1, 2, 3, 4}); }},
        {"veskui_set_width_auto", {}, [](Style& s) { s.set_width_auto(); }},
        {"veskui_set_margin_top_auto", {}, [](Style& s) { s.set_margin_top_auto(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This style is only a bag to collect properties in; it is never looked up through its id.
        Style expected(ResourceId{0});
        c.direct(expected);
        // With an empty map the comparison loop below would pass without checking a thing.
        ASSERT_FALSE(expected.get_property_map().empty());
        // On an element and on a free style alike.
        const uint32_t style = uint32_t(call("veskui_create_style", {context.slot_id}));
        for (uint32_t target : {create_div(), style}) {
            // The argument list is built at run time, which call() cannot take through its
            // initializer_list, and v0 has to be preset. That is why the export is invoked by
            // hand.
            std::vector<uint32_t> args = {target};
            args.insert(args.end(), c.args.begin(), c.args.end());
            TranslatedFunction* function = vesk::overlays::get_base_export(c.name);
            ASSERT_NE(function, nullptr);
            for (size_t i = 0; i < args.size(); ++i) ctx.gpr[vesk::r_a0 + i] = vesk::sign_extend(args[i]);
            // A marker value: a setter has no result, so v0 must come back untouched.
            ctx.gpr[vesk::r_v0] = 0x1234;
            function(rdram, &ctx);
            EXPECT_EQ(ctx.gpr[vesk::r_v0], 0x1234u) << "no result";
            const auto& written = ContextId::get_resource(ResourceId{target})->get_property_map();
            // A new style holds nothing but what the setter wrote, so the sizes must match as
            // well. For the element only the presence and value of the expected properties are
            // checked.
            if (target == style) {
                ASSERT_EQ(written.size(), expected.get_property_map().size());
            }
            for (const auto& [id, property] : expected.get_property_map()) {
                ASSERT_TRUE(written.contains(id));
                EXPECT_TRUE(written.at(id) == property) << written.at(id).ToString() << " for " << property.ToString();
            }
        }
    }
    // The root through -2.
    call("veskui_set_left", {root, 0x42C80000, 0});
    // Shows that a setter resolves the root handle to the open context's own root element.
    EXPECT_TRUE(context.get_root_element()->get_property_map().contains(PropertyId::Left));
}

TEST_F(UiApiTest, HandlesAndCreation) {
    // Clears v0 so that the next result cannot be a leftover from an earlier call.
    ctx.gpr[vesk::r_v0] = 0;
    // The full 64 bits are compared: the root handle comes back sign-extended, as a 32-bit result
    // must be.
    EXPECT_EQ(call("veskui_context_root", {}), 0xFFFFFFFFFFFFFFFEull);

    const uint64_t detached = call("veskui_create_element", {context.slot_id, no_element});
    EXPECT_EQ(detached, vesk::sign_extend(uint32_t(detached)));
    EXPECT_EQ(element(detached)->get_parent(), nullptr);
    // Detached on both levels: neither the wrapper nor the RmlUi element beneath it has a parent.
    EXPECT_EQ(element(detached)->get_rml_element()->GetParentNode(), nullptr);
    const uint32_t child = create_div(root);
    EXPECT_EQ(element(child)->get_parent(), context.get_root_element());
    const uint32_t grandchild = create_div(child);
    EXPECT_EQ(element(grandchild)->get_parent(), element(child));

    // Three pointer words are read for a count of 3; the fourth names a string too.
    for (uint32_t i = 0; i < 4; ++i) {
        // Word i sits at data + 4 * i and points to its string at data + 0x100 + 0x10 * i. For i =
        // 2 that is the word at 0x80200008 pointing to "opt2" at 0x80200120. Each string needs
        // five of its 16 bytes, so none overlap.
        vesk::store_u32(rdram, data + 4 * i, put_string(data + 0x100 + 0x10 * i, "opt" + std::to_string(i)));
    }
    // With a count of 0 the pointer is valid but no option comes of it.
    auto* none = dynamic_cast<Radio*>(element(call("veskui_create_labelradio", {context.slot_id, root, data, 0})));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->get_options().empty());
    auto* three = dynamic_cast<Radio*>(element(call("veskui_create_labelradio", {context.slot_id, root, data, 3})));
    ASSERT_NE(three, nullptr);
    ASSERT_EQ(three->get_options().size(), 3u);
    context.process_updates();
    EXPECT_EQ(three->get_options()[2]->get_rml_element()->GetInnerRML(), "opt2");

    // Maximum, step and value come from sp + 0x10, 0x14 and 0x18.
    vesk::store_u32(rdram, stack + 0x10, bits(10.0f));
    vesk::store_u32(rdram, stack + 0x14, bits(2.5f));
    vesk::store_u32(rdram, stack + 0x18, bits(6.0f));
    // The fourth register argument is the minimum, 0. With the three stack words this makes a
    // slider from 0 to 10 in steps of 2.5, asked to start at 6.
    auto* slider = dynamic_cast<Slider*>(
        element(call("veskui_create_slider", {context.slot_id, root, uint32_t(SliderType::Integer), bits(0.0f)})));
    ASSERT_NE(slider, nullptr);
    // 6 / 2.5 is 2.4, which rounds to 2 steps, and 2 * 2.5 is 5.
    EXPECT_EQ(slider->get_value(), 5.0) << "snapped to the step";
    // Fills the high half of f0 with a pattern. A single-precision result may replace only the low
    // half, so f0 must end as 0xDEADBEEF40A00000.
    ctx.fpr[0].u64 = 0xDEADBEEF00000000ull;
    call("veskui_get_input_value_float", {slider->get_resource_id().value});
    EXPECT_EQ(ctx.fpr[0].u64, 0xDEADBEEF00000000ull | bits(5.0f)) << "only the low word of f0";
    call("veskui_set_input_value_float", {slider->get_resource_id().value, bits(7.5f)});
    // 7.5 is exactly three steps and within the range, so snapping leaves it unchanged.
    EXPECT_EQ(slider->get_value(), 7.5);

    // Writing the text at data overwrites the option pointers from above, which nothing reads any
    // more.
    const uint32_t label = uint32_t(call("veskui_create_label", {context.slot_id, root, put_string(data, "hello"), 1}));
    EXPECT_NE(dynamic_cast<Label*>(element(label)), nullptr);
    context.process_updates();
    EXPECT_EQ(element(label)->get_rml_element()->GetInnerRML(), "hello");
}

TEST_F(UiApiTest, TextAndInputValues) {
    const uint32_t plain = create_div();
    // Setting text on an element that cannot hold any is silently ignored, unlike setting it on a
    // handle that is no element, which is fatal.
    call("veskui_set_text", {plain, put_string(data, "ignored")});
    const uint32_t label = uint32_t(call("veskui_create_label", {context.slot_id, root, put_string(data, "a"), 1}));
    call("veskui_set_text", {label, put_string(data, "b & c")});
    context.process_updates();
    EXPECT_EQ(element(plain)->get_rml_element()->GetInnerRML(), "") << "a plain element holds no text";
    // The text is taken as plain text, not markup, so the ampersand is escaped in the RML.
    EXPECT_EQ(element(label)->get_rml_element()->GetInnerRML(), "b &amp; c");

    const uint32_t input = uint32_t(call("veskui_create_textinput", {context.slot_id, root}));
    const uint32_t empty = uint32_t(call("veskui_get_input_text", {input}));
    // An input without text still yields a valid guest pointer, to a lone zero byte. Mod code can
    // read the result without testing for null.
    ASSERT_NE(empty, 0u);
    EXPECT_EQ(vesk::load_u8(rdram, empty), 0);
    call("veskui_set_input_text", {input, put_string(data, "typed")});
    const uint64_t typed = call("veskui_get_input_text", {input});
    EXPECT_EQ(typed, vesk::sign_extend(uint32_t(typed)));
    // The result is a guest address, so the text is read back out of guest memory instead of being
    // compared as a host string.
    EXPECT_EQ(vesk::read_guest_string(rdram, uint32_t(typed)), "typed");

    const uint32_t radio = uint32_t(call("veskui_create_labelradio", {context.slot_id, root, data, 0}));
    // The radio has no options, yet index 2 is stored and returned as given: the value is not
    // checked against the option count.
    call("veskui_set_input_value_u32", {radio, 2});
    EXPECT_EQ(call("veskui_get_input_value_u32", {radio}), 2u);
}

// A colour or an option word that is not wholly in guest memory is not read: the colour is
// ignored, and the options end where guest memory does, whatever the count.
TEST_F(UiApiTest, GuestPointersOutsideMemoryAreNotRead) {
    // Guest memory ends at 0xA0000000, so exactly two words fit from here on.
    constexpr uint32_t last_words = 0x9FFFFFF8;
    const uint32_t div = create_div();
    // Null, a colour that straddles the end and an address wholly beyond it. The middle one is
    // 0x9FFFFFFE: two of its four bytes are inside and two outside, and the whole colour is
    // dropped.
    for (const uint32_t at : {0u, last_words + 6, 0xC0000000u}) {
        call("veskui_set_background_color", {div, at});
        EXPECT_EQ(element(div)->get_property_map().count(PropertyId::BackgroundColor), 0u) << std::hex << at;
    }
    // The memory is shared with other tests, so the two words are saved before they are
    // overwritten.
    const uint32_t kept[] = {vesk::load_u32(rdram, last_words), vesk::load_u32(rdram, last_words + 4)};
    vesk::store_u32(rdram, last_words, put_string(data, "first"));
    vesk::store_u32(rdram, last_words + 4, put_string(data + 0x10, "second"));
    auto* radio = dynamic_cast<Radio*>(
        element(call("veskui_create_labelradio", {context.slot_id, root, last_words, 0xFFFFFFFF})));
    // Put back before the assertions, since a failing ASSERT leaves the test at once and would
    // skip the restore.
    vesk::store_u32(rdram, last_words, kept[0]);
    vesk::store_u32(rdram, last_words + 4, kept[1]);
    ASSERT_NE(radio, nullptr);
    // The count asked for 0xFFFFFFFF options, but only the two words before the end of memory can
    // be read.
    ASSERT_EQ(radio->get_options().size(), 2u);
    context.process_updates();
    EXPECT_EQ(radio->get_options()[1]->get_rml_element()->GetInnerRML(), "second");
}

TEST_F(UiApiTest, CallbacksAndNavigationGoToTheElement) {
    const uint32_t a = create_div();
    const uint32_t b = create_div();
    // Nothing here triggers the callback, so the function address and the 0x99 passed with it are
    // never used; the call only has to accept them.
    call("veskui_register_callback", {a, 0x80123450, 0x99});
    call("veskui_set_nav", {a, uint32_t(NavDirection::Down), b});
    call("veskui_set_nav_none", {a, uint32_t(NavDirection::Up)});
    const auto& written = element(a)->get_property_map();
    // A navigation target is stored as an RmlUi selector, "#" followed by the target's id, while
    // no navigation is the keyword with value 0.
    EXPECT_TRUE(written.at(PropertyId::NavDown) == Rml::Property(Rml::String("#" + element(b)->get_id()), Rml::Unit::STRING));
    EXPECT_TRUE(written.at(PropertyId::NavUp) == Rml::Property(0, Rml::Unit::KEYWORD));
}

TEST_F(UiApiTest, TheFirstNativeOfANameStaysBound) {
    TranslatedFunction* first = vesk::overlays::get_base_export("veskui_create_context");
    ASSERT_NE(first, nullptr);
    // The registry outlives this test. Because the later registration is ignored, the empty
    // function cannot replace the real export for the tests that follow.
    vesk::overlays::register_base_export("veskui_create_context", [](uint8_t*, CpuContext*) {});
    EXPECT_EQ(vesk::overlays::get_base_export("veskui_create_context"), first);
}

// ---- images

// Ids count from the process's first texture: a process of its own.
TEST_F(UiApiTest, TextureIdsCountFromZeroAndAreNeverHandedOutAgain) {
    test_support::run_in_child([this] {
        // An image of zero bytes still takes an id, and so does the zero-width one after it.
        EXPECT_EQ(call("veskui_create_texture_image_bytes", {data, 0}), 0u);
        EXPECT_EQ(call("veskui_create_texture_rgba32", {data, 0, 5}), 1u);
        // Frees id 1 before more textures are made. The following ids are 2 and 3, so a freed id
        // does not come back.
        call("veskui_destroy_texture", {1});
        // A byte count past 32 bits is refused, and still takes the next id.
        EXPECT_EQ(call("veskui_create_texture_rgba32", {data, 0x10000, 0x10000}), 2u);
        // The refused texture above would have needed 0x10000 * 0x10000 * 4 bytes, which is 2^34.
        // Its id 2 is used up, so this one gets 3.
        EXPECT_EQ(call("veskui_create_texture_rgba32", {data, 2, 2}), 3u);
    });
    // Back in the parent process, where the textures above were not made: the name is formed from
    // the number alone.
    EXPECT_EQ(texture_source_name(0), "?/mod_api/0");
    EXPECT_EQ(texture_source_name(12), "?/mod_api/12");
}

TEST_F(UiApiTest, ImageViewsAndElementsNameTheTexturesSource) {
    // A missing attribute reads as an empty string, so an element without a source fails the
    // comparison instead of the lookup.
    auto src = [](Element* e) { return e->get_rml_element()->GetAttribute<Rml::String>("src", ""); };
    const uint64_t view = call("veskui_create_imageview", {context.slot_id, root, 41});
    ASSERT_NE(element(view), nullptr);
    EXPECT_EQ(src(element(view)), "?/mod_api/41") << "an id never created still names its source";
    const uint32_t label = uint32_t(call("veskui_create_label", {context.slot_id, root, put_string(data, "x"), 1}));
    // The setter is not limited to image views: it writes the src attribute of a label here and of
    // the root below.
    call("veskui_set_imageview_texture", {label, 7});
    EXPECT_EQ(src(element(label)), "?/mod_api/7");
    call("veskui_set_imageview_texture", {root, 8});
    EXPECT_EQ(src(context.get_root_element()), "?/mod_api/8");
}

// ---- fatal errors

std::string escaped(const std::string& text) {
    // Matches each character with a meaning in a regular expression. The replacement puts a
    // backslash before the match, which $& stands for, so "a.b" becomes "a\.b".
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Declared ahead because Fatal's function takes this class by reference while the class itself is
// parameterised by Fatal.
class UiApiFatalTest;
// One row of the death test table. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores. The pattern is matched against what the dying
// process writes to stderr.
struct Fatal {
    const char* name;
    std::function<void(UiApiFatalTest&)> run;
    std::string pattern;
};

std::string api_fatal(const std::string& text, const std::string& function, const char* file = "ui_api") {
    // The message is matched literally and must end its line. Any lines may follow before the exit
    // report, hence (.|\n)*, as a dot alone need not match a newline. The source line number is
    // left open so that edits to the source do not break the tests.
    return escaped("Fatal error in mod - " + text) + "\n(.|\n)*Exiting with exit status '1'\\. Function " + function +
           ", at file lib/VeskFrontend/veskui/src/api/" + file + "\\.cpp:[0-9]+";
}

// The using declarations make protected fixture members public, because the lambdas in the table
// are outside the class and could not reach them otherwise.
class UiApiFatalTest : public UiApiTest, public ::testing::WithParamInterface<Fatal> {
public:
    using UiApiTest::call;
    using UiApiTest::create_div;
    using UiApiTest::context;
    using UiApiTest::element;
    using UiApiTest::put_string;
    using UiApiTest::rdram;
};

TEST_P(UiApiFatalTest, EndsTheProcessWithStatus1) {
    // The row runs in a child process, so what it does to contexts, textures or guest memory does
    // not reach the other tests. A row that returns normally fails, since the exit is missing.
    EXPECT_EXIT(GetParam().run(*this), ::testing::ExitedWithCode(1), GetParam().pattern);
}

// A valid resource that is not an element. It exercises the "non-element" half of the messages,
// where no_element exercises the "not found" half.
uint32_t style_of(UiApiFatalTest& t) { return uint32_t(t.call("veskui_create_style", {t.context.slot_id})); }

INSTANTIATE_TEST_SUITE_P(
    Table, UiApiFatalTest,
    ::testing::Values(
        Fatal{"destroy_from_style", [](UiApiFatalTest& t) { t.call("veskui_destroy_element", {style_of(t), t.create_div()}); },
              api_fatal("attempted to remove child from non-element or element not found in context",
                        "veskui_destroy_element")},
        // Each element one level below the last: the tree's depth limit is met before any
        // walk of it could overflow the stack.
        Fatal{"nested_too_deeply",
              [](UiApiFatalTest& t) {
                  uint32_t parent = root;
                  // The count is only an upper bound: the process is expected to end inside one of
                  // these calls, when the depth limit is reached.
                  for (int level = 0; level < 16000; ++level) parent = t.create_div(parent);
              },
              api_fatal("elements nested too deeply", "resolve_parent")},
        Fatal{"destroy_from_wrong_parent",
              [](UiApiFatalTest& t) { t.call("veskui_destroy_element", {t.create_div(), t.create_div()}); },
              api_fatal("attempted to remove child from wrong parent", "veskui_destroy_element")},
        // A radio's option is the radio's own part: destroying it would leave the radio holding it.
        Fatal{"destroy_a_radio_option",
              [](UiApiFatalTest& t) {
                  vesk::store_u32(t.rdram, data, t.put_string(data + 0x10, "only"));
                  const uint32_t radio = uint32_t(t.call("veskui_create_labelradio", {t.context.slot_id, root, data, 1}));
                  const auto* made = dynamic_cast<Radio*>(t.element(radio));
                  // If the radio were missing, this returns from the lambda, the process does not
                  // exit as expected and the row fails.
                  ASSERT_NE(made, nullptr);
                  t.call("veskui_destroy_element", {radio, made->get_options().at(0)->get_resource_id().value});
              },
              api_fatal("attempted to remove child from wrong parent", "veskui_destroy_element")},
        Fatal{"set_text_none", [](UiApiFatalTest& t) { t.call("veskui_set_text", {no_element, data}); },
              api_fatal("attempted to set text of non-element or element not found in context", "veskui_set_text")},
        Fatal{"get_value_of_style", [](UiApiFatalTest& t) { t.call("veskui_get_input_value_u32", {style_of(t)}); },
              api_fatal("attempted to get value of non-element or element not found in context",
                        "veskui_get_input_value_u32")},
        Fatal{"get_text_none", [](UiApiFatalTest& t) { t.call("veskui_get_input_text", {no_element}); },
              api_fatal("attempted to get input text of non-element or element not found in context",
                        "veskui_get_input_text")},
        Fatal{"set_value_none", [](UiApiFatalTest& t) { t.call("veskui_set_input_value_float", {no_element, 0}); },
              api_fatal("attempted to set value of non-element or element not found in context",
                        "veskui_set_input_value_float")},
        Fatal{"set_input_text_style", [](UiApiFatalTest& t) { t.call("veskui_set_input_text", {style_of(t), data}); },
              api_fatal("attempted to set input text of non-element or element not found in context",
                        "veskui_set_input_text")},
        Fatal{"callback_none", [](UiApiFatalTest& t) { t.call("veskui_register_callback", {no_element, 0, 0}); },
              api_fatal("attempted to register callback on non-element or element not found in context",
                        "veskui_register_callback")},
        Fatal{"nav_none", [](UiApiFatalTest& t) { t.call("veskui_set_nav_auto", {no_element, 0}); },
              api_fatal("attempted to set navigation on non-element or element not found in context",
                        "veskui_set_nav_auto")},
        Fatal{"nav_to_none", [](UiApiFatalTest& t) { t.call("veskui_set_nav", {t.create_div(), 0, no_element}); },
              api_fatal("attempted to set element navigation to non-element or target element not found in context",
                        "veskui_set_nav")},
        Fatal{"destroy_texture_twice",
              [](UiApiFatalTest& t) {
                  // A 1 by 1 image takes four bytes from data. The first destroy has to succeed,
                  // so that the second is the one that ends the process.
                  const uint32_t id = uint32_t(t.call("veskui_create_texture_rgba32", {data, 1, 1}));
                  t.call("veskui_destroy_texture", {id});
                  t.call("veskui_destroy_texture", {id});
              },
              api_fatal("attempted to destroy texture that doesn't exist!", "release_texture", "ui_api_images")},
        Fatal{"texture_of_style", [](UiApiFatalTest& t) { t.call("veskui_set_imageview_texture", {style_of(t), 0}); },
              api_fatal("attempted to set texture of non-element", "veskui_set_imageview_texture", "ui_api_images")},
        Fatal{"style_setter_none", [](UiApiFatalTest& t) { t.call("veskui_set_left", {no_element, 0, 0}); },
              fatal_pattern("Failed to get a UI resource from the current open UI context")},
        Fatal{"root_parent_of_another_context",
              [](UiApiFatalTest& t) {
                  const ContextId open = t.context;
                  // The other context is created while none is open, then the first is opened
                  // again. The call thus names a slot that exists but is not the open one.
                  open.close();
                  const ContextId other = create_context();
                  open.open();
                  t.call("veskui_create_element", {other.slot_id, root});
              },
              fatal_pattern("Attempted to create a UI resource in a different UI context than the one that's open")},
        Fatal{"callback_with_no_context",
              [](UiApiFatalTest& t) {
                  // The element is made while the context is still open, so the handle is good and
                  // only the closed context can cause the failure.
                  const uint32_t div = t.create_div();
                  t.context.close();
                  t.call("veskui_register_callback", {div, 0, 0});
              },
              fatal_pattern("Attempted to get the current UI context with no UI context open")}),
    [](const ::testing::TestParamInfo<Fatal>& info) { return std::string(info.param.name); });

} // namespace
