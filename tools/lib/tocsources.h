#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Contents made without a TOC.txt: from a folder tree or from a PDF's or a
// DjVu's outline. Both are written as the text of a TOC.txt (toc.h), with paths
// relative to pathBase (where that TOC.txt would lie), so that the same
// parser builds from them and --toc-out can hand them to the user.
namespace atlas {

struct MadeToc {
    QByteArray text;
    // For each line of text, what the user knows it by: the file or folder
    // it is made from ("szkennek/Északi part/kötet.tif, page 2"), or the PDF's
    // outline item or page; errors name that, not a line the user never saw.
    QStringList origins;
    // What to do about a title Windows-1250 cannot hold.
    QString remedy;
    QStringList notes; // what was left out or changed, one line each
};

// Each folder is a heading, each picture file (JPEG, PNG, TIFF, PNM, PDF,
// DjVu) an entry titled by its name without the extension; names in natural
// order ("lap-2" before "lap-10"); a file of several pages (TIFF, PDF, DjVu) gives an
// entry a page, "név – 3". Folders without a picture are left out. Throws
// KandreloError naming the file at fault.
MadeToc TocFromFolder(const QString& dir, const QString& pathBase, bool replaceUnsupported);

// The PDF's outline: an item that points at a page is an entry on it, an item
// without a destination a heading. Without an outline: one entry a page,
// "1. oldal", "2. oldal", … Throws KandreloError naming the PDF.
MadeToc TocFromPdf(const QString& pdfPath, const QString& pathBase, bool replaceUnsupported);

// The same of a DjVu document's outline (its bookmarks).
MadeToc TocFromDjvu(const QString& djvuPath, const QString& pathBase, bool replaceUnsupported);

// Whether a comes before b in natural order: runs of digits by their value,
// the rest as Hungarian collates it, case ignored.
bool NaturalLess(const QString& a, const QString& b);

// A title fit to stand on a line of TOC.txt: line breaks and tabs become
// spaces, leading spaces go, and with replaceUnsupported every character
// that Windows-1250 lacks (and a leading '#') becomes '?'. Empty titles take
// fallback.
QString FitTitle(QString title, bool replaceUnsupported, const QString& fallback);

} // namespace atlas
