#pragma once
// Units of property values; combined masks name the families a parser accepts.

#include <cstdint>

namespace Rml {

enum class Unit : uint32_t {
  UNKNOWN = 0,
  KEYWORD = 1 << 0,
  STRING = 1 << 1,
  COLOUR = 1 << 2,
  NUMBER = 1 << 3,  // plain number, or a length without unit
  PERCENT = 1 << 4,
  PX = 1 << 5,
  DP = 1 << 6,  // density-independent pixel
  EM = 1 << 7,
  REM = 1 << 8,
  DEG = 1 << 9,
  RAD = 1 << 10,
  TRANSFORM = 1 << 11,

  LENGTH = PX | DP | EM | REM,
  LENGTH_PERCENT = LENGTH | PERCENT,
  NUMBER_LENGTH_PERCENT = NUMBER | LENGTH | PERCENT,
  ANGLE = DEG | RAD,
};

constexpr Unit operator|(Unit a, Unit b) { return Unit(uint32_t(a) | uint32_t(b)); }
constexpr Unit operator&(Unit a, Unit b) { return Unit(uint32_t(a) & uint32_t(b)); }
constexpr bool Any(Unit u) { return u != Unit::UNKNOWN; }

}  // namespace Rml
