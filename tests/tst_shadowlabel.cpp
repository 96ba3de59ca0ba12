// The shadow label: its shadow settings, repainting, and the pixels it draws.
#include "controls/ShadowLabel.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTest>

#include <functional>
#include <memory>

// Checks the label by rendering it and comparing pixels, with no stored reference pictures.
// MakeLabel builds a label in three flat colours, Render grabs it, and the expected picture is
// worked out by Composed or Shifted from an earlier grab of the same label, so the result does not
// hang on which font is installed. The pixel tests therefore grab the plain text first, then
// change a setting and grab again. The repaint test instead shows the label and counts its paint
// events. The declaration here lets TShadowParams travel through QTest data columns.
Q_DECLARE_METATYPE(TShadowParams)

namespace {

// These carry no alpha byte, so they compare equal to a pixel only after it has been masked with
// 0xFFFFFF, as At and InkBounds do.
constexpr QRgb kBlack = 0x000000;
constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kWhite = 0xFFFFFF;

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Counting begins here, so the counter has to be made after the label's first paint has gone
    // by.
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning false passes the event on, so the widget still paints while it is being
        // counted.
        return false;
    }
};

// Black crisp text on white with a red shadow, so every pixel is one of three colours.
std::unique_ptr<TShadowLabel> MakeLabel(const QString& caption, QWidget* parent = nullptr)
{
    // With a parent given, the pointer still owns the label. It must be destroyed before the
    // parent, which would otherwise delete the label as its child.
    auto label = std::make_unique<TShadowLabel>(parent);
    QFont font = label->font();
    font.setPixelSize(15);
    // Composed knows ink by its being exactly black. Smoothed edges would give grey pixels, which
    // it would take for background.
    font.setStyleStrategy(QFont::NoAntialias);
    label->setFont(font);
    // This comes before the geometry and the caption, since with auto-size on a new caption
    // changes the label's size.
    label->SetAutoSize(false);
    label->setGeometry(0, 0, 80, 30);
    label->SetCaption(caption);
    label->SetColor(clWhite);
    label->SetFontColor(clBlack);
    label->SetShadowColor(clRed);
    return label;
}

QImage Render(QWidget& widget)
{
    // Images of different formats never compare equal, so the grab is brought to the format that
    // Composed and Shifted build.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb At(const QImage& image, int x, int y, QRgb outside)
{
    // A position off the image gives `outside`, so ink moved across an edge is cut off there and
    // nothing beyond the image is read.
    return image.rect().contains(x, y) ? image.pixel(x, y) & 0xFFFFFF : outside;
}

// What a label shows when a copy of the plain text's ink, moved by (dx, dy)
// and coloured `under`, lies beneath the ink coloured `over`.
QImage Composed(const QImage& plain, int dx, int dy, QRgb under, QRgb over, QRgb background)
{
    QImage expected(plain.size(), QImage::Format_RGB32);
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) {
            QRgb colour = background;
            // Looking back by (dx, dy) moves the ink forward: with dx = dy = 1, ink at (10, 5)
            // colours the pixel (11, 6).
            if (At(plain, x - dx, y - dy, background) == kBlack)
                colour = under;
            // The text is decided last, so it wins wherever it overlaps its own moved copy.
            if (At(plain, x, y, background) == kBlack)
                colour = over;
            expected.setPixel(x, y, 0xFF000000 | colour);
        }
    return expected;
}

// The image moved by (dx, dy), with white coming in at the edges.
QImage Shifted(const QImage& image, int dx, int dy)
{
    // The move is made into a second image, so pixels already written are never read back as
    // source.
    QImage shifted(image.size(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            shifted.setPixel(x, y, 0xFF000000 | At(image, x - dx, y - dy, kWhite));
    return shifted;
}

// The height of a line of text as it is laid out in the font.
int TextHeight(const QFont& font)
{
    // "Hxg" has both an ascender and a descender. The wide rectangle leaves room for it on one
    // line.
    return QFontMetrics(font).boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Hxg")).height();
}

QRect InkBounds(const QImage& image, QRgb background)
{
    // A null rectangle united with another gives the other, so the first ink pixel starts the
    // bounds. An image without ink returns them invalid.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != background)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

class TestShadowLabel : public QObject {
    Q_OBJECT
private slots:
    void defaults()
    {
        TShadowLabel label;
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(label.GetShadow(), (TShadowParams{true, clBlack, 1}));
        QCOMPARE(label.Alignment(), taLeftJustify);
        QCOMPARE(label.Layout(), tlTop);
        QVERIFY(label.AutoSize());
        QVERIFY(label.ShowAccelChar());
        QVERIFY(!label.Transparent());
        QVERIFY(!label.WordWrap());
        QVERIFY(label.ParentColor());
        QCOMPARE(label.Color(), clWindow);
    }

    void settersRepaintOnlyOnChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("paints");
        QTest::addColumn<TShadowParams>("after");
        // The same values that defaults() checks on a new label. The rows that set one of them
        // again therefore expect no paint.
        const TShadowParams start{true, clBlack, 1};
        QTest::newRow("same depth") << "depth 1" << 0 << start;
        QTest::newRow("other depth") << "depth 3" << 1 << TShadowParams{true, clBlack, 3};
        QTest::newRow("same colour") << "colour black" << 0 << start;
        QTest::newRow("other colour") << "colour red" << 1 << TShadowParams{true, clRed, 1};
        QTest::newRow("same flag") << "shadowed" << 0 << start;
        QTest::newRow("other flag") << "not shadowed" << 1 << TShadowParams{false, clBlack, 1};
        QTest::newRow("all three the same") << "shadow same" << 0 << start;
        QTest::newRow("only the depth differs") << "shadow depth 2" << 1 << TShadowParams{true, clBlack, 2};
    }
    void settersRepaintOnlyOnChange()
    {
        QFETCH(QString, change);
        QFETCH(int, paints);
        QFETCH(TShadowParams, after);
        TShadowLabel label;
        label.SetCaption(QStringLiteral("Kandrelo v1.0"));
        label.show();
        // The first paint comes with the exposure. It has to be over before the counter is
        // installed, or it would be counted too.
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QApplication::processEvents();
        PaintCounter counter(label);

        // Each row's text picks one call. A new row needs a branch here, or nothing is changed.
        if (change == "depth 1") label.SetShadowDepth(1);
        else if (change == "depth 3") label.SetShadowDepth(3);
        else if (change == "colour black") label.SetShadowColor(clBlack);
        else if (change == "colour red") label.SetShadowColor(clRed);
        else if (change == "shadowed") label.SetShadowed(true);
        else if (change == "not shadowed") label.SetShadowed(false);
        else if (change == "shadow same") label.SetShadow({true, clBlack, 1});
        else if (change == "shadow depth 2") label.SetShadow({true, clBlack, 2});
        // An update() only posts its paint event, so the event loop must run before the count
        // means anything.
        QApplication::processEvents();

        QCOMPARE(counter.count, paints);
        // The parameters are read as a whole and then one by one, so that the single getters are
        // held to the same values.
        QCOMPARE(label.GetShadow(), after);
        QCOMPARE(label.GetShadowed(), after.Shadowed);
        QCOMPARE(label.GetShadowColor(), after.ShadowColor);
        QCOMPARE(label.GetShadowDepth(), after.ShadowDepth);
    }

    void shadowPixels_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("shadowed");
        QTest::newRow("depth 1") << 1 << true;
        // The copy lies exactly under the ink, so the picture equals the plain one.
        QTest::newRow("depth 0 hides under the text") << 0 << true;
        QTest::newRow("depth -2 goes up and left") << -2 << true;
        QTest::newRow("depth 3") << 3 << true;
        // A depth other than 0 with the flag off shows that the flag alone decides whether a
        // shadow is drawn.
        QTest::newRow("no shadow") << 2 << false;
    }
    void shadowPixels()
    {
        QFETCH(int, depth);
        QFETCH(bool, shadowed);
        auto label = MakeLabel(QStringLiteral("Hxg"));
        label->setGeometry(0, 0, 80, 30);
        label->SetShadowed(false);
        const QImage plain = Render(*label);
        // A label that drew nothing would match its expected picture too, so ink is required
        // first.
        QVERIFY(InkBounds(plain, kWhite).isValid());

        label->SetShadow({shadowed, clRed, depth});
        const QImage shown = Render(*label);
        const QImage expected = shadowed ? Composed(plain, depth, depth, kRed, kBlack, kWhite) : plain;
        QCOMPARE(shown, expected);
    }

    void disabledLooksEngraved_data()
    {
        QTest::addColumn<bool>("shadowed");
        QTest::newRow("shadowed") << true;
        QTest::newRow("not shadowed") << false;
    }
    void disabledLooksEngraved()
    {
        QFETCH(bool, shadowed);
        auto label = MakeLabel(QStringLiteral("Hxg"));
        QPalette palette = label->palette();
        // Only the Active colours are set, and the disabled label is expected to show them, so it
        // has to look them up in the Active group and not in the Disabled one.
        palette.setColor(QPalette::Active, QPalette::Light, QColor(0x00, 0xFF, 0x00));
        palette.setColor(QPalette::Active, QPalette::Dark, QColor(0x00, 0x00, 0xFF));
        label->setPalette(palette);
        label->SetShadowed(false);
        const QImage plain = Render(*label);

        // Red and depth 3 would be easy to see if the ordinary shadow were still drawn. The
        // expected copy lies one pixel off in both rows.
        label->SetShadow({shadowed, clRed, 3});
        label->setEnabled(false);
        QCOMPARE(Render(*label), Composed(plain, 1, 1, 0x00FF00, 0x0000FF, kWhite));
    }

    void transparentDrawsOverWhatLiesBeneath()
    {
        QWidget parent;
        parent.resize(100, 40);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, QColor(0, 0x80, 0));
        parent.setPalette(palette);
        parent.setAutoFillBackground(true);
        auto label = MakeLabel(QStringLiteral("Hxg"), &parent);
        label->SetShadowed(false);
        // Taken while the label is still opaque. Composed uses it only to find the ink and gets
        // the green background as an argument.
        const QImage plain = Render(*label);

        label->SetShadowed(true);
        label->SetTransparent(true);
        // The grab goes through the parent, so its green background is painted first and the label
        // over it.
        const QImage shown = parent.grab(label->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown, Composed(plain, 1, 1, kRed, kBlack, 0x008000));

        label->SetTransparent(false);
        const QImage opaque = parent.grab(label->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(opaque, Composed(plain, 1, 1, kRed, kBlack, kWhite));
    }

    void parentColourIsTheDefault()
    {
        QWidget parent;
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
        parent.setPalette(palette);
        // SetColor is not called, so ParentColor keeps its default and the label takes the
        // parent's window colour.
        TShadowLabel label(&parent);
        label.SetCaption(QString());
        // The u suffix makes both sides unsigned, as QCOMPARE wants two values of one type.
        QCOMPARE(Render(label).pixel(0, 0) & 0xFFFFFF, 0x123456u);
    }

    void layout_data()
    {
        // The enumerations travel as int and are cast back in layout(), which spares them a
        // metatype declaration.
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<bool>("offsetIsHalf");
        QTest::newRow("centre, from the left edge even when centred") << int(tlCenter) << int(taCenter) << true;
        QTest::newRow("centre, right-aligned") << int(tlCenter) << int(taRightJustify) << true;
        QTest::newRow("bottom") << int(tlBottom) << int(taLeftJustify) << false;
    }
    void layout()
    {
        QFETCH(int, layout);
        QFETCH(int, alignment);
        QFETCH(bool, offsetIsHalf);
        auto label = MakeLabel(QStringLiteral("Hxg"));
        label->setGeometry(0, 0, 120, 40);
        label->SetShadowed(false);
        // The reference has the text at the top left. The other layouts are expected to be this
        // picture moved down.
        const QImage top = Render(*label);
        const int textHeight = TextHeight(label->font());

        label->SetLayout(TTextLayout(layout));
        label->SetAlignment(TAlignment(alignment));
        // For text 16 pixels high on the label of 40, the centre offset is 12 and the bottom
        // offset 24. An odd remainder rounds down.
        const int offset = offsetIsHalf ? (40 - textHeight) / 2 : 40 - textHeight;
        // The horizontal move is 0 even for the centred and right-aligned rows, so under these
        // layouts the alignment must not matter.
        QCOMPARE(Render(*label), Shifted(top, 0, offset));
        // With an offset of 0 the comparison above would pass without any move.
        QVERIFY(offset > 0);
    }

    void centredLayoutExample()
    {
        // A one-line text 16 pixels high on a label 40 high starts 12 pixels down.
        auto label = MakeLabel(QStringLiteral("Hxg"));
        QFont font = label->font();
        int pixelSize = 8;
        for (; pixelSize < 24; ++pixelSize) {
            font.setPixelSize(pixelSize);
            if (TextHeight(font) == 16)
                break;
        }
        // If no size from 8 to 23 fitted, the font still has the last size tried and this test
        // catches it.
        if (TextHeight(font) != 16)
            QSKIP("no font size here gives a 16-pixel line");
        label->setFont(font);
        label->setGeometry(0, 0, 120, 40);
        label->SetShadowed(false);
        const QImage top = Render(*label);
        label->SetLayout(tlCenter);
        label->SetAlignment(taCenter);
        QCOMPARE(Render(*label), Shifted(top, 0, 12));
    }

    void alignmentWithinTheLabel_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::newRow("left") << int(taLeftJustify);
        QTest::newRow("centre") << int(taCenter);
        QTest::newRow("right") << int(taRightJustify);
    }
    void alignmentWithinTheLabel()
    {
        QFETCH(int, alignment);
        auto label = MakeLabel(QStringLiteral("Hxg"));
        label->setGeometry(0, 0, 120, 30);
        label->SetShadowed(false);
        label->SetAlignment(TAlignment(alignment));
        const QRect ink = InkBounds(Render(*label), kWhite);
        const int width = QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("Hxg"));
        // With an advance of 30, the left edge is expected at 0, 45 or 90.
        const int expectedLeft = alignment == taLeftJustify ? 0 : alignment == taCenter ? (120 - width) / 2 : 120 - width;
        // Ink begins beside the pen position by the letter's own bearing, hence the three pixels
        // of tolerance.
        QVERIFY2(qAbs(ink.left() - expectedLeft) <= 3, qPrintable(QStringLiteral("%1 vs %2").arg(ink.left()).arg(expectedLeft)));
    }

    void textFlags()
    {
        auto label = MakeLabel(QStringLiteral("&Hxg"));
        label->setGeometry(0, 0, 200, 60);
        label->SetShadowed(false);
        const int line = QFontMetrics(label->font()).height();

        // The accelerator's ampersand is not drawn; without accelerators it is.
        const QImage accelImage = Render(*label);
        label->SetCaption(QStringLiteral("Hxg"));
        const QImage plainImage = Render(*label);
        const QRect accel = InkBounds(accelImage, kWhite);
        const QRect plain = InkBounds(plainImage, kWhite);
        // The underline may begin a little to the side of the H, so one pixel is allowed on the
        // left.
        QVERIFY(qAbs(accel.left() - plain.left()) <= 1);
        QCOMPARE(accel.right(), plain.right());
        QVERIFY(accelImage != plainImage); // the H is underlined
        label->SetCaption(QStringLiteral("&Hxg"));
        label->SetShowAccelChar(false);
        // The ampersand is now a drawn letter and pushes the text further right.
        QVERIFY(InkBounds(Render(*label), kWhite).right() > plain.right());

        // Tabs are expanded to tab stops.
        label->SetCaption(QStringLiteral("a\tb"));
        const int tabbed = InkBounds(Render(*label), kWhite).right();
        label->SetCaption(QStringLiteral("a b"));
        QVERIFY(tabbed > InkBounds(Render(*label), kWhite).right() + 10);

        // Word break wraps at the label's width.
        label->setGeometry(0, 0, 40, 60);
        label->SetCaption(QStringLiteral("wide wide wide"));
        // One line's ink ends above the line height even though the text is wider than 40 pixels.
        // Ink below it, as checked next, needs a second line.
        QVERIFY(InkBounds(Render(*label), kWhite).bottom() < line);
        label->SetWordWrap(true);
        QVERIFY(InkBounds(Render(*label), kWhite).bottom() > line);
    }

    void autoSizeFitsTheCaption()
    {
        TShadowLabel label;
        // The label is moved before the caption is set, so the check also shows that fitting the
        // size keeps the position.
        label.move(10, 5);
        label.SetCaption(QStringLiteral("Kandrelo v1.0"));
        const QFontMetrics metrics(label.font());
        // The rectangle is large enough that nothing wraps, and the flags cover tabs and
        // accelerators, both of which count towards the size.
        QCOMPARE(label.geometry(), QRect(QPoint(10, 5), metrics.boundingRect(QRect(0, 0, 10000, 10000),
                                                                              Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs | Qt::TextShowMnemonic,
                                                                              QStringLiteral("Kandrelo v1.0")).size()));
        label.SetAutoSize(false);
        label.resize(176, 17);
        // With auto-size off, a much shorter caption must leave the size alone.
        label.SetCaption(QStringLiteral("x"));
        QCOMPARE(label.size(), QSize(176, 17));
    }
};

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestShadowLabel)
#include "tst_shadowlabel.moc"
