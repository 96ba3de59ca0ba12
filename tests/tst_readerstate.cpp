// What the viewer remembers of an atlas, as data: the session and bookmark
// files written and read back, hostile files refused with a reason, the
// Back/Forward history and the bookmark list's edits.
#include "app/core/readerstate.h"
#include "app/core/viewhistory.h"

#include <QTest>

using namespace readerstate;

namespace {

const Atlas kAtlas{AtlasKey("catalogue", 1234), 20, 30};

Session SampleSession()
{
    Session session;
    session.frame = {10, 20, 800, 600};
    session.frameMaximised = true;
    Window contents{kContents, {0, 0, 200, 500}, false, false, {}, {}};
    Window quick{kQuickView, {0, 500, 200, 150}, true, false, {}, {}};
    Window picture{kPicture, {200, 0, 600, 400}, false, true, {7, 1, 250, 40, 60}, {}};
    picture.history.Leave({1, 1, 100, 0, 0});
    picture.history.Leave({3, 2, 100, 10, 20});
    Window empty{kPicture, {210, 10, 300, 200}, false, false, {}, {}};
    session.windows = {contents, quick, picture, empty};
    session.active = 2;
    session.expanded = {1, 4, 9};
    session.currentEntry = 9;
    session.treeScroll = 42;
    session.trackBar1 = 7;
    session.trackBar2 = 2;
    return session;
}

QByteArray Replace(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    return bytes.replace(from, to);
}

} // namespace

class TestReaderState : public QObject {
    Q_OBJECT
private slots:
    void sessionRoundTrip()
    {
        const Session session = SampleSession();
        const Read<Session> read = ReadSession(WriteSession(session, kAtlas.key), kAtlas);
        QVERIFY2(read.value, qPrintable(read.problem));
        QCOMPARE(read.value->windows.size(), session.windows.size());
        QCOMPARE(read.value->windows[2].view, session.windows[2].view);
        QCOMPARE(read.value->windows[2].history.BackViews(), session.windows[2].history.BackViews());
        QVERIFY(*read.value == session);
    }

    void bookmarksRoundTrip()
    {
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
        const QByteArray good = WriteSession(SampleSession(), kAtlas.key);
        QTest::newRow("empty") << QByteArray() << "damaged";
        QTest::newRow("truncated") << good.left(good.size() / 2) << "damaged";
        QByteArray random(4096, 0);
        for (int i = 0; i < random.size(); ++i)
            random[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("random bytes") << random << "damaged";
        QTest::newRow("too big") << QByteArray(kMaxFileBytes + 1, ' ') << "too big";
        QTest::newRow("deeply nested") << QByteArray(100000, '[') + QByteArray(100000, ']') << "damaged";
        QTest::newRow("an array") << QByteArray("[1,2]") << "damaged";
        QTest::newRow("NaN") << Replace(good, "\"trackBar1\":7", "\"trackBar1\":NaN") << "damaged";
        QTest::newRow("wrong type") << Replace(good, "\"trackBar1\":7", "\"trackBar1\":\"7\"") << "damaged";
        QTest::newRow("fraction") << Replace(good, "\"trackBar1\":7", "\"trackBar1\":7.5") << "damaged";
        QTest::newRow("track bar too far") << Replace(good, "\"trackBar1\":7", "\"trackBar1\":11") << "damaged";
        QTest::newRow("negative") << Replace(good, "\"scroll\":42", "\"scroll\":-1") << "damaged";
        QTest::newRow("huge") << Replace(good, "\"scroll\":42", "\"scroll\":1e300") << "damaged";
        QTest::newRow("page 0") << Replace(good, "\"page\":7", "\"page\":0") << "damaged";
        QTest::newRow("page past the end") << Replace(good, "\"page\":7", "\"page\":21") << "damaged";
        QTest::newRow("history page past the end") << Replace(good, "\"page\":3", "\"page\":99") << "damaged";
        QTest::newRow("entry past the end") << Replace(good, "\"current\":9", "\"current\":31") << "damaged";
        QTest::newRow("mode 4") << Replace(good, "\"mode\":2", "\"mode\":4") << "damaged";
        QTest::newRow("unknown kind") << Replace(good, "\"quickview\"", "\"other\"") << "damaged";
        QTest::newRow("active past the windows") << Replace(good, "\"active\":2", "\"active\":4") << "damaged";
        QTest::newRow("no windows list") << Replace(good, "\"windows\"", "\"panes\"") << "damaged";
        QTest::newRow("newer format") << Replace(good, "\"format\":1", "\"format\":2") << "newer format";
        QTest::newRow("another atlas")
            << WriteSession(SampleSession(), AtlasKey("catalogue", 1235)) << "another atlas";
        QByteArray many = Replace(good, "\"windows\":[", "\"windows\":[" + QByteArray("{},").repeated(10000));
        QTest::newRow("10,000 windows") << many << "more than";
        Window picture{kPicture, {0, 0, 10, 10}, false, false, {1, 1, 100, 0, 0}, {}};
        Session longHistory;
        longHistory.windows = {picture};
        QByteArray views;
        for (int i = 0; i < 101; ++i)
            views += "{\"page\":1,\"mode\":1,\"zoom\":100,\"x\":0,\"y\":0},";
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
        QVERIFY2(read.problem.contains(problem), qPrintable(read.problem));
    }

    void badBookmarks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = WriteBookmarks({{QStringLiteral("a"), 2, {5, 1, 100, 0, 0}}}, kAtlas.key);
        QTest::newRow("truncated") << good.left(20);
        QTest::newRow("name not text") << Replace(good, "\"name\":\"a\"", "\"name\":5");
        QTest::newRow("page past the end") << Replace(good, "\"page\":5", "\"page\":21");
        QTest::newRow("entry negative") << Replace(good, "\"entry\":2", "\"entry\":-2");
        QTest::newRow("bookmarks not a list") << Replace(good, "\"bookmarks\":[", "\"bookmarks\":{\"x\":[") + "}";
        QTest::newRow("deeply nested") << QByteArray(100000, '{');
    }

    void badBookmarks()
    {
        QFETCH(QByteArray, bytes);
        const Read<std::vector<Bookmark>> read = ReadBookmarks(bytes, kAtlas);
        QVERIFY(!read.value);
        QVERIFY(!read.problem.isEmpty());
    }

    void atlasKey()
    {
        QCOMPARE(AtlasKey("abc", 10), AtlasKey("abc", 10));
        QVERIFY(AtlasKey("abc", 10) != AtlasKey("abd", 10));
        QVERIFY(AtlasKey("abc", 10) != AtlasKey("abc", 11));
    }

    void historyOrder_data()
    {
        QTest::addColumn<QString>("steps"); // a digit loads that page, < goes back, > goes forward
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("back");    // the pages behind, oldest first
        QTest::addColumn<QString>("forward"); // the pages ahead, nearest last
        QTest::newRow("loads") << "123" << 3 << "12" << "";
        QTest::newRow("back") << "123<" << 2 << "1" << "3";
        QTest::newRow("back twice") << "123<<" << 1 << "" << "32";
        QTest::newRow("back at the start") << "12<<<" << 1 << "" << "2";
        QTest::newRow("forward") << "123<<>" << 2 << "1" << "3";
        QTest::newRow("forward at the end") << "12<>>" << 2 << "1" << "";
        QTest::newRow("a load clears forward") << "123<<4" << 4 << "1" << "";
        QTest::newRow("the same view twice is one") << "1223" << 3 << "12" << "";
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
        PageView current;
        for (QChar step : steps) {
            if (step == QLatin1Char('<')) {
                if (auto view = history.Back(current))
                    current = *view;
            } else if (step == QLatin1Char('>')) {
                if (auto view = history.Forward(current))
                    current = *view;
            } else {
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
        QCOMPARE(history.BackViews().front().page, 150);
        QCOMPARE(history.BackViews().back().page, 249);
        for (int i = 0; i < 50; ++i)
            current = *history.Back(current);
        QCOMPARE(int(history.BackViews().size() + history.ForwardViews().size()), ViewHistory::kCap);
    }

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

QTEST_GUILESS_MAIN(TestReaderState)
#include "tst_readerstate.moc"
