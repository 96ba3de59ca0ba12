// Installing the build and packing it as a .deb: every file in its place, the
// desktop entry, metainfo and MIME type accepted by the desktop's own tools,
// and the programs of the package working once unpacked.
#include "tests/fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Serves as the stem of the desktop, icon, MIME and metainfo file names and as the handler name
// looked for in mimeinfo.cache, so the installed files and this constant have to change together.
const QString kAppId = QStringLiteral("org.kandrelo.Kandrelo");
const QString kCatalogueType = QStringLiteral("application/x-kandrelo-catalogue");

using Run = fixtures::ProgramRun;
using fixtures::RunProgram;

// Gives an empty string when the program is not on PATH; callers test for that and skip, so a
// machine without the desktop or packaging tools does not fail the test.
QString Tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Passing out and err in one arg() call fills both places in a single pass, so a "%3" that happens
// to occur in the program's output is not taken for a place marker.
QString Report(const Run& run)
{
    return QStringLiteral("exit %1\n%2%3").arg(run.exitCode).arg(run.out, run.err);
}

} // namespace

// The install done in initTestCase is shared by the slots that look at Usr(); Qt Test runs none of
// them if it fails. The MIME test also writes its caches into that tree, while debianPackage works
// in a directory of its own.
class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(root_.isValid());
        // The prefix given here overrides the configured one, so the files land in the temporary
        // directory and not in the system.
        const Run run = RunProgram(QStringLiteral(KANDRELO_CMAKE),
                                   {QStringLiteral("--install"), QStringLiteral(KANDRELO_BUILD_DIR), QStringLiteral("--prefix"),
                                    Usr()});
        QVERIFY2(run.exitCode == 0, qPrintable(Report(run)));
    }

    void installsEveryFile()
    {
        QStringList expected = {
            "bin/kandrelo",
            "bin/kandrelo-pack",
            "share/applications/" + kAppId + ".desktop",
            "share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
            "share/mime/packages/" + kAppId + ".xml",
            "share/metainfo/" + kAppId + ".metainfo.xml",
            "share/man/man1/kandrelo.1.gz",
            "share/man/man1/kandrelo-pack.1.gz",
            "share/doc/kandrelo/copyright",
            "share/doc/kandrelo/changelog.gz",
        };
        // Both %1 markers take the same number: size 16 gives
        // hicolor/16x16/apps/org.kandrelo.Kandrelo.png.
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
            expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId);
        for (const QString& path : expected)
            QVERIFY2(QFileInfo(Usr() + QLatin1Char('/') + path).isFile(), qPrintable(path));
        // Decodes the smallest and the largest icon. One that cannot be read gives a null image of
        // size 0 x 0, so the comparison catches that as well as a wrong size.
        for (const int size : {16, 256}) {
            const QImage icon(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/%3.png").arg(Usr()).arg(size).arg(kAppId));
            QCOMPARE(icon.size(), QSize(size, size));
        }
    }

    void desktopEntryValidates()
    {
        const QString validate = Tool("desktop-file-validate");
        if (validate.isEmpty())
            QSKIP("desktop-file-validate (desktop-file-utils) is not installed");
        const Run run = RunProgram(validate, {Usr() + "/share/applications/" + kAppId + ".desktop"});
        // Silence is required besides exit code 0, because the validator can print warnings or
        // hints and still succeed.
        QVERIFY2(run.exitCode == 0 && run.out.isEmpty() && run.err.isEmpty(), qPrintable(Report(run)));
    }

    void metainfoValidates()
    {
        const QString appstream = Tool("appstreamcli");
        if (appstream.isEmpty())
            QSKIP("appstreamcli (appstream) is not installed");
        // Without network access the result does not depend on whether the addresses in the
        // metainfo can be reached.
        const Run run = RunProgram(appstream, {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                               Usr() + "/share/metainfo/" + kAppId + ".metainfo.xml"});
        QVERIFY2(run.exitCode == 0, qPrintable(Report(run)));
    }

    // What a file manager reads once the system's caches are updated: the
    // catalogue's name in any case has the type, and the type opens Kandrelo.
    void fileManagersOfferKandreloForTheCatalogue()
    {
        const QString mimeDatabase = Tool("update-mime-database");
        const QString desktopDatabase = Tool("update-desktop-database");
        if (mimeDatabase.isEmpty() || desktopDatabase.isEmpty())
            QSKIP("update-mime-database (shared-mime-info) or update-desktop-database (desktop-file-utils) is not installed");
        // Writes globs2 into the installed tree, which has to happen before it is read below.
        Run run = RunProgram(mimeDatabase, {Usr() + "/share/mime"});
        QVERIFY2(run.exitCode == 0, qPrintable(Report(run)));
        // A glob without the "cs" flag matches in any case.
        const QString globs = QString::fromUtf8(fixtures::ReadFile(Usr() + "/share/mime/globs2"));
        // A globs2 line is weight:type:glob, with flags after a further colon. The newline
        // demanded straight after the glob therefore turns down a line ending in ":cs".
        QVERIFY2(QRegularExpression(QStringLiteral("(^|\\n)\\d+:%1:kandrelo\\.lbr\\n").arg(QRegularExpression::escape(kCatalogueType)))
                     .match(globs)
                     .hasMatch(),
                 qPrintable(globs));

        run = RunProgram(desktopDatabase, {Usr() + "/share/applications"});
        QVERIFY2(run.exitCode == 0, qPrintable(Report(run)));
        const QString cache = QString::fromUtf8(fixtures::ReadFile(Usr() + "/share/applications/mimeinfo.cache"));
        // The newline in front ties the type to the start of a line, and the desktop file must
        // come first in that type's list.
        QVERIFY2(cache.contains(QStringLiteral("\n%1=%2.desktop;").arg(kCatalogueType, kAppId)), qPrintable(cache));
    }

    // The .deb: its dependencies read from the programs, its documents, and
    // the programs in it working from where it unpacks.
    void debianPackage()
    {
#ifdef KANDRELO_SANITIZED
        // QSKIP returns from the slot, so in such a build the code below is compiled but not run.
        QSKIP("a sanitizer build is not packed; the plain build's test packs it");
#endif
        const QString dpkgDeb = Tool("dpkg-deb");
        if (dpkgDeb.isEmpty() || Tool("dpkg-shlibdeps").isEmpty())
            QSKIP("dpkg-deb or dpkg-shlibdeps (dpkg-dev) is not installed");
        QTemporaryDir work;
        // -B sends the package to the temporary directory, which is removed however the slot ends,
        // a failed check included.
        Run run = RunProgram(QStringLiteral(KANDRELO_CPACK),
                             {QStringLiteral("--config"), QStringLiteral(KANDRELO_BUILD_DIR "/CPackConfig.cmake"),
                              QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), work.path()});
        QVERIFY2(run.exitCode == 0, qPrintable(Report(run)));
        // The underscore ends the package name in a .deb file name, so a package called
        // kandrelo-something would not be counted.
        const QStringList debs = QDir(work.path()).entryList({QStringLiteral("kandrelo_*.deb")}, QDir::Files);
        // Also guards debs[0] below, as a failed comparison leaves the slot.
        QCOMPARE(debs.size(), 1);
        const QString deb = work.filePath(debs[0]);

        run = RunProgram(dpkgDeb, {QStringLiteral("--field"), deb, QStringLiteral("Package"), QStringLiteral("Depends")});
        QVERIFY2(run.exitCode == 0, qPrintable(Report(run)));
        // With two fields asked for, dpkg-deb puts the field name before each value, hence
        // "Package: "; the newline pins the whole name. The libraries are matched as substrings,
        // so version constraints after them do not matter.
        for (const char* dependency : {"Package: kandrelo\n", "libqt6widgets6", "libqt6gui6", "libjpeg62-turbo", "libc6",
                                       // the atlas tool's page sources
                                       "libtiff6", "libpng16-16", "libopenjp2-7", "libqpdf29", "libpoppler-cpp0v5",
                                       "libdjvulibre21",
                                       // and its reading of the text on the pages
                                       "libtesseract5", "tesseract-ocr-hun", "tesseract-ocr-eng"})
            QVERIFY2(run.out.contains(QString::fromLatin1(dependency)), qPrintable(run.out));
        run = RunProgram(dpkgDeb, {QStringLiteral("--field"), deb, QStringLiteral("Recommends")});
        QVERIFY2(run.exitCode == 0 && run.out.contains(QStringLiteral("qt6-wayland")), qPrintable(Report(run)));

        run = RunProgram(dpkgDeb, {QStringLiteral("--contents"), deb});
        QVERIFY2(run.exitCode == 0, qPrintable(Report(run)));
        // The space before and the newline after pin the whole path: kandrelo-pack cannot pass for
        // kandrelo.
        for (const char* path : {" ./usr/bin/kandrelo\n", " ./usr/share/doc/kandrelo/copyright\n",
                                 " ./usr/share/doc/kandrelo/changelog.gz\n"})
            QVERIFY2(run.out.contains(QString::fromLatin1(path)), qPrintable(run.out));

        const QString root = work.filePath(QStringLiteral("root"));
        // Unpacks the files without installing the package, so no root rights are needed.
        run = RunProgram(dpkgDeb, {QStringLiteral("--extract"), deb, root});
        QVERIFY2(run.exitCode == 0, qPrintable(Report(run)));
        run = RunProgram(root + QStringLiteral("/usr/bin/kandrelo"), {QStringLiteral("--version")}, true);
        QVERIFY2(run.exitCode == 0 && QRegularExpression(QStringLiteral("^kandrelo \\d+\\.\\d+")).match(run.out).hasMatch(),
                 qPrintable(Report(run)));

        const QDir pages(work.filePath(QStringLiteral("pages")));
        QVERIFY(QDir().mkpath(pages.path()));
        fixtures::WriteFile(pages.filePath(QStringLiteral("a.jpg")), fixtures::PatternJpeg(120, 90));
        // Two lines name the same picture, the second indented by a tab. That is why the check
        // below expects 2 entries, no headings and 1 page.
        fixtures::WriteFile(pages.filePath(QStringLiteral("TOC.txt")), "Térkép\ta.jpg\n\tRészlet\ta.jpg\n");
        const QString pack = root + QStringLiteral("/usr/bin/kandrelo-pack");
        const QString atlas = work.filePath(QStringLiteral("atlas"));
        run = RunProgram(pack, {QStringLiteral("build"), pages.filePath(QStringLiteral("TOC.txt")), atlas}, true);
        QVERIFY2(run.exitCode == 0, qPrintable(Report(run)));
        run = RunProgram(pack, {QStringLiteral("check"), atlas}, true);
        QVERIFY2(run.exitCode == 0 && run.out.contains(QStringLiteral("no problems; 2 entries (0 headings), 1 page")),
                 qPrintable(Report(run)));
    }

private:
    QString Usr() const { return root_.filePath(QStringLiteral("usr")); }

    // Lives as long as the test object, so the installed tree stays for all slots and is deleted
    // at the end.
    QTemporaryDir root_;
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
