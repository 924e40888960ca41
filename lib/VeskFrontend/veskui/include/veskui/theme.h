#pragma once
// The front end's look: 93 named colours (also colour keywords of the style sheets), eight
// typography presets, the border lengths and the base style sheet.
#include "veskui/style.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace veskui {

// Index into the theme colour table.
enum class ThemeColor : uint32_t {
    Background1, Background2, Background3, BGOverlay, ModalOverlay, BGShadow, BGShadow2,
    Text, TextActive, TextDim, TextInactive, TextA5, TextA20, TextA30, TextA50, TextA80,
    Primary, PrimaryL, PrimaryD, PrimaryA5, PrimaryA20, PrimaryA30, PrimaryA50, PrimaryA80,
    Secondary, SecondaryL, SecondaryD, SecondaryA5, SecondaryA20, SecondaryA30, SecondaryA50, SecondaryA80,
    Warning, WarningL, WarningD, WarningA5, WarningA20, WarningA30, WarningA50, WarningA80,
    Danger, DangerL, DangerD, DangerA5, DangerA20, DangerA30, DangerA50, DangerA80,
    Success, SuccessL, SuccessD, SuccessA5, SuccessA20, SuccessA30, SuccessA50, SuccessA80,
    Border, BorderSoft, BorderHard, BorderSolid,
    Elevated, ElevatedSoft, ElevatedBorder, ElevatedBorderHard,
    Transparent,
    A, AL, AD, AA5, AA20, AA30, AA50, AA80,
    White, WhiteA5, WhiteA20, WhiteA30, WhiteA50, WhiteA80,
    BW05, BW10, BW25, BW50, BW75, BW90,
    Player1, Player2, Player3, Player4, Player5, Player6, Player7, Player8,
    Count
};
inline constexpr uint32_t theme_color_count = static_cast<uint32_t>(ThemeColor::Count);

struct TypographyPreset {
    float font_size;      // dp
    float line_height;    // dp
    float letter_spacing; // dp
    uint32_t font_weight;
    uint32_t font_style; // 0 normal, anything else italic
};
inline constexpr int typography_preset_count = 8;

namespace theme {
inline constexpr float border_radius_small = 8.0f;
inline constexpr float border_radius_medium = 12.0f;
inline constexpr float border_radius_large = 16.0f;
inline constexpr float border_width = 1.1f;
} // namespace theme

// Indexes are not checked: colours 0 to 92, presets 0 to 7.
Color get_theme_color(uint32_t index);
std::string_view get_theme_color_name(uint32_t index);
const TypographyPreset& get_typography(uint32_t index);

// The body rule (typography preset 7, the primary font family) and the base rules, built on the
// first call; later calls return the same text.
const std::string& build_body_css();

} // namespace veskui
