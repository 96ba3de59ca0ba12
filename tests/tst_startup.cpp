// Start-up: the data directory, the shared state and reading the data files.
#include "app/adatok.h"
#include "app/core/atlasformat.h"
#include "platform/core/cp1250.h"
#include "platform/core/jpegcodec.h"
#include "tests/fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

using fixtures::MessageRecorder;
using fixtures::WorkingDirectory;

namespace {

const QString kCatalogueMessage = QStringLiteral("Nem tudom behívni a könyvtárfile-t!");
const QString kArchiveMessage = QStringLiteral("Nem tudom behívni az adatfile-t!");
const QString kReadMessage = QStringLiteral("Nem tudom megnyitni az adatfile-t!");

QByteArray Int32(int32_t value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, reinterpret_cast<uchar*>(bytes.data()));
    return bytes;
}

// Two pages and three entries, one of them a heading with an accented title.
void WriteSmallAtlas(const QString& dir)
{
    fixtures::WriteAtlas(dir,
                         {{QStringLiteral("Északi rész ő ű"), 0, 0},
                          {QStringLiteral("Győr"), 1, 1},
                          {QStringLiteral("Pécs"), 2, 1}},
                         {fixtures::PatternJpeg(64, 48), fixtures::PatternJpeg(30, 20, qRgb(200, 10, 10))});
}

bool Loads(const QString& dir)
{
    WorkingDirectory cwd(dir);
    return InitializeSharedState();
}

// Runs as an unprivileged check: root reads files whatever their mode says.
bool PermissionsApply()
{
    return ::geteuid() != 0;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void dataPathEndsInOneSeparator_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("path");
        QTest::newRow("folder") << "/srv/maps" << "/srv/maps/";
        QTest::newRow("root") << "/" << "/";
    }
    void dataPathEndsInOneSeparator()
    {
        QFETCH(QString, dir);
        QFETCH(QString, path);
        QCOMPARE(DataPathFor(dir), path);
    }

    void loadsAnAtlasFromTheWorkingDirectory()
    {
        QTemporaryDir dir;
        WriteSmallAtlas(dir.path());
        TrackingOn = false;
        QuickViewOn = false;
        TrackerScale = 3;
        MessageRecorder messages;
        QVERIFY(Loads(dir.path()));
        QCOMPARE(messages.count(), 0);
        QCOMPARE(DataPath, dir.path() + "/");
        QVERIFY(TrackingOn);
        QVERIFY(QuickViewOn);
        QCOMPARE(TrackerScale, 1);
        QCOMPARE(DataBaseCount, 3);
        QCOMPARE(DataBase[0].Title, QStringLiteral("Északi rész ő ű"));
        QCOMPARE(DataBase[0].Page, 0);
        QCOMPARE(DataBase[2].Title, QStringLiteral("Pécs"));
        QCOMPARE(DataBase[2].Page, 2);
        QCOMPARE(DataBase[2].Parent, 1);
        QCOMPARE(PageCount, 2);

        QByteArray stream;
        QVERIFY(ReadPageImage(2, stream));
        QCOMPARE(jpeg::Decode(stream).size(), QSize(30, 20));
        QuickPictureBuffer quick;
        qint64 got = 0;
        QVERIFY(ReadQuickPicture(1, quick, got));
        QCOMPARE(jpeg::Decode(quick.data(), got).size(), QSize(192, 144)); // scaled to fit 200 x 144
        QCOMPARE(messages.count(), 0);
    }

    void missingCatalogueGivesOneMessageAndNoWindow()
    {
        QTemporaryDir dir;
        WriteSmallAtlas(dir.path());
        QFile::remove(dir.filePath("Kandrelo.LBR"));
        MessageRecorder messages;
        QVERIFY(!Loads(dir.path()));
        QCOMPARE(messages.texts(), QStringList{kCatalogueMessage});
        QCOMPARE(messages.captions(), QStringList{"Hiba!"});
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void missingArchiveGivesItsMessage()
    {
        QTemporaryDir dir;
        WriteSmallAtlas(dir.path());
        QFile::remove(dir.filePath("Kandrelo.DAT"));
        MessageRecorder messages;
        QVERIFY(!Loads(dir.path()));
        QCOMPARE(messages.texts(), QStringList{kArchiveMessage});
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void filesBesideTheProgramAreNotFound()
    {
        QTemporaryDir atlas;
        QTemporaryDir elsewhere;
        WriteSmallAtlas(atlas.path());
        MessageRecorder messages;
        QVERIFY(!Loads(elsewhere.path()));
        QCOMPARE(messages.texts(), QStringList{kCatalogueMessage});
    }

    void namesMatchIgnoringCase()
    {
        QTemporaryDir dir;
        WriteSmallAtlas(dir.path());
        QVERIFY(QFile::rename(dir.filePath("Kandrelo.LBR"), dir.filePath("KANDRELO.lbr")));
        QVERIFY(QFile::rename(dir.filePath("Kandrelo.DAT"), dir.filePath("kandrelo.Dat")));
        MessageRecorder messages;
        QVERIFY(Loads(dir.path()));
        QByteArray stream;
        QVERIFY(ReadPageImage(1, stream));
        QVERIFY(!stream.isEmpty());
        QCOMPARE(messages.count(), 0);
    }

    void readOnlyAtlasLoadsAndWorks()
    {
        QTemporaryDir dir;
        WriteSmallAtlas(dir.path());
        for (const char* name : {"Kandrelo.LBR", "Kandrelo.DAT"})
            QVERIFY(QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        MessageRecorder messages;
        const bool loaded = Loads(dir.path());
        QByteArray stream;
        const bool read = ReadPageImage(1, stream);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(loaded);
        QVERIFY(read);
        QCOMPARE(jpeg::Decode(stream).size(), QSize(64, 48));
        QCOMPARE(messages.count(), 0);
    }

    void unreadableCatalogueCountsAsMissing()
    {
        if (!PermissionsApply())
            QSKIP("file modes do not bind root");
        QTemporaryDir dir;
        WriteSmallAtlas(dir.path());
        QVERIFY(QFile::setPermissions(dir.filePath("Kandrelo.LBR"), QFile::WriteOwner));
        MessageRecorder messages;
        QVERIFY(!Loads(dir.path()));
        QCOMPARE(messages.texts(), QStringList{kCatalogueMessage});
    }

    void damagedFilesEndTheStartWithTheirMessage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("catalogue cut short") << "Kandrelo.LBR" << Int32(3) + QByteArray(20, 0) << kCatalogueMessage;
        QTest::newRow("too many entries") << "Kandrelo.LBR" << Int32(10001) << kCatalogueMessage;
        QTest::newRow("title too long") << "Kandrelo.LBR" << Int32(1) + Int32(0) + Int32(0) + Int32(1001) << kCatalogueMessage;
        QTest::newRow("index outside the file") << "Kandrelo.DAT" << Int32(9999) << kArchiveMessage;
        QTest::newRow("too many pages") << "Kandrelo.DAT" << Int32(4) + Int32(10001) << kArchiveMessage;
        QTest::newRow("index cut short") << "Kandrelo.DAT" << Int32(4) + Int32(2) + QByteArray(20, 0) << kArchiveMessage;
    }
    void damagedFilesEndTheStartWithTheirMessage()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        WriteSmallAtlas(dir.path());
        fixtures::WriteFile(dir.filePath(file), bytes);
        MessageRecorder messages;
        QVERIFY(!Loads(dir.path()));
        QCOMPARE(messages.texts(), QStringList{message});
    }

    void emptyCatalogueAndIndexLoad()
    {
        QTemporaryDir dir;
        fixtures::WriteFile(dir.filePath("Kandrelo.LBR"), Int32(0));
        fixtures::WriteFile(dir.filePath("Kandrelo.DAT"), Int32(4) + Int32(-3));
        MessageRecorder messages;
        QVERIFY(Loads(dir.path()));
        QCOMPARE(DataBaseCount, 0);
        QCOMPARE(PageCount, 0);
    }

    void badPagesReadAsEmptyWhileOthersWork()
    {
        QTemporaryDir dir;
        const QByteArray good = fixtures::PatternJpeg(16, 16);
        // Page 1 is good; page 2 lies past the end of the file; page 3 has a negative size.
        QByteArray archive = Int32(0) + atlas::Scramble(good);
        const int32_t indexOffset = int32_t(archive.size());
        qToLittleEndian(indexOffset, reinterpret_cast<uchar*>(archive.data()));
        archive += Int32(3);
        archive += Int32(4) + Int32(int32_t(good.size()));
        archive += Int32(4) + Int32(1 << 30);
        archive += Int32(4) + Int32(-1);
        archive += Int32(4) + Int32(10) + Int32(-7) + Int32(10) + Int32(4) + Int32(atlas::kMaxQuickSize + 1);
        fixtures::WriteFile(dir.filePath("Kandrelo.DAT"), archive);
        fixtures::WriteFile(dir.filePath("Kandrelo.LBR"), Int32(0));
        MessageRecorder messages;
        QVERIFY(Loads(dir.path()));

        for (int p : {2, 3, 0, 4, -1, 10000, 10001}) {
            QByteArray stream;
            QVERIFY(ReadPageImage(p, stream));
            QVERIFY2(stream.isEmpty(), qPrintable(QString::number(p)));
            QuickPictureBuffer quick;
            qint64 got = -1;
            QVERIFY(ReadQuickPicture(p, quick, got));
            QCOMPARE(got, 0);
        }
        QByteArray stream;
        QVERIFY(ReadPageImage(1, stream));
        QCOMPARE(stream, good);
        QCOMPARE(messages.count(), 0);
    }

    void archiveRemovedAfterStartUpGivesTheReadMessage()
    {
        QTemporaryDir dir;
        WriteSmallAtlas(dir.path());
        MessageRecorder messages;
        QVERIFY(Loads(dir.path()));
        QVERIFY(QFile::remove(dir.filePath("Kandrelo.DAT")));
        QByteArray stream;
        QVERIFY(!ReadPageImage(1, stream));
        QVERIFY(stream.isEmpty());
        QuickPictureBuffer quick;
        qint64 got = 0;
        QVERIFY(!ReadQuickPicture(1, quick, got));
        QCOMPARE(messages.texts(), (QStringList{kReadMessage, kReadMessage}));
    }

    void archiveReplacedByAShorterOneReadsWhatIsThere()
    {
        QTemporaryDir dir;
        WriteSmallAtlas(dir.path());
        MessageRecorder messages;
        QVERIFY(Loads(dir.path()));
        fixtures::WriteFile(dir.filePath("Kandrelo.DAT"), Int32(4) + Int32(0));
        QByteArray stream;
        QVERIFY(ReadPageImage(2, stream));
        QVERIFY(stream.isEmpty());
        QCOMPARE(messages.count(), 0);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
