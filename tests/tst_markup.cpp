// Markup lines: splitting, code reading and the segments a line is drawn as.
#include "controls/core/markup.h"

#include <QTest>

#include <climits>

namespace {

constexpr TColor kFont = clWindowText;
constexpr TColor kBase = clWindow;

// A text is 4 pixels a character at 8 points, half the size in general, and
// one pixel more a character when bold; so a wrong font at measuring shows.
int FakeWidth(const QString& text, int pointSize, TFontStyles style)
{
    return int(text.size()) * (pointSize / 2 + ((style & fsBold) ? 1 : 0));
}

TLineSetup Setup(int width)
{
    TLineSetup setup;
    setup.Width = width;
    setup.FontColor = kFont;
    setup.FontSize = 8;
    setup.BrushColor = kBase;
    return setup;
}

// Puts a segment into one line of text, so that a failed compare prints every field. The defaults
// are an unstyled segment in the font of Setup, and rows name only what their codes change. xEnd
// is one past the last pixel: abc from x 1 is 12 wide and ends at 13.
QString Segment(const QString& text, int xStart, int xEnd, int style = 0, int size = 8,
                TColor color = kFont, TColor back = kBase, int y = 0)
{
    // The text is filled in first, so a percent sign with a digit in it would be taken for one of
    // the later places; the texts here hold none.
    return QStringLiteral("%1|x %2..%3|style %4|size %5|colour %6|back %7|y %8")
        .arg(text).arg(xStart).arg(xEnd).arg(style).arg(size)
        .arg(color, 8, 16, QLatin1Char('0')).arg(back, 8, 16, QLatin1Char('0')).arg(y);
}

QStringList Describe(const std::vector<TReszlet>& segments)
{
    QStringList out;
    for (const TReszlet& s : segments)
        out << Segment(s.Text, s.XStart, s.XEnd, s.FontStyle, s.FontSize, s.TextColor, s.BackColor, s.YOffset);
    return out;
}

QString Fills(const std::vector<TColor>& fills)
{
    QStringList out;
    for (TColor color : fills)
        out << QString::number(color, 16);
    return out.join(QLatin1Char(','));
}

} // namespace

class TestMarkup : public QObject {
    Q_OBJECT
private slots:
    // Codes act from left to right, and their state carries over from group to group:
    // §P050§a§R010§b draws a from 50 to 54 and moves b ten on from there, to 64. A position that
    // cannot be read leaves x where it was, so such rows expect the start at 1.
    void segments_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("fills");

        const QString none;
        QTest::newRow("plain line from x 1") << "abc" << 200 << QStringList{Segment("abc", 1, 13)} << none;
        QTest::newRow("empty line") << "" << 200 << QStringList{} << none;
        QTest::newRow("empty group") << "§§abc" << 200 << QStringList{Segment("abc", 1, 13)} << none;
        QTest::newRow("unterminated group has no piece") << "abc§C9" << 200 << QStringList{Segment("abc", 1, 13)} << none;
        QTest::newRow("odd count, last group empty") << "§C9§a§" << 200 << QStringList{Segment("a", 1, 5, 0, 8, clRed)} << none;
        QTest::newRow("colour back to the font's")
            << "§C9§red§CO§plain" << 200
            << QStringList{Segment("red", 1, 13, 0, 8, clRed), Segment("plain", 13, 33)} << none;
        QTest::newRow("o in either case") << "§C9§a§co§b" << 200
            << QStringList{Segment("a", 1, 5, 0, 8, clRed), Segment("b", 5, 9)} << none;
        QTest::newRow("colour digits in either case") << "§CaBf§x" << 200
            << QStringList{Segment("x", 1, 5, 0, 8, clLime, clWhite)} << none;
        QTest::newRow("background then base") << "§BC§a§BO§b" << 200
            << QStringList{Segment("a", 1, 5, 0, 8, kFont, clBlue), Segment("b", 5, 9)} << none;
        QTest::newRow("position and move right") << "§P050§a§R010§b" << 200
            << QStringList{Segment("a", 50, 54), Segment("b", 64, 68)} << none;
        QTest::newRow("move left") << "§P050L010§x" << 200 << QStringList{Segment("x", 40, 44)} << none;
        // M01 stores x while it is still 1, before P100 moves it; G01 then takes b back to 1. With
        // the codes run in another order the mark would hold 100.
        QTest::newRow("mark holds x before P") << "§M01P100§a§G01§b" << 200
            << QStringList{Segment("a", 100, 104), Segment("b", 1, 5)} << none;
        QTest::newRow("unset mark reads 0") << "§G05§x" << 200 << QStringList{Segment("x", 0, 4)} << none;
        QTest::newRow("mark out of range does nothing") << "§M-1P100§a§G-1§b" << 200
            << QStringList{Segment("a", 100, 104), Segment("b", 104, 108)} << none;
        // The four digits are a numerator and a denominator of the width: 1/2 of 201 is 100.5, cut
        // to 100. The result is a position, not a step from the x before it.
        QTest::newRow("proportional half, truncated") << "§H0102§mid" << 201 << QStringList{Segment("mid", 100, 112)} << none;
        QTest::newRow("proportional zero denominator") << "§H0100§mid" << 201 << QStringList{Segment("mid", 1, 13)} << none;
        QTest::newRow("proportional unreadable") << "§H01xx§mid" << 201 << QStringList{Segment("mid", 1, 13)} << none;
        // 99 times a width of 100 000 000 is 9 900 000 000, past the range of int, so both ends
        // stop at INT_MAX; plain int arithmetic would overflow.
        QTest::newRow("proportional saturates") << "§H9901§x" << 100000000
            << QStringList{Segment("x", INT_MAX, INT_MAX)} << none;
        QTest::newRow("align right one short of the edge") << "§AR§right" << 200 << QStringList{Segment("right", 179, 199)} << none;
        QTest::newRow("align left") << "§P050AL§left" << 200 << QStringList{Segment("left", 1, 17)} << none;
        // Centring uses the width without bold: 8 × 4 = 32, so x is (200 - 32) / 2 = 84. The text
        // is then measured bold at 5 a character and ends at 84 + 40 = 124, a little right of the
        // middle.
        QTest::newRow("header centred in the regular width")
            << "§ACSB1§Kandrelo" << 200 << QStringList{Segment("Kandrelo", 84, 124, fsBold)} << none;
        QTest::newRow("size") << "§I12§big" << 200 << QStringList{Segment("big", 1, 19, 0, 12)} << none;
        QTest::newRow("size 5 keeps the font's") << "§I05§x" << 200 << QStringList{Segment("x", 1, 5)} << none;
        QTest::newRow("size 00 returns") << "§I20I00§x" << 200 << QStringList{Segment("x", 1, 5)} << none;
        QTest::newRow("bold on and off") << "§SB1§bold§SB0§plain" << 200
            << QStringList{Segment("bold", 1, 21, fsBold), Segment("plain", 21, 41)} << none;
        QTest::newRow("unknown style") << "§SX1§x" << 200 << QStringList{Segment("x", 1, 5)} << none;
        QTest::newRow("lower-case codes") << "§sb1c9§x" << 200 << QStringList{Segment("x", 1, 6, fsBold, 8, clRed)} << none;
        QTest::newRow("italic underline strike-out") << "§SI1SU1SS1§x" << 200
            << QStringList{Segment("x", 1, 5, fsItalic | fsUnderline | fsStrikeOut)} << none;
        QTest::newRow("vertical offset") << "§T05§low" << 200 << QStringList{Segment("low", 1, 13, 0, 8, kFont, kBase, 5)} << none;
        QTest::newRow("fill") << "§F9§x" << 200 << QStringList{Segment("x", 1, 5, 0, 8, kFont, clRed)} << "ff";
        // F moves the base as well as filling, so BO later returns to red and not to the control's
        // window colour.
        QTest::newRow("fill stays the base") << "§F9§x§BO§y" << 200
            << QStringList{Segment("x", 1, 5, 0, 8, kFont, clRed), Segment("y", 5, 9, 0, 8, kFont, clRed)} << "ff";
        QTest::newRow("fill without a digit fills with the base") << "§FZ§x" << 200
            << QStringList{Segment("x", 1, 5)} << QString::number(kBase, 16);
        QTest::newRow("bar ends an argument") << "§P12|§x" << 200 << QStringList{Segment("x", 12, 16)} << none;
        QTest::newRow("bar instead of a colour") << "§C|§x" << 200 << QStringList{Segment("x", 1, 5)} << none;
        QTest::newRow("bar instead of a style") << "§S|§x" << 200 << QStringList{Segment("x", 1, 5)} << none;
        QTest::newRow("bar alone is a code") << "§|P010§x" << 200 << QStringList{Segment("x", 10, 14)} << none;
        QTest::newRow("bar leaves an empty argument") << "§P|§x" << 200 << QStringList{Segment("x", 1, 5)} << none;
        QTest::newRow("unknown letter") << "§X§x" << 200 << QStringList{Segment("x", 1, 5)} << none;
        QTest::newRow("code cut short by the group's end") << "§P01§x" << 200 << QStringList{Segment("x", 1, 5)} << none;
        QTest::newRow("hex after $") << "§P$10§x" << 200 << QStringList{Segment("x", 16, 20)} << none;
        QTest::newRow("hex after x") << "§Px1F§x" << 200 << QStringList{Segment("x", 31, 35)} << none;
        QTest::newRow("hex after 0x") << "§P0x1§x" << 200 << QStringList{Segment("x", 1, 5)} << none;
        QTest::newRow("leading blank") << "§P 12§x" << 200 << QStringList{Segment("x", 12, 16)} << none;
        QTest::newRow("trailing blank is no number") << "§P12 §x" << 200 << QStringList{Segment("x", 1, 5)} << none;
        QTest::newRow("negative position") << "§P-05§x" << 200 << QStringList{Segment("x", -5, -1)} << none;
        QTest::newRow("plus sign") << "§P+07§x" << 200 << QStringList{Segment("x", 7, 11)} << none;
        QTest::newRow("codes of an empty piece still act") << "§P010§§P020R005§b" << 200
            << QStringList{Segment("b", 25, 29)} << none;
        // Each segment starts where the last one ended, measured in its own font: 24 bold
        // characters at 5 take 120 pixels, from 1 to 121, then 8 plain ones at 4 end at 153. A
        // wrong width would shift all that follows.
        QTest::newRow("page-load line")
            << "§C5SB1§TLibraryForm.PicLoad[12]§COSB0§ time : §C2§37/100 s§CO§ at §C4§14:05:09" << 300
            << QStringList{Segment("TLibraryForm.PicLoad[12]", 1, 121, fsBold, 8, clPurple),
                           Segment(" time : ", 121, 153),
                           Segment("37/100 s", 153, 185, 0, 8, clGreen),
                           Segment(" at ", 185, 201),
                           Segment("14:05:09", 201, 233, 0, 8, clNavy)}
            << none;
    }
    void segments()
    {
        QFETCH(QString, line);
        QFETCH(int, width);
        QFETCH(QStringList, expected);
        QFETCH(QString, fills);
        const TSplitLine split = SplitLine(line, Setup(width), FakeWidth);
        QCOMPARE(Describe(split.Segments), expected);
        QCOMPARE(Fills(split.Fills), fills);
    }

    void startsFromTheControlsFontAndBrush()
    {
        TLineSetup setup = Setup(200);
        setup.FontColor = clTeal;
        setup.FontSize = 10;
        setup.FontStyle = fsItalic;
        setup.BrushColor = clHighlight;
        // I00 goes back to the control's size of 10, not to a fixed one, so a is 10 / 2 = 5 wide.
        // FA comes after a, which keeps clHighlight behind it; only b gets clLime.
        const TSplitLine split = SplitLine(QStringLiteral("§I00§a§FA§b"), setup, FakeWidth);
        QCOMPARE(Describe(split.Segments),
                 (QStringList{Segment("a", 1, 6, fsItalic, 10, clTeal, clHighlight),
                              Segment("b", 6, 11, fsItalic, 10, clTeal, clLime)}));
    }

    void otherSpecialCharacter()
    {
        TLineSetup setup = Setup(200);
        setup.SpecialCharacter = QLatin1Char('#');
        // With another mark set, § is ordinary text: the piece is red§x, five characters, 20
        // pixels from 1 to 21.
        const TSplitLine split = SplitLine(QStringLiteral("#C9#red§x"), setup, FakeWidth);
        QCOMPARE(Describe(split.Segments), QStringList{Segment("red§x", 1, 21, 0, 8, clRed)});
    }

    void manyGroupsHaveNoLimit()
    {
        QString line;
        for (int i = 0; i < 1000; ++i)
            line += QStringLiteral("§R001§a");
        const TSplitLine split = SplitLine(line, Setup(200), FakeWidth);
        QCOMPARE(int(split.Segments.size()), 1000);
        // Each round moves one pixel and draws four, so starts are 5 apart from 1 + 1 = 2. The
        // thousandth is at 4997, far past the width of 200: nothing is clipped or wrapped.
        QCOMPARE(split.Segments.back().XStart, 2 + 5 * 999);
    }

    void longTextIsKeptWhole()
    {
        const QString text(100000, QLatin1Char('w'));
        const TSplitLine split = SplitLine(QStringLiteral("§C2§") + text, Setup(200), FakeWidth);
        QCOMPARE(int(split.Segments.size()), 1);
        QCOMPARE(split.Segments[0].Text, text);
        QCOMPARE(split.Segments[0].XEnd, 1 + 400000);
    }

    // H9901 on the widest control asks for 99 times INT_MAX and stops at INT_MAX, and R999 cannot
    // push x any further. The later moves left count from that held value, so b starts 2 × 999 =
    // 1998 below it.
    void positionsSaturateInsteadOfWrapping()
    {
        QString line = QStringLiteral("§P999§");
        for (int i = 0; i < 3; ++i)
            line += QStringLiteral("§H9901§");
        line += QStringLiteral("§R999§a§L999L999§b");
        const TSplitLine split = SplitLine(line, Setup(INT_MAX), FakeWidth);
        QCOMPARE(split.Segments.front().XStart, INT_MAX);
        QCOMPARE(split.Segments.back().XStart, INT_MAX - 1998);
    }

    void groups_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << "" << QStringList{};
        // SplitGroups alone loses the text ahead of the first mark; SplitLine keeps it, as the row
        // abc§C9 in segments_data shows.
        QTest::newRow("text before the first group is dropped") << "ab§C1§cd" << QStringList{"C1/cd"};
        QTest::newRow("two in a row") << "§§x" << QStringList{"/x"};
        QTest::newRow("closing pair") << "§A§§B§y" << QStringList{"A/", "B/y"};
        QTest::newRow("odd count") << "§A§x§B" << QStringList{"A/x", "B/"};
    }
    void groups()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const TMarkupGroup& group : SplitGroups(line, kDefaultSpecialCharacter))
            got << group.Codes + QLatin1Char('/') + group.Piece;
        QCOMPARE(got, expected);
    }

    // Leading blanks, one sign, or a hex prefix of $, x or 0x are taken; a sign with hex, trailing
    // blanks and bare hex digits are not. A refusal is an empty optional, distinct from a valid 0,
    // and numbers compares the value only where valid is true.
    void numbers_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "050" << true << 50;
        QTest::newRow("leading blanks") << "  7" << true << 7;
        QTest::newRow("minus") << "-12" << true << -12;
        QTest::newRow("plus") << "+3" << true << 3;
        QTest::newRow("dollar hex") << "$fF" << true << 255;
        QTest::newRow("x hex") << "X1a" << true << 26;
        QTest::newRow("0x hex") << "0x1" << true << 1;
        QTest::newRow("zero") << "0" << true << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blanks only") << "   " << false << 0;
        QTest::newRow("trailing blank") << "12 " << false << 0;
        QTest::newRow("sign alone") << "-" << false << 0;
        QTest::newRow("hex prefix alone") << "0x" << false << 0;
        QTest::newRow("hex digits without prefix") << "1A" << false << 0;
        QTest::newRow("sign and hex") << "-$1" << false << 0;
        QTest::newRow("letters") << "ab" << false << 0;
        QTest::newRow("too large") << "99999999999" << false << 0;
    }
    void numbers()
    {
        QFETCH(QString, argument);
        QFETCH(bool, valid);
        QFETCH(int, value);
        const auto number = ParseMarkupNumber(argument);
        QCOMPARE(number.has_value(), valid);
        if (valid)
            QCOMPARE(*number, value);
    }

    // The scan finds the largest offset and font size without laying the line out: the codes of
    // the groups are joined, with zeros added at the end, and searched for T and I. It does not
    // follow the code grammar, so it can find more than is drawn. The size does not drop below the
    // 8 passed in, nor the offset below 0.
    void measureScan_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("size");
        QTest::newRow("plain") << "abc" << "abc" << 0 << 8;
        QTest::newRow("offset and size") << "§T05I12§x" << "x" << 5 << 12;
        QTest::newRow("largest offset wins") << "§T07§a§T03§b" << "ab" << 7 << 8;
        QTest::newRow("small size does not shrink") << "§I04§x" << "x" << 0 << 8;
        // SI1 draws italic, but the scan sees the I, takes the 1 and an added zero after it, and
        // reads a size of 10.
        QTest::newRow("I inside another code's argument") << "§SI1§x" << "x" << 0 << 10;
        QTest::newRow("across group borders") << "§T0§a§5§b" << "ab" << 5 << 8;
        QTest::newRow("into the appended zeros") << "§T§x" << "x" << 0 << 8;
        QTest::newRow("negative offset") << "§T-5§x" << "x" << 0 << 8;
        // Text before the first mark counts as plain text and is not searched, so its T09 leaves
        // the offset at 0.
        QTest::newRow("no prefix for plain text") << "T09§I20§" << "T09" << 0 << 20;
    }
    void measureScan()
    {
        QFETCH(QString, line);
        QFETCH(QString, plain);
        QFETCH(int, offset);
        QFETCH(int, size);
        const TMeasureScan scan = ScanForMeasure(line, kDefaultSpecialCharacter, 8);
        QCOMPARE(scan.PlainText, plain);
        QCOMPARE(scan.LargestOffset, offset);
        QCOMPARE(scan.FontSize, size);
    }
};

// No application object exists here, so nothing these tests call may need fonts or widgets;
// FakeWidth takes the place of real measuring.
QTEST_APPLESS_MAIN(TestMarkup)
#include "tst_markup.moc"
