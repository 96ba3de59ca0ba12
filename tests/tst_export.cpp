// Exporting the page of a picture window as a JPEG file.
#include "platform/core/jpegcodec.h"
#include "platform/core/userfile.h"
#include "platform/savedialog.h"
#include "tests/fixtures.h"
#include "ui/main/main.h"
#include "ui/picture/core/BitmapManipulator.h"
#include "ui/picture/jpegtulaj.h"
#include "ui/picture/kep.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QSlider>
#include <QStatusBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cerrno>
#include <optional>
#include <unistd.h>

using fixtures::Viewer;

namespace {

// Answers the save dialog with a name (or cancel) and the options dialog with values.
struct ExportAnswers {
    // Left unset, the optional goes back to the save dialog as it is, which stands for the user
    // cancelling.
    std::optional<QString> name;
    int quality = -1; // -1 leaves the dialog's value
    // Three states: negative leaves the check box as the dialog has it, 1 ticks it, 0 clears it.
    int grey = -1;
    int saveDialogs = 0;
    int optionDialogs = 0;
    // The file name each save dialog held before it was answered, so a test can see what the
    // program suggested.
    QStringList proposed;
    QStringList titles;

    // Both lambdas capture this, so the object has to stay at one address for as long as they are
    // installed.
    ExportAnswers()
    {
        SetSaveDialogAnswerer([this](const TSaveDialog& dialog) {
            ++saveDialogs;
            proposed.append(dialog.FileName);
            titles.append(dialog.Title + "|" + dialog.FilterName + "|" + dialog.FilterPattern);
            return name;
        });
        // The cast is unchecked: while this object lives, the options form must be the only kind
        // of QDialog that reaches this answerer.
        SetModalAnswerer([this](QDialog& dialog) {
            ++optionDialogs;
            auto& options = static_cast<TJpegSetForm&>(dialog);
            if (quality >= 0)
                options.TrackBar1->setValue(quality);
            if (grey >= 0)
                options.CheckBox3->setChecked(grey == 1);
        });
    }
    // Empty functions take the place of the lambdas, which would otherwise point at a dead object
    // when the next test opens a dialog.
    ~ExportAnswers()
    {
        SetSaveDialogAnswerer({});
        SetModalAnswerer({});
    }
};

// Members initialise in declaration order, so viewer has to stay first: picture is asked of its
// frame.
struct ExportViewer {
    // One contents entry showing page 1, a picture of 90 by 70 pixels; the size checks below rely
    // on these numbers.
    Viewer viewer{{{QStringLiteral("Egy"), 1, 0}}, {fixtures::PatternJpeg(90, 70)}};
    TJpegSetForm& options = *JpegSetForm; // the program's one options dialog
    TPictureForm* picture = viewer.frame().FrontPictureForm();

    // The window is activated first because an export acts on the active one. click() runs the
    // connected slots before it returns, so tests look at the files and the counters straight
    // afterwards.
    void Export()
    {
        viewer.frame().MdiArea()->setActiveSubWindow(picture->SubWindow());
        viewer.frame().Nyomtatas->click();
    }
};

// A folder that refuses new files, or a file that refuses writes, even to
// root, while its guard lives.
class Locked {
public:
    // Tries the immutable flag first, as it binds root too, and falls back on taking away the
    // write permission. If neither works locked() stays false, and the test has to skip.
    explicit Locked(const QString& path) : path_(path)
    {
        // execute() returns the exit code, or a negative number if chattr cannot start, so a
        // missing program leads to the fallback as well.
        locked_ = QProcess::execute("chattr", {"+i", path_}) == 0;
        // Root passes over permission bits, so for root the fallback would lock nothing and is not
        // counted.
        if (!locked_ && ::geteuid() != 0)
            locked_ = QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner);
    }
    // Undoes both ways of locking without asking which was used. The flag goes first, since an
    // immutable file refuses a change of permissions.
    ~Locked()
    {
        QProcess::execute("chattr", {"-i", path_});
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool locked() const { return locked_; }

private:
    QString path_;
    bool locked_ = false;
};

} // namespace

class TestExport : public QObject {
    Q_OBJECT
private slots:
    void greyIsThePlainMean_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("24 bits") << int(QImage::Format_RGB888);
        QTest::newRow("32 bits") << int(QImage::Format_RGB32);
    }
    // The sum is divided as an integer, so the mean is cut, not rounded, and all three channels
    // get it.
    void greyIsThePlainMean()
    {
        QFETCH(int, format);
        QImage bitmap(2, 1, QImage::Format(format));
        // (40 + 20 + 10) / 3 = 23. A grey weighted by brightness would come to about 25, so this
        // pixel tells the two apart.
        bitmap.setPixel(0, 0, qRgb(40, 20, 10)); // red 40, green 20, blue 10
        // 764 / 3 is 254.67 and must give 254; rounding to the nearest would give 255.
        bitmap.setPixel(1, 0, qRgb(254, 255, 255));
        GrayBitmap(bitmap);
        QCOMPARE(QColor(bitmap.pixel(0, 0)).red(), 23);
        QCOMPARE(qGreen(bitmap.pixel(0, 0)), 23);
        QCOMPARE(qBlue(bitmap.pixel(1, 0)), 254);
        QCOMPARE(qRed(bitmap.pixel(1, 0)), 254);
        // setPixel() stores 255 in the unused byte of a 32-bit pixel, the fourth on a
        // little-endian machine; GrayBitmap is expected to leave 0 there. In the 24-bit row this
        // byte belongs to the next pixel.
        if (format == QImage::Format_RGB32)
            QCOMPARE(bitmap.constScanLine(0)[3], uchar(0));
    }

    // Here a pixel is a single byte, so averaging three would mix in bytes that belong to no
    // pixel.
    void greyLeavesOtherFormatsAlone()
    {
        QImage bitmap(1, 1, QImage::Format_Grayscale8);
        bitmap.scanLine(0)[0] = 77;
        GrayBitmap(bitmap);
        QCOMPARE(bitmap.constScanLine(0)[0], uchar(77));
    }

    void exportWritesWhatLibjpegMakesOfThePage_data()
    {
        QTest::addColumn<int>("quality");
        QTest::newRow("1") << 1;
        QTest::newRow("40") << 40;
        QTest::newRow("100") << 100;
    }
    void exportWritesWhatLibjpegMakesOfThePage()
    {
        QFETCH(int, quality);
        ExportViewer e;
        QTemporaryDir dir;
        ExportAnswers answers;
        answers.name = dir.filePath("lap"); // no extension: kept as it is
        answers.quality = quality;
        e.picture->ViewMode = 3;             // the view does not matter
        e.Export();
        const QByteArray written = fixtures::ReadFile(dir.filePath("lap"));
        // The expected bytes come from the program's own encoder, so this proves which pixels and
        // which quality reach it; the comparison with cjpeg checks the encoder itself.
        QCOMPARE(written, jpeg::Encode(e.picture->Image1.Bitmap.convertToFormat(QImage::Format_RGB888), quality));
        QCOMPARE(jpeg::Decode(written).size(), QSize(90, 70));
        // Hidden files are listed too, so a temporary file left beside the export would fail the
        // test.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"lap"});
        QCOMPARE(answers.titles.first(), QStringLiteral("JPG kép mentése|JPG|*.jpg"));
    }

    // The file is what libjpeg's own cjpeg makes of the same pixels with
    // "-quality Q -baseline": the dialog's quality reaches the encoder through
    // libjpeg's standard scaling, and nothing else in the file differs.
    void exportMatchesCjpeg_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("grey");
        // The values lie on both sides of 50, where libjpeg's scaling changes its formula: 5000 /
        // Q per cent below it, 200 - 2Q from there on. So 25 gives 200%, 50 gives 100%, 51 gives
        // 98% and 100 gives 0%, where each table entry is raised to 1.
        for (int quality : {1, 2, 25, 50, 51, 75, 95, 99, 100})
            QTest::addRow("%d", quality) << quality << false;
        QTest::newRow("40, grey") << 40 << true;
    }
    void exportMatchesCjpeg()
    {
        QFETCH(int, quality);
        QFETCH(bool, grey);
        const QString cjpeg = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
        if (cjpeg.isEmpty())
            QSKIP("cjpeg (Debian libjpeg-turbo-progs) is not installed");
        ExportViewer e;
        QTemporaryDir dir;
        ExportAnswers answers;
        answers.name = dir.filePath("lap.jpg");
        answers.quality = quality;
        answers.grey = grey ? 1 : 0;
        e.Export();

        // The page's pixels as a binary PPM; grey is the plain mean, worked out here.
        const QImage rgb = e.picture->Image1.Bitmap.convertToFormat(QImage::Format_RGB888);
        QByteArray ppm = "P6\n" + QByteArray::number(rgb.width()) + ' ' + QByteArray::number(rgb.height()) + "\n255\n";
        for (int y = 0; y < rgb.height(); ++y) {
            // The pointer is fetched anew for each row because QImage pads rows to four bytes: 90
            // pixels take 270 bytes but the next row starts at 272. The PPM must not contain that
            // padding.
            const uchar* p = rgb.constScanLine(y);
            for (int x = 0; x < rgb.width(); ++x, p += 3) {
                // The bytes are promoted to int before the addition, so a sum of up to 765 does
                // not overflow.
                const char mean = char((p[0] + p[1] + p[2]) / 3);
                // Grey is written as three equal bytes because the export keeps three colour
                // components; a one-channel input would give a different JPEG.
                ppm.append(grey ? QByteArray(3, mean) : QByteArray(reinterpret_cast<const char*>(p), 3));
            }
        }
        fixtures::WriteFile(dir.filePath("lap.ppm"), ppm);
        QProcess run;
        // At low qualities the scaled table entries would pass 255; -baseline caps them there,
        // which the row for quality 1 depends on.
        run.start(cjpeg, {"-quality", QString::number(quality), "-baseline", "-outfile", dir.filePath("cjpeg.jpg"),
                          dir.filePath("lap.ppm")});
        QVERIFY(run.waitForFinished(-1));
        QCOMPARE(run.exitCode(), 0);
        const QByteArray reference = fixtures::ReadFile(dir.filePath("cjpeg.jpg"));
        // Without this, an empty reference would equal an empty export and the test would pass on
        // nothing.
        QVERIFY(!reference.isEmpty());
        QCOMPARE(fixtures::ReadFile(dir.filePath("lap.jpg")), reference);
    }

    // answers.name stays unset. The save dialog comes before the options, so a cancel there must
    // keep the options dialog from opening.
    void cancelWritesNothingAndAsksNothingMore()
    {
        ExportViewer e;
        ExportAnswers answers;
        e.Export();
        QCOMPARE(answers.saveDialogs, 1);
        QCOMPARE(answers.optionDialogs, 0);
    }

    void optionsPersistAndTheNameIsProposedAgain()
    {
        ExportViewer e;
        QTemporaryDir dir;
        ExportAnswers answers;
        // Earlier tests set other qualities, so these checks also need the options to start afresh
        // with each viewer.
        QCOMPARE(e.options.Quality(), 95);
        QVERIFY(!e.options.Grey());
        QVERIFY(!e.options.CheckBox1->isEnabled());
        answers.name = dir.filePath("a.jpg");
        answers.quality = 40;
        answers.grey = 1;
        e.Export();
        // With -1 the second export opens the options dialog but changes nothing in it, so 40 and
        // grey can only come from the first export.
        answers.quality = -1;
        answers.grey = -1;
        answers.name = dir.filePath("b.jpg");
        e.Export();
        QCOMPARE(e.options.Quality(), 40);
        QVERIFY(e.options.Grey());
        // The first export has no name to propose; the second proposes the full path chosen in the
        // first.
        QCOMPARE(answers.proposed, (QStringList{QString(), dir.filePath("a.jpg")}));
        QCOMPARE(fixtures::ReadFile(dir.filePath("a.jpg")), fixtures::ReadFile(dir.filePath("b.jpg")));
    }

    void greyExportHasEqualChannelsAndTheScreenKeepsColour()
    {
        ExportViewer e;
        QTemporaryDir dir;
        ExportAnswers answers;
        answers.name = dir.filePath("szurke.jpg");
        answers.grey = 1;
        // The copy shares its pixels with the window's bitmap until one of them is written to.
        // Greying the window's own bitmap would detach it and show up in the last comparison.
        const QImage before = e.picture->Image1.Bitmap;
        e.Export();
        const QImage written = jpeg::Decode(fixtures::ReadFile(dir.filePath("szurke.jpg")));
        QCOMPARE(written.format(), QImage::Format_RGB32); // three components
        // Every seventh pixel both ways: 13 columns by 10 rows, 130 samples of the 90 by 70
        // picture.
        for (int y = 0; y < written.height(); y += 7)
            for (int x = 0; x < written.width(); x += 7) {
                const QRgb p = written.pixel(x, y);
                // Exact equality holds although JPEG is lossy: equal channels give neutral colour
                // components, which survive quantising unchanged, so only the brightness can
                // shift.
                QVERIFY(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
            }
        QCOMPARE(e.picture->Image1.Bitmap, before);
    }

    void existingFileIsReplaced()
    {
        ExportViewer e;
        QTemporaryDir dir;
        fixtures::WriteFile(dir.filePath("regi.jpg"), "old contents");
        ExportAnswers answers;
        answers.name = dir.filePath("regi.jpg");
        e.Export();
        // FF D8 is the marker that starts a JPEG, so nothing of the old text may remain in front.
        QVERIFY(fixtures::ReadFile(dir.filePath("regi.jpg")).startsWith("\xFF\xD8"));
    }

    // A folder that takes no new file leaves no way to write whole or not at
    // all: an existing file that may be written is replaced in place; anything
    // else is refused and left as it was.
    void exportIntoALockedFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fileLocked");
        QTest::addColumn<bool>("written");
        QTest::newRow("existing file, writable") << "regi.jpg" << false << true;
        QTest::newRow("existing file, locked too") << "regi.jpg" << true << false;
        QTest::newRow("new file") << "uj.jpg" << false << false;
    }
    void exportIntoALockedFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, fileLocked);
        QFETCH(bool, written);
        ExportViewer e;
        QTemporaryDir dir;
        // The file exists in all three rows, the one for a new name included, so the listing at
        // the end expects it and nothing else.
        fixtures::WriteFile(dir.filePath("regi.jpg"), "old contents");
        // Declared after dir, so both guards unlock before the temporary folder is deleted. The
        // optional lets the file's lock outlive the if while only one row takes it.
        std::optional<Locked> file;
        if (fileLocked && !file.emplace(dir.filePath("regi.jpg")).locked())
            QSKIP("no way to take write access away here");
        Locked folder(dir.path());
        if (!folder.locked())
            QSKIP("no way to take write access away here");
        ExportAnswers answers;
        answers.name = dir.filePath(name);
        answers.quality = 60;
        fixtures::MessageRecorder messages;
        e.Export();
        if (written) {
            QCOMPARE(messages.count(), 0);
            QCOMPARE(fixtures::ReadFile(dir.filePath(name)),
                     jpeg::Encode(e.picture->Image1.Bitmap.convertToFormat(QImage::Format_RGB888), 60));
        } else {
            QCOMPARE(messages.texts(), QStringList{"Cannot create file " + dir.filePath(name)});
            QCOMPARE(fixtures::ReadFile(dir.filePath("regi.jpg")), QByteArray("old contents"));
        }
        // Neither a refused new file nor a temporary one, hidden or not, may stay in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"regi.jpg"});
        QVERIFY(e.viewer.frame().isVisible());
    }

    void missingFolderReportsAndWritesNothing()
    {
        ExportViewer e;
        QTemporaryDir dir;
        ExportAnswers answers;
        answers.name = dir.filePath("nincs/ilyen.jpg");
        fixtures::MessageRecorder messages;
        e.Export();
        QCOMPARE(messages.texts(), QStringList{"Cannot create file " + dir.filePath("nincs/ilyen.jpg")});
        // Folders are listed as well: the export must not create the missing one on its way.
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    // Fault: the user read Qt's English. Every failure of a file beyond the
    // export's names the file in our words, with the reason where it is known.
    void failuresAreToldInOurWords_data()
    {
        using Step = userfile::Failure::Step;
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        // The step chooses this first line; the reason, where there is one, follows on a second
        // line.
        const QString create = QStringLiteral("Nem tudom létrehozni a fájlt: /a/b.jpg");
        const QString write = QStringLiteral("Nem tudom kiírni a fájlt: /a/b.jpg");
        QTest::newRow("no write access") << int(Step::Create) << int(QFileDevice::OpenError) << EACCES
                                         << create + "\nNincs hozzá írási jogod.";
        QTest::newRow("immutable folder") << int(Step::Create) << int(QFileDevice::OpenError) << EPERM
                                          << create + "\nNincs hozzá írási jogod.";
        QTest::newRow("no such folder") << int(Step::Create) << int(QFileDevice::OpenError) << ENOENT
                                        << create + "\nA mappája nem létezik.";
        QTest::newRow("read-only disk") << int(Step::Create) << int(QFileDevice::OpenError) << EROFS
                                        << create + "\nA lemez csak olvasható.";
        QTest::newRow("a folder of that name") << int(Step::Create) << int(QFileDevice::WriteError) << EISDIR
                                               << create + "\nEzen a néven egy mappa van.";
        QTest::newRow("disk full") << int(Step::Write) << int(QFileDevice::ResourceError) << ENOSPC
                                   << write + "\nNincs elég hely a lemezen.";
        // The error number outranks Qt's kind: WriteError with EDQUOT speaks of disk space, while
        // WriteError with 0 gives only the general sentence about writing.
        QTest::newRow("quota") << int(Step::Write) << int(QFileDevice::WriteError) << EDQUOT
                               << write + "\nNincs elég hely a lemezen.";
        QTest::newRow("name too long") << int(Step::Create) << int(QFileDevice::OpenError) << ENAMETOOLONG
                                       << create + "\nA neve túl hosszú.";
        QTest::newRow("disk error") << int(Step::Write) << int(QFileDevice::WriteError) << EIO
                                    << write + "\nA lemez hibát jelzett.";
        // EXDEV stands for the numbers without a sentence of their own, which are shown as they
        // are.
        QTest::newRow("other error number") << int(Step::Write) << int(QFileDevice::WriteError) << EXDEV
                                            << write + "\nA rendszer hibakódja: " + QString::number(EXDEV) + ".";
        // Without an error number, Qt's kind of error says what it can.
        QTest::newRow("full, no number") << int(Step::Write) << int(QFileDevice::ResourceError) << 0
                                         << write + "\nNincs elég hely a lemezen, vagy más erőforrás fogyott el.";
        QTest::newRow("rename, no number") << int(Step::Write) << int(QFileDevice::RenameError) << 0
                                           << write + "\nA kész fájlt nem tudtam a helyére tenni.";
        QTest::newRow("write, no number") << int(Step::Write) << int(QFileDevice::WriteError) << 0
                                          << write + "\nÍrás közben hiba történt.";
        // A failed open without a number adds nothing to the first line, so no second line is
        // expected.
        QTest::newRow("open, no number") << int(Step::Create) << int(QFileDevice::OpenError) << 0 << create;
    }
    void failuresAreToldInOurWords()
    {
        QFETCH(int, step);
        QFETCH(int, kind);
        QFETCH(int, error);
        QFETCH(QString, text);
        userfile::Failure failure;
        failure.step = userfile::Failure::Step(step);
        failure.kind = QFileDevice::FileError(kind);
        failure.error = error;
        // An English text is filled in on purpose: no expected text contains it, so the comparison
        // fails if it ever leaks through.
        failure.system = QStringLiteral("Cannot create file");
        QCOMPARE(userfile::FailureText(QStringLiteral("/a/b.jpg"), failure), text);
    }

    // Fault: an export said nothing. A written file is named in the status
    // bar; a cancelled or failed export says nothing there.
    void exportSaysWhereItSaved_data()
    {
        QTest::addColumn<QString>("name"); // empty: the save dialog cancelled
        QTest::addColumn<bool>("written");
        QTest::newRow("written") << "kep.jpg" << true;
        QTest::newRow("cancelled") << "" << false;
        QTest::newRow("folder missing") << "nincs/kep.jpg" << false;
    }
    void exportSaysWhereItSaved()
    {
        QFETCH(QString, name);
        QFETCH(bool, written);
        ExportViewer e;
        QTemporaryDir dir;
        ExportAnswers answers;
        if (!name.isEmpty())
            answers.name = dir.filePath(name);
        fixtures::MessageRecorder messages;
        // Clears whatever the bar showed before, so a message found after the export was put there
        // by it.
        e.viewer.frame().StatusBar1->clearMessage();
        e.Export();
        // For the cancelled row filePath("") names the folder itself, which exists, so the empty
        // name has to be ruled out separately.
        QCOMPARE(QFile::exists(dir.filePath(name)) && !name.isEmpty(), written);
        QCOMPARE(e.viewer.frame().StatusBar1->currentMessage(),
                 written ? QStringLiteral("Mentve: ") + dir.filePath(name) : QString());
        // Only the missing folder brings up a message; a cancel is silent.
        QCOMPARE(messages.count(), name.startsWith(QLatin1String("nincs")) ? 1 : 0);
    }

    void windowWithoutAPageOrInactiveExportsNothing()
    {
        ExportViewer e;
        ExportAnswers answers;
        // Export() still activates this window, so the missing page is the only reason left for no
        // dialog to open.
        e.picture->Image1.Release();
        e.Export();
        QCOMPARE(answers.saveDialogs, 0);
        // The window gets a page again, so that from here on only its being inactive can stop the
        // export.
        e.picture->Image1.Bitmap = fixtures::PatternImage(10, 10);
        e.viewer.frame().MdiArea()->setActiveSubWindow(e.viewer.frame().MDIChildren(2)->SubWindow());
        // Clicked directly, since Export() would first make the picture window active again.
        e.viewer.frame().Nyomtatas->click();
        QCOMPARE(answers.saveDialogs, 0);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so moc's output has to be included below,
// after the class is complete.
QTEST_MAIN(TestExport)
#include "tst_export.moc"
