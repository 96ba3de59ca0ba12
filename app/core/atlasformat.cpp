#include "app/core/atlasformat.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <string>

namespace atlas {

namespace {

// The key of every position of a block as one pattern, so that the inner loops
// of scrambling and unscrambling are plain byte-wise operations the compiler
// can vectorise.
struct UnscramblePattern {
    std::array<uint8_t, kBlockSize> subtract{};
    UnscramblePattern()
    {
        for (int k = 0; k < kBlockSize; ++k)
            subtract[k] = kScrambleKey[k % kScrambleKey.size()];
    }
};

const UnscramblePattern& Pattern()
{
    static const UnscramblePattern pattern;
    return pattern;
}

int32_t ReadInt32(ByteSource& file, qint64 pos, const char* what)
{
    uchar bytes[4];
    if (file.ReadAt(pos, bytes, 4) != 4)
        throw FormatError(std::string(what) + " at byte " + std::to_string(pos) + " is cut short");
    return qFromLittleEndian<int32_t>(bytes);
}

} // namespace

void UnscrambleBlock(const uchar* stored, uchar* plain, qsizetype count)
{
    UnscrambleAt(stored, plain, count, 0);
}

void UnscrambleAt(const uchar* stored, uchar* plain, qsizetype count, qsizetype position)
{
    const uint8_t* subtract = Pattern().subtract.data() + position;
    const qsizetype n = std::min<qsizetype>(count, kBlockSize - position);
    for (qsizetype k = 0; k < n; ++k)
        plain[k] = uchar(uint8_t(stored[k] - subtract[k]) ^ kScrambleMask);
}

QByteArray Scramble(const QByteArray& plain)
{
    QByteArray stored(plain.size(), Qt::Uninitialized);
    const uint8_t* add = Pattern().subtract.data();
    const auto* in = reinterpret_cast<const uint8_t*>(plain.constData());
    auto* out = reinterpret_cast<uint8_t*>(stored.data());
    for (qsizetype start = 0; start < plain.size(); start += kBlockSize) {
        const qsizetype n = std::min<qsizetype>(kBlockSize, plain.size() - start);
        for (qsizetype k = 0; k < n; ++k)
            out[start + k] = uint8_t((in[start + k] ^ kScrambleMask) + add[k]);
    }
    return stored;
}

qint64 MemorySource::ReadAt(qint64 pos, void* buffer, qint64 count)
{
    if (pos < 0 || pos >= bytes_.size() || count <= 0)
        return 0;
    const qint64 n = std::min<qint64>(count, bytes_.size() - pos);
    std::memcpy(buffer, bytes_.constData() + pos, size_t(n));
    return n;
}

QByteArray ReadCatalogueHead(ByteSource& source)
{
    // Whatever a catalogue within the limits holds lies in its first bytes, read
    // here in one go: a read per field would cost four system calls per entry.
    constexpr qint64 kMaxCatalogueBytes = 4 + qint64(kMaxEntries) * (12 + kMaxTitleLength);
    QByteArray head(std::min(source.Size(), kMaxCatalogueBytes), Qt::Uninitialized);
    head.truncate(source.ReadAt(0, head.data(), head.size()));
    return head;
}

std::vector<CatalogueRecord> ReadCatalogue(ByteSource& source)
{
    return ParseCatalogue(ReadCatalogueHead(source));
}

std::vector<CatalogueRecord> ParseCatalogue(const QByteArray& head)
{
    // A file with no byte at all is an atlas without entries, as a count of 0
    // is; a file of one to three bytes is a count cut short.
    if (head.isEmpty())
        return {};
    MemorySource file(head);

    const int32_t count = ReadInt32(file, 0, "entry count");
    std::vector<CatalogueRecord> records;
    if (count <= 0)
        return records;
    if (count > kMaxEntries)
        throw FormatError("entry count " + std::to_string(count) + " is above " + std::to_string(kMaxEntries));
    records.reserve(size_t(count));
    qint64 pos = 4;
    for (int n = 1; n <= count; ++n) {
        const std::string where = "entry " + std::to_string(n);
        CatalogueRecord record;
        record.page = ReadInt32(file, pos, (where + " page").c_str());
        record.parent = ReadInt32(file, pos + 4, (where + " parent").c_str());
        const int32_t length = ReadInt32(file, pos + 8, (where + " title length").c_str());
        if (length < 0 || length > kMaxTitleLength)
            throw FormatError(where + " at byte " + std::to_string(pos) + ": title length " + std::to_string(length) +
                              " is outside 0.." + std::to_string(kMaxTitleLength));
        record.title.resize(length);
        if (file.ReadAt(pos + 12, record.title.data(), length) != length)
            throw FormatError(where + " title at byte " + std::to_string(pos + 12) + " is cut short");
        records.push_back(std::move(record));
        pos += 12 + length;
    }
    return records;
}

ArchiveIndex ReadIndex(ByteSource& file)
{
    const int32_t indexOffset = ReadInt32(file, 0, "index offset");
    if (indexOffset < 0 || indexOffset > file.Size() - 4)
        throw FormatError("index offset " + std::to_string(indexOffset) + " lies outside the file of " +
                          std::to_string(file.Size()) + " bytes");
    const int32_t n = ReadInt32(file, indexOffset, "page count");
    ArchiveIndex index;
    if (n <= 0)
        return index;
    if (n > kMaxPages)
        throw FormatError("page count " + std::to_string(n) + " at byte " + std::to_string(indexOffset) +
                          " is above " + std::to_string(kMaxPages));
    const qint64 tableBytes = qint64(n) * 16;
    std::vector<uchar> table(static_cast<size_t>(tableBytes));
    if (file.ReadAt(qint64(indexOffset) + 4, table.data(), tableBytes) != tableBytes)
        throw FormatError("index of " + std::to_string(n) + " pages at byte " + std::to_string(indexOffset) +
                          " is cut short");
    auto pairAt = [&](qint64 i) {
        return IndexPair{qFromLittleEndian<int32_t>(table.data() + 8 * i),
                         qFromLittleEndian<int32_t>(table.data() + 8 * i + 4)};
    };
    index.pages.reserve(size_t(n));
    index.quicks.reserve(size_t(n));
    for (int p = 0; p < n; ++p)
        index.pages.push_back(pairAt(p));
    for (int p = 0; p < n; ++p)
        index.quicks.push_back(pairAt(n + p));
    return index;
}

bool PieceInside(IndexPair piece, qint64 fileSize)
{
    return piece.offset >= 0 && piece.size >= 0 && qint64(piece.offset) + piece.size <= fileSize;
}

void ReadPage(ByteSource& file, IndexPair piece, uchar* block, QByteArray& out)
{
    if (!PieceInside(piece, file.Size()))
        return;
    out.reserve(out.size() + piece.size);
    qint64 done = 0;
    qint64 want = kBlockSize;
    // One round per block, even for an empty page; a block that comes back
    // short (the file shrank) still counts as a whole one.
    do {
        if (piece.size < done + want)
            want = piece.size - done;
        const qint64 got = file.ReadAt(qint64(piece.offset) + done, block, want);
        // Unscrambled on the way into the stream: one pass over the block instead of two.
        const qsizetype at = out.size();
        out.resize(at + got);
        UnscrambleBlock(block, reinterpret_cast<uchar*>(out.data()) + at, got);
        done += want;
    } while (done < piece.size);
}

qint64 ReadPagePart(ByteSource& file, IndexPair piece, qint64 from, qint64 count, uchar* block, uchar* out)
{
    count = std::min<qint64>(count, qint64(piece.size) - from);
    qint64 done = 0;
    while (done < count) {
        // As far as the end of the block the next byte lies in, whose key position it has.
        const qint64 position = (from + done) % kBlockSize;
        const qint64 want = std::min<qint64>(kBlockSize - position, count - done);
        const qint64 got = file.ReadAt(qint64(piece.offset) + from + done, block, want);
        UnscrambleAt(block, out + done, got, position);
        done += got;
        if (got < want)
            break;
    }
    return done;
}

qint64 ReadQuick(ByteSource& file, IndexPair piece, uchar* buffer)
{
    if (!PieceInside(piece, file.Size()) || piece.size > kMaxQuickSize)
        return 0;
    return file.ReadAt(piece.offset, buffer, piece.size);
}

} // namespace atlas
