/*
 * Writes an atlas as an archive of page images with their quick-view pictures, a catalogue, and
 * optionally a side file. AtlasWriter streams pieces into a temporary archive, remembering each
 * offset and size, and Finish turns those pairs into the index, writes the other files and renames
 * them all into place. AddPage is called in page order and Finish comes last, once. CatalogueBytes
 * and ArchiveBytes build the same layouts in memory. The two quick-view functions work in
 * sequence: a reduced decode of the page, then scaling and encoding under a size limit.
 */
#include "tools/lib/atlaswriter.h"

#include "tools/lib/atlasreplace.h"

#include "app/core/datafiles.h"
#include "app/core/pagescales.h"

#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace atlas {

namespace {

constexpr int kQuickWidth = 200;
constexpr int kQuickHeight = 144;
// Offsets and sizes are stored as signed 32-bit numbers, so no byte may lie past this; the int32_t
// casts below rely on it.
constexpr qint64 kMaxArchiveSize = std::numeric_limits<int32_t>::max();

// Little-endian on any host: 258 becomes the bytes 02 01 00 00.
void AppendInt32(QByteArray& out, int32_t value)
{
    uchar bytes[4];
    qToLittleEndian(value, bytes);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

void CheckQuick(const QByteArray& quick)
{
    if (quick.size() > kMaxQuickSize)
        throw KandreloError(
            QStringLiteral("a quick-view picture of %1 bytes is over %2").arg(quick.size()).arg(kMaxQuickSize));
}

// Titles are counted in encoded bytes, as the catalogue stores them, not in characters.
void CheckRecords(const std::vector<CatalogueRecord>& records)
{
    if (records.size() > size_t(kMaxEntries))
        throw KandreloError(QStringLiteral("%1 entries are more than %2").arg(records.size()).arg(kMaxEntries));
    for (const CatalogueRecord& record : records)
        if (record.title.size() > kMaxTitleLength)
            throw KandreloError(QStringLiteral("a title of %1 bytes is over %2").arg(record.title.size()).arg(kMaxTitleLength));
}

} // namespace

// A file written under a temporary name beside its final one; removed again
// unless it has been put in place.
class AtlasWriter::PendingFile {
public:
    // A name "a.b" is written as ".a.b.part" in the same folder, where ReplaceFiles needs it for
    // its rename.
    PendingFile(const QString& dir, const QString& name)
        : final_(QDir(dir).filePath(name)), file_(QDir(dir).filePath(QStringLiteral(".%1.part").arg(name)))
    {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw KandreloError(QStringLiteral("cannot create %1: %2").arg(file_.fileName(), file_.errorString()));
    }
    ~PendingFile()
    {
        if (committed_)
            return;
        // Closed first, because Windows does not remove a file that is still open.
        file_.close();
        QFile::remove(file_.fileName());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void Write(const QByteArray& bytes)
    {
        if (file_.write(bytes) != bytes.size())
            Fail();
    }

    void WriteAt(qint64 pos, const QByteArray& bytes)
    {
        if (!file_.seek(pos))
            Fail();
        Write(bytes);
    }

    // Writes are buffered, so a full disk may show only at the flush or the close; both are
    // checked before the file may be put in place.
    void Close()
    {
        if (!file_.flush())
            Fail();
        file_.close();
        if (file_.error() != QFileDevice::NoError)
            Fail();
    }

    Replacement Placing() const { return {file_.fileName(), final_}; }
    // To be called only after ReplaceFiles has returned; until then the destructor still owns the
    // temporary file.
    void Committed() { committed_ = true; }

private:
    [[noreturn]] void Fail() const
    {
        throw KandreloError(QStringLiteral("cannot write %1: %2").arg(file_.fileName(), file_.errorString()));
    }

    QString final_;
    QFile file_;
    bool committed_ = false;
};

// Whether the folder exists is asked before mkpath makes it, since cleanup may remove only a
// folder that this writer made.
AtlasWriter::AtlasWriter(const QString& outDir) : outDir_(outDir), madeFolder_(!QFileInfo::exists(outDir))
{
    if (!QDir().mkpath(outDir))
        throw KandreloError(QStringLiteral("cannot create the folder %1").arg(outDir));
    // A constructor that throws gets no destructor call, so the cleanup is repeated here.
    try {
        archive_ = std::make_unique<PendingFile>(outDir, kArchiveName);
        QByteArray indexOffset;
        AppendInt32(indexOffset, 0); // known once the pieces are laid out
        archive_->Write(indexOffset);
        // size_ is the archive's length so far and thus the offset of the next piece; it starts at
        // 4, behind the index offset.
        size_ = indexOffset.size();
    } catch (...) {
        archive_.reset();
        if (madeFolder_)
            QDir().rmdir(outDir);
        throw;
    }
}

AtlasWriter::~AtlasWriter()
{
    // FinishWith resets archive_ once the files are in place, so a null pointer here means
    // finished. Otherwise the reset removes the temporary file, which must go before rmdir can
    // find the folder empty.
    const bool finished = !archive_;
    archive_.reset();
    if (!finished && madeFolder_)
        QDir().rmdir(outDir_); // removes only an empty folder
}

void AtlasWriter::AddPage(const QByteArray& jpeg, const QByteArray& quick)
{
    CheckQuick(quick);
    const qint64 pages = qint64(pagePieces_.size()) + 1;
    if (pages > kMaxPages)
        throw KandreloError(QStringLiteral("%1 pages are more than %2").arg(pages).arg(kMaxPages));
    // Counts the index as it would be after this page: 4 bytes for the count and 16 per page. With
    // a first page of 10 bytes and a quick-view picture of 3, that is 4 + 10 + 3 + 4 + 16 = 37.
    // Finish therefore cannot pass the limit.
    const qint64 needed = size_ + jpeg.size() + quick.size() + 4 + 16 * pages;
    if (needed > kMaxArchiveSize)
        throw KandreloError(
            QStringLiteral("the archive would need at least %1 bytes; offsets end at 2 GiB").arg(needed));
    pagePieces_.push_back({int32_t(size_), int32_t(jpeg.size())});
    // Scrambled a stretch of whole blocks at a time (the key starts again
    // with every block), so that a big page is not held twice.
    constexpr qsizetype kStretch = qsizetype(kBlockSize) * 100;
    for (qsizetype start = 0; start < jpeg.size(); start += kStretch)
        archive_->Write(Scramble(jpeg.mid(start, kStretch)));
    // The offset reckons with jpeg.size(), so Scramble has to return as many bytes as it is given.
    quickPieces_.push_back({int32_t(size_ + jpeg.size()), int32_t(quick.size())});
    archive_->Write(quick);
    size_ += jpeg.size() + quick.size();
}

void AtlasWriter::Finish(const std::vector<CatalogueRecord>& records)
{
    FinishWith(records, nullptr);
}

void AtlasWriter::Finish(const std::vector<CatalogueRecord>& records, const QByteArray& sideFile)
{
    FinishWith(records, &sideFile);
}

// A null sideFile leaves any side file in the folder alone; an empty one asks for its removal.
void AtlasWriter::FinishWith(const std::vector<CatalogueRecord>& records, const QByteArray* sideFile)
{
    CheckRecords(records);
    QByteArray index;
    AppendInt32(index, int32_t(pagePieces_.size()));
    // All page pairs come first, then all quick-view pairs, both in page order.
    for (const std::vector<IndexPair>* pieces : {&pagePieces_, &quickPieces_}) {
        for (const IndexPair& piece : *pieces) {
            AppendInt32(index, piece.offset);
            AppendInt32(index, piece.size);
        }
    }
    QByteArray indexOffset;
    AppendInt32(indexOffset, int32_t(size_));
    archive_->Write(index);
    // Done last, because the seek leaves the write position near the start, where a further Write
    // would overwrite pieces.
    archive_->WriteAt(0, indexOffset);
    archive_->Close();

    PendingFile catalogue(outDir_, kCatalogueName);
    catalogue.Write(CatalogueBytes(records));
    catalogue.Close();
    std::optional<PendingFile> scales;
    std::vector<Replacement> placing = {archive_->Placing(), catalogue.Placing()};
    if (sideFile && !sideFile->isEmpty()) {
        scales.emplace(outDir_, pagescales::kSideFileName);
        scales->Write(*sideFile);
        scales->Close();
        placing.push_back(scales->Placing());
    }
    // If this throws, nothing is marked committed: the local files remove their temporaries on
    // unwinding, and the archive's goes with the writer.
    ReplaceFiles(placing);
    archive_->Committed();
    catalogue.Committed();
    if (scales)
        scales->Committed();
    archive_.reset();
    // Removed only after the new atlas is in place, so a failure before this leaves the old atlas
    // with its scales. A failed removal throws with the new files already standing.
    if (sideFile && sideFile->isEmpty()) {
        const QString stale = ResolveDataFile(outDir_ + QLatin1Char('/'), pagescales::kSideFileName);
        if (!stale.isEmpty() && !QFile::remove(stale))
            throw KandreloError(QStringLiteral("%1: cannot remove the scales of the atlas written before").arg(stale));
    }
}

// Each record takes 12 bytes plus its title: two titles of 3 and 5 bytes give 4 + 15 + 17 = 36
// bytes.
QByteArray CatalogueBytes(const std::vector<CatalogueRecord>& records)
{
    QByteArray out;
    AppendInt32(out, int32_t(records.size()));
    for (const CatalogueRecord& record : records) {
        AppendInt32(out, record.page);
        AppendInt32(out, record.parent);
        AppendInt32(out, int32_t(record.title.size()));
        out.append(record.title);
    }
    return out;
}

// Checks no limits itself; the casts need a result that fits in 32-bit offsets.
QByteArray ArchiveBytes(const std::vector<AtlasPage>& pages)
{
    QByteArray out;
    AppendInt32(out, 0); // the index offset, known once the pieces are laid out
    std::vector<IndexPair> pagePieces;
    std::vector<IndexPair> quickPieces;
    for (const AtlasPage& page : pages) {
        pagePieces.push_back({int32_t(out.size()), int32_t(page.jpeg.size())});
        out.append(Scramble(page.jpeg));
        quickPieces.push_back({int32_t(out.size()), int32_t(page.quick.size())});
        out.append(page.quick);
    }
    // Taken before the count is appended, as the index starts with that count.
    const int32_t indexOffset = int32_t(out.size());
    qToLittleEndian(indexOffset, reinterpret_cast<uchar*>(out.data()));
    AppendInt32(out, int32_t(pages.size()));
    for (const IndexPair& piece : pagePieces) {
        AppendInt32(out, piece.offset);
        AppendInt32(out, piece.size);
    }
    for (const IndexPair& piece : quickPieces) {
        AppendInt32(out, piece.offset);
        AppendInt32(out, piece.size);
    }
    return out;
}

void WriteAtlas(const QString& outDir, const std::vector<CatalogueRecord>& records,
                const std::vector<AtlasPage>& pages)
{
    // Everything is checked before the first byte is written.
    if (records.size() > size_t(kMaxEntries))
        throw KandreloError(QStringLiteral("%1 entries are more than %2").arg(records.size()).arg(kMaxEntries));
    if (pages.size() > size_t(kMaxPages))
        throw KandreloError(QStringLiteral("%1 pages are more than %2").arg(pages.size()).arg(kMaxPages));
    // The index offset, the page count and two pairs per page; the sum equals what AddPage reckons
    // for the last page.
    qint64 archiveSize = 4 + 4 + 16 * qint64(pages.size());
    for (const AtlasPage& page : pages) {
        CheckQuick(page.quick);
        archiveSize += page.jpeg.size() + page.quick.size();
    }
    if (archiveSize > kMaxArchiveSize)
        throw KandreloError(QStringLiteral("the archive would need %1 bytes; offsets end at 2 GiB").arg(archiveSize));
    CheckRecords(records);

    AtlasWriter writer(outDir);
    for (const AtlasPage& page : pages)
        writer.AddPage(page.jpeg, page.quick);
    writer.Finish(records);
}

QByteArray MakeQuickPicture(const QImage& page)
{
    const QImage small = page.scaled(kQuickWidth, kQuickHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Tries 85, 75 and so on down to 15, and returns the first that fits. Quality 5 is returned
    // whatever its size, and AddPage checks it again.
    for (int quality = 85; quality > 5; quality -= 10) {
        QByteArray bytes = jpeg::Encode(small, quality);
        if (bytes.size() <= kMaxQuickSize)
            return bytes;
    }
    return jpeg::Encode(small, 5);
}


QImage DecodeForQuickPicture(const QByteArray& page, jpeg::DecodeNotes* notes)
{
    const jpeg::Header header = jpeg::ReadHeader(page);
    // The quick-view picture's scale, as QImage::scaled with KeepAspectRatio takes it.
    const double fit = std::min(double(kQuickWidth) / std::max(1, header.width),
                                double(kQuickHeight) / std::max(1, header.height));
    // Halved until the decoded picture is at least twice the final size. A 1000 x 1000 page has
    // fit 0.144: 8 gives 1.152 and 4 gives 0.576, both over 0.5, while 2 gives 0.288, so it is
    // decoded at 500 x 500 for a 144 x 144 picture. A small page ends at 1, full size.
    int denominator = 8;
    while (denominator > 1 && fit * denominator > 0.5)
        denominator /= 2;
    return jpeg::DecodeScaled(page, denominator, notes);
}

} // namespace atlas
