#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The text printed on an atlas's pages, as the atlas's side file Kandrelo.TXT
// keeps it: one label (a place name, a river, a street) a line, with its box
// in the page's pixels, written by kandrelo-pack text and read by the viewer.
//
//   KANDRELO-TXT 1
//   # page x y width height angle confidence text
//   3 1204 377 412 31 0 93 Balaton-felvidéki Nemzeti Park
//
// The angle is how far the text is turned counter-clockwise from the
// horizontal: 90 reads from the bottom up, 270 from the top down.
namespace pagetext {

inline const QString kSideFileName = QStringLiteral("Kandrelo.TXT");
inline constexpr char kHeader[] = "KANDRELO-TXT 1";
// A side file beyond this is not read at all: a million labels fit well inside.
inline constexpr qint64 kMaxFileBytes = 128 * 1024 * 1024;
// More labels than this on one page are more than a map prints; the lines past
// it are left out. It also bounds the whole file by the atlas's pages.
inline constexpr int kMaxLabelsPerPage = 20000;
// A label's text in UTF-8 bytes.
inline constexpr int kMaxTextBytes = 1000;
// The bad lines named one by one; the rest are only counted.
inline constexpr int kMaxNamedBadLines = 20;

struct Label {
    int32_t page = 0; // from 1
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t angle = 0;      // 0, 90 or 270
    int32_t confidence = 0; // 0 ... 100
    QString text;           // one line, without control characters
    bool operator==(const Label&) const = default;
};

struct SideFile {
    std::vector<Label> labels; // in the file's order
    // One line per bad line of the file ("line 3: page 99 is not in the
    // atlas"), or the one reason the file was not read at all.
    QStringList bad;
};

// Kandrelo.TXT as hostile input, for an atlas whose page p is pageSizes[p - 1]
// pixels. Blank lines and lines starting with '#' are skipped. A file without
// the header line, or over kMaxFileBytes, is not read. A line of the wrong
// fields, a page not in the atlas, a box not inside its page, an angle other
// than 0, 90 or 270, a confidence outside 0 ... 100, text that is not UTF-8,
// is empty or holds control characters, a page's labels past
// kMaxLabelsPerPage, and a last line cut off without its line break are left
// out and named; the other lines are used.
SideFile ReadSideFile(const QByteArray& bytes, const std::vector<QSize>& pageSizes);

// The side file of labels, in the order given; reads back as the same labels.
QByteArray WriteSideFile(const std::vector<Label>& labels);

} // namespace pagetext
