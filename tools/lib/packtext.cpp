#include "tools/lib/pack.h"

#include "app/core/atlasformat.h"
#include "app/core/datafiles.h"
#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"
#include "platform/core/userfile.h"
#include "tools/lib/pageocr.h"

#include <QDir>

#include <memory>
#include <mutex>

namespace atlas {

namespace {

QString FolderOf(const QString& dir)
{
    return QDir(dir).path() + QLatin1Char('/');
}

ArchiveIndex OpenIndex(DataFile& archive, const QString& folder)
{
    if (!archive.IsOpen())
        throw KandreloError(QStringLiteral("%1%2: cannot be opened").arg(folder, kArchiveName));
    try {
        return ReadIndex(archive);
    } catch (const FormatError& error) {
        throw KandreloError(QStringLiteral("%1: %2").arg(archive.Path(), QString::fromUtf8(error.what())));
    }
}

// The engines of the threads: each job takes one that no other job holds,
// so that there are never more engines than threads.
class Engines {
public:
    explicit Engines(QString languages) : languages_(std::move(languages)) {}

    std::unique_ptr<TextReader> Take()
    {
        {
            const std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<TextReader> engine = std::move(free_.back());
                free_.pop_back();
                return engine;
            }
        }
        return std::make_unique<TextReader>(languages_);
    }
    void Give(std::unique_ptr<TextReader> engine)
    {
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(engine));
    }

private:
    QString languages_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<TextReader>> free_;
};

} // namespace

std::vector<QSize> AtlasPageSizes(const QString& dir)
{
    const QString folder = FolderOf(dir);
    DataFile archive(folder, kArchiveName);
    const ArchiveIndex index = OpenIndex(archive, folder);
    std::vector<QSize> sizes;
    std::vector<uchar> block(kBlockSize);
    // The header comes before the picture's data; what an ICC profile or a
    // thumbnail puts before it rarely passes this.
    constexpr qint64 kHead = 1 << 20;
    QByteArray head(int(kHead), Qt::Uninitialized);
    for (const IndexPair& piece : index.pages) {
        QSize size;
        if (PieceInside(piece, archive.Size())) {
            try {
                const qint64 got = ReadPagePart(archive, piece, 0, kHead, block.data(), reinterpret_cast<uchar*>(head.data()));
                jpeg::Header header = jpeg::ReadHeader(head.left(int(got)));
                if (header.width <= 0 && got < piece.size) {
                    QByteArray whole;
                    ReadPage(archive, piece, block.data(), whole);
                    header = jpeg::ReadHeader(whole);
                }
                size = QSize(header.width, header.height);
            } catch (const KandreloError&) {
                size = QSize(0, 0);
            }
        }
        sizes.push_back(size);
    }
    return sizes;
}

std::optional<pagetext::SideFile> ReadAtlasLabels(const QString& dir)
{
    const QString folder = FolderOf(dir);
    const QString path = ResolveDataFile(folder, pagetext::kSideFileName);
    if (path.isEmpty())
        return std::nullopt;
    const userfile::Contents contents = userfile::Read(path, pagetext::kMaxFileBytes);
    if (contents.outcome != userfile::Contents::Outcome::Read)
        return pagetext::SideFile{{}, {QStringLiteral("cannot be read as a file of at most %1 bytes").arg(pagetext::kMaxFileBytes)}};
    return pagetext::ReadSideFile(contents.bytes, AtlasPageSizes(dir));
}

QByteArray WordsTable(const std::vector<pagetext::Label>& labels)
{
    QByteArray table = "page\tx\ty\twidth\theight\tangle\tconfidence\ttext\n";
    for (const pagetext::Label& label : labels) {
        for (const int32_t number : {label.page, label.x, label.y, label.width, label.height, label.angle, label.confidence})
            table += QByteArray::number(number) + '\t';
        table += label.text.toUtf8() + '\n';
    }
    return table;
}

namespace {

// What reading the text of a page's bands may hold beside the tool's own
// memory, whatever the number of threads: the page's stream and the readers.
constexpr qint64 kTextMemoryBytes = 448ll << 20;

// One tile of one page: the unit of work, so that the tiles of one big page
// are read on every core.
struct Band {
    int page; // from 0
    int top;
    int left;
};

// A page's stream, read from the archive by the first of its bands and let go
// with the last, so that it is held once however many threads read it.
struct HeldPage {
    std::mutex mutex;
    std::shared_ptr<const QByteArray> bytes;
    int bandsLeft = 0;
};

} // namespace

TextResult ReadAtlasText(const QString& dir, const PageJobs& jobs, const TextOptions& options,
                         const std::vector<std::vector<PageWord>>& pageWords)
{
    const QString folder = FolderOf(dir);
    DataFile archive(folder, kArchiveName);
    const ArchiveIndex index = OpenIndex(archive, folder);
    const int count = int(index.pages.size());
    auto given = [&](int i) { return size_t(i) < pageWords.size() && !pageWords[size_t(i)].empty(); };
    auto byOcr = [&](int i) { return options.ocr || !given(i); };
    bool anyOcr = false;
    for (int i = 0; i < count; ++i)
        anyOcr = anyOcr || byOcr(i);
    if (anyOcr)
        CheckLanguages(options.languages); // before any page: a missing language names its package at once

    const std::vector<QSize> sizes = AtlasPageSizes(dir);
    std::vector<Band> bands;
    std::vector<HeldPage> held(static_cast<size_t>(count));
    qint64 widest = 0;
    qint64 largest = 0;
    for (int i = 0; i < count; ++i) {
        if (!byOcr(i))
            continue;
        // A page whose header does not read is one band, which names what is wrong with it.
        const std::vector<int> tops = sizes[size_t(i)].height() > 0 ? TileStarts(sizes[size_t(i)].height()) : std::vector<int>{0};
        const std::vector<int> lefts = sizes[size_t(i)].width() > 0 ? TileStarts(sizes[size_t(i)].width()) : std::vector<int>{0};
        for (const int top : tops)
            for (const int left : lefts)
                bands.push_back({i, top, left});
        held[size_t(i)].bandsLeft = int(tops.size() * lefts.size());
        widest = std::max<qint64>(widest, sizes[size_t(i)].width());
        largest = std::max<qint64>(largest, index.pages[size_t(i)].size);
    }
    // As many readers as the memory allows beside two pages' streams.
    PageJobs bandJobs = jobs;
    const qint64 room = std::max<qint64>(0, kTextMemoryBytes - 2 * largest);
    bandJobs.threads = int(std::clamp<qint64>(room / BandReaderBytes(int(widest)), 1, JobThreads(int(bands.size()), jobs)));
    // The progress is told in pages, as every command tells it: a page is
    // taken for done once the bands up to its last are.
    std::vector<int> lastBands;
    for (size_t b = 0; b < bands.size(); ++b)
        if (b + 1 == bands.size() || bands[b + 1].page != bands[b].page)
            lastBands.push_back(int(b));
    const int fromWords = count - int(lastBands.size());
    if (jobs.progress)
        bandJobs.progress = [&](int done, int) {
            const auto pages = std::lower_bound(lastBands.begin(), lastBands.end(), done) - lastBands.begin();
            jobs.progress(fromWords + int(pages), count);
        };

    Engines engines(options.languages);
    std::vector<std::vector<PageWord>> bandWords(bands.size());
    std::vector<QString> failures(static_cast<size_t>(count));
    std::mutex failing;
    RunPageJobs(int(bands.size()), bandJobs, [&](int b) {
        const Band band = bands[size_t(b)];
        const IndexPair piece = index.pages[size_t(band.page)];
        HeldPage& page = held[size_t(band.page)];
        try {
            std::shared_ptr<const QByteArray> bytes;
            {
                const std::lock_guard lock(page.mutex);
                if (!page.bytes) {
                    if (!PieceInside(piece, archive.Size()))
                        throw KandreloError(QStringLiteral("it lies outside %1").arg(kArchiveName));
                    auto read = std::make_shared<QByteArray>();
                    std::vector<uchar> block(kBlockSize);
                    ReadPage(archive, piece, block.data(), *read);
                    page.bytes = std::move(read);
                }
                bytes = page.bytes;
                if (--page.bandsLeft == 0)
                    page.bytes.reset();
            }
            std::unique_ptr<TextReader> engine = engines.Take();
            bandWords[size_t(b)] = ReadTileWords(*engine, *bytes, band.top, band.left);
            engines.Give(std::move(engine));
        } catch (const std::runtime_error& error) {
            const std::lock_guard lock(failing);
            QString& failure = failures[size_t(band.page)];
            if (failure.isEmpty())
                failure = QStringLiteral("page %1: cannot read its text: %2")
                              .arg(band.page + 1).arg(QString::fromStdString(jpeg::Explain(error)));
        }
    });

    TextResult result;
    result.pages = count;
    std::vector<std::vector<PageWord>> words(static_cast<size_t>(count));
    for (size_t b = 0; b < bands.size(); ++b)
        words[size_t(bands[b].page)].insert(words[size_t(bands[b].page)].end(), bandWords[b].begin(), bandWords[b].end());
    std::vector<pagetext::Label> all;
    for (int i = 0; i < count; ++i) {
        if (!failures[size_t(i)].isEmpty()) {
            result.failures << failures[size_t(i)];
            continue;
        }
        std::vector<pagetext::Label> labels;
        if (byOcr(i)) {
            ++result.readByOcr;
            // A text layer's words stand beside what OCR found; the best reading of each place is kept.
            if (given(i))
                words[size_t(i)].insert(words[size_t(i)].end(), pageWords[size_t(i)].begin(), pageWords[size_t(i)].end());
            labels = LabelsOf(words[size_t(i)], i + 1, options.minConfidence);
        } else {
            ++result.fromTheirWords;
            labels = LabelsOf(pageWords[size_t(i)], i + 1, 0);
        }
        all.insert(all.end(), labels.begin(), labels.end());
    }
    if (!result.failures.isEmpty())
        return result;
    const QString path = QDir(folder).filePath(pagetext::kSideFileName);
    const QString existing = ResolveDataFile(folder, pagetext::kSideFileName);
    const userfile::Failure failure = userfile::Write(existing.isEmpty() ? path : existing, pagetext::WriteSideFile(all));
    if (failure.Failed())
        throw KandreloError(QStringLiteral("cannot write %1: %2").arg(path, failure.system));
    result.labels = int(all.size());
    return result;
}

} // namespace atlas
