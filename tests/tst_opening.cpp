// Opening another atlas in the running viewer (the folder dialog, a drop, the
// recent atlases), the recent list's file, a start without an atlas, and full
// screen.
#include "app/adatok.h"
#include "app/core/recentatlases.h"
#include "app/recentlist.h"
#include "platform/application.h"
#include "platform/folderdialog.h"
#include "program/startup.h"
#include "tests/fixtures.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/picture/history.h"
#include "ui/picture/kep.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

using fixtures::MessageRecorder;

namespace {

// Tests compare these texts whole with what the MessageRecorder collected, so a changed letter
// here or in the viewer makes them fail. The first is expected when the catalogue, Kandrelo.LBR,
// cannot be had, the second when the catalogue is good but Kandrelo.DAT is missing or cut short.
const QString kCatalogueMessage = QStringLiteral("Nem tudom behívni a könyvtárfile-t!");
const QString kArchiveMessage = QStringLiteral("Nem tudom behívni az adatfile-t!");

// The first atlas, on show when each test begins: two pages of 800 x 600 and 640 x 480.
const std::vector<fixtures::Entry> kFirstEntries = {{QStringLiteral("Győr"), 1, 0}, {QStringLiteral("Pécs"), 2, 0}};
// The page sizes are part of the tests: a bitmap of 640 x 480 means page 2 of this atlas. Changing
// a size means changing the comparisons that go by it.
std::vector<QByteArray> FirstPages()
{
    return {fixtures::PatternJpeg(800, 600), fixtures::PatternJpeg(640, 480, qRgb(200, 40, 40))};
}

// The atlas opened in its place: three entries, its first page 320 x 200.
const std::vector<fixtures::Entry> kSecondEntries = {
    {QStringLiteral("Szeged"), 1, 0}, {QStringLiteral("Alföld"), 0, 0}, {QStringLiteral("Debrecen"), 2, 2}};
// Neither size occurs in the first atlas, so the bitmap size alone tells both the atlas and the
// page on show. The colours play no part in the comparisons.
std::vector<QByteArray> SecondPages()
{
    return {fixtures::PatternJpeg(320, 200, qRgb(40, 40, 200)), fixtures::PatternJpeg(300, 300)};
}

// Answers the folder dialog with a fixed choice while it lives, counting the questions.
class FolderAnswer {
public:
    // The answerer keeps a pointer to this object so as to count in it, which is why copying is
    // deleted. The choice is held by value; std::nullopt answers as a user who picks no folder.
    explicit FolderAnswer(std::optional<QString> choice)
    {
        SetFolderDialogAnswerer([this, choice](const FolderRequest&) {
            ++asked;
            return choice;
        });
    }
    // Takes the answerer away before the counter it points to is gone. It sets an empty one and
    // does not bring back an earlier one, so two of these must not overlap: the end of the inner
    // one would silence the outer one too.
    ~FolderAnswer() { SetFolderDialogAnswerer({}); }
    FolderAnswer(const FolderAnswer&) = delete;
    FolderAnswer& operator=(const FolderAnswer&) = delete;
    int asked = 0;
};

// Looks the action up by its object name, at any depth below the frame. A missing one ends the
// whole test run through qFatal, so callers use the result without checking for null.
QAction* Action(const TMainForm& frame, const char* name)
{
    auto* action = frame.findChild<QAction*>(QLatin1String(name));
    if (!action)
        qFatal("no action %s", name);
    return action;
}

// Canonical paths make two spellings of one folder equal, such as a temporary folder reached
// through a symbolic link. A folder that does not exist gives an empty string, so comparing two
// missing folders would pass.
QString FolderOf(const QString& dataPath)
{
    return QDir(dataPath).canonicalPath();
}

// The viewer over the first atlas, with a second atlas beside it.
struct TwoAtlases {
    // Members are built in this order, so the viewer is already running on the first atlas when
    // the second folder is made. They go in reverse, the second folder before the viewer.
    fixtures::Viewer viewer{kFirstEntries, FirstPages()};
    QTemporaryDir second;
    // Only writes the second atlas to disk. The viewer has not been told of it, so the recent list
    // still holds one folder until a test opens it.
    TwoAtlases()
    {
        fixtures::WriteAtlas(second.path(), kSecondEntries, SecondPages());
    }
    TMainForm& frame() const { return viewer.frame(); }
    // Asks the frame anew at each call, because opening an atlas can replace the picture window.
    // After an open, call it again instead of using a reference taken before. There must be a
    // front window, as the pointer is not checked.
    TPictureForm& front() const { return *frame().FrontPictureForm(); }
};

} // namespace

// Qt Test runs the private slots in the order they stand, and a slot ending in _data supplies the
// rows for the one of the same name. The class has no fields: each test that needs a viewer or
// folders builds its own and lets them go at its end. What the tests share is the program's global
// state, such as DataPath, DataBaseCount and LibraryForm, which they read after driving the viewer
// through actions, keys and events.
class TestOpening : public QObject {
    Q_OBJECT
private slots:
    // ---- the recent list as pure code ----

    void recentListReadsOnlyItsOwnFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("folders"); // empty with a problem
        QTest::addColumn<QString>("problem");
        // The head stops right after the "atlases" key, so each row adds the value and the closing
        // brace. Rows that test the head itself spell out the whole object.
        const QByteArray head = R"({"format":1,"kind":"kandrelo-recent-atlases","atlases":)";
        QTest::newRow("two atlases") << head + R"(["/a/Győr","/b"]})" << QStringList{"/a/Győr", "/b"} << "";
        QTest::newRow("none") << head + "[]}" << QStringList{} << "";
        QTest::newRow("empty file") << QByteArray() << QStringList{} << "damaged";
        // Neither the array nor the object is closed, so the bytes are no JSON at all. The rows
        // with other problems below are well-formed JSON, except the last, and fail on what they
        // say.
        QTest::newRow("truncated") << head + R"(["/a")" << QStringList{} << "damaged";
        QTest::newRow("a list, not an object") << QByteArray(R"(["/a"])") << QStringList{} << "not a list of atlases";
        QTest::newRow("another kind") << QByteArray(R"({"format":1,"kind":"session","atlases":[]})") << QStringList{}
                                      << "not a list of atlases";
        QTest::newRow("a later format") << QByteArray(R"({"format":2,"kind":"kandrelo-recent-atlases","atlases":[]})")
                                        << QStringList{} << "a format this version does not read";
        QTest::newRow("atlases not a list") << head + R"("/a"})" << QStringList{} << "no list of atlases in it";
        // Ten in a file are refused outright, not cut down to nine. That differs from adding a
        // tenth with Opened(), which drops the oldest.
        QTest::newRow("ten atlases") << head + R"(["/1","/2","/3","/4","/5","/6","/7","/8","/9","/10"]})"
                                     << QStringList{} << "10 atlases, more than 9";
        // Items are counted from 1 in the problem text: "/a" is item 1 and passes, "maps" is item
        // 2 and is named. One bad item costs the whole list; the good one is not kept.
        QTest::newRow("a relative path") << head + R"(["/a","maps"]})" << QStringList{}
                                         << "item 2 is not an atlas folder";
        QTest::newRow("a number") << head + R"([7]})" << QStringList{} << "item 1 is not an atlas folder";
        // In the raw string the backslash and the n are two characters; the JSON parser turns them
        // into a real line break inside the path.
        QTest::newRow("a line break in a path") << head + R"(["/a\nb"]})" << QStringList{}
                                                << "item 1 is not an atlas folder";
        QTest::newRow("an empty path") << head + R"([""]})" << QStringList{} << "item 1 is not an atlas folder";
        // The slash and 4096 letters make a path of 4097 characters, absolute and otherwise well
        // formed, so its length is the only thing against it.
        QTest::newRow("a path too long") << head + "[\"/" + QByteArray(4096, 'x') + "\"]}" << QStringList{}
                                         << "item 1 is not an atlas folder";
        QTest::newRow("a repeat") << head + R"(["/a","/b","/a"]})" << QStringList{}
                                  << "item 3 repeats an earlier one";
        // One byte over the limit, and nothing but spaces. Such bytes are no JSON either, so
        // expecting "too big" instead of "damaged" pins the size check before the parsing.
        QTest::newRow("too big") << QByteArray(recentatlases::kMaxFileBytes + 1, ' ') << QStringList{} << "too big";
    }

    void recentListReadsOnlyItsOwnFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, folders);
        QFETCH(QString, problem);
        const recentatlases::Read read = recentatlases::ReadList(bytes);
        // The problem is compared by its beginning, so a text may go on with details after
        // "damaged". The empty case needs its own branch: every string starts with an empty one,
        // and a problem in a good row would slip through.
        if (problem.isEmpty())
            QVERIFY2(read.problem.isEmpty(), qPrintable(read.problem));
        else
            QVERIFY2(read.problem.startsWith(problem), qPrintable(read.problem));
        // A list comes back exactly when no problem is named, so a caller may test either one.
        QCOMPARE(read.value.has_value(), problem.isEmpty());
        if (read.value) {
            QCOMPARE(QStringList(read.value->begin(), read.value->end()), folders);
            // What was read writes back to the same list.
            QCOMPARE(*recentatlases::ReadList(recentatlases::Write(*read.value)).value, *read.value);
        }
    }

    // Opened() takes a list and gives back the new one, without touching a file. The tenth call
    // puts "/10" in front and pushes "/1" off the end, leaving nine.
    void theNewestComesFirstAndNineAreKept()
    {
        std::vector<QString> list;
        for (int i = 1; i <= 10; ++i)
            list = recentatlases::Opened(list, QStringLiteral("/%1").arg(i));
        QCOMPARE(list, (std::vector<QString>{"/10", "/9", "/8", "/7", "/6", "/5", "/4", "/3", "/2"}));
        // "/5" is already sixth in the list, so it moves to the front instead of being added. The
        // list stays at nine and "/2" is not pushed off.
        list = recentatlases::Opened(list, QStringLiteral("/5"));
        QCOMPARE(list, (std::vector<QString>{"/5", "/10", "/9", "/8", "/7", "/6", "/4", "/3", "/2"}));
        // A folder unfit for the list leaves it as it was.
        QCOMPARE(recentatlases::Opened(list, QStringLiteral("relative")), list);
    }

    void menuTexts_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("text");
        // The index counts from 0 and the menu from 1: index 0 gives "&1", index 8 gives "&9". The
        // ampersand makes the digit the key that picks the item in the open menu.
        QTest::newRow("first") << 0 << "Magyarország" << "/térképek/Magyarország" << true
                               << "&1 Magyarország — /térképek/Magyarország";
        QTest::newRow("ninth") << 8 << "Atlasz" << "/a/Atlasz" << true << "&9 Atlasz — /a/Atlasz";
        QTest::newRow("gone") << 1 << "Régi" << "/media/cdrom" << false << "&2 Régi — /media/cdrom (nem található)";
        // Qt takes a single ampersand in a menu text as the mark of a shortcut letter, so those in
        // the title and the folder are doubled to show as one. The one before the number stays
        // single.
        QTest::newRow("an ampersand") << 2 << "Út & vasút" << "/a/Út & vasút" << true
                                      << "&3 Út && vasút — /a/Út && vasút";
    }

    void menuTexts()
    {
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(QString, folder);
        QFETCH(bool, present);
        QFETCH(QString, text);
        QCOMPARE(recentatlases::MenuText(index, title, folder, present), text);
    }

    void theTitleIsTheFolderOrTheDiscsLabel_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("fileSystem");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("title");
        // The label counts only on the file systems of discs, iso9660 and udf. Here "HOME" is
        // passed over and the folder's own name is the title.
        QTest::newRow("a folder on disk") << "/home/anna/Térképek" << "ext4" << "HOME" << "Térképek";
        // The disc's label wins even though the atlas lies in a folder of its own on the disc.
        QTest::newRow("a CD") << "/media/cdrom/atlasz" << "iso9660" << "KANDRELO_1998" << "KANDRELO_1998";
        QTest::newRow("a DVD") << "/media/dvd" << "udf" << "ATLASZ" << "ATLASZ";
        // With no label to show, a disc falls back to the last part of the path, as a folder on
        // disk does. The root has no last part, so the next row expects the path itself.
        QTest::newRow("a CD without a label") << "/media/cdrom" << "iso9660" << "" << "cdrom";
        QTest::newRow("the root") << "/" << "ext4" << "" << "/";
    }

    void theTitleIsTheFolderOrTheDiscsLabel()
    {
        QFETCH(QString, folder);
        QFETCH(QString, fileSystem);
        QFETCH(QString, label);
        QFETCH(QString, title);
        QCOMPARE(recentatlases::Title(folder, fileSystem, label), title);
    }

    // ---- the menus ----

    void theAtlasMenuGainsOpenAndRecentAtItsTop()
    {
        TwoAtlases atlases;
        TMainForm& frame = atlases.frame();
        QStringList items;
        for (QAction* action : frame.Atlasz1->actions())
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        // Comparing the whole list, with separators written as "-", checks the order and that
        // nothing else has crept into the menu.
        QCOMPARE(items, (QStringList{"&Megnyitás…", "&Legutóbbi atlaszok", "-", "&Ablakok elrendezése", "-", "&Kilépés"}));
        QCOMPARE(Action(frame, "Megnyitas1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        QVERIFY(frame.Atlasz1->actions().at(1)->menu());

        QStringList menus;
        for (QAction* menu : frame.menuBar()->actions())
            menus << menu->text();
        QCOMPARE(menus.indexOf(QStringLiteral("Né&zet")), menus.indexOf(QStringLiteral("&Mérés")) + 1);
        // value(0) gives null for an empty menu where at(0) would stop the run, so a missing item
        // shows as a failed comparison.
        QCOMPARE(frame.Nezet1->actions().value(0), Action(frame, "TeljesKepernyo1"));
        QCOMPARE(Action(frame, "TeljesKepernyo1")->text(), QStringLiteral("&Teljes képernyő"));
        QCOMPARE(Action(frame, "TeljesKepernyo1")->shortcut(), QKeySequence(Qt::Key_F11));

        // The atlas on show is the list's first, with Alt+1.
        const QString first = FolderOf(DataPath);
        auto* recent = frame.findChild<QMenu*>(QStringLiteral("LegutobbiAtlaszok1"));
        QCOMPARE(recent->actions().value(0)->text(),
                 QStringLiteral("&1 %1 — %2").arg(QDir(first).dirName(), first));
        QCOMPARE(recent->actions().value(0)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_1));
        QCOMPARE(recent->actions().last()->text(), QStringLiteral("Lista törlése"));
    }

    // ---- opening in place ----

    void theDialogOpensAnotherAtlasAndTheRecentListBringsTheFirstBack()
    {
        TwoAtlases atlases;
        TMainForm& frame = atlases.frame();
        const QString first = FolderOf(DataPath);
        // Leaves the first atlas on page 2 with a view of its own. Without it, a session brought
        // back at the end could not be told from an atlas opened afresh on its first page.
        QVERIFY(ShowView(atlases.front(), {2, 1, 50, 40, 30}, false));
        MessageRecorder messages;
        {
            // The answer lives just for this one trigger. The way back further down goes through
            // the recent list and needs no dialog.
            FolderAnswer answer(atlases.second.path());
            Action(frame, "Megnyitas1")->trigger();
            QCOMPARE(answer.asked, 1);
        }
        QCOMPARE(messages.count(), 0);
        QCOMPARE(FolderOf(DataPath), QDir(atlases.second.path()).canonicalPath());
        QCOMPARE(DataBaseCount, 3);
        // Its session there is none: its first entry with a page, in one picture window.
        QCOMPARE(frame.ChildrenOf<TPictureForm>().size(), size_t(1));
        // The picture may arrive only after events have been handled, so the comparison is tried
        // again until it holds or the time runs out.
        QTRY_COMPARE(atlases.front().Image1.Bitmap.size(), QSize(320, 200));
        // The frame keeps its caption; the recent list names the atlas.
        QCOMPARE(frame.windowTitle(), QStringLiteral("Térképtári Műhely : Kandrelo"));
        QCOMPARE(LibraryForm->TreeView1->topLevelItem(1)->text(0), QStringLiteral("Alföld"));
        // The find bar looks in the new contents.
        QVERIFY(LibraryForm->FindBar);

        // The list has the new atlas first, the first one second; Alt+2 goes back to it.
        const std::vector<QString> recent = recentlist::Folders();
        QCOMPARE(recent.size(), size_t(2));
        QCOMPARE(QDir(recent[0]).canonicalPath(), QDir(atlases.second.path()).canonicalPath());
        QCOMPARE(QDir(recent[1]).canonicalPath(), first);
        // The key goes to the picture window, where a user's focus would be, so this also checks
        // that the frame's shortcut is reached from there.
        QTest::keyClick(frame.FrontPictureForm(), Qt::Key_2, Qt::AltModifier);
        QTRY_COMPARE(FolderOf(DataPath), first);
        // Its session, written as it was left, comes back.
        TPictureForm& front = atlases.front();
        QTRY_COMPARE(front.Image1.Page, 2);
        QCOMPARE(ViewOf(front), (PageView{2, 1, 50, 40, 30}));
        QCOMPARE(messages.count(), 0);
    }

    void aFailedOpenLeavesTheAtlasOnShow_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        QTest::newRow("a folder without an atlas") << "empty" << kCatalogueMessage;
        QTest::newRow("a folder that is not there") << "missing" << kCatalogueMessage;
        // The path may name a file as well as a folder; this row hands over Kandrelo.DAT itself.
        // The next rows leave the files in place but cut them to a few bytes.
        QTest::newRow("a file that is not a catalogue") << "file" << kCatalogueMessage;
        QTest::newRow("a damaged catalogue") << "damaged" << kCatalogueMessage;
        QTest::newRow("no archive") << "no-archive" << kArchiveMessage;
        QTest::newRow("a damaged archive") << "damaged-archive" << kArchiveMessage;
    }

    // Spoils the second atlas in one way per row, tries to open it, and then checks that nothing
    // of the first has changed: the globals, the front window and its page, the caption, the
    // working directory and the recent list.
    void aFailedOpenLeavesTheAtlasOnShow()
    {
        QFETCH(QString, what);
        QFETCH(QString, message);
        TwoAtlases atlases;
        TMainForm& frame = atlases.frame();
        const QString dir = atlases.second.path();
        QString path = dir;
        if (what == "empty") {
            QFile::remove(dir + "/Kandrelo.LBR");
            QFile::remove(dir + "/Kandrelo.DAT");
        } else if (what == "missing") {
            path = dir + "/nincs";
        } else if (what == "file") {
            path = dir + "/Kandrelo.DAT";
        } else if (what == "damaged") {
            QFile::resize(dir + "/Kandrelo.LBR", 7);
        } else if (what == "no-archive") {
            QFile::remove(dir + "/Kandrelo.DAT");
        } else if (what == "damaged-archive") {
            QFile::resize(dir + "/Kandrelo.DAT", 5);
        }
        const QString before = DataPath;
        TPictureForm* front = frame.FrontPictureForm();
        // Waits for the first picture before noting the state, so that a page still loading is not
        // taken for a change made by the failed open.
        QTRY_VERIFY(!front->Image1.Bitmap.isNull());
        const int page = front->Image1.Page;
        const QString title = frame.windowTitle();
        MessageRecorder messages;
        FolderAnswer answer(path);
        Action(frame, "Megnyitas1")->trigger();
        // Comparing the whole list asks for exactly one message. A failure reported twice, or once
        // for each file, would not pass.
        QCOMPARE(messages.texts(), QStringList{message});
        QCOMPARE(DataPath, before);
        QCOMPARE(DataBaseCount, 2);
        QCOMPARE(PageCount, 2);
        QCOMPARE(frame.FrontPictureForm(), front);
        QCOMPARE(front->Image1.Page, page);
        QCOMPARE(frame.windowTitle(), title);
        // The working directory belongs to the state that must survive: after the failed open it
        // is still the folder of the atlas on show.
        QCOMPARE(QDir::current().canonicalPath(), FolderOf(before));
        QCOMPARE(recentlist::Folders().size(), size_t(1));
        // The atlas on show still reads its pages.
        LibraryForm->PicLoad(2);
        QCOMPARE(front->Image1.Bitmap.size(), QSize(640, 480));
        // Still the one message from the failed open, so loading page 2 brought no complaint of
        // its own.
        QCOMPARE(messages.count(), 1);
    }

    void openStillWorksWhenTheAtlasOnShowIsGone()
    {
        // As a CD taken out: the atlas on show has no files any more.
        TwoAtlases atlases;
        const QString gone = atlases.viewer.dir();
        // Both files are renamed within their folder, so the folder is still there but neither
        // file is found under its name. The open must succeed without a message about the atlas
        // being left.
        QVERIFY(QFile::rename(gone + "/Kandrelo.LBR", gone + "/elvitt.LBR"));
        QVERIFY(QFile::rename(gone + "/Kandrelo.DAT", gone + "/elvitt.DAT"));
        MessageRecorder messages;
        FolderAnswer answer(atlases.second.path());
        Action(atlases.frame(), "Megnyitas1")->trigger();
        QCOMPARE(FolderOf(DataPath), QDir(atlases.second.path()).canonicalPath());
        QTRY_COMPARE(atlases.front().Image1.Bitmap.size(), QSize(320, 200));
        QCOMPARE(messages.count(), 0);
    }

    void openingTheAtlasOnShowDoesNothing()
    {
        TwoAtlases atlases;
        TMainForm& frame = atlases.frame();
        // A QPointer turns null when its object is deleted. A plain pointer could compare equal to
        // a new window that happened to get the same address.
        const QPointer<TPictureForm> front = frame.FrontPictureForm();
        MessageRecorder messages;
        // Its catalogue, named in another case than it has.
        QVERIFY(QFile::rename(QDir(DataPath).filePath("Kandrelo.LBR"), QDir(DataPath).filePath("kandrelo.lbr")));
        // The choice is the catalogue file, not its folder, so the viewer has to work out the
        // folder before it can tell that this atlas is already open.
        FolderAnswer answer(QDir(DataPath).filePath("kandrelo.lbr"));
        Action(frame, "Megnyitas1")->trigger();
        // The same window, not one made anew in its place.
        QVERIFY(front);
        QCOMPARE(frame.FrontPictureForm(), front.data());
        QCOMPARE(messages.count(), 0);
    }

    // Both atlases have a page 2, so a decoded picture kept by page number alone could be shown
    // for the wrong atlas: 640 x 480 where 300 x 300 is due.
    void anOpenStopsTheDecodesOfTheAtlasOnShow()
    {
        TwoAtlases atlases;
        TMainForm& frame = atlases.frame();
        // Page 2 of the atlas on show (640 x 480) is being decoded ahead when the other one opens.
        DecodeAhead(2);
        {
            FolderAnswer answer(atlases.second.path());
            Action(frame, "Megnyitas1")->trigger();
        }
        QTRY_COMPARE(atlases.front().Image1.Bitmap.size(), QSize(320, 200));
        // Whatever that decode gave is not the new atlas's page 2 (300 x 300).
        LibraryForm->PicLoad(2);
        QCOMPARE(atlases.front().Image1.Bitmap.size(), QSize(300, 300));
    }

    void aDroppedCatalogueOpensItsAtlas()
    {
        TwoAtlases atlases;
        TMainForm& frame = atlases.frame();
        const QString catalogue = atlases.second.filePath("kandrelo.lbr");
        QVERIFY(QFile::rename(atlases.second.filePath("Kandrelo.LBR"), catalogue));
        // The events keep only a pointer to this data, so it has to outlive them.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(catalogue)});
        const QPoint at = frame.MdiArea()->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&frame, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&frame, &drop);
        QVERIFY(drop.isAccepted());
        // Tried repeatedly, so the open may also happen after the drop event has returned.
        QTRY_COMPARE(FolderOf(DataPath), QDir(atlases.second.path()).canonicalPath());
        QTRY_COMPARE(atlases.front().Image1.Bitmap.size(), QSize(320, 200));

        // Two things at once, or text, are no atlas.
        QMimeData two;
        // Both links name a catalogue that was accepted alone a moment ago, so it is their number
        // that gets the drag refused.
        two.setUrls({QUrl::fromLocalFile(catalogue), QUrl::fromLocalFile(catalogue)});
        QDragEnterEvent twoEnter(at, Qt::CopyAction, &two, Qt::LeftButton, {});
        QApplication::sendEvent(&frame, &twoEnter);
        QVERIFY(!twoEnter.isAccepted());
    }

    void anAtlasGoneIsGreyedAndTheListEmpties()
    {
        TwoAtlases atlases;
        TMainForm& frame = atlases.frame();
        {
            FolderAnswer answer(atlases.second.path());
            Action(frame, "Megnyitas1")->trigger();
        }
        QTRY_COMPARE(FolderOf(DataPath), QDir(atlases.second.path()).canonicalPath());
        const QString first = atlases.viewer.dir();
        // Only the catalogue is renamed and the folder stays. An entry therefore counts as gone
        // when its catalogue is missing, even if the folder exists.
        QVERIFY(QFile::rename(first + "/Kandrelo.LBR", first + "/Kandrelo.old"));
        auto* recent = frame.findChild<QMenu*>(QStringLiteral("LegutobbiAtlaszok1"));
        // The menu is not opened on screen here, so its signal is sent by hand to have the entries
        // looked at again.
        emit recent->aboutToShow();
        // Opening the second atlas put it first in the list, so the first atlas is now entry 2.
        QAction* gone = Action(frame, "LegutobbiAtlasz2");
        QVERIFY(gone->text().endsWith(QStringLiteral(" (nem található)")));
        QVERIFY(!gone->isEnabled());
        QVERIFY(Action(frame, "LegutobbiAtlasz1")->isEnabled());
        Action(frame, "ListaTorlese1")->trigger();
        QTRY_VERIFY(recentlist::Folders().empty());
        // The item left is the one that clears the list, greyed because there is nothing more to
        // clear. The file itself remains, as checked below.
        QTRY_COMPARE(recent->actions().size(), 1);
        QVERIFY(!Action(frame, "ListaTorlese1")->isEnabled());
        QVERIFY(QFile::exists(recentlist::FilePath()));
    }

    void aBadRecentListIsSetAsideOnceAndTheViewerStarts()
    {
        QTemporaryDir xdg;
        fixtures::XdgFolders folders(xdg.path());
        QDir().mkpath(QFileInfo(recentlist::FilePath()).path());
        fixtures::WriteFile(recentlist::FilePath(), R"({"format":1,"kind":"kandrelo-recent-atlases","atlases":["/a")");
        fixtures::StderrCapture err;
        // The first call meets the damaged file, reports it and moves it aside. The second finds
        // no file and returns an empty list quietly, which is why one line on stderr is expected
        // and not two.
        QVERIFY(recentlist::Folders().empty());
        QVERIFY(recentlist::Folders().empty());
        QCOMPARE(err.lines(QStringLiteral("Kandrelo: ") + recentlist::FilePath()).size(), 1);
        QVERIFY(!QFile::exists(recentlist::FilePath()));
        const QStringList aside = QDir(QFileInfo(recentlist::FilePath()).path())
                                      .entryList({QStringLiteral("recent-atlases.json.unread-*")});
        QCOMPARE(aside.size(), 1);
        // A fresh list can be written after the bad one was moved away. The folder does not exist
        // on disk, so being listed does not depend on that.
        recentlist::Opened(QStringLiteral("/térképek/a"));
        QCOMPARE(recentlist::Folders(), std::vector<QString>{QStringLiteral("/térképek/a")});
    }

    // ---- a start without an atlas ----

    void aStartWithoutAnAtlasOpensTheNewestRecentOne()
    {
        QTemporaryDir temp;
        fixtures::XdgFolders folders(temp.filePath("xdg"));
        fixtures::WriteAtlas(temp.filePath("older"), kFirstEntries, FirstPages());
        fixtures::WriteAtlas(temp.filePath("newer"), kSecondEntries, SecondPages());
        QDir().mkpath(temp.filePath("empty"));
        // Opened from oldest to newest, so the list reads gone, newer, older. "gone" has no
        // folder; the start must pass over it without a message and take "newer".
        recentlist::Opened(temp.filePath("older"));
        recentlist::Opened(temp.filePath("newer"));
        recentlist::Opened(temp.filePath("gone"));
        // An empty working directory leaves nothing to open there, so the start has to turn to the
        // recent list.
        fixtures::WorkingDirectory cwd(temp.filePath("empty"));
        SetUpUserInterface();
        MessageRecorder messages;
        FolderAnswer answer(std::nullopt);
        std::unique_ptr<TProgram> program = StartProgram();
        QVERIFY(program);
        QCOMPARE(FolderOf(DataPath), QDir(temp.filePath("newer")).canonicalPath());
        QCOMPARE(messages.count(), 0);
        QCOMPARE(answer.asked, 0);
    }

    void aStartWithNothingToOpenAsks_data()
    {
        QTest::addColumn<QString>("choice"); // empty for "Mégse"
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QStringList>("messages");
        // Both rows expect the catalogue message once: it comes before the question, whether or
        // not a folder is then chosen. Only the chosen atlas yields a program.
        QTest::newRow("Mégse") << "" << false << QStringList{kCatalogueMessage};
        QTest::newRow("an atlas") << "atlas" << true << QStringList{kCatalogueMessage};
    }

    void aStartWithNothingToOpenAsks()
    {
        QFETCH(QString, choice);
        QFETCH(bool, starts);
        QFETCH(QStringList, messages);
        QTemporaryDir temp;
        fixtures::XdgFolders folders(temp.filePath("xdg"));
        fixtures::WriteAtlas(temp.filePath("atlas"), kFirstEntries, FirstPages());
        QDir().mkpath(temp.filePath("empty"));
        fixtures::WorkingDirectory cwd(temp.filePath("empty"));
        SetUpUserInterface();
        MessageRecorder recorder;
        // An empty choice becomes std::nullopt; otherwise the name is taken inside the temporary
        // folder, whose path is not known when the rows are written.
        FolderAnswer answer(choice.isEmpty() ? std::nullopt : std::optional(temp.filePath(choice)));
        std::unique_ptr<TProgram> program = StartProgram();
        QCOMPARE(bool(program), starts);
        QCOMPARE(recorder.texts(), messages);
        QCOMPARE(answer.asked, 1);
        if (starts)
            QCOMPARE(recentlist::Folders(), std::vector<QString>{QDir(temp.filePath("atlas")).absolutePath()});
    }

    // A good atlas is on offer both in the recent list and from the dialog, yet neither is used: a
    // path given to StartProgram() that holds no atlas ends the start with one message.
    void aPathThatIsNoAtlasEndsAsEver()
    {
        QTemporaryDir temp;
        fixtures::XdgFolders folders(temp.filePath("xdg"));
        fixtures::WriteAtlas(temp.filePath("atlas"), kFirstEntries, FirstPages());
        recentlist::Opened(temp.filePath("atlas"));
        fixtures::WorkingDirectory cwd(temp.path());
        SetUpUserInterface();
        MessageRecorder recorder;
        FolderAnswer answer(temp.filePath("atlas"));
        std::unique_ptr<TProgram> program = StartProgram(temp.filePath("nincs"));
        QVERIFY(!program);
        QCOMPARE(recorder.texts(), QStringList{kCatalogueMessage});
        QCOMPARE(answer.asked, 0);
    }

    // ---- full screen ----

    void fullScreenShowsThePictureAloneAndGivesTheFrameBack()
    {
        TwoAtlases atlases;
        TMainForm& frame = atlases.frame();
        // A second picture window, so that there are places to keep.
        auto* other = new TPictureForm(&frame);
        frame.Ablakokelrendezse1Click();
        LibraryForm->PicLoad(1);
        TPictureForm& front = *frame.FrontPictureForm();
        QCOMPARE(&front, other);
        // Gives the front window a view that can be recognised, so that the check in full screen
        // shows that the larger window changed neither zoom nor position.
        ApplyView(front, {1, 1, 50, 100, 80});
        std::vector<QRect> places;
        // The list is taken once and used again after full screen, so that windows[i] and
        // places[i] belong together even if the stacking order has changed since.
        const QList<QMdiSubWindow*> windows = frame.MdiArea()->subWindowList();
        for (QMdiSubWindow* window : windows)
            places.push_back(window->geometry());
        const QRect frameBefore = frame.geometry();

        Action(frame, "TeljesKepernyo1")->trigger();
        QVERIFY(frame.isFullScreen());
        QVERIFY(!frame.menuBar()->isVisible());
        QVERIFY(!frame.ButtonToolBar->isVisible());
        QVERIFY(!frame.StatusBar1->isVisible());
        QVERIFY(front.SubWindow()->windowFlags() & Qt::FramelessWindowHint);
        QTRY_COMPARE(front.SubWindow()->geometry(), frame.MdiArea()->viewport()->rect());
        // The viewport is as large as the frame only if no bar, border or margin takes any room.
        // The window system may resize late, hence the repeated try.
        QTRY_COMPARE(frame.MdiArea()->viewport()->size(), frame.size());
        QCOMPARE(front.geometry().size(), frame.size());
        QCOMPARE(ViewOf(front), (PageView{1, 1, 50, 100, 80}));
        QCOMPARE(frame.ActiveMDIChild(), &front);
        // The frame's shortcuts still work with its menu bar hidden.
        QTest::keyClick(&front, Qt::Key_F2);
        QCOMPARE(front.ViewMode, ViewActualSize);
        QTest::keyClick(&front, Qt::Key_F1);
        QCOMPARE(front.ViewMode, ViewFreeZoom);

        // Escape leaves full screen, and the action's check mark must follow, or the menu would
        // still show full screen as on.
        QTest::keyClick(&front, Qt::Key_Escape);
        QVERIFY(!frame.isFullScreen());
        QVERIFY(frame.menuBar()->isVisible() && frame.ButtonToolBar->isVisible() && frame.StatusBar1->isVisible());
        QVERIFY(!Action(frame, "TeljesKepernyo1")->isChecked());
        QVERIFY(!(front.SubWindow()->windowFlags() & Qt::FramelessWindowHint));
        QTRY_COMPARE(frame.geometry(), frameBefore);
        for (qsizetype i = 0; i < windows.size(); ++i)
            QCOMPARE(windows[i]->geometry(), places[size_t(i)]);

        // F11 both ways.
        QTest::keyClick(&front, Qt::Key_F11);
        // The first round went in through the action and out by Escape; here the key does both,
        // and the places must survive a second round as well.
        QVERIFY(frame.isFullScreen());
        QTest::keyClick(&front, Qt::Key_F11);
        QVERIFY(!frame.isFullScreen());
        QTRY_COMPARE(frame.geometry(), frameBefore);
        for (qsizetype i = 0; i < windows.size(); ++i)
            QCOMPARE(windows[i]->geometry(), places[size_t(i)]);
    }
};

// Makes the main function with a QApplication, which the windows need. The moc file is included
// below because a Q_OBJECT class defined in a source file needs its generated code in the same
// file.
QTEST_MAIN(TestOpening)
#include "tst_opening.moc"
