// A page whose bitmap is larger than its share of the page cache is held in
// bands: only the bands near the view are decoded, those wanted least
// recently are given back, and every paint is still the paint of the whole
// page, never a band of another page or one given back.
#include "app/adatok.h"
#include "app/core/pagecache.h"
#include "app/core/pagedecoder.h"
#include "app/core/pagelevels.h"
#include "app/core/pagerows.h"
#include "platform/core/pagebitmap.h"
#include "platform/core/pyramid.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "platform/savedialog.h"
#include "tests/fixtures.h"
#include "tests/libjpegwriter.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/picture/jpegtulaj.h"
#include "ui/picture/kep.h"
#include "ui/picture/overview.h"
#include "ui/picture/clipboard.h"
#include "ui/picture/printing.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <utility>

#include <jpeglib.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

enum class Sampling { S444, S422, S420, Grey };

constexpr int kWidth = 640;
constexpr int kHeight = 6000;
// The test's share of the cache: a page of kWidth x kHeight takes 15 MB.
constexpr qint64 kHeldFrom = qint64(2) << 20;

// A page with a restart marker at every row of MCUs, as kandrelo-pack build
// writes them; seed makes the pixels of one page differ from another's in
// every row.
QByteArray Page(Sampling sampling, unsigned seed, int width = kWidth, int height = kHeight)
{
    const bool grey = sampling == Sampling::Grey;
    const int components = grey ? 1 : 3;
    fixtures::LibjpegWriter writer(width, height, components, grey ? JCS_GRAYSCALE : JCS_RGB);
    jpeg_compress_struct& info = writer.info();
    jpeg_set_quality(&info, 85, TRUE);
    if (!grey) {
        const int h = sampling == Sampling::S444 ? 1 : 2;
        const int v = sampling == Sampling::S420 ? 2 : 1;
        info.comp_info[0].h_samp_factor = h;
        info.comp_info[0].v_samp_factor = v;
    }
    info.restart_in_rows = 1;
    std::mt19937 random(seed);
    std::vector<uchar> pixels(size_t(width) * height * components);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uchar((i * seed / 7 + random() % 64) & 0xFF);
    return writer.Finish([&](int y) { return pixels.data() + size_t(y) * width * components; });
}

// A page with restart markers whose colours change slowly, as a scanned
// map's do: an average over a block then hardly depends on whether it is
// taken before or after the DCT. Its height is no whole number of MCU rows.
QByteArray SmoothPage(int width, int height, Sampling sampling = Sampling::S420)
{
    const bool grey = sampling == Sampling::Grey;
    const int channels = grey ? 1 : 3;
    fixtures::LibjpegWriter writer(width, height, channels, grey ? JCS_GRAYSCALE : JCS_RGB);
    jpeg_compress_struct& info = writer.info();
    jpeg_set_quality(&info, 90, TRUE);
    if (!grey) {
        info.comp_info[0].h_samp_factor = sampling == Sampling::S444 ? 1 : 2;
        info.comp_info[0].v_samp_factor = sampling == Sampling::S420 ? 2 : 1;
    }
    info.restart_in_rows = 1;
    std::vector<uchar> row(size_t(width) * channels);
    return writer.Finish([&](int y) {
        for (int x = 0; x < width; ++x) {
            const uchar r = uchar(x * 255 / width);
            const uchar g = uchar(std::abs(y % 512 - 256) / 2 + 40);
            const uchar b = uchar(std::abs((x + y) % 1024 - 512) / 4 + 60);
            if (grey) {
                row[size_t(x)] = uchar((r + g + b) / 3);
            } else {
                row[size_t(x) * 3] = r;
                row[size_t(x) * 3 + 1] = g;
                row[size_t(x) * 3 + 2] = b;
            }
        }
        return row.data();
    });
}

// Whether two pictures agree within the rounding of a decode made smaller in
// the DCT domain, inside rect: no channel apart by more than 6, and on
// average by less than 2.
bool Near(const QImage& one, const QImage& two, const TRect& rect)
{
    if (one.size() != two.size() || rect.Right <= rect.Left || rect.Bottom <= rect.Top)
        return false;
    qint64 sum = 0, count = 0;
    int worst = 0;
    for (int y = rect.Top; y < rect.Bottom; ++y)
        for (int x = rect.Left; x < rect.Right; ++x) {
            const QRgb a = one.pixel(x, y), b = two.pixel(x, y);
            for (const int shift : {0, 8, 16}) {
                const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
                worst = std::max(worst, d);
                sum += d;
                ++count;
            }
        }
    if (worst > 6 || sum >= 2 * count)
        qWarning("apart by at most %d, on average %.2f", worst, double(sum) / double(count));
    return worst <= 6 && sum < 2 * count;
}

// The canvas a paint of the whole decode of page gives in window's view.
QImage PaintOfWhole(TPictureForm& window, const QByteArray& page)
{
    std::unique_ptr<PageRows> rows = std::move(window.Image1.Rows);
    const QImage kept = window.Image1.Bitmap;
    window.Image1.Bitmap = jpeg::Decode(page);
    window.FormPaint();
    QImage whole = window.Canvas().copy();
    window.Image1.Bitmap = kept;
    window.Image1.Rows = std::move(rows);
    return whole;
}

// Moves the view and paints it again once its rows are in.
bool MoveTo(TPictureForm& window, int zoom, int originY)
{
    window.ZoomPercent = zoom;
    window.OriginY = originY;
    window.FormPaint();
    if (!QTest::qWaitFor([&] { return window.PartOnShowIn(); }))
        return false;
    window.FormPaint();
    return true;
}

// The bytes of image's pixels that are in memory now, in whole pages of the system.
qint64 ResidentBytes(const QImage& image)
{
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(image.constBits()) / page * page;
    const auto end = reinterpret_cast<uintptr_t>(image.constBits()) + uintptr_t(image.sizeInBytes());
    std::vector<unsigned char> in((end - begin + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0)
        return -1;
    return qint64(std::count_if(in.begin(), in.end(), [](unsigned char p) { return p & 1; })) * qint64(page);
}

} // namespace

Q_DECLARE_METATYPE(Sampling)

class TestHeldPage : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        PageRows::SetPartialFrom(1);
        PageRows::SetHeldFrom(kHeldFrom);
        TLibraryForm::SetDecodeAheadDelays(24 * 3600 * 1000, 24 * 3600 * 1000);
    }
    void cleanup()
    {
        PageRows::SetPartialFrom(4 * 1000 * 1000);
        PageRows::SetHeldFrom(0);
        TLibraryForm::SetDecodeAheadDelays(60, 0);
    }

    void panningPaintsWhatTheWholePagePaints_data()
    {
        QTest::addColumn<Sampling>("sampling");
        QTest::newRow("4:4:4") << Sampling::S444;
        QTest::newRow("4:2:2") << Sampling::S422;
        QTest::newRow("4:2:0") << Sampling::S420;
        QTest::newRow("grey") << Sampling::Grey;
    }
    void panningPaintsWhatTheWholePagePaints()
    {
        QFETCH(Sampling, sampling);
        const QByteArray page = Page(sampling, 3);
        // An eighth of the page: several views' bands, far from all of them.
        PageRows::SetHeldFrom(qint64(kWidth) * kHeight * (sampling == Sampling::Grey ? 1 : 4) / 8);
        fixtures::MessageRecorder messages;
        fixtures::Viewer viewer({{QStringLiteral("Kis"), 1, 0}, {QStringLiteral("Nagy"), 2, 0}},
                                {fixtures::PatternJpeg(90, 70), page});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        LibraryForm->PicLoad(2);
        QVERIFY(window.Image1.Rows);
        QVERIFY(window.Image1.Rows->Held());
        const qint64 wholeBytes = window.Image1.Bitmap.sizeInBytes();
        // Down the page, a jump back to the top (whose bands were given back), and zoomed out.
        for (const auto& [zoom, originY] : {std::pair{100, 0}, {100, 1700}, {100, 3100}, {100, 5900}, {100, 0},
                                           {50, 2000}, {100, 5900}}) {
            QVERIFY(MoveTo(window, zoom, originY));
            QCOMPARE(window.Canvas(), PaintOfWhole(window, page));
            // The page keeps about its share, not the whole page.
            QVERIFY(window.Image1.Rows);
            QVERIFY(window.Image1.Rows->HeldBytes() < wholeBytes / 2);
        }
        // Back to the top, whose bands were given back: while no worker runs,
        // the rows there show the background, not the memory given back.
        {
            fixtures::WorkersHeld held;
            window.OriginY = 0;
            window.FormPaint();
            const QRgb background = window.ButtonFace().rgb();
            const TRect on = window.ShownRect;
            QVERIFY(on.Bottom - on.Top > 100);
            for (int y = on.Top; y < on.Bottom; y += 5)
                for (int x = on.Left; x < on.Right; x += 11)
                    QCOMPARE(window.Canvas().pixel(x, y), background);
        }
        QVERIFY(MoveTo(window, 100, 0));
        QCOMPARE(window.Canvas(), PaintOfWhole(window, page));
        QCOMPARE(messages.count(), 0);
        // Every row wanted at once: the page is then complete, and as the whole decode.
        QCOMPARE(window.WholePage(), jpeg::Decode(page));
        QVERIFY(!window.Image1.Rows);
    }

    void bandsGivenBackNeverShowAnotherPage()
    {
        const QByteArray first = Page(Sampling::S420, 5);
        const QByteArray second = Page(Sampling::S420, 11);
        fixtures::Viewer viewer({{QStringLiteral("Egy"), 1, 0}, {QStringLiteral("Ketto"), 2, 0},
                                 {QStringLiteral("Kis"), 3, 0}},
                                {first, second, fixtures::PatternJpeg(90, 70)});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        LibraryForm->PicLoad(1);
        for (const int originY : {0, 2500, 5900})
            QVERIFY(MoveTo(window, 100, originY));
        // The first page given up: its mapping, its last bands still in it, is
        // what the second page, of the same size, takes.
        LibraryForm->PicLoad(3);
        {
            fixtures::WorkersHeld held;
            window.OriginY = 5900;
            LibraryForm->PicLoad(2);
            QCOMPARE(window.Image1.Page, 2);
            QVERIFY(window.Image1.Rows && window.Image1.Rows->Held());
            // Up onto rows the first page had in and the second has not yet:
            // each row shows the second page or the background, never the first.
            window.OriginY -= 400;
            window.FormPaint();
            const QImage shown = window.Canvas().copy();
            const QImage whole = PaintOfWhole(window, second);
            const QRgb background = window.ButtonFace().rgb();
            const TRect on = window.ShownRect;
            int backgroundRows = 0;
            for (int y = on.Top; y < on.Bottom; ++y) {
                if (shown.copy(on.Left, y, on.Right - on.Left, 1) == whole.copy(on.Left, y, on.Right - on.Left, 1))
                    continue;
                for (int x = on.Left; x < on.Right; ++x)
                    QCOMPARE(shown.pixel(x, y), background);
                ++backgroundRows;
            }
            QVERIFY(backgroundRows > 0);
        }
        for (const int originY : {5900, 1000, 0, 4000}) {
            QVERIFY(MoveTo(window, 100, originY));
            QCOMPARE(window.Canvas(), PaintOfWhole(window, second));
        }
    }

    // Pages held in bands in several windows keep together to HeldTotal(),
    // apart from the bands their views keep: a window that pans takes the
    // memory of bands another window's view no longer keeps, those wanted
    // least recently first, and that window shows its page exactly again when
    // it comes back to them.
    void pagesInSeveralWindowsShareOneBudget()
    {
        const std::vector<QByteArray> pages = {Page(Sampling::S420, 5), Page(Sampling::S420, 11),
                                               Page(Sampling::S420, 17)};
        // Each page may hold half of itself, all three together one page.
        PageRows::SetHeldFrom(qint64(kWidth) * kHeight * 4 / 2);
        fixtures::Viewer viewer({{QStringLiteral("Egy"), 1, 0}, {QStringLiteral("Ketto"), 2, 0},
                                 {QStringLiteral("Harom"), 3, 0}},
                                pages);
        std::vector<TPictureForm*> windows = {viewer.frame().FrontPictureForm()};
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                windows.push_back(new TPictureForm(&viewer.frame()));
            TPictureForm& window = *windows.back();
            LibraryForm->PicLoad(i + 1);
            QCOMPARE(window.Image1.Page, i + 1);
            QVERIFY(window.Image1.Rows && window.Image1.Rows->Held());
            for (const int originY : {0, 1500, 3000, 4500, 5900})
                QVERIFY(MoveTo(window, 100, originY));
        }
        const auto held = [](const TPictureForm* window) { return window->Image1.Rows->HeldBytes(); };
        // What a view keeps: its rows, a band each way and a view's height ahead.
        const auto kept = [](const TPictureForm* window) {
            const int rows = 2 * window->ClientHeight() + 2 * window->Image1.Rows->HeldBandRows() + 64;
            return qint64(rows) * kWidth * 4;
        };
        qint64 total = 0, keptTotal = 0;
        for (const TPictureForm* window : windows) {
            total += held(window);
            keptTotal += kept(window);
        }
        QVERIFY2(total <= PageRows::HeldTotal() + keptTotal,
                 qPrintable(QStringLiteral("%1 bytes held together").arg(total)));
        // The first window, panned longest ago, gave up all but what its view keeps.
        QVERIFY(held(windows[0]) <= kept(windows[0]));
        QVERIFY(held(windows[0]) < PageRows::HeldFrom() / 2);
        QVERIFY(MoveTo(*windows[0], 100, 1500));
        QCOMPARE(windows[0]->Canvas(), PaintOfWhole(*windows[0], pages[0]));
    }

    // A big page started ahead of its click, on a thread of its own, while
    // the user pans another page held in bands: both share the one budget,
    // and neither the pan nor the start sees the other's bands half changed.
    void aBigPageStartedAheadWhileAnotherIsPanned()
    {
        const QByteArray first = Page(Sampling::S420, 5);
        const QByteArray second = Page(Sampling::S420, 11);
        fixtures::Viewer viewer({{QStringLiteral("Egy"), 1, 0}, {QStringLiteral("Ketto"), 2, 0}}, {first, second});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        LibraryForm->PicLoad(1);
        QVERIFY(window.Image1.Rows && window.Image1.Rows->Held());
        QVERIFY(MoveTo(window, 100, 0));
        QCOMPARE(LibraryForm->PendingDecodeAhead(), 2);
        LibraryForm->DecodeAheadNow();
        // Panned down and up while the second page starts.
        int step = 0;
        for (; !LevelsMadeAhead(2) && step < 20000; ++step) {
            window.OriginY = (step * 97) % (kHeight - window.ClientHeight());
            window.FormPaint();
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(LevelsMadeAhead(2));
        QVERIFY(MoveTo(window, 100, 3000));
        QCOMPARE(window.Canvas(), PaintOfWhole(window, first));
        // Handed over, the page started ahead shows what its whole decode shows.
        LibraryForm->PicLoad(2);
        QVERIFY(window.Image1.Rows && window.Image1.Rows->Held());
        for (const int originY : {0, 5900, 2000}) {
            QVERIFY(MoveTo(window, 100, originY));
            QCOMPARE(window.Canvas(), PaintOfWhole(window, second));
        }
    }

    // A page held in bands holds only the rows written into its bitmap, even
    // when its mapping is the one a page of the same size shown whole gave up.
    void aSparseBitmapHoldsOnlyWhatIsWritten()
    {
        constexpr int width = 1024, height = 4096; // 16 MiB
        {
            QImage whole = NewPageBitmap(width, height, QImage::Format_RGB32);
            QVERIFY(!whole.isNull());
            std::memset(whole.bits(), 0x55, size_t(whole.sizeInBytes()));
            QVERIFY(ResidentBytes(whole) >= whole.sizeInBytes());
        }
        QImage sparse = NewSparsePageBitmap(width, height, QImage::Format_RGB32);
        QVERIFY(!sparse.isNull());
        QCOMPARE(ResidentBytes(sparse), 0);
        // 512 rows written: 2 MiB, in at most two huge pages more than that.
        auto* bits = const_cast<uchar*>(sparse.constBits());
        std::memset(bits, 0x33, size_t(512) * size_t(sparse.bytesPerLine()));
        const qint64 resident = ResidentBytes(sparse);
        QVERIFY2(resident >= 512 * width * 4 && resident <= (qint64(6) << 20), qPrintable(QString::number(resident)));
    }

    // Shown smaller than actual size, a page held in bands is painted from
    // its levels, decoded smaller in the DCT domain, never from a bitmap of
    // the whole page: what it shows is the smoothed paint of the page held
    // whole, within the rounding of the DCT's scaling, and the page stays held.
    void zoomedOutViewsPaintFromTheLevels_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("smoothed");
        QTest::addColumn<QSize>("size");
        const QSize tall(kWidth, kHeight);
        QTest::newRow("zoom 150: the half") << ViewFreeZoom << 150 << 1 << false << tall;
        QTest::newRow("zoom 300: the quarter") << ViewFreeZoom << 300 << 2 << false << tall;
        QTest::newRow("zoom 300, smoothed") << ViewFreeZoom << 300 << 2 << true << tall;
        QTest::newRow("zoom 800: the eighth") << ViewFreeZoom << 800 << 3 << false << tall;
        QTest::newRow("zoom 2000: below the eighth") << ViewFreeZoom << 2000 << 5 << false << tall;
        // Stretched to the window, a page is shown from the level both its sides allow.
        QTest::newRow("the whole picture") << ViewWholePicture << 100 << 2 << false << QSize(2400, 1500);
    }
    void zoomedOutViewsPaintFromTheLevels()
    {
        QFETCH(int, mode);
        QFETCH(int, zoom);
        QFETCH(int, level);
        QFETCH(bool, smoothed);
        QFETCH(QSize, size);
        const QByteArray page = SmoothPage(size.width(), size.height());
        const QImage whole = jpeg::Decode(page);
        fixtures::Viewer viewer({{QStringLiteral("Kis"), 1, 0}, {QStringLiteral("Nagy"), 2, 0}},
                                {fixtures::PatternJpeg(90, 70), page});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        LibraryForm->PicLoad(2);
        QVERIFY(window.Image1.Rows && window.Image1.Rows->Held());
        const auto restore = qScopeGuard([] { SmoothZoomOutOn = false; });
        SmoothZoomOutOn = smoothed;
        window.ViewMode = mode;
        window.ZoomPercent = zoom;
        window.OriginY = 1000;
        QCOMPARE(window.LevelShown(), level);
        window.FormPaint();
        QTRY_VERIFY(window.PartOnShowIn());
        window.FormPaint();
        const QImage shown = window.Canvas().copy();
        // The reference: the smoothed paint of the page held whole.
        SmoothZoomOutOn = true;
        std::unique_ptr<PageRows> rows = std::move(window.Image1.Rows);
        std::unique_ptr<PageLevels> levels = std::move(window.Image1.Levels);
        const QImage kept = window.Image1.Bitmap;
        window.Image1.Bitmap = whole;
        window.Image1.Pyramid = pyramid::Build(whole);
        window.FormPaint();
        const QImage reference = window.Canvas().copy();
        window.Image1.Bitmap = kept;
        window.Image1.Pyramid.reset();
        window.Image1.Rows = std::move(rows);
        window.Image1.Levels = std::move(levels);
        QVERIFY2(Near(shown, reference, window.ShownRect), qPrintable(QStringLiteral("level %1").arg(level)));
        QVERIFY(window.Image1.Rows && !window.Image1.Rows->Finished());
        QVERIFY(window.Image1.Rows->HeldBytes() < window.Image1.Bitmap.sizeInBytes() / 2);
    }

    // Each level is the page halved that many times, as the smoothed paint's
    // area average makes it, within the rounding of the DCT's scaling: in
    // every chroma layout, down to the last row, which is no whole MCU row.
    void levelsAreTheAreaAverageOfThePage_data()
    {
        QTest::addColumn<Sampling>("sampling");
        QTest::newRow("4:4:4") << Sampling::S444;
        QTest::newRow("4:2:2") << Sampling::S422;
        QTest::newRow("4:2:0") << Sampling::S420;
        QTest::newRow("grey") << Sampling::Grey;
    }
    void levelsAreTheAreaAverageOfThePage()
    {
        QFETCH(Sampling, sampling);
        constexpr int kTall = 4001;
        const QByteArray page = SmoothPage(kWidth, kTall, sampling);
        const QImage whole = jpeg::Decode(page);
        PageRows rows;
        QVERIFY(rows.Start(page, 0, 0));
        QVERIFY(rows.Held());
        PageLevels levels(rows);
        for (int shift = 1; shift <= 3; ++shift) {
            PageRows* level = levels.Level(shift);
            QVERIFY(level);
            level->WaitUntilFinished();
            QVERIFY(!level->TakeOutcome().failure);
            // 640 x 4001 halved, rounded up: 320 x 2001, 160 x 1001, 80 x 501.
            const QSize size(kWidth >> shift, (kTall + (1 << shift) - 1) >> shift);
            QCOMPARE(level->Bitmap().size(), size);
            const QImage made = level->Bitmap().convertToFormat(QImage::Format_RGB32);
            const QImage reference = pyramid::AreaAverage(whole, size).convertToFormat(QImage::Format_RGB32);
            QVERIFY2(Near(made, reference, {0, 0, size.width(), size.height()}),
                     qPrintable(QStringLiteral("level %1").arg(shift)));
        }
        QTRY_VERIFY(levels.Pyramid());
        QCOMPARE(levels.Pyramid()->firstLevel, 3);
        QCOMPARE(levels.Pyramid()->Level(4)->size(), QSize(40, 251));
    }

    // The overview shows the whole page from the eighth's pyramid: the page
    // held whole's overview within the rounding, and the page stays held.
    void theOverviewComesFromTheEighth()
    {
        const QByteArray page = SmoothPage(kWidth, kHeight);
        fixtures::Viewer viewer({{QStringLiteral("Kis"), 1, 0}, {QStringLiteral("Nagy"), 2, 0}},
                                {fixtures::PatternJpeg(90, 70), page});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        LibraryForm->PicLoad(2);
        QVERIFY(window.Image1.Rows && window.Image1.Rows->Held());
        overview::SetShown(viewer.frame(), true);
        const auto hide = qScopeGuard([&viewer] { overview::SetShown(viewer.frame(), false); });
        QTRY_VERIFY(window.ShownPyramid());
        const QImage overview = window.ShownPyramid()->overview;
        const QImage reference = pyramid::Build(jpeg::Decode(page))->overview;
        QCOMPARE(overview.size(), reference.size());
        QVERIFY(Near(overview.convertToFormat(QImage::Format_RGB32), reference.convertToFormat(QImage::Format_RGB32),
                     {0, 0, overview.width(), overview.height()}));
        QVERIFY(window.Image1.Rows && !window.Image1.Rows->Finished());
        QVERIFY(window.Image1.Rows->HeldBytes() < window.Image1.Bitmap.sizeInBytes() / 2);
    }

    void aBigPageIsPreparedAheadOnlyAsFarAsItsFirstView()
    {
        const QByteArray marked = Page(Sampling::S420, 13);
        const qint64 wholeBytes = qint64(kWidth) * kHeight * 4;
        fixtures::Viewer viewer({{QStringLiteral("Kis"), 1, 0}, {QStringLiteral("Nagy"), 2, 0},
                                 {QStringLiteral("Sima"), 3, 0}},
                                {fixtures::PatternJpeg(90, 70), marked, fixtures::PatternJpeg(kWidth, kHeight)});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        LibraryForm->PicLoad(1);
        const int kept = RecentPages().Count();
        QCOMPARE(LibraryForm->PendingDecodeAhead(), 2);
        LibraryForm->DecodeAheadNow();
        QVERIFY(DecodeAheadWorker().Idle());
        {
            const PageHandle handle = TakeStartedPage(2);
            PageRows* started = handle.rows.get();
            QVERIFY(started && started->Held());
            fixtures::WorkersHeld after; // every band asked for has been decoded
            QVERIFY(started->HeldBytes() > 0);
            QVERIFY(started->HeldBytes() < wholeBytes / 4);
        }
        // Asked again, the click finds the page started and shows it from its bands.
        LibraryForm->PicLoad(1);
        QCOMPARE(LibraryForm->PendingDecodeAhead(), 2);
        LibraryForm->DecodeAheadNow();
        LibraryForm->PicLoad(2);
        QVERIFY(window.Image1.Rows && window.Image1.Rows->Held());
        QVERIFY(MoveTo(window, 100, 0));
        QCOMPARE(window.Canvas(), PaintOfWhole(window, marked));
        // As big without markers: decoded front to back only down to the
        // rows of its first view, the rest once it is shown; never whole ahead.
        const QByteArray plain = fixtures::PatternJpeg(kWidth, kHeight);
        QCOMPARE(LibraryForm->PendingDecodeAhead(), 3);
        LibraryForm->DecodeAheadNow();
        QVERIFY(DecodeAheadWorker().Idle());
        {
            const PageHandle handle = TakeStartedPage(3);
            PageRows* started = handle.rows.get();
            QVERIFY(started && !started->Banded());
            const view::RowSpan shown = window.RowsShownOf(kWidth, kHeight);
            QVERIFY(shown.last < kHeight / 2);
            QVERIFY(started->WaitForRows(shown.first, shown.last));
            {
                fixtures::WorkersHeld after; // the decode ahead has ended
                QVERIFY(!started->Rows().Has(kHeight / 2));
                QVERIFY(!started->Finished());
            }
            started->WaitUntilFinished();
            QCOMPARE(started->TakeOutcome().replacement, QImage());
            QCOMPARE(started->Bitmap(), jpeg::Decode(plain));
        }
        QCOMPARE(RecentPages().Count(), kept);
        // Its click shows it from there, and says once what opens it at once.
        LibraryForm->PicLoad(2);
        QCOMPARE(LibraryForm->PendingDecodeAhead(), 3);
        LibraryForm->DecodeAheadNow();
        LibraryForm->PicLoad(3);
        QCOMPARE(window.Image1.Page, 3);
        QCOMPARE(viewer.frame().StatusBar1->currentMessage(),
                 QStringLiteral("Ez a nagy lap restart jelölők nélkül készült, ezért egészben töltődik be; "
                                "a kandrelo-pack optimize után azonnal megnyílik."));
        QCOMPARE(window.WholePage(), jpeg::Decode(plain));
    }

    // Ahead of its click, a big page has its eighth made too: a view painted
    // from its levels shows it at once from the pyramid made ahead, with no
    // band decoded on the click, and as the page clicked cold shows it.
    void theEighthIsMadeAheadOfTheClick()
    {
        const QByteArray marked = Page(Sampling::S420, 13);
        fixtures::Viewer viewer({{QStringLiteral("Kis"), 1, 0}, {QStringLiteral("Nagy"), 2, 0}},
                                {fixtures::PatternJpeg(90, 70), marked});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        window.ZoomPercent = 2000; // below the eighth: painted from its pyramid
        LibraryForm->PicLoad(1);
        QCOMPARE(LibraryForm->PendingDecodeAhead(), 2);
        LibraryForm->DecodeAheadNow();
        QTRY_VERIFY(LevelsMadeAhead(2) && LevelsMadeAhead(2)->Pyramid());
        const int bands = jpeg::BandsDecoded();
        LibraryForm->PicLoad(2);
        QVERIFY(window.Image1.Rows && window.Image1.Rows->Held());
        QVERIFY(window.Image1.Levels && window.Image1.Levels->Pyramid());
        QVERIFY(window.PartOnShowIn());
        QCOMPARE(jpeg::BandsDecoded(), bands);
        const QImage ahead = window.Canvas().copy();

        StopDecodeAhead();
        LibraryForm->PicLoad(1);
        StopDecodeAhead();
        LibraryForm->PicLoad(2);
        QVERIFY(!window.Image1.Levels->Pyramid());
        QTRY_VERIFY(window.PartOnShowIn());
        window.FormPaint();
        QCOMPARE(window.Canvas(), ahead);
    }

    // The export of a page held in bands reads it from its stream, and writes
    // byte for byte what the export of the same page held whole writes.
    void exportIsTheExportOfThePageHeldWhole_data()
    {
        QTest::addColumn<Sampling>("sampling");
        QTest::addColumn<bool>("grey");
        QTest::newRow("4:2:0") << Sampling::S420 << false;
        QTest::newRow("4:2:0, grey") << Sampling::S420 << true;
        QTest::newRow("4:4:4, grey") << Sampling::S444 << true;
        QTest::newRow("a grey page") << Sampling::Grey << false;
    }
    void exportIsTheExportOfThePageHeldWhole()
    {
        QFETCH(Sampling, sampling);
        QFETCH(bool, grey);
        const QByteArray page = Page(sampling, 21);
        QTemporaryDir dir;
        QString file;
        SetSaveDialogAnswerer([&file](const TSaveDialog&) { return std::optional<QString>(file); });
        SetModalAnswerer([grey](QDialog& dialog) {
            auto& options = static_cast<TJpegSetForm&>(dialog);
            options.TrackBar1->setValue(80);
            options.CheckBox3->setChecked(grey);
        });
        const auto answered = qScopeGuard([] {
            SetSaveDialogAnswerer({});
            SetModalAnswerer({});
        });
        std::vector<QByteArray> exports;
        for (const bool held : {true, false}) {
            PageRows::SetHeldFrom(held ? kHeldFrom : qint64(1) << 40);
            fixtures::Viewer viewer({{QStringLiteral("Egy"), 1, 0}}, {page});
            TPictureForm& window = *viewer.frame().FrontPictureForm();
            QCOMPARE(window.Image1.Page, 1);
            QCOMPARE(window.Image1.Rows && window.Image1.Rows->Held(), held);
            file = dir.filePath(held ? QStringLiteral("held.jpg") : QStringLiteral("whole.jpg"));
            window.SavePic();
            // Held, the page stays held: no bitmap of the whole page was made for the export.
            if (held)
                QVERIFY(window.Image1.Rows && window.Image1.Rows->HeldBytes() < window.Image1.Bitmap.sizeInBytes() / 2);
            exports.push_back(fixtures::ReadFile(file));
        }
        QVERIFY(!exports[0].isEmpty());
        QCOMPARE(exports[0], exports[1]);
        QCOMPARE(jpeg::Decode(exports[0]).size(), QSize(kWidth, kHeight));
    }

    // "Az egész lap másolása" of a page over its share that does not fit
    // 8192 x 8192 puts it on the clipboard made smaller in the DCT domain, and says so.
    void copyingAPageTooBigForTheClipboardGivesItSmaller()
    {
        const QByteArray tall = Page(Sampling::S420, 17, 640, 9000);
        const QByteArray page = Page(Sampling::S420, 19);
        fixtures::Viewer viewer({{QStringLiteral("Hosszú"), 1, 0}, {QStringLiteral("Nagy"), 2, 0}}, {tall, page});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        QCOMPARE(window.Image1.Page, 1);
        QVERIFY(window.Image1.Rows && window.Image1.Rows->Held());
        QGuiApplication::clipboard()->clear();
        clipboard::CopyPage(window);
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), QSize(320, 4500));
        QCOMPARE(copied.convertToFormat(QImage::Format_RGB32), jpeg::DecodeScaled(tall, 2));
        QCOMPARE(viewer.frame().StatusBar1->currentMessage(),
                 QStringLiteral("A lap kicsinyítve került a vágólapra: 320 × 4500 képpont."));
        // The page stayed held in bands: no bitmap of it was made whole.
        QVERIFY(window.Image1.Rows && window.Image1.Rows->HeldBytes() < window.Image1.Bitmap.sizeInBytes() / 2);
        // A page that fits goes on the clipboard whole, as always.
        LibraryForm->PicLoad(2);
        clipboard::CopyPage(window);
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), jpeg::Decode(page));
    }

    void aDamagedBandMetWhilePanningShowsTheBackground_data()
    {
        QTest::addColumn<QByteArray>("page");
        const QByteArray page = Page(Sampling::S420, 9);
        const auto layout = jpeg::FindBands(reinterpret_cast<const uchar*>(page.constData()), page.size());
        QVERIFY(layout && layout->Intervals() > 300);
        // In an interval near the bottom, far below the view the page opens at.
        const int damaged = layout->Intervals() - 20;
        QByteArray noise = page;
        std::mt19937 random(1);
        for (qsizetype i = layout->start[damaged]; i < layout->end[damaged]; ++i)
            noise[i] = char(random() % 0xFF); // no 0xFF: the markers stay where they were
        QTest::newRow("a band of random bytes") << noise;
        // The interval loses the second half of its data: the restart marker
        // after it comes where data was due, which only its band's decode finds.
        QByteArray early = page;
        const qsizetype half = (layout->end[damaged] - layout->start[damaged]) / 2;
        early.remove(layout->start[damaged] + half, layout->end[damaged] - layout->start[damaged] - half);
        QTest::newRow("a missing marker found by the band's decode") << early;
    }
    // A band of a page held in bands that does not decode fails alone: its
    // rows show the background, the status bar names them once, every other
    // row is the whole decode's, and the page is never decoded whole.
    void aDamagedBandMetWhilePanningShowsTheBackground()
    {
        QFETCH(QByteArray, page);
        // 375 intervals of 16 rows; the band of a page held from 2 MiB takes
        // 6 of them (256 KiB / 40 KiB an interval), so the damaged interval
        // 355 lies in band 59, the intervals [354, 360): rows 5664-5759.
        const int damaged = 355 * 16;

        fixtures::MessageRecorder messages;
        fixtures::Viewer viewer({{QStringLiteral("Kis"), 1, 0}, {QStringLiteral("Nagy"), 2, 0}},
                                {fixtures::PatternJpeg(90, 70), page});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        QStatusBar& bar = *viewer.frame().StatusBar1;
        LibraryForm->PicLoad(2);
        QVERIFY(MoveTo(window, 100, 2000));
        QVERIFY(window.Image1.Rows && window.Image1.Rows->Held());
        bar.clearMessage();
        // Down to the damage: the page stays held, in its budget.
        QVERIFY(MoveTo(window, 100, kHeight));
        QVERIFY(window.Image1.Rows && window.Image1.Rows->Held());
        QVERIFY(window.Image1.Rows->HeldBytes() <= PageRows::HeldFrom());
        QCOMPARE(messages.count(), 0);
        // Said as the note of the band's failure reaches the window, which may come after its rows are settled.
        QTRY_COMPARE(bar.currentMessage(), QStringLiteral("A lap sérült: nem dekódolható sorok: 5665–5760, ott a háttér látszik"));
        QVERIFY(MoveTo(window, 100, kHeight));
        // Row by row: the whole decode's, or the background across, and the damaged rows among the latter.
        const QImage shown = window.Canvas().copy();
        const QImage paintOfWhole = PaintOfWhole(window, page);
        const QRgb background = window.ButtonFace().rgb();
        const TRect on = window.ShownRect;
        const int top = window.OriginY; // at 100 %, canvas row y shows page row y - on.Top + top
        bool damagedRowIsBackground = false;
        for (int y = on.Top; y < on.Bottom; ++y) {
            const int pageRow = y - on.Top + top;
            const bool same = shown.copy(on.Left, y, on.Right - on.Left, 1) == paintOfWhole.copy(on.Left, y, on.Right - on.Left, 1);
            if (!same)
                for (int x = on.Left; x < on.Right; ++x)
                    QCOMPARE(shown.pixel(x, y), background);
            if (pageRow == damaged)
                damagedRowIsBackground = !same;
        }
        QVERIFY(damagedRowIsBackground);
        // Said once: panning on says nothing again.
        bar.clearMessage();
        QVERIFY(MoveTo(window, 100, kHeight - 50));
        QVERIFY(MoveTo(window, 100, kHeight));
        QCOMPARE(bar.currentMessage(), QString());
        QCOMPARE(window.Canvas(), shown);
    }

    // The same without a window: the page finished whole ends with the band
    // that failed named and never written, the rest as the whole decode, and
    // no decode of it made whole.
    void aHeldPageEndsWithoutItsDamagedBand()
    {
        const QByteArray page = Page(Sampling::S420, 9);
        const auto layout = jpeg::FindBands(reinterpret_cast<const uchar*>(page.constData()), page.size());
        QVERIFY(layout && layout->Intervals() == 375);
        QByteArray noise = page;
        std::mt19937 random(1);
        for (qsizetype i = layout->start[355]; i < layout->end[355]; ++i)
            noise[i] = char(random() % 0xFF);
        const QImage whole = jpeg::Decode(noise);
        PageRows rows;
        QVERIFY(rows.Start(noise, 0, 300));
        QVERIFY(rows.Held());
        QVERIFY(rows.WaitForRows(5700, 5710)); // settled, though not in
        QVERIFY(!rows.Rows().Has(5700));
        QVERIFY(rows.Rows().Settled(5700));
        rows.WaitUntilFinished();
        PageRows::Outcome outcome = rows.TakeOutcome();
        QVERIFY(!outcome.failure);
        QVERIFY(outcome.replacement.isNull());
        QCOMPARE(outcome.failedRows, (std::vector<std::pair<int, int>>{{5664, 5760}}));
        QCOMPARE(rows.Bitmap().copy(0, 0, kWidth, 5664), whole.copy(0, 0, kWidth, 5664));
        QCOMPARE(rows.Bitmap().copy(0, 5760, kWidth, kHeight - 5760), whole.copy(0, 5760, kWidth, kHeight - 5760));
    }

    // A damaged page says so in the status bar, in libjpeg's words, and not
    // what else there is to say of it; so again when it is shown from the
    // pages kept.
    void aDamagedPageSaysSoFirst_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("decoded whole") << fixtures::ZeroedInside(fixtures::PatternJpeg(300, 200));
        // What the status bar said of it: "Ez a nagy lap restart jelölők nélkül készült…".
        QTest::newRow("big, without markers") << fixtures::ZeroedInside(fixtures::PatternJpeg(kWidth, kHeight));
    }
    void aDamagedPageSaysSoFirst()
    {
        QFETCH(QByteArray, page);
        fixtures::Viewer viewer({{QStringLiteral("Kis"), 1, 0}, {QStringLiteral("Sérült"), 2, 0}},
                                {fixtures::PatternJpeg(90, 70), page});
        QStatusBar& bar = *viewer.frame().StatusBar1;
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        const QString damage = QStringLiteral("A lap sérült: Corrupt JPEG data: ");
        LibraryForm->PicLoad(2);
        QCOMPARE(window.Image1.Page, 2);
        window.WholePage(); // the decode to its last row, wherever it runs
        QVERIFY2(bar.currentMessage().startsWith(damage), qPrintable(bar.currentMessage()));
        LibraryForm->PicLoad(1);
        bar.clearMessage();
        LibraryForm->PicLoad(2);
        QCOMPARE(window.Image1.Page, 2);
        window.WholePage();
        QVERIFY2(bar.currentMessage().startsWith(damage), qPrintable(bar.currentMessage()));
    }

    void aBigPageWithoutMarkersSaysOnceWhatOpensItAtOnce()
    {
        const QString note = QStringLiteral("Ez a nagy lap restart jelölők nélkül készült, ezért egészben töltődik be; "
                                            "a kandrelo-pack optimize után azonnal megnyílik.");
        {
            fixtures::Viewer viewer({{QStringLiteral("Kis"), 1, 0}, {QStringLiteral("Sima"), 2, 0},
                                     {QStringLiteral("Nagy"), 3, 0}},
                                    {fixtures::PatternJpeg(90, 70), fixtures::PatternJpeg(kWidth, kHeight),
                                     Page(Sampling::S420, 3)});
            QStatusBar& bar = *viewer.frame().StatusBar1;
            LibraryForm->PicLoad(2);
            QCOMPARE(bar.currentMessage(), note);
            bar.clearMessage();
            // A page held in bands opens at once: nothing to say.
            LibraryForm->PicLoad(3);
            QCOMPARE(bar.currentMessage(), QString());
            // Read and decoded again, the page without markers is not spoken of twice.
            StopDecodeAhead();
            LibraryForm->PicLoad(2);
            QCOMPARE(viewer.frame().FrontPictureForm()->Image1.Page, 2);
            QCOMPARE(bar.currentMessage(), QString());
        }
        // Under its share, a page without markers is nothing to speak of.
        PageRows::SetHeldFrom(qint64(kWidth) * kHeight * 4);
        fixtures::Viewer viewer({{QStringLiteral("Sima"), 1, 0}, {QStringLiteral("Kis"), 2, 0}},
                                {fixtures::PatternJpeg(kWidth, kHeight), fixtures::PatternJpeg(90, 70)});
        LibraryForm->PicLoad(2);
        LibraryForm->PicLoad(1);
        QCOMPARE(viewer.frame().FrontPictureForm()->Image1.Page, 1);
        QCOMPARE(viewer.frame().StatusBar1->currentMessage(), QString());
    }

    void pagesUnderTheShareOrWithoutMarkersAreHeldWhole()
    {
        const QByteArray marked = Page(Sampling::S420, 3);
        QByteArray plain = fixtures::PatternJpeg(kWidth, kHeight);
        for (const auto& [stream, heldFrom, held] :
             {std::tuple{marked, kHeldFrom, true}, {marked, qint64(kWidth) * kHeight * 4, false}, {plain, kHeldFrom, false}}) {
            PageRows::SetHeldFrom(heldFrom);
            PageRows rows;
            QVERIFY(rows.Start(stream, 0, 300));
            QCOMPARE(rows.Held(), held);
            rows.WaitUntilFinished();
            QCOMPARE(rows.TakeOutcome().replacement, QImage());
            QCOMPARE(rows.Bitmap(), jpeg::Decode(stream));
        }
    }
};

QTEST_MAIN(TestHeldPage)
#include "tst_heldpage.moc"
