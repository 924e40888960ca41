/*
 * Pins the numeric values of the key identifiers and modifier bits, so a renumbering fails here
 * before it reaches code that stores plain integers. One test samples single keys, the next walks
 * the digit, letter, numpad and function-key runs, and the last checks the modifiers.
 */
#include <RmlUi/Core/Input.h>
#include <gtest/gtest.h>

namespace {

using namespace Rml::Input;

// The numbers mods and the input code hard-code.
TEST(RmlInput, KeyIdentifierValues) {
  // Each enumerator converts to int in the pair, so a failure prints two plain numbers.
  const std::pair<int, int> fixed[] = {
      {KI_UNKNOWN, 0},      {KI_SPACE, 1},       {KI_0, 2},          {KI_9, 11},         {KI_A, 12},
      {KI_F, 17},           {KI_Z, 37},          {KI_OEM_1, 38},     {KI_OEM_PLUS, 39},  {KI_OEM_COMMA, 40},
      {KI_OEM_MINUS, 41},   {KI_OEM_PERIOD, 42}, {KI_OEM_2, 43},     {KI_OEM_3, 44},     {KI_OEM_4, 45},
      {KI_OEM_5, 46},       {KI_OEM_6, 47},      {KI_OEM_7, 48},     {KI_NUMPAD0, 51},   {KI_NUMPAD9, 60},
      {KI_NUMPADENTER, 61}, {KI_MULTIPLY, 62},   {KI_ADD, 63},       {KI_SUBTRACT, 65},  {KI_DECIMAL, 66},
      {KI_DIVIDE, 67},      {KI_OEM_NEC_EQUAL, 68}, {KI_BACK, 69},   {KI_TAB, 70},       {KI_CLEAR, 71},
      {KI_RETURN, 72},      {KI_PAUSE, 73},      {KI_CAPITAL, 74},   {KI_ESCAPE, 81},    {KI_PRIOR, 86},
      {KI_NEXT, 87},        {KI_END, 88},        {KI_HOME, 89},      {KI_LEFT, 90},      {KI_UP, 91},
      {KI_RIGHT, 92},       {KI_DOWN, 93},       {KI_INSERT, 98},    {KI_DELETE, 99},    {KI_HELP, 100},
      {KI_F1, 107},         {KI_F8, 114},        {KI_F15, 121},      {KI_F16, 122},      {KI_F17, 123},
      {KI_F24, 130},        {KI_NUMLOCK, 131},   {KI_SCROLL, 132},   {KI_LSHIFT, 138},   {KI_RSHIFT, 139},
      {KI_LCONTROL, 140},   {KI_RCONTROL, 141},  {KI_LMENU, 142},    {KI_RMENU, 143},    {KI_LMETA, 175},
      {KI_RMETA, 176},
  };
  for (const auto& [actual, expected] : fixed) EXPECT_EQ(actual, expected);
  // Checked at compile time. The largest value above, 176, fits an unsigned byte but not a signed
  // one.
  static_assert(sizeof(KeyIdentifier) == 1);
}

// Code may then compute a key by offset: KI_A + 25 is 37, the value of KI_Z.
TEST(RmlInput, KeyRangesAreContiguous) {
  for (int i = 0; i < 10; ++i) EXPECT_EQ(KI_0 + i, 2 + i);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(KI_A + i, 12 + i);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(KI_NUMPAD0 + i, 51 + i);
  // Each name is listed, because adding to KI_F1 would not test the other enumerators; the last
  // must be 107 + 23 = 130.
  const KeyIdentifier functions[] = {KI_F1,  KI_F2,  KI_F3,  KI_F4,  KI_F5,  KI_F6,  KI_F7,  KI_F8,
                                     KI_F9,  KI_F10, KI_F11, KI_F12, KI_F13, KI_F14, KI_F15, KI_F16,
                                     KI_F17, KI_F18, KI_F19, KI_F20, KI_F21, KI_F22, KI_F23, KI_F24};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(functions[i], 107 + i);
}

// Each modifier is a single bit, so they combine by OR: KM_CTRL with KM_SHIFT gives 3.
TEST(RmlInput, ModifierBits) {
  EXPECT_EQ(KM_CTRL, 1);
  EXPECT_EQ(KM_SHIFT, 2);
  EXPECT_EQ(KM_ALT, 4);
  EXPECT_EQ(KM_META, 8);
  EXPECT_EQ(KM_CAPSLOCK, 16);
  EXPECT_EQ(KM_NUMLOCK, 32);
}

}  // namespace
