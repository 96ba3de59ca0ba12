// A page opened for a view without a window: how the page handle chooses
// between a kept page, one started before it is shown, its stream in part
// and its stream whole, and what the handle holds each way.
#include "app/core/pagehandle.h"
#include "app/core/pagelevels.h"
#include "app/core/pagerows.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "tests/fixtures.h"
#include "tests/libjpegwriter.h"

#include <QPointer>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 6000;

// A page with a restart marker at every row of MCUs (16 rows), as
// kandrelo-pack build writes them, its pixels different in every row.
QByteArray MarkedPage(unsigned seed)
{
    fixtures::LibjpegWriter writer(kWidth, kHeight, 3, JCS_RGB);
    jpeg_compress_struct& info = writer.info();
    jpeg_set_quality(&info, 85, TRUE);
    info.comp_info[0].h_samp_factor = 2;
    info.comp_info[0].v_samp_factor = 2;
    info.restart_in_rows = 1;
    std::mt19937 random(seed);
    std::vector<uchar> pixels(size_t(kWidth) * kHeight * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uchar((i * seed / 7 + random() % 64) & 0xFF);
    return writer.Finish([&](int y) { return pixels.data() + size_t(y) * kWidth * 3; });
}

// The view of a window: the rows [first, last) it shows of any page, at its own size.
PageViewRows ViewOf(int first, int last, int level = 0)
{
    return {[first, last](int, int height) { return std::pair<int, int>{first, std::min(last, height)}; },
            [level](int, int) { return level; }};
}

// Sources that say which of them were asked, in turn, and keep what they are given.
struct Recorded {
    QStringList asked;
    QImage kept;
    PageHandle started;
    bool bigStarts = false;
    QByteArray stream;
    std::vector<std::pair<int32_t, QImage>> keptAfter;
    std::pair<int, int> firstRowsAsked{-1, -1};

    PageSources Sources()
    {
        PageSources sources;
        sources.kept = [this](int32_t) {
            asked << QStringLiteral("kept");
            return kept;
        };
        sources.started = [this](int32_t) {
            asked << QStringLiteral("started");
            return std::move(started);
        };
        sources.startBig = [this](int32_t, const RowsOfPage& firstRows) {
            asked << QStringLiteral("startBig");
            firstRowsAsked = firstRows(kWidth, kHeight);
            return bigStarts;
        };
        sources.read = [this](int32_t, QByteArray& out, atlas::FileIdentity& archive) {
            asked << QStringLiteral("read");
            if (stream.isEmpty())
                return false;
            out = stream;
            archive.size = stream.size();
            return true;
        };
        sources.keep = [this](int32_t page, const QImage& image, const atlas::FileIdentity&) {
            asked << QStringLiteral("keep");
            keptAfter.emplace_back(page, image);
        };
        sources.cores = 2;
        return sources;
    }
};

// Whether rows [first, last) of shown are those of the whole decode.
bool SameRows(const QImage& shown, const QImage& whole, int first, int last)
{
    for (int y = first; y < last; ++y)
        if (std::memcmp(shown.constScanLine(y), whole.constScanLine(y), size_t(shown.bytesPerLine())) != 0)
            return false;
    return true;
}

} // namespace

class TestPageHandle : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        PageRows::SetPartialFrom(1);
        PageRows::SetHeldFrom(qint64(1) << 40);
    }
    void cleanup()
    {
        PageRows::SetPartialFrom(4 * 1000 * 1000);
        PageRows::SetHeldFrom(0);
    }

    // A kept page is the handle's at once; nothing else is asked.
    void aKeptPageIsShownAsItIs()
    {
        Recorded sources;
        sources.kept = fixtures::PatternImage(90, 70);
        const PageHandle page = OpenPage(3, ViewOf(0, 70), sources.Sources());
        QCOMPARE(page.from, PageHandle::From::Kept);
        QCOMPARE(page.page, 3);
        QCOMPARE(page.bitmap.cacheKey(), sources.kept.cacheKey());
        QVERIFY(!page.rows && !page.levels);
        QCOMPARE(sources.asked, QStringList{QStringLiteral("kept")});
    }

    // A small page wholly on show is read, decoded whole and kept for a return.
    void aSmallPageIsDecodedWholeAndKept()
    {
        Recorded sources;
        sources.stream = fixtures::PatternJpeg(90, 70);
        const PageHandle page = OpenPage(2, ViewOf(0, 70), sources.Sources());
        QCOMPARE(page.from, PageHandle::From::Whole);
        QCOMPARE(page.bitmap, jpeg::Decode(sources.stream));
        QVERIFY(!page.rows && !page.levels);
        QVERIFY(page.damage.empty() && !page.endedEarly && !page.bigWithoutMarkers);
        QCOMPARE(sources.asked, (QStringList{"kept", "started", "startBig", "read", "keep"}));
        QCOMPARE(sources.firstRowsAsked, (std::pair<int, int>{0, 70}));
        QCOMPARE(sources.keptAfter.size(), size_t(1));
        QCOMPARE(sources.keptAfter.front().first, 2);
        QCOMPARE(sources.keptAfter.front().second.cacheKey(), page.bitmap.cacheKey());
    }

    // An archive that cannot be read opens nothing; without a window a page
    // is read and nothing decoded.
    void aPageNotReadOrForNoWindow()
    {
        Recorded unread;
        QCOMPARE(OpenPage(2, ViewOf(0, 70), unread.Sources()).from, PageHandle::From::None);
        QVERIFY(!unread.asked.contains(QStringLiteral("keep")));

        Recorded noWindow;
        noWindow.stream = fixtures::PatternJpeg(90, 70);
        const PageHandle page = OpenPage(2, PageViewRows(), noWindow.Sources());
        QCOMPARE(page.from, PageHandle::From::Unshown);
        QVERIFY(page.bitmap.isNull());
        QCOMPARE(noWindow.asked, (QStringList{"kept", "read"}));
    }

    // A view further down: the page is open once the rows it shows are in,
    // exact, and the rest comes in on the workers.
    void aViewFurtherDownHasItsRowsFirst()
    {
        Recorded sources;
        sources.stream = MarkedPage(5);
        const QImage whole = jpeg::Decode(sources.stream);
        PageHandle page = OpenPage(4, ViewOf(4000, 4400), sources.Sources());
        QCOMPARE(page.from, PageHandle::From::InPart);
        QVERIFY(page.rows && !page.rows->Held() && !page.levels);
        QCOMPARE(page.page, 4);
        QCOMPARE(page.rows->page, 4);
        QCOMPARE(page.bitmap.cacheKey(), page.rows->Bitmap().cacheKey());
        const RowsIn in = page.rows->Rows();
        for (int y = 4000; y < 4400; ++y)
            QVERIFY(in.Settled(y));
        QVERIFY(SameRows(page.bitmap, whole, 4000, 4400));
        QVERIFY(!sources.asked.contains(QStringLiteral("keep"))); // kept once every row is in, by its window
        page.rows->Resume();
        page.rows->WaitUntilFinished();
        QCOMPARE(page.rows->Bitmap(), whole);
    }

    // Larger than its share, a page is held in bands with levels of its own;
    // a view smaller than actual size wants none of its rows.
    void aHeldPageHasItsLevels()
    {
        PageRows::SetHeldFrom(qint64(2) << 20);
        Recorded sources;
        sources.stream = MarkedPage(7);
        PageHandle page = OpenPage(2, ViewOf(0, kHeight, 1), sources.Sources());
        QCOMPARE(page.from, PageHandle::From::InPart);
        QVERIFY(page.rows && page.rows->Held() && page.levels);
        QCOMPARE(sources.firstRowsAsked, (std::pair<int, int>{0, 0}));
        QVERIFY(page.rows->HeldBytes() <= PageRows::HeldFrom());
        // Its eighth is made from its rows, and dropped before them.
        PageRows* eighth = page.levels->Level(3);
        QVERIFY(eighth);
        QVERIFY(eighth->WaitForRows(0, kHeight / 8));
    }

    // A page started before it was shown is the same page handed over: its
    // rows and the levels made for it ahead.
    void aPageStartedAheadIsHandedOver()
    {
        PageRows::SetHeldFrom(qint64(2) << 20);
        const QByteArray stream = MarkedPage(11);
        Recorded sources;
        sources.started.from = PageHandle::From::Started;
        sources.started.rows = std::make_unique<PageRows>();
        const QPointer<PageRows> rows = sources.started.rows.get();
        QVERIFY(rows->Start(stream, 0, 400, true));
        rows->page = 6;
        sources.started.levels = std::make_unique<PageLevels>(*rows);
        const QPointer<PageLevels> levels = sources.started.levels.get();
        PageHandle page = OpenPage(6, ViewOf(0, 400), sources.Sources());
        QCOMPARE(page.from, PageHandle::From::Started);
        QVERIFY(rows && levels); // the same objects, not made again
        QCOMPARE(page.rows.get(), rows.data());
        QCOMPARE(page.levels.get(), levels.data());
        QCOMPARE(page.page, 6);
        QCOMPARE(page.bitmap.cacheKey(), rows->Bitmap().cacheKey());
        QCOMPARE(sources.asked, (QStringList{"kept", "started"}));
        QVERIFY(SameRows(page.bitmap, jpeg::Decode(stream), 0, 400));
    }

    // A big page begun on its click: started, then taken as a started page.
    void aBigPageIsBegunOnItsClick()
    {
        const QByteArray stream = MarkedPage(13);
        Recorded sources;
        sources.bigStarts = true;
        PageSources given = sources.Sources();
        given.startBig = [&sources, &stream](int32_t, const RowsOfPage& firstRows) {
            sources.asked << QStringLiteral("startBig");
            const std::pair<int, int> shown = firstRows(kWidth, kHeight);
            sources.started.rows = std::make_unique<PageRows>();
            sources.started.rows->page = 8;
            return sources.started.rows->Start(stream, shown.first, shown.second, true);
        };
        const PageHandle page = OpenPage(8, ViewOf(1000, 1300), given);
        QCOMPARE(page.from, PageHandle::From::Started);
        QCOMPARE(sources.asked, (QStringList{"kept", "started", "startBig", "started"}));
        QVERIFY(SameRows(page.bitmap, jpeg::Decode(stream), 1000, 1300));
    }

    // Dropped at every stage, a handle stops its rows and returns: while
    // they still come, while its levels are made, and handed over before
    // it is resumed.
    void aHandleDroppedAtEveryStageStops_data()
    {
        QTest::addColumn<int>("stage");
        QTest::newRow("its rows still coming") << 0;
        QTest::newRow("its eighth being made") << 1;
        QTest::newRow("started, not yet resumed") << 2;
    }
    void aHandleDroppedAtEveryStageStops()
    {
        QFETCH(int, stage);
        PageRows::SetHeldFrom(qint64(2) << 20);
        const QByteArray stream = MarkedPage(17);
        for (int round = 0; round < 5; ++round) {
            Recorded sources;
            sources.stream = stream;
            if (stage == 2) {
                sources.started.rows = std::make_unique<PageRows>();
                sources.started.rows->page = 1;
                QVERIFY(sources.started.rows->Start(stream, 0, 200, true));
            }
            PageHandle page = OpenPage(1, ViewOf(0, 200), sources.Sources());
            QVERIFY(page.rows);
            if (stage == 0)
                page.rows->Resume();
            if (stage == 1)
                QVERIFY(page.levels && page.levels->Level(3));
            page = PageHandle();
            QVERIFY(!page.rows && !page.levels && page.bitmap.isNull());
        }
    }

    // A held page with a damaged band: the page opens, the band fails alone
    // and says which rows, and the rest of the page is exact.
    void aFailedBandFailsThatBand()
    {
        PageRows::SetHeldFrom(qint64(2) << 20);
        QByteArray stream = MarkedPage(9);
        const auto layout = jpeg::FindBands(reinterpret_cast<const uchar*>(stream.constData()), stream.size());
        QVERIFY(layout && layout->Intervals() == kHeight / 16);
        // Interval 355 (rows 5680-5695) lies in the band of intervals [354, 360): rows 5664-5759.
        const QByteArray page = stream;
        std::mt19937 random(1);
        for (qsizetype i = layout->start[355]; i < layout->end[355]; ++i)
            stream[i] = char(random() % 0xFF); // no 0xFF: the markers stay where they were
        const QImage whole = jpeg::Decode(page);
        Recorded sources;
        sources.stream = stream;
        PageHandle opened = OpenPage(2, ViewOf(5500, 5900), sources.Sources());
        QCOMPARE(opened.from, PageHandle::From::InPart);
        QVERIFY(opened.rows && opened.rows->Held());
        const RowsIn in = opened.rows->Rows();
        for (int y = 5500; y < 5900; ++y)
            QVERIFY(in.Settled(y));
        QVERIFY(SameRows(opened.bitmap, whole, 5500, 5664));
        QVERIFY(SameRows(opened.bitmap, whole, 5760, 5900));
        QVERIFY(opened.rows->HeldBytes() <= PageRows::HeldFrom()); // never decoded whole
        opened.rows->Resume();
        opened.rows->WaitUntilFinished();
        const PageRows::Outcome outcome = opened.rows->TakeOutcome();
        QVERIFY(!outcome.failure);
        QCOMPARE(outcome.failedRows, (std::vector<std::pair<int, int>>{{5664, 5760}}));
    }

    // The order a view's bands are decoded in: those on show, then those
    // around them, nearer first, then those further ahead. Bands of 96 rows
    // (six intervals of 16) of a page of 6000 rows, a view of rows [1000, 1300).
    void theBandsOfAViewInTheirOrder()
    {
        std::vector<int> tops;
        for (int top = 0; top < kHeight; top += 96)
            tops.push_back(top);
        // The earliest queued goes first among bands as near, as the scheduler takes them.
        std::stable_sort(tops.begin(), tops.end(), [](int a, int b) {
            return RowsFromView(a, a + 96, 1000, 1300) < RowsFromView(b, b + 96, 1000, 1300);
        });
        // On show: [960, 1056), [1056, 1152), [1152, 1248), [1248, 1344).
        // Around: [864, 960) is 1000 - 960 = 40 rows away, [1344, 1440) is 1344 - 1300 = 44,
        // [768, 864) 136, [1440, 1536) 140, [672, 768) 232, [1536, 1632) 236.
        QCOMPARE(std::vector<int>(tops.begin(), tops.begin() + 10),
                 (std::vector<int>{960, 1056, 1152, 1248, 864, 1344, 768, 1440, 672, 1536}));
        // Ahead, the last of all: the page's last band, [5952, 6048), 4652 rows below.
        QCOMPARE(tops.back(), 5952);
        QCOMPARE(RowsFromView(5952, 6048, 1000, 1300), 4652);
    }
};

QTEST_GUILESS_MAIN(TestPageHandle)
#include "tst_pagehandle.moc"
