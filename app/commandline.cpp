/*
 * Turns the program's arguments into a request to open an atlas, print help or the version, or
 * report wrong usage, then loads the shared state from the chosen folder. Parsing only fills a
 * CommandLine value and prints nothing; FinishCommandLine writes its text and gives the exit
 * status. For an atlas to open, the path is resolved to a folder, the process moves its working
 * directory there, and the ordinary start-up reads the data files from that directory. The move
 * must therefore come before InitializeSharedState.
 */
#include "app/commandline.h"

#include "app/adatok.h"
#include "app/core/atlasformat.h"
#include "app/core/datafiles.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

constexpr int kWrongUsage = 2;

const QString kProgram = QStringLiteral("kandrelo");
const QString kUsage = QStringLiteral("Usage: kandrelo [--help | --version] [ATLAS]\n");

CommandLine Wrong(const QString& what)
{
    // The three values go in with one arg call, so a percent sign and digit in what the user typed
    // is not taken for a place marker. kUsage ends its own line, which puts the hint on the next
    // one.
    return {CommandLine::Action::Wrong, {},
            QStringLiteral("%1: %2\n%3Try 'kandrelo --help' for more.\n").arg(kProgram, what, kUsage), {}};
}

void PrintProblem(const QString& path, const QString& problem)
{
    std::fprintf(stderr, "%s: %s: %s\n", qPrintable(kProgram), QFile::encodeName(path).constData(),
                 problem.toLocal8Bit().constData());
}

} // namespace

// An argument the parser rejects wins over everything, then help, then version; the checks on
// ATLAS and the options come after these. So --help with two atlases still prints the help.
CommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows a page atlas: its table of contents as a tree, its pages in picture windows.\n"
                       "The atlas is Kandrelo.LBR and Kandrelo.DAT in the folder ATLAS, or in the\n"
                       "working directory when no ATLAS is given."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and ends."));
    const QCommandLineOption fresh(QStringLiteral("fresh"),
                                   QStringLiteral("Starts on the first entry, not where the last run left off;\n"
                                                  "the saved session is kept until the first change."));
    const QCommandLineOption page(QStringLiteral("page"), QStringLiteral("Opens page N in the front picture window."),
                                  QStringLiteral("N"));
    const QCommandLineOption entry(QStringLiteral("entry"),
                                   QStringLiteral("Opens the first entry, in tree order, that finding TEXT\n"
                                                  "in the contents would match, and selects it."),
                                   QStringLiteral("TEXT"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(fresh);
    parser.addOption(page);
    parser.addOption(entry);
    parser.addPositionalArgument(QStringLiteral("ATLAS"), QStringLiteral("The atlas folder or its Kandrelo.LBR file."),
                                 QStringLiteral("[ATLAS]"));

    // parse only reports failure, whereas process would print and end the program itself and needs
    // the application object.
    if (!parser.parse(arguments))
        return Wrong(parser.errorText());
    if (parser.isSet(help)) {
        // The parser takes the program's name from the application object,
        // which does not exist yet: the usage line is written here.
        const QString text = parser.helpText();
        return {CommandLine::Action::Help, {},
                QStringLiteral("Usage: %1 [options] [ATLAS]\n").arg(kProgram) + text.mid(text.indexOf(QLatin1Char('\n')) + 1), {}};
    }
    if (parser.isSet(version))
        return {CommandLine::Action::Version, {}, QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(KANDRELO_VERSION)), {}};
    const QStringList atlases = parser.positionalArguments();
    if (atlases.size() > 1)
        return Wrong(QStringLiteral("one atlas at a time, not %1").arg(atlases.size()));
    // An empty atlas means the working directory further on, so an argument given as "" is refused
    // here instead of being taken for none.
    if (atlases.size() == 1 && atlases[0].isEmpty())
        return Wrong(QStringLiteral("the atlas path is empty"));
    if (parser.isSet(page) && parser.isSet(entry))
        return Wrong(QStringLiteral("--page and --entry both name what to open; give one"));
    CommandLine open{CommandLine::Action::Open, atlases.value(0), {}, {}};
    open.start.fresh = parser.isSet(fresh);
    if (parser.isSet(page)) {
        bool number = false;
        // Only the form is checked: "12" gives 12 and "x" is refused. The page count is not known
        // until the atlas is loaded.
        const qint64 n = parser.value(page).toLongLong(&number);
        if (!number)
            return Wrong(QStringLiteral("--page needs a page number, not '%1'").arg(parser.value(page)));
        open.start.page = n;
    }
    if (parser.isSet(entry)) {
        // The text is kept as typed; trimming serves only to refuse one made of blanks.
        open.start.entry = parser.value(entry);
        if (open.start.entry.trimmed().isEmpty())
            return Wrong(QStringLiteral("--entry needs a text to look for"));
    }
    return open;
}

int FinishCommandLine(const CommandLine& commandLine)
{
    const bool wrong = commandLine.action == CommandLine::Action::Wrong;
    // An Open command line from ParseCommandLine has no text, so it prints nothing and gives 0.
    std::fputs(commandLine.text.toLocal8Bit().constData(), wrong ? stderr : stdout);
    return wrong ? kWrongUsage : 0;
}

QStringList ProgramArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    return arguments;
}

AtlasLocation LocateAtlas(const QString& path)
{
    const QFileInfo info(path);
    AtlasLocation location;
    if (info.isDir())
        location.folder = info.absoluteFilePath();
    else if (info.fileName().compare(atlas::kCatalogueName, Qt::CaseInsensitive) == 0 && QFileInfo(info.absolutePath()).isDir())
        location.folder = info.absolutePath();
    else if (!info.exists())
        location.problem = QStringLiteral("no such file or folder");
    else
        location.problem = QStringLiteral("neither a folder nor a %1 file").arg(atlas::kCatalogueName);

    // A folder without a catalogue keeps its folder value and gets a problem as well, so callers
    // must look at both fields.
    if (!location.folder.isEmpty() && atlas::ResolveDataFile(location.folder + QLatin1Char('/'), atlas::kCatalogueName).isEmpty())
        location.problem = info.isDir() ? QStringLiteral("no %1 in this folder").arg(atlas::kCatalogueName)
                                        : QStringLiteral("no such file");
    return location;
}

bool EnterAtlasFolder(const QString& atlas)
{
    if (atlas.isEmpty())
        return true;
    AtlasLocation location = LocateAtlas(atlas);
    // The folder is absolute, so the move does not depend on how the path was typed.
    if (!location.folder.isEmpty() && !QDir::setCurrent(location.folder)) {
        location.folder.clear();
        location.problem = QStringLiteral("cannot make it the working directory");
    }
    if (!location.problem.isEmpty())
        PrintProblem(atlas, location.problem);
    return !location.folder.isEmpty();
}

bool InitializeSharedStateFrom(const QString& atlas)
{
    if (!EnterAtlasFolder(atlas)) {
        // Loading is not reached on this path, so the message it would have shown is given here.
        ShowCatalogueLoadError();
        return false;
    }
    return InitializeSharedState();
}
