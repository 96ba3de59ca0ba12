// Pages decoded ahead of the click on the worker and kept for a return: the
// hover and the next page ask for them, a click takes them, and an archive
// that changed on disk in between is never shown from memory.
#include "app/adatok.h"
#include "app/core/pagecache.h"
#include "app/core/pagedecoder.h"
#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "tests/fixtures.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

using fixtures::Viewer;

namespace {

const QString kReadMessage = QStringLiteral("Nem tudom megnyitni az adatfile-t!");

// In the tree: "Első" (page 2), "Fejezet" (heading) with "Bent" (page 3) under
// it, "Utolsó" (page 1), "Negyedik" (page 4). The reading order is 2, 3, 1, 4.
std::vector<fixtures::Entry> Entries()
{
    return {{QStringLiteral("Első"), 2, 0},
            {QStringLiteral("Fejezet"), 0, 0},
            {QStringLiteral("Bent"), 3, 2},
            {QStringLiteral("Utolsó"), 1, 0},
            {QStringLiteral("Negyedik"), 4, 0}};
}

// The JPEG grown to size bytes by a comment segment after its start marker,
// so that another picture can take its place in the archive byte for byte.
constexpr int kPaddedSize = 8000;
QByteArray Padded(const QByteArray& jpeg)
{
    const int length = kPaddedSize - int(jpeg.size()) - 2;
    QByteArray comment("\xFF\xFE");
    comment.append(char(length >> 8)).append(char(length & 0xFF)).append(QByteArray(length - 2, ' '));
    return jpeg.left(2) + comment + jpeg.mid(2);
}

std::vector<QByteArray> Pages(QByteArray fourth = {})
{
    return {fixtures::PatternJpeg(30, 20), fixtures::PatternJpeg(40, 30), Padded(fixtures::PatternJpeg(50, 40)),
            fourth.isEmpty() ? fixtures::PatternJpeg(60, 50) : fourth};
}

QString Archive(const Viewer& viewer)
{
    return viewer.dir() + "/Kandrelo.DAT";
}

bool Kept(const Viewer& viewer, int32_t page)
{
    return RecentPages().Contains(page, atlas::IdentityOf(Archive(viewer)));
}

QPoint RowPoint(int entry)
{
    LibraryForm->TreeView1->expandAll();
    return QPoint(30, LibraryForm->TreeView1->visualItemRect(DataBase[size_t(entry - 1)].Node).center().y());
}

void Hover(QPoint at)
{
    QWidget* viewport = LibraryForm->TreeView1->viewport();
    QTest::mouseMove(viewport, at + QPoint(1, 0));
    QTest::mouseMove(viewport, at);
}

} // namespace

class TestDecodeAhead : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Far off: the tests ask for the decode ahead themselves, never by waiting for the timer.
        TLibraryForm::SetDecodeAheadDelays(3600 * 1000, 3600 * 1000);
    }

    void hoverThenClickShowsThePageDecodedAhead()
    {
        Viewer viewer(Entries(), Pages());
        TPictureForm* picture = viewer.frame().FrontPictureForm();
        Hover(RowPoint(3));
        QCOMPARE(LibraryForm->PendingDecodeAhead(), 3);
        LibraryForm->DecodeAheadNow();
        QTRY_VERIFY(Kept(viewer, 3));
        const int opens = ArchiveOpenCount;
        QTest::mouseClick(LibraryForm->TreeView1->viewport(), Qt::LeftButton, {}, RowPoint(3));
        QCOMPARE(ArchiveOpenCount, opens); // taken from memory, the archive not read
        QCOMPARE(picture->Image1.Bitmap.size(), QSize(50, 40));
        QCOMPARE(picture->Canvas().pixel(10, 10), picture->Image1.Bitmap.pixel(10, 10));
        QCOMPARE(picture->Image1.Bitmap.constBits(),
                 RecentPages().Find(3, atlas::IdentityOf(Archive(viewer))).constBits());
    }

    void theNextPageInContentsOrderIsDecodedAhead()
    {
        Viewer viewer(Entries(), Pages());
        TPictureForm* picture = viewer.frame().FrontPictureForm();
        QCOMPARE(picture->Image1.Bitmap.size(), QSize(40, 30)); // the first entry's page, 2
        QCOMPARE(LibraryForm->PendingDecodeAhead(), 3);
        LibraryForm->DecodeAheadNow();
        QTRY_VERIFY(Kept(viewer, 3));
        const int opens = ArchiveOpenCount;
        LibraryForm->PicLoad(3);
        QCOMPARE(ArchiveOpenCount, opens);
        QCOMPARE(picture->Image1.Bitmap.size(), QSize(50, 40));
        // Then the page after the heading's child: page 1, then 4, then none.
        QCOMPARE(LibraryForm->PendingDecodeAhead(), 1);
        LibraryForm->PicLoad(1);
        QCOMPARE(LibraryForm->PendingDecodeAhead(), 4);
        LibraryForm->PicLoad(4);
        QCOMPARE(LibraryForm->PendingDecodeAhead(), 0);
    }

    void aPageSeenBeforeComesBackFromMemoryShared()
    {
        Viewer viewer(Entries(), Pages());
        TMainForm& frame = viewer.frame();
        LibraryForm->PicLoad(1);
        LibraryForm->PicLoad(2);
        const int opens = ArchiveOpenCount;
        LibraryForm->PicLoad(1);
        QCOMPARE(ArchiveOpenCount, opens);
        TPictureForm* first = frame.FrontPictureForm();
        QCOMPARE(first->Image1.Bitmap.size(), QSize(30, 20));
        // A second window showing the same page shares its bitmap.
        QTest::mouseClick(LibraryForm->TreeView1->viewport(), Qt::LeftButton, Qt::ShiftModifier, RowPoint(4));
        TPictureForm* second = frame.FrontPictureForm();
        QVERIFY(second != first);
        QCOMPARE(second->Image1.Bitmap.constBits(), first->Image1.Bitmap.constBits());
        QCOMPARE(ArchiveOpenCount, opens);
    }

    void aClickOnAPageStillWaitingDecodesItOnce()
    {
        Viewer viewer(Entries(), Pages());
        StopDecodeAhead();
        DecodeAhead(1); // runs, then is stopped by the next request
        DecodeAhead(4); // waits
        QSignalSpy decoded(&DecodeAheadWorker(), &PageDecoder::Decoded);
        LibraryForm->PicLoad(4); // not under way: the click decodes it
        QCOMPARE(viewer.frame().FrontPictureForm()->Image1.Bitmap.size(), QSize(60, 50));
        QTRY_VERIFY(DecodeAheadWorker().Idle());
        QCOMPARE(decoded.count(), 0); // the waiting request went with the click
        QVERIFY(Kept(viewer, 4));
    }

    void aNewerRequestReplacesTheOlder()
    {
        Viewer viewer(Entries(), Pages());
        StopDecodeAhead();
        DecodeAhead(1); // runs, then is stopped
        DecodeAhead(3); // waits, then is replaced
        DecodeAhead(4);
        QTRY_VERIFY(DecodeAheadWorker().Idle());
        QVERIFY(Kept(viewer, 4));
        QVERIFY(!Kept(viewer, 1));
        QVERIFY(!Kept(viewer, 3));
    }

    void errorsOfADecodeAheadAreNeverShown()
    {
        Viewer viewer(Entries(), Pages(QByteArray("not a jpeg")));
        fixtures::MessageRecorder messages;
        DecodeAhead(4);
        QTRY_VERIFY(DecodeAheadWorker().Idle());
        QVERIFY(!Kept(viewer, 4));
        QCOMPARE(messages.count(), 0);
        // The click reports it as ever.
        QVERIFY_THROWS_EXCEPTION(JpegError, LibraryForm->PicLoad(4));
        QVERIFY(viewer.frame().FrontPictureForm()->Image1.Bitmap.isNull());
    }

    void anArchiveChangedAfterTheDecodeAheadIsReadAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("replaced") << "replaced";
        QTest::newRow("shrunk") << "shrunk";
        QTest::newRow("removed") << "removed";
        QTest::newRow("a folder in its place") << "folder";
    }
    void anArchiveChangedAfterTheDecodeAheadIsReadAgain()
    {
        QFETCH(QString, change);
        Viewer viewer(Entries(), Pages());
        const QString archive = Archive(viewer);
        DecodeAhead(3);
        QTRY_VERIFY(Kept(viewer, 3));
        // The replacement holds another picture of page 3 in the same bytes.
        const QByteArray other = Padded(fixtures::PatternJpeg(50, 40, qRgb(250, 10, 10)));
        QByteArray bytes = fixtures::ReadFile(archive);
        QCOMPARE(PageSize[2], kPaddedSize);
        bytes.replace(PageOffset[2], kPaddedSize, atlas::Scramble(other));
        QVERIFY(QFile::remove(archive));
        if (change == "replaced")
            fixtures::WriteFile(archive, bytes);
        else if (change == "shrunk")
            fixtures::WriteFile(archive, bytes.left(PageOffset[2] + 100));
        else if (change == "folder")
            QVERIFY(QDir().mkdir(archive));

        fixtures::MessageRecorder messages;
        TPictureForm* picture = viewer.frame().FrontPictureForm();
        if (change == "replaced") {
            LibraryForm->PicLoad(3);
            QCOMPARE(picture->Image1.Bitmap.pixel(10, 10), jpeg::Decode(other).pixel(10, 10));
            QVERIFY(picture->Image1.Bitmap.pixel(10, 10) != jpeg::Decode(Pages()[2]).pixel(10, 10));
            QCOMPARE(messages.count(), 0);
        } else if (change == "shrunk") {
            QVERIFY_THROWS_EXCEPTION(JpegError, LibraryForm->PicLoad(3));
            QVERIFY(picture->Image1.Bitmap.isNull());
        } else {
            LibraryForm->PicLoad(3);
            QCOMPARE(messages.texts(), QStringList{kReadMessage});
            QVERIFY(picture->Image1.Bitmap.isNull());
        }
        // What is kept afterwards is the new archive's page, or nothing.
        if (change == "replaced")
            QCOMPARE(RecentPages().Find(3, atlas::IdentityOf(archive)).pixel(10, 10), jpeg::Decode(other).pixel(10, 10));
        else
            QVERIFY(!Kept(viewer, 3));
    }
};

QTEST_MAIN(TestDecodeAhead)
#include "tst_decodeahead.moc"
