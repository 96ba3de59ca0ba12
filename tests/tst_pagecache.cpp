// The recent pages without a window: the least-recently-used order within a
// byte budget, shared bitmaps, the archive's identity, the page decode that
// runs on a worker, and rows (of a stretched copy) shared across the worker threads.
#include "app/core/bandresidency.h"
#include "app/core/pagecache.h"
#include "app/core/pagedecoder.h"
#include "platform/core/jpegcodec.h"
#include "platform/core/stretchcopy.h"
#include "platform/core/workers.h"
#include "tests/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

// Drives the page cache, the page decoder, the row sharing and the stretched copy with small
// made-up pages and archives, and checks each result against a value worked out in the test
// itself. The cache cases replay keeps and lookups and then drain the cache to read its order. The
// archive cases write real files into temporary folders, take an identity, change the file and
// look for a different identity or a refused decode. The worker cases count what the threads did
// and compare once the call has returned or the events have been handled. The two metatype
// declarations let vectors and identities travel through the test data columns.
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(atlas::FileIdentity)

namespace {

// A page held in bands for the budget: its bands' bytes and when each was
// last wanted, those a view keeps never given back.
class FakeHolder : public BandResidency::Holder {
public:
    struct Band {
        qint64 bytes;
        uint64_t used;
        bool kept;
    };
    explicit FakeHolder(std::vector<Band> bands) : bands_(std::move(bands)) {}

    Standing Stand() const override
    {
        Standing standing;
        for (const Band& band : bands_) {
            standing.bytes += band.bytes;
            if (!band.kept && (!standing.oldest || band.used < *standing.oldest))
                standing.oldest = band.used;
        }
        return standing;
    }
    void GiveBackOldest() override
    {
        auto oldest = bands_.end();
        for (auto band = bands_.begin(); band != bands_.end(); ++band)
            if (!band->kept && (oldest == bands_.end() || band->used < oldest->used))
                oldest = band;
        if (oldest != bands_.end())
            bands_.erase(oldest);
    }
    qint64 Bytes() const { return Stand().bytes; }

private:
    std::vector<Band> bands_;
};

// The identity that stands for the archive in the cache cases. No file lies behind it, since those
// cases just compare identities.
constexpr atlas::FileIdentity kArchive{1000, 1, 1, 7, 1};

// A 10 x 10 page of 400 bytes whose colour tells its number.
QImage Page(int number)
{
    QImage image(10, 10, QImage::Format_RGB32);
    // qRgb keeps eight bits of red, so page numbers from 0 to 255 give distinct colours.
    image.fill(qRgb(number, 0, 0));
    return image;
}

// The pages kept, most recently used first. The budget is lowered a page at a
// time and the page each step pushes out is the least recently used one left,
// so the order is read off the cache itself; it empties the cache, so it is
// read once at the end of a case.
std::vector<int> Kept(PageCache& cache)
{
    // The pages used by the cases must lie between 1 and 9 to be seen here. Asking Contains must
    // not count as a use, or this scan would itself change the order being read.
    std::vector<int> left;
    for (int p = 1; p <= 9; ++p)
        if (cache.Contains(p, kArchive))
            left.push_back(p);
    std::vector<int> oldestFirst;
    while (cache.Count() > 0) {
        // Room for one page less than are held: with three pages of 400 bytes the budget becomes
        // 800, so exactly one has to go.
        cache.SetBudget(qint64(cache.Count() - 1) * Page(1).sizeInBytes());
        const auto out = std::find_if(left.begin(), left.end(), [&](int p) { return !cache.Contains(p, kArchive); });
        // If no listed page has gone, the loop would not get any further. Leaving early gives a
        // list that is too short, which fails the caller's comparison instead of hanging.
        if (out == left.end())
            break;
        oldestFirst.push_back(*out);
        left.erase(out);
    }
    // Pages left oldest first, so the list is turned round to put the most recently used first.
    return {oldestFirst.rbegin(), oldestFirst.rend()};
}

} // namespace

class TestPageCache : public QObject {
    Q_OBJECT
private slots:
    // Three pages in three windows share one budget: over it, the band
    // wanted least recently on any of them goes first, never one a view keeps.
    void pagesHeldInBandsKeepToOneBudget()
    {
        constexpr qint64 MB = qint64(1) << 20;
        // Bands of 10 MB each, wanted at the moments given; the newest of each page is kept for its view.
        FakeHolder first({{10 * MB, 1, false}, {10 * MB, 4, false}, {10 * MB, 7, true}});
        FakeHolder second({{10 * MB, 2, false}, {10 * MB, 5, false}, {10 * MB, 8, true}});
        FakeHolder third({{10 * MB, 3, false}, {10 * MB, 6, false}, {10 * MB, 9, true}});
        BandResidency residency;
        for (FakeHolder* holder : {&first, &second, &third})
            residency.Add(holder);
        // 90 MB held, 65 allowed: the bands of moments 1, 2 and 3 go (to 60 MB).
        residency.KeepTo(65 * MB);
        QCOMPARE(first.Bytes(), 20 * MB);
        QCOMPARE(second.Bytes(), 20 * MB);
        QCOMPARE(third.Bytes(), 20 * MB);
        // Within the budget already: nothing goes.
        residency.KeepTo(60 * MB);
        QCOMPARE(first.Bytes() + second.Bytes() + third.Bytes(), 60 * MB);
        // 35 allowed: moments 4, 5 and 6 go (to 30 MB), and the kept bands
        // stay even under a budget they do not fit.
        residency.KeepTo(35 * MB);
        QCOMPARE(first.Bytes() + second.Bytes() + third.Bytes(), 30 * MB);
        residency.KeepTo(0);
        QCOMPARE(first.Bytes(), 10 * MB);
        QCOMPARE(second.Bytes(), 10 * MB);
        QCOMPARE(third.Bytes(), 10 * MB);
        // A page that has gone is not asked again.
        residency.Remove(&second);
        FakeHolder fourth({{10 * MB, 10, false}});
        residency.Add(&fourth);
        residency.KeepTo(25 * MB);
        QCOMPARE(fourth.Bytes(), 0);
        QCOMPARE(second.Bytes(), 10 * MB);
        // The clock only goes forward.
        const uint64_t now = residency.Tick();
        QVERIFY(residency.Tick() > now);
    }

    void leastRecentlyUsedGoesFirst_data()
    {
        QTest::addColumn<int>("budgetPages");
        QTest::addColumn<QString>("steps"); // +n keeps page n, ?n asks for it
        QTest::addColumn<std::vector<int>>("kept");
        QTest::addColumn<QString>("found"); // the pages the ?n steps found, in order
        QTest::newRow("miss") << 3 << "?1 +1 ?1 ?2" << std::vector<int>{1} << "1";
        QTest::newRow("fills the budget") << 3 << "+1 +2 +3" << std::vector<int>{3, 2, 1} << "";
        QTest::newRow("oldest out") << 3 << "+1 +2 +3 +4" << std::vector<int>{4, 3, 2} << "";
        // The hit on 1 leaves 2 as the oldest, so +4 pushes out 2 and +5 pushes out 3, and 5, 4, 1
        // remain.
        QTest::newRow("a hit makes it the newest") << 3 << "+1 +2 +3 ?1 +4 +5" << std::vector<int>{5, 4, 1} << "1";
        QTest::newRow("a hit reorders without pushing out") << 3 << "+1 +2 +3 ?2 ?1" << std::vector<int>{1, 2, 3} << "2 1";
        // Keeping 1 again puts it ahead of 2 without taking a second place, so it is 2 that goes
        // when page 4 arrives.
        QTest::newRow("kept again makes it the newest") << 3 << "+1 +2 +1 +3 +4" << std::vector<int>{4, 3, 1} << "";
        QTest::newRow("one page") << 1 << "+1 +2 ?1 ?2" << std::vector<int>{2} << "2";
        QTest::newRow("below one page keeps nothing") << 0 << "+1 ?1" << std::vector<int>{} << "";
    }
    void leastRecentlyUsedGoesFirst()
    {
        QFETCH(int, budgetPages);
        QFETCH(QString, steps);
        QFETCH(std::vector<int>, kept);
        QFETCH(QString, found);
        // The 399 extra bytes are one short of another page, so the budget is no exact multiple:
        // three pages give 1599 bytes, which holds three pages but not the 1600 of four. With zero
        // pages the budget is 399 and not even one fits.
        PageCache cache(qint64(budgetPages) * Page(1).sizeInBytes() + 399);
        QStringList hits;
        for (const QString& step : steps.split(' ')) {
            const int page = step.mid(1).toInt();
            if (step.startsWith('+')) {
                cache.Put(page, Page(page), kArchive);
            } else if (const QImage image = cache.Find(page, kArchive); !image.isNull()) {
                // The red value shows that the cache returned the page asked for and not just any
                // bitmap.
                QCOMPARE(image.pixel(0, 0), qRgb(page, 0, 0));
                hits << QString::number(page);
            }
        }
        QCOMPARE(hits.join(' '), found);
        QVERIFY(cache.Bytes() <= cache.Budget());
        // The byte count must match the pages expected to remain, so a page pushed out or kept
        // twice must have been taken off the sum.
        QCOMPARE(cache.Bytes(), qint64(kept.size()) * Page(1).sizeInBytes());
        // This comes last because Kept empties the cache and lowers its budget.
        QCOMPARE(Kept(cache), kept);
    }

    void aSmallerBudgetPushesOutTheOldest()
    {
        // Four pages fill this budget to the byte, and a full budget must still keep all four: the
        // check below expects 4 and 3 after two have been pushed out.
        PageCache cache(4 * 400);
        for (int p = 1; p <= 4; ++p)
            cache.Put(p, Page(p), kArchive);
        cache.SetBudget(2 * 400);
        QCOMPARE(Kept(cache), (std::vector<int>{4, 3}));
    }

    void windowsShareTheKeptBitmap()
    {
        PageCache cache(4000);
        const QImage decoded = Page(1);
        cache.Put(1, decoded, kArchive);
        const QImage first = cache.Find(1, kArchive);
        const QImage second = cache.Find(1, kArchive);
        // Equal addresses prove that the pixels are shared and not copied. constBits is needed
        // here, since bits would detach the image and give it a buffer of its own.
        QCOMPARE(first.constBits(), decoded.constBits());
        QCOMPARE(second.constBits(), decoded.constBits());
        // A window that changes its copy (the export's grey) changes only its own.
        QImage changed = second;
        // QImage shares its pixels until one is written to; setPixel detaches this copy first, so
        // the kept bitmap stays red 1.
        changed.setPixel(0, 0, qRgb(9, 9, 9));
        QCOMPARE(cache.Find(1, kArchive).pixel(0, 0), qRgb(1, 0, 0));
    }

    void anotherArchiveEmptiesTheCache_data()
    {
        // The rows before the last change one field of kArchive each, so a comparison that skipped
        // that field would show up by name. The last row is the empty identity of a file that is
        // not there.
        QTest::addColumn<atlas::FileIdentity>("other");
        QTest::newRow("size") << atlas::FileIdentity{999, 1, 1, 7, 1};
        QTest::newRow("modification time") << atlas::FileIdentity{1000, 2, 1, 7, 1};
        QTest::newRow("status change") << atlas::FileIdentity{1000, 1, 2, 7, 1};
        QTest::newRow("another file") << atlas::FileIdentity{1000, 1, 1, 8, 1};
        QTest::newRow("gone") << atlas::FileIdentity{};
    }
    void anotherArchiveEmptiesTheCache()
    {
        QFETCH(atlas::FileIdentity, other);
        PageCache cache(4000);
        cache.Put(1, Page(1), kArchive);
        cache.Put(2, Page(2), kArchive);
        QVERIFY(!cache.Contains(1, other));
        QVERIFY(cache.Find(1, other).isNull());
        // Asking under another identity drops page 2 as well, though just page 1 was asked for.
        QCOMPARE(cache.Count(), 0);
        QCOMPARE(cache.Bytes(), 0);
        // Nor does the old archive come back with its pages.
        QVERIFY(cache.Find(2, kArchive).isNull());
    }

    void theIdentityFollowsTheFileOnDisk_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("replaced") << "replaced";
        QTest::newRow("rewritten in place, same size") << "rewritten";
        QTest::newRow("shrunk") << "shrunk";
        QTest::newRow("removed") << "removed";
        QTest::newRow("a folder in its place") << "folder";
    }
    void theIdentityFollowsTheFileOnDisk()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString path = dir.filePath("Kandrelo.DAT");
        fixtures::WriteFile(path, QByteArray(5000, 'a'));
        const atlas::FileIdentity before = atlas::IdentityOf(path);
        QVERIFY(!before.Empty());
        // The size is the real length of the file, here the 5000 bytes written above.
        QCOMPARE(before.size, 5000);
        QCOMPARE(atlas::IdentityOf(path), before);
        {
            // The name is given in another case than the file has on disk, and must still lead to
            // the same file. The inner block ends the life of this DataFile before the file is
            // changed below.
            atlas::DataFile open(dir.path() + '/', "Kandrelo.dat");
            QCOMPARE(open.Identity(), before);
        }
        if (change == "replaced") {
            // The new file has the same size and the same bytes, so the difference must come from
            // another field. It is written while the old one still exists, because a file created
            // after the removal could be given the old one's file number again. The removal then
            // has to come before the rename, as QFile::rename does not overwrite.
            fixtures::WriteFile(dir.filePath("new"), QByteArray(5000, 'a'));
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(dir.filePath("new"), path));
        } else if (change == "rewritten") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write("b");
            file.close();
            // The time is set five seconds ahead because a write soon after the first could fall
            // on the same time stamp. The file is closed and opened again first, so that the
            // buffered write cannot reach the disk later and replace that time.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        } else if (change == "shrunk") {
            QVERIFY(QFile::resize(path, 100));
        } else {
            QVERIFY(QFile::remove(path));
            if (change == "folder")
                QVERIFY(QDir().mkdir(path));
        }
        const atlas::FileIdentity after = atlas::IdentityOf(path);
        QVERIFY(after != before);
        // A folder under the archive's name counts as no file at all, just like a missing one; the
        // other changes leave a file with an identity.
        QCOMPARE(after.Empty(), change == "removed" || change == "folder");
    }

    void theDefaultBudget_data()
    {
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<qint64>("budget");
        // An eighth of the memory is the rule up to 4096 MiB, where it reaches the cap: 1024 / 8
        // is 128, 4096 / 8 is 512, and 65536 / 8 would be 8192 but stays at 512.
        const qint64 mib = qint64(1) << 20;
        QTest::newRow("1 GiB: an eighth") << 1024 * mib << 128 * mib;
        QTest::newRow("4 GiB: 512 MiB") << 4096 * mib << 512 * mib;
        QTest::newRow("64 GiB: still 512 MiB") << 65536 * mib << 512 * mib;
        QTest::newRow("unknown: nothing") << qint64(0) << qint64(0);
    }
    void theDefaultBudget()
    {
        QFETCH(qint64, memory);
        QFETCH(qint64, budget);
        QCOMPARE(DefaultPageCacheBudget(memory), budget);
    }

    void aDecodeReadsOnlyTheArchiveItWasAskedFor_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("the same archive") << "same" << true;
        QTest::newRow("changed since") << "changed" << false;
        QTest::newRow("removed since") << "removed" << false;
        QTest::newRow("a damaged page") << "damaged" << false;
    }
    void aDecodeReadsOnlyTheArchiveItWasAskedFor()
    {
        QFETCH(QString, what);
        QFETCH(bool, decoded);
        QTemporaryDir dir;
        // The damaged page is stored in a well-formed archive, so the index reads normally and it
        // is the picture decoding that must fail.
        const QByteArray jpeg = what == "damaged" ? QByteArray(300, '\x11') : fixtures::PatternJpeg(64, 48);
        fixtures::WriteAtlas(dir.path(), {{QStringLiteral("Egy"), 1, 0}}, {jpeg});
        const QString path = dir.filePath("Kandrelo.DAT");
        atlas::DataFile file(dir.path() + '/', atlas::kArchiveName);
        const atlas::ArchiveIndex index = atlas::ReadIndex(file);
        // The identity is taken before the file is changed, as for a request that waits while the
        // archive is replaced. Page numbers start at 1 and the index at 0.
        const PageJob job{1, dir.path() + '/', index.pages.at(0), atlas::IdentityOf(path)};
        if (what == "changed")
            QVERIFY(QFile::resize(path, file.Size() + 1));
        else if (what == "removed")
            QVERIFY(QFile::remove(path));
        std::atomic<bool> cancel{false};
        const QImage page = DecodePage(job, cancel);
        // Failure is reported as a null image, and DecodePage must not let an exception out for a
        // damaged page.
        QCOMPARE(!page.isNull(), decoded);
        if (decoded)
            QCOMPARE(page.size(), QSize(64, 48));
    }

    // Decoders made, stormed with requests that cancel each other and deleted
    // at every point of a hand-over: no worker outlives its decoder, and every
    // page handed over is the one its job asked for.
    void decodersComeAndGoUnderCancelStorms()
    {
        QTemporaryDir dir;
        // Each page has a size of its own, so the size of a decoded image tells which page it is.
        const std::vector<QSize> sizes = {{16, 8}, {24, 16}, {40, 8}};
        std::vector<QByteArray> jpegs;
        for (const QSize size : sizes)
            jpegs.push_back(fixtures::PatternJpeg(size.width(), size.height()));
        fixtures::WriteAtlas(dir.path(), {{QStringLiteral("Egy"), 1, 0}}, jpegs);
        atlas::DataFile file(dir.path() + '/', atlas::kArchiveName);
        const atlas::ArchiveIndex index = atlas::ReadIndex(file);
        const atlas::FileIdentity archive = atlas::IdentityOf(dir.filePath("Kandrelo.DAT"));
        std::vector<PageJob> jobs;
        for (int32_t p = 1; p <= int32_t(sizes.size()); ++p)
            jobs.push_back({p, dir.path() + '/', index.pages.at(size_t(p - 1)), archive});

        int wrong = 0;
        for (int round = 0; round < 400; ++round) {
            auto decoder = std::make_unique<PageDecoder>();
            connect(decoder.get(), &PageDecoder::Decoded, this,
                    [&](int32_t page, const QImage& image, const atlas::FileIdentity&) {
                        // A mismatch adds one to the count and is judged at the end, since a
                        // QCOMPARE in here would merely return from the lambda and let the case
                        // run on.
                        wrong += image.size() != sizes.at(size_t(page - 1));
                    });
            // One to five requests in a row, each free to overtake the one before. In round 4 the
            // jobs at 1, 2, 0, 1, 2 are asked for.
            for (int k = 0; k <= round % 5; ++k)
                decoder->Request(jobs[size_t(round + k) % jobs.size()]);
            // The rounds for requests, cancelling and waiting repeat after 5, 3 and 8, which share
            // no factor, so every mixture has come up within 120 rounds.
            if (round % 3 == 0) {
                decoder->CancelAll();
                decoder->Request(jobs[size_t(round) % jobs.size()]);
            }
            // Up to three turns of the event loop, each followed by a new request, let a finished
            // page be delivered between requests.
            for (int turn = 0; turn < round % 4; ++turn) {
                QCoreApplication::processEvents();
                decoder->Request(jobs[size_t(round + turn) % jobs.size()]);
            }
            // QTRY_VERIFY runs the event loop while it waits, so these rounds let the work finish.
            // The other rounds go straight on to delete the decoder, possibly in the middle of a
            // decode.
            if (round % 8 == 0)
                QTRY_VERIFY(decoder->Idle());
            decoder.reset();
        }
        // The calls still posted find no decoder to reach.
        QCoreApplication::processEvents();
        QCOMPARE(wrong, 0);
    }

    void aCancelledDecodeStops()
    {
        const QByteArray jpeg = fixtures::PatternJpeg(64, 48);
        // The flag is already set when the decode starts, so the outcome does not depend on
        // timing. The same bytes then decode with the flag cleared, which shows that the exception
        // came from the flag and not from the picture.
        std::atomic<bool> cancel{true};
        QVERIFY_THROWS_EXCEPTION(jpeg::Cancelled,
                                 jpeg::Decode(reinterpret_cast<const uchar*>(jpeg.constData()), jpeg.size(), nullptr, &cancel));
        cancel = false;
        QCOMPARE(jpeg::Decode(reinterpret_cast<const uchar*>(jpeg.constData()), jpeg.size(), nullptr, &cancel).size(),
                 QSize(64, 48));
    }

    void rowBandsCoverEveryRowOnce_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("none") << 0;
        QTest::newRow("a few, on the caller") << 5;
        QTest::newRow("a screen") << 1080;
        QTest::newRow("an odd count") << 2161;
    }
    void rowBandsCoverEveryRowOnce()
    {
        QFETCH(int, rows);
        // Bands may run on several threads at once, so each row has an atomic counter. The plain
        // call count and the empty flag are guarded by the mutex instead.
        std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
        std::mutex mutex;
        int calls = 0;
        bool empty = false;
        workers::ForEachRowBand(rows, [&](int first, int last) {
            // A band runs from first up to but not including last, so neighbouring bands share a
            // boundary number without sharing a row.
            for (int row = first; row < last; ++row)
                seen[size_t(row)].fetch_add(1);
            std::lock_guard lock(mutex);
            ++calls;
            empty = empty || first >= last;
        });
        // The results are read without the lock and the lambda refers to local variables, so
        // ForEachRowBand must not return before its last band is done.
        QVERIFY(!empty);
        for (int row = 0; row < rows; ++row)
            QCOMPARE(seen[size_t(row)].load(), 1);
        // With no rows the function must not be called at all, not even with an empty band.
        QCOMPARE(calls > 0, rows > 0);
    }

    // A band that throws on the calling thread: the call still returns only
    // once every other band is done (their work reaches into the caller's
    // frame), and then throws what the band threw.
    void aBandThatThrowsEndsTheCallOnlyOnceEveryBandIsDone()
    {
        constexpr int count = 64;
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<bool> thrown{false};
        std::atomic<bool> callerWentOn{false};
        std::atomic<int> done{0};
        bool caught = false;
        try {
            workers::ForEach(count, [&](int) {
                const bool onCaller = std::this_thread::get_id() == caller;
                if (onCaller && !thrown.exchange(true))
                    throw std::runtime_error("band");
                if (onCaller)
                    callerWentOn = true;
                // The helpers' bands end only once the caller has taken a band after the one that threw.
                while (!onCaller && !callerWentOn.load())
                    std::this_thread::yield();
                ++done;
            });
        } catch (const std::runtime_error& error) {
            caught = QByteArray(error.what()) == "band";
            QCOMPARE(done.load(), count - 1);
        }
        QVERIFY(caught);
    }

    void aBigStretchedCopySharedByRowsIsTheWholeCopy_data()
    {
        QTest::addColumn<QRect>("from");
        QTest::newRow("shrunk, columns and rows dropped") << QRect(100, 50, 1800, 1400);
        QTest::newRow("one to one") << QRect(300, 200, 1199, 799);
        QTest::newRow("magnified, rows repeated") << QRect(10, 20, 400, 266);
        // The page is 2000 by 1500, so from 1500, 1200 there are 500 columns and 300 rows left to
        // copy, and the copy must report 0, 0, 500, 300.
        QTest::newRow("past the page's corner") << QRect(1500, 1200, 1199, 799);
    }
    void aBigStretchedCopySharedByRowsIsTheWholeCopy()
    {
        QFETCH(QRect, from);
        const QImage page = fixtures::PatternImage(2000, 1500);
        QImage canvas(1200, 800, QImage::Format_RGB32);
        const QRgb marker = qRgb(1, 2, 3);
        canvas.fill(marker);
        // Right and bottom are exclusive, so column 1199 and row 799 of the 1200 by 800 canvas
        // must keep the marker colour, which catches a copy that runs one too far.
        const TRect to{0, 0, 1199, 799};
        // The far edges are summed from position and width because QRect::right and QRect::bottom
        // give the last pixel inside, one less than the exclusive edge needed here.
        const TRect wrote = StretchCopy(page, {from.left(), from.top(), from.left() + from.width(),
                                               from.top() + from.height()}, canvas, to);
        int right = 0;
        int bottom = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                // Integer division rounds down and picks the source pixel. With 1800 columns onto
                // 1199, x = 1 gives 1 and x = 2 gives 3, so source column 2 is dropped; with 400
                // columns, x = 0, 1 and 2 all give 0, so one column is repeated. Bands must
                // compute from the whole rectangle, not from their own first row, to agree with
                // this.
                const int sx = from.left() + x * from.width() / 1199;
                const int sy = from.top() + y * from.height() / 799;
                const bool inside = x < 1199 && y < 799 && sx < page.width() && sy < page.height();
                if (inside) {
                    // One past the last copied pixel in each direction, to match the exclusive
                    // edges of the rectangle the copy returns.
                    right = std::max(right, x + 1);
                    bottom = std::max(bottom, y + 1);
                }
                if (canvas.pixel(x, y) != (inside ? page.pixel(sx, sy) : marker))
                    QFAIL(qPrintable(QStringLiteral("pixel %1, %2").arg(x).arg(y)));
            }
        QCOMPARE(AsQRect(wrote), QRect(0, 0, right, bottom));
    }
};

// The guiless main creates a QCoreApplication, which is enough for the event loop the decoder
// cases need. The moc file is included below because the Q_OBJECT class is defined in this source
// and not in a header.
QTEST_GUILESS_MAIN(TestPageCache)
#include "tst_pagecache.moc"
