/*
 * Turns a session, the bookmarks and the page scales into compact JSON and back, and edits the
 * bookmark list in memory. The writers end in Document, which stamps the format and the atlas key;
 * the readers start with Parse, which refuses bytes by size, syntax, format and key before other
 * fields are looked at, then take the fields through a Checker. A Checker does not stop at a
 * problem but hands out a fallback value, so what was read counts only once Ok() has been tested.
 * A session or bookmark list with one bad field is refused whole, while a scale list loses only
 * its bad items. ReadSession checks pages against the format's limit alone, so
 * LeaveOutMissingPages has to follow it to fit a session to the archive's page count.
 */
#include "app/core/readerstate.h"

#include "app/core/atlasformat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace readerstate {
namespace {

// Holds each number within the range that Checker::View accepts, so a view written here reads
// back. A page of 0 would come out as page 1, which is why WriteSession tests for it before
// calling.
QJsonObject ViewObject(const PageView& view)
{
    return {{QStringLiteral("page"), std::clamp(view.page, 1, atlas::kMaxPages)},
            {QStringLiteral("mode"), std::clamp(view.mode, 1, 3)},
            {QStringLiteral("zoom"), std::clamp(view.zoom, 1, kMaxZoom)},
            {QStringLiteral("x"), std::clamp(view.originX, 0, kMaxCoordinate)},
            {QStringLiteral("y"), std::clamp(view.originY, 0, kMaxCoordinate)}};
}

// A name cut to kMaxNameLength, never inside a surrogate pair.
QString FitName(const QString& name)
{
    if (name.size() <= kMaxNameLength)
        return name;
    QString fit = name.left(kMaxNameLength);
    // A cut after 1000 units can leave the first half of a pair as the last unit; dropping it
    // gives 999 units and well-formed text. back() needs a non-empty string, which holds because
    // only names longer than the limit get here.
    if (fit.back().isHighSurrogate())
        fit.chop(1);
    return fit;
}

QJsonArray ViewArray(const std::vector<PageView>& views)
{
    QJsonArray array;
    for (const PageView& view : views)
        array.append(ViewObject(view));
    return array;
}

// Positions may be negative, since a window can lie left of or above the origin, but sizes may
// not. The bounds are those of Checker::Rect and must change together with them.
QJsonObject RectObject(const QRect& rect)
{
    return {{QStringLiteral("x"), std::clamp(rect.x(), -kMaxCoordinate, kMaxCoordinate)},
            {QStringLiteral("y"), std::clamp(rect.y(), -kMaxCoordinate, kMaxCoordinate)},
            {QStringLiteral("width"), std::clamp(rect.width(), 0, kMaxCoordinate)},
            {QStringLiteral("height"), std::clamp(rect.height(), 0, kMaxCoordinate)}};
}

// Takes the object by value, so the two stamps go into its own copy. The key is widened with
// fromLatin1, and Parse must convert the atlas's key the same way for the comparison to match.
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

    // Later problems often follow from the first: an object that is missing also makes its fields
    // fail. Keeping the first names the cause. The text must not be empty, because Ok() goes by
    // that.
    void Fail(const QString& what)
    {
        if (problem.isEmpty())
            problem = what;
    }

    // Gives low when the value is missing, not a number, out of range or fractional, so 2.5 fails
    // even between 1 and 3. The caller can carry on with low, but must not use it before testing
    // Ok().
    int Int(const QJsonObject& object, const QString& key, int low, int high)
    {
        const QJsonValue value = object.value(key);
        // Anything but a number becomes NaN here, and a comparison with NaN is false. The range
        // test is therefore written as a negated "inside", which catches it; "number < low ||
        // number > high" would let it through.
        const double number = value.toDouble(std::nan(""));
        // NaN and the infinities fail the range test too.
        if (!value.isDouble() || !(number >= low && number <= high) || number != std::floor(number)) {
            Fail(QStringLiteral("%1 is not a whole number from %2 to %3").arg(key).arg(low).arg(high));
            return low;
        }
        // The conversion is exact and defined only because the range and the whole-number tests
        // came first; a double outside the range of int must not be cast.
        return int(number);
    }

    bool Bool(const QJsonObject& object, const QString& key)
    {
        const QJsonValue value = object.value(key);
        if (!value.isBool())
            Fail(QStringLiteral("%1 is not true or false").arg(key));
        return value.toBool();
    }

    // Anything but an object gives an empty one, so the caller can go on asking for fields. Those
    // then fail as well, but the message stays with the missing object.
    QJsonObject Object(const QJsonValue& value, const QString& what)
    {
        if (!value.isObject())
            Fail(QStringLiteral("%1 is not an object").arg(what));
        return value.toObject();
    }

    // Both failures give an empty list, so a loop over the result does no work on an overlong or
    // mistyped value. Exactly most items are still accepted.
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

    // The ranges mirror those of ViewObject. The page is checked against the format's kMaxPages
    // and not atlas.pages, so a page the archive lacks passes here.
    PageView View(const QJsonValue& value)
    {
        const QJsonObject object = Object(value, QStringLiteral("a view"));
        PageView view;
        view.page = Int(object, QStringLiteral("page"), 1, atlas::kMaxPages);
        view.mode = Int(object, QStringLiteral("mode"), 1, 3);
        view.zoom = Int(object, QStringLiteral("zoom"), 1, kMaxZoom);
        view.originX = Int(object, QStringLiteral("x"), 0, kMaxCoordinate);
        view.originY = Int(object, QStringLiteral("y"), 0, kMaxCoordinate);
        return view;
    }

    // The cap is the one the header's size assertion counts on for each window, so the length of a
    // history in the file is bounded before its views are built.
    std::vector<PageView> Views(const QJsonValue& value, const QString& what)
    {
        std::vector<PageView> views;
        for (const QJsonValue& item : Array(value, what, ViewHistory::kCap))
            views.push_back(View(item));
        return views;
    }

    // An entry number from 1 to atlas.entries; 0, meaning no entry, passes only with mayBeNone.
    // With 20 entries, 20 passes and 21 fails. The 0 returned on failure looks like "none", so
    // only Ok() tells the two apart.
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
    // Tested before fromJson, so the parser never works on more than kMaxFileBytes.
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
    // The format is judged before the atlas key, so a newer file is reported as newer whatever its
    // other fields hold. With kFormat at 1, a format of 0.5 is damaged, 1 passes and 2 is newer.
    // Once kFormat is raised, older formats from 1 up still pass, and the readers must then cope
    // with them.
    const QJsonValue format = object.value(QStringLiteral("format"));
    if (!format.isDouble() || format.toDouble() < 1) {
        problem = QStringLiteral("damaged (no format)");
        return std::nullopt;
    }
    if (format.toDouble() > kFormat) {
        problem = QStringLiteral("from a newer format");
        return std::nullopt;
    }
    // The key ties the file to one atlas: entry and page numbers from another would point at the
    // wrong things even where they are in range.
    if (object.value(QStringLiteral("atlas")).toString() != QString::fromLatin1(atlas.key)) {
        problem = QStringLiteral("of another atlas or an earlier edition of it");
        return std::nullopt;
    }
    return object;
}

} // namespace

// Builds the windows first, because the active index has to be shifted by the number of windows
// left out at the bottom, and is then held within the windows written.
QByteArray WriteSession(const Session& session, const QByteArray& atlasKey)
{
    // The windows on top are the ones kept when there are too many.
    const size_t skipped = session.windows.size() - std::min(session.windows.size(), size_t(kMaxWindows));
    // The order is kept, bottom window first, since the reader takes the stacking order and the
    // active index from the places in this list.
    QJsonArray windows;
    for (size_t i = skipped; i < session.windows.size(); ++i) {
        const Window& window = session.windows[i];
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
                           {QStringLiteral("scroll"), std::clamp(session.treeScroll, 0, kMaxScroll)}};
    // With 503 windows the bottom 3 are skipped: an active index of 10 becomes 7, and one of 2
    // belongs to a window left out and becomes -1. Without windows the clamp below runs from -1 to
    // -1, which is still a valid range.
    const int active = session.active >= int(skipped) ? session.active - int(skipped) : -1;
    const QJsonObject object{{QStringLiteral("frame"), RectObject(session.frame)},
                             {QStringLiteral("frameMaximised"), session.frameMaximised},
                             {QStringLiteral("windows"), windows},
                             {QStringLiteral("active"), std::clamp(active, -1, int(windows.size()) - 1)},
                             {QStringLiteral("tree"), tree},
                             {QStringLiteral("trackBar1"), std::clamp(session.trackBar1, 0, 10)},
                             {QStringLiteral("trackBar2"), std::clamp(session.trackBar2, 0, 2)}};
    return Document(object, atlasKey);
}

QByteArray WriteBookmarks(const std::vector<Bookmark>& bookmarks, const QByteArray& atlasKey)
{
    QJsonArray list;
    for (const Bookmark& bookmark : bookmarks) {
        // The first kMaxBookmarks in list order are kept. One more would make Checker::Array
        // refuse the whole list on reading.
        if (list.size() == kMaxBookmarks)
            break;
        list.append(QJsonObject{{QStringLiteral("name"), FitName(bookmark.name)},
                                {QStringLiteral("entry"), bookmark.entry},
                                {QStringLiteral("view"), ViewObject(bookmark.view)}});
    }
    return Document({{QStringLiteral("bookmarks"), list}}, atlasKey);
}

// Fills a local session and hands it over only if no check failed, so a caller gets either a whole
// session or a problem, never a part of one.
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
        // An unknown kind only records a problem, and the loop goes on; the window is still added,
        // but the session is refused at the end.
        if (window.kind != kContents && window.kind != kQuickView && window.kind != kPicture && window.kind != kStatistics)
            check.Fail(QStringLiteral("a window of no known kind"));
        window.geometry = check.Rect(value.value(QStringLiteral("geometry")), QStringLiteral("geometry"));
        window.minimised = check.Bool(value, QStringLiteral("minimised"));
        window.maximised = check.Bool(value, QStringLiteral("maximised"));
        if (window.kind == kPicture) {
            // The view may be missing, as WriteSession leaves it out for a window without a page.
            // If it is there, it must be valid in full.
            if (value.contains(QStringLiteral("view")))
                window.view = check.View(value.value(QStringLiteral("view")));
            window.history.Assign(check.Views(value.value(QStringLiteral("back")), QStringLiteral("back")),
                                  check.Views(value.value(QStringLiteral("forward")), QStringLiteral("forward")));
        }
        session.windows.push_back(std::move(window));
    }
    // Each window must have its place: one contents window and one quick-view
    // window at most, as the frame makes them.
    const auto kindCount = [&session](const QString& kind) {
        return std::count_if(session.windows.begin(), session.windows.end(),
                             [&kind](const Window& window) { return window.kind == kind; });
    };
    if (kindCount(kContents) > 1 || kindCount(kQuickView) > 1)
        check.Fail(QStringLiteral("more windows of one kind than the frame has"));
    const auto count = int(session.windows.size());
    // Read after the windows, because their count sets the upper bound: with 3 windows -1 to 2
    // pass, and with none only -1 does.
    session.active = check.Int(*object, QStringLiteral("active"), -1, count - 1);
    const QJsonObject tree = check.Object(object->value(QStringLiteral("tree")), QStringLiteral("tree"));
    // No more items than the atlas has entries, and each from 1 up; only the current entry below
    // may be 0 for none.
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

// Works as ReadSession does: one bad bookmark refuses the list, and the value is set only after
// the last check.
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
        // A name over the limit is refused, not cut, since WriteBookmarks never writes one. The
        // same message covers a missing name and an overlong one; an empty string passes.
        if (!name.isString() || name.toString().size() > kMaxNameLength)
            check.Fail(QStringLiteral("a bookmark without a name"));
        bookmark.name = name.toString();
        bookmark.entry = check.Entry(value.value(QStringLiteral("entry")), atlas, true);
        bookmark.view = check.View(value.value(QStringLiteral("view")));
        bookmarks.push_back(std::move(bookmark));
    }
    if (!check.Ok()) {
        read.problem = QStringLiteral("damaged (%1)").arg(check.problem);
        return read;
    }
    read.value = std::move(bookmarks);
    return read;
}

// The map is ordered by page, so the list comes out ascending. Going through double loses nothing
// for a scale up to kMaxScale, as a double holds whole numbers of that size exactly.
QByteArray WriteScales(const pagescales::Scales& scales, const QByteArray& atlasKey)
{
    QJsonArray list;
    for (const auto& [page, scale] : scales)
        list.append(QJsonObject{{QStringLiteral("page"), page}, {QStringLiteral("scale"), double(scale)}});
    return Document({{QStringLiteral("scales"), list}}, atlasKey);
}

// Uses one Checker for the list and a fresh one for each item, so a bad item does not taint the
// next. Only a problem with the document or the list itself leaves the result without a value.
Read<pagescales::Scales> ReadScales(const QByteArray& bytes, const Atlas& atlas, QStringList& badItems)
{
    Read<pagescales::Scales> read;
    const std::optional<QJsonObject> object = Parse(bytes, atlas, read.problem);
    if (!object)
        return read;
    Checker list;
    pagescales::Scales scales;
    int badCount = 0;
    // A page can have one scale, so a list longer than the page count cannot be right and is
    // refused whole.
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
        // Each test from here on runs only while the item is still good, so page is a checked
        // number when it goes into a message or is used as the map's key.
        if (check.Ok() && (!value.isDouble() || !(scale >= double(pagescales::kMinScale) &&
                                                  scale <= double(pagescales::kMaxScale)) ||
                           scale != std::floor(scale)))
            check.Fail(QStringLiteral("the scale of page %1 is not from 1 to %2").arg(page).arg(pagescales::kMaxScale));
        // The first good item for a page wins. If items 1 and 2 give page 7 the scales 50000 and
        // 25000, 50000 stays and item 2 is reported. A bad item stores nothing, so a later good
        // one for the same page is accepted.
        if (check.Ok() && scales.count(page) != 0)
            check.Fail(QStringLiteral("page %1 has a scale already").arg(page));
        if (!check.Ok()) {
            // Counts every bad item but describes only the first ten, numbered from 1: 13 bad ones
            // give ten descriptions and then "3 more bad items". The lines are appended to
            // whatever badItems already holds.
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

// Rebuilds the window list without the dropped windows and finds the active window's new index on
// the way. Pages in a dropped window's history are not reported, only the page it showed.
std::vector<int32_t> LeaveOutMissingPages(Session& session, int32_t pages)
{
    std::vector<int32_t> missing;
    // Tests a view and also records its page when it is past the end. The capture is by reference,
    // so the copy of this lambda that copy_if takes still adds to the same list. Page 0 counts as
    // kept.
    auto kept = [&](const PageView& view) {
        if (view.page <= pages)
            return true;
        missing.push_back(view.page);
        return false;
    };
    auto keptOf = [&](const std::vector<PageView>& views) {
        std::vector<PageView> left;
        std::copy_if(views.begin(), views.end(), std::back_inserter(left), kept);
        return left;
    };
    std::vector<Window> windows;
    int active = -1;
    for (size_t i = 0; i < session.windows.size(); ++i) {
        Window& window = session.windows[i];
        if (window.kind == kPicture) {
            if (window.view.page != 0 && !kept(window.view))
                continue;
            // Both filtered lists are complete new vectors before Assign runs, so the history is
            // not changed while it is being read.
            window.history.Assign(keptOf(window.history.BackViews()), keptOf(window.history.ForwardViews()));
        }
        // The new index is the count of windows kept so far. If window 0 of three goes and window
        // 2 was active, the result is 1; if the active window itself goes, this line is not
        // reached for it and active stays -1.
        if (int(i) == session.active)
            active = int(windows.size());
        windows.push_back(std::move(window));
    }
    session.windows = std::move(windows);
    session.active = active;
    // The views were met in window order, and unique removes only equal neighbours, so the sort
    // has to come first.
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    return missing;
}

EditOutcome Apply(std::vector<Bookmark>& bookmarks, const BookmarkEdit& edit)
{
    using Kind = BookmarkEdit::Kind;
    // Add is settled before the search below, since its bookmark need not be in the list yet. Both
    // refusals come before the push, so the list is unchanged when one is returned.
    if (edit.kind == Kind::Add) {
        if (bookmarks.size() >= size_t(kMaxBookmarks))
            return EditOutcome::Full;
        if (edit.bookmark.name.size() > kMaxNameLength)
            return EditOutcome::NameTooLong;
        bookmarks.push_back(edit.bookmark);
        return EditOutcome::Done;
    }
    // The bookmark as the viewer listed it: another viewer may have moved,
    // renamed or deleted bookmarks since.
    const auto found = std::find(bookmarks.begin(), bookmarks.end(), edit.bookmark);
    if (found == bookmarks.end())
        return EditOutcome::Gone;
    const auto index = int(found - bookmarks.begin());
    switch (edit.kind) {
    case Kind::Rename:
        // Refused here before anything changes; the free Rename would silently cut the name
        // instead.
        if (edit.name.size() > kMaxNameLength)
            return EditOutcome::NameTooLong;
        Rename(bookmarks, index, edit.name);
        break;
    case Kind::Remove:
        Remove(bookmarks, index);
        break;
    case Kind::Move:
        // A step past either end moves nothing, and the outcome is still Done.
        Move(bookmarks, index, edit.step);
        break;
    case Kind::Add:
        break;
    }
    return EditOutcome::Done;
}

void Rename(std::vector<Bookmark>& bookmarks, int index, const QString& name)
{
    if (index >= 0 && size_t(index) < bookmarks.size())
        bookmarks[size_t(index)].name = FitName(name);
}

void Remove(std::vector<Bookmark>& bookmarks, int index)
{
    if (index >= 0 && size_t(index) < bookmarks.size())
        bookmarks.erase(bookmarks.begin() + index);
}

// The target is the place the bookmark has afterwards, whichever way it moves. In A B C D, index 1
// with step 2 gives 3: erasing B leaves A C D, and inserting at 3, now the end, gives A C D B.
void Move(std::vector<Bookmark>& bookmarks, int index, int step)
{
    const int to = index + step;
    const auto count = int(bookmarks.size());
    if (index < 0 || index >= count || to < 0 || to >= count || to == index)
        return;
    // A copy and not a reference, because the erase shifts the elements and would leave a
    // reference naming another bookmark or none.
    const Bookmark moved = bookmarks[size_t(index)];
    bookmarks.erase(bookmarks.begin() + index);
    bookmarks.insert(bookmarks.begin() + to, moved);
}

} // namespace readerstate
