// Start-up: the data directory, the shared state and reading the data files.
#include "app/adatok.h"
#include "app/core/atlasformat.h"
#include "platform/core/cp1250.h"
#include "platform/core/jpegcodec.h"
#include "tests/fixtures.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QtEndian>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using fixtures::MessageRecorder;
using fixtures::WorkingDirectory;

namespace {

// The first two texts belong to a start that fails, one for each data file. The third belongs to a
// page or quick-view read after a good start, so a test can tell from the text which stage refused
// the file.
const QString kCatalogueMessage = QStringLiteral("Nem tudom behívni a könyvtárfile-t!");
const QString kArchiveMessage = QStringLiteral("Nem tudom behívni az adatfile-t!");
const QString kReadMessage = QStringLiteral("Nem tudom megnyitni az adatfile-t!");

// Gives the four bytes of the value, lowest first, so 4 becomes 04 00 00 00. Adding two results
// joins the byte arrays end to end: Int32(4) + Int32(2) is an eight-byte file, not the number 6.
QByteArray Int32(int32_t value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, reinterpret_cast<uchar*>(bytes.data()));
    return bytes;
}

// Two pages and three entries, one of them a heading with an accented title.
void WriteSmallAtlas(const QString& dir)
{
    // The two numbers after each title are its page and its parent. Pages count from 1 in the
    // order of the pictures, so page 2 is the 30 x 20 one; later tests rely on these sizes.
    fixtures::WriteAtlas(dir,
                         {{QStringLiteral("Északi rész ő ű"), 0, 0},
                          {QStringLiteral("Győr"), 1, 1},
                          {QStringLiteral("Pécs"), 2, 1}},
                         {fixtures::PatternJpeg(64, 48), fixtures::PatternJpeg(30, 20, qRgb(200, 10, 10))});
}

// Runs the start-up with dir as the working directory. The cwd object ends on return, so page
// reads that follow have to find the archive through the shared state filled here.
bool Loads(const QString& dir)
{
    WorkingDirectory cwd(dir);
    return InitializeSharedState();
}

// Watches a named pipe while the viewer opens it. An open for reading that
// waits for a writer would hang the test; after a minute the guard opens the
// pipe for writing, which lets that open go on, and notes that it had to.
class PipeGuard {
public:
    explicit PipeGuard(const QString& pipe) : path_(QFile::encodeName(pipe)), watcher_([this] { Watch(); }) {}
    // A failed QVERIFY leaves the test function early, so the destructor has to end the watch too:
    // destroying a std::thread that is still joinable terminates the program.
    ~PipeGuard() { Finish(); }
    PipeGuard(const PipeGuard&) = delete;
    PipeGuard& operator=(const PipeGuard&) = delete;

    // Ends the watch; true when an open had to be freed.
    bool Finish()
    {
        {
            // The lock is held only while the flag is set. If it were still held at the join,
            // Watch could not take the mutex back after its wait, and both threads would stand
            // still.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        // The check lets Finish run twice, once from the test and again from the destructor. After
        // the join no other thread touches freed_, so it is read without the lock.
        if (watcher_.joinable())
            watcher_.join();
        return freed_;
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // This is the usual way out: the wait gives up the mutex, Finish sets done_, and the
        // thread returns without touching the pipe. Only a full minute without that leads on to
        // the loop.
        if (wake_.wait_for(lock, std::chrono::minutes(1), [this] { return done_; }))
            return;
        while (!done_) {
            // With O_NONBLOCK, opening a pipe for writing fails at once while no reader has it
            // open or is waiting to. A valid descriptor therefore means there was a reader to
            // free. The loop goes on every 10 ms until Finish is called, since a further open
            // could block as well.
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                freed_ = true;
                ::close(fd);
            }
            wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return done_; });
        }
    }

    QByteArray path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool freed_ = false;
    // Has to stay the last member. Members are initialised in the order of declaration, and the
    // thread starts running Watch at once, using the path, mutex, condition and flags above it.
    std::thread watcher_;
};

// Runs as an unprivileged check: root reads files whatever their mode says.
bool PermissionsApply()
{
    return ::geteuid() != 0;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The loaded atlas lives in globals that outlast a test, so a test that
// reads pages loads its own atlas first. The recorder is created before the load so that it sees
// start-up messages too.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void dataPathEndsInOneSeparator_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("path");
        QTest::newRow("folder") << "/srv/maps" << "/srv/maps/";
        // The root already ends in a separator, so nothing may be added; "//" would fail here.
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
        // These three get values other than the expected ones, so the checks after the load prove
        // that start-up sets them and does not merely leave them alone.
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
        // The 64 x 48 page could grow by 200/64 = 3.125 in width but only by 144/48 = 3 in height.
        // The smaller factor wins, giving 192 x 144.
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
        // Comparing the whole list checks the number of messages as well as the text: a second
        // message for the same failure would break the test.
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
        // Neither file is in the working directory, yet only the catalogue is reported: the start
        // ends at the first file it cannot load.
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
        // The page read opens the archive again, so it too has to find the file under its changed
        // spelling, not just the start-up.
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
        // The directory loses its write permission last. It keeps the execute bit, without which
        // the files inside could not be reached at all.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        MessageRecorder messages;
        // Both results are stored and checked only after the directory is writable again. A
        // QVERIFY failing here would return at once and leave a directory that QTemporaryDir could
        // not empty.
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
        // The count promises three entries, but only 20 bytes follow.
        QTest::newRow("catalogue cut short") << "Kandrelo.LBR" << Int32(3) + QByteArray(20, 0) << kCatalogueMessage;
        QTest::newRow("too many entries") << "Kandrelo.LBR" << Int32(10001) << kCatalogueMessage;
        // After the count of 1 come the two numbers of the entry and then the length of its title,
        // 1001.
        QTest::newRow("title too long") << "Kandrelo.LBR" << Int32(1) + Int32(0) + Int32(0) + Int32(1001) << kCatalogueMessage;
        // The archive begins with the offset of its index. Here it points to 9999 in a file of
        // four bytes.
        QTest::newRow("index outside the file") << "Kandrelo.DAT" << Int32(9999) << kArchiveMessage;
        QTest::newRow("too many pages") << "Kandrelo.DAT" << Int32(4) + Int32(10001) << kArchiveMessage;
        // Offset 4 puts the index right behind the offset itself. Two pages need two pairs of
        // numbers each, one for the page and one for its quick-view picture, which is 2 x 16 = 32
        // bytes, and only 20 are there.
        QTest::newRow("index cut short") << "Kandrelo.DAT" << Int32(4) + Int32(2) + QByteArray(20, 0) << kArchiveMessage;
    }
    void damagedFilesEndTheStartWithTheirMessage()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        WriteSmallAtlas(dir.path());
        // Only the named file is overwritten. The other stays sound, so the message has to come
        // from the damaged one.
        fixtures::WriteFile(dir.filePath(file), bytes);
        MessageRecorder messages;
        QVERIFY(!Loads(dir.path()));
        QCOMPARE(messages.texts(), QStringList{message});
    }

    // A named pipe (or any file that is not a regular one) never holds up the
    // viewer: it counts as a file that cannot be opened, with that file's message.
    void namedPipeInPlaceOfADataFile_data()
    {
        QTest::addColumn<QString>("replaced");
        QTest::addColumn<QString>("pipe");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("message");
        QTest::newRow("catalogue at start-up") << "Kandrelo.LBR" << "Kandrelo.LBR" << "start-up" << kCatalogueMessage;
        QTest::newRow("archive at start-up") << "Kandrelo.DAT" << "Kandrelo.DAT" << "start-up" << kArchiveMessage;
        // Later reads open the archive by the name "Kandrelo.dat", found here as it is.
        QTest::newRow("archive for a page") << "Kandrelo.DAT" << "Kandrelo.dat" << "page" << kReadMessage;
        QTest::newRow("archive for a quick-view picture")
            << "Kandrelo.DAT" << "Kandrelo.dat" << "quick" << kReadMessage;
    }
    void namedPipeInPlaceOfADataFile()
    {
        QFETCH(QString, replaced);
        QFETCH(QString, pipe);
        QFETCH(QString, read);
        QFETCH(QString, message);
        QTemporaryDir dir;
        WriteSmallAtlas(dir.path());
        MessageRecorder messages;
        // The later reads need the index of a good archive, so those rows load first and swap in
        // the pipe afterwards. The start-up rows meet the pipe during the load itself.
        if (read != "start-up")
            QVERIFY(Loads(dir.path()));
        // The old file has to go first, as mkfifo fails when the name is already taken.
        QVERIFY(QFile::remove(dir.filePath(replaced)));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(pipe)).constData(), 0644), 0);

        bool opened = true;
        // Created after the pipe exists and before the read, because the read runs on this thread
        // and could not start a guard once it was blocked.
        PipeGuard guard(dir.filePath(pipe));
        if (read == "start-up") {
            opened = Loads(dir.path());
        } else if (read == "page") {
            QByteArray stream;
            opened = ReadPageImage(1, stream);
            QVERIFY(stream.isEmpty());
        } else {
            QuickPictureBuffer quick;
            qint64 got = -1;
            opened = ReadQuickPicture(1, quick, got);
        }
        // Checked before the other results, so that an open which hung and had to be freed is
        // reported as such and not as a wrong return value or message.
        QVERIFY2(!guard.Finish(), "the open waited for a writer");
        QVERIFY(!opened);
        QCOMPARE(messages.texts(), QStringList{message});
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    // A catalogue file of no bytes is an atlas without entries: the viewer
    // starts with an empty tree and loads no page.
    void catalogueOfNoBytesStartsAnEmptyAtlas()
    {
        QTemporaryDir dir;
        WriteSmallAtlas(dir.path());
        fixtures::WriteFile(dir.filePath("Kandrelo.LBR"), QByteArray());
        MessageRecorder messages;
        // Loads is not used here because its working directory would end with the call; this one
        // lasts while the main form is running.
        WorkingDirectory cwd(dir.path());
        QVERIFY(InitializeSharedState());
        QCOMPARE(DataBaseCount, 0);
        QCOMPARE(PageCount, 2);
        // Taken after start-up, which may open the archive itself. An unchanged count later shows
        // that the form did not even try to read a page, although the archive still holds two.
        const int opens = ArchiveOpenCount;
        {
            // The inner block destroys the form before the final message count, so messages shown
            // while it closes are counted as well.
            TMainForm frame;
            frame.show();
            // The first activation arrives through the event loop after show(), so the test keeps
            // handling events until the flag drops. The checks below depend on that having
            // happened.
            QTRY_VERIFY(!frame.FirstActivation);
            QCOMPARE(frame.MDIChildCount(), 3);
            QCOMPARE(LibraryForm->TreeView1->topLevelItemCount(), 0);
            QVERIFY(frame.FrontPictureForm()->Image1.Bitmap.isNull());
            QCOMPARE(ArchiveOpenCount, opens);
        }
        QCOMPARE(messages.count(), 0);
    }

    void emptyCatalogueAndIndexLoad()
    {
        QTemporaryDir dir;
        fixtures::WriteFile(dir.filePath("Kandrelo.LBR"), Int32(0));
        // The index follows at offset 4 and holds a page count of -3, which is taken as no pages
        // and not as damage.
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
        // The offset is filled in before the index is appended, while the size of the archive is
        // still the position where the index will start.
        qToLittleEndian(indexOffset, reinterpret_cast<uchar*>(archive.data()));
        archive += Int32(3);
        // Each page has a pair of offset and size, and the pairs of all three pages come first.
        archive += Int32(4) + Int32(int32_t(good.size()));
        archive += Int32(4) + Int32(1 << 30);
        archive += Int32(4) + Int32(-1);
        // The quick-view pairs follow in the same page order. Page 2 gets a negative offset and
        // page 3 a size one above the limit, so both must read as empty.
        archive += Int32(4) + Int32(10) + Int32(-7) + Int32(10) + Int32(4) + Int32(atlas::kMaxQuickSize + 1);
        fixtures::WriteFile(dir.filePath("Kandrelo.DAT"), archive);
        fixtures::WriteFile(dir.filePath("Kandrelo.LBR"), Int32(0));
        MessageRecorder messages;
        QVERIFY(Loads(dir.path()));

        // Besides the bad pages 2 and 3, these numbers lie outside the valid 1 to 3 on both sides.
        for (int p : {2, 3, 0, 4, -1, 10000, 10001}) {
            QByteArray stream;
            // A page that cannot be used still returns true with an empty stream. False is kept
            // for an archive that cannot be opened, which also shows a message.
            QVERIFY(ReadPageImage(p, stream));
            QVERIFY2(stream.isEmpty(), qPrintable(QString::number(p)));
            QuickPictureBuffer quick;
            // Starting from -1 shows that the call itself writes the 0.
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
        // Each read opens the archive anew and reports its own failure, so two reads give two
        // messages.
        QCOMPARE(messages.texts(), (QStringList{kReadMessage, kReadMessage}));
    }

    void archiveReplacedByAShorterOneReadsWhatIsThere()
    {
        QTemporaryDir dir;
        WriteSmallAtlas(dir.path());
        MessageRecorder messages;
        QVERIFY(Loads(dir.path()));
        // The new archive has only eight bytes, while the index loaded at start-up still places
        // page 2 beyond them. The file does open, so the read succeeds with nothing in it and no
        // message.
        fixtures::WriteFile(dir.filePath("Kandrelo.DAT"), Int32(4) + Int32(0));
        QByteArray stream;
        QVERIFY(ReadPageImage(2, stream));
        QVERIFY(stream.isEmpty());
        QCOMPARE(messages.count(), 0);
    }
};

// Supplies main() with the application object that the widget tests need. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
