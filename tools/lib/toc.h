#pragma once

#include "app/core/atlasformat.h"
#include "app/core/pagescales.h"

#include <QString>
#include <QStringList>

#include <vector>

class QByteArray;

// TOC.txt, the text from which kandrelo-pack builds an atlas. UTF-8, one
// entry per line: its depth is its number of leading tabs (at most one deeper
// than the entry before, the first entry at depth 0), then the title, then
// optionally one or more tabs and the path of the page's JPEG relative to
// TOC.txt, and after that, each after one or more tabs and in either order,
// optionally the map's scale ("1:50000", the forms pagescales::ParseScale
// takes) and a turn ("r90", "r180", "r270": clockwise, the page stored
// turned). An entry without a path is a heading; entries naming the same file
// share one page; pages are numbered in order of first appearance. Blank
// lines and lines whose first non-tab character is '#' are skipped.
namespace atlas {

struct TocPage {
    QString path; // as written in TOC.txt, cleaned ("./a.jpg" is "a.jpg")
    int line = 0; // the line that named it first
    int64_t scale = 0; // N of its scale 1 : N from a third column ("1:50000"); 0 for none
    int turn = 0;      // degrees clockwise it is stored turned by: 0, 90, 180 or 270
};

struct Toc {
    std::vector<CatalogueRecord> records; // in line order, titles in Windows-1250
    std::vector<int> lines;               // the line of each record
    std::vector<TocPage> pages;           // page p is pages[p - 1]
};

// Where the lines of a TOC.txt made from a folder or a PDF came from
// (MadeToc): an error names lines[n - 1] in place of "fileName:n", and a
// title Windows-1250 cannot hold is told the remedy.
struct TocOrigins {
    QStringList lines;
    QString remedy;
};

// Throws KandreloError with one line "fileName:LINE: what is wrong" (or
// "fileName: ..." when no line is to blame), or "origin: what is wrong".
Toc ParseToc(const QByteArray& text, const QString& fileName, const TocOrigins& origins = {});

// Why the title cannot stand on a line of TOC.txt (it would read back as
// something else), or an empty string when it can.
QString TocTitleProblem(const QString& title);

// One line of TOC.txt, ending in '\n'; an empty path makes a heading.
QByteArray TocLine(int depth, const QString& title, const QString& path);
// The same with the page's scale in a third column ("1:50000") when scale is not 0.
QByteArray TocLine(int depth, const QString& title, const QString& path, int64_t scale);

// The scales of the pages that have one, for the atlas's side file.
pagescales::Scales TocScales(const Toc& toc);

} // namespace atlas
