#pragma once

#include "controls/core/tcolor.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Markup lines: codes between two special characters set the colour, style,
// size and position of the text piece that follows them. Everything here is
// pure; the list box draws what it returns.

// Font style bits, as one byte.
using TFontStyles = std::uint8_t;
inline constexpr TFontStyles fsBold = 1;
inline constexpr TFontStyles fsItalic = 2;
inline constexpr TFontStyles fsUnderline = 4;
inline constexpr TFontStyles fsStrikeOut = 8;

// '§', character 167 in Windows-1250 and Latin-1.
inline constexpr QChar kDefaultSpecialCharacter = QChar(0xA7);

// One drawn text piece with everything it is drawn with.
struct TReszlet {
    QString Text;
    TFontStyles FontStyle = 0;
    std::int32_t FontSize = 0;
    TColor TextColor = 0;
    TColor BackColor = 0;
    std::int32_t XStart = 0;
    std::int32_t XEnd = 0;
    std::int32_t YOffset = 0;
};

// Width in pixels of a text in the control's font at the given size (points) and style.
using TTextWidth = std::function<int(const QString& text, int pointSize, TFontStyles style)>;

// What one item starts from: its width and the control's font and colours.
struct TLineSetup {
    int Width = 0;                  // W: the item rectangle's right minus left
    TColor FontColor = clWindowText;
    int FontSize = 8;               // points
    TFontStyles FontStyle = 0;
    TColor BrushColor = clWindow;   // the canvas brush when the item's drawing begins
    QChar SpecialCharacter = kDefaultSpecialCharacter;
};

// A code group and the text piece after it.
struct TMarkupGroup {
    QString Codes;
    QString Piece;
};

// The result of splitting one line: the segments in drawing order and the
// colours that F codes filled the whole item with, in order.
struct TSplitLine {
    std::vector<TReszlet> Segments;
    std::vector<TColor> Fills;
};

// What the height of an item is computed from.
struct TMeasureScan {
    QString PlainText;     // every character outside the code groups
    int LargestOffset = 0; // the largest T offset found
    int FontSize = 0;      // the font size grown by I codes, in points
};

// Groups and pieces of a line in order; characters before the first special
// character are not part of any group and are dropped.
std::vector<TMarkupGroup> SplitGroups(QStringView line, QChar special);

// Number of argument characters that follow a code letter (0 for a non-code).
int MarkupArgumentLength(QChar letter);

// A code's argument read as a number: blanks first, then decimal digits with an
// optional sign, or hexadecimal digits after '$', 'x', 'X', '0x' or '0X'; the
// digits must run to the end.
std::optional<int> ParseMarkupNumber(QStringView argument);

// Turns a line into segments, measuring text with the given function. Positions
// saturate at the limits of 32 bits instead of wrapping.
TSplitLine SplitLine(const QString& line, const TLineSetup& setup, const TTextWidth& textWidth);

// The scan an item's height is measured from, starting at the given font size.
TMeasureScan ScanForMeasure(const QString& line, QChar special, int fontSize);
