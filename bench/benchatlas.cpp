/*
 * Builds the picture pages and atlas folders the benchmarks run on, and keeps them in a versioned
 * cache on disk. Callers ask for the big page, the pack or an atlas; each request goes through
 * Cached(), which returns an existing folder as it is or has a lambda fill a new one. The big page
 * comes first in this chain: the pack links to its file, and the atlases read it through
 * BigPageJpeg(). Pictures and noise come from fixed seeds, and the catalogues follow fixed rules.
 * Failures to write, link or rename are thrown as std::runtime_error.
 */
#include "bench/benchatlas.h"

#include "platform/core/cp1250.h"
#include "platform/core/jpegcodec.h"
#include "tools/lib/atlaswriter.h"
#include "tools/lib/pageencode.h"
#include "tools/lib/pagesource.h"
#include "tools/lib/pagerewrite.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// Bump when the generated data changes, so that an old cache is not used.
constexpr int kDataVersion = 1;
// Shared by the drawn pages and the giant page. A new value reaches the cached files only together
// with a new kDataVersion.
constexpr int kQuality = 85;

QString CacheRoot()
{
    // The macro has to expand to a string literal, since it is joined to "/v%1" at compile time.
    return QStringLiteral(KANDRELO_BENCH_CACHE "/v%1").arg(kDataVersion);
}

// Throws instead of replacing characters, so a title with a letter outside the code page stops the
// build of the atlas.
QByteArray Encode(const QString& text)
{
    const std::optional<QByteArray> bytes = cp1250::Encode(text);
    if (!bytes)
        throw std::runtime_error("a benchmark title is not in Windows-1250");
    return *bytes;
}

// A map drawn with the kinds of shapes a scanned atlas page holds.
QImage DrawMap(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(246, 241, 226));
    // One generator feeds every shape, so an added or removed uniform() call also moves all that
    // is drawn after it.
    std::mt19937 random(seed);
    auto uniform = [&random](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shapes are placed on a sheet 1600 units wide, whatever the pixel size. A 3200 x 2400 image
    // gets scale 2 and h = 1200, so it shows as much detail as a 1600 x 1200 one, only with
    // strokes twice as thick.
    const double scale = width / 1600.0;
    painter.scale(scale, scale);
    const double w = 1600;
    const double h = height / scale;
    const QColor land[] = {QColor(206, 226, 178), QColor(232, 222, 170), QColor(214, 200, 170), QColor(190, 214, 170)};
    for (int i = 0; i < 30; ++i) {
        QPainterPath blob;
        const QPointF centre(uniform(0, w), uniform(0, h));
        // The radius is drawn anew for each corner, which gives the area its ragged outline;
        // corner 11 comes back to the angle of corner 0.
        for (int k = 0; k <= 11; ++k) {
            const double angle = 2 * std::numbers::pi * (k % 11) / 11;
            const double r = uniform(100, 380);
            const QPointF corner = centre + QPointF(r * std::cos(angle), r * std::sin(angle));
            k == 0 ? blob.moveTo(corner) : blob.lineTo(corner);
        }
        painter.setPen(QPen(land[i % 4].darker(130), 3, Qt::DashLine));
        painter.setBrush(land[i % 4]);
        painter.drawPath(blob);
    }
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 20; ++i) {
        QPainterPath road(QPointF(uniform(0, w), uniform(0, h)));
        for (int k = 0; k < 8; ++k)
            road.lineTo(QPointF(uniform(0, w), uniform(0, h)));
        // The wide dark stroke must come first: the narrower light one then covers its middle and
        // leaves a 2-unit edge on both sides.
        painter.setPen(QPen(QColor(120, 70, 40), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(road);
        painter.setPen(QPen(QColor(240, 170, 60), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(road);
    }
    painter.setPen(QPen(QColor(60, 90, 140, 150), 1.5));
    for (double x = 100; x < w; x += 100)
        painter.drawLine(QPointF(x, 0), QPointF(x, h));
    for (double y = 100; y < h; y += 100)
        painter.drawLine(QPointF(0, y), QPointF(w, y));
    // Text drawing needs a running QGuiApplication. Where this font is not installed Qt picks
    // another, and the labels then differ between machines.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    const QStringList names = {QStringLiteral("Hódmezővásárhely"), QStringLiteral("Kőszeg"), QStringLiteral("Győr"),
                               QStringLiteral("Székesfehérvár"), QStringLiteral("Nyíregyháza")};
    // The number of labels follows the height: h = 1200 gives 75. The 150 units kept free on the
    // right leave room for a name that starts near the edge.
    for (int i = 0; i < int(h / 16); ++i)
        painter.drawText(QPointF(uniform(0, w - 150), uniform(20, h)), names[i % names.size()]);
    return image;
}

// Grain and dust as a scanner leaves them, which makes the JPEG as heavy as a real scan.
void AddScanNoise(QImage& image, unsigned seed)
{
    // The xorshift steps below need a non-zero state, because zero would stay zero and give no
    // noise. Seed 1 starts at 2654435762.
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < image.height(); ++y) {
        // Reading a line as QRgb relies on four bytes per pixel, as in the Format_RGB32 image from
        // DrawMap().
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Two bits added and two subtracted give -2 to 2, with 0 the most frequent. The same
            // value goes to all three channels, so the grain is grey.
            int grain = int(state & 1) + int((state >> 1) & 1) - int((state >> 2) & 1) - int((state >> 3) & 1);
            // About one pixel in 4000 becomes a dark speck; the clamp keeps dark pixels from
            // wrapping round to bright ones.
            if ((state >> 8) % 4000 == 0)
                grain = -90;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                           std::clamp(qBlue(p) + grain, 0, 255));
        }
    }
}

QByteArray MakeBigPage()
{
    QImage image = DrawMap(kBigWidth, kBigHeight, 1);
    AddScanNoise(image, 1);
    return jpeg::Encode(image, kQuality);
}

// The first number of a record is its page, with 0 for an entry that has none; the second is the
// parent entry, 0 at the top level. From the third entry on, odd ones open page 3 and even ones
// page 2, so the big page 1 is reached only from the second entry.
std::vector<atlas::CatalogueRecord> FlatCatalogue()
{
    std::vector<atlas::CatalogueRecord> records;
    records.push_back({0, 0, Encode(QStringLiteral("Térképlapok"))});
    records.push_back({1, 0, Encode(QStringLiteral("Szeged – részletes lap"))});
    for (int n = 3; n <= kEntries; ++n)
        records.push_back({n % 2 == 1 ? 3 : 2, 0, Encode(QStringLiteral("Térképlap %1").arg(n))});
    return records;
}

// The first two entries are out of page order: entry 1 opens page 2 and entry 2 opens page 1. Six
// pages must exist for these numbers.
std::vector<atlas::CatalogueRecord> ReadingCatalogue()
{
    return {{2, 0, Encode(QStringLiteral("Kis lap"))},     {1, 0, Encode(QStringLiteral("Nagy lap"))},
            {3, 0, Encode(QStringLiteral("Harmadik lap"))}, {4, 0, Encode(QStringLiteral("Negyedik lap"))},
            {5, 0, Encode(QStringLiteral("Ötödik lap"))},   {6, 0, Encode(QStringLiteral("Hatodik lap"))}};
}

// Ten counties of ten districts of ten towns, each town with eight or nine
// map sheets below it: four levels, filled up to kEntries.
std::vector<atlas::CatalogueRecord> NestedCatalogue()
{
    std::vector<atlas::CatalogueRecord> records;
    records.push_back({1, 0, Encode(QStringLiteral("Áttekintő – részletes lap"))});
    const int towns = 1000;
    // What is left after the overview entry, 10 counties, 100 districts and the towns; kEntries
    // has to be larger than their sum of 1111.
    const int sheets = kEntries - 1 - 10 - 100 - towns;
    int placed = 0;
    for (int county = 1; county <= 10; ++county) {
        records.push_back({0, 0, Encode(QStringLiteral("Megye %1").arg(county))});
        // Entries are numbered from 1, so the size right after the push is the number of the entry
        // just added. Taking it later would name a child as the parent.
        const int countyEntry = int(records.size());
        for (int district = 1; district <= 10; ++district) {
            records.push_back({0, countyEntry, Encode(QStringLiteral("Járás %1.%2").arg(county).arg(district))});
            const int districtEntry = int(records.size());
            for (int town = 1; town <= 10; ++town) {
                records.push_back({0, districtEntry, Encode(QStringLiteral("Település %1.%2.%3").arg(county).arg(district).arg(town))});
                const int townEntry = int(records.size());
                const int index = ((county - 1) * 10 + district - 1) * 10 + town - 1;
                // Each town gets the running total due so far minus what is already placed, so
                // rounding never loses a sheet. With 8500 sheets the first town gets 8500 / 1000 =
                // 8, the second 17000 / 1000 - 8 = 9, and the last brings the total to exactly
                // 8500.
                const int count = (index + 1) * sheets / towns - placed;
                placed += count;
                for (int sheet = 1; sheet <= count; ++sheet)
                    records.push_back({2 + sheet % 2, townEntry, Encode(QStringLiteral("Szelvény %1").arg(sheet))});
            }
        }
    }
    return records;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Makes the folder under a temporary name and renames it into place when complete.
template <typename Make>
QString Cached(const QString& name, Make make)
{
    const QString dir = CacheRoot() + QLatin1Char('/') + name;
    // Only the presence of the folder is checked, not its contents, so a change in what make()
    // writes needs a new kDataVersion.
    if (QFileInfo::exists(dir))
        return dir;
    QDir().mkpath(CacheRoot());
    // Lies beside the final folder, so the rename stays on one file system. If make() throws, the
    // destructor removes the half-filled folder and the next call starts afresh.
    QTemporaryDir partial(CacheRoot() + QStringLiteral("/.partial-XXXXXX"));
    if (!partial.isValid())
        throw std::runtime_error("cannot create a folder in " + CacheRoot().toStdString());
    make(partial.path());
    // A failed rename is accepted when the folder is there by now, as when another process
    // finished it first; this copy is then dropped.
    if (!QDir().rename(partial.path(), dir) && !QFileInfo::exists(dir))
        throw std::runtime_error("cannot rename into " + dir.toStdString());
    return dir;
}

} // namespace

QByteArray BigPageJpeg()
{
    const QString dir = Cached(QStringLiteral("page"), [](const QString& path) {
        WriteAll(path + QStringLiteral("/big.jpg"), MakeBigPage());
    });
    return ReadAll(dir + QStringLiteral("/big.jpg"));
}

QString PackToc()
{
    // Called outside the lambda so that it also runs when the pack is already cached: the links in
    // it need the page file to exist.
    BigPageJpeg(); // makes the page when it is missing
    const QString page = CacheRoot() + QStringLiteral("/page/big.jpg");
    const QString dir = Cached(QStringLiteral("pack"), [&page](const QString& path) {
        QByteArray toc = "Lapok\n";
        for (int p = 1; p <= kPackPages; ++p) {
            const QString name = QStringLiteral("lap-%1.jpg").arg(p, 2, 10, QLatin1Char('0'));
            // The pages are links to one file, so the pack takes little space however large
            // kPackPages is. Page 1 becomes lap-01.jpg with the line "1. lap" in the table.
            if (!QFile::link(page, path + QLatin1Char('/') + name))
                throw std::runtime_error("cannot link " + name.toStdString());
            toc += "\t" + QByteArray::number(p) + ". lap\t" + name.toUtf8() + "\n";
        }
        WriteAll(path + QStringLiteral("/TOC.txt"), toc);
    });
    return dir + QStringLiteral("/TOC.txt");
}

namespace {

// The rows of the giant page: the big page's picture repeated across and down.
class TiledRows : public atlas::RowSource {
public:
    // RGB888 matches the three bytes per pixel that ReadRows() copies. Only this one tile is held
    // in memory, never the whole giant picture.
    explicit TiledRows(const QImage& tile) : tile_(tile.convertToFormat(QImage::Format_RGB888))
    {
        facts_.width = kGiantWidth;
        facts_.height = kGiantHeight;
    }
    int BandRows() const override { return 64; }
    // Continues from row_, which is never reset, so an object serves a single pass from top to
    // bottom. The tile must not be empty, as its height is the divisor and its width the step.
    void ReadRows(unsigned char* out, qsizetype stride, int count) override
    {
        for (int i = 0; i < count; ++i, ++row_) {
            const uchar* line = tile_.constScanLine(row_ % tile_.height());
            // The last copy in a row is cut to fit: a tile 1000 wide in a row of 2500 is copied as
            // 1000, 1000 and 500 pixels.
            for (int x = 0; x < kGiantWidth; x += tile_.width())
                std::memcpy(out + i * stride + size_t(x) * 3, line, size_t(std::min(tile_.width(), kGiantWidth - x)) * 3);
        }
    }

private:
    QImage tile_;
    int row_ = 0;
};

} // namespace

QString AtlasDir(Catalogue catalogue)
{
    if (catalogue == Catalogue::Giant)
        return Cached(QStringLiteral("giant"), [](const QString& path) {
            // May fill the "page" folder while "giant" is still being made; the two calls of
            // Cached() use separate temporary folders.
            TiledRows rows(jpeg::Decode(BigPageJpeg()));
            const atlas::EncodedPage giant = atlas::EncodePage(rows, kQuality);
            const QImage small = DrawMap(1600, 1200, 2);
            atlas::WriteAtlas(path, {{1, 0, Encode(QStringLiteral("Óriás lap"))}, {2, 0, Encode(QStringLiteral("Kis lap"))}},
                              {{giant.jpeg, giant.quick},
                               {jpeg::Encode(small, kQuality), atlas::MakeQuickPicture(small)}});
        });
    // A new Catalogue value would fall through to "reading" here but to NestedCatalogue() below,
    // and would share a cached folder with Reading, so it needs a branch in both places.
    const QString name = catalogue == Catalogue::Flat             ? QStringLiteral("flat")
                         : catalogue == Catalogue::Nested         ? QStringLiteral("nested")
                         : catalogue == Catalogue::NestedForBands ? QStringLiteral("nested-bands")
                                                                  : QStringLiteral("reading");
    return Cached(name, [catalogue](const QString& path) {
        std::vector<atlas::AtlasPage> pages;
        // Has to cover the highest page number in the matching catalogue: 3 for the flat and
        // nested ones, 6 for Reading.
        const int count = catalogue == Catalogue::Reading ? 6 : 3;
        for (int p = 1; p <= count; ++p) {
            if (p > 3) { // the big page again, under another number
                pages.push_back(pages.front());
                continue;
            }
            const QByteArray jpeg = p == 1 ? BigPageJpeg() : jpeg::Encode(DrawMap(1600, 1200, unsigned(p)), kQuality);
            // The quick picture is made from the decoded JPEG, so it shows the page as stored,
            // with its compression losses. NestedForBands differs from Nested only in the
            // rewritten JPEG.
            const QImage picture = jpeg::Decode(jpeg);
            pages.push_back({catalogue == Catalogue::NestedForBands ? atlas::RewriteForBands(jpeg, picture).jpeg : jpeg,
                             atlas::MakeQuickPicture(picture)});
        }
        atlas::WriteAtlas(path,
                          catalogue == Catalogue::Flat      ? FlatCatalogue()
                          : catalogue == Catalogue::Reading ? ReadingCatalogue()
                                                            : NestedCatalogue(),
                          pages);
    });
}

} // namespace bench
