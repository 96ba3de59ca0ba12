// A big page is shown as soon as the rows on show are decoded; the rest comes
// in on the workers. Rows not in yet show the window's background, never an
// earlier page; once the whole page is in, every paint is the whole decode's;
// a damaged page ends as its whole decode ends; a load given up stops its bands.
#include "app/adatok.h"
#include "app/core/pagecache.h"
#include "app/core/pagerows.h"
#include "platform/core/errors.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "platform/core/workers.h"
#include "tests/fixtures.h"
#include "tools/lib/pagerewrite.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/picture/history.h"
#include "ui/picture/kep.h"

#include <QMdiSubWindow>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <QRandomGenerator>
#include <QTest>

namespace {

// A page written for the band decode, as kandrelo-pack build writes it.
QByteArray BandPage(int width, int height, QRgb tint)
{
    const QByteArray original = fixtures::PatternJpeg(width, height, tint);
    return atlas::RewriteForBands(original, jpeg::Decode(original)).jpeg;
}

jpeg::BandLayout LayoutOf(const QByteArray& page)
{
    const auto layout = jpeg::FindBands(reinterpret_cast<const uchar*>(page.constData()), page.size());
    return layout ? *layout : jpeg::BandLayout{};
}

// The canvas a paint of the whole decode of page gives in window's view.
QImage PaintOfWhole(TPictureForm& window, const QByteArray& page)
{
    const QImage shown = window.Canvas().copy();
    const QImage kept = window.Image1.Bitmap;
    window.Image1.Bitmap = jpeg::Decode(page);
    window.FormPaint();
    QImage whole = window.Canvas().copy();
    window.Image1.Bitmap = kept;
    window.FormPaint();
    if (window.Canvas() != shown)
        qWarning("the paint of the page as it stands changed");
    return whole;
}

// Decodes that can be cancelled and are held now.
std::atomic<int> Holding{0};

// Holds a decode until it is cancelled.
void HoldUntilCancelled(const std::atomic<bool>& cancel)
{
    if (cancel.load())
        return;
    ++Holding;
    while (!cancel.load())
        std::this_thread::yield();
    --Holding;
}

} // namespace

class TestPartLoad : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        PageRows::SetPartialFrom(1); // every page that is not wholly on show
        // Nothing decoded ahead: every click below is cold.
        TLibraryForm::SetDecodeAheadDelays(24 * 3600 * 1000, 24 * 3600 * 1000);
    }
    void cleanup()
    {
        workers::RefuseJobs(0);
        PageRows::SetPartialFrom(4 * 1000 * 1000);
        PageRows::SetHeldFrom(0);
        TLibraryForm::SetDecodeAheadDelays(60, 0);
    }

    void wholePageInPaintsAsTheWholeDecode_data()
    {
        QTest::addColumn<bool>("markers");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("originY");
        for (const bool markers : {true, false}) {
            const char* kind = markers ? "with markers" : "without markers";
            QTest::addRow("%s, mode 1 at the top", kind) << markers << 1 << 100 << 0;
            QTest::addRow("%s, mode 1 in the middle", kind) << markers << 1 << 100 << 900;
            QTest::addRow("%s, mode 1 at zoom 300, the bottom", kind) << markers << 1 << 300 << 5000;
            QTest::addRow("%s, mode 1 at zoom 50", kind) << markers << 1 << 50 << 300;
            QTest::addRow("%s, mode 2", kind) << markers << 2 << 100 << 1200;
            QTest::addRow("%s, mode 3", kind) << markers << 3 << 100 << 0;
        }
    }
    void wholePageInPaintsAsTheWholeDecode()
    {
        QFETCH(bool, markers);
        QFETCH(int, mode);
        QFETCH(int, zoom);
        QFETCH(int, originY);
        const QByteArray big = markers ? BandPage(700, 2600, qRgb(200, 60, 30))
                                       : fixtures::PatternJpeg(700, 2600, qRgb(200, 60, 30));
        QCOMPARE(LayoutOf(big).Intervals() > 1, markers);
        fixtures::MessageRecorder messages;
        fixtures::Viewer viewer({{QStringLiteral("Kis"), 1, 0}, {QStringLiteral("Nagy"), 2, 0}},
                                {fixtures::PatternJpeg(90, 70), big});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        window.ViewMode = mode;
        window.ZoomPercent = zoom;
        window.OriginX = 40;
        window.OriginY = originY;
        const int bandsBefore = jpeg::BandsDecoded();
        LibraryForm->PicLoad(2);
        QCOMPARE(window.Image1.Page, 2);
        QTRY_VERIFY(!window.Image1.Rows);
        QCOMPARE(messages.count(), 0);
        QCOMPARE(window.Image1.Bitmap, jpeg::Decode(big));
        // The page with markers went the band way.
        if (markers)
            QVERIFY(jpeg::BandsDecoded() > bandsBefore);
        const QImage shown = window.Canvas().copy();
        QCOMPARE(shown, PaintOfWhole(window, big));
    }

    void aViewFurtherDownAPageWithoutMarkersIsDecodedApart_data()
    {
        QTest::addColumn<int>("originY");
        QTest::addColumn<int>("keptPercent"); // of the stream; the rest cut off
        QTest::addColumn<int>("decodes");     // of the page, each to its end; -1: not counted
        QTest::newRow("at the top: front to back") << 0 << 100 << 1;
        QTest::newRow("1500 rows down: those rows, and the rows above them") << 1500 << 100 << 2;
        // Each ends as the whole decode ends: the page grey from the cut on, one line said.
        QTest::newRow("1500 rows down, cut above the view") << 1500 << 30 << -1;
        QTest::newRow("1500 rows down, cut below the view") << 1500 << 95 << -1;
    }
    void aViewFurtherDownAPageWithoutMarkersIsDecodedApart()
    {
        QFETCH(int, originY);
        QFETCH(int, keptPercent);
        QFETCH(int, decodes);
        QByteArray big = fixtures::PatternJpeg(700, 2600, qRgb(40, 90, 200));
        big.truncate(big.size() * keptPercent / 100);
        jpeg::DecodeNotes notes;
        const QImage whole = jpeg::Decode(reinterpret_cast<const uchar*>(big.constData()), big.size(), &notes);
        QCOMPARE(notes.endedEarly, keptPercent < 100);
        fixtures::MessageRecorder messages;
        fixtures::StderrCapture errors;
        fixtures::Viewer viewer({{QStringLiteral("Kis"), 1, 0}, {QStringLiteral("Nagy"), 2, 0}},
                                {fixtures::PatternJpeg(90, 70), big});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        window.OriginY = originY;
        const int before = jpeg::BandsDecoded();
        LibraryForm->PicLoad(2);
        QTRY_VERIFY(!window.Image1.Rows);
        if (decodes >= 0)
            QCOMPARE(jpeg::BandsDecoded() - before, decodes);
        QCOMPARE(messages.count(), 0);
        QCOMPARE(window.Image1.Bitmap, whole);
        QCOMPARE(errors.lines(QStringLiteral("Kandrelo: page 2: JPEG stream ends early")).size(),
                 keptPercent < 100 ? 1 : 0);
        QCOMPARE(window.Canvas(), PaintOfWhole(window, big));
    }

    // Held back, a page without markers is decoded only as far as the rows
    // wanted; rows the part decoded does not reach are not waited for in vain.
    void rowsPastThePartHeldBackComeWhenWaitedFor_data()
    {
        QTest::addColumn<int>("firstRow"); // the rows wanted first
        QTest::addColumn<int>("lastRow");
        QTest::addColumn<int>("waitedFrom"); // of the rows then waited for
        QTest::newRow("the top wanted, the bottom waited for") << 0 << 200 << 2400;
        QTest::newRow("1500 rows down wanted, the top waited for") << 1500 << 1700 << 0;
        QTest::newRow("no rows wanted (a view from the levels)") << 0 << 0 << 1000;
    }
    void rowsPastThePartHeldBackComeWhenWaitedFor()
    {
        QFETCH(int, firstRow);
        QFETCH(int, lastRow);
        QFETCH(int, waitedFrom);
        const QByteArray big = fixtures::PatternJpeg(700, 2600, qRgb(40, 90, 200));
        PageRows rows;
        QVERIFY(rows.Start(big, firstRow, lastRow, true));
        QVERIFY(rows.WaitForRows(waitedFrom, waitedFrom + 200));
        rows.WaitUntilFinished();
        QCOMPARE(rows.TakeOutcome().replacement, QImage());
        QCOMPARE(rows.Bitmap(), jpeg::Decode(big));
    }

    void panIntoRowsNotInShowsTheBackground()
    {
        const QByteArray big = BandPage(700, 2600, qRgb(30, 200, 60));
        fixtures::Viewer viewer({{QStringLiteral("Kis"), 1, 0}, {QStringLiteral("Nagy"), 2, 0}},
                                {fixtures::PatternJpeg(1200, 900, qRgb(250, 250, 0)), big});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        QCOMPARE(window.Image1.Page, 1); // a page of other rows was on show before
        const QRgb background = window.ButtonFace().rgb();
        {
            fixtures::WorkersHeld held;
            LibraryForm->PicLoad(2);
            QVERIFY(window.Image1.Rows);
            QVERIFY(window.Image1.Rows->BandsWaiting() > 0);
            // What is on show came in before the paint.
            QVERIFY(window.Canvas().pixel(20, 20) != background);
            QCOMPARE(window.Canvas(), PaintOfWhole(window, big));
            // A pan to the bottom: nothing there is in yet.
            window.OriginY = 2600;
            window.FormPaint();
            const TRect on = window.ShownRect;
            QVERIFY(on.Bottom - on.Top > 100);
            const QImage& canvas = window.Canvas();
            for (int y = on.Top; y < on.Bottom; y += 7)
                for (int x = on.Left; x < on.Right; x += 13)
                    QCOMPARE(canvas.pixel(x, y), background);
        }
        // The rows are filled as their bands come in.
        QTRY_VERIFY(!window.Image1.Rows);
        QCOMPARE(window.Canvas(), PaintOfWhole(window, big));
        QCOMPARE(window.Image1.Bitmap, jpeg::Decode(big));
    }

    void aDamagedBandEndsAsTheWholeDecode_data()
    {
        QTest::addColumn<QByteArray>("page");
        const QByteArray page = BandPage(700, 2600, qRgb(200, 60, 30));
        const jpeg::BandLayout layout = LayoutOf(page);
        QVERIFY(layout.Intervals() > 100);
        const int near = layout.Intervals() - 5; // far below the rows on show
        const int last = layout.Intervals() - 1;

        QByteArray cut = page;
        cut.truncate((layout.start[last] + layout.end[last]) / 2);
        QTest::newRow("a band cut short") << cut;

        QByteArray noise = page;
        QRandomGenerator random(7);
        for (qsizetype i = layout.start[near]; i < layout.end[near]; ++i)
            noise[i] = char(random.bounded(0, 0xFF)); // no 0xFF: the markers stay where they were
        QTest::newRow("a band of random bytes") << noise;

        // The interval loses the second half of its data: the restart marker
        // after it comes where data was due, which only its decode finds.
        QByteArray early = page;
        const qsizetype half = (layout.end[near] - layout.start[near]) / 2;
        early.remove(layout.start[near] + half, layout.end[near] - layout.start[near] - half);
        QVERIFY(LayoutOf(early).Intervals() == layout.Intervals());
        QTest::newRow("a missing marker found by the band's decode") << early;
    }
    void aDamagedBandEndsAsTheWholeDecode()
    {
        QFETCH(QByteArray, page);
        QVERIFY(LayoutOf(page).Intervals() > 1);
        // What the whole decode on one thread makes of it.
        QString failure;
        QImage whole;
        jpeg::DecodeNotes notes;
        try {
            whole = jpeg::Decode(reinterpret_cast<const uchar*>(page.constData()), page.size(), &notes);
        } catch (const KandreloError& error) {
            failure = QString::fromUtf8(error.what());
        }

        fixtures::MessageRecorder messages;
        fixtures::StderrCapture errors;
        fixtures::Viewer viewer({{QStringLiteral("Kis"), 1, 0}, {QStringLiteral("Nagy"), 2, 0}},
                                {fixtures::PatternJpeg(90, 70), page});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        {
            fixtures::WorkersHeld held;
            LibraryForm->PicLoad(2);
            QVERIFY(window.Image1.Rows); // the damage lies in a band still to come
            QCOMPARE(messages.count(), 0);
        }
        QTRY_VERIFY(!window.Image1.Rows);
        if (!failure.isEmpty()) {
            QCOMPARE(messages.texts(), QStringList{failure});
            QVERIFY(window.Image1.Bitmap.isNull());
            QCOMPARE(window.Image1.Page, 0);
            // Nothing of the page stays on show.
            QCOMPARE(window.ShownRect.Right - window.ShownRect.Left, 0);
            return;
        }
        QCOMPARE(messages.count(), 0);
        QCOMPARE(window.Image1.Bitmap, whole);
        QCOMPARE(errors.lines(QStringLiteral("Kandrelo: page 2: JPEG stream ends early")).size(),
                 notes.endedEarly ? 1 : 0);
        QCOMPARE(window.Canvas(), PaintOfWhole(window, page));
    }

    // A page whose band failed is decoded again on a worker, whole or made
    // smaller; given up meanwhile (its window closed), that decode stops at
    // once and the page goes without waiting for it.
    void theDecodeAfterAFailedBandStopsWithItsPage_data()
    {
        QTest::addColumn<int>("scale");
        QTest::newRow("whole") << 1;
        QTest::newRow("the half") << 2;
        QTest::newRow("the eighth") << 8;
    }
    void theDecodeAfterAFailedBandStopsWithItsPage()
    {
        QFETCH(int, scale);
        const QByteArray page = BandPage(700, 2600, qRgb(200, 60, 30));
        const jpeg::BandLayout layout = LayoutOf(page);
        QByteArray noise = page;
        QRandomGenerator random(7);
        const int near = layout.Intervals() - 5;
        for (qsizetype i = layout.start[near]; i < layout.end[near]; ++i)
            noise[i] = char(random.bounded(0, 0xFF));
        jpeg::SetCancellableBatchHook(HoldUntilCancelled);
        const auto unhooked = qScopeGuard([] { jpeg::SetCancellableBatchHook(nullptr); });
        auto whole = std::make_unique<PageRows>();
        QVERIFY(whole->Start(noise, 0, 300));
        std::unique_ptr<PageRows> smaller;
        if (scale > 1) {
            smaller = std::make_unique<PageRows>();
            QVERIFY(smaller->StartScaled(*whole, scale, 0, 100));
        }
        // Each page's decode after its failed band is under way, and held there.
        QTRY_COMPARE(Holding.load(), scale > 1 ? 2 : 1);
        QVERIFY(!whole->Finished());
        smaller.reset();
        QCOMPARE(Holding.load(), 1);
        whole.reset();
        QCOMPARE(Holding.load(), 0);
    }

    // Rows that come in while the paint of earlier ones is still to be made
    // join it: one paint for all of them, made once the event loop turns.
    void rowsComingInTogetherArePaintedOnce()
    {
        const QByteArray big = BandPage(700, 2600, qRgb(200, 60, 30));
        fixtures::Viewer viewer({{QStringLiteral("Kis"), 1, 0}, {QStringLiteral("Nagy"), 2, 0}},
                                {fixtures::PatternJpeg(90, 70), big});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        fixtures::WorkersHeld held; // nothing comes in but what the test says
        LibraryForm->PicLoad(2);
        QVERIFY(window.Image1.Rows);
        const view::RowSpan shown = window.RowsShownOf(700, 2600);
        const int before = window.CanvasPaints();
        for (int i = 0; i < 5; ++i)
            emit window.Image1.Rows->Arrived(shown.first, shown.last);
        QCOMPARE(window.CanvasPaints(), before);
        QTRY_COMPARE(window.CanvasPaints(), before + 1);
        QCOMPARE(window.Canvas(), PaintOfWhole(window, big));
    }

    void anotherClickStopsTheBandsOfTheFirst()
    {
        const QByteArray first = BandPage(700, 2600, qRgb(200, 60, 30));
        const QByteArray second = BandPage(600, 2200, qRgb(20, 60, 200));
        fixtures::Viewer viewer({{QStringLiteral("Kis"), 1, 0}, {QStringLiteral("Egy"), 2, 0},
                                 {QStringLiteral("Ketto"), 3, 0}},
                                {fixtures::PatternJpeg(90, 70), first, second});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        int waiting = 0;
        int before = 0;
        {
            fixtures::WorkersHeld held;
            LibraryForm->PicLoad(2);
            QVERIFY(window.Image1.Rows && window.Image1.Rows->BandsWaiting() > 0);
            LibraryForm->PicLoad(3); // while the first page's bands still wait
            QCOMPARE(window.Image1.Page, 3);
            QVERIFY(window.Image1.Rows);
            waiting = window.Image1.Rows->BandsWaiting();
            QVERIFY(waiting > 0);
            before = jpeg::BandsDecoded();
        }
        QTRY_VERIFY(!window.Image1.Rows);
        QCOMPARE(window.Image1.Bitmap, jpeg::Decode(second));
        // Only the second page's bands were decoded: none of the first went on.
        QCOMPARE(jpeg::BandsDecoded() - before, waiting);
        // Closing a window stops its bands as well.
        {
            fixtures::WorkersHeld held;
            LibraryForm->PicLoad(2);
            QVERIFY(window.Image1.Rows);
            before = jpeg::BandsDecoded();
            delete window.SubWindow();
        }
        {
            fixtures::WorkersHeld after; // every job asked for before has run
        }
        QCOMPARE(jpeg::BandsDecoded(), before);
    }

    void backDecodesTheRowsOfTheViewItReturnsTo()
    {
        const QByteArray big = BandPage(700, 2600, qRgb(30, 200, 60));
        fixtures::Viewer viewer({{QStringLiteral("Kis"), 1, 0}, {QStringLiteral("Nagy"), 2, 0}},
                                {fixtures::PatternJpeg(1200, 900, qRgb(250, 250, 0)), big});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        LibraryForm->PicLoad(2);
        QTRY_VERIFY(!window.Image1.Rows);
        ApplyView(window, {2, 1, 100, 0, 2000}); // the bottom of the big page
        LibraryForm->PicLoad(1);
        ApplyView(window, {1, 1, 100, 0, 0}); // the small page from its top
        RecentPages().Clear(); // Back finds the big page cold
        {
            // Only the user-interface thread decodes: it takes the bands of the view Back returns to.
            fixtures::WorkersHeld held;
            QVERIFY(GoBack(window));
            QCOMPARE(window.Image1.Page, 2);
            QVERIFY(window.OriginY > 1500); // as far down as the window lets it be
            QVERIFY(window.Image1.Rows);
            QVERIFY(!window.Image1.Rows->Rows().Has(0));
            QCOMPARE(window.Canvas(), PaintOfWhole(window, big));
        }
        QTRY_VERIFY(!window.Image1.Rows);
        QCOMPARE(window.Image1.Bitmap, jpeg::Decode(big));
    }

    // A page begun while its stream is still read: the rows wanted are in
    // once their bytes are, with the rest of the stream not read until the
    // page goes on; whatever needs the whole stream gets all of it; and the
    // page ends as the whole decode ends, also when the stream turns out bad
    // past the rows wanted.
    void aPageIsBegunBeforeItsStreamIsRead_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<qint64>("heldFrom");
        QTest::addColumn<qsizetype>("failAt"); // the reader throws from here on; -1 never
        const QByteArray page = BandPage(700, 2600, qRgb(200, 60, 30));
        const jpeg::BandLayout layout = LayoutOf(page);
        const int last = layout.Intervals() - 1;
        QTest::newRow("held whole") << page << qint64(0) << qsizetype(-1);
        QTest::newRow("held in bands") << page << qint64(700 * 600 * 4) << qsizetype(-1);
        QByteArray swapped = page; // two markers late in the stream out of order
        std::swap(swapped[layout.end[last - 3] + 1], swapped[layout.end[last - 2] + 1]);
        QTest::newRow("markers out of order near the end") << swapped << qint64(0) << qsizetype(-1);
        QByteArray cut = page;
        cut.truncate((layout.start[last] + layout.end[last]) / 2);
        QTest::newRow("cut in the last interval") << cut << qint64(0) << qsizetype(-1);
        QTest::newRow("a read error halfway") << page << qint64(0) << page.size() / 2;
    }
    void aPageIsBegunBeforeItsStreamIsRead()
    {
        QFETCH(QByteArray, page);
        QFETCH(qint64, heldFrom);
        QFETCH(qsizetype, failAt);
        PageRows::SetHeldFrom(heldFrom);
        // What the whole decode on one thread makes of it.
        QString failure;
        QImage whole;
        try {
            whole = jpeg::Decode(page);
        } catch (const KandreloError& error) {
            failure = QString::fromUtf8(error.what());
        }
        std::atomic<qsizetype> served{0};
        const PageRows::StreamReader read = [&page, &served, failAt](uchar* out, qsizetype count) {
            const qsizetype at = served.load();
            if (failAt >= 0 && at >= failAt)
                throw KandreloError(QStringLiteral("Olvasási hiba"));
            const qsizetype got = std::min({count, qsizetype(4096), page.size() - at});
            std::memcpy(out, page.constData() + at, size_t(got));
            served += got;
            return got;
        };
        PageRows rows;
        QVERIFY(rows.StartReading(page.size(), read, 0, 300, true));
        QCOMPARE(rows.Held(), heldFrom > 0);
        QVERIFY(rows.WaitForRows(0, 300));
        // Read as far as the rows wanted and the interval below them, a
        // read's worth more at most.
        QVERIFY(served.load() < page.size() / 4);
        QCOMPARE(rows.Bitmap().copy(0, 0, 700, 300), whole.copy(0, 0, 700, 300));
        if (failAt < 0)
            QCOMPARE(rows.Stream(), page);
        rows.Resume();
        rows.WaitUntilFinished();
        PageRows::Outcome outcome = rows.TakeOutcome();
        if (failAt >= 0) {
            QVERIFY(outcome.failure);
            try {
                std::rethrow_exception(outcome.failure);
            } catch (const KandreloError& error) {
                QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Olvasási hiba"));
            }
            return;
        }
        QVERIFY(!outcome.failure);
        QCOMPARE(outcome.replacement.isNull() ? rows.Bitmap() : outcome.replacement, whole);
    }

    // A page whose decode finds no thread fails with the reason: nothing
    // waits for a job never run, nor for a reader never started.
    void aJobThatCannotStartFailsThePage_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<qint64>("heldFrom");
        QTest::addColumn<bool>("reading");
        const QByteArray page = BandPage(700, 2600, qRgb(200, 60, 30));
        QTest::newRow("held whole") << page << qint64(0) << false;
        QTest::newRow("held in bands") << page << qint64(700 * 600 * 4) << false;
        QTest::newRow("without markers") << fixtures::PatternJpeg(700, 2600) << qint64(0) << false;
        QTest::newRow("begun before its stream is read") << page << qint64(0) << true;
        QTest::newRow("held in bands, begun before its stream is read") << page << qint64(700 * 600 * 4) << true;
    }
    void aJobThatCannotStartFailsThePage()
    {
        QFETCH(QByteArray, page);
        QFETCH(qint64, heldFrom);
        QFETCH(bool, reading);
        PageRows::SetHeldFrom(heldFrom);
        qsizetype served = 0;
        const PageRows::StreamReader read = [&page, &served](uchar* out, qsizetype count) {
            const qsizetype got = std::min({count, qsizetype(4096), page.size() - served});
            std::memcpy(out, page.constData() + served, size_t(got));
            served += got;
            return got;
        };
        PageRows rows;
        workers::RefuseJobs(1000);
        QVERIFY(reading ? rows.StartReading(page.size(), read, 0, 300, true) : rows.Start(page, 0, 300, true));
        workers::RefuseJobs(0);
        QTRY_VERIFY(rows.Finished());
        QVERIFY(!rows.WaitForRows(0, 300));
        rows.Resume();
        rows.WaitUntilFinished();
        QVERIFY(rows.Stream().size() <= page.size());
        PageRows::Outcome outcome = rows.TakeOutcome();
        QVERIFY(outcome.failure);
        QVERIFY(outcome.replacement.isNull());
        try {
            std::rethrow_exception(outcome.failure);
        } catch (const KandreloError& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("A lap betöltése nem indulhatott el: nincs szabad szál."));
        }
    }

    void startUpShowsTheTopOfTheFirstPageFirst()
    {
        const QByteArray big = BandPage(700, 2600, qRgb(200, 60, 30));
        const int bandsBefore = jpeg::BandsDecoded();
        fixtures::Viewer viewer({{QStringLiteral("Nagy"), 1, 0}}, {big});
        TPictureForm& window = *viewer.frame().FrontPictureForm();
        QCOMPARE(window.Image1.Page, 1);
        QTRY_VERIFY(!window.Image1.Rows);
        QVERIFY(jpeg::BandsDecoded() > bandsBefore);
        QCOMPARE(window.Image1.Bitmap, jpeg::Decode(big));
        QCOMPARE(window.Canvas(), PaintOfWhole(window, big));
    }
};

QTEST_MAIN(TestPartLoad)
#include "tst_partload.moc"
