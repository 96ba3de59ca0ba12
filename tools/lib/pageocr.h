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

// The square tiles of a page: kTileSize pixels, each overlapping the next by
// kTileOverlap, so that a label up to that long lies whole in one of them.
inline constexpr int kTileSize = 2048;
inline constexpr int kTileOverlap = 400;

// Where the tiles along a side of length start: 0, size - overlap, ...; the
// last ends at the side's end.
std::vector<int> TileStarts(int length, int size = kTileSize, int overlap = kTileOverlap);

// The words of a page's JPEG stream, every tile at 0°, 90° and 270°, boxes
// in the page's pixels. The page is decoded a band of tiles' rows at a time
// (jpeg::RowReader), never whole. The words cut by a tile's edge inside the
// page are left to the tile that holds them whole. Throws KandreloError.
std::vector<PageWord> ReadPageWords(TextReader& reader, const QByteArray& jpeg, int tileSize = kTileSize,
                                    int tileOverlap = kTileOverlap);

} // namespace atlas
