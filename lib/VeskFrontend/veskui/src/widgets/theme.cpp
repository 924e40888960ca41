/*
 * Holds the UI's fixed palette and text presets and turns one preset into the style sheet text for
 * the document body. Colours and presets sit in constant tables that the getters read by position,
 * without a lock. The body sheet is put together on the first request from a preset, the primary
 * font family and the base rules, then kept for the process under a mutex. That text refers to
 * colours by name (Text, PrimaryL), so those names must keep matching entries of the colour table.
 */
#include "veskui/theme.h"

#include "veskui/fonts.h"

#include <array>
#include <mutex>
#include <string>

namespace veskui {
namespace {

// One palette entry; its index is its position in the table and is not stored, so nothing here can
// detect a row that has moved.
struct NamedColor {
    // Views a string literal, so it stays valid for the whole process and can be handed out
    // without a copy.
    std::string_view name;
    Color color;
};

// Position is the index callers pass, so inserting or reordering rows shifts every later colour.
// More rows than theme_color_count do not compile, while fewer leave trailing entries with an
// empty name. The fourth number is alpha from 0 to 255, and the A5 to A80 suffixes are percentages
// of it: 5% of 255 is 12.75, stored as 13, and 50% is 127.5, stored as 128. Nothing derives these
// variants, so a changed Primary must be copied by hand into PrimaryA5 to PrimaryA80.
constexpr std::array<NamedColor, theme_color_count> theme_colors{{
    {"Background1", {2, 7, 18, 255}},
    {"Background2", {7, 15, 34, 255}},
    {"Background3", {18, 24, 38, 255}},
    {"BGOverlay", {182, 194, 221, 26}},
    {"ModalOverlay", {2, 7, 18, 229}},
    {"BGShadow", {0, 0, 0, 89}},
    {"BGShadow2", {2, 7, 18, 184}},
    {"Text", {242, 242, 242, 255}},
    {"TextActive", {245, 245, 245, 255}},
    {"TextDim", {204, 204, 204, 255}},
    {"TextInactive", {255, 255, 255, 153}},
    {"TextA5", {242, 242, 242, 13}},
    {"TextA20", {242, 242, 242, 51}},
    {"TextA30", {242, 242, 242, 77}},
    {"TextA50", {242, 242, 242, 128}},
    {"TextA80", {242, 242, 242, 204}},
    {"Primary", {29, 93, 226, 255}},
    {"PrimaryL", {167, 191, 241, 255}},
    {"PrimaryD", {0, 38, 117, 255}},
    {"PrimaryA5", {29, 93, 226, 13}},
    {"PrimaryA20", {29, 93, 226, 51}},
    {"PrimaryA30", {29, 93, 226, 77}},
    {"PrimaryA50", {29, 93, 226, 128}},
    {"PrimaryA80", {29, 93, 226, 204}},
    {"Secondary", {247, 158, 8, 255}},
    {"SecondaryL", {255, 215, 148, 255}},
    {"SecondaryD", {224, 141, 0, 255}},
    {"SecondaryA5", {247, 158, 8, 13}},
    {"SecondaryA20", {247, 158, 8, 51}},
    {"SecondaryA30", {247, 158, 8, 77}},
    {"SecondaryA50", {247, 158, 8, 128}},
    {"SecondaryA80", {247, 158, 8, 204}},
    {"Warning", {255, 254, 0, 255}},
    {"WarningL", {255, 254, 143, 255}},
    {"WarningD", {197, 163, 2, 255}},
    {"WarningA5", {255, 254, 0, 13}},
    {"WarningA20", {255, 254, 0, 51}},
    {"WarningA30", {255, 254, 0, 77}},
    {"WarningA50", {255, 254, 0, 128}},
    {"WarningA80", {255, 254, 0, 204}},
    {"Danger", {255, 53, 31, 255}},
    {"DangerL", {255, 149, 138, 255}},
    {"DangerD", {163, 16, 0, 255}},
    {"DangerA5", {255, 53, 31, 13}},
    {"DangerA20", {255, 53, 31, 51}},
    {"DangerA30", {255, 53, 31, 77}},
    {"DangerA50", {255, 53, 31, 128}},
    {"DangerA80", {255, 53, 31, 204}},
    {"Success", {40, 238, 32, 255}},
    {"SuccessL", {155, 247, 151, 255}},
    {"SuccessD", {18, 157, 12, 255}},
    {"SuccessA5", {40, 238, 32, 13}},
    {"SuccessA20", {40, 238, 32, 51}},
    {"SuccessA30", {40, 238, 32, 77}},
    {"SuccessA50", {40, 238, 32, 128}},
    {"SuccessA80", {40, 238, 32, 204}},
    {"Border", {255, 255, 255, 51}},
    {"BorderSoft", {255, 255, 255, 26}},
    {"BorderHard", {255, 255, 255, 77}},
    {"BorderSolid", {255, 255, 255, 153}},
    {"Elevated", {182, 194, 221, 26}},
    {"ElevatedSoft", {182, 194, 221, 13}},
    {"ElevatedBorder", {182, 194, 221, 204}},
    {"ElevatedBorderHard", {182, 194, 221, 255}},
    {"Transparent", {0, 0, 0, 0}},
    {"A", {51, 51, 255, 255}},
    {"AL", {178, 178, 255, 255}},
    {"AD", {32, 32, 172, 255}},
    {"AA5", {51, 51, 255, 13}},
    {"AA20", {51, 51, 255, 51}},
    {"AA30", {51, 51, 255, 77}},
    {"AA50", {51, 51, 255, 128}},
    {"AA80", {51, 51, 255, 204}},
    {"White", {255, 255, 255, 255}},
    {"WhiteA5", {255, 255, 255, 13}},
    {"WhiteA20", {255, 255, 255, 51}},
    {"WhiteA30", {255, 255, 255, 77}},
    {"WhiteA50", {255, 255, 255, 128}},
    {"WhiteA80", {255, 255, 255, 204}},
    {"BW05", {13, 13, 13, 255}},
    {"BW10", {26, 26, 26, 255}},
    {"BW25", {64, 64, 64, 255}},
    {"BW50", {128, 128, 128, 255}},
    {"BW75", {191, 191, 191, 255}},
    {"BW90", {229, 229, 229, 255}},
    {"Player1", {0, 185, 253, 255}},
    {"Player2", {253, 76, 0, 255}},
    {"Player3", {253, 194, 0, 255}},
    {"Player4", {147, 253, 0, 255}},
    {"Player5", {0, 253, 164, 255}},
    {"Player6", {253, 0, 189, 255}},
    {"Player7", {140, 74, 255, 255}},
    {"Player8", {255, 186, 118, 255}},
}};

// Also addressed by position; build_body_css relies on the last row, index 7. The third number is
// written out as a share of the first: 0.07 x 68 = 4.76, 0.11 x 36 = 3.96, 0.14 x 20 = 2.8.
// Changing a size therefore means recomputing it.
constexpr std::array<TypographyPreset, typography_preset_count> typography_presets{{
    {68, 68, 4.76f, 700, 0},
    {52, 52, 3.64f, 700, 0},
    {36, 36, 2.52f, 700, 0},
    {36, 36, 3.96f, 700, 0},
    {28, 28, 3.08f, 700, 0},
    {20, 20, 2.8f, 700, 0},
    {18, 18, 2.52f, 400, 0},
    {20, 20, 0.0f, 400, 0},
}};

// Boxes, form controls and scroll bars; it follows the body rule in every document.
const std::string base_style_text = R"css(
*, *:before, *:after {
  box-sizing: border-box;
}

div, p, h1 { display: block; }

em { font-style: italic; }
strong { font-weight: bold; }
select { text-align: left; }

p { text-align: left; }

input.text,
input.password,
select,
textarea {
  height: auto;
}

input.radio {
  flex: 0;
  width: 0dp;
  nav-up: auto;
  nav-right: auto;
  nav-down: auto;
  nav-left: auto;
  tab-index: auto;
  focus: auto;
}

input.checkbox {
  width: 20dp;
  height: 20dp;
  nav-up: auto;
  nav-right: auto;
  nav-down: auto;
  nav-left: auto;
  tab-index: auto;
  focus: auto;
}

scrollbarvertical, scrollbarhorizontal {
  margin: 0;
  border: 0;
}
scrollbarvertical slidertrack, scrollbarhorizontal slidertrack {
  background: PrimaryL;
  opacity: 0.05;
}
scrollbarvertical sliderbar, scrollbarhorizontal sliderbar {
  border-radius: 5dp;
  background: PrimaryL;
  opacity: 0.1;
}
scrollbarvertical sliderbar:hover:not(:active), scrollbarhorizontal sliderbar:hover:not(:active) {
  opacity: 0.2;
}
scrollbarvertical sliderbar:active, scrollbarhorizontal sliderbar:active {
  opacity: 0.3;
}
scrollbarvertical sliderarrowdec, scrollbarvertical sliderarrowinc, scrollbarhorizontal sliderarrowdec, scrollbarhorizontal sliderarrowinc {
  width: 0;
  height: 0;
}

scrollbarvertical {
  width: 12dp;
}
scrollbarvertical slidertrack {
  width: 12dp;
}
scrollbarvertical sliderbar {
  width: 12dp;
}

scrollbarhorizontal {
  height: 12dp;
}
scrollbarhorizontal slidertrack {
  height: 12dp;
}
scrollbarhorizontal sliderbar {
  height: 12dp;
}
)css";

// Whole dp, as the body rule writes them.
std::string whole(float value) { return std::to_string(static_cast<long long>(value)); }

} // namespace

// The index is not checked: it must be below theme_color_count. The colour is returned by value.
Color get_theme_color(uint32_t index) { return theme_colors[index].color; }

// Same index and same precondition as get_theme_color, so a loop over both pairs each name with
// its colour.
std::string_view get_theme_color_name(uint32_t index) { return theme_colors[index].name; }

// Refers straight into the constant table, so the reference never dangles; index must be below
// typography_preset_count.
const TypographyPreset& get_typography(uint32_t index) { return typography_presets[index]; }

// The font family is read only while the text is being built, so the primary font has to be
// settled before the first call; a later change does not reach the cached text. Call it after
// static initialisation, because base_style_text is a namespace-scope string built at run time.
const std::string& build_body_css() {
    static std::mutex cache_mutex;
    static std::string cache;
    std::lock_guard lock(cache_mutex);
    // Empty means not built yet, which is unambiguous because the finished text always contains
    // the base rules.
    if (!cache.empty()) {
        return cache;
    }
    // Row 7 is 20, 20, 0.0, 400, 0, which gives 20dp size and line height, 0dp spacing, normal
    // style and weight 400.
    const TypographyPreset& body = get_typography(7);
    // The assignment runs only once the whole text exists, so an exception while building leaves
    // the cache empty and the next call tries again. whole() drops fractions, which costs nothing
    // for row 7, but a preset with 2.52 spacing would be written as 2dp.
    cache = "body {\n  width: 100%;\n  height: 100%;\n  color: Text;\n  font-size: " + whole(body.font_size) +
            "dp;\n  letter-spacing: " + whole(body.letter_spacing) + "dp;\n  line-height: " + whole(body.line_height) +
            "dp;\n  font-style: " + (body.font_style != 0 ? "italic" : "normal") +
            ";\n  font-weight: " + std::to_string(body.font_weight) + ";\n  font-family: \"" +
            get_primary_font_family() + "\";\n}\n\n" + base_style_text;
    // The reference outlives the lock; that holds because the string is never modified once
    // filled.
    return cache;
}

} // namespace veskui
