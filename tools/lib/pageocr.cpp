#include "tools/lib/pageocr.h"

#include "platform/core/errors.h"
#include "platform/core/jpegcodec.h"

#include <QDir>
#include <QFileInfo>
#include <QRgb>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstring>

namespace atlas {

namespace {

// What Tesseract is told of the pages' density: it only steers its noise
// filters, and a scan of a map is about this.
constexpr int kAssumedDpi = 300;
// A word this close to a tile's inner edge may be cut by it.
constexpr int kCutMargin = 2;

QStringList Languages(const QString& languages)
{
    return languages.split(QLatin1Char('+'), Qt::SkipEmptyParts);
}

// Debian names the package of a language after it: chi_sim comes in tesseract-ocr-chi-sim.
QString LanguagePackage(const QString& language)
{
    return QStringLiteral("tesseract-ocr-") + language.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

struct Tile {
    int x = 0; // in the page
    int y = 0;
    int width = 0;
    int height = 0;
};

// The words of a tile's reading at angle, back in the tile's own orientation
// and then in the page; those cut by an inner edge are dropped.
void AddWords(std::vector<PageWord>& into, const std::vector<PageWord>& read, int angle, const Tile& tile,
              QSize page)
{
    for (PageWord word : read) {
        const QRect r = word.box;
        QRect box = r;
        if (angle == 90) // read turned clockwise: its column u was the tile's row height - 1 - u
            box = QRect(r.y(), tile.height - (r.x() + r.width()), r.height(), r.width());
        else if (angle == 270) // read turned counter-clockwise: its row v was the tile's column width - 1 - v
            box = QRect(tile.width - (r.y() + r.height()), r.x(), r.height(), r.width());
        const bool cut = (tile.x > 0 && box.x() < kCutMargin) || (tile.y > 0 && box.y() < kCutMargin) ||
                         (tile.x + tile.width < page.width() && box.x() + box.width() > tile.width - kCutMargin) ||
                         (tile.y + tile.height < page.height() && box.y() + box.height() > tile.height - kCutMargin);
        if (cut)
            continue;
        word.box = box.translated(tile.x, tile.y);
        word.angle = angle;
        into.push_back(std::move(word));
    }
}

} // namespace

QString LanguageFolder()
{
    const QString given = qEnvironmentVariable("TESSDATA_PREFIX");
    return given.isEmpty() ? QStringLiteral("/usr/share/tesseract-ocr/5/tessdata") : given;
}

void CheckLanguages(const QString& languages)
{
    const QStringList names = Languages(languages);
    if (names.isEmpty())
        throw KandreloError(QStringLiteral("--lang names no language"));
    const QDir folder(LanguageFolder());
    for (const QString& name : names) {
        const QString file = folder.filePath(name + QStringLiteral(".traineddata"));
        if (!QFileInfo(file).isFile())
            throw KandreloError(QStringLiteral("%1: the language file of “%2” is missing; the Debian package %3 brings it")
                                    .arg(file, name, LanguagePackage(name)));
    }
}

TextReader::TextReader(const QString& languages) : api_(std::make_unique<tesseract::TessBaseAPI>())
{
    CheckLanguages(languages);
    // Tesseract's and Leptonica's own complaints would mix into the tool's lines.
    setMsgSeverity(L_SEVERITY_NONE);
    api_->SetVariable("debug_file", "/dev/null");
    if (api_->Init(QFile::encodeName(LanguageFolder()).constData(), languages.toUtf8().constData(),
                   tesseract::OEM_DEFAULT) != 0)
        throw KandreloError(QStringLiteral("Tesseract cannot start with the languages %1 of %2").arg(languages, LanguageFolder()));
    api_->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
}

TextReader::~TextReader()
{
    api_->End();
}

std::vector<PageWord> TextReader::Read(const uchar* grey, int width, int height, qsizetype bytesPerLine)
{
    std::vector<PageWord> words;
    api_->SetImage(grey, width, height, 1, int(bytesPerLine));
    api_->SetSourceResolution(kAssumedDpi);
    if (api_->Recognize(nullptr) != 0)
        throw KandreloError(QStringLiteral("Tesseract cannot read it"));
    const std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (it && !it->Empty(tesseract::RIL_WORD)) {
        do {
            const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!text || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                continue;
            words.push_back({QRect(left, top, right - left, bottom - top), 0,
                             std::clamp(int(it->Confidence(tesseract::RIL_WORD) + 0.5f), 0, 100),
                             QString::fromUtf8(text.get()).trimmed()});
        } while (it->Next(tesseract::RIL_WORD));
    }
    api_->Clear();
    return words;
}

int TileLength(int length, int size, int overlap)
{
    if (length <= size)
        return std::max(length, 0);
    const int step = std::max(1, size - overlap);
    const int tiles = (length - overlap + step - 1) / step;
    return (length + (tiles - 1) * overlap + tiles - 1) / tiles;
}

std::vector<int> TileStarts(int length, int size, int overlap)
{
    const int tile = TileLength(length, size, overlap);
    std::vector<int> starts{0};
    while (starts.back() + tile < length)
        starts.push_back(std::min(starts.back() + std::max(1, tile - overlap), length - tile));
    return starts;
}

qint64 BandReaderBytes(int width)
{
    // Tesseract's engine for two languages and its pictures of a tile, as measured.
    constexpr qint64 kEngineBytes = 128ll << 20;
    return qint64(width) * kTileSize + qint64(kTileSize) * kTileSize + kEngineBytes;
}

std::vector<PageWord> ReadTileWords(TextReader& reader, const QByteArray& jpeg, int top, int left, int tileSize,
                                    int tileOverlap)
{
    jpeg::RowReader rows(jpeg);
    const int width = rows.Width();
    const int height = rows.Height();
    const QSize page(width, height);
    const int rowsHere = std::min(TileLength(height, tileSize, tileOverlap), height - top);
    const int across = TileLength(width, tileSize, tileOverlap);
    if (top < 0 || rowsHere <= 0 || left < 0 || left >= width)
        return {};
    // The band of page rows the tiles span, grey, one byte a pixel.
    std::vector<uchar> band(size_t(width) * size_t(rowsHere));
    std::vector<uchar> turned(size_t(across) * size_t(rowsHere));
    for (int y = 0; y < top + rowsHere;) {
        const int batch = rows.Next();
        if (batch == 0)
            throw KandreloError(QStringLiteral("the JPEG stream ends before its last row"));
        for (int i = 0; i < batch; ++i, ++y) {
            if (y < top || y >= top + rowsHere)
                continue;
            uchar* into = band.data() + size_t(y - top) * size_t(width);
            if (rows.Grey()) {
                std::memcpy(into, rows.Row(i), size_t(width));
            } else {
                const auto* pixels = reinterpret_cast<const QRgb*>(rows.Row(i));
                for (int x = 0; x < width; ++x)
                    into[x] = uchar(qGray(pixels[x]));
            }
        }
    }

    std::vector<PageWord> words;
    {
        const Tile tile{left, top, std::min(across, width - left), rowsHere};
        const uchar* origin = band.data() + left;
        AddWords(words, reader.Read(origin, tile.width, tile.height, width), 0, tile, page);
        // Turned clockwise, text that reads upwards stands level; the turned
        // tile is tile.height wide.
        for (int v = 0; v < tile.width; ++v)
            for (int u = 0; u < tile.height; ++u)
                turned[size_t(v) * size_t(tile.height) + size_t(u)] = origin[size_t(tile.height - 1 - u) * size_t(width) + size_t(v)];
        AddWords(words, reader.Read(turned.data(), tile.height, tile.width, tile.height), 90, tile, page);
        // Turned counter-clockwise, text that reads downwards does.
        for (int v = 0; v < tile.width; ++v)
            for (int u = 0; u < tile.height; ++u)
                turned[size_t(v) * size_t(tile.height) + size_t(u)] = origin[size_t(u) * size_t(width) + size_t(tile.width - 1 - v)];
        AddWords(words, reader.Read(turned.data(), tile.height, tile.width, tile.height), 270, tile, page);
    }
    return words;
}

} // namespace atlas
