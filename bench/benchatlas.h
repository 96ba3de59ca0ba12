#pragma once

#include <QString>

class QByteArray;

// The atlases the benchmarks run on, written by the atlas writer. Drawing and
// encoding the big scan takes seconds, so they are kept in a cache folder and
// made again only when missing.
namespace bench {

inline constexpr int kBigWidth = 6000;
inline constexpr int kBigHeight = 8000;
inline constexpr int kEntries = 10000;

// Flat: entry 1 a heading, then 9999 top-level entries; entry 2 shows the big
// page 1, entries 3, 5, 7, ... page 3 and 4, 6, 8, ... page 2 (two small maps).
// Nested: four levels of headings and pages, the first entry showing page 1.
// Reading: six entries in a row, "Kis lap" (small page 2) first, then the big
// page 1, small page 3 and the big page again as pages 4, 5 and 6.
// NestedForBands: Nested with its pages as kandrelo-pack build writes them,
// with a restart marker at every row of MCUs.
// Giant: "Óriás lap", a sheet map of kGiantWidth x kGiantHeight as
// kandrelo-pack build writes it (the big page's picture repeated across and
// down), then "Kis lap", a small page.
enum class Catalogue { Flat, Nested, Reading, NestedForBands, Giant };

inline constexpr int kGiantWidth = 21000;
inline constexpr int kGiantHeight = 28000;

// The folder with Kandrelo.LBR and Kandrelo.DAT; made on first use.
QString AtlasDir(Catalogue catalogue);

// The big page's JPEG stream as the viewer decodes it (6000 x 8000, quality 85, scan noise).
QByteArray BigPageJpeg();

inline constexpr int kPackPages = 40;

// A TOC.txt for kandrelo-pack naming kPackPages page files, each a link to
// the big page: an atlas of real size without its gigabytes on disk.
QString PackToc();

} // namespace bench
