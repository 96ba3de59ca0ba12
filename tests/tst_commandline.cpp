// The viewer's command line: opening the atlas of any folder, --help and
// --version without a display, wrong arguments, and the program's icon.
#include "app/adatok.h"
#include "app/commandline.h"
#include "app/desktopidentity.h"
#include "program/startup.h"
#include "tests/fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using fixtures::MessageRecorder;
using fixtures::WorkingDirectory;

// Tests the command line in layers: the argument parser alone, the search for an atlas folder, the
// loading of that atlas into the shared state, and the built program run as a separate process.
// The loading tests write small atlases into temporary folders, change the working directory,
// load, and then read globals such as DataPath and DataBaseCount. Because those globals and the
// working directory belong to the whole process, each test sets up its own folders and recorders
// before it loads. The action type is registered as a metatype so that it can be a column of the
// test tables.
Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

// The two messages tell which step of loading failed: this one stands for the catalogue, the next
// for the archive. They are compared letter for letter with what the program shows.
const QString kCatalogueMessage = QStringLiteral("Nem tudom behívni a könyvtárfile-t!");
const QString kArchiveMessage = QStringLiteral("Nem tudom behívni az adatfile-t!");

void WriteSmallAtlas(const QString& dir)
{
    // Three entries share two pages, so the entry count (3) and the page count (2) differ and
    // cannot be mistaken for each other in the checks.
    fixtures::WriteAtlas(dir, {{QStringLiteral("Győr"), 1, 0}, {QStringLiteral("Pécs"), 2, 0}, {QStringLiteral("Eger"), 1, 0}},
                         {fixtures::PatternJpeg(40, 30), fixtures::PatternJpeg(20, 10)});
}

// What the program writes to standard error while the object lives.
class StandardErrorCapture {
public:
    // Redirects the descriptor itself, so output is caught whether it comes through C stdio, C++
    // streams or a direct write.
    StandardErrorCapture()
    {
        // The file must be open before its handle is asked for below.
        file_.open();
        // Text still buffered from earlier belongs to the old target; without the flush it would
        // land in the capture.
        std::fflush(stderr);
        // Keeps a second descriptor for the original standard error, the only way back once dup2
        // has replaced it.
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    // Covers a test that leaves early on a failed check without calling Text(). The body runs
    // before file_ is destroyed, so standard error no longer points at the temporary file when
    // that goes away.
    ~StandardErrorCapture() { Restore(); }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Ends the capture and returns what was caught. Anything written afterwards goes to the real
    // standard error; a second call returns the same text again.
    QString Text()
    {
        Restore();
        // The duplicated descriptor shares its file position with file_, so after the writes it
        // stands at the end and reading would give nothing.
        file_.seek(0);
        return QString::fromLocal8Bit(file_.readAll());
    }

private:
    // Can be called more than once: Text() and then the destructor both come here, and only the
    // first call does the work.
    void Restore()
    {
        if (saved_ < 0)
            return;
        // Must come before dup2, while the descriptor still leads to the file; otherwise buffered
        // text would escape to the real standard error.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        // Marks the capture as ended, so that a descriptor number that may since have been reused
        // is not closed again.
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_ = -1;
};

using Run = fixtures::ProgramRun;

// Runs the viewer with no display at all: a window or an application object
// with a display would make it fail.
Run RunViewer(const QStringList& args)
{
    // The program is looked for in the parent of the tools folder. Without the variable, a test in
    // /b/tests gives /b/tests/../tools/../kandrelo, that is /b/kandrelo.
    QString tools = qEnvironmentVariable("KANDRELO_TOOLS_DIR");
    if (tools.isEmpty())
        tools = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools");
    return fixtures::RunProgram(tools + QStringLiteral("/../kandrelo"), args, true);
}

} // namespace

// Each slot with a partner ending in _data runs once per row of that table; the others run once.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<QString>("atlas");
        QTest::addColumn<QString>("fragment");
        using Action = CommandLine::Action;
        // No argument leaves the atlas empty, which still means open. An argument that is itself
        // empty is refused in the last row.
        QTest::newRow("nothing: the working directory") << QStringList{} << Action::Open << "" << "";
        QTest::newRow("a folder") << QStringList{"/media/atlas"} << Action::Open << "/media/atlas" << "";
        QTest::newRow("a catalogue") << QStringList{"atlas/Kandrelo.LBR"} << Action::Open << "atlas/Kandrelo.LBR" << "";
        // After the bare -- a leading dash no longer makes an option, so a folder named -atlas can
        // be opened.
        QTest::newRow("a path after --") << QStringList{"--", "-atlas"} << Action::Open << "-atlas" << "";
        QTest::newRow("help") << QStringList{"--help"} << Action::Help << "" << "Usage: kandrelo [options] [ATLAS]";
        QTest::newRow("help, short, with a path") << QStringList{"-h", "x"} << Action::Help << "" << "--version";
        QTest::newRow("version") << QStringList{"--version"} << Action::Version << "" << "kandrelo 1.";
        QTest::newRow("version, short") << QStringList{"-v"} << Action::Version << "" << "kandrelo 1.";
        QTest::newRow("unknown option") << QStringList{"--zoom"} << Action::Wrong << "" << "Unknown option 'zoom'";
        QTest::newRow("value on a flag") << QStringList{"--version=2"} << Action::Wrong << "" << "Usage: kandrelo";
        QTest::newRow("two atlases") << QStringList{"a", "b"} << Action::Wrong << "" << "one atlas at a time";
        QTest::newRow("an empty path") << QStringList{""} << Action::Wrong << "" << "empty";
    }
    void parses()
    {
        QFETCH(QStringList, args);
        QFETCH(CommandLine::Action, action);
        QFETCH(QString, atlas);
        QFETCH(QString, fragment);
        // The parser expects the program name first, as in argv, so it is put before the row's
        // arguments.
        const CommandLine commandLine = ParseCommandLine(QStringList{"kandrelo"} + args);
        QCOMPARE(commandLine.action, action);
        QCOMPARE(commandLine.atlas, atlas);
        // An empty fragment is contained in any text, so the rows that open an atlas pass here;
        // the next check is the one that demands no text from them.
        QVERIFY2(commandLine.text.contains(fragment), qPrintable(commandLine.text));
        QVERIFY(commandLine.action == CommandLine::Action::Open ? commandLine.text.isEmpty() : commandLine.text.endsWith('\n'));
    }

    // The built program: no display, no window, the exit status of each.
    void printsAndEndsWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // patterns; empty for nothing at all
        QTest::addColumn<QString>("err");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "^Usage: kandrelo .*Kandrelo\\.LBR" << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "^kandrelo \\d+\\.\\d+(\\.\\d+)?\n$" << "";
        // A wrong option wins over a usable path beside it: status 2, nothing on standard output,
        // and the reason followed by the usage on standard error.
        QTest::newRow("wrong option") << QStringList{"--bogus", "/tmp"} << 2 << ""
                                      << "^kandrelo: Unknown option 'bogus'.\nUsage: kandrelo \\[--help \\| --version\\] \\[ATLAS\\]\n";
    }
    void printsAndEndsWithoutADisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run run = RunViewer(args);
        QCOMPARE(run.exitCode, exitCode);
        const auto matches = [](const QString& text, const QString& pattern) {
            // An empty pattern would match any text, so it is treated apart and demands silence.
            // The dot also matches line breaks, which lets the help pattern reach from its first
            // line to a file name further down.
            return pattern.isEmpty() ? text.isEmpty()
                                     : QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption).match(text).hasMatch();
        };
        QVERIFY2(matches(run.out, out), qPrintable(run.out));
        QVERIFY2(matches(run.err, err), qPrintable(run.err));
    }

    void locatesTheAtlas_data()
    {
        QTest::addColumn<QString>("path");   // in the temporary folder; "@" stands for the atlas folder
        QTest::addColumn<bool>("folder");    // whether the atlas folder is found
        QTest::addColumn<QString>("problem");
        QTest::newRow("the folder") << "@" << true << "";
        QTest::newRow("the folder with a slash") << "@/" << true << "";
        QTest::newRow("the catalogue") << "@/Kandrelo.LBR" << true << "";
        QTest::newRow("the catalogue, other case") << "@/KANDRELO.lbr" << true << "";
        QTest::newRow("the folder through ..") << "@/../atlas" << true << "";
        QTest::newRow("the archive") << "@/Kandrelo.DAT" << false << "neither a folder nor a Kandrelo.LBR file";
        QTest::newRow("a page file") << "@/page.jpg" << false << "neither a folder nor a Kandrelo.LBR file";
        QTest::newRow("nothing there") << "@/nothing" << false << "no such file or folder";
        QTest::newRow("catalogue in a missing folder") << "@/nothing/Kandrelo.LBR" << false << "no such file or folder";
        // Folder and problem are independent: here the folder exists and is reported although it
        // holds no catalogue. In the rows for a missing path the folder stays empty.
        QTest::newRow("a folder without an atlas") << "@/empty" << true << "no Kandrelo.LBR in this folder";
        QTest::newRow("its catalogue") << "@/empty/Kandrelo.LBR" << true << "no such file";
    }
    void locatesTheAtlas()
    {
        QFETCH(QString, path);
        QFETCH(bool, folder);
        QFETCH(QString, problem);
        QTemporaryDir temp;
        const QString atlasDir = temp.filePath(QStringLiteral("atlas"));
        WriteSmallAtlas(atlasDir);
        QDir(atlasDir).mkdir(QStringLiteral("empty"));
        fixtures::WriteFile(atlasDir + QStringLiteral("/page.jpg"), fixtures::PatternJpeg(8, 8));
        const QString given = QString(path).replace(QLatin1Char('@'), atlasDir);

        const AtlasLocation location = LocateAtlas(given);
        QCOMPARE(location.problem, problem);
        // Both sides are made canonical, so a trailing slash or a detour through .. does not
        // count. A given catalogue is first cut to its folder: atlas/KANDRELO.lbr is compared as
        // atlas.
        if (!folder)
            QVERIFY(location.folder.isEmpty());
        else
            QCOMPARE(QDir(location.folder).canonicalPath(), QDir(given.endsWith(QLatin1String(".LBR"), Qt::CaseInsensitive)
                                                                      ? QFileInfo(given).path()
                                                                      : given)
                                                                 .canonicalPath());
    }

    // The catalogue's name on disk in another case is found from the folder and from any spelling of the name.
    void findsACatalogueNamedInAnotherCase()
    {
        QTemporaryDir temp;
        WriteSmallAtlas(temp.path());
        // Only the name on disk changes; the lookups below still use the folder and the usual
        // spelling.
        QVERIFY(QFile::rename(temp.filePath("Kandrelo.LBR"), temp.filePath("kandrelo.lbr")));
        QCOMPARE(LocateAtlas(temp.path()).problem, QString());
        QCOMPARE(LocateAtlas(temp.filePath("Kandrelo.LBR")).problem, QString());
    }

    // Started anywhere, the program works as if started in the atlas's folder.
    void opensTheAtlasOfAnyFolder_data()
    {
        QTest::addColumn<QString>("name"); // appended to the atlas folder
        QTest::newRow("folder") << "";
        QTest::newRow("catalogue") << "/Kandrelo.LBR";
        QTest::newRow("catalogue in lower case") << "/kandrelo.lbr";
    }
    void opensTheAtlasOfAnyFolder()
    {
        QFETCH(QString, name);
        QTemporaryDir atlas;
        QTemporaryDir elsewhere;
        WriteSmallAtlas(atlas.path());
        // An atlas in the working directory must not be the one read.
        fixtures::WriteAtlas(elsewhere.path(), {{QStringLiteral("Más"), 0, 0}}, {});
        WorkingDirectory cwd(elsewhere.path());
        MessageRecorder messages;
        StandardErrorCapture err;
        QVERIFY(InitializeSharedStateFrom(atlas.path() + name));
        QCOMPARE(err.Text(), QString());
        QCOMPARE(messages.count(), 0);
        // Loading moves the working directory into the atlas folder, and DataPath names the same
        // folder with a slash at its end.
        QCOMPARE(QDir::currentPath(), atlas.path());
        QCOMPARE(DataPath, atlas.path() + "/");
        QCOMPARE(DataBaseCount, 3);
        // The array counts from 0, so index 1 is the second entry; page numbers, as in the read
        // below, count from 1.
        QCOMPARE(DataBase[1].Title, QStringLiteral("Pécs"));
        QCOMPARE(PageCount, 2);
        QByteArray stream;
        QVERIFY(ReadPageImage(2, stream)); // later reads go to the same folder
        QVERIFY(!stream.isEmpty());
    }

    void relativePathsCountFromTheWorkingDirectory()
    {
        QTemporaryDir temp;
        WriteSmallAtlas(temp.filePath(QStringLiteral("maps/atlas")));
        WorkingDirectory cwd(temp.filePath(QStringLiteral("maps")));
        MessageRecorder messages;
        QVERIFY(InitializeSharedStateFrom(QStringLiteral("atlas")));
        // The relative argument has become an absolute path, resolved against the folder the test
        // started in.
        QCOMPARE(DataPath, temp.filePath(QStringLiteral("maps/atlas/")));
        QCOMPARE(messages.count(), 0);
    }

    // Not an atlas: one line naming the path, the catalogue's message and no
    // window, even with an atlas in the working directory.
    void refusesAPathThatIsNotAnAtlas_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing") << "nothing" << "no such file or folder";
        QTest::newRow("the archive") << "atlas/Kandrelo.DAT" << "neither a folder nor a Kandrelo.LBR file";
        QTest::newRow("a folder without an atlas") << "empty" << "no Kandrelo.LBR in this folder";
    }
    void refusesAPathThatIsNotAnAtlas()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QTemporaryDir temp;
        WriteSmallAtlas(temp.path());
        // This second atlas provides the archive for the row that names atlas/Kandrelo.DAT.
        WriteSmallAtlas(temp.filePath(QStringLiteral("atlas")));
        QDir(temp.path()).mkdir(QStringLiteral("empty"));
        WorkingDirectory cwd(temp.path());
        const QString path = temp.filePath(name);
        MessageRecorder messages;
        StandardErrorCapture err;
        QVERIFY(!InitializeSharedStateFrom(path));
        QCOMPARE(err.Text(), QStringLiteral("kandrelo: %1: %2\n").arg(path, problem));
        QCOMPARE(messages.texts(), QStringList{kCatalogueMessage});
        QCOMPARE(messages.captions(), QStringList{"Hiba!"});
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    // A catalogue without its archive is an atlas: the message is the archive's, as when started there.
    void anAtlasWithoutItsArchiveGivesTheArchiveMessage()
    {
        QTemporaryDir temp;
        WriteSmallAtlas(temp.path());
        QFile::remove(temp.filePath("Kandrelo.DAT"));
        WorkingDirectory cwd(QDir::tempPath());
        MessageRecorder messages;
        StandardErrorCapture err;
        QVERIFY(!InitializeSharedStateFrom(temp.filePath("Kandrelo.LBR")));
        // The path itself was accepted, so no line about it is printed; only the message box
        // reports the failure.
        QCOMPARE(err.Text(), QString());
        QCOMPARE(messages.texts(), QStringList{kArchiveMessage});
    }

    // main reads the data files on a worker from before the application
    // object exists: every outcome is the one of reading them in turn.
    void anAtlasOpenedAheadEndsAsOneReadInTurn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a folder") << "atlas";
        QTest::newRow("a catalogue") << "atlas/Kandrelo.LBR";
        QTest::newRow("not an atlas") << "nothing";
        QTest::newRow("no archive") << "no-archive";
        QTest::newRow("a damaged catalogue") << "damaged";
        QTest::newRow("a damaged archive") << "damaged-archive";
    }
    void anAtlasOpenedAheadEndsAsOneReadInTurn()
    {
        QFETCH(QString, name);
        QTemporaryDir temp;
        // The folder called nothing is left out on purpose, so that its row names a missing path.
        for (const char* folder : {"atlas", "no-archive", "damaged", "damaged-archive"})
            WriteSmallAtlas(temp.filePath(QLatin1String(folder)));
        QFile::remove(temp.filePath("no-archive/Kandrelo.DAT"));
        // Cut to a few bytes, the files still exist and are found, so the failure comes from
        // reading their contents.
        QFile::resize(temp.filePath("damaged/Kandrelo.LBR"), 7);
        QFile::resize(temp.filePath("damaged-archive/Kandrelo.DAT"), 5);
        const QString path = temp.filePath(name);
        struct Outcome {
            bool loaded;
            QString err;
            QStringList messages;
            QString dataPath;
            int entries;
            int pages;
        };
        // Loads the same path in either way and copies the results out. Each call sets its own
        // working directory, recorder and capture, because a load changes the directory and the
        // globals that the next one would otherwise inherit.
        const auto open = [&path](bool ahead) {
            WorkingDirectory cwd(QDir::tempPath());
            MessageRecorder messages;
            StandardErrorCapture err;
            bool loaded = false;
            if (ahead) {
                OpeningAtlas atlas(path);
                loaded = atlas.InitializeSharedState();
            } else {
                loaded = InitializeSharedStateFrom(path);
            }
            // Braces evaluate from left to right after loading has ended. The globals are copied
            // here because the second run overwrites them.
            return Outcome{loaded, err.Text(), messages.texts(), DataPath, DataBaseCount, PageCount};
        };
        const Outcome inTurn = open(false);
        const Outcome ahead = open(true);
        QCOMPARE(ahead.loaded, inTurn.loaded);
        QCOMPARE(ahead.err, inTurn.err);
        QCOMPARE(ahead.messages, inTurn.messages);
        QCOMPARE(ahead.dataPath, inTurn.dataPath);
        QCOMPARE(ahead.entries, inTurn.entries);
        QCOMPARE(ahead.pages, inTurn.pages);
        // Agreement alone would also hold if both ways failed, so the expected result is fixed
        // too: only the two rows starting with atlas load, and a message appears exactly when
        // loading fails.
        QCOMPARE(ahead.loaded, name.startsWith(QLatin1String("atlas")));
        QCOMPARE(ahead.messages.isEmpty(), ahead.loaded);
    }

    void theIconComesInEverySize()
    {
        const QIcon icon = ApplicationIcon();
        QVERIFY(!icon.isNull());
        const QList<QSize> sizes = icon.availableSizes();
        // Each size must be present in its own right, since an icon can otherwise scale a larger
        // picture down unnoticed.
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
        const QImage big = icon.pixmap(QSize(256, 256)).toImage();
        QCOMPARE(big.size(), QSize(256, 256));
        QCOMPARE(qAlpha(big.pixel(0, 0)), 0);       // a transparent corner
        QCOMPARE(qAlpha(big.pixel(128, 150)), 255); // the map in the middle
    }
};

// Supplies the application object that the icon's pixmaps and the list of top-level windows need.
// The moc file is included below because the class with Q_OBJECT is declared in a source file.
QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
