#pragma once

#include <cstdint>

class QColor;
class QPalette;

// A colour as the system stores it: 0x00BBGGRR is an RGB colour; a top byte of
// 0x80 names a system colour (its index in the low byte), resolved by a palette.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;

inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clHighlight = 0x8000000D;
inline constexpr TColor clHighlightText = 0x8000000E;
inline constexpr TColor clBtnFace = 0x8000000F;
inline constexpr TColor clBtnShadow = 0x80000010;
inline constexpr TColor clGrayText = 0x80000011;
inline constexpr TColor clBtnText = 0x80000012;
inline constexpr TColor clBtnHighlight = 0x80000014;

inline constexpr bool IsSystemColor(TColor color)
{
    return (color & 0xFF000000u) == 0x80000000u;
}

// The RGB colour of a TColor; system colours come from the palette's active
// group (clWindow = Base, clHighlight = Highlight, clBtnFace = Window, ...).
QColor ColorToQColor(TColor color, const QPalette& palette);

// The TColor of an RGB colour (alpha dropped).
TColor ColorFromQColor(const QColor& color);
