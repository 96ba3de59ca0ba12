#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

// The two files of an atlas: the catalogue "Kandrelo.LBR" (the table of
// contents) and the archive "Kandrelo.DAT" (scrambled page images, plain
// quick-view pictures and an index). All numbers are signed 32-bit
// little-endian integers; offsets count from the start of the file.
namespace atlas {

inline const QString kCatalogueName = QStringLiteral("Kandrelo.LBR");
inline const QString kArchiveName = QStringLiteral("Kandrelo.DAT");
// The name under which every later read opens the archive; the file-name
// matching finds "Kandrelo.DAT" by it.
inline const QString kArchiveReadName = QStringLiteral("Kandrelo.dat");

inline constexpr int kMaxEntries = 10000;
inline constexpr int kMaxPages = 10000;
inline constexpr int kMaxTitleLength = 1000;
inline constexpr int kMaxQuickSize = 100000;
inline constexpr int kBlockSize = 10000;

// The scrambling of a page image is part of the archive format: byte b is
// stored as ((b XOR kScrambleMask) + kScrambleKey[k mod 15]) mod 256, with k the
// byte's position within its 10000-byte block.
inline constexpr std::array<uint8_t, 15> kScrambleKey = {0x4B, 0xA1, 0x6E, 0x13, 0xD7, 0x38, 0x92, 0x05,
                                                          0xC4, 0x7F, 0x2A, 0xE9, 0x51, 0xB6, 0x8D};
inline constexpr uint8_t kScrambleMask = 0xA5;

// Unscrambles the first count bytes of one stored block into plain (at most
// kBlockSize; the two do not overlap); the key position starts at the first byte.
void UnscrambleBlock(const uchar* stored, uchar* plain, qsizetype count);
// The same for bytes from key position position of their block on (count
// at most what is left of the block).
void UnscrambleAt(const uchar* stored, uchar* plain, qsizetype count, qsizetype position);
// The whole stored form of a page image, block by block.
QByteArray Scramble(const QByteArray& plain);

// A file or a byte string read at any position.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual qint64 Size() const = 0;
    // Reads up to count bytes at pos; returns the number read (short at the end).
    // Throws KandreloError on an input or output error.
    virtual qint64 ReadAt(qint64 pos, void* buffer, qint64 count) = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(QByteArray bytes) : bytes_(std::move(bytes)) {}
    qint64 Size() const override { return bytes_.size(); }
    qint64 ReadAt(qint64 pos, void* buffer, qint64 count) override;

private:
    QByteArray bytes_;
};

// A file that cannot be loaded: what is wrong and where, for a line on standard error.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CatalogueRecord {
    int32_t page = 0;
    int32_t parent = 0;
    QByteArray title; // Windows-1250
};

struct IndexPair {
    int32_t offset = 0;
    int32_t size = 0;
};

struct ArchiveIndex {
    std::vector<IndexPair> pages;
    std::vector<IndexPair> quicks;
};

// A count of 0 or less, or a file of 0 bytes, is an empty catalogue. Throws
// FormatError on a file shorter than its counts claim or beyond the limits.
std::vector<CatalogueRecord> ReadCatalogue(ByteSource& file);
// The bytes of the catalogue that ReadCatalogue looks at (the whole file of a
// catalogue within the limits), and the records read from them.
QByteArray ReadCatalogueHead(ByteSource& file);
std::vector<CatalogueRecord> ParseCatalogue(const QByteArray& head);

// N of 0 or less is an empty index. Throws FormatError when the index offset
// lies outside the file, N is above kMaxPages or the index is cut short.
ArchiveIndex ReadIndex(ByteSource& file);

// Whether a stored piece lies wholly inside a file of fileSize bytes.
bool PieceInside(IndexPair piece, qint64 fileSize);

// Appends the unscrambled page image stored at piece to out, reading it block
// by block into block (kBlockSize bytes) and unscrambling each block as it is
// appended. A piece outside the file appends nothing.
void ReadPage(ByteSource& file, IndexPair piece, uchar* block, QByteArray& out);

// Reads up to count bytes of the page image stored at piece, from its byte
// from on, through block (kBlockSize bytes) into
// out, unscrambled; returns the bytes read: fewer at the piece's end, or where
// the file ends early. Throws KandreloError on an input or output error.
qint64 ReadPagePart(ByteSource& file, IndexPair piece, qint64 from, qint64 count, uchar* block, uchar* out);

// Fills buffer (kMaxQuickSize bytes) with the quick-view picture at piece and
// returns the bytes read; a piece outside the file or over kMaxQuickSize reads 0.
qint64 ReadQuick(ByteSource& file, IndexPair piece, uchar* buffer);

// The contents to write as an atlas: records in entry order, pages numbered from 1.
struct AtlasPage {
    QByteArray jpeg;  // the page image as it is shown, stored scrambled
    QByteArray quick; // the quick-view picture, stored as it is
};

} // namespace atlas
