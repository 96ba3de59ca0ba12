// Printing a page to PDF (fitted, the part on show, a poster at its own
// scale, grey) through the real preview, and the sheet layout behind it.
#include "app/adatok.h"
#include "app/core/pagerows.h"
#include "app/preferences.h"
#include "platform/core/jpegcodec.h"
#include "platform/messagedialog.h"
#include "tests/fixtures.h"
#include "tests/libjpegwriter.h"
#include "ui/main/main.h"
#include "ui/picture/core/posterlayout.h"
#include "ui/picture/core/printjob.h"
#include "ui/picture/kep.h"
#include "ui/picture/pagescale.h"
#include "ui/picture/printing.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMdiSubWindow>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPrintPreviewWidget>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>

#include <cmath>
#include <optional>
#include <utility>

#include <sys/stat.h>

#include <jpeglib.h>

using fixtures::Viewer;

namespace {

// A page with gentle gradients, so that a print resampled at another
// resolution still matches it closely, and waves that show any shift.
QImage SmoothPage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb(30 + x * 190 / std::max(1, width), 30 + y * 190 / std::max(1, height),
                                int(128 + 90 * std::sin(x / 23.0) * std::cos(y / 31.0))));
    return image;
}

// The JPEG stream with its JFIF density set.
QByteArray WithDensity(QByteArray stream, int units, int x, int y)
{
    if (stream.size() < 18 || uchar(stream[3]) != 0xE0 || !stream.mid(6, 5).startsWith("JFIF"))
        qFatal("no JFIF segment to patch");
    stream[13] = char(units);
    stream[14] = char(x >> 8);
    stream[15] = char(x & 0xFF);
    stream[16] = char(y >> 8);
    stream[17] = char(y & 0xFF);
    return stream;
}

QByteArray Jpeg(const QImage& image, int dpi = 0)
{
    const QByteArray stream = jpeg::Encode(image, 95);
    return dpi > 0 ? WithDensity(stream, 1, dpi, dpi) : stream;
}

// The same with a restart marker at every row of MCUs, as kandrelo-pack
// build writes pages: a page the viewer may hold in bands.
QByteArray JpegWithMarkers(const QImage& image, int dpi = 0)
{
    fixtures::LibjpegWriter writer(image.width(), image.height(), 4, JCS_EXT_BGRX);
    jpeg_set_quality(&writer.info(), 95, TRUE);
    writer.info().restart_in_rows = 1;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QByteArray stream = writer.Finish([&rgb](int y) { return rgb.constScanLine(y); });
    return dpi > 0 ? WithDensity(stream, 1, dpi, dpi) : stream;
}

// Pages over a megabyte held in bands while it lives.
struct HeldInBands {
    HeldInBands()
    {
        PageRows::SetPartialFrom(1);
        PageRows::SetHeldFrom(qint64(1) << 20);
    }
    ~HeldInBands()
    {
        PageRows::SetPartialFrom(4 * 1000 * 1000);
        PageRows::SetHeldFrom(0);
    }
};

// A4 with 10 mm margins, portrait, as the page setup remembers it.
void RememberA4()
{
    preferences::Set(QStringLiteral("print/paper"), int(QPageSize::A4));
    preferences::Set(QStringLiteral("print/orientation"), int(QPageLayout::Portrait));
    preferences::Set(QStringLiteral("print/marginsMm"), QJsonArray{10, 10, 10, 10});
}

// Answers Qt's print dialog with a PDF file (or with cancel).
struct PdfAnswer {
    QString path;
    int asked = 0;
    explicit PdfAnswer(const QString& file) : path(file)
    {
        printing::SetPrintDialogAnswerer([this](QPrinter& printer) {
            ++asked;
            if (path.isEmpty())
                return false;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            return true;
        });
    }
    ~PdfAnswer() { printing::SetPrintDialogAnswerer({}); }
};

// What the preview said and did.
struct PreviewSeen {
    QString sheets;
    bool shown = false;
};

// The preview's print button as the user sees it: the last one on its tool bar.
QAction* PrintButton(QPrintPreviewDialog& preview)
{
    auto* bar = preview.findChild<QToolBar*>();
    if (!bar || bar->actions().isEmpty())
        qFatal("the preview has no tool bar");
    return bar->actions().last();
}

// Ctrl+P through the real preview: picks what to print, grey, then its print button.
PreviewSeen PrintThroughPreview(TMainForm& frame, const QString& what, bool grey, bool print = true)
{
    PreviewSeen seen;
    fixtures::WithModal([&frame] { frame.Nyomtats2->trigger(); },
                        [&](QWidget& modal) {
                            auto* preview = qobject_cast<QPrintPreviewDialog*>(&modal);
                            if (!preview) {
                                modal.close();
                                return;
                            }
                            seen.shown = true;
                            if (auto* button = preview->findChild<QRadioButton*>(what))
                                button->click();
                            preview->findChild<QCheckBox*>(QStringLiteral("printGrey"))->setChecked(grey);
                            QCoreApplication::processEvents();
                            seen.sheets = preview->findChild<QLabel*>(QStringLiteral("printSheets"))->text();
                            if (!print) {
                                preview->reject();
                                return;
                            }
                            PrintButton(*preview)->trigger();
                        });
    return seen;
}

struct PdfInfo {
    int pages = 0;
    QSizeF points;
};

PdfInfo InfoOf(const QString& path)
{
    const fixtures::ProgramRun run = fixtures::RunProgram(QStringLiteral("pdfinfo"), {path});
    PdfInfo info;
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run.out);
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(run.out);
    if (pages.hasMatch())
        info.pages = pages.captured(1).toInt();
    if (size.hasMatch())
        info.points = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    return info;
}

// One sheet of the PDF at dpi.
QImage Raster(const QString& path, int sheet, int dpi)
{
    const QString out = path + QStringLiteral(".raster");
    const QString n = QString::number(sheet);
    fixtures::RunProgram(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                                      n, QStringLiteral("-l"), n, QStringLiteral("-png"),
                                                      QStringLiteral("-singlefile"), path, out});
    return QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

QString TextOf(const QString& path)
{
    return fixtures::RunProgram(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).out;
}

// The largest colour difference between picture, drawn at origin (raster
// pixels) scale raster pixels per picture pixel, and the raster, on a grid
// of points inside the picture.
int Difference(const QImage& raster, const QImage& picture, QPointF origin, double scale, bool grey = false)
{
    int worst = 0;
    for (int j = 1; j < 12; ++j)
        for (int i = 1; i < 12; ++i) {
            const int px = picture.width() * i / 12;
            const int py = picture.height() * j / 12;
            const QPoint at((origin + QPointF(px + 0.5, py + 0.5) * scale).toPoint());
            if (!raster.rect().contains(at))
                return 999;
            QRgb want = picture.pixel(px, py);
            if (grey) {
                const int mean = (qRed(want) + qGreen(want) + qBlue(want)) / 3;
                want = qRgb(mean, mean, mean);
            }
            const QRgb got = raster.pixel(at);
            worst = std::max({worst, std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                              std::abs(qBlue(got) - qBlue(want))});
        }
    return worst;
}

// The longest run of dark pixels along a row of the raster below row top:
// the scale bar of a print, longer than any cut mark or letter there.
int LongestDarkRun(const QImage& raster, int top)
{
    int longest = 0;
    for (int y = std::max(0, top); y < raster.height(); ++y) {
        int run = 0;
        for (int x = 0; x < raster.width(); ++x) {
            run = qGray(raster.pixel(x, y)) < 80 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// The page of the viewer gets the scale 1 : scale from the atlas's side file.
void GiveScale(const Viewer& viewer, int scale)
{
    fixtures::WriteFile(QDir(viewer.dir()).filePath(QStringLiteral("Kandrelo.SCL")), "1 " + QByteArray::number(scale));
    pagescale::Reload();
}

constexpr double kPointsPerMm = 72 / 25.4;
// What a page resampled twice (into the PDF's picture and back out) may differ by.
constexpr int kTolerance = 14;

struct PrintViewer {
    QImage page;
    Viewer viewer;
    TMainForm& frame = viewer.frame();
    TPictureForm* picture = frame.FrontPictureForm();
    QTemporaryDir out;
    fixtures::MessageRecorder messages;

    // held: the page has markers, and is held in bands (with HeldInBands).
    explicit PrintViewer(const QImage& image, int dpi = 0, bool held = false)
        : page(image), viewer({{QStringLiteral("Egy"), 1, 0}}, {held ? JpegWithMarkers(image, dpi) : Jpeg(image, dpi)})
    {
        RememberA4();
        frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
        // The page as the window holds it, after the JPEG round trip.
        page = held ? jpeg::Decode(JpegWithMarkers(image, dpi)) : picture->Image1.Bitmap;
    }
    // Whether the window's page is (still) held in bands.
    bool Held() const { return picture->Image1.Rows && picture->Image1.Rows->Held(); }
    QString pdf(const QString& name = QStringLiteral("lap.pdf")) const { return out.filePath(name); }
};

} // namespace

class TestPrinting : public QObject {
    Q_OBJECT
private slots:
    void sheetsFollowTheFormula_data()
    {
        QTest::addColumn<QSize>("page");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QSizeF>("printable");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        // A4 less 10 mm margins: 190 x 277 mm; pictures 178 x 265 mm inside the 6 mm band.
        QTest::newRow("fits one sheet") << QSize(600, 800) << 300 << QSizeF(190, 277) << 1 << 1;
        QTest::newRow("1 x 1 page") << QSize(1, 1) << 300 << QSizeF(190, 277) << 1 << 1;
        QTest::newRow("big page at 300 dpi") << QSize(6000, 8000) << 300 << QSizeF(190, 277) << 3 << 3;
        QTest::newRow("100 dpi") << QSize(1000, 1400) << 100 << QSizeF(190, 277) << 2 << 2;
        QTest::newRow("landscape paper") << QSize(6000, 8000) << 300 << QSizeF(277, 190) << 4 << 2;
        QTest::newRow("paper smaller than overlap") << QSize(600, 800) << 300 << QSizeF(20, 20) << 0 << 0;
        QTest::newRow("empty page") << QSize(0, 0) << 300 << QSizeF(190, 277) << 0 << 0;
    }
    void sheetsFollowTheFormula()
    {
        QFETCH(QSize, page);
        QFETCH(int, dpi);
        QFETCH(QSizeF, printable);
        QFETCH(int, rows);
        QFETCH(int, columns);
        poster::Paper paper{page.width(), page.height(), dpi, printable.width(), printable.height()};
        const poster::Layout layout = poster::Sheets(paper);
        QCOMPARE(layout.rows, rows);
        QCOMPARE(layout.columns, columns);
        QCOMPARE(int(layout.sheets.size()), rows * columns);
        if (rows == 0)
            return;
        // n = 1 + ceil((page - picture) / (picture - overlap)), all in page pixels.
        const auto across = [dpi](int pixels, double pictureMm) {
            const int picture = int(std::floor(pictureMm * dpi / 25.4));
            const int step = int(std::floor((pictureMm - 10) * dpi / 25.4));
            return pixels <= picture ? 1 : 1 + int(std::ceil(double(pixels - picture) / step));
        };
        QCOMPARE(columns, across(page.width(), printable.width() - 12));
        QCOMPARE(rows, across(page.height(), printable.height() - 12));

        // Together the sheets cover the page; neighbours share about 10 mm.
        QRegion covered;
        const int overlap = int(10 * dpi / 25.4);
        for (const poster::Sheet& sheet : layout.sheets) {
            QVERIFY(QRect(QPoint(0, 0), page).contains(sheet.source));
            covered += sheet.source;
            QVERIFY(sheet.target.width() <= printable.width() - 12 + 1e-6);
            QCOMPARE(sheet.target.width(), sheet.source.width() * 25.4 / dpi);
            if (sheet.column > 0) {
                const QRect left = layout.sheets[size_t(sheet.row * columns + sheet.column - 1)].source;
                QVERIFY(std::abs(left.right() + 1 - sheet.source.left() - overlap) <= 2);
            }
        }
        QCOMPARE(covered, QRegion(QRect(QPoint(0, 0), page)));
    }

    void sheetsAreNamedByRowAndColumn()
    {
        poster::Paper paper{6000, 12000, 300, 190, 277};
        const poster::Layout layout = poster::Sheets(paper);
        QCOMPARE(layout.rows, 4);
        QCOMPARE(layout.columns, 3);
        QCOMPARE(layout.sheets[size_t(1 * 3 + 2)].label, QStringLiteral("B3 (2/4 × 3/3)"));
        QCOMPARE(layout.sheets.front().label, QStringLiteral("A1 (1/4 × 1/3)"));
        QCOMPARE(poster::RowName(25), QStringLiteral("Z"));
        QCOMPARE(poster::RowName(26), QStringLiteral("AA"));
    }

    void densityComesFromTheJpegHeader_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("dpi");
        QTest::newRow("300 per inch") << 1 << 300 << 300 << 300;
        QTest::newRow("72 per inch") << 1 << 72 << 72 << 72;
        QTest::newRow("118 per cm") << 2 << 118 << 118 << 300;
        QTest::newRow("aspect ratio only") << 0 << 1 << 1 << 300;
        QTest::newRow("0") << 1 << 0 << 0 << 300;
        QTest::newRow("1") << 1 << 1 << 1 << 300;
        QTest::newRow("65535") << 1 << 65535 << 65535 << 300;
        QTest::newRow("only x sane") << 1 << 600 << 1 << 600;
        QTest::newRow("only y sane") << 1 << 0 << 400 << 400;
        QTest::newRow("unequal") << 1 << 300 << 600 << 300;
        QTest::newRow("unknown units") << 7 << 300 << 300 << 300;
    }
    void densityComesFromTheJpegHeader()
    {
        QFETCH(int, units);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, dpi);
        const QByteArray stream = WithDensity(jpeg::Encode(SmoothPage(8, 8), 90), units, x, y);
        QCOMPARE(poster::JpegDensity(stream), dpi);
        QCOMPARE(poster::JpegDensity(stream.left(20)), dpi); // the header alone is enough
    }

    void densityOfStreamsWithoutOne_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a JPEG") << QByteArray("GIF89a....................");
        QTest::newRow("cut in the segment") << jpeg::Encode(SmoothPage(8, 8), 90).left(12);
        QByteArray noJfif = jpeg::Encode(SmoothPage(8, 8), 90);
        noJfif[6] = 'X';
        QTest::newRow("no JFIF") << noJfif;
        QTest::newRow("length 0") << QByteArray("\xFF\xD8\xFF\xE0\x00\x00JFIF", 10);
    }
    void densityOfStreamsWithoutOne()
    {
        QFETCH(QByteArray, stream);
        QCOMPARE(poster::JpegDensity(stream), poster::kDefaultDpi);
    }

    void printsAtAChosenScale()
    {
        // 1000 × 1400 px at 100 dpi on 1 : 50 000, printed at 1 : 25 000: twice
        // as large, 50 page pixels an inch. A4 less 10 mm margins and 6 mm bands
        // leaves 178 × 265 mm a sheet: 350 × 521 px, stepping 330 × 501 px
        // (10 mm overlap), so 1 + ⌈650 / 330⌉ = 3 columns and 1 + ⌈879 / 501⌉ = 3 rows.
        PrintViewer p(SmoothPage(1000, 1400), 100);
        GiveScale(p.viewer, 50000);
        PdfAnswer answer(p.pdf());
        QString sheets;
        bool offered = false;
        fixtures::WithModal([&p] { p.frame.Nyomtats2->trigger(); },
                            [&](QWidget& modal) {
                                auto* button = modal.findChild<QRadioButton*>(QStringLiteral("printAtScale"));
                                auto* scale = modal.findChild<QLineEdit*>(QStringLiteral("printScale"));
                                offered = button && scale && button->isEnabled();
                                if (!offered) {
                                    modal.close();
                                    return;
                                }
                                button->click();
                                scale->setText(QStringLiteral("1 : 25 000"));
                                emit scale->editingFinished();
                                QCoreApplication::processEvents();
                                sheets = modal.findChild<QLabel*>(QStringLiteral("printSheets"))->text();
                                const QString text = QCoreApplication::translate("QPrintPreviewDialog", "Print");
                                for (QAction* action : modal.findChildren<QAction*>())
                                    if (action->text() == text) {
                                        action->trigger();
                                        return;
                                    }
                            });
        QVERIFY(offered);
        QCOMPARE(sheets, QStringLiteral("9 lapra nyomtat (3 sor × 3 oszlop, 50 dpi, 1 : 25 000)."));
        QCOMPARE(p.messages.count(), 0);
        QCOMPARE(InfoOf(p.pdf()).pages, 9);
        QCOMPARE(printing::RememberedChoice().what, printing::What::AtScale);
        QCOMPARE(printing::RememberedChoice().scale, int64_t(25000));
        // Every sheet names the print's scale and its bar: 1 km at 25 m a millimetre is 40 mm.
        const QString text = TextOf(p.pdf());
        QCOMPARE(text.count(QStringLiteral("1 : 25 000")), 9);
        QVERIFY(text.contains(QStringLiteral("1 km")));
        // At 254 dpi a millimetre is 10 raster pixels: the bar is 400 of them,
        // and a page pixel (1/50 in) is 5.08; the picture starts 16 mm in.
        const QImage raster = Raster(p.pdf(), 1, 254);
        const double pictureBottom = (16 + 521 * 25.4 / 50) * 10;
        QVERIFY2(std::abs(LongestDarkRun(raster, int(pictureBottom) + 2) - 400) <= 3,
                 qPrintable(QString::number(LongestDarkRun(raster, int(pictureBottom) + 2))));
        QVERIFY(Difference(raster, p.page.copy(0, 0, 350, 521), QPointF(160, 160), 5.08) <= kTolerance);
    }

    // Fault: "1 : 100" for a 1 : 50 000 map laid out 800 000 sheets for every
    // refresh of the preview; the row says why it does not print, and the print
    // button prints nothing but says so.
    void hostileScaleIsRefusedInTheChoiceRow()
    {
        PrintViewer p(SmoothPage(600, 800), 100);
        GiveScale(p.viewer, 50000);
        PdfAnswer answer(p.pdf());
        QString sheets;
        fixtures::WithModal([&p] { p.frame.Nyomtats2->trigger(); },
                            [&](QWidget& modal) {
                                auto* preview = qobject_cast<QPrintPreviewDialog*>(&modal);
                                if (!preview) {
                                    modal.close();
                                    return;
                                }
                                preview->findChild<QRadioButton*>(QStringLiteral("printAtScale"))->click();
                                auto* scale = preview->findChild<QLineEdit*>(QStringLiteral("printScale"));
                                scale->setText(QStringLiteral("1 : 100"));
                                emit scale->editingFinished();
                                QCoreApplication::processEvents();
                                sheets = preview->findChild<QLabel*>(QStringLiteral("printSheets"))->text();
                                PrintButton(*preview)->trigger();
                            });
        QCOMPARE(sheets, QStringLiteral("1 : 100 méretarányban csak 0,2 dpi jutna a papírra, legalább 30 kell: "
                                        "válassz kisebb nagyítást."));
        QCOMPARE(p.messages.count(), 1);
        QCOMPARE(p.messages.texts().value(0), sheets);
        QVERIFY(!QFile::exists(p.pdf()));
    }

    void fittedPrintCarriesItsScale()
    {
        // 1000 px across the 190 mm of A4's printable width: 133.684 page pixels
        // an inch of paper, so the 100 dpi page on 1 : 50 000 prints at
        // 1 : 50 000 × 133.684 / 100 = 1 : 66 842, where 2 km is 29.92 mm.
        PrintViewer p(SmoothPage(1000, 1400), 100);
        GiveScale(p.viewer, 50000);
        PdfAnswer answer(p.pdf());
        PrintThroughPreview(p.frame, QStringLiteral("printWholePage"), false);
        QCOMPARE(InfoOf(p.pdf()).pages, 1);
        const QString text = TextOf(p.pdf());
        // Qt rounds the paper's printable area a little: within 0.2 %.
        const QRegularExpressionMatch printed = QRegularExpression(QStringLiteral("1 : (\\d+) (\\d+)")).match(text);
        QVERIFY2(printed.hasMatch(), qPrintable(text));
        const int scale = (printed.captured(1) + printed.captured(2)).toInt();
        QVERIFY2(std::abs(scale - 66842) <= 134, qPrintable(printed.captured(0)));
        QVERIFY(text.contains(QStringLiteral("2 km")));
        const QImage raster = Raster(p.pdf(), 1, 254);
        const double pictureBottom = (10 + 1400 * 190.0 / 1000) * 10;
        const double barPixels = 2000.0 / scale * 1000 * 10; // 2 km in mm of paper, 10 pixels a mm
        QVERIFY2(std::abs(LongestDarkRun(raster, int(pictureBottom) + 2) - barPixels) <= 3,
                 qPrintable(QString::number(LongestDarkRun(raster, int(pictureBottom) + 2))));
        // The picture itself is where it always was.
        QVERIFY(Difference(raster, p.page, QPointF(100, 100), 190.0 * 10 / 1000) <= kTolerance);
    }

    void pageWithoutScaleOffersNoChosenScale()
    {
        PrintViewer p(SmoothPage(300, 200), 100);
        bool enabled = true;
        fixtures::WithModal([&p] { p.frame.Nyomtats2->trigger(); },
                            [&enabled](QWidget& modal) {
                                enabled = modal.findChild<QRadioButton*>(QStringLiteral("printAtScale"))->isEnabled();
                                modal.close();
                            });
        QVERIFY(!enabled);
    }

    void printMenuShowsAndFollowsThePage()
    {
        Viewer viewer({{QStringLiteral("Egy"), 1, 0}, {QStringLiteral("Fejezet"), 0, 0}},
                      {Jpeg(SmoothPage(60, 40))});
        TMainForm& frame = viewer.frame();
        QVERIFY(frame.Nyomtats1->menuAction()->isVisible());
        QCOMPARE(frame.Nyomtats2->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
        QVERIFY(frame.Lap1->actions().contains(frame.Nyomtats2));
        QCOMPARE(frame.Masolas1->text(), QStringLiteral("Másolás"));
        QCOMPARE(frame.Egeszlapmasolasa1->text(), QStringLiteral("Az egész lap másolása"));
        TPictureForm* picture = frame.FrontPictureForm();
        frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
        QVERIFY(frame.Nyomtats2->isEnabled());
        QVERIFY(frame.Belltsok1->isEnabled());
        // The contents window active: nothing to print.
        frame.MdiArea()->setActiveSubWindow(frame.MDIChildren(frame.MDIChildCount() - 1)->SubWindow());
        if (!qobject_cast<TPictureForm*>(frame.ActiveMDIChild()))
            QVERIFY(!frame.Nyomtats2->isEnabled());
        // A picture window without a page: not offered, and Print does nothing.
        frame.MdiArea()->setActiveSubWindow(picture->SubWindow());
        picture->Image1.Release();
        picture->FormPaint();
        QVERIFY(!frame.Nyomtats2->isEnabled());
        QVERIFY(!frame.Belltsok1->isEnabled());
        QVERIFY(!frame.Masolas1->isEnabled());
        PdfAnswer answer(QDir::temp().filePath(QStringLiteral("never.pdf")));
        printing::Print(*picture);
        QCOMPARE(answer.asked, 0);
    }

    void fittedPagePrintsToPdf_data()
    {
        QTest::addColumn<bool>("grey");
        QTest::addColumn<bool>("held");
        QTest::newRow("colour") << false << false;
        QTest::newRow("grey") << true << false;
        // Printed from the page decoded smaller, never made whole.
        QTest::newRow("held in bands") << false << true;
    }
    void fittedPagePrintsToPdf()
    {
        QFETCH(bool, grey);
        QFETCH(bool, held);
        std::optional<HeldInBands> thresholds;
        if (held)
            thresholds.emplace();
        // Over the megabyte held in bands, which a page of 600 x 400 is not,
        // and taller than what a view keeps of it: a page whose every band a
        // view keeps is soon complete, and held whole.
        const int width = held ? 2400 : 600;
        PrintViewer p(SmoothPage(width, width * 2 / 3), 0, held);
        QCOMPARE(p.Held(), held);
        PdfAnswer answer(p.pdf());
        const PreviewSeen seen = PrintThroughPreview(p.frame, QStringLiteral("printWholePage"), grey);
        QVERIFY(seen.shown);
        QCOMPARE(seen.sheets, QStringLiteral("1 lapra nyomtat."));
        QCOMPARE(answer.asked, 1);
        QCOMPARE(p.messages.count(), 0);
        const PdfInfo info = InfoOf(p.pdf());
        QCOMPARE(info.pages, 1);
        // A page wider than tall goes on A4 laid landscape.
        QVERIFY(std::abs(info.points.width() - 297 * kPointsPerMm) < 1);
        QVERIFY(std::abs(info.points.height() - 210 * kPointsPerMm) < 1);
        // 277 mm wide from the left margin, at 72 dpi.
        const double scale = 277 * kPointsPerMm / width;
        const QImage raster = Raster(p.pdf(), 1, 72);
        QVERIFY(Difference(raster, p.page, QPointF(10, 10) * kPointsPerMm, scale, grey) <= kTolerance);
        if (grey) {
            const QRgb middle = raster.pixel(QPointF(QPointF(105, 70) * kPointsPerMm).toPoint());
            QVERIFY(std::abs(qRed(middle) - qBlue(middle)) <= 2 && std::abs(qGreen(middle) - qBlue(middle)) <= 2);
        }
        QCOMPARE(printing::RememberedChoice().grey, grey);
        QVERIFY(QDir(p.out.path()).entryList({QStringLiteral(".kandrelo-*")}, QDir::Files | QDir::Hidden).isEmpty());
        QCOMPARE(p.Held(), held);
    }

    void printsThroughQtsOwnPrintDialog()
    {
        PrintViewer p(SmoothPage(300, 200));
        // No answerer: the real print dialog comes up after the preview, and is
        // answered as a user would, with a PDF file name.
        QTimer answerer;
        answerer.setInterval(10);
        bool answered = false;
        connect(&answerer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            answerer.stop();
            answered = true;
            if (auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
                file->setText(p.pdf());
            dialog->accept();
        });
        answerer.start();
        PrintThroughPreview(p.frame, QStringLiteral("printWholePage"), false);
        QVERIFY(answered);
        QCOMPARE(p.messages.count(), 0);
        QCOMPARE(InfoOf(p.pdf()).pages, 1);
    }

    void partOnShowMatchesTheCanvas()
    {
        PrintViewer p(SmoothPage(900, 700));
        p.picture->ViewMode = 1; // free zoom
        p.picture->ZoomIt(50);
        p.picture->OriginX = 120;
        p.picture->OriginY = 80;
        p.picture->FormPaint();
        const QImage onShow = printing::ShownPart(*p.picture);
        QVERIFY(!onShow.isNull());
        PdfAnswer answer(p.pdf());
        PrintThroughPreview(p.frame, QStringLiteral("printOnShow"), false);
        QCOMPARE(InfoOf(p.pdf()).pages, 1);
        const QSizeF fitted = QSizeF(onShow.size()).scaled(QSizeF(190, 277), Qt::KeepAspectRatio);
        const double left = 10 + (190 - fitted.width()) / 2;
        const QImage raster = Raster(p.pdf(), 1, 72);
        QVERIFY(Difference(raster, onShow, QPointF(left, 10) * kPointsPerMm,
                           fitted.width() * kPointsPerMm / onShow.width()) <= kTolerance);
        QCOMPARE(printing::RememberedChoice().what, printing::What::ShownPart);
    }

    void posterReproducesThePageAtItsDpi_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("held whole") << false;
        // Each sheet decoded from the bands it covers.
        QTest::newRow("held in bands") << true;
    }
    void posterReproducesThePageAtItsDpi()
    {
        QFETCH(bool, held);
        std::optional<HeldInBands> thresholds;
        if (held)
            thresholds.emplace();
        PrintViewer p(SmoothPage(1000, 1400), 100, held);
        QCOMPARE(p.Held(), held);
        PdfAnswer answer(p.pdf());
        const PreviewSeen seen = PrintThroughPreview(p.frame, QStringLiteral("printPoster"), false);
        QCOMPARE(seen.sheets, QStringLiteral("4 lapra nyomtat (2 sor × 2 oszlop, 100 dpi)."));
        QCOMPARE(p.messages.count(), 0);
        const poster::Layout layout = poster::Sheets({1000, 1400, 100, 190, 277});
        QCOMPARE(InfoOf(p.pdf()).pages, 4);
        const QString text = TextOf(p.pdf());
        for (const poster::Sheet& sheet : layout.sheets) {
            QVERIFY2(text.contains(sheet.label), qPrintable(sheet.label));
            // At the page's own dots per inch a page pixel is a raster pixel.
            const QImage raster = Raster(p.pdf(), sheet.row * 2 + sheet.column + 1, 100);
            const QPointF origin = (QPointF(10, 10) + sheet.target.topLeft()) * 100 / 25.4;
            QVERIFY2(Difference(raster, p.page.copy(sheet.source), origin, 1) <= kTolerance,
                     qPrintable(sheet.label));
        }
        // The next preview starts with the poster chosen.
        QCOMPARE(printing::RememberedChoice().what, printing::What::Poster);

        // Sheets 2 to 3 alone, as chosen in the print dialog.
        printing::SetPrintDialogAnswerer([&p](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(p.pdf(QStringLiteral("ketto.pdf")));
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(2, 3);
            return true;
        });
        PrintThroughPreview(p.frame, QStringLiteral("printPoster"), false);
        QCOMPARE(InfoOf(p.pdf(QStringLiteral("ketto.pdf"))).pages, 2);
        const QString two = TextOf(p.pdf(QStringLiteral("ketto.pdf")));
        QVERIFY(two.contains(layout.sheets[1].label) && two.contains(layout.sheets[2].label));
        QVERIFY(!two.contains(layout.sheets[0].label));
        QCOMPARE(p.Held(), held);
    }

    // Another Qt, or another translation, names the preview's print button
    // otherwise than the text a lookup by text would ask for. Here a
    // translator names it so for the dialog alone, which asks once, as it is
    // made. Either way the print is ours: our print dialog (the answerer),
    // the temporary file and the PDF in place. Where the button is not taken
    // over, the preview's own print (it prints the preview's printer after its
    // print dialog) ends in our path too.
    void previewPrintIsOursWhateverItsButtonSays_data()
    {
        QTest::addColumn<bool>("ownPrint");
        QTest::newRow("the print button") << false;
        QTest::newRow("the preview's own print") << true;
    }
    void previewPrintIsOursWhateverItsButtonSays()
    {
        QFETCH(bool, ownPrint);
        class OtherWording : public QTranslator {
        public:
            QString translate(const char* context, const char* source, const char*, int) const override
            {
                if (qstrcmp(context, "QPrintPreviewDialog") != 0 || qstrcmp(source, "Print") != 0 || asked)
                    return {};
                asked = true;
                return QStringLiteral("Nyomtatás…");
            }
            bool isEmpty() const override { return false; }
            mutable bool asked = false;
        } wording;
        PrintViewer p(SmoothPage(300, 200));
        // After the program's own translations, so that it is asked first.
        QCoreApplication::installTranslator(&wording);
        PdfAnswer answer(p.pdf());
        // Qt's own print dialog would mean the print went its own way: it is refused, and so is the preview.
        int qtsOwnDialogs = 0;
        QTimer refuser;
        refuser.setInterval(10);
        connect(&refuser, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            ++qtsOwnDialogs;
            dialog->reject();
            if (auto* preview = p.frame.findChild<QPrintPreviewDialog*>())
                QMetaObject::invokeMethod(preview, &QDialog::reject, Qt::QueuedConnection);
        });
        refuser.start();
        QString button;
        fixtures::WithModal([&p] { p.frame.Nyomtats2->trigger(); },
                            [&](QWidget& modal) {
                                auto& preview = static_cast<QPrintPreviewDialog&>(modal);
                                button = PrintButton(preview)->text();
                                if (ownPrint) {
                                    preview.findChild<QPrintPreviewWidget*>()->print();
                                    // A print made there leaves the preview open.
                                    if (preview.isVisible())
                                        preview.reject();
                                } else
                                    PrintButton(preview)->trigger();
                            });
        QCoreApplication::removeTranslator(&wording);
        QCOMPARE(button, QStringLiteral("Nyomtatás…"));
        QCOMPARE(qtsOwnDialogs, 0);
        QCOMPARE(answer.asked, 1);
        QCOMPARE(p.messages.count(), 0);
        QCOMPARE(InfoOf(p.pdf()).pages, 1);
    }

    // A PDF written over an earlier file keeps that file's mode; a new one
    // gets what the umask leaves of 0666, as any program's new file does.
    void pdfModeFollowsTheEarlierFileOrTheUmask_data()
    {
        QTest::addColumn<int>("earlier"); // the mode of the file there before; -1 for none
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("mode");
        QTest::newRow("new, umask 022") << -1 << 022 << 0644;
        QTest::newRow("new, umask 077") << -1 << 077 << 0600;
        QTest::newRow("new, umask 002") << -1 << 002 << 0664;
        QTest::newRow("over 0600") << 0600 << 022 << 0600;
        QTest::newRow("over 0664") << 0664 << 077 << 0664;
        QTest::newRow("over 0640") << 0640 << 002 << 0640;
    }
    void pdfModeFollowsTheEarlierFileOrTheUmask()
    {
        QFETCH(int, earlier);
        QFETCH(int, umask);
        QFETCH(int, mode);
        PrintViewer p(SmoothPage(300, 200));
        if (earlier >= 0) {
            fixtures::WriteFile(p.pdf(), "an earlier file");
            QCOMPARE(::chmod(QFile::encodeName(p.pdf()).constData(), mode_t(earlier)), 0);
        }
        const mode_t before = ::umask(mode_t(umask));
        PdfAnswer answer(p.pdf());
        PrintThroughPreview(p.frame, QStringLiteral("printWholePage"), false);
        ::umask(before);
        QCOMPARE(InfoOf(p.pdf()).pages, 1);
        struct stat written {};
        QCOMPARE(::stat(QFile::encodeName(p.pdf()).constData(), &written), 0);
        QCOMPARE(int(written.st_mode & 07777), mode);
    }

    // The preview names the dots per inch the poster prints at and where they
    // come from; the user may change them there, and the sheet count and the
    // print follow. A4 with 10 mm margins holds pictures of 178 x 265 mm.
    void posterDpiIsShownAndMayBeChanged_data()
    {
        QTest::addColumn<int>("headerDpi"); // 0: the header names none
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("sheets");
        // 1000 x 1400 pixels at 600 dpi are 42 x 59 mm, at 300 dpi 85 x 119 mm: one sheet.
        QTest::newRow("from the header") << 600 << "600 dpi, a lap fejlécéből" << "1 lapra nyomtat.";
        QTest::newRow("not in the header") << 0 << "300 dpi, a lap nem adja meg" << "1 lapra nyomtat.";
    }
    void posterDpiIsShownAndMayBeChanged()
    {
        QFETCH(int, headerDpi);
        QFETCH(QString, source);
        QFETCH(QString, sheets);
        PrintViewer p(SmoothPage(1000, 1400), headerDpi);
        PdfAnswer answer(p.pdf());
        QStringList seen;
        fixtures::WithModal([&p] { p.frame.Nyomtats2->trigger(); },
                            [&](QWidget& modal) {
                                auto& preview = static_cast<QPrintPreviewDialog&>(modal);
                                auto* dpi = preview.findChild<QSpinBox*>(QStringLiteral("printDpi"));
                                const auto* named = preview.findChild<QLabel*>(QStringLiteral("printDpiSource"));
                                const auto* count = preview.findChild<QLabel*>(QStringLiteral("printSheets"));
                                if (!dpi || !named) {
                                    preview.reject();
                                    return;
                                }
                                preview.findChild<QRadioButton*>(QStringLiteral("printPoster"))->click();
                                QCoreApplication::processEvents();
                                seen << named->text() << count->text() << QString::number(dpi->value());
                                // At 50 dpi a picture is 350 x 521 pixels, one step 330 x 501:
                                // 1 + ceil(650 / 330) = 3 columns, 1 + ceil(879 / 501) = 3 rows.
                                dpi->setValue(50);
                                QCoreApplication::processEvents();
                                seen << named->text() << count->text();
                                PrintButton(preview)->trigger();
                            });
        QCOMPARE(seen.value(0), source);
        QCOMPARE(seen.value(1), sheets);
        QCOMPARE(seen.value(2), QString::number(headerDpi ? headerDpi : 300));
        QCOMPARE(seen.value(3), QStringLiteral("50 dpi, kézzel megadva"));
        QCOMPARE(seen.value(4), QStringLiteral("9 lapra nyomtat (3 sor × 3 oszlop, 50 dpi)."));
        QCOMPARE(p.messages.count(), 0);
        QCOMPARE(InfoOf(p.pdf()).pages, 9);
        QVERIFY(TextOf(p.pdf()).contains(QStringLiteral("C3 (3/3 × 3/3)")));
    }

    // A poster of more than 50 sheets asks before it prints, at the page's own
    // scale or a chosen one; the question's "Nem" prints nothing. The sheets
    // chosen in the print dialog count.
    void bigPosterAsksFirst_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("scale"); // N of a scale 1 : N chosen for a page of 1 : 50 000; 0 for the poster
        QTest::addColumn<int>("from"); // the print dialog's range; 0 for all
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("pages");
        // A 1600 x 2000 page at 30 dpi: pictures 210 x 312 pixels, steps 198 x 301:
        // 1 + ceil(1390 / 198) = 9 columns, 1 + ceil(1688 / 301) = 7 rows, 63 sheets.
        // At 40 dpi: pictures 280 x 417, steps 264 x 401: 6 x 5 = 30.
        QTest::newRow("63 sheets, yes") << 30 << 0 << 0 << 0 << 0 << 1 << 63;
        QTest::newRow("63 sheets, no") << 30 << 0 << 0 << 0 << 1 << 1 << 0;
        QTest::newRow("50 of 63 sheets") << 30 << 0 << 1 << 50 << 1 << 0 << 50;
        QTest::newRow("51 of 63 sheets, no") << 30 << 0 << 13 << 63 << 1 << 1 << 0;
        QTest::newRow("30 sheets") << 40 << 0 << 0 << 0 << 1 << 0 << 30;
        // A 100 dpi page of 1 : 50 000 at 1 : 15 000 prints at 30 page pixels an inch: the same 63 sheets.
        QTest::newRow("63 sheets at a chosen scale, no") << 100 << 15000 << 0 << 0 << 1 << 1 << 0;
        QTest::newRow("63 sheets at a chosen scale, yes") << 100 << 15000 << 0 << 0 << 0 << 1 << 63;
    }
    void bigPosterAsksFirst()
    {
        QFETCH(int, dpi);
        QFETCH(int, scale);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, answer);
        QFETCH(int, asked);
        QFETCH(int, pages);
        PrintViewer p(SmoothPage(1600, 2000), dpi);
        if (scale > 0) {
            GiveScale(p.viewer, 50000);
            preferences::Set(QStringLiteral("print/scale"), double(scale));
        }
        p.messages.setAnswer(answer);
        printing::SetPrintDialogAnswerer([&p, from, to](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(p.pdf());
            if (from > 0) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setFromTo(from, to);
            }
            return true;
        });
        PrintThroughPreview(p.frame, scale > 0 ? QStringLiteral("printAtScale") : QStringLiteral("printPoster"), false);
        printing::SetPrintDialogAnswerer({});
        QCOMPARE(p.messages.count(), asked);
        if (asked) {
            QCOMPARE(p.messages.captions().value(0), QStringLiteral("Kérdés"));
            QVERIFY(p.messages.texts().value(0).contains(QString::number(to > 0 ? to - from + 1 : 63)));
        }
        QCOMPARE(QFile::exists(p.pdf()), pages > 0);
        if (pages > 0)
            QCOMPARE(InfoOf(p.pdf()).pages, pages);
    }

    // Numbers no one means, typed or read: each is refused with a line that
    // says why, or asked about, before a sheet is laid out. The printable
    // area is A4's less 10 mm margins, 190 x 277 mm, unless named.
    void hostileNumbersAreRefusedOrAsked_data()
    {
        QTest::addColumn<bool>("sheets");
        QTest::addColumn<QSize>("page");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<qint64>("mapScale");
        QTest::addColumn<qint64>("scale");
        QTest::addColumn<QSizeF>("printable");
        QTest::addColumn<QString>("refusal"); // a part of the line; empty when it prints
        QTest::addColumn<qint64>("count");     // the sheets; 0 where not known
        const QSize map(6000, 8000);
        const QSizeF a4(190, 277);
        // 300 dpi × 1 / 50 000 is 0.006 page pixels an inch; × 100 / 50 000 is 0.6 (800 000 sheets).
        QTest::newRow("1 : 1 of 1 : 50 000") << true << map << 300 << qint64(50000) << qint64(1) << a4
                                             << "csak 0,0 dpi jutna a papírra, legalább 30 kell" << qint64(0);
        QTest::newRow("1 : 100 of 1 : 50 000") << true << map << 300 << qint64(50000) << qint64(100) << a4
                                               << "1 : 100 méretarányban csak 0,6 dpi" << qint64(0);
        QTest::newRow("1 : 100 000 000 of 1 : 50 000")
            << true << map << 300 << qint64(50000) << qint64(100000000) << a4 << "600 000 dpi jutna a papírra"
            << qint64(0);
        // 20 000 × 10⁸ page pixels an inch wraps an int.
        QTest::newRow("1 : 100 000 000 of 1 : 1 at 20 000 dpi")
            << true << map << 20000 << qint64(1) << qint64(100000000) << a4 << "legfeljebb 20 000 dpi" << qint64(0);
        // Twice as large, 150 page pixels an inch: pictures 1051 x 1564, steps 992 x 1505:
        // 1 + ceil(4949 / 992) = 6 columns, 1 + ceil(6436 / 1505) = 6 rows.
        QTest::newRow("1 : 25 000 of 1 : 50 000") << true << map << 300 << qint64(50000) << qint64(25000) << a4
                                                  << QString() << qint64(36);
        QTest::newRow("poster at 1 dpi") << true << map << 1 << qint64(0) << qint64(0) << a4
                                         << "1,0 dpi-vel durván kockás" << qint64(0);
        QTest::newRow("poster at 100 000 dpi") << true << map << 100000 << qint64(0) << qint64(0) << a4
                                               << "100 000 dpi túl sok" << qint64(0);
        QTest::newRow("paper of 1 x 1 mm") << true << map << 300 << qint64(0) << qint64(0) << QSizeF(1, 1)
                                           << "túl kicsi a poszterhez" << qint64(0);
        QTest::newRow("fitted on paper of 1 x 1 mm") << false << map << 300 << qint64(0) << qint64(0) << QSizeF(1, 1)
                                                     << QString() << qint64(1);
        // 9968 mm of picture at 300 dpi hold 117 732 pixels: one sheet.
        QTest::newRow("paper of 10 x 10 m") << true << map << 300 << qint64(0) << qint64(0) << QSizeF(9980, 9980)
                                            << QString() << qint64(1);
        QTest::newRow("margins larger than the paper") << true << map << 300 << qint64(0) << qint64(0)
                                                       << QSizeF(-10, -20) << "túl kicsi a poszterhez" << qint64(0);
        QTest::newRow("fitted, margins larger than the paper")
            << false << map << 300 << qint64(0) << qint64(0) << QSizeF(-10, -20) << "a margók nagyobbak" << qint64(0);
        // Pictures 2102 x 3129, steps 1984 x 3011: 1 + ceil(63 433 / 1984) = 33 columns,
        // 1 + ceil(62 406 / 3011) = 22 rows: 726 sheets, asked about.
        QTest::newRow("page of 65 535 x 65 535") << true << QSize(65535, 65535) << 300 << qint64(0) << qint64(0)
                                                 << a4 << QString() << qint64(726);
        // At 30 dpi: pictures 210 x 312, steps 198 x 301: 331 columns, 218 rows.
        QTest::newRow("page of 65 535 x 65 535 at 30 dpi")
            << true << QSize(65535, 65535) << 30 << qint64(0) << qint64(0) << a4
            << "72 158 lapra nyomtatna (218 sor × 331 oszlop): legfeljebb 2 000 lapot" << qint64(72158);
    }
    void hostileNumbersAreRefusedOrAsked()
    {
        QFETCH(bool, sheets);
        QFETCH(QSize, page);
        QFETCH(int, dpi);
        QFETCH(qint64, mapScale);
        QFETCH(qint64, scale);
        QFETCH(QSizeF, printable);
        QFETCH(QString, refusal);
        QFETCH(qint64, count);
        printjob::Request request;
        request.sheets = sheets;
        request.pageWidth = page.width();
        request.pageHeight = page.height();
        request.dpi = dpi;
        request.mapScale = mapScale;
        request.scale = scale;
        request.printableWidthMm = printable.width();
        request.printableHeightMm = printable.height();
        const printjob::Job job = printjob::Make(request);
        QVERIFY2(job.refusal.contains(refusal), qPrintable(job.refusal));
        QCOMPARE(job.Refused(), !refusal.isEmpty());
        if (count > 0)
            QCOMPARE(job.count, count);
        // A refused print lays out no sheet; one that prints lays out each of its own.
        QCOMPARE(qint64(job.layout.sheets.size()), job.Refused() || !sheets ? 0 : job.count);
        QCOMPARE(job.Asks(), !job.Refused() && count > printjob::kAskAboveSheets);
        if (!job.Refused() && sheets)
            QVERIFY(job.dpi >= printjob::kLeastPaperDpi && job.dpi <= printjob::kMostPaperDpi);
    }

    // Fault: a fitted print of a landscape page proposed portrait paper.
    void orientationFollowsThePage_data()
    {
        using O = QPageLayout::Orientation;
        QTest::addColumn<int>("what");
        QTest::addColumn<QSize>("page");
        QTest::addColumn<int>("chosen"); // -1: the user chose none in this atlas
        QTest::addColumn<int>("fallback");
        QTest::addColumn<int>("proposed");
        const int whole = int(printing::What::WholePage);
        QTest::newRow("landscape page") << whole << QSize(300, 200) << -1 << int(O::Portrait) << int(O::Landscape);
        QTest::newRow("portrait page") << whole << QSize(200, 300) << -1 << int(O::Landscape) << int(O::Portrait);
        QTest::newRow("landscape, portrait chosen") << whole << QSize(300, 200) << int(O::Portrait) << int(O::Landscape)
                                                    << int(O::Portrait);
        QTest::newRow("portrait, landscape chosen") << whole << QSize(200, 300) << int(O::Landscape) << int(O::Portrait)
                                                    << int(O::Landscape);
        QTest::newRow("square, portrait default") << whole << QSize(250, 250) << -1 << int(O::Portrait) << int(O::Portrait);
        QTest::newRow("square, landscape default") << whole << QSize(250, 250) << -1 << int(O::Landscape)
                                                   << int(O::Landscape);
        QTest::newRow("one pixel wider") << whole << QSize(301, 300) << -1 << int(O::Portrait) << int(O::Landscape);
        // Only the fitted page follows its shape: a poster and the part on show keep the default.
        QTest::newRow("poster of a landscape page") << int(printing::What::Poster) << QSize(300, 200) << -1
                                                    << int(O::Portrait) << int(O::Portrait);
        QTest::newRow("part on show of a landscape page") << int(printing::What::ShownPart) << QSize(300, 200) << -1
                                                          << int(O::Portrait) << int(O::Portrait);
    }
    void orientationFollowsThePage()
    {
        QFETCH(int, what);
        QFETCH(QSize, page);
        QFETCH(int, chosen);
        QFETCH(int, fallback);
        QFETCH(int, proposed);
        const std::optional<QPageLayout::Orientation> choice =
            chosen < 0 ? std::nullopt : std::optional(QPageLayout::Orientation(chosen));
        QCOMPARE(int(printing::ProposedOrientation(printing::What(what), page, choice,
                                                   QPageLayout::Orientation(fallback))),
                 proposed);
    }

    // The printer the print dialog gets is laid as the page is, unless the
    // user turned the paper in this atlas's preview before.
    void printDialogGetsThePagesOrientation_data()
    {
        using O = QPageLayout::Orientation;
        QTest::addColumn<QSize>("page");
        QTest::addColumn<int>("turnedBefore"); // -1: the user never turned the paper
        QTest::addColumn<int>("orientation");
        QTest::newRow("landscape page") << QSize(600, 400) << -1 << int(O::Landscape);
        QTest::newRow("portrait page") << QSize(400, 600) << -1 << int(O::Portrait);
        QTest::newRow("square page, portrait as the page setup has it") << QSize(500, 500) << -1 << int(O::Portrait);
        QTest::newRow("landscape page, portrait chosen") << QSize(600, 400) << int(O::Portrait) << int(O::Portrait);
        QTest::newRow("portrait page, landscape chosen") << QSize(400, 600) << int(O::Landscape) << int(O::Landscape);
    }
    void printDialogGetsThePagesOrientation()
    {
        QFETCH(QSize, page);
        QFETCH(int, turnedBefore);
        QFETCH(int, orientation);
        PrintViewer p(SmoothPage(page.width(), page.height()));
        if (turnedBefore >= 0) {
            // The paper turned in the preview, which is then closed without printing.
            fixtures::WithModal([&p] { p.frame.Nyomtats2->trigger(); },
                                [turnedBefore](QWidget& modal) {
                                    auto* widget = modal.findChild<QPrintPreviewWidget*>();
                                    if (turnedBefore == int(QPageLayout::Portrait))
                                        widget->setPortraitOrientation();
                                    else
                                        widget->setLandscapeOrientation();
                                    QMetaObject::invokeMethod(&modal, "reject");
                                });
            QCOMPARE(printing::ChosenOrientation(), std::optional(QPageLayout::Orientation(turnedBefore)));
            // Another atlas has a choice of its own.
            const QByteArray key = std::exchange(LoadedAtlasKey, QByteArray("0123456789abcdef"));
            QCOMPARE(printing::ChosenOrientation(), std::nullopt);
            LoadedAtlasKey = key;
        }
        std::optional<int> given;
        printing::SetPrintDialogAnswerer([&](QPrinter& printer) {
            given = int(printer.pageLayout().orientation());
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(p.pdf());
            return true;
        });
        PrintThroughPreview(p.frame, QStringLiteral("printWholePage"), false);
        printing::SetPrintDialogAnswerer({});
        QCOMPARE(given, std::optional(orientation));
        const QSizeF paper = orientation == int(QPageLayout::Landscape) ? QSizeF(297, 210) : QSizeF(210, 297);
        const PdfInfo info = InfoOf(p.pdf());
        QVERIFY(std::abs(info.points.width() - paper.width() * kPointsPerMm) < 1);
        QVERIFY(std::abs(info.points.height() - paper.height() * kPointsPerMm) < 1);
        // A proposal taken as it came is no choice: the default stays as it was.
        if (turnedBefore < 0) {
            QCOMPARE(printing::ChosenOrientation(), std::nullopt);
            QCOMPARE(preferences::Int(QStringLiteral("print/orientation"), -1), int(QPageLayout::Portrait));
        }
    }

    // Fault: a print and a copy said nothing. What was done is said in the
    // status bar; a cancelled or failed command says nothing there.
    void commandsSayWhatTheyDid_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("said"); // %1: the PDF's path
        QTest::newRow("copy") << "Masolas1" << "A látható rész a vágólapon.";
        QTest::newRow("copy the whole page") << "Egeszlapmasolasa1" << "Az egész lap a vágólapon.";
        QTest::newRow("print to a PDF file") << "print" << "Mentve: %1";
        QTest::newRow("print dialog cancelled") << "print cancelled" << "";
        QTest::newRow("print into a missing folder") << "print failing" << "";
    }
    void commandsSayWhatTheyDid()
    {
        QFETCH(QString, command);
        QFETCH(QString, said);
        PrintViewer p(SmoothPage(300, 200));
        QString target = p.pdf();
        if (command == QLatin1String("print cancelled"))
            target.clear();
        else if (command == QLatin1String("print failing"))
            target = p.out.filePath(QStringLiteral("nincs/lap.pdf"));
        p.frame.StatusBar1->clearMessage();
        if (command.startsWith(QLatin1String("print"))) {
            PdfAnswer answer(target);
            PrintThroughPreview(p.frame, QStringLiteral("printWholePage"), false);
        } else {
            p.frame.findChild<QAction*>(command)->trigger();
        }
        QCOMPARE(p.frame.StatusBar1->currentMessage(), said.contains(QLatin1String("%1")) ? said.arg(target) : said);
        QCOMPARE(p.messages.count(), command == QLatin1String("print failing") ? 1 : 0);
    }

    void pageSetupIsRemembered()
    {
        PrintViewer p(SmoothPage(300, 200));
        preferences::Set(QStringLiteral("print/orientation"), int(QPageLayout::Landscape));
        PdfAnswer answer(p.pdf());
        PrintThroughPreview(p.frame, QStringLiteral("printWholePage"), false);
        const PdfInfo info = InfoOf(p.pdf());
        QVERIFY(std::abs(info.points.width() - 297 * kPointsPerMm) < 1);
        // The real page setup dialog, accepted as it stands, keeps the layout.
        fixtures::WithModal([&p] { p.frame.Belltsok1->trigger(); },
                            [](QWidget& dialog) { QMetaObject::invokeMethod(&dialog, "accept"); });
        QCOMPARE(preferences::Int(QStringLiteral("print/orientation"), -1), int(QPageLayout::Landscape));
        QCOMPARE(preferences::Int(QStringLiteral("print/paper"), -1), int(QPageSize::A4));
    }

    void badInput_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("page");
        QTest::addColumn<bool>("prints");
        QTest::newRow("unwritable path") << "missing folder" << QSize(40, 30) << false;
        QTest::newRow("existing file kept on failure") << "locked folder" << QSize(40, 30) << false;
        QTest::newRow("existing file replaced") << "existing file" << QSize(40, 30) << true;
        QTest::newRow("1 x 1 page fitted") << "fitted" << QSize(1, 1) << true;
        QTest::newRow("1 x 1 page poster") << "poster" << QSize(1, 1) << true;
        QTest::newRow("cancelled poster") << "cancel" << QSize(2000, 2000) << false;
        QTest::newRow("print dialog cancelled") << "no printer" << QSize(40, 30) << false;
        QTest::newRow("paper too small for a poster") << "small paper" << QSize(40, 30) << false;
        QTest::newRow("big page fitted") << "fitted" << QSize(6000, 8000) << true;
    }
    void badInput()
    {
        QFETCH(QString, kind);
        QFETCH(QSize, page);
        QFETCH(bool, prints);
        QImage image = page.width() > 2000 ? QImage(page, QImage::Format_RGB32) : SmoothPage(page.width(), page.height());
        if (page.width() > 2000)
            image.fill(qRgb(90, 140, 200));
        PrintViewer p(image, 100);
        QString target = p.pdf();
        const QByteArray earlier("an earlier file of that name");
        if (kind == QLatin1String("missing folder"))
            target = p.out.filePath(QStringLiteral("nincs/lap.pdf"));
        if (kind == QLatin1String("locked folder") || kind == QLatin1String("existing file") ||
            kind == QLatin1String("cancel"))
            fixtures::WriteFile(target, earlier);
        std::optional<fixtures::LockedFolder> lock;
        if (kind == QLatin1String("locked folder") && !lock.emplace(p.out.path()).locked())
            QSKIP("no way to lock a folder here");
        if (kind == QLatin1String("small paper"))
            preferences::Set(QStringLiteral("print/marginsMm"), QJsonArray{95, 10, 95, 10});
        PdfAnswer answer(kind == QLatin1String("no printer") ? QString() : target);
        QTimer canceller;
        if (kind == QLatin1String("cancel")) {
            // Cancels as soon as the progress dialog is up.
            canceller.setInterval(1);
            connect(&canceller, &QTimer::timeout, [&canceller] {
                if (auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) {
                    progress->cancel();
                    canceller.stop();
                }
            });
            canceller.start();
        }
        PrintThroughPreview(p.frame, kind == QLatin1String("fitted") ? QStringLiteral("printWholePage")
                                                                        : QStringLiteral("printPoster"),
                            false);
        lock.reset();
        const bool failure = kind == QLatin1String("missing folder") || kind == QLatin1String("locked folder") ||
                             kind == QLatin1String("small paper");
        QCOMPARE(p.messages.count(), failure ? 1 : 0);
        if (failure) {
            QCOMPARE(p.messages.captions().value(0), QStringLiteral("Hiba!"));
            if (kind != QLatin1String("small paper"))
                QVERIFY(p.messages.texts().value(0).contains(QDir::toNativeSeparators(target)));
        }
        if (prints) {
            QVERIFY(InfoOf(target).pages >= 1);
        } else if (QFile::exists(target)) {
            QCOMPARE(fixtures::ReadFile(target), earlier);
        }
        // Nothing half-written stays beside the target.
        const QStringList left = QDir(p.out.path()).entryList({QStringLiteral(".kandrelo-*")}, QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
        QVERIFY(p.frame.isVisible());
    }
};

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
