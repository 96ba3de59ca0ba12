// The catalogue and archive formats through the writer and the readers.
#include "app/core/atlasformat.h"
#include "tests/fixtures.h"
#include "tools/lib/atlaswriter.h"

#include <QTest>
#include <QtEndian>

using namespace atlas;

namespace {

// Gives the four little-endian bytes of a count, offset or length, so that a test can build a file
// by hand that the writer would not produce: Int32(4) is 04 00 00 00.
QByteArray Int32(int32_t value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, reinterpret_cast<uchar*>(bytes.data()));
    return bytes;
}

// The stored byte for plain byte b at position k of its block, computed by hand.
uchar StoredByte(uchar b, int k)
{
    // The mask is applied before the key byte is added, and the sum wraps modulo 256. The key is
    // 15 bytes long, so k = 14 takes its last byte and k = 15 its first.
    return uchar(((b ^ kScrambleMask) + kScrambleKey[k % 15]) & 0xFF);
}

// Reads one piece, given as offset and size, through a scratch block that ReadPage needs from its
// caller. A piece that cannot be read comes back as an empty array, which the tests below compare
// against.
QByteArray PageBytes(ByteSource& file, IndexPair piece)
{
    std::array<uchar, kBlockSize> block{};
    QByteArray out;
    ReadPage(file, piece, block.data(), out);
    return out;
}

} // namespace

// Qt Test runs each slot once per row of the matching _data slot, if there is one. A damaged
// catalogue or index throws FormatError, while a page or quick picture whose piece is out of
// bounds reads as empty.
class TestAtlasFormat : public QObject {
    Q_OBJECT
private slots:
    // A block holds 10000 bytes, which is no multiple of 15: a key that ran on across blocks would
    // be at position 10 at the second block, not 0. The sizes past one block catch that.
    void scramblingFollowsTheKeyPerBlock_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("one byte") << 1;
        QTest::newRow("16 bytes: key position 1 again") << 16;
        QTest::newRow("exactly two blocks") << 20000;
        QTest::newRow("two blocks and one byte") << 20001;
    }
    void scramblingFollowsTheKeyPerBlock()
    {
        QFETCH(int, size);
        QByteArray plain(size, Qt::Uninitialized);
        // 37 is odd, so the pattern takes all 256 values before it repeats, and a byte read from a
        // neighbouring position shows up as a difference.
        for (int i = 0; i < size; ++i)
            plain[i] = char((i * 37 + 11) & 0xFF);
        const QByteArray stored = Scramble(plain);
        QCOMPARE(stored.size(), size);
        for (int i = 0; i < size; ++i)
            QCOMPARE(uchar(stored[i]), StoredByte(uchar(plain[i]), i % kBlockSize));
        if (size >= 16) // the 16th byte of a block uses the first key byte again
            QCOMPARE(uchar(stored[15]), StoredByte(uchar(plain[15]), 0));
        if (size > kBlockSize) // every block starts from the first key byte
            QCOMPARE(uchar(stored[kBlockSize]), StoredByte(uchar(plain[kBlockSize]), 0));

        // The four bytes in front only move the page to offset 4; ReadPage is handed the piece
        // directly and needs no index.
        QByteArray archive = Int32(0) + stored;
        MemorySource file(archive);
        QCOMPARE(PageBytes(file, {4, size}), plain);
    }

    // A part of a page read from anywhere in it unscrambles each byte by
    // its position in its block: within a block, across blocks, to the
    // piece's end and past the file's.
    void aPartOfAPageReadsAsThatPartOfTheWhole_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("fileSize"); // the stored bytes the file holds
        QTest::newRow("from the start, across blocks") << 0 << 25000 << 30000;
        QTest::newRow("the last byte of a block and the first of the next") << 9999 << 2 << 30000;
        QTest::newRow("from inside a block, across two") << 12345 << 16000 << 30000;
        QTest::newRow("past the piece's end") << 29990 << 100 << 30000;
        QTest::newRow("the file ends early") << 15000 << 10000 << 20000;
    }
    void aPartOfAPageReadsAsThatPartOfTheWhole()
    {
        QFETCH(int, from);
        QFETCH(int, count);
        QFETCH(int, fileSize);
        QByteArray plain(30000, Qt::Uninitialized);
        for (int i = 0; i < plain.size(); ++i)
            plain[i] = char((i * 37 + 11) & 0xFF);
        // The page is scrambled whole and cut afterwards, so the piece still claims 30000 bytes
        // when the file holds fewer.
        MemorySource file(Int32(0) + Scramble(plain).left(fileSize));
        std::array<uchar, kBlockSize> block{};
        QByteArray part(count, '\0');
        const qint64 got = ReadPagePart(file, {4, int32_t(plain.size())}, from, count, block.data(),
                                        reinterpret_cast<uchar*>(part.data()));
        // The request is cut at the stored end: from 29990, 100 bytes give min(30090, 30000) -
        // 29990 = 10, and from 15000 in a file of 20000 stored bytes, 10000 give 5000. A short
        // read is reported by its count, not by an exception.
        const int expected = std::max(0, std::min(from + count, fileSize) - from);
        QCOMPARE(got, qint64(expected));
        QCOMPARE(part.left(expected), plain.mid(from, expected));
    }

    // Offset 4 is exactly the end of this file, which is still valid for a piece of size 0.
    void emptyPageReadsNothing()
    {
        MemorySource file(Int32(0));
        QCOMPARE(PageBytes(file, {4, 0}), QByteArray());
    }

    void writerAndReadersAgree()
    {
        // Titles are raw bytes, with accented letters as single bytes, and must come back
        // unconverted. The third record names entry 3, itself, as its parent, and the last title
        // is empty.
        const std::vector<CatalogueRecord> records = {
            {0, 0, "Magyarorsz\xE1g"}, {1, 1, "Budapest"}, {0, 3, "k\xE9s\xF5i"}, {2, 0, ""}};
        // The first page crosses two block boundaries and ends inside its third block; the second
        // quick picture has the largest size allowed. None of it is a real JPEG, since the archive
        // code does not decode.
        std::vector<AtlasPage> pages = {{QByteArray(25000, 'a'), QByteArray("quick one")},
                                        {QByteArray("\xFF\xD8tiny", 6), QByteArray(100000, 'q')}};
        MemorySource catalogue(CatalogueBytes(records));
        const std::vector<CatalogueRecord> read = ReadCatalogue(catalogue);
        QCOMPARE(read.size(), records.size());
        for (size_t i = 0; i < read.size(); ++i) {
            QCOMPARE(read[i].page, records[i].page);
            QCOMPARE(read[i].parent, records[i].parent);
            QCOMPARE(read[i].title, records[i].title);
        }

        MemorySource archive(ArchiveBytes(pages));
        const ArchiveIndex index = ReadIndex(archive);
        QCOMPARE(index.pages.size(), size_t(2));
        std::array<uchar, kMaxQuickSize> quick{};
        for (size_t p = 0; p < pages.size(); ++p) {
            QCOMPARE(PageBytes(archive, index.pages[p]), pages[p].jpeg);
            const qint64 got = ReadQuick(archive, index.quicks[p], quick.data());
            // The buffer is shared by both pages, so only the first got bytes belong to the
            // picture just read.
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(quick.data()), got), pages[p].quick);
        }
    }

    // Parents are numbered from 1, so the first record points at the one after it. The reader must
    // not expect a parent to come before its child.
    void catalogueWithLateParentIsReadAsWritten()
    {
        MemorySource file(CatalogueBytes({{5, 2, "child"}, {0, 0, "parent"}}));
        const auto records = ReadCatalogue(file);
        QCOMPARE(records.size(), size_t(2));
        QCOMPARE(records[0].parent, 2);
    }

    void emptyCountsAreEmptyFiles_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
    }
    void emptyCountsAreEmptyFiles()
    {
        QFETCH(int, count);
        MemorySource catalogue(Int32(count));
        QVERIFY(ReadCatalogue(catalogue).empty());
        // The first number is the index offset, and 4 points right behind it, at the count.
        MemorySource archive(Int32(4) + Int32(count));
        QVERIFY(ReadIndex(archive).pages.empty());
    }

    void catalogueOfNoBytesIsEmpty()
    {
        // Unlike an archive of no bytes, which has no index offset to go by.
        MemorySource catalogue{QByteArray()};
        QVERIFY(ReadCatalogue(catalogue).empty());
    }

    void damagedCatalogueIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray one = CatalogueBytes({{1, 0, "Egy"}});
        // A catalogue of no bytes is empty, but one that starts a count must hold all four bytes
        // of it.
        QTest::newRow("count of one byte") << QByteArray(1, '\0');
        QTest::newRow("count cut short") << QByteArray("\x01\x00", 2);
        QTest::newRow("title cut short") << one.left(one.size() - 1);
        // The count is replaced by 2 while one record follows.
        QTest::newRow("record missing") << Int32(2) + one.mid(4);
        QTest::newRow("too many entries") << Int32(kMaxEntries + 1);
        QTest::newRow("negative title length") << Int32(1) + Int32(0) + Int32(0) + Int32(-1);
        // All 1001 title bytes are present, so only the length limit can refuse this row.
        QTest::newRow("title over 1000 bytes") << Int32(1) + Int32(0) + Int32(0) + Int32(1001) + QByteArray(1001, 'x');
    }
    void damagedCatalogueIsRefused()
    {
        QFETCH(QByteArray, bytes);
        MemorySource file(bytes);
        QVERIFY_THROWS_EXCEPTION(FormatError, ReadCatalogue(file));
    }

    void titleOfExactlyTheLimitIsRead()
    {
        MemorySource file(CatalogueBytes({{0, 0, QByteArray(kMaxTitleLength, 'x')}}));
        QCOMPARE(ReadCatalogue(file)[0].title.size(), kMaxTitleLength);
    }

    void fullestCatalogueIsReadToItsLastByte()
    {
        // 10000 entries with titles of 1000 bytes, and more bytes after them that nothing reads.
        std::vector<CatalogueRecord> records(kMaxEntries, {1, 0, QByteArray(kMaxTitleLength, 'x')});
        // A different last byte shows whether the final title was read to its very end. The
        // records take 4 + 10000 x (12 + 1000) = 10120004 bytes, with 12 bytes of numbers before
        // each title.
        records.back().title.back() = 'z';
        MemorySource file(CatalogueBytes(records) + QByteArray(100, '\xFF'));
        const std::vector<CatalogueRecord> read = ReadCatalogue(file);
        QCOMPARE(read.size(), size_t(kMaxEntries));
        QCOMPARE(read.back().title, records.back().title);
    }

    void damagedIndexIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = ArchiveBytes({{QByteArray("page"), QByteArray("quick")}});
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("index offset past the end") << Int32(1000) + QByteArray(10, 0);
        QTest::newRow("negative index offset") << Int32(-4) + QByteArray(10, 0);
        QTest::newRow("too many pages") << Int32(4) + Int32(kMaxPages + 1);
        // The writer puts the index at the end of the archive, so losing one byte damages the
        // index and not a picture.
        QTest::newRow("index cut short") << good.left(good.size() - 1);
    }
    void damagedIndexIsRefused()
    {
        QFETCH(QByteArray, bytes);
        MemorySource file(bytes);
        QVERIFY_THROWS_EXCEPTION(FormatError, ReadIndex(file));
    }

    void piecesOutsideTheFileReadAsEmpty_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("size");
        QTest::newRow("negative offset") << -1 << 10;
        QTest::newRow("negative size") << 4 << -1;
        QTest::newRow("past the end") << 4 << 200000;
        QTest::newRow("offset past the end") << 150000 << 1;
        // Added in 32 bits, this offset and size would wrap to -2 and seem to lie before the end
        // of the file.
        QTest::newRow("overflowing end") << std::numeric_limits<int32_t>::max() << std::numeric_limits<int32_t>::max();
    }
    void piecesOutsideTheFileReadAsEmpty()
    {
        QFETCH(int, offset);
        QFETCH(int, size);
        // The file is 120004 bytes long, so 4 + 200000 and an offset of 150000 both lie beyond it.
        MemorySource file(Int32(0) + QByteArray(120000, 'z'));
        QCOMPARE(PageBytes(file, {offset, size}), QByteArray());
        std::array<uchar, kMaxQuickSize> quick{};
        QCOMPARE(ReadQuick(file, {offset, size}, quick.data()), 0);
    }

    void quickPictureOverTheLimitReadsAsEmpty()
    {
        // The whole piece lies inside the file, so the size limit alone decides: one byte over
        // reads as 0, the limit itself in full.
        MemorySource file(Int32(0) + QByteArray(kMaxQuickSize + 1, 'q'));
        std::array<uchar, kMaxQuickSize> quick{};
        QCOMPARE(ReadQuick(file, {4, kMaxQuickSize + 1}, quick.data()), 0);
        QCOMPARE(ReadQuick(file, {4, kMaxQuickSize}, quick.data()), kMaxQuickSize);
    }
};

// These tests need no window or display, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(TestAtlasFormat)
#include "tst_atlasformat.moc"
