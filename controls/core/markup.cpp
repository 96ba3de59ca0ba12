/*
 * Turns a line of text with embedded markup into positioned, styled segments. A special character
 * switches between codes and text: SplitGroups cuts the line into pairs of codes and the text that
 * follows, and SplitLine feeds these in order to a TLineState. That state carries position,
 * colours, size and style from group to group, so a code holds until another changes it, and it
 * starts afresh for each line. ScanForMeasure is a separate, looser pass that collects only the
 * plain text, the largest offset and the largest font size, without positioning anything.
 */
#include "controls/core/markup.h"

#include <algorithm>
#include <array>
#include <climits>

namespace {

// Folds ASCII letters only, so no accented or other letter can turn into a code.
QChar AsciiUpper(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? QChar(c.unicode() - 32) : c;
}

// Positions are summed in 64 bits and clamped here, so extreme moves stop at the 32-bit limits
// instead of wrapping round.
std::int32_t Saturate(std::int64_t value)
{
    return std::int32_t(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// Gives -1 for a character that is not a digit in the chosen base; digits of other scripts do not
// count.
int DigitValue(QChar c, bool hex)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (hex && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (hex && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The sixteen colours a colour digit names, 0 to F.
constexpr std::array<TColor, 16> kDigitColors = {
    clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clGray,
    clSilver, clRed, clLime, clYellow, clBlue, clFuchsia, clAqua, clWhite};

// Reads one hexadecimal digit in either case: 9 gives clRed, and c is 12 and gives clBlue. Other
// characters give no colour, which lets callers test for the letter O next.
std::optional<TColor> ColorDigit(QChar c)
{
    const int value = DigitValue(c, true);
    if (value < 0)
        return std::nullopt;
    return kDigitColors[std::size_t(value)];
}

bool IsLetter(QChar c, char letter)
{
    return AsciiUpper(c) == QLatin1Char(letter);
}

// The running state of one line while its groups are applied.
class TLineState {
public:
    // Setup, width function and result are held by reference and must outlive this object.
    TLineState(const TLineSetup& setup, const TTextWidth& textWidth, TSplitLine& result)
        : setup_(setup), textWidth_(textWidth), result_(result), textColor_(setup.FontColor),
          baseBackground_(setup.BrushColor), background_(setup.BrushColor),
          currentSize_(setup.FontSize), fontSize_(setup.FontSize), fontStyle_(setup.FontStyle)
    {
    }

    // Runs the group's codes from left to right. A code is applied only once its argument is
    // complete, that is when the next code begins or the group ends. In "P12|C9" the bar cuts P's
    // three-character argument short, so P runs with "12" and x becomes 12; then C runs with "9".
    void ApplyCodeGroup(const TMarkupGroup& group)
    {
        // A space is no code, so the first pass through ApplyCode, before a real letter has been
        // read, does nothing.
        QChar pending = QLatin1Char(' ');
        QString argument;
        int expected = 0;
        for (const QChar c : group.Codes) {
            // The bar ends an argument early and then becomes a pending code itself, one without
            // argument or effect.
            if (c == QLatin1Char('|'))
                expected = 0;
            if (expected == 0) {
                ApplyCode(pending, argument, group.Piece);
                pending = c;
                expected = MarkupArgumentLength(c);
                argument.clear();
            } else {
                argument += c;
                --expected;
            }
        }
        // A code still waiting for argument characters at the group's end is not applied: "P12"
        // without a bar leaves x alone.
        if (expected == 0)
            ApplyCode(pending, argument, group.Piece);
    }

    void AddSegment(const QString& piece)
    {
        TReszlet segment;
        segment.Text = piece;
        segment.FontSize = currentSize_;
        segment.TextColor = textColor_;
        segment.BackColor = background_;
        segment.XStart = x_;
        segment.FontStyle = fontStyle_;
        segment.YOffset = y_;
        // The segment ends where its text ends, and the next one starts there unless a code moves
        // x first.
        segment.XEnd = Saturate(std::int64_t(x_) + textWidth_(piece, fontSize_, fontStyle_));
        x_ = segment.XEnd;
        result_.Segments.push_back(std::move(segment));
    }

private:
    // Applies one code to the state. An argument that does not parse mostly leaves the state as it
    // was; F is the exception. The piece is the group's text, needed by A to align it.
    void ApplyCode(QChar letter, const QString& argument, const QString& piece)
    {
        // A position the argument does not reach matches no case below.
        const auto at = [&argument](qsizetype i) { return i < argument.size() ? argument[i] : QChar(); };
        const auto number = [&argument] { return ParseMarkupNumber(argument); };
        const std::int64_t width = setup_.Width;

        switch (AsciiUpper(letter).unicode()) {
        case u'A': {
            const std::int64_t w = textWidth_(piece, fontSize_, fontStyle_);
            if (IsLetter(at(0), 'C'))
                x_ = Saturate((width - w) / 2);
            else if (IsLetter(at(0), 'L'))
                x_ = 1;
            else if (IsLetter(at(0), 'R'))
                x_ = Saturate(width - w - 1);
            break;
        }
        case u'B':
            if (const auto color = ColorDigit(at(0)))
                background_ = *color;
            else if (IsLetter(at(0), 'O'))
                background_ = baseBackground_;
            break;
        case u'C':
            if (const auto color = ColorDigit(at(0)))
                textColor_ = *color;
            else if (IsLetter(at(0), 'O'))
                textColor_ = setup_.FontColor;
            break;
        case u'F':
            if (const auto color = ColorDigit(at(0)))
                baseBackground_ = *color;
            // Runs even if the digit names no colour: the text background goes back to the base,
            // and the base is recorded as a fill once more.
            background_ = baseBackground_;
            result_.Fills.push_back(baseBackground_);
            break;
        case u'G':
            // The range check guards the array: a negative number such as "-1" parses but is no
            // mark. A mark not yet set sends x to 0.
            if (const auto n = number(); n && *n >= 0 && *n < int(marks_.size()))
                x_ = marks_[std::size_t(*n)];
            break;
        case u'H': {
            const auto numerator = ParseMarkupNumber(QStringView(argument).left(2));
            // Two characters each for numerator and denominator: "0103" with width 300 gives 100.
            // If a bar cut the argument to one character, the start is held at its end, the
            // denominator is empty and x stays.
            const auto denominator = ParseMarkupNumber(QStringView(argument).mid(std::min<qsizetype>(2, argument.size()), 2));
            if (numerator && denominator && *denominator != 0)
                x_ = Saturate(width * *numerator / *denominator);
            break;
        }
        case u'I':
            if (const auto n = number()) {
                // Zero restores the setup's size. Sizes from 1 to 5 and negative ones are ignored.
                if (*n == 0)
                    currentSize_ = setup_.FontSize;
                else if (*n > 5)
                    currentSize_ = *n;
                fontSize_ = currentSize_;
            }
            break;
        case u'L':
            if (const auto n = number())
                x_ = Saturate(std::int64_t(x_) - *n);
            break;
        case u'M':
            if (const auto n = number(); n && *n >= 0 && *n < int(marks_.size()))
                marks_[std::size_t(*n)] = x_;
            break;
        case u'P':
            if (const auto n = number())
                x_ = *n;
            break;
        case u'R':
            if (const auto n = number())
                x_ = Saturate(std::int64_t(x_) + *n);
            break;
        case u'S': {
            // An unknown style letter leaves the bit at 0, so that neither setting nor clearing
            // changes anything.
            TFontStyles bit = 0;
            switch (AsciiUpper(at(0)).unicode()) {
            case u'B': bit = fsBold; break;
            case u'I': bit = fsItalic; break;
            case u'U': bit = fsUnderline; break;
            case u'S': bit = fsStrikeOut; break;
            default: break;
            }
            // The second character switches the style on or off; styles add up, so bold stays on
            // while italic is added.
            if (at(1) == QLatin1Char('1'))
                fontStyle_ |= bit;
            else if (at(1) == QLatin1Char('0'))
                fontStyle_ &= TFontStyles(~bit);
            break;
        }
        case u'T':
            if (const auto n = number())
                y_ = *n;
            break;
        default:
            break;
        }
    }

    const TLineSetup& setup_;
    const TTextWidth& textWidth_;
    TSplitLine& result_;
    std::int32_t x_ = 1;
    std::int32_t y_ = 0;
    TColor textColor_;
    TColor baseBackground_;
    TColor background_;
    int currentSize_;
    int fontSize_;          // the canvas font's size, what text is measured in
    TFontStyles fontStyle_; // the canvas font's style
    std::array<std::int32_t, 100> marks_{}; // every item starts with all marks at 0
};

} // namespace

// With § as the special character, "§C9§Hi§P050§Yo" gives the groups (C9, Hi) and (P050, Yo). Text
// before the first special character belongs to no group and is dropped, which is why SplitLine
// puts a prefix before such lines. In a group that is never closed, the rest of the line counts as
// codes.
std::vector<TMarkupGroup> SplitGroups(QStringView line, QChar special)
{
    std::vector<TMarkupGroup> groups;
    bool inGroup = false;
    qsizetype runStart = 0;
    // Appends the run of ordinary characters that ends before position end.
    const auto flush = [&](qsizetype end) {
        if (groups.empty() || end == runStart)
            return;
        (inGroup ? groups.back().Codes : groups.back().Piece) += line.mid(runStart, end - runStart);
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != special)
            continue;
        flush(i);
        inGroup = !inGroup;
        if (inGroup)
            groups.emplace_back();
        runStart = i + 1;
    }
    flush(line.size());
    return groups;
}

// ApplyCodeGroup takes this many characters after the letter as its argument, whatever they are,
// so a letter among them is not read as a code. Unknown letters take none.
int MarkupArgumentLength(QChar letter)
{
    switch (AsciiUpper(letter).unicode()) {
    case u'A': case u'B': case u'C': case u'F': return 1;
    case u'G': case u'I': case u'M': case u'S': case u'T': return 2;
    case u'L': case u'P': case u'R': return 3;
    case u'H': return 4;
    default: return 0;
    }
}

// The whole argument must be a number after leading spaces: " 12" gives 12, "$1F" and "x1F" give
// 31, while "12 " and a lone "-" give nothing. A sign and a hexadecimal prefix cannot be combined.
std::optional<int> ParseMarkupNumber(QStringView argument)
{
    qsizetype i = 0;
    const qsizetype n = argument.size();
    while (i < n && argument[i] == QLatin1Char(' '))
        ++i;
    if (i == n)
        return std::nullopt;

    bool hex = false;
    bool negative = false;
    const QChar first = argument[i];
    if (first == QLatin1Char('+') || first == QLatin1Char('-')) {
        negative = first == QLatin1Char('-');
        ++i;
    } else if (first == QLatin1Char('$') || first == QLatin1Char('x') || first == QLatin1Char('X')) {
        hex = true;
        ++i;
    } else if (first == QLatin1Char('0') && i + 1 < n
               && (argument[i + 1] == QLatin1Char('x') || argument[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    if (i == n)
        return std::nullopt;

    std::int64_t value = 0;
    for (; i < n; ++i) {
        const int digit = DigitValue(argument[i], hex);
        if (digit < 0)
            return std::nullopt;
        value = value * (hex ? 16 : 10) + digit;
        // Checked after each digit, so the 64-bit value cannot overflow however long the argument
        // is.
        if (value > INT_MAX)
            return std::nullopt;
    }
    return int(negative ? -value : value);
}

TSplitLine SplitLine(const QString& line, const TLineSetup& setup, const TTextWidth& textWidth)
{
    TSplitLine result;
    // An empty line gives neither segments nor fills, and front() below needs at least one
    // character.
    if (line.isEmpty())
        return result;

    const QChar special = setup.SpecialCharacter;
    // A line without leading markup reads as if it began with "§P001§".
    const QString prefixed = line.front() == special
        ? line
        : QString(special) + QLatin1String("P001") + QString(special) + line;

    TLineState state(setup, textWidth, result);
    for (const TMarkupGroup& group : SplitGroups(prefixed, special)) {
        state.ApplyCodeGroup(group);
        // A group without text adds no segment, but its codes still act on later groups: in
        // "§C9§§SB1§Hi" the text is both red and bold.
        if (!group.Piece.isEmpty())
            state.AddSegment(group.Piece);
    }
    return result;
}

// Joins the codes of all groups into one string and searches it without splitting it into codes
// and arguments. With a starting size of 10, the codes "I20T05" give size 20 and offset 5.
TMeasureScan ScanForMeasure(const QString& line, QChar special, int fontSize)
{
    TMeasureScan scan;
    scan.FontSize = fontSize;
    QString codes;
    bool inGroup = false;
    for (const QChar c : line) {
        if (c == special)
            inGroup = !inGroup;
        else
            (inGroup ? codes : scan.PlainText) += c;
    }

    // Every T or I counts, also one inside another code's argument, and the two
    // characters after it may run into the "00" appended here.
    const qsizetype length = codes.size();
    codes += QLatin1String("00");
    for (qsizetype j = 0; j < length; ++j) {
        const QChar letter = AsciiUpper(codes[j]);
        if (letter != QLatin1Char('T') && letter != QLatin1Char('I'))
            continue;
        const auto value = ParseMarkupNumber(QStringView(codes).mid(j + 1, 2));
        if (!value)
            continue;
        if (letter == QLatin1Char('T') && *value > scan.LargestOffset)
            scan.LargestOffset = *value;
        else if (letter == QLatin1Char('I') && *value > 5 && *value > scan.FontSize)
            scan.FontSize = *value;
    }
    return scan;
}
