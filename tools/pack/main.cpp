// kandrelo-pack: builds, checks and extracts atlases. The work is done by the
// library functions in tools/lib/pack.h; this only reads the command line and prints.
#include "tools/lib/pack.h"
#include "tools/lib/progress.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <optional>
#include <stdexcept>

#include <unistd.h>

namespace {

// Kept apart from 1, the status of a command that ran and failed, so that a script can tell a
// mistyped command line from a bad atlas.
constexpr int kUsageError = 2;

// The help texts hold UTF-8 and are printed through QString::fromUtf8. A new command needs its
// line here as well as its row in kCommands.
const char* const kToolHelp =
    "Usage: kandrelo-pack COMMAND [--quiet] ARGUMENTS\n"
    "Makes and inspects Kandrelo atlases (Kandrelo.LBR + Kandrelo.DAT).\n"
    "\n"
    "Commands:\n"
    "  build TOC.txt OUTDIR   make an atlas in OUTDIR from a table of contents\n"
    "  build DIR OUTDIR       ... from the pictures of a folder tree\n"
    "  build FILE.pdf OUTDIR  ... from the pages and outline of a PDF\n"
    "  check DIR              list every problem of the atlas in DIR\n"
    "  extract DIR OUTDIR     write the pages, quick-view pictures and a TOC.txt\n"
    "  optimize DIR           rewrite the pages of the atlas in DIR as build does\n"
    "  text DIR               read the text on the pages into DIR/Kandrelo.TXT\n"
    "  words DIR              print DIR/Kandrelo.TXT as a tab-separated table\n"
    "\n"
    "The pages are worked on by every core. While a command works and standard\n"
    "error is a terminal, one line there shows the pages done, the time elapsed\n"
    "and the time left; --quiet (-q) leaves it out.\n"
    "\n"
    "kandrelo-pack COMMAND --help tells more about one command.\n";

// The ranges quoted here are repeated as numbers in Build, for example 1048576 there as 1 << 20;
// change both together.
const char* const kBuildHelp =
    "Usage: kandrelo-pack build [OPTIONS] TOC.txt|DIR|FILE.pdf|FILE.djvu OUTDIR\n"
    "Writes OUTDIR/Kandrelo.LBR and OUTDIR/Kandrelo.DAT.\n"
    "\n"
    "TOC.txt is UTF-8, one entry per line: as many leading tabs as the entry's\n"
    "depth (at most one more than the entry before; the first entry has none),\n"
    "the title, then optionally a tab and the path of the page, relative to\n"
    "TOC.txt, and after the path, each after a tab, optionally the map's scale\n"
    "(1:50000) and a turn (r90, r180 or r270, clockwise: the page is stored\n"
    "turned, losslessly; a partial block of under 16 pixels at the right or\n"
    "bottom edge that the turn would bring to the left or the top is dropped\n"
    "and named). An entry without a path is a heading. Entries naming the same\n"
    "file share one page; pages are numbered in order of first appearance.\n"
    "Blank lines and lines whose first non-tab character is '#' are skipped.\n"
    "Titles must fit Windows-1250 in at most 1000 bytes; at most 10000 entries\n"
    "and 10000 pages.\n"
    "\n"
    "A page is a JPEG, a PNG, a PNM, a TIFF (scan.tif#3 for its third page), a\n"
    "JPEG 2000 file or a page of a PDF (atlas.pdf#12). Pages that are not JPEG\n"
    "are encoded as baseline JPEG with a restart marker at every row of blocks,\n"
    "colour 4:2:0 and grey as grey, with the source's density and ICC profile;\n"
    "16-bit samples are rounded to 8 bits, alpha is laid over white and CMYK\n"
    "becomes RGB as the viewer shows a CMYK JPEG. A PDF page that is one image\n"
    "filling the page (beside invisible text and clipping paths, as OCR leaves a\n"
    "scan) is taken at the image's own size and density: a JPEG as it is, other\n"
    "images decoded pixel for pixel; other PDF pages are rendered. A page of a\n"
    "DjVu (scan.djvu#3) is rendered at its own size and density.\n"
    "\n"
    "Given a folder, the contents come from its tree: each folder a heading,\n"
    "each picture an entry titled by its name without the extension, in\n"
    "natural order; a file of several pages gives an entry a page (\"név – 3\").\n"
    "Given a PDF or a DjVu, they come from its outline: an item with a destination is an\n"
    "entry on that page, one without a heading; without an outline, one entry a\n"
    "page (\"1. oldal\", ...).\n"
    "\n"
    "Every JPEG page is decoded first to check it. A baseline page is then written\n"
    "again without changing a pixel: the same DCT coefficients with a restart\n"
    "marker at every row of blocks and Huffman tables made for it, so that the\n"
    "viewer decodes it on every core; the rewrite is decoded and compared, and\n"
    "where it differs the page is stored as it is, with a line saying so.\n"
    "Progressive and arithmetic-coded pages are stored as they are.\n"
    "\n"
    "Options:\n"
    "  --as-is                 store every JPEG page byte for byte\n"
    "  --quality Q             JPEG quality of the pages encoded (1-100, default 90)\n"
    "  --dpi D                 dots per inch of the PDF pages rendered (default 300)\n"
    "  --replace-unsupported   in titles made from names or an outline, put '?'\n"
    "                          for what Windows-1250 lacks instead of refusing\n"
    "  --toc-out FILE          write the TOC.txt made from a folder or PDF to FILE\n"
    "                          (paths relative to FILE), before the pages are read\n"
    "  --limit-memory MIB      memory one page's source may take beyond its band of\n"
    "                          rows (16-1048576, default 1024)\n"
    "  --limit-time SECONDS    time one page's source may take (default 600)\n"
    "  --text                  read the text on the pages into OUTDIR/Kandrelo.TXT too,\n"
    "                          as 'kandrelo-pack text' does; a PDF page's text layer\n"
    "                          is kept as it stands\n"
    "  --lang LANGS            with --text: Tesseract's languages (default hun+eng)\n"
    "  --ocr                   with --text: read by OCR also the pages with a text layer\n"
    "On any error one line goes to standard error, naming the file, the page and\n"
    "the TOC line (for a folder or a PDF, the file, page or outline item the\n"
    "entry came from); the exit status is 1 and no atlas is written.\n";

const char* const kCheckHelp =
    "Usage: kandrelo-pack check DIR\n"
    "Reads the atlas in DIR as the viewer does and lists every problem on\n"
    "standard error, one a line: limits, truncated files, pieces outside the\n"
    "archive, pages and quick-view pictures that do not decode or are damaged\n"
    "(each of libjpeg's \"Corrupt JPEG data\" warnings, with the page and the\n"
    "entries that show it), quick-view pictures over 100000 bytes, entries\n"
    "whose page is not in the archive and entries that never reach the top\n"
    "level, and the bad lines of the side files Kandrelo.SCL and Kandrelo.TXT.\n"
    "Every page is decoded to its last row. A one-line summary goes to\n"
    "standard output; the exit status is 1 when there is any problem, else 0.\n";

const char* const kExtractHelp =
    "Usage: kandrelo-pack extract DIR OUTDIR\n"
    "Writes OUTDIR/page-NNNN.jpg (each page image as it was packed),\n"
    "OUTDIR/quick-NNNN.jpg (the quick-view pictures) and OUTDIR/TOC.txt, from\n"
    "which 'kandrelo-pack build' makes the same contents tree, and\n"
    "OUTDIR/Kandrelo.TXT when the atlas has one. What a TOC.txt\n"
    "cannot hold (entries that never reach the top level, titles with tabs or\n"
    "line breaks) is left out and named on standard error.\n";

const char* const kOptimizeHelp =
    "Usage: kandrelo-pack optimize DIR\n"
    "Rewrites the pages of the atlas in DIR as build does, without changing a\n"
    "pixel, so that the viewer decodes them on every core; the catalogue, the\n"
    "quick-view pictures and the page order stay. Pages that cannot be\n"
    "rewritten stay as they are, with a line saying so. The new archive takes\n"
    "the old one's place only when it is complete; on any error the atlas is\n"
    "left as it was, one line goes to standard error and the exit status is 1.\n";

const char* const kTextHelp =
    "Usage: kandrelo-pack text [--lang LANGS] [--ocr] DIR\n"
    "Reads the text printed on every page of the atlas in DIR with Tesseract and\n"
    "writes it to DIR/Kandrelo.TXT, one label a line; the catalogue and the archive\n"
    "stay as they are. Each page is read in overlapping tiles of at most 4096\n"
    "pixels at its own resolution, with sparse-text segmentation, as it stands and\n"
    "turned by 90° and 270°, so that names along rivers and borders are read too;\n"
    "of several readings of one place the best is kept. Readings that are no word\n"
    "(the dots and signs beside names, single characters, numbers, readings under\n"
    "a confidence of 45) are left out, and the words of one label are joined; a\n"
    "label in lower case or of three capitals is kept only at a confidence of 85.\n"
    "\n"
    "Options:\n"
    "  --lang LANGS   Tesseract's languages, joined by '+' (default hun+eng)\n"
    "  --ocr          read by OCR also the pages whose source gave their words\n"
    "\n"
    "A missing language file is named with the Debian package that brings it. A\n"
    "page that cannot be read is named and the others go on; with any such page\n"
    "the exit status is 1 and nothing is written.\n"
    "\n"
    "Kandrelo.TXT is UTF-8. Its first line is \"KANDRELO-TXT 1\"; then one label a\n"
    "line: page, x, y, width and height of its box in the page's pixels, the\n"
    "angle (0, or 90 for text read upwards, 270 read downwards), the confidence\n"
    "(0-100) and the text, separated by single spaces. Lines starting with '#'\n"
    "are comments.\n";

const char* const kWordsHelp =
    "Usage: kandrelo-pack words DIR\n"
    "Prints the labels of DIR/Kandrelo.TXT on standard output as a table for a\n"
    "spreadsheet or a GIS: a heading line, then one line a label, its fields\n"
    "separated by tabs: page, x, y, width, height, angle, confidence, text. The\n"
    "bad lines of the file are named on standard error and left out. The exit\n"
    "status is 1 when the atlas has no Kandrelo.TXT.\n";

// Writes UTF-8 whatever the locale. The text itself is never taken as a format, so a '%' in a file
// name is harmless; a null character would end the output early.
void Print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
}

// The progress of a command as one line on standard error, redrawn in place;
// shown only on a terminal, where it does not mix into what a program reads.
class TerminalProgress {
public:
    // Whether to draw is settled once, here; the time shown counts from this point, so the object
    // is made right before the work starts.
    TerminalProgress(const char* command, bool quiet)
        : command_(QString::fromLatin1(command)), shown_(!quiet && ::isatty(STDERR_FILENO))
    {
        clock_.start();
    }
    // Leaves the progress line standing and moves below it. This also happens when an exception
    // unwinds the command, so the error main prints starts on a line of its own.
    ~TerminalProgress()
    {
        if (drawn_)
            std::fputc('\n', stderr);
    }
    // The callback from Jobs holds the address of this object, and a copy would end the same
    // progress line a second time.
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // The callback refers to this object, which must therefore outlive the work given the jobs.
    // When nothing is to be shown the callback stays unset.
    atlas::PageJobs Jobs()
    {
        atlas::PageJobs jobs;
        if (shown_)
            jobs.progress = [this](int done, int total) { Show(done, total); };
        return jobs;
    }

private:
    static constexpr qint64 kRedrawMs = 100; // a terminal redrawn more often only flickers

    // Draws at most every 100 ms while pages advance, and once a second while they do not. Of
    // three pages done at 0, 40 and 50 ms, the first is drawn, the second is skipped as too soon,
    // and the third is drawn because it completes the total.
    void Show(int done, int total)
    {
        const qint64 now = clock_.elapsed();
        // The same count is still redrawn after a second, so that the elapsed time on the line
        // keeps moving during a slow page.
        if (drawn_ && done == shownDone_ && now - shownAt_ < 1000)
            return;
        // The last page is exempt, or the line could be left standing short of the total.
        if (drawn_ && done < total && now - shownAt_ < kRedrawMs)
            return;
        // Back to the line's start, the text, and the rest of the line cleared.
        Print(stderr, QStringLiteral("\r%1\x1b[K").arg(atlas::ProgressText(command_, done, total, now)));
        std::fflush(stderr);
        drawn_ = true;
        shownDone_ = done;
        shownAt_ = now;
    }

    QString command_;
    bool shown_;
    bool drawn_ = false;
    int shownDone_ = -1;
    qint64 shownAt_ = 0;
    QElapsedTimer clock_;
};

// Prints the complaint and hands back the exit status, so that main can report and leave in one
// statement.
int UsageError(const QString& text)
{
    Print(stderr, QStringLiteral("kandrelo-pack: %1 (see kandrelo-pack --help)\n").arg(text));
    return kUsageError;
}

// The value of option name (removed from args with it), or empty.
QString TakeValue(QStringList& args, const QString& name)
{
    // An absent option gives a null string, which callers test with isNull to leave the default in
    // place.
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size())
        return {};
    const QString value = args[at + 1];
    // Name and value go together: the commands read their operands by position, and a value left
    // behind would be taken for one.
    args.remove(at, 2);
    return value;
}

// Throws std::invalid_argument, which main reports as a usage error with status 2. Both bounds are
// allowed.
int NumberIn(const QString& text, const char* option, int low, int high)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // Text with trailing letters, an empty text and a number too large for an int all fail the
    // conversion, so ok has to be tested besides the range.
    if (!ok || value < low || value > high)
        throw std::invalid_argument(QStringLiteral("%1 takes a number from %2 to %3, not “%4”")
                                        .arg(QLatin1String(option)).arg(low).arg(high).arg(text).toStdString());
    return value;
}

// --lang and --ocr, taken out of args.
void TakeTextOptions(QStringList& args, atlas::TextOptions& options)
{
    // removeAll takes out every occurrence and returns how many there were, so a flag given twice
    // does no harm.
    options.ocr = args.removeAll(QStringLiteral("--ocr")) > 0;
    // The languages are overwritten only when the option was given; otherwise the default of
    // TextOptions stands.
    if (const QString lang = TakeValue(args, QStringLiteral("--lang")); !lang.isNull())
        options.languages = lang;
}

// Takes the options out of a copy of the arguments, then reads the source and the output folder
// from what is left by position. So every option must be taken before args[0] and args[1] are
// used, and each must also be listed in kCommands.
int Build(const QStringList& given, bool quiet)
{
    QStringList args = given;
    atlas::BuildOptions options;
    if (args.removeAll(QStringLiteral("--as-is")) > 0)
        options.writing = atlas::PageWriting::AsIs;
    options.replaceUnsupported = args.removeAll(QStringLiteral("--replace-unsupported")) > 0;
    if (const QString q = TakeValue(args, QStringLiteral("--quality")); !q.isNull())
        options.quality = NumberIn(q, "--quality", 1, 100);
    if (const QString d = TakeValue(args, QStringLiteral("--dpi")); !d.isNull())
        options.dpi = NumberIn(d, "--dpi", 10, 2400);
    options.tocOut = TakeValue(args, QStringLiteral("--toc-out"));
    // Given in MiB and kept in bytes. The conversion to qint64 comes before the shift because the
    // highest value, 1048576 MiB, is 2^40 bytes, far beyond an int.
    if (const QString m = TakeValue(args, QStringLiteral("--limit-memory")); !m.isNull())
        options.limits.memoryBytes = qint64(NumberIn(m, "--limit-memory", 16, 1 << 20)) << 20;
    if (const QString t = TakeValue(args, QStringLiteral("--limit-time")); !t.isNull())
        options.limits.seconds = NumberIn(t, "--limit-time", 1, 86400);
    options.text = args.removeAll(QStringLiteral("--text")) > 0;
    // Called even without --text, so that --lang and --ocr do not stay behind among the operands.
    TakeTextOptions(args, options.textOptions);
    atlas::BuildResult result;
    {
        // The inner block ends the progress line before the notes are printed; result is declared
        // outside so that it outlives the block.
        TerminalProgress progress("build", quiet);
        result = atlas::BuildAtlas(args[0], args[1], progress.Jobs(), options);
    }
    for (const QString& note : result.notes)
        Print(stderr, QStringLiteral("kandrelo-pack: %1\n").arg(note));
    for (const QString& failure : result.textFailures)
        Print(stderr, QStringLiteral("kandrelo-pack: %1\n").arg(failure));
    // The labels are mentioned only when text was asked for and every page gave it; with a failure
    // the message further down takes their place.
    const QString text = options.text && result.textFailures.isEmpty()
                             ? QStringLiteral(", %1 in Kandrelo.TXT").arg(atlas::Counted(result.labels, "label", "labels"))
                             : QString();
    // The values are filled in by a single arg call, which does not look for markers inside them:
    // an output folder named "a%2" is printed as it is.
    Print(stdout, QStringLiteral("%1: %2 (%3), %4%5\n")
                      .arg(args[1], atlas::Counted(result.entries, "entry", "entries"),
                           atlas::Counted(result.headings, "heading", "headings"),
                           atlas::Counted(result.pages, "page", "pages"), text));
    // A failure to read text comes after the summary of the atlas and still makes the status 1, so
    // a script that asked for text notices.
    if (!result.textFailures.isEmpty()) {
        Print(stderr, QStringLiteral("kandrelo-pack: the text of the pages is not written\n"));
        return 1;
    }
    return 0;
}

// Unlike Build, prints no summary when a page fails: the failures are named one by one, then
// counted, and the status is 1.
int Text(const QStringList& given, bool quiet)
{
    QStringList args = given;
    atlas::TextOptions options;
    TakeTextOptions(args, options);
    atlas::TextResult result;
    {
        // As in Build, the block closes the progress line before anything else goes to standard
        // error.
        TerminalProgress progress("text", quiet);
        result = atlas::ReadAtlasText(args[0], progress.Jobs(), options);
    }
    for (const QString& failure : result.failures)
        Print(stderr, QStringLiteral("kandrelo-pack: %1\n").arg(failure));
    if (!result.failures.isEmpty()) {
        Print(stderr, QStringLiteral("kandrelo-pack: %1 not read; nothing written\n")
                          .arg(atlas::Counted(result.failures.size(), "page", "pages")));
        return 1;
    }
    Print(stdout, QStringLiteral("%1/Kandrelo.TXT: %2 on %3\n")
                      .arg(args[0], atlas::Counted(result.labels, "label", "labels"),
                           atlas::Counted(result.pages, "page", "pages")));
    return 0;
}

// The second parameter is there only to fit the signature in Command; this command shows no
// progress, so it has no use for quiet.
int Words(const QStringList& args, bool)
{
    // An empty optional stands for an atlas without the file and gives status 1. A file that was
    // read but has bad lines is a success: they are named, the good labels are printed and the
    // status is 0.
    const std::optional<pagetext::SideFile> read = atlas::ReadAtlasLabels(args[0]);
    if (!read) {
        Print(stderr, QStringLiteral("kandrelo-pack: %1 has no Kandrelo.TXT; “kandrelo-pack text %1” reads the pages\n").arg(args[0]));
        return 1;
    }
    for (const QString& bad : read->bad)
        Print(stderr, QStringLiteral("kandrelo-pack: Kandrelo.TXT: %1\n").arg(bad));
    const QByteArray table = atlas::WordsTable(read->labels);
    // Written as bytes with their length, with no conversion. Nothing but the table goes to
    // standard output, so it can be piped on or saved as it is.
    std::fwrite(table.constData(), 1, size_t(table.size()), stdout);
    return 0;
}

// The status depends only on the list of problems: one is enough for 1. The summary is printed in
// both cases, after the number of problems or "no problems".
int Check(const QStringList& args, bool quiet)
{
    atlas::CheckResult result;
    {
        TerminalProgress progress("check", quiet);
        result = atlas::CheckAtlas(args[0], progress.Jobs());
    }
    // The problems go to standard error, as every other complaint of the
    // tool; the summary, which a script may read, to standard output.
    for (const QString& problem : result.problems)
        Print(stderr, QStringLiteral("kandrelo-pack: %1\n").arg(problem));
    if (!result.problems.isEmpty()) {
        Print(stdout, QStringLiteral("%1: %2; %3\n")
                          .arg(args[0], atlas::Counted(result.problems.size(), "problem", "problems"), result.summary));
        return 1;
    }
    Print(stdout, QStringLiteral("%1: no problems; %2\n").arg(args[0], result.summary));
    return 0;
}

// Warnings name what could not be carried over but leave the status at 0; only an exception,
// caught in main, makes this command fail.
int Extract(const QStringList& args, bool quiet)
{
    atlas::ExtractResult result;
    {
        TerminalProgress progress("extract", quiet);
        result = atlas::ExtractAtlas(args[0], args[1], progress.Jobs());
    }
    for (const QString& warning : result.warnings)
        Print(stderr, QStringLiteral("kandrelo-pack: %1\n").arg(warning));
    // A negative count means there is no text file to mention. Zero is a file without labels,
    // which is still named.
    const QString text = result.labels >= 0
                             ? QStringLiteral(", Kandrelo.TXT with %1").arg(atlas::Counted(result.labels, "label", "labels"))
                             : QString();
    Print(stdout, QStringLiteral("%1: %2, %3, TOC.txt with %4%5\n")
                      .arg(args[1], atlas::Counted(result.pages, "page", "pages"),
                           atlas::Counted(result.quicks, "quick-view picture", "quick-view pictures"),
                           atlas::Counted(result.entries, "entry", "entries"), text));
    return 0;
}

// Pages that stay as they were are told in the notes and do not count as a failure. The summary
// sets the number rewritten against all pages, so a second run can be compared with the first.
int Optimize(const QStringList& args, bool quiet)
{
    atlas::OptimizeResult result;
    {
        TerminalProgress progress("optimize", quiet);
        result = atlas::OptimizeAtlas(args[0], progress.Jobs());
    }
    for (const QString& note : result.notes)
        Print(stderr, QStringLiteral("kandrelo-pack: %1\n").arg(note));
    Print(stdout, QStringLiteral("%1: %2, %3 of them rewritten for a parallel decode\n")
                      .arg(args[0], atlas::Counted(result.pages, "page", "pages"))
                      .arg(result.rewritten));
    return 0;
}

// One row of kCommands, and all that main knows of a command. The rows are filled in by position,
// so a new member belongs at the end with a default, or every row has to change.
struct Command {
    const char* name;
    // The exact number of operands. main checks it before calling run, which is why the commands
    // read args[0] and args[1] without looking at the size.
    int arguments;
    const char* synopsis;
    const char* help;
    // Gets the arguments without the command's name and without --quiet, and returns the exit
    // status of the tool.
    int (*run)(const QStringList&, bool quiet);
    // These two lists serve only to count operands; run has to take the same options out itself.
    // One listed but not taken out would be read as a path, and one taken out but not listed would
    // make the count wrong.
    std::initializer_list<const char*> flags = {};  // options of its own without a value
    std::initializer_list<const char*> valued = {}; // options of its own followed by a value
};

// The arguments left once the command's own options (and their values) are taken out.
qsizetype Operands(const Command& command, const QStringList& args)
{
    // For "--dpi 200 --text a.pdf out" the value 200 is stepped over with its option, --text is
    // passed by as a flag, and a.pdf and out give 2. An unknown option counts as an operand:
    // "check --foo DIR" gives 2 where 1 is due, and is refused.
    qsizetype count = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        auto is = [&](const char* option) { return args[i] == QLatin1String(option); };
        // The extra step passes over the value, whatever it looks like.
        if (std::any_of(command.valued.begin(), command.valued.end(), is))
            ++i;
        else if (std::none_of(command.flags.begin(), command.flags.end(), is))
            ++count;
    }
    return count;
}

// Searched from the top by name. The options of text appear again under build, because both
// commands read them through TakeTextOptions; a new one there goes into both rows.
constexpr Command kCommands[] = {
    {"build", 2, "build [OPTIONS] TOC.txt|DIR|FILE.pdf OUTDIR", kBuildHelp, Build,
     {"--as-is", "--replace-unsupported", "--text", "--ocr"},
     {"--quality", "--dpi", "--toc-out", "--limit-memory", "--limit-time", "--lang"}},
    {"check", 1, "check DIR", kCheckHelp, Check},
    {"extract", 2, "extract DIR OUTDIR", kExtractHelp, Extract},
    {"optimize", 1, "optimize DIR", kOptimizeHelp, Optimize},
    {"text", 1, "text [--lang LANGS] [--ocr] DIR", kTextHelp, Text, {"--ocr"}, {"--lang"}},
    {"words", 1, "words DIR", kWordsHelp, Words},
};

// Used for the first argument of the tool and then for each argument of a command.
bool IsHelp(const QString& arg)
{
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

// Also the predicate by which main removes these arguments, so a new spelling needs adding only
// here.
bool IsQuiet(const QString& arg)
{
    return arg == QLatin1String("--quiet") || arg == QLatin1String("-q");
}

} // namespace

// Restarts itself once if needed, decodes the arguments, then finds the command by name, checks
// its operands and runs it. Exceptions end here: they become one line on standard error and a
// status.
int main(int argc, char** argv)
{
    // Each thread of the tool runs a Tesseract engine of its own; the OpenMP
    // threads each engine would start besides only contend with the others.
    // libgomp reads its limit once, as the program loads: hence the new start.
    // Started again under its own file's name, the process keeps its name.
    char self[4096];
    // readlink does not end the path with a zero, so one byte of the buffer is held back for it.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // The variable also marks the second start: once set, this test fails and the restart cannot
    // repeat. Hence execv is tried only when setenv succeeded. A limit the user has set is
    // respected, and then there is no restart.
    if (length > 0 && std::getenv("OMP_THREAD_LIMIT") == nullptr && ::setenv("OMP_THREAD_LIMIT", "1", 1) == 0) {
        self[length] = '\0';
        ::execv(self, argv); // returns only when it fails, and the tool goes on as it is
    }
    QStringList args;
    // Starts at 1 to leave out the program's own name. decodeName is the conversion Qt uses for
    // file names, which most of these arguments are.
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    if (args.isEmpty())
        return UsageError(QStringLiteral("no command given"));
    if (IsHelp(args[0])) {
        Print(stdout, QString::fromUtf8(kToolHelp));
        return 0;
    }
    for (const Command& command : kCommands) {
        if (args[0] != QLatin1String(command.name))
            continue;
        // From here on args[0] is the first argument of the command, as the run functions expect.
        args.removeFirst();
        // Taken out before the operands are counted, since no command lists it among its flags and
        // it would count as an operand.
        const bool quiet = args.removeIf(IsQuiet) > 0;
        // Asked before the count is checked, so that "build --help" gives the help instead of a
        // complaint about missing operands.
        if (std::any_of(args.begin(), args.end(), IsHelp)) {
            Print(stdout, QString::fromUtf8(command.help));
            return 0;
        }
        if (Operands(command, args) != command.arguments)
            return UsageError(QStringLiteral("usage: kandrelo-pack %1").arg(QLatin1String(command.synopsis)));
        // The order of the handlers matters: std::invalid_argument is itself a std::exception, and
        // after the general handler its own would never be reached. Bad option values thus end
        // with 2, other failures with 1.
        try {
            return command.run(args, quiet);
        } catch (const std::invalid_argument& error) {
            // NumberIn made the text with toStdString, which gives UTF-8; reading it back as
            // anything else would spoil the quotation marks.
            return UsageError(QString::fromUtf8(error.what()));
        } catch (const std::exception& error) {
            Print(stderr, QStringLiteral("kandrelo-pack: %1\n").arg(QString::fromUtf8(error.what())));
            return 1;
        }
    }
    // Also reached when an option stands before the command: "--quiet check DIR" is answered with
    // --quiet as the unknown command.
    return UsageError(QStringLiteral("unknown command “%1”").arg(args[0]));
}
