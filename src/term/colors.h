// Colour codes: one byte for a foreground colour and its attributes. 30 to 37 are the ANSI
// colours; +50 is bold, +100 blink, +150 bold and blink.
#pragma once

#include <cstdint>

using ColorCode = std::uint8_t;

inline constexpr ColorCode Black = 30;
inline constexpr ColorCode Red = 31;
inline constexpr ColorCode Green = 32;
inline constexpr ColorCode Yellow = 33;
inline constexpr ColorCode Blue = 34;
inline constexpr ColorCode Magenta = 35;
inline constexpr ColorCode Cyan = 36;
inline constexpr ColorCode White = 37;

inline constexpr ColorCode BoldBlack = 80;
inline constexpr ColorCode BoldRed = 81;
inline constexpr ColorCode BoldGreen = 82;
inline constexpr ColorCode BoldYellow = 83;
inline constexpr ColorCode BoldBlue = 84;
inline constexpr ColorCode BoldMagenta = 85;
inline constexpr ColorCode BoldCyan = 86;
inline constexpr ColorCode BoldWhite = 87;

inline constexpr ColorCode BlinkBlack = 130;
inline constexpr ColorCode BlinkRed = 131;
inline constexpr ColorCode BlinkGreen = 132;
inline constexpr ColorCode BlinkYellow = 133;
inline constexpr ColorCode BlinkBlue = 134;
inline constexpr ColorCode BlinkMagenta = 135;
inline constexpr ColorCode BlinkCyan = 136;
inline constexpr ColorCode BlinkWhite = 137;

inline constexpr ColorCode BoldBlinkBlack = 180;
inline constexpr ColorCode BoldBlinkRed = 181;
inline constexpr ColorCode BoldBlinkGreen = 182;
inline constexpr ColorCode BoldBlinkYellow = 183;
inline constexpr ColorCode BoldBlinkBlue = 184;
inline constexpr ColorCode BoldBlinkMagenta = 185;
inline constexpr ColorCode BoldBlinkCyan = 186;
inline constexpr ColorCode BoldBlinkWhite = 187;
