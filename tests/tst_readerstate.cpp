// What the viewer remembers of an atlas, as data: the session and bookmark
// files written and read back at and past every limit, hostile files refused
// with a reason and moved aside, the Back/Forward history, the bookmark
// list's edits as two viewers make them, and the atlas's keys.
#include "app/core/readerstate.h"
#include "app/core/statefiles.h"
#include "app/core/viewhistory.h"
#include "tests/fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace readerstate;

namespace {

// The tests write with this key and read against this atlas; a file written with another key is
// refused. The limit of 30 is what makes entry 31 in the bad session table one too many.
const Atlas kAtlas{statefiles::AtlasKey("catalogue"), 20, 30};

// A session with something in every part: three kinds of window, one picture with a history and
// one without a page. The numbers also serve badSession_data, which edits the written text:
// "page":7, "scroll":42 or "mode":2 should stand for one value each, so look there before changing
// any.
Session SampleSession()
{
    Session session;
    session.frame = {10, 20, 800, 600};
    session.frameMaximised = true;
    Window contents{kContents, {0, 0, 200, 500}, false, false, {}, {}};
    Window quick{kQuickView, {0, 500, 200, 150}, true, false, {}, {}};
    Window picture{kPicture, {200, 0, 600, 400}, false, true, {7, 1, 250, 40, 60}, {}};
    // Leave adds the view being left to the back list, so this window has pages 1 and 3 behind it,
    // oldest first.
    picture.history.Leave({1, 1, 100, 0, 0});
    picture.history.Leave({3, 2, 100, 10, 20});
    Window empty{kPicture, {210, 10, 300, 200}, false, false, {}, {}};
    session.windows = {contents, quick, picture, empty};
    // An index into windows, counted from 0: the picture showing page 7. The tests on missing
    // pages depend on it.
    session.active = 2;
    session.expanded = {1, 4, 9};
    session.currentEntry = 9;
    session.treeScroll = 42;
    session.trackBar1 = 7;
    session.trackBar2 = 2;
    return session;
}

// Works on its own copy and replaces every occurrence. If the text is not found the bytes come
// back unchanged, still a good file, and the row using it fails in badSession or badBookmarks; a
// change in the written format therefore cannot quietly empty a row.
QByteArray Replace(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    return bytes.replace(from, to);
}

} // namespace

// Readers return a Read, which has either a value or a problem in words. Most tests pass bytes
// straight from writer to reader; those that go through statefiles use a temporary directory of
// their own, so they share no files and can run in any order.
class TestReaderState : public QObject {
    Q_OBJECT
private slots:
    void sessionRoundTrip()
    {
        const Session session = SampleSession();
        const Read<Session> read = ReadSession(WriteSession(session, kAtlas.key), kAtlas);
        QVERIFY2(read.value, qPrintable(read.problem));
        // Parts are compared before the whole, so a failure points to the window count, the view
        // or the history instead of just saying that two sessions differ.
        QCOMPARE(read.value->windows.size(), session.windows.size());
        QCOMPARE(read.value->windows[2].view, session.windows[2].view);
        QCOMPARE(read.value->windows[2].history.BackViews(), session.windows[2].history.BackViews());
        QVERIFY(*read.value == session);
    }

    void bookmarksRoundTrip()
    {
        // The names need care in JSON: letters outside ASCII, quotes and a backslash must come
        // back as they were. Page 20 is the last one kAtlas counts.
        const std::vector<Bookmark> list{{QStringLiteral("Győr"), 3, {5, 1, 120, 4, 8}},
                                         {QStringLiteral("\"odd\" \\ name"), 0, {20, 3, 100, 0, 0}}};
        const Read<std::vector<Bookmark>> read = ReadBookmarks(WriteBookmarks(list, kAtlas.key), kAtlas);
        QVERIFY2(read.value, qPrintable(read.problem));
        QVERIFY(*read.value == list);
    }

    void badSession_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        // Each edited row changes one thing in this good file, so the refusal can be put down to
        // that change.
        const QByteArray good = WriteSession(SampleSession(), kAtlas.key);
        QTest::newRow("empty") << QByteArray() << "damaged";
        QTest::newRow("truncated") << good.left(good.size() / 2) << "damaged";
        // Fixed arithmetic instead of a generator, so the bytes are the same on every run: the
        // first is 13, the second (7919 + 13) % 251 = 151.
        QByteArray random(4096, 0);
        for (int i = 0; i < random.size(); ++i)
            random[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("random bytes") << random << "damaged";
        // One byte over the limit. Spaces alone would count as damaged, so the expected "too big"
        // shows that the size is looked at before the contents.
        QTest::newRow("too big") << QByteArray(kMaxFileBytes + 1, ' ') << "too big";
        // The brackets balance, so the file cannot be refused for a missing one; the reader has to
        // turn it down without running out of stack.
        QTest::newRow("deeply nested") << QByteArray(100000, '[') + QByteArray(100000, ']') << "damaged";
        QTest::newRow("an array") << QByteArray("[1,2]") << "damaged";
        QTest::newRow("NaN") << Replace(good, "\"trackBar1\":7", "\"trackBar1\":NaN") << "damaged";
        QTest::newRow("wrong type") << Replace(good, "\"trackBar1\":7", "\"trackBar1\":\"7\"") << "damaged";
        QTest::newRow("fraction") << Replace(good, "\"trackBar1\":7", "\"trackBar1\":7.5") << "damaged";
        // One past the highest position, 10. The reader refuses such a value, whereas the writer
        // brings it into range, as limitsWrittenAndReadBack shows.
        QTest::newRow("track bar too far") << Replace(good, "\"trackBar1\":7", "\"trackBar1\":11") << "damaged";
        QTest::newRow("negative") << Replace(good, "\"scroll\":42", "\"scroll\":-1") << "damaged";
        QTest::newRow("huge") << Replace(good, "\"scroll\":42", "\"scroll\":1e300") << "damaged";
        QTest::newRow("page 0") << Replace(good, "\"page\":7", "\"page\":0") << "damaged";
        // Pages past the archive's count are read (see leavesOutMissingPages); past the format's limit, not.
        QTest::newRow("page past the format") << Replace(good, "\"page\":7", "\"page\":10001") << "damaged";
        QTest::newRow("history page past the format") << Replace(good, "\"page\":3", "\"page\":10001") << "damaged";
        QTest::newRow("two contents windows") << Replace(good, "\"quickview\"", "\"contents\"") << "damaged";
        QTest::newRow("entry past the end") << Replace(good, "\"current\":9", "\"current\":31") << "damaged";
        QTest::newRow("mode 4") << Replace(good, "\"mode\":2", "\"mode\":4") << "damaged";
        QTest::newRow("unknown kind") << Replace(good, "\"quickview\"", "\"other\"") << "damaged";
        // The session has four windows, with indexes 0 to 3, so 4 is the first index that points
        // nowhere.
        QTest::newRow("active past the windows") << Replace(good, "\"active\":2", "\"active\":4") << "damaged";
        QTest::newRow("no windows list") << Replace(good, "\"windows\"", "\"panes\"") << "damaged";
        QTest::newRow("newer format") << Replace(good, "\"format\":1", "\"format\":2") << "newer format";
        QTest::newRow("another atlas")
            << WriteSession(SampleSession(), statefiles::AtlasKey("another catalogue")) << "another atlas";
        // Puts 10,000 empty objects in front of the real windows. None of them is a valid window,
        // yet the answer must be "more than": the count is checked before the entries are read.
        QByteArray many = Replace(good, "\"windows\":[", "\"windows\":[" + QByteArray("{},").repeated(10000));
        QTest::newRow("10,000 windows") << many << "more than";
        Window picture{kPicture, {0, 0, 10, 10}, false, false, {1, 1, 100, 0, 0}, {}};
        // A session with one window and no history, so that "back":[] occurs once in the text. In
        // SampleSession it would be replaced in several windows.
        Session longHistory;
        longHistory.windows = {picture};
        QByteArray views;
        for (int i = 0; i < 101; ++i)
            views += "{\"page\":1,\"mode\":1,\"zoom\":100,\"x\":0,\"y\":0},";
        // Drops the comma after the last view. With it the text would not be JSON, and the row
        // would get "damaged" instead of the answer about the count.
        views.chop(1);
        QTest::newRow("101 views back")
            << Replace(WriteSession(longHistory, kAtlas.key), "\"back\":[]", "\"back\":[" + views + "]") << "more than";
    }

    void badSession()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        const Read<Session> read = ReadSession(bytes, kAtlas);
        QVERIFY(!read.value);
        // The problem's wording is part of the check: it tells a damaged file from one that is too
        // big, newer, or of another atlas.
        QVERIFY2(read.problem.contains(problem), qPrintable(read.problem));
    }

    void badBookmarks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // One bookmark is enough, with a different number for entry (2) and page (5), so that each
        // row's edit reaches the field it is meant for.
        const QByteArray good = WriteBookmarks({{QStringLiteral("a"), 2, {5, 1, 100, 0, 0}}}, kAtlas.key);
        QTest::newRow("truncated") << good.left(20);
        QTest::newRow("name not text") << Replace(good, "\"name\":\"a\"", "\"name\":5");
        QTest::newRow("page past the format") << Replace(good, "\"page\":5", "\"page\":10001");
        QTest::newRow("entry negative") << Replace(good, "\"entry\":2", "\"entry\":-2");
        // Wraps the list in an object. The brace added at the end closes that object, so the text
        // stays valid JSON and the wrong type is what gets refused.
        QTest::newRow("bookmarks not a list") << Replace(good, "\"bookmarks\":[", "\"bookmarks\":{\"x\":[") + "}";
        QTest::newRow("deeply nested") << QByteArray(100000, '{');
    }

    void badBookmarks()
    {
        QFETCH(QByteArray, bytes);
        const Read<std::vector<Bookmark>> read = ReadBookmarks(bytes, kAtlas);
        QVERIFY(!read.value);
        // The wording is not compared here, but a refusal must come with some reason.
        QVERIFY(!read.problem.isEmpty());
    }

    // The key is the catalogue's bytes only: an archive rewritten to another
    // size keeps it. The old key took the archive's size in.
    void atlasKey()
    {
        using statefiles::AtlasKey;
        using statefiles::OldAtlasKey;
        QCOMPARE(AtlasKey("abc"), AtlasKey("abc"));
        QVERIFY(AtlasKey("abc") != AtlasKey("abd"));
        // SHA-1 of "abc", as published with the algorithm, cut to 32 digits.
        QCOMPARE(AtlasKey("abc"), QByteArray("a9993e364706816aba3e25717850c26c"));
        // The old key changes with the size, here 10 against 11, so rewriting the archive would
        // lose its files. As old and new keys also differ from each other, the old files have to
        // be brought over; see oldKeyFilesAreTakenOver.
        QVERIFY(OldAtlasKey("abc", 10) != OldAtlasKey("abc", 11));
        QVERIFY(OldAtlasKey("abc", 10) != AtlasKey("abc"));
    }

    // Whatever the writers are given, they write what the readers take: at
    // every limit all of it, past it what fits.
    void limitsWrittenAndReadBack_data()
    {
        // The word in "what" picks the branch in the test. "count" is how much is given to the
        // writer and "readBack" how much must come out; the numbers row uses neither.
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("readBack");
        QTest::newRow("windows at the limit") << "windows" << kMaxWindows << kMaxWindows;
        QTest::newRow("windows past the limit") << "windows" << kMaxWindows + 5 << kMaxWindows;
        QTest::newRow("history at the cap") << "history" << ViewHistory::kCap << ViewHistory::kCap;
        QTest::newRow("bookmarks at the limit") << "bookmarks" << kMaxBookmarks << kMaxBookmarks;
        QTest::newRow("bookmarks past the limit") << "bookmarks" << kMaxBookmarks + 1 << kMaxBookmarks;
        QTest::newRow("name at the limit") << "name" << kMaxNameLength << kMaxNameLength;
        QTest::newRow("name past the limit") << "name" << kMaxNameLength + 7 << kMaxNameLength;
        // The name is one letter followed by two-unit characters, so with an even limit the cut
        // falls between the halves of the last pair. Half a pair must not be written, which leaves
        // one unit fewer than the limit.
        QTest::newRow("name cut inside a pair") << "pairs" << kMaxNameLength + 1 << kMaxNameLength - 1;
        QTest::newRow("numbers past their ranges") << "numbers" << 0 << 0;
    }

    void limitsWrittenAndReadBack()
    {
        QFETCH(QString, what);
        QFETCH(int, count);
        QFETCH(int, readBack);
        // Counts of 10000 instead of those of kAtlas, so that the page and entry numbers with the
        // most digits are valid here.
        const Atlas atlas{statefiles::AtlasKey("catalogue"), 10000, 10000};
        // The largest a view can be written: every number at its longest.
        const PageView wide{10000, 3, kMaxZoom, kMaxCoordinate, kMaxCoordinate};
        if (what == QLatin1String("windows") || what == QLatin1String("history") || what == QLatin1String("numbers")) {
            Session session;
            Window picture{kPicture, {-kMaxCoordinate, -kMaxCoordinate, kMaxCoordinate, kMaxCoordinate}, false, false, wide, {}};
            // Half the cap behind and half ahead fills the history of every window, which makes
            // each window as long in the file as it can be.
            std::vector<PageView> views(size_t(ViewHistory::kCap / 2), wide);
            picture.history.Assign(views, views);
            for (int i = 0; i < (what == QLatin1String("windows") ? count : 1); ++i) {
                // Numbers the windows by their page, from 1, so that after the cut the test can
                // tell which were kept.
                picture.view.page = i + 1;
                session.windows.push_back(picture);
            }
            // Each list gets the full count, twice the cap together; what comes back must be kCap
            // views in both lists taken together.
            if (what == QLatin1String("history"))
                session.windows[0].history.Assign(std::vector<PageView>(size_t(count), wide), std::vector<PageView>(size_t(count), wide));
            // Fills the list of expanded entries up to the atlas's last entry, so the size check
            // below is made on a long file.
            for (int entry = 1; entry <= 10000; ++entry)
                session.expanded.push_back(entry);
            // The last window is the active one. If the first windows were kept instead of the
            // last, the active one would be lost.
            session.active = int(session.windows.size()) - 1;
            if (what == QLatin1String("numbers")) {
                // Every value but the height of 7 is out of range, and each must move to the
                // nearest limit: x from -2000000 to -1000000, zoom from 2000000 to 100000, y from
                // -4 to 0. The reader refuses values out of range, so it is the writer that has to
                // do this.
                session.windows[0].geometry = {-2000000, 3000000, 5000000, 7};
                session.windows[0].view = {1, 1, 2000000, 3000000, -4};
                session.treeScroll = 200000000;
                session.trackBar1 = 12;
            }
            const QByteArray bytes = WriteSession(session, atlas.key);
            // The reader turns down anything above kMaxFileBytes, so the largest session the
            // writer can be given must still fit. Raising a limit or adding a field can break
            // this.
            QVERIFY(bytes.size() <= kMaxFileBytes);
            const Read<Session> read = ReadSession(bytes, atlas);
            QVERIFY2(read.value, qPrintable(read.problem));
            if (what == QLatin1String("windows")) {
                QCOMPARE(int(read.value->windows.size()), readBack);
                // The windows on top are kept, and the active one with them.
                QCOMPARE(read.value->windows.back().view.page, count);
                // With five windows too many, the active index moves down by five along with the
                // windows that stay.
                QCOMPARE(read.value->active, readBack - 1);
            } else if (what == QLatin1String("history")) {
                QCOMPARE(int(read.value->windows[0].history.BackViews().size() +
                             read.value->windows[0].history.ForwardViews().size()),
                         readBack);
            } else {
                QCOMPARE(read.value->windows[0].geometry, QRect(-1000000, 1000000, 1000000, 7));
                QCOMPARE(read.value->windows[0].view, (PageView{1, 1, 100000, 1000000, 0}));
                QCOMPARE(read.value->treeScroll, 100000000);
                QCOMPARE(read.value->trackBar1, 10);
            }
            return;
        }
        // A name's every code unit written at its longest: a control character as \u0001.
        const QString longest = what == QLatin1String("pairs")
                                    ? (QStringLiteral("a") + QString(QStringLiteral("\U0001F5FA")).repeated(count / 2)).left(count)
                                    : QString(count, QChar(1));
        std::vector<Bookmark> list;
        // The name rows write a single bookmark; the bookmark rows write many, each with a name of
        // full length, so that the file is as large as the limits allow.
        const int bookmarks = what == QLatin1String("bookmarks") ? count : 1;
        for (int i = 0; i < bookmarks; ++i)
            list.push_back({what == QLatin1String("bookmarks") ? QString(kMaxNameLength, QChar(1)) : longest, 10000, wide});
        const QByteArray bytes = WriteBookmarks(list, atlas.key);
        // In JSON a control character takes six bytes, so these names are six times as long in the
        // file as in memory, and a full list of them must still be readable.
        QVERIFY(bytes.size() <= kMaxFileBytes);
        const Read<std::vector<Bookmark>> read = ReadBookmarks(bytes, atlas);
        QVERIFY2(read.value, qPrintable(read.problem));
        if (what == QLatin1String("bookmarks")) {
            QCOMPARE(int(read.value->size()), readBack);
        } else {
            QCOMPARE(int(read.value->front().name.size()), readBack);
            // The start of the name must survive unchanged; a right length alone could hide a cut
            // made elsewhere.
            QCOMPARE(read.value->front().name, longest.left(readBack));
        }
    }

    // A session made on an archive with more pages: only the views of pages
    // it has now are left; a window showing a page gone goes.
    void leavesOutMissingPages()
    {
        Session session = SampleSession(); // windows: contents, quick, picture of page 7 (back: 1, 3), empty picture
        // Gives the window without a page a history: pages 2 and 9 behind it, page 8 ahead.
        // Missing pages thus turn up in both lists.
        session.windows[3].history.Assign({{2, 1, 100, 0, 0}, {9, 1, 100, 0, 0}}, {{8, 1, 100, 0, 0}});
        Session kept = session;
        // With 7 pages, 8 and 9 are missing. They are reported in ascending order although 9
        // stands in the back list and 8 in the forward list. Page 7 is the last page there is, so
        // its window stays.
        QCOMPARE(LeaveOutMissingPages(kept, 7), std::vector<int32_t>({8, 9}));
        QCOMPARE(kept.windows.size(), size_t(4));
        QCOMPARE(kept.windows[2], session.windows[2]);
        QCOMPARE(kept.windows[3].history.BackViews(), std::vector<PageView>({{2, 1, 100, 0, 0}}));
        QVERIFY(kept.windows[3].history.ForwardViews().empty());
        QCOMPARE(kept.active, 2);

        Session fewer = session;
        // With 2 pages the window of page 7 goes. Page 3 from its history is missing too but is
        // not reported, because the history went with the window; 8 and 9 come from the other
        // picture.
        QCOMPARE(LeaveOutMissingPages(fewer, 2), std::vector<int32_t>({7, 8, 9}));
        QCOMPARE(fewer.windows.size(), size_t(3)); // the window of page 7 is gone, with its history
        QCOMPARE(fewer.windows[2].kind, kPicture);
        QCOMPARE(fewer.windows[2].history.BackViews(), std::vector<PageView>({{2, 1, 100, 0, 0}}));
        // The active window was the one removed, so none is active. Keeping index 2 would have
        // made the next window active by accident.
        QCOMPARE(fewer.active, -1);
    }

    // The edits of two viewers that both read the list before either wrote:
    // each is applied to the list as the other left it.
    void bookmarkEditsOfTwoViewers_data()
    {
        QTest::addColumn<QString>("first");  // a: add x, r: rename b to B, d: delete b, u: move c up
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("outcomes"); // of the second edit: D done, G gone
        // Two equal additions stay two bookmarks: an addition does not look for one that is
        // already there.
        QTest::newRow("two adds") << "a" << "a" << "a b c x x" << "D";
        QTest::newRow("add, then rename") << "a" << "r" << "a B c x" << "D";
        QTest::newRow("delete, then rename the deleted") << "d" << "r" << "a c" << "G";
        // After the move the list is a c b, and the delete must still find b although its position
        // has changed. An edit goes by the bookmark, not by its index.
        QTest::newRow("move, then delete") << "u" << "d" << "a c" << "D";
        // c moves up past whatever now stands before it, here the renamed B; the change to its
        // neighbour does not get in the way.
        QTest::newRow("rename, then move the renamed's neighbour") << "r" << "u" << "a c B" << "D";
        QTest::newRow("delete twice") << "d" << "d" << "a c" << "G";
    }

    void bookmarkEditsOfTwoViewers()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QTemporaryDir dir;
        statefiles::AtlasFiles files{dir.path(), {statefiles::AtlasKey("catalogue"), 20, 30}, {}};
        std::vector<Bookmark> start;
        for (const char* name : {"a", "b", "c"})
            start.push_back({QString::fromLatin1(name), 0, {1, 1, 100, 0, 0}});
        // Both edits work on this file, so the second one meets what the first one wrote.
        statefiles::WriteFile(files.BookmarksPath(), WriteBookmarks(start, files.atlas.key));
        // Both viewers list a, b, c and edit from what they list.
        const auto edit = [&start](const QString& what) {
            using Kind = BookmarkEdit::Kind;
            if (what == QLatin1String("a"))
                return BookmarkEdit{Kind::Add, {QStringLiteral("x"), 0, {2, 1, 100, 0, 0}}, {}, 0};
            if (what == QLatin1String("r"))
                return BookmarkEdit{Kind::Rename, start[1], QStringLiteral("B"), 0};
            // The edit carries the bookmark as the viewer listed it. After the other viewer's edit
            // it may no longer exist in that form, which is how Gone comes about.
            if (what == QLatin1String("d"))
                return BookmarkEdit{Kind::Remove, start[1], {}, 0};
            // Whatever is not a, r or d ends here as a move of c by one place up, so a new letter
            // in the table needs a branch of its own above.
            return BookmarkEdit{Kind::Move, start[2], {}, -1};
        };
        QCOMPARE(statefiles::EditBookmarks(files, edit(first)).outcome, EditOutcome::Done);
        const statefiles::Edited edited = statefiles::EditBookmarks(files, edit(second));
        // Everything except Done is shown as G, so a full list or a name too long would also read
        // as gone in this table.
        QTEST(QString(QLatin1Char(edited.outcome == EditOutcome::Done ? 'D' : 'G')), "outcomes");
        QStringList names;
        // Reads the names back from the file, which checks what was stored and not just the
        // outcome that was returned.
        for (const Bookmark& bookmark : statefiles::LoadBookmarks(files))
            names << bookmark.name;
        QTEST(names.join(QLatin1Char(' ')), "names");
    }

    void bookmarkEditsPastTheLimits()
    {
        // Every bookmark in the full list is the same, so the b added later is the one bookmark
        // the renames can match.
        std::vector<Bookmark> full(size_t(kMaxBookmarks), Bookmark{QStringLiteral("a"), 0, {1, 1, 100, 0, 0}});
        using Kind = BookmarkEdit::Kind;
        // A full list turns the addition down and keeps its size, where the writer would cut the
        // list; here the user's edit gets an answer.
        QCOMPARE(Apply(full, {Kind::Add, {QStringLiteral("b"), 0, {1, 1, 100, 0, 0}}, {}, 0}), EditOutcome::Full);
        QCOMPARE(int(full.size()), kMaxBookmarks);
        full.pop_back();
        QCOMPARE(Apply(full, {Kind::Add, {QStringLiteral("b"), 0, {1, 1, 100, 0, 0}}, {}, 0}), EditOutcome::Done);
        QCOMPARE(int(full.size()), kMaxBookmarks);
        QCOMPARE(Apply(full, {Kind::Rename, full.back(), QString(kMaxNameLength + 1, QLatin1Char('n')), 0}),
                 EditOutcome::NameTooLong);
        // A rename that is too long must leave the old name as it was, not store a shortened one.
        QCOMPARE(full.back().name, QStringLiteral("b"));
        QCOMPARE(Apply(full, {Kind::Rename, full.back(), QString(kMaxNameLength, QLatin1Char('n')), 0}), EditOutcome::Done);
        QCOMPARE(full.back().name.size(), kMaxNameLength);
    }

    // A file that cannot be read is moved aside under a name that says when,
    // named in one line, and the reader starts empty; of such files only the
    // newest few of an atlas stay.
    void unreadableFilesAreMovedAside()
    {
        QTemporaryDir dir;
        statefiles::AtlasFiles files{dir.path(), {statefiles::AtlasKey("catalogue"), 20, 30}, {}};
        fixtures::WriteFile(files.BookmarksPath(), "{\"damaged");
        {
            // The capture lasts to the end of its block and has to be in place before loading,
            // since loading is what prints the line.
            fixtures::StderrCapture capture;
            QVERIFY(statefiles::LoadBookmarks(files).empty());
            const QStringList lines = capture.lines(QStringLiteral("Kandrelo:"));
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].contains(files.BookmarksPath()) && lines[0].contains(QLatin1String(".unread-")), qPrintable(lines[0]));
        }
        QVERIFY(!QFileInfo::exists(files.BookmarksPath()));
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("*.unread-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        // The bytes moved aside are the ones that could not be read, unchanged, so that they can
        // still be looked at.
        QCOMPARE(fixtures::ReadFile(dir.filePath(aside[0])), QByteArray("{\"damaged"));
        // Taken away so that the count of files moved aside starts from nothing in the part that
        // follows.
        QVERIFY(QFile::remove(dir.filePath(aside[0])));

        // The session and the bookmarks share the atlas's few; the same minute gets numbers.
        const QDateTime now(QDate(2026, 12, 16), QTime(14, 5));
        QStringList made;
        // Three files at 14:05 and two an hour later. The first of a minute has a plain name and
        // the next ones get -2 and -3. The file is written anew each time, since SetAside moves it
        // away.
        for (int i = 0; i < 5; ++i) {
            fixtures::WriteFile(files.SessionPath(), QByteArray::number(i));
            fixtures::StderrCapture capture;
            made << QFileInfo(statefiles::SetAside(files.SessionPath(), QStringLiteral("damaged"), QStringLiteral("x"),
                                                   now.addSecs(i < 3 ? 0 : 3600)))
                        .fileName();
        }
        const QString key = QString::fromLatin1(files.atlas.key);
        QCOMPARE(made, QStringList({key + ".session.json.unread-20261216-1405", key + ".session.json.unread-20261216-1405-2",
                                    key + ".session.json.unread-20261216-1405-3", key + ".session.json.unread-20261216-1505",
                                    key + ".session.json.unread-20261216-1505-2"}));
        // Of the five, the newest three remain. SetAside is all that ran, so it is also what
        // deletes the older ones; the numbers count in the order, which is why 1405-3 outlives
        // 1405-2.
        QStringList left = QDir(dir.path()).entryList({QStringLiteral("*.unread-*")}, QDir::Files, QDir::Name);
        QCOMPARE(left, QStringList({key + ".session.json.unread-20261216-1405-3", key + ".session.json.unread-20261216-1505",
                                    key + ".session.json.unread-20261216-1505-2"}));
        // Another atlas's are not counted.
        statefiles::AtlasFiles other{dir.path(), {statefiles::AtlasKey("other"), 20, 30}, {}};
        fixtures::WriteFile(other.SessionPath(), "x");
        {
            fixtures::StderrCapture capture;
            QVERIFY(!statefiles::LoadSession(other));
        }
        // The three from before and the new one of the other atlas: each atlas has its own
        // allowance, though both use the same directory.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.unread-*")}, QDir::Files).size(), 4);
    }

    // The files of the old key come over once, as the new key's, when the new key has none.
    void oldKeyFilesAreTakenOver()
    {
        QTemporaryDir dir;
        const QByteArray catalogue = "catalogue";
        // The last field is the key the atlas's files had before, made with an archive size of
        // 999. Other tests leave it empty.
        statefiles::AtlasFiles files{dir.path(), {statefiles::AtlasKey(catalogue), 20, 30}, statefiles::OldAtlasKey(catalogue, 999)};
        // The same directory seen through the old key, which gives the paths where the old files
        // lie.
        statefiles::AtlasFiles old{dir.path(), {files.oldKey, 20, 30}, {}};
        const Session session = SampleSession();
        const std::vector<Bookmark> list{{QStringLiteral("Győr"), 3, {5, 1, 120, 4, 8}}};
        // The old key is inside the file as well as in its name. As a reader refuses another
        // atlas's key, moving the file would not do; the contents must be given the new key too.
        fixtures::WriteFile(old.SessionPath(), WriteSession(session, old.atlas.key));
        fixtures::WriteFile(old.BookmarksPath(), WriteBookmarks(list, old.atlas.key));
        statefiles::TakeOverOldFiles(files);
        // The old files must be gone afterwards, so that they are not left lying under a key that
        // is no longer read.
        QVERIFY(!QFileInfo::exists(old.SessionPath()));
        QVERIFY(!QFileInfo::exists(old.BookmarksPath()));
        QCOMPARE(statefiles::LoadSession(files), std::optional<Session>(session));
        QCOMPARE(statefiles::LoadBookmarks(files), list);
        // Once: files of the new key are never replaced by old ones.
        fixtures::WriteFile(old.BookmarksPath(), WriteBookmarks({}, old.atlas.key));
        statefiles::TakeOverOldFiles(files);
        QCOMPARE(statefiles::LoadBookmarks(files), list);
    }

    // Traced for "1234<<5<": after four loads 1 2 3 are behind; two steps back show 2, with 1
    // behind and 4 3 ahead; loading 5 puts 2 behind and clears what was ahead; one step back shows
    // 2 again, with 5 ahead.
    void historyOrder_data()
    {
        QTest::addColumn<QString>("steps"); // a digit loads that page, < goes back, > goes forward
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("back");    // the pages behind, oldest first
        QTest::addColumn<QString>("forward"); // the pages ahead, nearest last
        QTest::newRow("loads") << "123" << 3 << "12" << "";
        QTest::newRow("back") << "123<" << 2 << "1" << "3";
        QTest::newRow("back twice") << "123<<" << 1 << "" << "32";
        // Back with nothing behind returns no view and leaves the forward list alone, so the extra
        // steps have no effect.
        QTest::newRow("back at the start") << "12<<<" << 1 << "" << "2";
        QTest::newRow("forward") << "123<<>" << 2 << "1" << "3";
        QTest::newRow("forward at the end") << "12<>>" << 2 << "1" << "";
        QTest::newRow("a load clears forward") << "123<<4" << 4 << "1" << "";
        QTest::newRow("the same view twice is one") << "1223" << 3 << "12" << "";
        // A view is dropped as a repeat only next to an equal one: in 1 2 1 2 3 all visits are
        // kept, and going back retraces each of them.
        QTest::newRow("back past a repeat") << "12123<<" << 1 << "12" << "32";
        QTest::newRow("a load in the middle") << "1234<<5<" << 2 << "1" << "5";
    }

    void historyOrder()
    {
        QFETCH(QString, steps);
        QFETCH(int, shown);
        QFETCH(QString, back);
        QFETCH(QString, forward);
        // Each page is viewed at a zoom of its own, so that a list that mixed up
        // views (not only pages) shows.
        const auto viewOf = [](int page) { return PageView{page, 1, 100 + page, page, 2 * page}; };
        const auto views = [&viewOf](const QString& pages) {
            std::vector<PageView> list;
            for (QChar page : pages)
                list.push_back(viewOf(page.digitValue()));
            return list;
        };
        ViewHistory history;
        // Starts as a view of no page. The first load leaves it, and the expected lists do not
        // contain it, so Leave must ignore such a view.
        PageView current;
        for (QChar step : steps) {
            if (step == QLatin1Char('<')) {
                // Back is given the view on screen because that one has to go to the forward list;
                // Forward does the same the other way round.
                if (auto view = history.Back(current))
                    current = *view;
            } else if (step == QLatin1Char('>')) {
                if (auto view = history.Forward(current))
                    current = *view;
            } else {
                // Leave has to come before current is replaced: it records the view being left,
                // not the one being loaded.
                history.Leave(current);
                current = viewOf(step.digitValue());
            }
        }
        QCOMPARE(current, viewOf(shown));
        QCOMPARE(history.BackViews(), views(back));
        QCOMPARE(history.ForwardViews(), views(forward));
    }

    void historyCap()
    {
        ViewHistory history;
        PageView current;
        for (int page = 1; page <= 250; ++page) {
            history.Leave(current);
            current = {page, 1, 100, 0, 0};
        }
        QCOMPARE(int(history.BackViews().size()), ViewHistory::kCap);
        // Loading 250 pages leaves 1 to 249 behind. With room for 100 the oldest are dropped, and
        // 150 to 249 remain.
        QCOMPARE(history.BackViews().front().page, 150);
        QCOMPARE(history.BackViews().back().page, 249);
        // Each step back takes one view from the back list and adds one to the forward list, so
        // the total stays at the cap: 50 behind and 50 ahead. With 100 views behind, the unchecked
        // dereference has a value each time.
        for (int i = 0; i < 50; ++i)
            current = *history.Back(current);
        QCOMPARE(int(history.BackViews().size() + history.ForwardViews().size()), ViewHistory::kCap);
    }

    // These are the edits by index on a list in memory. An index outside the list, or a move past
    // either end, must leave the list as it was.
    void bookmarkEdits_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("names");
        QTest::newRow("rename") << "rename" << 1 << 0 << "a X c";
        QTest::newRow("rename out of range") << "rename" << 3 << 0 << "a b c";
        QTest::newRow("delete") << "delete" << 0 << 0 << "b c";
        QTest::newRow("delete out of range") << "delete" << -1 << 0 << "a b c";
        QTest::newRow("up") << "move" << 2 << -1 << "a c b";
        QTest::newRow("down") << "move" << 0 << 1 << "b a c";
        QTest::newRow("up at the top") << "move" << 0 << -1 << "a b c";
        QTest::newRow("down at the bottom") << "move" << 2 << 1 << "a b c";
    }

    void bookmarkEdits()
    {
        QFETCH(QString, edit);
        QFETCH(int, index);
        QFETCH(int, step);
        std::vector<Bookmark> list;
        for (const char* name : {"a", "b", "c"})
            list.push_back({QString::fromLatin1(name), 0, {1, 1, 100, 0, 0}});
        if (edit == QLatin1String("rename"))
            Rename(list, index, QStringLiteral("X"));
        else if (edit == QLatin1String("delete"))
            Remove(list, index);
        else
            Move(list, index, step);
        QStringList names;
        for (const Bookmark& bookmark : list)
            names << bookmark.name;
        QTEST(names.join(QLatin1Char(' ')), "names");
    }
};

// No GUI application is created: all of these tests work on data and files.
QTEST_GUILESS_MAIN(TestReaderState)
#include "tst_readerstate.moc"
