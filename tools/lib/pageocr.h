#pragma once

#include "tools/lib/pagewords.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

// The words on an atlas page read by Tesseract: the page in overlapping
// tiles at its own resolution, each tile read as it stands and turned by 90°
// and 270°, with sparse-text segmentation, as suits the scattered names of a map.
namespace atlas {

// The languages kandrelo-pack reads by default.
inline const QString kDefaultLanguages = QStringLiteral("hun+eng");

// Where Tesseract's language files are: $TESSDATA_PREFIX, else Debian's folder.
QString LanguageFolder();

// Throws KandreloError naming a language of "hun+eng" whose file is missing,
// and the Debian package that brings it.
void CheckLanguages(const QString& languages);

// One Tesseract engine; one per thread, never shared.
class TextReader {
public:
    // Throws KandreloError when the engine cannot start with these languages.
    explicit TextReader(const QString& languages);
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // The words of a grey picture, boxes in its pixels, at angle 0.
    std::vector<PageWord> Read(const uchar* grey, int width, int height, qsizetype bytesPerLine);

private:
    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

// The tiles of a page: at most kTileSize pixels a side, each overlapping the
// next by kTileOverlap, so that a word up to that long lies whole in one of them.
inline constexpr int kTileSize = 4096;
inline constexpr int kTileOverlap = 600;

// The length of the tiles along a side of length: the fewest tiles of at
// most size that overlap by overlap, all of one length, so that no pixel is
// read more often than the overlap asks.
int TileLength(int length, int size = kTileSize, int overlap = kTileOverlap);
// Where they start: 0, TileLength - overlap, ...; the last ends at the side's end.
std::vector<int> TileStarts(int length, int size = kTileSize, int overlap = kTileOverlap);

// The words of one tile of a page's JPEG stream, the tile at page row top
// and column left (of TileStarts(height) and TileStarts(width)), read at 0°,
// 90° and 270°, boxes in the page's pixels. Only the band of rows the tiles span is
// held, decoded from the stream a batch of rows at a time (jpeg::RowReader);
// the rows above it are decoded and dropped. The words cut by a tile's edge
// inside the page are left to the tile that holds them whole. Throws
// KandreloError.
std::vector<PageWord> ReadTileWords(TextReader& reader, const QByteArray& jpeg, int top, int left,
                                    int tileSize = kTileSize, int tileOverlap = kTileOverlap);

// What one reader of bands of a page width pixels wide holds: the band, a
// turned tile and the engine with its working memory.
qint64 BandReaderBytes(int width);

} // namespace atlas
