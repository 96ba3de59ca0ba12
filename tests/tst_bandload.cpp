// A page the user waits for is decoded in bands on every core when its stream
// has restart markers: the page shown, its notes and its errors are those of
// the decode on one thread.
#include "platform/core/errors.h"
#include "platform/core/jpegbands.h"
#include "platform/core/jpegcodec.h"
#include "tests/fixtures.h"
#include "tools/lib/pagerewrite.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"

#include <QTest>

namespace {

// A page written for the band decode, as kandrelo-pack build writes it.
QByteArray BandPage(int width, int height)
{
    const QByteArray original = fixtures::PatternJpeg(width, height, qRgb(200, 60, 30));
    return atlas::RewriteForBands(original, jpeg::Decode(original)).jpeg;
}

bool HasBands(const QByteArray& page)
{
    const auto layout = jpeg::FindBands(reinterpret_cast<const uchar*>(page.constData()), page.size());
    return layout && layout->Intervals() > 1;
}

} // namespace

class TestBandLoad : public QObject {
    Q_OBJECT
private slots:
    void pagesWithMarkersShowAsTheWholeDecode_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("failure"); // the message shown, if any
        QTest::addColumn<bool>("endedEarly");
        QTest::addColumn<int>("bandsDone"); // whether bands ended: 1 yes, 0 no, -1 either
        const QByteArray page = BandPage(333, 517);
        QVERIFY(HasBands(page));
        QTest::newRow("sound") << page << QString() << false << 1;
        QByteArray cut = page;
        cut.truncate(page.size() - 300);
        QVERIFY(HasBands(cut));
        // The last band fails (libjpeg resyncs past the cut), and it may stop
        // the first band before or after that one ends: the whole decode decides.
        QTest::newRow("cut in its last band") << cut << QString() << true << -1;
        QByteArray badTable = page;
        const qsizetype sof = badTable.indexOf("\xFF\xC0");
        badTable[sof + 12] = 3; // a quantisation table that is not there
        QVERIFY(HasBands(badTable));
        QString error;
        try {
            jpeg::Decode(badTable);
        } catch (const KandreloError& e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY(error.startsWith(QStringLiteral("JPEG error #")));
        QTest::newRow("a table missing in every band") << badTable << error << false << 0;
    }
    void pagesWithMarkersShowAsTheWholeDecode()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, failure);
        QFETCH(bool, endedEarly);
        QFETCH(int, bandsDone);
        // The first page is loaded cold as the viewer starts.
        fixtures::MessageRecorder messages;
        fixtures::StderrCapture errors;
        const int bandsBefore = jpeg::BandsDecoded();
        fixtures::Viewer viewer({{QStringLiteral("Egy"), 1, 0}}, {page});
        // A sound page went the band way; a missing table fails every band.
        if (bandsDone >= 0)
            QCOMPARE(jpeg::BandsDecoded() > bandsBefore, bandsDone == 1);
        const QImage& shown = viewer.frame().FrontPictureForm()->Image1.Bitmap;
        if (!failure.isEmpty()) {
            QCOMPARE(messages.texts(), QStringList{failure});
            QVERIFY(shown.isNull());
            return;
        }
        QCOMPARE(messages.count(), 0);
        QCOMPARE(shown, jpeg::Decode(page));
        QCOMPARE(errors.lines(QStringLiteral("Kandrelo: page 1: JPEG stream ends early")).size(), endedEarly ? 1 : 0);
    }
};

QTEST_MAIN(TestBandLoad)
#include "tst_bandload.moc"
