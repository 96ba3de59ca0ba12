#include "app/core/readerstate.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace readerstate {
namespace {

// Geometry and origins far beyond any screen or page are not a view of ours.
constexpr int kMaxCoordinate = 1000000;
constexpr int kMaxZoom = 100000;
constexpr int kMaxScroll = 100000000;

QJsonObject ViewObject(const PageView& view)
{
    return {{QStringLiteral("page"), view.page},   {QStringLiteral("mode"), view.mode},
            {QStringLiteral("zoom"), view.zoom},   {QStringLiteral("x"), view.originX},
            {QStringLiteral("y"), view.originY}};
}

QJsonArray ViewArray(const std::vector<PageView>& views)
{
    QJsonArray array;
    for (const PageView& view : views)
        array.append(ViewObject(view));
    return array;
}

QJsonObject RectObject(const QRect& rect)
{
    return {{QStringLiteral("x"), rect.x()},
            {QStringLiteral("y"), rect.y()},
            {QStringLiteral("width"), rect.width()},
            {QStringLiteral("height"), rect.height()}};
}

QByteArray Document(QJsonObject object, const QByteArray& atlasKey)
{
    object.insert(QStringLiteral("format"), kFormat);
    object.insert(QStringLiteral("atlas"), QString::fromLatin1(atlasKey));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Reads values out of a parsed document, keeping the first thing wrong with it.
class Checker {
public:
    QString problem;

    bool Ok() const { return problem.isEmpty(); }

    void Fail(const QString& what)
    {
        if (problem.isEmpty())
            problem = what;
    }

    int Int(const QJsonObject& object, const QString& key, int low, int high)
    {
        const QJsonValue value = object.value(key);
        const double number = value.toDouble(std::nan(""));
        // NaN and the infinities fail the range test too.
        if (!value.isDouble() || !(number >= low && number <= high) || number != std::floor(number)) {
            Fail(QStringLiteral("%1 is not a whole number from %2 to %3").arg(key).arg(low).arg(high));
            return low;
        }
        return int(number);
    }

    bool Bool(const QJsonObject& object, const QString& key)
    {
        const QJsonValue value = object.value(key);
        if (!value.isBool())
            Fail(QStringLiteral("%1 is not true or false").arg(key));
        return value.toBool();
    }

    QJsonObject Object(const QJsonValue& value, const QString& what)
    {
        if (!value.isObject())
            Fail(QStringLiteral("%1 is not an object").arg(what));
        return value.toObject();
    }

    QJsonArray Array(const QJsonValue& value, const QString& what, int most)
    {
        if (!value.isArray()) {
            Fail(QStringLiteral("%1 is not a list").arg(what));
            return {};
        }
        QJsonArray array = value.toArray();
        if (array.size() > most) {
            Fail(QStringLiteral("%1 has more than %2 items").arg(what).arg(most));
            return {};
        }
        return array;
    }

    QRect Rect(const QJsonValue& value, const QString& what)
    {
        const QJsonObject object = Object(value, what);
        const int x = Int(object, QStringLiteral("x"), -kMaxCoordinate, kMaxCoordinate);
        const int y = Int(object, QStringLiteral("y"), -kMaxCoordinate, kMaxCoordinate);
        const int width = Int(object, QStringLiteral("width"), 0, kMaxCoordinate);
        const int height = Int(object, QStringLiteral("height"), 0, kMaxCoordinate);
        return {x, y, width, height};
    }

    PageView View(const QJsonValue& value, const Atlas& atlas)
    {
        const QJsonObject object = Object(value, QStringLiteral("a view"));
        PageView view;
        view.page = Int(object, QStringLiteral("page"), 1, std::max(atlas.pages, 1));
        if (view.page > atlas.pages)
            Fail(QStringLiteral("page %1 is not in the atlas").arg(view.page));
        view.mode = Int(object, QStringLiteral("mode"), 1, 3);
        view.zoom = Int(object, QStringLiteral("zoom"), 1, kMaxZoom);
        view.originX = Int(object, QStringLiteral("x"), 0, kMaxCoordinate);
        view.originY = Int(object, QStringLiteral("y"), 0, kMaxCoordinate);
        return view;
    }

    std::vector<PageView> Views(const QJsonValue& value, const Atlas& atlas, const QString& what)
    {
        std::vector<PageView> views;
        for (const QJsonValue& item : Array(value, what, ViewHistory::kCap))
            views.push_back(View(item, atlas));
        return views;
    }

    int32_t Entry(const QJsonValue& value, const Atlas& atlas, bool mayBeNone)
    {
        const double number = value.toDouble(std::nan(""));
        if (!value.isDouble() || !(number >= (mayBeNone ? 0 : 1) && number <= atlas.entries) ||
            number != std::floor(number)) {
            Fail(QStringLiteral("an entry that is not in the atlas"));
            return 0;
        }
        return int32_t(number);
    }
};

// The parsed document, once it is known to be ours: an object of this format for this atlas.
std::optional<QJsonObject> Parse(const QByteArray& bytes, const Atlas& atlas, QString& problem)
{
    if (bytes.size() > kMaxFileBytes) {
        problem = QStringLiteral("too big");
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        problem = QStringLiteral("damaged (%1)").arg(error.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        problem = QStringLiteral("damaged (not an object)");
        return std::nullopt;
    }
    QJsonObject object = document.object();
    const QJsonValue format = object.value(QStringLiteral("format"));
    if (!format.isDouble() || format.toDouble() < 1) {
        problem = QStringLiteral("damaged (no format)");
        return std::nullopt;
    }
    if (format.toDouble() > kFormat) {
        problem = QStringLiteral("from a newer format");
        return std::nullopt;
    }
    if (object.value(QStringLiteral("atlas")).toString() != QString::fromLatin1(atlas.key)) {
        problem = QStringLiteral("of another atlas or an earlier edition of it");
        return std::nullopt;
    }
    return object;
}

} // namespace

QByteArray AtlasKey(const QByteArray& catalogue, qint64 archiveSize)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(catalogue);
    hash.addData(QByteArray::number(archiveSize));
    return hash.result().toHex().left(32);
}

QByteArray WriteSession(const Session& session, const QByteArray& atlasKey)
{
    QJsonArray windows;
    for (const Window& window : session.windows) {
        QJsonObject object{{QStringLiteral("kind"), window.kind},
                           {QStringLiteral("geometry"), RectObject(window.geometry)},
                           {QStringLiteral("minimised"), window.minimised},
                           {QStringLiteral("maximised"), window.maximised}};
        if (window.kind == kPicture) {
            // A window without a page has no view.
            if (window.view.page != 0)
                object.insert(QStringLiteral("view"), ViewObject(window.view));
            object.insert(QStringLiteral("back"), ViewArray(window.history.BackViews()));
            object.insert(QStringLiteral("forward"), ViewArray(window.history.ForwardViews()));
        }
        windows.append(object);
    }
    QJsonArray expanded;
    for (int32_t entry : session.expanded)
        expanded.append(entry);
    const QJsonObject tree{{QStringLiteral("expanded"), expanded},
                           {QStringLiteral("current"), session.currentEntry},
                           {QStringLiteral("scroll"), session.treeScroll}};
    const QJsonObject object{{QStringLiteral("frame"), RectObject(session.frame)},
                             {QStringLiteral("frameMaximised"), session.frameMaximised},
                             {QStringLiteral("windows"), windows},
                             {QStringLiteral("active"), session.active},
                             {QStringLiteral("tree"), tree},
                             {QStringLiteral("trackBar1"), session.trackBar1},
                             {QStringLiteral("trackBar2"), session.trackBar2}};
    return Document(object, atlasKey);
}

QByteArray WriteBookmarks(const std::vector<Bookmark>& bookmarks, const QByteArray& atlasKey)
{
    QJsonArray list;
    for (const Bookmark& bookmark : bookmarks)
        list.append(QJsonObject{{QStringLiteral("name"), bookmark.name},
                                {QStringLiteral("entry"), bookmark.entry},
                                {QStringLiteral("view"), ViewObject(bookmark.view)}});
    return Document({{QStringLiteral("bookmarks"), list}}, atlasKey);
}

Read<Session> ReadSession(const QByteArray& bytes, const Atlas& atlas)
{
    Read<Session> read;
    const std::optional<QJsonObject> object = Parse(bytes, atlas, read.problem);
    if (!object)
        return read;
    Checker check;
    Session session;
    session.frame = check.Rect(object->value(QStringLiteral("frame")), QStringLiteral("frame"));
    session.frameMaximised = check.Bool(*object, QStringLiteral("frameMaximised"));
    for (const QJsonValue& item : check.Array(object->value(QStringLiteral("windows")), QStringLiteral("windows"), kMaxWindows)) {
        const QJsonObject value = check.Object(item, QStringLiteral("a window"));
        Window window;
        window.kind = value.value(QStringLiteral("kind")).toString();
        if (window.kind != kContents && window.kind != kQuickView && window.kind != kPicture && window.kind != kStatistics)
            check.Fail(QStringLiteral("a window of no known kind"));
        window.geometry = check.Rect(value.value(QStringLiteral("geometry")), QStringLiteral("geometry"));
        window.minimised = check.Bool(value, QStringLiteral("minimised"));
        window.maximised = check.Bool(value, QStringLiteral("maximised"));
        if (window.kind == kPicture) {
            if (value.contains(QStringLiteral("view")))
                window.view = check.View(value.value(QStringLiteral("view")), atlas);
            window.history.Assign(check.Views(value.value(QStringLiteral("back")), atlas, QStringLiteral("back")),
                                  check.Views(value.value(QStringLiteral("forward")), atlas, QStringLiteral("forward")));
        }
        session.windows.push_back(std::move(window));
    }
    const auto count = int(session.windows.size());
    session.active = check.Int(*object, QStringLiteral("active"), -1, count - 1);
    const QJsonObject tree = check.Object(object->value(QStringLiteral("tree")), QStringLiteral("tree"));
    for (const QJsonValue& item : check.Array(tree.value(QStringLiteral("expanded")), QStringLiteral("expanded"), atlas.entries))
        session.expanded.push_back(check.Entry(item, atlas, false));
    session.currentEntry = check.Entry(tree.value(QStringLiteral("current")), atlas, true);
    session.treeScroll = check.Int(tree, QStringLiteral("scroll"), 0, kMaxScroll);
    session.trackBar1 = check.Int(*object, QStringLiteral("trackBar1"), 0, 10);
    session.trackBar2 = check.Int(*object, QStringLiteral("trackBar2"), 0, 2);
    if (!check.Ok()) {
        read.problem = QStringLiteral("damaged (%1)").arg(check.problem);
        return read;
    }
    read.value = std::move(session);
    return read;
}

Read<std::vector<Bookmark>> ReadBookmarks(const QByteArray& bytes, const Atlas& atlas)
{
    Read<std::vector<Bookmark>> read;
    const std::optional<QJsonObject> object = Parse(bytes, atlas, read.problem);
    if (!object)
        return read;
    Checker check;
    std::vector<Bookmark> bookmarks;
    for (const QJsonValue& item :
         check.Array(object->value(QStringLiteral("bookmarks")), QStringLiteral("bookmarks"), kMaxBookmarks)) {
        const QJsonObject value = check.Object(item, QStringLiteral("a bookmark"));
        Bookmark bookmark;
        const QJsonValue name = value.value(QStringLiteral("name"));
        if (!name.isString() || name.toString().size() > kMaxNameLength)
            check.Fail(QStringLiteral("a bookmark without a name"));
        bookmark.name = name.toString();
        bookmark.entry = check.Entry(value.value(QStringLiteral("entry")), atlas, true);
        bookmark.view = check.View(value.value(QStringLiteral("view")), atlas);
        bookmarks.push_back(std::move(bookmark));
    }
    if (!check.Ok()) {
        read.problem = QStringLiteral("damaged (%1)").arg(check.problem);
        return read;
    }
    read.value = std::move(bookmarks);
    return read;
}

QByteArray WriteScales(const pagescales::Scales& scales, const QByteArray& atlasKey)
{
    QJsonArray list;
    for (const auto& [page, scale] : scales)
        list.append(QJsonObject{{QStringLiteral("page"), page}, {QStringLiteral("scale"), double(scale)}});
    return Document({{QStringLiteral("scales"), list}}, atlasKey);
}

Read<pagescales::Scales> ReadScales(const QByteArray& bytes, const Atlas& atlas, QStringList& badItems)
{
    Read<pagescales::Scales> read;
    const std::optional<QJsonObject> object = Parse(bytes, atlas, read.problem);
    if (!object)
        return read;
    Checker list;
    pagescales::Scales scales;
    int badCount = 0;
    const QJsonArray items =
        list.Array(object->value(QStringLiteral("scales")), QStringLiteral("scales"), std::max(atlas.pages, 0));
    if (!list.Ok()) {
        read.problem = QStringLiteral("damaged (%1)").arg(list.problem);
        return read;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        Checker check;
        const QJsonObject item = check.Object(items[i], QStringLiteral("a scale"));
        const int page = check.Int(item, QStringLiteral("page"), 1, std::max(atlas.pages, 1));
        if (check.Ok() && page > atlas.pages)
            check.Fail(QStringLiteral("page %1 is not in the atlas").arg(page));
        const QJsonValue value = item.value(QStringLiteral("scale"));
        const double scale = value.toDouble(std::nan(""));
        if (check.Ok() && (!value.isDouble() || !(scale >= double(pagescales::kMinScale) &&
                                                  scale <= double(pagescales::kMaxScale)) ||
                           scale != std::floor(scale)))
            check.Fail(QStringLiteral("the scale of page %1 is not from 1 to %2").arg(page).arg(pagescales::kMaxScale));
        if (check.Ok() && scales.count(page) != 0)
            check.Fail(QStringLiteral("page %1 has a scale already").arg(page));
        if (!check.Ok()) {
            if (++badCount <= pagescales::kMaxNamedBadLines)
                badItems << QStringLiteral("item %1: %2").arg(i + 1).arg(check.problem);
            continue;
        }
        scales[page] = int64_t(scale);
    }
    if (badCount > pagescales::kMaxNamedBadLines)
        badItems << QStringLiteral("%1 more bad items").arg(badCount - pagescales::kMaxNamedBadLines);
    read.value = std::move(scales);
    return read;
}

void Rename(std::vector<Bookmark>& bookmarks, int index, const QString& name)
{
    if (index >= 0 && size_t(index) < bookmarks.size())
        bookmarks[size_t(index)].name = name.left(kMaxNameLength);
}

void Remove(std::vector<Bookmark>& bookmarks, int index)
{
    if (index >= 0 && size_t(index) < bookmarks.size())
        bookmarks.erase(bookmarks.begin() + index);
}

void Move(std::vector<Bookmark>& bookmarks, int index, int step)
{
    const int to = index + step;
    const auto count = int(bookmarks.size());
    if (index < 0 || index >= count || to < 0 || to >= count || to == index)
        return;
    const Bookmark moved = bookmarks[size_t(index)];
    bookmarks.erase(bookmarks.begin() + index);
    bookmarks.insert(bookmarks.begin() + to, moved);
}

} // namespace readerstate
