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

TextResult ReadAtlasText(const QString& dir, const PageJobs& jobs, const TextOptions& options,
                         const std::vector<std::vector<PageWord>>& pageWords)
{
    const QString folder = FolderOf(dir);
    DataFile archive(folder, kArchiveName);
    const ArchiveIndex index = OpenIndex(archive, folder);
    const int count = int(index.pages.size());
    auto given = [&](int i) { return size_t(i) < pageWords.size() && !pageWords[size_t(i)].empty(); };
    bool anyOcr = false;
    for (int i = 0; i < count; ++i)
        anyOcr = anyOcr || options.ocr || !given(i);
    if (anyOcr)
        CheckLanguages(options.languages); // before any page: a missing language names its package at once

    Engines engines(options.languages);
    std::vector<std::vector<pagetext::Label>> labels(static_cast<size_t>(count));
    std::vector<QString> failures(static_cast<size_t>(count));
    std::vector<char> byOcr(static_cast<size_t>(count), 0);
    RunPageJobs(count, jobs, [&](int i) {
        const int page = i + 1;
        if (given(i) && !options.ocr) {
            labels[size_t(i)] = LabelsOf(pageWords[size_t(i)], page, 0);
            return;
        }
        byOcr[size_t(i)] = 1;
        const IndexPair piece = index.pages[size_t(i)];
        try {
            if (!PieceInside(piece, archive.Size()))
                throw KandreloError(QStringLiteral("it lies outside %1").arg(kArchiveName));
            QByteArray bytes;
            std::vector<uchar> block(kBlockSize);
            ReadPage(archive, piece, block.data(), bytes);
            std::unique_ptr<TextReader> engine = engines.Take();
            std::vector<PageWord> words = ReadPageWords(*engine, bytes);
            engines.Give(std::move(engine));
            // The text layer's words stand beside what OCR found; the best reading of each place is kept.
            if (given(i))
                words.insert(words.end(), pageWords[size_t(i)].begin(), pageWords[size_t(i)].end());
            labels[size_t(i)] = LabelsOf(words, page, options.minConfidence);
        } catch (const std::runtime_error& error) {
            failures[size_t(i)] = QStringLiteral("page %1: cannot read its text: %2")
                                      .arg(page).arg(QString::fromStdString(jpeg::Explain(error)));
        }
    });

    TextResult result;
    result.pages = count;
    std::vector<pagetext::Label> all;
    for (int i = 0; i < count; ++i) {
        if (!failures[size_t(i)].isEmpty())
            result.failures << failures[size_t(i)];
        result.readByOcr += byOcr[size_t(i)];
        result.fromTheirWords += given(i) && !options.ocr ? 1 : 0;
        all.insert(all.end(), labels[size_t(i)].begin(), labels[size_t(i)].end());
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
