#include "tools/lib/djvusource.h"

#include "app/core/atlasformat.h"
#include "platform/core/errors.h"

#include <libdjvu/ddjvuapi.h>
#include <libdjvu/miniexp.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace atlas {

namespace {

// What DjVuLibre may keep of decoded pages for later: nothing worth the
// name, as every page is decoded once and held by its own reader.
constexpr unsigned long kCacheBytes = 1 << 20;

// A band of rendered rows holds at most this many bytes.
constexpr qint64 kBandBytes = qint64(16) << 20;


// How deep an outline or a text layer may nest before the rest is taken for damage.
constexpr int kMaxOutlineDepth = 64;
constexpr int kMaxTextDepth = 32;

// DjVuLibre posts its messages from threads of its own. Its callback may
// come while a reader is gone, so it touches only this, which outlives them
// all: a count of messages posted, with a condition to wait on it.
struct Posted {
    std::mutex mutex;
    std::condition_variable condition;
    quint64 count = 0;
};

Posted& AllPosted()
{
    static Posted posted;
    return posted;
}

void OnPosted(ddjvu_context_t*, void*)
{
    Posted& posted = AllPosted();
    {
        std::lock_guard lock(posted.mutex);
        ++posted.count;
    }
    posted.condition.notify_all();
}

// DjVuLibre is worked on one thread at a time, everything from opening a
// document to letting it go: documents of the same file share the file's
// mapping, which one document's reading may close under another's decode,
// and its s-expressions share one garbage collector. The pages' JPEG
// encoding, the larger part of the work, runs on every core meanwhile.
std::mutex djvuMutex;

QString Text(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// What DjVuLibre made, let go of as it asks.
struct ContextRelease {
    void operator()(ddjvu_context_t* context) const
    {
        ddjvu_message_set_callback(context, nullptr, nullptr);
        ddjvu_context_release(context);
    }
};
struct DocumentRelease {
    void operator()(ddjvu_document_t* document) const { ddjvu_document_release(document); }
};
struct PageRelease {
    void operator()(ddjvu_page_t* page) const { ddjvu_page_release(page); }
};
struct FormatRelease {
    void operator()(ddjvu_format_t* format) const { ddjvu_format_release(format); }
};

// One DjVu document in a DjVuLibre context of its own. Every wait for
// DjVuLibre ends by the deadline: a decode that never finishes is an error.
class Document {
public:
    Document(const QString& path, const SourceLimits& limits) : deadline_(limits)
    {
        context_.reset(ddjvu_context_create("kandrelo-pack"));
        if (!context_)
            throw KandreloError(QStringLiteral("DjVuLibre cannot start"));
        ddjvu_cache_set_size(context_.get(), kCacheBytes);
        ddjvu_message_set_callback(context_.get(), OnPosted, nullptr);
        document_.reset(ddjvu_document_create_by_filename_utf8(context_.get(), path.toUtf8().constData(), FALSE));
        if (!document_)
            Fail(QStringLiteral("cannot open the DjVu"));
        Wait([&] { return ddjvu_document_decoding_done(document_.get()); });
        if (ddjvu_document_decoding_error(document_.get()) || !error_.isEmpty())
            Fail(QStringLiteral("cannot read the DjVu"));
        pages_ = ddjvu_document_get_pagenum(document_.get());
        if (pages_ < 1)
            throw KandreloError(QStringLiteral("the DjVu has no page"));
        if (pages_ > kMaxPages)
            throw KandreloError(QStringLiteral("the DjVu has %1 pages, more than the %2 an atlas holds").arg(pages_).arg(kMaxPages));
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    ddjvu_document_t* get() const { return document_.get(); }
    int pages() const { return pages_; }
    const PageDeadline& deadline() const { return deadline_; }

    // Waits until done() holds, reading DjVuLibre's messages meanwhile.
    void Wait(const std::function<bool()>& done)
    {
        Posted& posted = AllPosted();
        for (;;) {
            quint64 seen = 0;
            {
                std::lock_guard lock(posted.mutex);
                seen = posted.count;
            }
            Drain();
            if (done())
                return;
            if (deadline_.Passed()) {
                if (page_)
                    ddjvu_job_stop(ddjvu_page_job(page_.get()));
                deadline_.Check();
            }
            // A message of any reader wakes every waiter; the short wait also
            // catches a change of state that comes just after its message.
            std::unique_lock lock(posted.mutex);
            posted.condition.wait_for(lock, std::chrono::milliseconds(2), [&] { return posted.count != seen; });
        }
    }

    // Reads the messages DjVuLibre has posted; the first error is kept.
    void Drain()
    {
        while (const ddjvu_message_t* message = ddjvu_message_peek(context_.get())) {
            if (message->m_any.tag == DDJVU_ERROR && error_.isEmpty()) {
                // Without the number of DjVuLibre's own message ("[1-15109] Corrupted IFF file").
                static const QRegularExpression number(QStringLiteral("^\\[[0-9-]+\\]\\s*"));
                error_ = QString::fromLocal8Bit(message->m_error.message ? message->m_error.message : "").trimmed();
                error_.remove(number);
            }
            ddjvu_message_pop(context_.get());
        }
    }

    // Throws what DjVuLibre said went wrong, or what, when it said nothing.
    [[noreturn]] void Fail(const QString& what)
    {
        Drain();
        throw KandreloError(error_.isEmpty() ? what : QStringLiteral("DjVu error: %1").arg(error_));
    }

    const QString& error()
    {
        Drain();
        return error_;
    }

    // Forgets what went wrong so far, for what may fail without harm.
    void Forgive()
    {
        Drain();
        error_.clear();
    }

    // Decodes page (from 0) whole; the page is released with the document.
    ddjvu_page_t* DecodePage(int page)
    {
        page_.reset(ddjvu_page_create_by_pageno(document_.get(), page));
        if (!page_)
            Fail(QStringLiteral("cannot decode page %1").arg(page + 1));
        Wait([&] { return ddjvu_page_decoding_done(page_.get()); });
        if (ddjvu_page_decoding_error(page_.get()) || !error().isEmpty())
            Fail(QStringLiteral("cannot decode page %1").arg(page + 1));
        return page_.get();
    }

    // The file that holds page (from 0): a file of its own in an indirect
    // document, else the document's file.
    QString PageFile(int page, const QString& path)
    {
        if (ddjvu_document_get_type(document_.get()) != DDJVU_DOCTYPE_INDIRECT)
            return path;
        const int files = ddjvu_document_get_filenum(document_.get());
        for (int f = 0; f < files && f <= 2 * kMaxPages; ++f) {
            ddjvu_fileinfo_t info{};
            ddjvu_status_t status = DDJVU_JOB_STARTED;
            Wait([&] { return (status = ddjvu_document_get_fileinfo(document_.get(), f, &info)) >= DDJVU_JOB_OK; });
            if (status == DDJVU_JOB_OK && info.type == 'P' && info.pageno == page && info.name && *info.name)
                return QFileInfo(path).dir().filePath(Text(info.name));
        }
        Fail(QStringLiteral("the index names no file for page %1").arg(page + 1));
    }

    // The pages by the names an outline may give them ("#name"): their
    // identifiers, file names and titles.
    QHash<QString, int> PageNames()
    {
        QHash<QString, int> names;
        const int files = ddjvu_document_get_filenum(document_.get());
        for (int f = 0; f < files && f <= 2 * kMaxPages; ++f) {
            ddjvu_fileinfo_t info{};
            ddjvu_status_t status = DDJVU_JOB_STARTED;
            Wait([&] { return (status = ddjvu_document_get_fileinfo(document_.get(), f, &info)) >= DDJVU_JOB_OK; });
            if (status != DDJVU_JOB_OK || info.type != 'P' || info.pageno < 0 || info.pageno >= pages_)
                continue;
            for (const char* name : {info.title, info.name, info.id})
                if (name && *name)
                    names.insert(Text(name), info.pageno + 1);
        }
        return names;
    }

private:
    PageDeadline deadline_;
    // Let go of in the reverse order: the page, the document, the context.
    std::unique_ptr<ddjvu_context_t, ContextRelease> context_;
    std::unique_ptr<ddjvu_document_t, DocumentRelease> document_;
    std::unique_ptr<ddjvu_page_t, PageRelease> page_;
    int pages_ = 0;
    QString error_;
};

// An s-expression the document made, let go when done with.
class Expression {
public:
    Expression(ddjvu_document_t* document, miniexp_t value) : document_(document), value_(value) {}
    ~Expression() { ddjvu_miniexp_release(document_, value_); }
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;
    miniexp_t get() const { return value_; }

private:
    ddjvu_document_t* document_;
    miniexp_t value_;
};

// Asks the document for an s-expression until it has one.
miniexp_t Fetch(Document& document, const std::function<miniexp_t()>& ask)
{
    miniexp_t value = miniexp_dummy;
    document.Wait([&] {
        value = ask();
        return value != miniexp_dummy;
    });
    return value;
}

bool IsSymbol(miniexp_t value, const char* name)
{
    return miniexp_symbolp(value) && value == miniexp_symbol(name);
}

class DjvuRows final : public RowSource {
public:
    // The rows of page, decoded in document, which they keep.
    DjvuRows(std::unique_ptr<Document> document, ddjvu_page_t* page, bool grey) : document_(std::move(document)), page_(page)
    {
        facts_.width = ddjvu_page_get_width(page);
        facts_.height = ddjvu_page_get_height(page);
        facts_.grey = grey;
        const int dpi = ddjvu_page_get_resolution(page);
        facts_.dpiX = facts_.dpiY = dpi > 0 ? dpi : 0;
        if (facts_.width < 1 || facts_.height < 1 || facts_.width > kMaxPageSide || facts_.height > kMaxPageSide)
            throw KandreloError(QStringLiteral("the page is %1 × %2 pixels; a page is at most %3 on a side")
                                    .arg(facts_.width).arg(facts_.height).arg(kMaxPageSide));
        format_.reset(ddjvu_format_create(grey ? DDJVU_FORMAT_GREY8 : DDJVU_FORMAT_RGB24, 0, nullptr));
        if (!format_)
            throw KandreloError(QStringLiteral("DjVuLibre cannot render the page"));
        ddjvu_format_set_row_order(format_.get(), 1);   // the first row on top …
        ddjvu_format_set_y_direction(format_.get(), 1); // … and the bands counted from the top
        const qint64 rowBytes = qint64(facts_.width) * (grey ? 1 : 3);
        bandRows_ = int(std::clamp<qint64>(kBandBytes / rowBytes, 1, facts_.height));
    }
    int BandRows() const override { return bandRows_; }

    ~DjvuRows() override
    {
        std::lock_guard lock(djvuMutex);
        format_.reset();
        document_.reset();
    }

    void ReadRows(unsigned char* out, qsizetype stride, int count) override
    {
        document_->deadline().Check();
        std::lock_guard lock(djvuMutex);
        if (count < 1 || next_ + count > facts_.height)
            throw KandreloError(QStringLiteral("rows past the end of the page were asked for"));
        ddjvu_rect_t whole{0, 0, unsigned(facts_.width), unsigned(facts_.height)};
        ddjvu_rect_t band{0, next_, unsigned(facts_.width), unsigned(count)};
        if (!ddjvu_page_render(page_, DDJVU_RENDER_COLOR, &whole, &band, format_.get(), static_cast<unsigned long>(stride),
                               reinterpret_cast<char*>(out)))
            document_->Fail(QStringLiteral("DjVuLibre cannot render the page"));
        if (!document_->error().isEmpty())
            document_->Fail(QString());
        next_ += count;
    }

private:
    std::unique_ptr<Document> document_;
    ddjvu_page_t* page_;
    std::unique_ptr<ddjvu_format_t, FormatRelease> format_;
    int bandRows_ = 1;
    int next_ = 0;
};

// The page's chunks as DjVuLibre describes them, read without decoding it.
QByteArray PageChunks(Document& document, int pageIndex)
{
    char* dump = nullptr;
    document.Wait([&] { return (dump = ddjvu_document_get_pagedump(document.get(), pageIndex)) != nullptr; });
    const QByteArray chunks(dump);
    std::free(dump);
    return chunks;
}

// Whether the page's layers hold no colour: bitonal or grey only.
bool IsGrey(const QByteArray& chunks)
{
    return !chunks.contains("(color)") && !chunks.contains("FG44") && !chunks.contains("FGbz") &&
           !chunks.contains("BGjp") && !chunks.contains("FGjp") && !chunks.contains("BG2k") && !chunks.contains("FG2k");
}

// The words of a text layer's zone and the zones within it.
void CollectWords(miniexp_t zone, int depth, int width, int height, int turns, std::vector<PageWord>& words)
{
    if (depth > kMaxTextDepth || !miniexp_consp(zone) || !miniexp_symbolp(miniexp_car(zone)))
        return;
    // (kind x0 y0 x1 y1 contents…)
    int box[4];
    miniexp_t rest = miniexp_cdr(zone);
    for (int& value : box) {
        if (!miniexp_consp(rest) || !miniexp_numberp(miniexp_car(rest)))
            return;
        value = miniexp_to_int(miniexp_car(rest));
        rest = miniexp_cdr(rest);
    }
    if (IsSymbol(miniexp_car(zone), "word")) {
        if (!miniexp_consp(rest) || !miniexp_stringp(miniexp_car(rest)))
            return;
        const QString text = Text(miniexp_to_str(miniexp_car(rest)));
        const QRect page = turns % 2 ? QRect(0, 0, height, width) : QRect(0, 0, width, height);
        const QRect shown = DjvuBoxOnPage(box[0], box[1], box[2], box[3], width, height, turns) & page;
        if (!text.isEmpty() && !shown.isEmpty())
            words.push_back({shown, 0, 100, text}); // a text layer's words are sure
        return;
    }
    for (; miniexp_consp(rest); rest = miniexp_cdr(rest))
        CollectWords(miniexp_car(rest), depth + 1, width, height, turns, words);
}

// The page's words, none when its text layer is missing or cannot be read.
std::vector<PageWord> PageWords(Document& document, int pageIndex, int width, int height, int turns)
{
    const miniexp_t text = Fetch(document, [&] { return ddjvu_document_get_pagetext(document.get(), pageIndex, "word"); });
    const Expression held(document.get(), text);
    std::vector<PageWord> words;
    CollectWords(text, 0, width, height, turns, words);
    document.Forgive(); // a damaged text layer costs the words, not the page
    return words;
}

} // namespace

qint64 DjvuDecodedBytes(const std::vector<DjvuLayer>& layers)
{
    qint64 bytes = 0;
    for (const DjvuLayer& layer : layers) {
        const qint64 pixels = qint64(std::clamp(layer.width, 0, kMaxPageSide)) * std::clamp(layer.height, 0, kMaxPageSide);
        if (layer.chunk == "BG44" || layer.chunk == "FG44")
            bytes += pixels * (layer.colour ? 6 : 2); // wavelet coefficients, 2 bytes a sample
        else if (layer.chunk == "Sjbz" || layer.chunk == "Smmr")
            bytes += pixels; // a bitonal layer's shapes, at the most a byte a pixel
        else
            bytes += 3 * pixels; // a JPEG layer decoded to its pixels
    }
    return bytes;
}

std::vector<std::vector<DjvuLayer>> DjvuLayersOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw KandreloError(QStringLiteral("cannot open the DjVu: %1").arg(file.errorString()));
    std::vector<std::vector<DjvuLayer>> all;
    int chunks = 0;
    auto bigEndian = [](const QByteArray& bytes, int at) { return quint32(uchar(bytes[at])) << 8 | uchar(bytes[at + 1]); };
    // The chunks between from and to; pages are read for their layers.
    std::function<void(qint64, qint64, int, bool)> walk = [&](qint64 from, qint64 to, int depth, bool page) {
        int width = 0;
        int height = 0;
        for (qint64 at = from; at + 8 <= to && ++chunks <= 1000000; ) {
            file.seek(at);
            const QByteArray head = file.read(12);
            if (head.size() < 8)
                return;
            const QByteArray id = head.left(4);
            const qint64 size = qint64(quint32(uchar(head[4])) << 24 | quint32(uchar(head[5])) << 16 | quint32(uchar(head[6])) << 8 | uchar(head[7]));
            const qint64 end = std::min(to, at + 8 + size);
            if (id == "FORM" && head.size() == 12 && depth < 2) {
                const bool isPage = head.mid(8, 4) == "DJVU";
                if (isPage)
                    all.emplace_back();
                walk(at + 12, end, depth + 1, isPage);
            } else if (page && id == "INFO") {
                file.seek(at + 8);
                const QByteArray info = file.read(4);
                if (info.size() == 4) {
                    width = int(bigEndian(info, 0));
                    height = int(bigEndian(info, 2));
                }
            } else if (page && (id == "BG44" || id == "FG44")) {
                // The first chunk of a layer: serial 0, slices, major version (its high bit for grey), minor, width, height.
                file.seek(at + 8);
                const QByteArray layer = file.read(8);
                if (layer.size() == 8 && layer[0] == 0)
                    all.back().push_back({id, int(bigEndian(layer, 4)), int(bigEndian(layer, 6)), !(uchar(layer[2]) & 0x80)});
            } else if (page && (id == "Sjbz" || id == "Smmr" || id == "BGjp" || id == "FGjp" || id == "BG2k" || id == "FG2k")) {
                all.back().push_back({id, width, height, true});
            }
            at = at + 8 + size + (size & 1);
        }
    };
    file.seek(0);
    if (file.read(4) != "AT&T")
        throw KandreloError(QStringLiteral("not a DjVu file"));
    walk(4, file.size(), 0, false);
    return all;
}

QRect DjvuBoxOnPage(int x0, int y0, int x1, int y1, int width, int height, int turns)
{
    // Top down, in the page as stored.
    const int left = std::min(x0, x1);
    const int right = std::max(x0, x1);
    const int top = height - std::max(y0, y1);
    const int bottom = height - std::min(y0, y1);
    switch (((turns % 4) + 4) % 4) {
    case 1: // a quarter turn counter-clockwise: the right edge comes on top
        return QRect(top, width - right, bottom - top, right - left);
    case 2:
        return QRect(width - right, height - bottom, right - left, bottom - top);
    case 3:
        return QRect(height - bottom, left, bottom - top, right - left);
    default:
        return QRect(left, top, right - left, bottom - top);
    }
}

int DjvuPageCount(const QString& path)
{
    std::lock_guard lock(djvuMutex);
    return Document(path, SourceLimits()).pages();
}

QStringList DjvuIndirectFiles(const QString& path)
{
    std::lock_guard lock(djvuMutex);
    Document document(path, SourceLimits());
    if (ddjvu_document_get_type(document.get()) != DDJVU_DOCTYPE_INDIRECT)
        return {};
    QStringList files;
    const QDir folder = QFileInfo(path).dir();
    const int count = ddjvu_document_get_filenum(document.get());
    for (int f = 0; f < count && f <= 2 * kMaxPages; ++f) {
        ddjvu_fileinfo_t info{};
        ddjvu_status_t status = DDJVU_JOB_STARTED;
        document.Wait([&] { return (status = ddjvu_document_get_fileinfo(document.get(), f, &info)) >= DDJVU_JOB_OK; });
        if (status == DDJVU_JOB_OK && info.name && *info.name)
            files << QDir::cleanPath(folder.filePath(Text(info.name)));
    }
    return files;
}

DjvuOutline ReadDjvuOutline(const QString& path, int maxItems)
{
    std::lock_guard lock(djvuMutex);
    Document document(path, SourceLimits());
    DjvuOutline outline;
    outline.pages = document.pages();
    const miniexp_t root = Fetch(document, [&] { return ddjvu_document_get_outline(document.get()); });
    const Expression held(document.get(), root);
    if (root == miniexp_nil)
        return outline;
    const QHash<QString, int> names = document.PageNames();
    if (!miniexp_consp(root) || !IsSymbol(miniexp_car(root), "bookmarks")) {
        outline.notes << QStringLiteral("the outline cannot be read; it is left out");
        return outline;
    }

    // The page an item's link names: "#12" by its number, "#name" by its
    // page's name; a link elsewhere, or none, makes the item a heading.
    auto pageOf = [&](miniexp_t link, const QString& title) {
        const QString target = miniexp_stringp(link) ? Text(miniexp_to_str(link)) : QString();
        if (!target.startsWith(QLatin1Char('#')) || target.size() < 2)
            return 0;
        const QString name = target.mid(1);
        bool number = false;
        const qlonglong page = name.size() <= 9 ? name.toLongLong(&number) : 0;
        if (number && name.front().isDigit()) {
            if (page < 1 || page > outline.pages)
                throw KandreloError(QStringLiteral("the outline item “%1” points at page %2, past the end: the DjVu has %3")
                                        .arg(title).arg(page).arg(outline.pages));
            return int(page);
        }
        const auto found = names.constFind(name);
        if (found == names.constEnd())
            throw KandreloError(QStringLiteral("the outline item “%1” points at a page that is not in the DjVu").arg(title));
        return found.value();
    };

    // Items are ("title" "link" children…).
    std::function<void(miniexp_t, int)> walk = [&](miniexp_t items, int depth) {
        for (; miniexp_consp(items); items = miniexp_cdr(items)) {
            const miniexp_t item = miniexp_car(items);
            if (!miniexp_consp(item) || !miniexp_stringp(miniexp_car(item))) {
                outline.notes << QStringLiteral("an outline item without a title is left out");
                continue;
            }
            if (depth >= kMaxOutlineDepth) {
                outline.notes << QStringLiteral("the outline nests deeper than %1 levels; the deeper items are left out").arg(kMaxOutlineDepth);
                return;
            }
            if (int(outline.items.size()) >= maxItems)
                throw KandreloError(QStringLiteral("the outline has more than %1 items").arg(maxItems));
            DjvuOutlineItem entry;
            entry.depth = depth;
            entry.title = Text(miniexp_to_str(miniexp_car(item)));
            const miniexp_t rest = miniexp_cdr(item);
            entry.page = miniexp_consp(rest) ? pageOf(miniexp_car(rest), entry.title) : 0;
            outline.items.push_back(entry);
            if (miniexp_consp(rest))
                walk(miniexp_cdr(rest), depth + 1);
        }
    };
    walk(miniexp_cdr(root), 0);
    outline.notes.removeDuplicates();
    return outline;
}

DjvuPage OpenDjvuPage(const QString& path, int page, const SourceLimits& limits)
{
    std::lock_guard lock(djvuMutex); // the page is let go of under it too, if refused
    auto document = std::make_unique<Document>(path, limits);
    if (page < 1 || page > document->pages())
        throw KandreloError(QStringLiteral("page %1 is past the end: the DjVu has %2").arg(page).arg(document->pages()));
    const int index = page - 1;
    ddjvu_pageinfo_t info{};
    ddjvu_status_t status = DDJVU_JOB_STARTED;
    document->Wait([&] { return (status = ddjvu_document_get_pageinfo(document->get(), index, &info)) >= DDJVU_JOB_OK; });
    if (status != DDJVU_JOB_OK)
        document->Fail(QStringLiteral("cannot read page %1").arg(page));
    // The size the page declares, checked before anything of it is decoded.
    if (info.width < 1 || info.height < 1 || info.width > kMaxPageSide || info.height > kMaxPageSide)
        throw KandreloError(QStringLiteral("the page is %1 × %2 pixels; a page is at most %3 on a side")
                                .arg(info.width).arg(info.height).arg(kMaxPageSide));
    // The layers the page's file declares (of all the pages of a bundled
    // document, the largest: which is this page only DjVuLibre's directory
    // says), read from the file itself before anything of the page is decoded.
    qint64 decoded = 0;
    for (const std::vector<DjvuLayer>& layers : DjvuLayersOf(document->PageFile(index, path)))
        decoded = std::max(decoded, DjvuDecodedBytes(layers));
    if (decoded > limits.memoryBytes)
        RefuseMemory(decoded, limits);

    ddjvu_page_t* decodedPage = document->DecodePage(index);
    const bool grey = ddjvu_page_get_type(decodedPage) == DDJVU_PAGETYPE_BITONAL || IsGrey(PageChunks(*document, index));
    if (!document->error().isEmpty())
        document->Fail(QString());
    // The text layer's boxes lie on the page as stored, before its turn.
    const int turns = int(ddjvu_page_get_initial_rotation(decodedPage));
    const int width = ddjvu_page_get_width(decodedPage);
    const int height = ddjvu_page_get_height(decodedPage);
    DjvuPage out;
    out.words = turns % 2 ? PageWords(*document, index, height, width, turns) : PageWords(*document, index, width, height, turns);
    out.rows = std::make_unique<DjvuRows>(std::move(document), decodedPage, grey);
    return out;
}

} // namespace atlas
